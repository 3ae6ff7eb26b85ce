#include "app/StatusPanel.h"

#include "support/Pump.h"
#include "support/ScreenPixels.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qm {
namespace {

const QString kDigits = "0123456789:.-";

struct TCase {
  const char *text;
  int pixelSize;
  bool bold;
  Qt::Alignment alignment;
  QSize size;
  bool fromGlyphs; // the panel draws this text from its glyphs
};

// Both widgets set up alike, as the main window sets up its elapsed-time
// panel: a sunken frame, right to left, the text to the right.
template <class Label> void Configure(Label &label, const TCase &c) {
  QFont font = label.font();
  font.setPixelSize(c.pixelSize);
  font.setBold(c.bold);
  label.setFont(font);
  label.setFrameShape(QFrame::Panel);
  label.setFrameShadow(QFrame::Sunken);
  label.setLayoutDirection(Qt::RightToLeft);
  label.setAlignment(c.alignment);
  label.setFixedSize(c.size);
  label.setText(c.text);
}

QImage Picture(QWidget &widget) { return widget.grab().toImage(); }

// The panel's picture is the label's, pixel for pixel, whether it draws from
// its glyphs or hands the text to the label: at several sizes, both weights,
// texts of other widths (the sign) and each horizontal alignment, in a room
// that holds the text and in one too small for it.
TEST(StatusPanelTest, DrawsEachTextExactlyAsALabelDoes) {
  const TCase cases[] = {
      {"00:00:00.000", 12, false, Qt::AlignRight | Qt::AlignVCenter, {120, 20}, true},
      {"01:23:45.678", 12, false, Qt::AlignRight | Qt::AlignVCenter, {120, 20}, true},
      {"-00:00:01.500", 12, false, Qt::AlignRight | Qt::AlignVCenter, {120, 20}, true},
      {"09:59:59.999", 9, false, Qt::AlignRight | Qt::AlignVCenter, {90, 16}, true},
      {"12:34:56.789", 20, true, Qt::AlignRight | Qt::AlignVCenter, {200, 30}, true},
      {"12:34:56.789", 15, false, Qt::AlignLeft | Qt::AlignVCenter, {160, 24}, true},
      {"12:34:56.789", 15, false, Qt::AlignHCenter | Qt::AlignTop, {160, 24}, true},
      {"12:34:56.789", 30, false, Qt::AlignRight | Qt::AlignVCenter, {80, 20}, true},
      {"Recording...", 12, false, Qt::AlignRight | Qt::AlignVCenter, {120, 20}, false},
      {"", 12, false, Qt::AlignRight | Qt::AlignVCenter, {120, 20}, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.pixelSize) + " px");
    TStatusPanel panel(kDigits, nullptr);
    QLabel label;
    Configure(panel, c);
    Configure(label, c);
    EXPECT_EQ(panel.DrawsFromGlyphs(), c.fromGlyphs);
    EXPECT_TRUE(Picture(panel) == Picture(label));
  }
}

// A new text, font, size and alignment each show as the label would show
// them: nothing kept from before stands in for them.
TEST(StatusPanelTest, FollowsItsTextFontSizeAndAlignment) {
  const TCase first{"00:00:00.100", 12, false, Qt::AlignRight | Qt::AlignVCenter, {120, 20}, true};
  TStatusPanel panel(kDigits, nullptr);
  QLabel label;
  Configure(panel, first);
  Configure(label, first);
  ASSERT_TRUE(Picture(panel) == Picture(label));

  for (QLabel *w : {static_cast<QLabel *>(&panel), &label})
    w->setText("10:00:00.200");
  EXPECT_TRUE(Picture(panel) == Picture(label)) << "a new text";

  for (QLabel *w : {static_cast<QLabel *>(&panel), &label}) {
    QFont font = w->font();
    font.setPixelSize(18);
    w->setFont(font);
  }
  EXPECT_TRUE(panel.DrawsFromGlyphs());
  EXPECT_TRUE(Picture(panel) == Picture(label)) << "a new font";

  for (QLabel *w : {static_cast<QLabel *>(&panel), &label})
    w->setFixedSize(170, 28);
  EXPECT_TRUE(Picture(panel) == Picture(label)) << "a new size";

  // Without an indent the room is the same for every alignment.
  for (QLabel *w : {static_cast<QLabel *>(&panel), &label})
    w->setIndent(0);
  EXPECT_TRUE(Picture(panel) == Picture(label)) << "no indent";
  for (QLabel *w : {static_cast<QLabel *>(&panel), &label})
    w->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  EXPECT_TRUE(Picture(panel) == Picture(label)) << "a new alignment";

  panel.setEnabled(false);
  label.setEnabled(false);
  EXPECT_FALSE(panel.DrawsFromGlyphs());
  EXPECT_TRUE(Picture(panel) == Picture(label)) << "disabled";
}

// On the X display a new text goes onto the screen without a repaint of the
// panel or of what lies beneath it. The screen, read back from the server,
// must show at every text what a repaint of the window shows there.
class StatusPanelOnScreen : public testing::Test {
protected:
  // What lies beneath: bands of colour that change every pixel, so that a
  // picture of it taken from the wrong place shows (filled band by band: a
  // gradient's pixels vary with the part of it repainted).
  struct Backdrop : QWidget {
    int Paints = 0;
    bool Counting = true;
    void paintEvent(QPaintEvent *) override {
      Paints += Counting;
      QPainter p(this);
      for (int x = 0; x < width(); ++x)
        p.fillRect(x, 0, 1, height(), QColor(250 - x % 50, 200 + x % 37, 120 + x % 91));
    }
  };

  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "needs the X11 display";
    top_.resize(240, 60);
    panel_ = new TStatusPanel(kDigits, &top_);
    Configure(*panel_, {"", 12, false, Qt::AlignRight | Qt::AlignVCenter, {150, 20}, false});
    panel_->move(40, 20);
    top_.show();
    ASSERT_TRUE(qmtest::PumpUntil([&] { return top_.windowHandle()->isExposed(); }, std::chrono::seconds(5)));
    qmtest::Pump(std::chrono::milliseconds(50));
  }

  QImage OnScreen() const { return qmtest::ScreenPixels(top_, panel_->geometry()); }
  // The window's repaint of the panel's place, left out of the count.
  QImage Repainted() {
    top_.Counting = false;
    QImage image = top_.grab(panel_->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    top_.Counting = true;
    image.setDevicePixelRatio(1);
    return image;
  }
  void Show(const QString &text) {
    panel_->ShowText(text);
    QCoreApplication::processEvents();
    ASSERT_EQ(panel_->text(), text);
    ASSERT_EQ(OnScreen(), Repainted()) << text.toStdString();
  }

  Backdrop top_;
  TStatusPanel *panel_ = nullptr;
};

TEST_F(StatusPanelOnScreen, EachNewTimeShowsAsARepaintWouldWithoutOne) {
  Show("00:00:00.000");
  qmtest::Pump(std::chrono::milliseconds(30)); // its first paint, which keeps what lies beneath
  const int before = top_.Paints;
  for (const char *text : {"00:00:00.100", "00:00:00.200", "00:00:00.999", "00:00:01.000",
                           "-00:00:01.500", "00:00:10.000", "11:11:11.111", "00:00:00.000"})
    Show(text);
  EXPECT_EQ(top_.Paints, before) << "nothing beneath was repainted";
}

TEST_F(StatusPanelOnScreen, AnotherTextAnExposeOrACoverRepaintsIt) {
  Show("00:00:01.000");
  Show("00:00:01.100");
  // A text the glyphs cannot draw is the label's, repainted.
  const int before = top_.Paints;
  Show("Stopped");
  EXPECT_GT(top_.Paints, before);
  Show("00:00:01.200");
  Show("00:00:01.300");

  const int exposed = top_.Paints;
  qmtest::ExposeWindow(top_);
  ASSERT_TRUE(qmtest::PumpUntil([&] { return top_.Paints > exposed; }, std::chrono::seconds(3)));
  EXPECT_EQ(OnScreen(), Repainted()) << "after the expose";
  Show("00:00:01.400");

  QWidget cover(&top_);
  cover.setGeometry(panel_->geometry().adjusted(100, 0, 0, 0));
  cover.show();
  qmtest::Pump(std::chrono::milliseconds(30));
  Show("00:00:01.500");
  cover.hide();
  qmtest::Pump(std::chrono::milliseconds(30));
  Show("00:00:01.600");
}

} // namespace
} // namespace qm
