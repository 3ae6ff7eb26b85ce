#include "app/StatusPanel.h"

#include "platform/ServerPictures.h"

#include <QBackingStore>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <array>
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

TStatusPanel::~TStatusPanel() = default;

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
  QRectF ink;
  for (const QChar c : text) {
    const qsizetype at = Alphabet.indexOf(c);
    if (at < 0)
      return false;
    const TGlyph &glyph = Glyphs[at];
    indexes.push_back(glyph.index);
    const QPointF position(x + glyph.offset.x(), glyph.offset.y());
    positions.push_back(position);
    ink |= Face.boundingRect(glyph.index).translated(position);
    x += glyph.advance;
  }
  RunInk = ink;
  Run = QGlyphRun();
  Run.setRawFont(Face);
  Run.setGlyphIndexes(indexes);
  Run.setPositions(positions);
  RunText = text;
  RunWidth = x;
  return true;
}

bool TStatusPanel::DrawsFromGlyphs() { return FromGlyphs(text()); }

bool TStatusPanel::FromGlyphs(const QString &text) {
  return isEnabled() && !wordWrap() && textFormat() != Qt::RichText && !text.isEmpty() &&
         !Qt::mightBeRichText(text) && Prepare() && Spell(text);
}

// A text of the glyphs where the last paint placed one, over what lay
// beneath then, on a screen that takes the picture.
bool TStatusPanel::ShowsDirectly(const QString &text) {
  return OnScreen && !Beneath.isNull() && FromGlyphs(text) && TextRect() == RunRect &&
         TextFlags() == RunFlags && OnScreen->CanShow();
}

void TStatusPanel::ShowText(const QString &text) {
  if (text == this->text())
    return;
  if (!ShowsDirectly(text)) {
    setText(text);
    // The label repaints only its contents; the whole of it, frame and all,
    // gives the next text a picture of what lies beneath.
    if (Beneath.isNull())
      update();
    return;
  }
  // The label takes the text without the repaint it would ask for, which
  // the picture stands in for. (Qt's own flag, set for the call only.)
  setAttribute(Qt::WA_UpdatesDisabled, true);
  setText(text);
  setAttribute(Qt::WA_UpdatesDisabled, false);
  // Only where the old or the new text has ink does the picture change.
  const QRect ink = InkOf(RunStart());
  const QRect area = ShownInk | ink;
  ShownInk = ink;
  // The text drawn over what lay beneath, frame and all, as the repaint
  // would draw it. A widget's render paints with the glyph format of the
  // screen; a painter on an image, cheaper, may smooth glyphs otherwise
  // (grey where the screen's are coloured), so it serves once it has drawn
  // a first text exactly as the render did.
  const auto rendered = [&] {
    QImage picture = Beneath;
    picture.setDevicePixelRatio(devicePixelRatioF());
    DrawingText = true;
    render(&picture, area.topLeft(), QRegion(area), {});
    DrawingText = false;
    return picture;
  };
  const auto painted = [&] {
    QImage picture = Beneath;
    picture.setDevicePixelRatio(devicePixelRatioF());
    QPainter painter(&picture);
    painter.setClipRect(area);
    DrawRun(painter);
    return picture;
  };
  QImage picture;
  if (!ImagePaintChecked) {
    ImagePaintChecked = true;
    picture = rendered();
    ImagePaintServes = painted() == picture;
  } else {
    picture = ImagePaintServes ? painted() : rendered();
  }
  if (!OnScreen->Replace(0, picture, area)) {
    update();
    return;
  }
  OnScreen->Show(0, area);
  OnScreen->Flush();
}

// Taken only from a paint of the whole panel on its window's backing store,
// once its frame is drawn and before its text: what the window's paint put
// beneath the text.
void TStatusPanel::KeepBeneath(QPainter &painter, const QPaintEvent &event) {
  QPaintDevice *device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  QBackingStore *store = window()->backingStore();
  if (store == nullptr || device == nullptr || device != store->paintDevice() ||
      device->devType() != QInternal::Image)
    return;
  if (!(QRegion(rect()) - event.region()).isEmpty()) {
    Beneath = QImage();
    return;
  }
  const QImage &image = *static_cast<const QImage *>(device);
  const QRect area = painter.deviceTransform().mapRect(QRectF(rect())).toAlignedRect();
  if (!image.rect().contains(area) || area.size() != size() * devicePixelRatioF()) {
    Beneath = QImage();
    return;
  }
  Beneath = image.copy(area);
  if (area.size() != OnScreenTriedAt) {
    OnScreenTriedAt = area.size();
    ImagePaintChecked = false;
    OnScreen = platform::TServerPictures::Create(*this, std::array<QImage, 1>{Beneath});
  }
}

// Where QLabel puts a plain text: its contents less the margin and, beside a
// frame, the indent of half an "x" on the side the text is aligned to.
QRect TStatusPanel::TextRect() {
  QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  int m = indent();
  if (m < 0 && frameWidth()) {
    if (XIndent < 0)
      XIndent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    m = XIndent - margin();
  }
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
    Beneath = QImage(); // taken again at the next paint from the glyphs
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  if (!DrawingText) {
    drawFrame(&painter);
    KeepBeneath(painter, *event);
  }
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
  DrawRun(painter);
  if (!DrawingText)
    ShownInk = InkOf(RunStart());
}

// The run of the current text where the layout placed it, in the panel's
// text colour, cut at the room's edges where it does not fit, as the label
// cuts it.
void TStatusPanel::DrawRun(QPainter &painter) {
  const QPointF origin = RunStart();
  painter.setPen(QPen(palette().brush(foregroundRole()), 1));
  if (!QRectF(RunRect).contains(QRectF(origin, QSizeF(RunWidth, RunHeight))))
    painter.setClipRect(RunRect, Qt::IntersectClip);
  painter.drawGlyphRun(origin, Run);
}

// Where the run of the current text starts, on the side the text is aligned to.
QPointF TStatusPanel::RunStart() const {
  QPointF origin = RunOrigin;
  if (RunFlags & Qt::AlignRight)
    origin.rx() -= RunWidth;
  else if (RunFlags & Qt::AlignHCenter)
    origin.rx() -= RunWidth / 2;
  return origin;
}

// The pixels the run starting at Start may touch (a pixel more on each side
// for the smoothing of the edges), within the panel.
QRect TStatusPanel::InkOf(QPointF start) const {
  return RunInk.translated(start).toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
}

void TStatusPanel::changeEvent(QEvent *event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    Prepared = false;
    XIndent = -1;
    ImagePaintChecked = false;
  }
  QLabel::changeEvent(event);
}

} // namespace qm
