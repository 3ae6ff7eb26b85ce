// Pictures kept on the display server for one widget, copied from there onto
// the widget's place on the screen by rectangles: a widget that shows parts
// of a few fixed pictures in turn many times a second (the level meter)
// changes what is on the screen with one small request per change, without
// a repaint, an upload of pixels or a wait for the server; one that draws a
// new small picture of itself often (the elapsed time) replaces a picture
// and shows it without the repaint of what lies beneath it.
//
// Only on the X11 display, where the window's pixels are 32-bit words of the
// machine's byte order, and at a whole device pixel ratio; elsewhere Create
// gives nothing and the widget repaints as any other.
//
// The window's backing store does not learn of these copies, so it may hold
// an older picture of the widget; while the pictures live, every expose of
// the window repaints the widget through Qt (update()), so that what the
// backing store puts back on the screen is current. What the copies show
// must therefore be what the widget's paintEvent would paint.
#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>
#include <memory>
#include <span>

class QWidget;

namespace platform {

class TServerPictures {
public:
  // Pictures is a list of images of the whole widget, each of its size in
  // device pixels. Null when the display is not X11, its pixels have another
  // layout, the widget has no window on the server yet or the ratio is not
  // whole. Blocks for two replies of the X server.
  static std::unique_ptr<TServerPictures> Create(QWidget &Widget,
                                                 std::span<const QImage> Pictures);
  ~TServerPictures();
  TServerPictures(const TServerPictures &) = delete;
  TServerPictures &operator=(const TServerPictures &) = delete;

  // Whether copies can go on the screen now: the widget is shown, wholly
  // visible in its window, on the window the pictures were made for, which
  // is exposed, at the size and ratio they were made for.
  bool CanShow() const;
  // Copies Area (widget coordinates, cut to the widget) of picture Index to
  // the same place on the screen. Queued only: nothing is sent before Flush.
  void Show(std::size_t Index, const QRect &Area);
  // Puts Area (widget coordinates) of Picture (of the widget's size in
  // device pixels, as at Create) in the place of the same area of picture
  // Index, for the copies that follow; false if it has another size.
  // Queued like a copy.
  bool Replace(std::size_t Index, const QImage &Picture, const QRect &Area);
  // Sends the queued copies to the server; does not wait for it.
  void Flush();

private:
  struct TImpl;
  explicit TServerPictures(std::unique_ptr<TImpl> Impl);
  std::unique_ptr<TImpl> FImpl;
};

} // namespace platform
