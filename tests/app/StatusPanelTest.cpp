#include "app/StatusPanel.h"

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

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

} // namespace
} // namespace qm
