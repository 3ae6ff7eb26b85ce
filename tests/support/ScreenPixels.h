// What the display server itself shows of a window, read back from it
// (QScreen::grabWindow asks the X server for the pixels), for tests of what
// reaches the screen without passing through a widget's paint.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace qmtest {

// Area (logical pixels of the window Top) as the server shows it, in device
// pixels, as 32-bit RGB with a ratio of 1 so that it compares with any image.
inline QImage ScreenPixels(const QWidget &Top, const QRect &Area) {
  QImage shot = Top.screen()
                    ->grabWindow(Top.winId(), Area.x(), Area.y(), Area.width(), Area.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
  shot.setDevicePixelRatio(1);
  return shot;
}

} // namespace qmtest
