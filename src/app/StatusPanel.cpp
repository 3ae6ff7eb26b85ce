#include "app/StatusPanel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <optional>

namespace qm {

namespace {

// One line of text as the label's layout shapes it, left to right.
struct TShaped {
  QRawFont face;
  QVector<quint32> indexes;
  QVector<QPointF> positions;
  qreal width = 0;
};

std::optional<TShaped> ShapeLine(const QString &text, const QFont &font,
                                 const QPaintDevice *device) {
  QTextLayout layout(text, font, device);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  // More than one run is a second font, for a character the first lacks.
  if (!line.isValid() || runs.size() != 1)
    return std::nullopt;
  TShaped shaped{runs[0].rawFont(), runs[0].glyphIndexes(), runs[0].positions(),
                 line.naturalTextWidth()};
  if (shaped.indexes.size() != text.size() || shaped.positions.size() != text.size())
    return std::nullopt;
  return shaped;
}

bool Near(qreal a, qreal b) { return std::abs(a - b) < 1.0 / 128; }

} // namespace

TStatusPanel::TStatusPanel(QString alphabet, QWidget *parent)
    : QLabel(parent), Alphabet(std::move(alphabet)) {}

bool TStatusPanel::Prepare() {
  if (Prepared)
    return Usable;
  Prepared = true;
  Usable = false;
  Glyphs.clear();
  RunText.clear();
  RunRect = QRect();
  for (const QChar c : Alphabet) {
    const std::optional<TShaped> one = ShapeLine(QString(c), font(), this);
    if (!one || one->indexes[0] == 0 || (!Glyphs.isEmpty() && !(one->face == Face)))
      return false;
    Face = one->face;
    Glyphs.push_back({one->indexes[0], one->positions[0], one->width});
  }
  // A text drawn glyph by glyph is the text the layout makes only if no two
  // neighbours change each other: no kerning, no ligature, no mark.
  for (qsizetype a = 0; a < Alphabet.size(); ++a)
    for (qsizetype b = 0; b < Alphabet.size(); ++b) {
      const std::optional<TShaped> two =
          ShapeLine(QString(Alphabet[a]) + Alphabet[b], font(), this);
      const TGlyph &first = Glyphs[a];
      const TGlyph &second = Glyphs[b];
      if (!two || !(two->face == Face) || two->indexes[0] != first.index ||
          two->indexes[1] != second.index || !Near(two->positions[0].x(), first.offset.x()) ||
          !Near(two->positions[0].y(), first.offset.y()) ||
          !Near(two->positions[1].x(), first.advance + second.offset.x()) ||
          !Near(two->positions[1].y(), second.offset.y()) ||
          !Near(two->width, first.advance + second.advance))
        return false;
    }
  Usable = true;
  return true;
}

bool TStatusPanel::Spell(const QString &text) {
  if (text == RunText)
    return true;
  QVector<quint32> indexes;
  QVector<QPointF> positions;
  indexes.reserve(text.size());
  positions.reserve(text.size());
  qreal x = 0;
  for (const QChar c : text) {
    const qsizetype at = Alphabet.indexOf(c);
    if (at < 0)
      return false;
    const TGlyph &glyph = Glyphs[at];
    indexes.push_back(glyph.index);
    positions.push_back({x + glyph.offset.x(), glyph.offset.y()});
    x += glyph.advance;
  }
  Run = QGlyphRun();
  Run.setRawFont(Face);
  Run.setGlyphIndexes(indexes);
  Run.setPositions(positions);
  RunText = text;
  RunWidth = x;
  return true;
}

bool TStatusPanel::DrawsFromGlyphs() {
  return isEnabled() && !wordWrap() && textFormat() != Qt::RichText && !text().isEmpty() &&
         !Qt::mightBeRichText(text()) && Prepare() && Spell(text());
}

// Where QLabel puts a plain text: its contents less the margin and, beside a
// frame, the indent of half an "x" on the side the text is aligned to.
QRect TStatusPanel::TextRect() const {
  QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  int m = indent();
  if (m < 0 && frameWidth())
    m = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
  if (m > 0) {
    const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, alignment());
    if (align & Qt::AlignLeft)
      r.setLeft(r.left() + m);
    if (align & Qt::AlignRight)
      r.setRight(r.right() - m);
    if (align & Qt::AlignTop)
      r.setTop(r.top() + m);
    if (align & Qt::AlignBottom)
      r.setBottom(r.bottom() - m);
  }
  return r;
}

// The characters of an alphabet are not right to left, so the text runs
// left to right whatever the panel's layout direction.
int TStatusPanel::TextFlags() const {
  return int(QStyle::visualAlignment(Qt::LeftToRight, alignment())) | Qt::TextForceLeftToRight |
         Qt::TextHideMnemonic;
}

void TStatusPanel::paintEvent(QPaintEvent *event) {
  if (!DrawsFromGlyphs()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  // The layout's own answer for where the text stands, asked again only when
  // the panel's room or alignment changes; a text of another width moves by
  // the difference on the side it is aligned to.
  const QRect r = TextRect();
  const int flags = TextFlags();
  if (r != RunRect || flags != RunFlags) {
    const QRectF bounds = painter.boundingRect(QRectF(r), flags, RunText);
    RunRect = r;
    RunFlags = flags;
    RunOrigin = bounds.topLeft();
    RunHeight = bounds.height();
    if (flags & Qt::AlignRight)
      RunOrigin.rx() += bounds.width();
    else if (flags & Qt::AlignHCenter)
      RunOrigin.rx() += bounds.width() / 2;
  }
  QPointF origin = RunOrigin;
  if (flags & Qt::AlignRight)
    origin.rx() -= RunWidth;
  else if (flags & Qt::AlignHCenter)
    origin.rx() -= RunWidth / 2;
  painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
  // A text that does not fit its room is cut at its edges, as the label cuts it.
  if (!QRectF(r).contains(QRectF(origin, QSizeF(RunWidth, RunHeight))))
    painter.setClipRect(r, Qt::IntersectClip);
  painter.drawGlyphRun(origin, Run);
}

void TStatusPanel::changeEvent(QEvent *event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
    Prepared = false;
  QLabel::changeEvent(event);
}

} // namespace qm
