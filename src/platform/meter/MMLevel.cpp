#include "platform/meter/MMLevel.h"

#include "platform/PcmPeak.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {
namespace {

constexpr double kRangeDb = 60.0;
// Without audio for this many steps the input counts as silent: longer than
// the gap between two buffers, so the bar does not flicker between them.
constexpr int kInputHoldSteps = 8;
constexpr int kPeakHoldSteps = 25;
constexpr int kSegment = 3; // lit pixels of a segment, then one dark

// What a screen reader is told of the meter: a level indicator whose value
// is the level shown, in percent of the bar and as text in decibels. No
// change is announced: at 50 steps a second that would drown every other
// announcement; the reader asks when the user wants to know.
class TMMLevelAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
  explicit TMMLevelAccessible(TMMLevel *level)
      : QAccessibleWidget(level, QAccessible::Indicator) {}

  void *interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface)
      return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value)
      return TMMLevel::LevelText(Level()->Level());
    return QAccessibleWidget::text(t);
  }

  QVariant currentValue() const override { return Level()->Level(); }
  void setCurrentValue(const QVariant &) override {} // the meter only shows
  QVariant maximumValue() const override { return 100.0; }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override { return 0.0; }

private:
  const TMMLevel *Level() const { return static_cast<const TMMLevel *>(widget()); }
};

QAccessibleInterface *LevelAccessibleFactory(const QString &, QObject *object) {
  if (auto *level = dynamic_cast<TMMLevel *>(object))
    return new TMMLevelAccessible(level);
  return nullptr;
}

} // namespace

TMMLevel::TMMLevel(QWidget *AParent) : QWidget(AParent), FTimer(new QTimer(this)) {
  static const bool accessible = [] {
    QAccessible::installFactory(LevelAccessibleFactory);
    return true;
  }();
  (void)accessible;
  FTimer->setInterval(kStepMs);
  connect(FTimer, &QTimer::timeout, this, [this] { Step(); });
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QString TMMLevel::LevelText(double percent) {
  if (percent <= 0)
    return QStringLiteral("no signal");
  const double db = percent / 100.0 * kRangeDb - kRangeDb;
  return QString::number(std::lround(db)) + QStringLiteral(" dB");
}

TMMLevel::~TMMLevel() = default;

double TMMLevel::PeakPercent(std::span<const std::byte> Data, const WAVEFORMATEX &Format,
                             TMMChannel Channel) {
  const int peak = PcmPeak(Data, Format,
                           Channel == chLeft    ? PcmChannel::First
                           : Channel == chRight ? PcmChannel::Second
                                                : PcmChannel::All);
  if (peak == 0)
    return 0;
  return std::clamp((PeakDbfs(peak) + kRangeDb) / kRangeDb * 100.0, 0.0, 100.0);
}

void TMMLevel::Process(std::span<const std::byte> Data, const WAVEFORMATEX &Format) {
  const int peak = static_cast<int>(std::lround(PeakPercent(Data, Format, Channel) * 100));
  int stored = FPending.load();
  while (stored < peak && !FPending.compare_exchange_weak(stored, peak)) {
  }
  // The timer belongs to the widget's thread; ask it there.
  QMetaObject::invokeMethod(FTimer, [this] {
    if (!FTimer->isActive())
      FTimer->start();
  });
}

bool TMMLevel::Moving() const { return FTimer->isActive(); }

void TMMLevel::Step() {
  const int pending = FPending.exchange(-1);
  if (pending >= 0) {
    FInput = pending / 100.0;
    FStepsWithoutInput = 0;
  } else if (++FStepsWithoutInput > kInputHoldSteps) {
    FInput = 0;
  }

  const double oldLevel = FLevel;
  const double oldPeak = FPeak;
  if (DecayMode == dmNone || FInput >= FLevel)
    FLevel = FInput;
  else
    FLevel = std::max(FInput, FLevel - Decay);

  if (PeakSpeed <= 0) {
    FPeak = 0;
  } else if (FLevel >= FPeak) {
    FPeak = FLevel;
    FPeakHold = kPeakHoldSteps;
  } else if (FPeakHold > 0) {
    --FPeakHold;
  } else {
    FPeak = std::max(FLevel, FPeak - PeakSpeed);
  }

  if (FLevel != oldLevel || FPeak != oldPeak)
    update();
  // Nothing left to move: stand still until audio comes again.
  if (FInput == 0 && FLevel == 0 && FPeak == 0 && FPending.load() < 0)
    FTimer->stop();
}

QSize TMMLevel::sizeHint() const { return {200, 18}; }

QRect TMMLevel::BarRect() const {
  const int bevels = (Bevel.BevelOuter != bvNone ? Bevel.BevelWidth : 0) +
                     (Bevel.BevelInner != bvNone ? Bevel.BevelWidth : 0);
  const int inset = (Bevel.BorderLine ? 1 : 0) + bevels + Bevel.BorderWidth +
                    Bevel.BorderSpace;
  return rect().adjusted(inset, inset, -inset, -inset);
}

namespace {

void DrawBevel(QPainter &p, QRect &r, TMMBevelCut cut, int width, const QColor &light,
               const QColor &dark) {
  if (cut == bvNone)
    return;
  const QColor &topLeft = cut == bvRaised ? light : dark;
  const QColor &bottomRight = cut == bvRaised ? dark : light;
  for (int i = 0; i < width; ++i) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    r.adjust(1, 1, -1, -1);
  }
}

void DrawFrame(QPainter &p, QRect &r, int width, const QColor &color) {
  for (int i = 0; i < width; ++i) {
    p.setPen(color);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
}

} // namespace

void TMMLevel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QPalette &pal = palette();
  const QColor light = Bevel.HighlightColor.isValid() ? Bevel.HighlightColor
                                                      : pal.color(QPalette::Light);
  const QColor dark = Bevel.ShadowColor.isValid() ? Bevel.ShadowColor
                                                  : pal.color(QPalette::Dark);
  const QColor border = Bevel.BorderColor.isValid() ? Bevel.BorderColor
                                                    : pal.color(QPalette::Button);
  QRect r = rect();
  if (Bevel.BorderLine)
    DrawFrame(p, r, 1, Qt::black);
  DrawBevel(p, r, Bevel.BevelOuter, Bevel.BevelWidth, light, dark);
  DrawFrame(p, r, Bevel.BorderWidth, border);
  DrawBevel(p, r, Bevel.BevelInner, Bevel.BevelWidth, light, dark);
  p.fillRect(r, Bevel.BorderSpaceColor);

  const QRect bar = BarRect();
  if (bar.width() <= 0 || bar.height() <= 0)
    return;
  const auto zoneColor = [&](double percent, bool lit) {
    if (percent < Point1)
      return lit ? Bar1Color : Inactive1Color;
    if (percent < Point2)
      return lit ? Bar2Color : Inactive2Color;
    return lit ? Bar3Color : Inactive3Color;
  };
  const double litTo = FLevel / 100.0 * bar.width();
  const int peakAt = FPeak > 0 ? int(FPeak / 100.0 * bar.width()) : -1;
  for (int x = 0; x < bar.width(); x += kSegment + 1) {
    const double percent = 100.0 * x / bar.width();
    const bool isPeak = peakAt >= x && peakAt < x + kSegment + 1;
    const bool lit = x < litTo || isPeak;
    p.fillRect(QRect(bar.left() + x, bar.top(), std::min(kSegment, bar.width() - x),
                     bar.height()),
               zoneColor(percent, lit));
  }
}

} // namespace platform
