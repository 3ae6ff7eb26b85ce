/*
 * Draws a row of round lamps that report on a recording's sound, and explains each lamp in a
 * tooltip. Show turns a health state into one level per lamp and keeps both; Clear puts everything
 * back to the unlit state. Painting reads only the levels, while the tooltips read the kept state,
 * so the texts can move on without a repaint. LampRect is the one source of the geometry, shared
 * by painting, hit testing and tooltips.
 */
#include "app/HealthIndicator.h"

#include "common/PubUnit.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cstdio>

namespace qm {
namespace {

// Off leaves the switch and ends at the grey below.
QColor LevelColour(THealthIndicator::Level level) {
  switch (level) {
  case THealthIndicator::Good:
    return QColor(0x2e, 0xa0, 0x43);
  case THealthIndicator::Earlier:
    return QColor(0xe0, 0x9a, 0x00);
  case THealthIndicator::Now:
    return QColor(0xd7, 0x26, 0x1e);
  case THealthIndicator::Off:
    break;
  }
  return QColor(0xb4, 0xb4, 0xb4);
}

// The pictures, drawn in a unit square (0..1 both ways) on the lamp's disc.
void DrawClip(QPainter &p) {
  // A wave whose tops are cut flat.
  QPainterPath wave;
  // y grows downwards, so 0.28 is the crest and 0.72 the trough, each 0.22 from the middle line;
  // the level stretches between equal heights are the cut tops.
  wave.moveTo(0.15, 0.5);
  wave.lineTo(0.25, 0.28);
  wave.lineTo(0.42, 0.28);
  wave.lineTo(0.5, 0.5);
  wave.lineTo(0.58, 0.72);
  wave.lineTo(0.75, 0.72);
  wave.lineTo(0.85, 0.5);
  p.drawPath(wave);
}

void DrawSignal(QPainter &p, bool quiet) {
  if (quiet) {
    p.drawLine(QPointF(0.15, 0.5), QPointF(0.85, 0.5));
    return;
  }
  QPainterPath wave;
  wave.moveTo(0.15, 0.5);
  // The control points at 0.1 only pull the curve: its top lies at (0.5 + 3 * 0.1 + 3 * 0.1 + 0.5)
  // / 8 = 0.2, and the second half mirrors it down to 0.8.
  wave.cubicTo(0.27, 0.1, 0.38, 0.1, 0.5, 0.5);
  wave.cubicTo(0.62, 0.9, 0.73, 0.9, 0.85, 0.5);
  p.drawPath(wave);
}

void DrawGap(QPainter &p) {
  // A line with a piece missing.
  p.drawLine(QPointF(0.15, 0.5), QPointF(0.4, 0.5));
  p.drawLine(QPointF(0.6, 0.5), QPointF(0.85, 0.5));
  // Upright bars mark both edges of the hole between 0.4 and 0.6.
  p.drawLine(QPointF(0.4, 0.32), QPointF(0.4, 0.68));
  p.drawLine(QPointF(0.6, 0.32), QPointF(0.6, 0.68));
}

void DrawSource(QPainter &p, bool off) {
  // A microphone: head, cradle and stand; crossed out when it cannot hear.
  p.drawRoundedRect(QRectF(0.4, 0.18, 0.2, 0.38), 0.1, 0.1);
  QPainterPath cradle;
  cradle.moveTo(0.3, 0.42);
  cradle.quadTo(0.3, 0.68, 0.5, 0.68);
  cradle.quadTo(0.7, 0.68, 0.7, 0.42);
  p.drawPath(cradle);
  p.drawLine(QPointF(0.5, 0.68), QPointF(0.5, 0.84));
  if (off)
    p.drawLine(QPointF(0.2, 0.82), QPointF(0.8, 0.18));
}

} // namespace

// Milliseconds are cut off, not rounded, and a negative position counts as 0. From one hour on the
// hours are added: 3725000 ms is 3725 s and gives "1:02:05", while 59999 ms gives "0:59".
std::string PositionText(std::int64_t ms) {
  const std::int64_t s = ms < 0 ? 0 : ms / 1000;
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  return text;
}

THealthIndicator::THealthIndicator(QWidget *parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// One space goes before each lamp and one after the last. With a font height of 16 a lamp is 16
// wide, a space 4, and the widget 18 high.
QSize THealthIndicator::sizeHint() const {
  const int d = fontMetrics().height();
  const int space = std::max(2, d / 4);
  return {LampCount * d + (LampCount + 1) * space, d + 2};
}

QRect THealthIndicator::LampRect(int lamp) const {
  // The lamps shrink when the widget is lower than its hint, but the spaces still follow the font.
  // At font height 16 and widget height 18, lamp 1 starts at x = 4 + 20 = 24 and y = 1.
  const int d = std::min(fontMetrics().height(), height() - 2);
  const int space = std::max(2, fontMetrics().height() / 4);
  return {space + lamp * (d + space), (height() - d) / 2, d, d};
}

// Each lamp answers 2 pixels beyond its edge. Where the space is under 4 pixels these areas
// overlap and the lower-numbered lamp wins. LampCount means that no lamp was hit.
THealthIndicator::Lamp THealthIndicator::LampAt(QPoint at) const {
  for (int i = 0; i < LampCount; ++i)
    if (LampRect(i).adjusted(-2, -2, 2, 2).contains(at))
      return Lamp(i);
  return LampCount;
}

void THealthIndicator::Clear() {
  // Taken before Shown is reset, so clearing an indicator that is already clear causes no repaint.
  const bool changed = Shown;
  State = {};
  Running = false;
  Shown = false;
  Levels.fill(Off);
  if (changed)
    update();
}

void THealthIndicator::Show(const THealthState &state, bool running) {
  const THealthSummary &s = state.Summary;
  std::array<Level, LampCount> levels{};
  // Clipping at this moment outranks clipping earlier in the recording.
  levels[ClipLamp] = state.Clipping ? Now : s.ClippedBlocks > 0 ? Earlier : Good;
  levels[SignalLamp] = state.NoSignal ? Now : Good;
  levels[GapLamp] = s.Gaps > 0 ? Now : Good;
  levels[SourceLamp] = s.SourceMuted || s.SourceVolumeZero ? Now : Good;
  if (!s.Analysed) {
    // Before the first buffer nothing is known of the sound itself.
    levels[ClipLamp] = Off;
    levels[SignalLamp] = Off;
  }
  // Must be worked out before Levels is overwritten. State is stored even when no lamp changes,
  // because the tooltips quote its counts and times.
  const bool changed = !Shown || levels != Levels;
  State = state;
  Running = running;
  Shown = true;
  Levels = levels;
  if (changed)
    update();
}

std::string THealthIndicator::ToolTipText(Lamp lamp) const {
  const THealthSummary &s = State.Summary;
  const std::string which = Running ? "this recording" : "the last recording";
  // After Clear the state holds no findings, so the texts only say when each lamp comes into use.
  if (!Shown) {
    switch (lamp) {
    case ClipLamp:
      return "Clipping: shown while a recording runs.";
    case SignalLamp:
      return "No signal: shown while a recording runs.";
    case GapLamp:
      return "Gaps: shown while a recording runs.";
    default:
      return "Source: checked when a recording starts.";
    }
  }
  switch (lamp) {
  case ClipLamp:
    // Tested before the count, as zero clipped blocks mean nothing until audio has been analysed.
    if (!s.Analysed)
      return "Clipping: no audio has arrived yet.";
    if (s.ClippedBlocks == 0)
      return "No clipping: " + which + " has no sample at full scale.";
    return "Clipping: " + std::to_string(s.ClippedBlocks) +
           " block(s) reached full scale (within 0.1 dB), since " +
           PositionText(State.FirstClipMs) + ", the latest at " +
           PositionText(State.LastClipMs) +
           ". Turn the volume down: clipped sound is distorted.";
  case SignalLamp:
    if (!s.Analysed)
      return "No signal: no audio has arrived yet.";
    if (State.NoSignal)
      return "No signal since " + PositionText(State.QuietSinceMs) +
             ": the level has stayed below -60 dBFS for 5 s or more. Is it the "
             "right input, and is the microphone on?";
    return "Signal: the input is heard (the level rose above -60 dBFS within the "
           "last 5 s).";
  case GapLamp:
    if (s.Gaps == 0)
      return "No gaps: " + which + " received every moment of its audio.";
    return "Gaps: " + which + " lost " + SecondsText(s.GapMs) + " of audio in " +
           std::to_string(s.Gaps) + " gap(s), the latest at " +
           PositionText(State.LastGapMs) +
           ". The sound server stalled or left holes in the stream.";
  default:
    // Muting is tested first, so an input both muted and at volume 0 is reported as muted.
    if (s.SourceMuted)
      return "Source muted: the input was muted on the sound server when the "
             "recording started, so it records silence.";
    if (s.SourceVolumeZero)
      return "Source at volume 0: the input's volume was 0 when the recording "
             "started, so it records silence.";
    return "Source: the input was neither muted nor at volume 0 when the "
           "recording started.";
  }
}

bool THealthIndicator::event(QEvent *event) {
  if (event->type() == QEvent::ToolTip) {
    auto *help = static_cast<QHelpEvent *>(event);
    const Lamp lamp = LampAt(help->pos());
    // Between lamps an open tip is hidden. Over a lamp its rectangle goes along, so Qt drops the
    // tip once the pointer leaves it.
    if (lamp == LampCount)
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), QString::fromStdString(ToolTipText(lamp)),
                         this, LampRect(lamp));
    return true;
  }
  return QWidget::event(event);
}

void THealthIndicator::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < LampCount; ++i) {
    const QRect r = LampRect(i);
    const QColor fill = LevelColour(Levels[i]);
    p.setPen(QPen(fill.darker(140), 1));
    p.setBrush(fill);
    // The half-pixel inset keeps the outline, 1 pixel wide and centred on the ellipse's edge,
    // within the lamp's rectangle.
    p.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
    // The unit-square transform belongs to this lamp alone; without save and restore it would add
    // up from lamp to lamp.
    p.save();
    p.translate(r.topLeft());
    p.scale(r.width(), r.height());
    // The pen is scaled along with the picture, so dividing by the width leaves 1.6 pixels on
    // screen: at 16 pixels, 0.1 * 16.
    QPen pen(Qt::white, 1.6 / r.width());
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (i) {
    case ClipLamp:
      DrawClip(p);
      break;
    case SignalLamp:
      // Only Now draws the flat line; an unlit lamp shows the ordinary wave.
      DrawSignal(p, Levels[i] == Now);
      break;
    case GapLamp:
      DrawGap(p);
      break;
    default:
      DrawSource(p, Levels[i] == Now);
      break;
    }
    p.restore();
  }
}

} // namespace qm
