// Pictures as pixmaps on the X server, copied onto the top-level window with
// CopyArea: a copy is a 28-byte request and draws nothing on the client.
#include "platform/ServerPictures.h"

#include "platform/x11/XcbReply.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSysInfo>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform {
namespace {

// The X server keeps 32-bit pixels in the machine's byte order with red,
// green and blue in the low three bytes: QImage's RGB32 word for word.
bool SameLayoutAsRgb32(const xcb_setup_t *setup, std::uint8_t depth, xcb_visualid_t visual) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
      QSysInfo::ByteOrder != QSysInfo::LittleEndian)
    return false;
  bool wordPixels = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == depth)
      wordPixels = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
  if (!wordPixels)
    return false;
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
      if (d.data->depth != depth)
        continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == visual)
          return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                 v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 &&
                 v.data->blue_mask == 0xFF;
    }
  return false;
}

// Whether nothing of the window paints over the widget: no child of its
// own, and no sibling of it or of an ancestor stacked above it across its
// place (Qt's visible region leaves out only siblings that paint opaquely),
// and no ancestor cuts it.
bool WhollyUncovered(const QWidget &widget) {
  if (widget.visibleRegion() != QRegion(widget.rect()))
    return false;
  for (const QObject *child : widget.children())
    if (const auto *w = qobject_cast<const QWidget *>(child); w && !w->isWindow() && w->isVisible())
      return false;
  const QWidget *top = widget.window();
  const QRect place(widget.mapTo(top, QPoint()), widget.size());
  for (const QWidget *w = &widget; w != top; w = w->parentWidget()) {
    const QObjectList &siblings = w->parentWidget()->children();
    for (auto it = siblings.rbegin(); it != siblings.rend() && *it != w; ++it) {
      const auto *above = qobject_cast<const QWidget *>(*it);
      if (above && !above->isWindow() && above->isVisible() &&
          QRect(above->mapTo(top, QPoint()), above->size()).intersects(place))
        return false;
    }
  }
  return true;
}

} // namespace

struct TServerPictures::TImpl : QObject {
  xcb_connection_t *Connection = nullptr;
  xcb_window_t Window = 0;
  xcb_gcontext_t Gc = 0;
  std::vector<xcb_pixmap_t> Pixmaps;
  QPointer<QWidget> Widget;
  QPointer<QWindow> Handle;
  QSize Size;
  int Ratio = 1;
  std::uint8_t Depth = 0;

  ~TImpl() override {
    // The connection closes with the application; after that there is
    // nothing left to free.
    if (qGuiApp == nullptr || Connection == nullptr)
      return;
    for (const xcb_pixmap_t pixmap : Pixmaps)
      xcb_free_pixmap(Connection, pixmap);
    if (Gc != 0)
      xcb_free_gc(Connection, Gc);
    xcb_flush(Connection);
  }

  // On an expose the backing store puts its own picture of the window back,
  // and that may be older than what the copies showed: the widget is marked
  // for a repaint first, so the expose paints it anew before it flushes.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Expose && watched == Handle && Widget)
      Widget->update();
    return false;
  }

  // Pixels go up in bands of whole rows that fit one request, to At.
  void Upload(xcb_pixmap_t pixmap, const QImage &image, QPoint at = {}) {
    const std::uint32_t most = xcb_get_maximum_request_length(Connection) * 4u;
    const int stride = int(image.bytesPerLine());
    constexpr std::uint32_t kHeader = 24;
    const int rows = std::max(1, int((std::min(most, 1u << 20) - kHeader) / std::uint32_t(stride)));
    for (int y = 0; y < image.height(); y += rows) {
      const int band = std::min(rows, image.height() - y);
      xcb_put_image(Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, Gc, std::uint16_t(image.width()),
                    std::uint16_t(band), std::int16_t(at.x()), std::int16_t(at.y() + y), 0, Depth,
                    std::uint32_t(band * stride), image.constScanLine(y));
    }
  }
};

TServerPictures::TServerPictures(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}
TServerPictures::~TServerPictures() = default;

std::unique_ptr<TServerPictures> TServerPictures::Create(QWidget &Widget,
                                                         std::span<const QImage> Pictures) {
  auto *x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                 : nullptr;
  QWidget *top = Widget.window();
  if (x11 == nullptr || x11->connection() == nullptr || top->internalWinId() == 0 ||
      top->windowHandle() == nullptr || Pictures.empty())
    return nullptr;
  const qreal ratio = Widget.devicePixelRatioF();
  if (ratio < 1 || ratio != std::floor(ratio))
    return nullptr;
  const QSize size = Widget.size() * int(ratio);
  for (const QImage &picture : Pictures)
    if (picture.size() != size || size.width() > 0x7FFF || size.height() > 0x7FFF)
      return nullptr;
  if (size.isEmpty())
    return nullptr;

  auto impl = std::make_unique<TImpl>();
  impl->Connection = x11->connection();
  impl->Window = xcb_window_t(top->internalWinId());
  xcb_connection_t *c = impl->Connection;
  const auto geometryCookie = xcb_get_geometry(c, impl->Window);
  const auto attributesCookie = xcb_get_window_attributes(c, impl->Window);
  const XcbReply<xcb_get_geometry_reply_t> geometry{
      xcb_get_geometry_reply(c, geometryCookie, nullptr)};
  const XcbReply<xcb_get_window_attributes_reply_t> attributes{
      xcb_get_window_attributes_reply(c, attributesCookie, nullptr)};
  if (!geometry || !attributes ||
      !SameLayoutAsRgb32(xcb_get_setup(c), geometry->depth, attributes->visual))
    return nullptr;
  impl->Depth = geometry->depth;

  // Copies raise no GraphicsExpose: every part they read is on the pixmap.
  impl->Gc = xcb_generate_id(c);
  const std::uint32_t noExposures = 0;
  const auto gcCookie =
      xcb_create_gc_checked(c, impl->Gc, impl->Window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  std::vector<xcb_void_cookie_t> cookies;
  for (const QImage &picture : Pictures) {
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    cookies.push_back(xcb_create_pixmap_checked(c, geometry->depth, pixmap, impl->Window,
                                                std::uint16_t(size.width()),
                                                std::uint16_t(size.height())));
    impl->Pixmaps.push_back(pixmap);
    impl->Upload(pixmap, picture.convertToFormat(QImage::Format_RGB32));
  }
  bool made = XcbReply<xcb_generic_error_t>{xcb_request_check(c, gcCookie)} == nullptr;
  if (!made)
    impl->Gc = 0;
  for (std::size_t i = 0; i < cookies.size(); ++i)
    if (XcbReply<xcb_generic_error_t>{xcb_request_check(c, cookies[i])}) {
      impl->Pixmaps[i] = XCB_NONE;
      made = false;
    }
  std::erase(impl->Pixmaps, xcb_pixmap_t(XCB_NONE));
  if (!made)
    return nullptr;

  impl->Widget = &Widget;
  impl->Handle = top->windowHandle();
  impl->Handle->installEventFilter(impl.get());
  impl->Size = Widget.size();
  impl->Ratio = int(ratio);
  return std::unique_ptr<TServerPictures>(new TServerPictures(std::move(impl)));
}

bool TServerPictures::CanShow() const {
  const TImpl &d = *FImpl;
  if (!d.Widget || !d.Handle || !d.Widget->isVisible() || !d.Handle->isExposed())
    return false;
  QWidget *top = d.Widget->window();
  return top->internalWinId() == d.Window && top->windowHandle() == d.Handle &&
         d.Widget->size() == d.Size && d.Widget->devicePixelRatioF() == d.Ratio &&
         WhollyUncovered(*d.Widget);
}

void TServerPictures::Show(std::size_t Index, const QRect &Area) {
  const TImpl &d = *FImpl;
  if (Index >= d.Pixmaps.size() || !d.Widget)
    return;
  const QRect r = Area & QRect(QPoint(), d.Size);
  if (r.isEmpty())
    return;
  const QPoint at = d.Widget->mapTo(d.Widget->window(), r.topLeft()) * d.Ratio;
  xcb_copy_area(d.Connection, d.Pixmaps[Index], d.Window, d.Gc, std::int16_t(r.x() * d.Ratio),
                std::int16_t(r.y() * d.Ratio), std::int16_t(at.x()), std::int16_t(at.y()),
                std::uint16_t(r.width() * d.Ratio), std::uint16_t(r.height() * d.Ratio));
}

bool TServerPictures::Replace(std::size_t Index, const QImage &Picture, const QRect &Area) {
  TImpl &d = *FImpl;
  if (Index >= d.Pixmaps.size() || Picture.size() != d.Size * d.Ratio)
    return false;
  const QRect r = Area & QRect(QPoint(), d.Size);
  if (r.isEmpty())
    return true;
  const QRect device(r.topLeft() * d.Ratio, r.size() * d.Ratio);
  d.Upload(d.Pixmaps[Index], Picture.copy(device).convertToFormat(QImage::Format_RGB32),
           device.topLeft());
  return true;
}

void TServerPictures::Flush() { xcb_flush(FImpl->Connection); }

} // namespace platform
