// The form scale: the designed geometry grows with the font's metrics, never
// shrinks, and a text width holds its text in the widget's font.
#include "platform/FormScale.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

QFont Points(double points) {
  QFont font = QApplication::font();
  font.setPointSizeF(points);
  return font;
}

TEST(FormScale, FollowsTheFontsMetricsAndNeverShrinks) {
  for (const double points : {4.0, 9.0, 14.0, 28.0}) {
    const QFont font = Points(points);
    const platform::TFormScale scale(font);
    // The expected factors come from the metrics of the font that was really loaded, so the test
    // holds whichever font family the machine supplies.
    const double across = platform::AverageCharWidth(font) / platform::kDesignedCharWidth;
    const double down = QFontMetricsF(font).height() / platform::kDesignedFontHeight;
    EXPECT_DOUBLE_EQ(scale.FactorX(), std::max(1.0, across)) << points;
    EXPECT_DOUBLE_EQ(scale.FactorY(), std::max(1.0, down)) << points;
    // Lengths are rounded to the nearest pixel, not cut off: a factor of 1.5 would turn 59 into
    // 89, from 88.5.
    EXPECT_EQ(scale.X(100), int(std::lround(100 * scale.FactorX()))) << points;
    EXPECT_EQ(scale.Size(362, 302),
              QSize(int(std::lround(362 * scale.FactorX())),
                    int(std::lround(302 * scale.FactorY()))))
        << points;
  }
  EXPECT_EQ(platform::TFormScale(Points(4)).X(59), 59) << "a small font keeps the design";
  EXPECT_GT(platform::TFormScale(Points(28)).X(59), 2 * 59);
}

TEST(FormScale, TextWidthHoldsTheWidestTextAndTheScaledDesign) {
  QLabel panel;
  panel.setFrameShape(QFrame::Panel);
  panel.setFont(Points(14));
  const QString wide = "00:00:00.000";
  const int width = platform::TextWidth(panel, 10, {"1", wide});
  // The frame takes its width on both sides of the text, hence twice frameWidth.
  EXPECT_GE(width, QFontMetricsF(panel.font()).horizontalAdvance(wide) + 2 * panel.frameWidth());
  // The designed width is a lower bound: at 1000 it exceeds this short text, so the result is
  // exactly the scaled design with nothing added for the text.
  EXPECT_EQ(platform::TextWidth(panel, 1000, {wide}),
            platform::TFormScale::Of(panel).X(1000));
}

} // namespace
