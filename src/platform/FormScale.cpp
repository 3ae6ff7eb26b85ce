/*
 * Scales designed pixel sizes to a widget's font and lets content enlarge the result. A TFormScale
 * computes its factors once, so one made before a font change keeps the old ratios. LaidOutSize
 * and TextWidth build a fresh one per call and take the larger of scaled and needed size.
 */
#include "platform/FormScale.h"

#include <QFont>
#include <QFontMetricsF>
#include <QFrame>
#include <QLayout>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace platform {

double AverageCharWidth(const QFont &font) {
  static const QString letters =
      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  return QFontMetricsF(font).horizontalAdvance(letters) / letters.size();
}

TFormScale::TFormScale(const QFont &font)
    : factorX_(std::max(1.0, AverageCharWidth(font) / kDesignedCharWidth)),
      factorY_(std::max(1.0, QFontMetricsF(font).height() / kDesignedFontHeight)) {}

TFormScale TFormScale::Of(const QWidget &widget) { return TFormScale(widget.font()); }

// Halves round away from zero: an average width of 6.25 gives the factor 1.25, so a designed 10
// becomes 12.5 and then 13.
int TFormScale::X(int designed) const { return int(std::lround(designed * factorX_)); }

int TFormScale::Y(int designed) const { return int(std::lround(designed * factorY_)); }

QSize LaidOutSize(const QWidget &window, QSize designed) {
  return TFormScale::Of(window).Size(designed).expandedTo(window.sizeHint());
}

void FixLaidOutSize(QWidget &window, QSize designed) {
  window.setFixedSize(LaidOutSize(window, designed));
  // The controls take their places now rather than at the first showing,
  // so the window's creation already sees them.
  if (QLayout *layout = window.layout())
    layout->activate();
}

int TextWidth(const QWidget &widget, int designedWidth,
              std::initializer_list<QString> texts) {
  const QFontMetricsF metrics(widget.font());
  double widest = 0;
  for (const QString &text : texts)
    widest = std::max(widest, metrics.horizontalAdvance(text));
  int frame = 0;
  if (const auto *framed = qobject_cast<const QFrame *>(&widget))
    frame = 2 * framed->frameWidth();
  // Rounded up so no fraction of a pixel is lost: a widest text of 61.3 and an average of 6 give
  // 73.3, so 74, and a 1-pixel frame makes 76.
  const int needed =
      int(std::ceil(widest + 2 * AverageCharWidth(widget.font()))) + frame;
  return std::max(TFormScale::Of(widget).X(designedWidth), needed);
}

} // namespace platform
