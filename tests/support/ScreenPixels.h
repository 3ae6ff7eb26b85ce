// What the display server itself shows of a window, read back from it
// (QScreen::grabWindow asks the X server for the pixels), and the server's
// request to draw a window again, for tests of what reaches the screen
// without passing through a widget's paint.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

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

// The X server asks the window Top to draw itself again (an expose), as when
// something that covered it goes away. Only on the X11 display.
inline void ExposeWindow(const QWidget &Top) {
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_clear_area(x11->connection(), 1, xcb_window_t(Top.winId()), 0, 0, 0, 0);
  xcb_flush(x11->connection());
}

} // namespace qmtest
