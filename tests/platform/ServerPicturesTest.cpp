// Pictures on the X server: copies land at the widget's place in its window
// with the right part of the right picture, cut to the widget; they are
// refused where the widget is not wholly on the screen; an expose repaints
// the widget. Read back from the server's own pixels (QScreen::grabWindow).
#include "platform/ServerPictures.h"

#include "support/Pump.h"
#include "support/ScreenPixels.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Widget coordinates, not device pixels; the fixture multiplies by the device pixel ratio wherever
// it makes or compares images.
constexpr QSize kSize{64, 16};
constexpr QPoint kPlace{30, 20};
// Neither picture contains this grey: one has blue 40 throughout, the other red 200. A screen read
// can therefore tell the widget's own paint from a copy.
const QColor kOwnPaint{90, 90, 90};

// A widget that paints itself one grey and counts its paints.
class Plain : public QWidget {
public:
  using QWidget::QWidget;
  int Paints = 0;

protected:
  void paintEvent(QPaintEvent *) override {
    ++Paints;
    QPainter(this).fillRect(rect(), kOwnPaint);
  }
};

// Two pictures in which every pixel differs from its neighbours and from
// the other picture's.
QImage Picture(int which, QSize device) {
  QImage image(device, QImage::Format_RGB32);
  // Neighbours differ by 3 across and 7 down. At 128 pixels wide x * 3 passes 255, but qRgb keeps
  // the low eight bits, so neighbours still differ.
  for (int y = 0; y < device.height(); ++y)
    for (int x = 0; x < device.width(); ++x)
      image.setPixel(x, y, which == 0 ? qRgb(x * 3, y * 7, 40) : qRgb(200, x * 3, y * 7));
  return image;
}

TEST(ServerPictures, NoneOnADisplayOtherThanX11) {
  if (QGuiApplication::platformName() == "xcb")
    GTEST_SKIP() << "runs on a platform without X11";
  QWidget top;
  top.resize(kSize);
  top.show();
  qmtest::Pump(20ms);
  // Sized in device pixels to match the widget, so that a wrong size is not what makes Create
  // return null.
  const std::array<QImage, 1> pictures{Picture(0, kSize * int(top.devicePixelRatioF()))};
  EXPECT_EQ(TServerPictures::Create(top, pictures), nullptr);
}

class ServerPicturesOnX : public testing::Test {
protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "needs the X11 display";
    top_.resize(200, 80);
    // The parent owns and deletes the widget. It is added before top_.show(), because a child
    // added to a visible parent stays hidden until shown itself.
    widget_ = new Plain(&top_);
    widget_->setGeometry(QRect(kPlace, kSize));
    top_.show();
    ASSERT_TRUE(qmtest::PumpUntil([&] { return top_.windowHandle()->isExposed(); }, 5s));
    // Waits for the first paint, since one arriving later would draw over a copy that a test has
    // just made.
    qmtest::PumpUntil([&] { return widget_->Paints > 0; }, 2s);
    ratio_ = int(widget_->devicePixelRatioF());
    pictures_ = {Picture(0, kSize * ratio_), Picture(1, kSize * ratio_)};
  }

  // What the server shows at the widget's place, in device pixels.
  QImage OnScreen() const { return qmtest::ScreenPixels(top_, QRect(kPlace, kSize)); }

  QWidget top_;
  Plain *widget_ = nullptr;
  int ratio_ = 1;
  std::array<QImage, 2> pictures_;
};

TEST_F(ServerPicturesOnX, ACopyShowsItsPartOfItsPictureAtTheWidgetsPlace) {
  auto pictures = TServerPictures::Create(*widget_, pictures_);
  ASSERT_NE(pictures, nullptr);
  ASSERT_TRUE(pictures->CanShow());
  struct Case {
    const char *what;
    std::size_t index;
    QRect area;
  } const cases[] = {
      {"the whole widget", 1, QRect(QPoint(), kSize)},
      {"a column", 1, QRect(10, 0, 3, 16)},
      {"a block inside", 1, QRect(5, 4, 20, 6)},
      {"cut at the right and bottom edges", 1, QRect(50, 10, 40, 40)},
      {"cut at the left and top edges", 1, QRect(-8, -8, 12, 12)},
      {"nothing", 1, QRect(10, 0, 0, 16)},
      {"outside", 1, QRect(100, 0, 10, 10)},
      {"no such picture", 7, QRect(QPoint(), kSize)},
  };
  for (const Case &c : cases) {
    // Covers the whole widget with picture 0 first, so nothing left from the previous case can
    // make this one pass.
    pictures->Show(0, QRect(QPoint(), kSize));
    pictures->Show(c.index, c.area);
    pictures->Flush();
    QImage expected = pictures_[0];
    if (c.index < pictures_.size()) {
      // The area at (50, 10) of 40 by 40 is cut to 14 by 6, and the one at (-8, -8) of 12 by 12 to
      // 4 by 4 at the origin.
      const QRect part = c.area & QRect(QPoint(), kSize);
      if (!part.isEmpty()) {
        // The same rectangle serves as source and target, because a picture's pixel belongs at the
        // same place in the widget. At ratio 2, (50, 10) of 14 by 6 becomes (100, 20) of 28 by 12.
        const QRect device(part.topLeft() * ratio_, part.size() * ratio_);
        QPainter(&expected).drawImage(device, pictures_[c.index], device);
      }
    }
    EXPECT_EQ(OnScreen(), expected) << c.what;
  }
}

TEST_F(ServerPicturesOnX, NoneWithoutAWindowOnTheServerOrForPicturesOfAnotherSize) {
  QWidget unshown;
  unshown.resize(kSize);
  EXPECT_EQ(TServerPictures::Create(unshown, pictures_), nullptr) << "never shown";
  const std::array<QImage, 1> small{Picture(0, kSize * ratio_ - QSize(1, 0))};
  EXPECT_EQ(TServerPictures::Create(*widget_, small), nullptr) << "a pixel narrower";
  EXPECT_EQ(TServerPictures::Create(*widget_, std::span<const QImage>()), nullptr)
      << "no pictures";
}

TEST_F(ServerPicturesOnX, CopiesOnlyWhileTheWidgetIsWhollyOnTheScreenAtItsSize) {
  // One object lives through all the changes below. Each obstacle but the last is undone before
  // the next, so every refusal has a single cause.
  auto pictures = TServerPictures::Create(*widget_, pictures_);
  ASSERT_NE(pictures, nullptr);
  EXPECT_TRUE(pictures->CanShow());

  // A later sibling stacks above the widget. Being a local, it is destroyed before top_ and leaves
  // its parent's child list by itself.
  QWidget cover(&top_);
  cover.setGeometry(kPlace.x() + 10, kPlace.y(), 10, 10);
  cover.show();
  EXPECT_FALSE(pictures->CanShow()) << "partly covered by a sibling";
  cover.hide();
  EXPECT_TRUE(pictures->CanShow());

  // The widget spans x 30 to 93, so this sibling starts at 94, the first column it does not
  // overlap.
  cover.setGeometry(kPlace.x() + kSize.width(), kPlace.y(), 10, 10);
  cover.show();
  EXPECT_TRUE(pictures->CanShow()) << "a sibling beside it";
  cover.hide();

  QWidget inner(widget_);
  inner.setGeometry(2, 2, 4, 4);
  inner.show();
  EXPECT_FALSE(pictures->CanShow()) << "a child of its own";
  inner.hide();

  widget_->hide();
  EXPECT_FALSE(pictures->CanShow()) << "hidden";
  widget_->show();
  EXPECT_TRUE(pictures->CanShow());

  widget_->resize(kSize + QSize(4, 0));
  EXPECT_FALSE(pictures->CanShow()) << "resized";
  widget_->resize(kSize);
  EXPECT_TRUE(pictures->CanShow());

  top_.hide();
  EXPECT_FALSE(pictures->CanShow()) << "its window hidden";
}

TEST_F(ServerPicturesOnX, AnExposeOfTheWindowRepaintsTheWidget) {
  auto pictures = TServerPictures::Create(*widget_, pictures_);
  ASSERT_NE(pictures, nullptr);
  // Puts pixels on the screen that differ from the widget's own grey, so the final comparison
  // fails unless a repaint really replaces them.
  pictures->Show(1, QRect(QPoint(), kSize));
  pictures->Flush();
  qmtest::Pump(50ms);
  // Taken after pumping, so paints still pending from the setup are not counted as the answer to
  // the expose.
  const int before = widget_->Paints;

  qmtest::ExposeWindow(top_);
  EXPECT_TRUE(qmtest::PumpUntil([&] { return widget_->Paints > before; }, 3s));
  QImage own(kSize * ratio_, QImage::Format_RGB32);
  own.fill(kOwnPaint);
  EXPECT_EQ(OnScreen(), own) << "the widget's own paint, not the backing store's older one";
}

} // namespace
