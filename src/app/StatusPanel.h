// A status panel for a short text that changes often, such as the elapsed
// time ten times a second.
#pragma once

#include <QGlyphRun>
#include <QLabel>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <QVector>

namespace qm {

// A label that draws a plain text made of the characters of its alphabet
// from glyphs it keeps, and looks exactly as QLabel draws it.
//
// QLabel lays its text out and shapes it at every paint, which is most of
// what a repaint of a small panel costs. This panel shapes each character of
// its alphabet once for its font and draws a text as one glyph run, at the
// position where the label's own layout puts it. It does so only where that
// gives the same glyphs: a font in which any two characters of the alphabet
// kern or join, a character outside it, a disabled panel or rich text is
// drawn by QLabel itself.
class TStatusPanel final : public QLabel {
public:
  TStatusPanel(QString alphabet, QWidget *parent);

  // Whether the text shown now is drawn from the kept glyphs; the paint asks,
  // and so may a test.
  bool DrawsFromGlyphs();

protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  struct TGlyph {
    quint32 index = 0;
    QPointF offset; // from the pen position, the baseline at the top's ascent
    qreal advance = 0;
  };

  bool Prepare();
  bool Spell(const QString &text);
  QRect TextRect() const;
  int TextFlags() const;

  QString Alphabet;
  // Shaped for the font of the moment; a font change drops it.
  bool Prepared = false;
  bool Usable = false;
  QRawFont Face;
  QVector<TGlyph> Glyphs; // by position in Alphabet
  // The run of the last text, and where the layout put it.
  QString RunText;
  QGlyphRun Run;
  qreal RunWidth = 0;
  QRect RunRect;
  int RunFlags = 0;
  QPointF RunOrigin; // for the text the layout placed, on the side it is aligned to
  qreal RunHeight = 0;
};

} // namespace qm
