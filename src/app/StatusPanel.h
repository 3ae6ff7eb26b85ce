// A status panel for a short text that changes often, such as the elapsed
// time ten times a second.
#pragma once

#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <QVector>

#include <memory>

namespace platform {
class TServerPictures;
}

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
//
// On X11 a new text need not repaint the status bar beneath the panel
// either: ShowText draws the panel over a copy of what lay beneath it at its
// last whole paint and puts that picture on the screen at once.
class TStatusPanel final : public QLabel {
public:
  TStatusPanel(QString alphabet, QWidget *parent);
  ~TStatusPanel() override;

  // Sets the text, as setText. A text drawn from the glyphs, in the room
  // of the last paint, goes onto the screen without a repaint where the
  // panel is wholly on an X11 screen; any other is repainted.
  void ShowText(const QString &text);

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
  bool FromGlyphs(const QString &text);
  bool ShowsDirectly(const QString &text);
  void KeepBeneath(QPainter &painter, const QPaintEvent &event);
  QRect TextRect();
  int TextFlags() const;
  QPointF RunStart() const;
  void DrawRun(QPainter &painter);
  QRect InkOf(QPointF start) const;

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
  QRectF RunInk; // the run's glyphs' bounds, from its start
  QRect RunRect;
  int RunFlags = 0;
  QPointF RunOrigin; // for the text the layout placed, on the side it is aligned to
  qreal RunHeight = 0;
  // The panel as its last whole paint drew it up to its text (what lay
  // beneath, and the frame), in device pixels (null after a paint of a
  // part), and the picture slot on the X server ShowText draws it into.
  QImage Beneath;
  std::unique_ptr<platform::TServerPictures> OnScreen;
  QSize OnScreenTriedAt;
  QRect ShownInk;           // where the text on the screen has ink
  bool DrawingText = false; // ShowText's paint: the run only, over Beneath
  int XIndent = -1;         // half an "x" of the font, once asked
  // Whether a painter on an image draws the text as the widget's render
  // does, found at the first text ShowText draws for a font and size.
  bool ImagePaintChecked = false;
  bool ImagePaintServes = false;
};

} // namespace qm
