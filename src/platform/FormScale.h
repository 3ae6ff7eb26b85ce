// Form scaling. Every window is laid out in pixels for the font it was
// designed with: 8 points at 96 DPI, 13 pixels high with an average character
// width of 5 pixels. Shown in another font (the desktop's), a window scales
// that geometry by the ratio of the font's metrics to those, across by the
// average character width and down by the height, never below 1, as a form
// designer scales a form to its font. Scaling keeps the proportions; a
// control that holds a text is in addition at least as large as its text in
// the real font needs, which the layouts see to through the controls' size
// hints and TextWidth below.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <initializer_list>

class QFont;
class QString;
class QWidget;

namespace platform {

// The metrics of the designed font.
inline constexpr double kDesignedCharWidth = 5.0;
inline constexpr double kDesignedFontHeight = 13.0;

class TFormScale {
public:
  explicit TFormScale(const QFont &font);
  // The scale of a widget's own font.
  static TFormScale Of(const QWidget &widget);

  double FactorX() const { return factorX_; }
  double FactorY() const { return factorY_; }

  int X(int designed) const;
  int Y(int designed) const;
  QSize Size(int width, int height) const { return {X(width), Y(height)}; }
  QSize Size(QSize designed) const { return Size(designed.width(), designed.height()); }
  QMargins Margins(int left, int top, int right, int bottom) const {
    return {X(left), Y(top), X(right), Y(bottom)};
  }

private:
  double factorX_;
  double factorY_;
};

// The average character width of a font as a form designer measures it: the
// 52 letters of the alphabet, small and capital, side by side, divided by 52.
double AverageCharWidth(const QFont &font);

// The size a window is laid out at: its designed client size scaled to its
// font, or what its layout asks for where that is more, so every control
// gets at least its size hint.
QSize LaidOutSize(const QWidget &window, QSize designed);

// Fixes a dialog at its laid-out size and places its controls.
void FixLaidOutSize(QWidget &window, QSize designed);

// The width that holds each of the texts whole in the widget's font, with
// the widget's frame and a margin of one average character on each side;
// at least the designed width scaled. For controls whose text changes while
// their width must not (status panels).
int TextWidth(const QWidget &widget, int designedWidth,
              std::initializer_list<QString> texts);

} // namespace platform
