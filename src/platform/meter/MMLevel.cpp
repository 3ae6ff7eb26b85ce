#include "platform/meter/MMLevel.h"

#include "platform/PcmPeak.h"
#include "platform/ServerPictures.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace platform {
namespace {

constexpr double kRangeDb = 60.0;
// Without audio for this many steps the input counts as silent: longer than
// the gap between two buffers, so the bar does not flicker between them.
constexpr int kInputHoldSteps = 8;
constexpr int kPeakHoldSteps = 25;
constexpr int kSegment = 3; // lit pixels of a segment, then one dark
constexpr int kPitch = kSegment + 1;
// After a longer gap (a busy window) the bar goes on from now, not by the
// steps it missed.
constexpr int kMostStepsPerTick = 10;

int ChannelPeak(const TAudioPeak &peak, TMMChannel channel) {
  switch (channel) {
  case chLeft:
    return peak.Left;
  case chRight:
    return peak.Right;
  case chBoth:
    break;
  }
  return std::max(peak.Left, peak.Right);
}

// What a screen reader is told of the meter: a level indicator whose value
// is the level shown, in percent of the bar and as text in decibels. No
// change is announced: at up to 30 pictures a second that would drown every
// other announcement; the reader asks when the user wants to know.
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

// Splits the bar's columns From to To into runs that are all lit or all
// unlit when the lit part ends at LitEnd and the peak mark's segment starts
// at PeakX (-1: none), and calls Run(lit, from, to) for each.
template <class F> void LitRuns(int From, int To, int LitEnd, int PeakX, F Run) {
  std::array<int, 5> cuts{From, To, std::clamp(LitEnd, From, To),
                          PeakX < 0 ? From : std::clamp(PeakX, From, To),
                          PeakX < 0 ? From : std::clamp(PeakX + kPitch, From, To)};
  std::sort(cuts.begin(), cuts.end());
  const auto lit = [&](int x) { return x < LitEnd || (PeakX >= 0 && x >= PeakX && x < PeakX + kPitch); };
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
    if (cuts[i] < cuts[i + 1])
      Run(lit(cuts[i]), cuts[i], cuts[i + 1]);
}

// Also of a rest window: its step's tag above the two channels is left out.
TAudioPeak Unpack(std::int64_t packed) {
  TAudioPeak peak;
  peak.Left = int((packed >> 20) & 0xFFFFF);
  peak.Right = int(packed & 0xFFFFF);
  peak.Mono = std::max(peak.Left, peak.Right);
  return peak;
}

} // namespace

void TMMPeakInbox::Put(const TAudioPeak &Peak) {
  std::int64_t stored = Pending.load();
  for (;;) {
    const TAudioPeak old = stored == kNothing ? TAudioPeak{} : Unpack(stored);
    const std::int64_t merged =
        Pack(std::max(old.Left, Peak.Left), std::max(old.Right, Peak.Right));
    if (merged == stored || Pending.compare_exchange_weak(stored, merged))
      break;
  }
  int rest = RestKey.load();
  if (rest == kRunning)
    return;
  if (rest >= 0 && !ShowsOtherBar(Peak, rest))
    return;
  if (RestKey.compare_exchange_strong(rest, kRunning))
    Wake();
}

// A running meter takes the highest peak of each step, so the bar it would
// draw next follows the highest peak of a step's time, not each block: a
// block shorter than the sound's period peaks lower than the sound, and
// the other blocks of the same step hide it. A louder step shows at once;
// a quieter one once its time is over.
bool TMMPeakInbox::ShowsOtherBar(const TAudioPeak &Peak, int RestingKey) {
  const auto key = [channel = TMMChannel(Channel.load()), width = Width.load()](
                       std::int64_t packed) {
    return TMMLevel::DrawnKey(TMMLevel::PeakPercent(Unpack(packed), channel), width);
  };
  const std::int64_t tag =
      (std::chrono::duration_cast<std::chrono::milliseconds>(
           std::chrono::steady_clock::now().time_since_epoch())
           .count() /
       TMMLevel::kStepMs) &
      kTagMask;
  std::int64_t window = RestWindow.load();
  std::int64_t current = kNothing;
  std::int64_t closed = kNothing;
  for (;;) {
    closed = kNothing;
    if (window != kNothing && WindowTag(window) == tag) {
      const TAudioPeak old = Unpack(window);
      current = (tag << kTagShift) |
                Pack(std::max(old.Left, Peak.Left), std::max(old.Right, Peak.Right));
      // Not above this step's peak so far: the put that brought that peak
      // has judged it already.
      if (current == window)
        return false;
    } else {
      current = (tag << kTagShift) | Pack(Peak.Left, Peak.Right);
      closed = window;
    }
    if (RestWindow.compare_exchange_weak(window, current))
      break;
  }
  if (key(current) > RestingKey)
    return true;
  if (closed == kNothing || key(closed) == RestingKey)
    return false;
  // The step that wakes the meter shows the quieter step's peak, with what
  // has come since, not the loudest peak of its whole rest.
  const TAudioPeak quiet = Unpack(closed);
  const TAudioPeak now = Unpack(current);
  Pending.store(Pack(std::max(quiet.Left, now.Left), std::max(quiet.Right, now.Right)));
  return true;
}

void TMMPeakInbox::InputStarted() { Ended.store(false); }

void TMMPeakInbox::InputEnded() {
  Ended.store(true);
  if (RestKey.exchange(kRunning) != kRunning)
    Wake();
}

void TMMPeakInbox::Wake() {
  const std::lock_guard lock(MeterGuard);
  if (Meter == nullptr)
    return;
  // At once on the meter's thread; from another, posted there.
  QMetaObject::invokeMethod(Meter->FTimer, [meter = Meter] { meter->Resume(); });
}

TMMLevel::TMMLevel(QWidget *AParent)
    : QWidget(AParent), FTimer(new QTimer(this)), FInbox(std::make_shared<TMMPeakInbox>()) {
  static const bool accessible = [] {
    QAccessible::installFactory(LevelAccessibleFactory);
    return true;
  }();
  (void)accessible;
  FTimer->setInterval(kPaintMs);
  connect(FTimer, &QTimer::timeout, this, [this] { Tick(); });
  setAttribute(Qt::WA_OpaquePaintEvent);
  FInbox->Meter = this;
}

QString TMMLevel::LevelText(double percent) {
  if (percent <= 0)
    return QStringLiteral("no signal");
  const double db = percent / 100.0 * kRangeDb - kRangeDb;
  return QString::number(std::lround(db)) + QStringLiteral(" dB");
}

TMMLevel::~TMMLevel() {
  const std::lock_guard lock(FInbox->MeterGuard);
  FInbox->Meter = nullptr;
}

double TMMLevel::PeakPercent(const TAudioPeak &Peak, TMMChannel Channel) {
  const int peak = ChannelPeak(Peak, Channel);
  if (peak <= 0)
    return 0;
  return std::clamp((PeakDbfs(peak) + kRangeDb) / kRangeDb * 100.0, 0.0, 100.0);
}

double TMMLevel::PeakPercent(std::span<const std::byte> Data, const WAVEFORMATEX &Format,
                             TMMChannel Channel) {
  return PeakPercent(PeakOf(Data, Format), Channel);
}

void TMMLevel::Process(std::span<const std::byte> Data, const WAVEFORMATEX &Format) {
  FInbox->Put(PeakOf(Data, Format));
}

// Also while a wake from another thread is on its way.
bool TMMLevel::Moving() const {
  return FTimer->isActive() || FInbox->RestKey.load() == TMMPeakInbox::kRunning;
}

void TMMLevel::Resume() {
  if (FTimer->isActive())
    return;
  FLastStep = Clock::now();
  FTimer->start();
}

void TMMLevel::Tick() {
  const auto now = Clock::now();
  const auto step = std::chrono::milliseconds(kStepMs);
  if (now - FLastStep > kMostStepsPerTick * step)
    FLastStep = now - step;
  // Only the last of the steps a tick takes reaches the screen: the ones
  // before it would be drawn over at once.
  FInTick = true;
  while (FLastStep + step <= now && FTimer->isActive()) {
    FLastStep += step;
    Step();
  }
  FInTick = false;
  UpdateDrawn();
}

void TMMLevel::Step() {
  const std::int64_t pending = FInbox->Pending.exchange(TMMPeakInbox::kNothing);
  if (pending != TMMPeakInbox::kNothing) {
    FInput = PeakPercent(Unpack(pending), Channel);
    FStepsWithoutInput = 0;
  } else if (++FStepsWithoutInput > kInputHoldSteps) {
    FInput = 0;
  }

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

  if (!FInTick)
    UpdateDrawn();
  if (Settled(FInbox->Pending.load())) {
    // What it shows already stands at the input: the bar and the mark go
    // onto the input itself; the mark's hold goes on from where it is.
    FLevel = FInput;
    FPeak = PeakSpeed <= 0 ? 0 : FInput;
    Rest();
  }
}

// Nothing left to move that shows: the bar and the peak mark draw what a
// bar standing at the input draws (the level and the mark may still be off
// it by less than a segment, as a steady tone's peaks differ by a hair from
// step to step); a level above nothing holds only while the input runs.
// Without a bar to draw, they must have come onto the input itself.
bool TMMLevel::Settled(std::int64_t pending) const {
  if (pending != TMMPeakInbox::kNothing || (FInput != 0 && FInbox->Ended.load()))
    return false;
  const double restingPeak = PeakSpeed <= 0 ? 0 : FInput;
  const int width = BarRect().width();
  if (width <= 0)
    return FLevel == FInput && FPeak == restingPeak;
  return DrawnOf(FLevel, FPeak, width) == DrawnOf(FInput, restingPeak, width);
}

void TMMLevel::Rest() {
  FTimer->stop();
  const int width = BarRect().width();
  const int key = DrawnKey(FInput, width);
  FInbox->Channel.store(Channel);
  FInbox->Width.store(width);
  FInbox->RestWindow.store(TMMPeakInbox::kNothing);
  FInbox->RestKey.store(key);
  // A louder peak put meanwhile keeps the meter going (a quieter one shows
  // once its step's time is over); if its put saw the key already, it has
  // woken the meter itself.
  const std::int64_t pending = FInbox->Pending.load();
  if (pending == TMMPeakInbox::kNothing ||
      DrawnKey(PeakPercent(Unpack(pending), Channel), width) <= key)
    return;
  int expected = key;
  if (FInbox->RestKey.compare_exchange_strong(expected, TMMPeakInbox::kRunning))
    Resume();
}

QSize TMMLevel::sizeHint() const { return {200, 18}; }

QRect TMMLevel::BarRect() const {
  const int bevels = (Bevel.BevelOuter != bvNone ? Bevel.BevelWidth : 0) +
                     (Bevel.BevelInner != bvNone ? Bevel.BevelWidth : 0);
  const int inset = (Bevel.BorderLine ? 1 : 0) + bevels + Bevel.BorderWidth +
                    Bevel.BorderSpace;
  return rect().adjusted(inset, inset, -inset, -inset);
}

// Segments are lit from the left up to the level (each one that starts
// before it), and the one holding the peak mark.
TMMLevel::TDrawn TMMLevel::DrawnOf(double Level, double Peak, int Width) {
  TDrawn drawn;
  if (Width <= 0)
    return drawn;
  const double litTo = Level / 100.0 * Width;
  drawn.LitEnd = litTo > 0 ? std::min(Width, int(std::ceil(litTo / kPitch)) * kPitch) : 0;
  if (Peak > 0) {
    const int x = int(Peak / 100.0 * Width) / kPitch * kPitch;
    if (x < Width)
      drawn.PeakX = x;
  }
  return drawn;
}

int TMMLevel::DrawnKey(double Percent, int Width) {
  // Without a bar to draw, any change counts.
  if (Width <= 0)
    return int(std::lround(Percent * 100));
  const TDrawn drawn = DrawnOf(Percent, Percent, Width);
  return drawn.LitEnd * 8192 + drawn.PeakX + 1;
}

// Shows the columns whose look changed: between the old and the new end of
// the lit part, and the old and the new peak mark. On X11 they are copied
// from the images on the server onto the screen at once; elsewhere, or while
// the meter is not wholly on the screen, they are repainted.
void TMMLevel::UpdateDrawn() {
  const QRect bar = BarRect();
  const TDrawn now = DrawnOf(FLevel, FPeak, bar.width());
  if (now == FDrawn)
    return;
  std::array<std::pair<int, int>, 3> changed{{{FDrawn.LitEnd, now.LitEnd}, {0, 0}, {0, 0}}};
  if (FDrawn.PeakX != now.PeakX) {
    if (FDrawn.PeakX >= 0)
      changed[1] = {FDrawn.PeakX, FDrawn.PeakX + kPitch};
    if (now.PeakX >= 0)
      changed[2] = {now.PeakX, now.PeakX + kPitch};
  }
  const bool direct = FOnScreen && FOnScreen->CanShow();
  for (const auto &[a, b] : changed) {
    const int from = std::min(a, b);
    const int to = std::max(a, b);
    if (from == to)
      continue;
    if (!direct) {
      update(bar.left() + from, bar.top(), to - from, bar.height());
      continue;
    }
    LitRuns(from, to, now.LitEnd, now.PeakX, [&](bool lit, int x0, int x1) {
      FOnScreen->Show(lit ? 1 : 0, QRect(bar.left() + x0, bar.top(), x1 - x0, bar.height()));
    });
  }
  if (direct)
    FOnScreen->Flush();
  FDrawn = now;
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

TMMLevel::TLook TMMLevel::CurrentLook() const {
  const QPalette &pal = palette();
  TLook look;
  look.Size = size();
  look.Ratio = devicePixelRatioF();
  look.Colors[0] = Bar1Color;
  look.Colors[1] = Bar2Color;
  look.Colors[2] = Bar3Color;
  look.Colors[3] = Inactive1Color;
  look.Colors[4] = Inactive2Color;
  look.Colors[5] = Inactive3Color;
  look.Colors[6] = Bevel.HighlightColor.isValid() ? Bevel.HighlightColor
                                                  : pal.color(QPalette::Light);
  look.Colors[7] = Bevel.ShadowColor.isValid() ? Bevel.ShadowColor : pal.color(QPalette::Dark);
  look.Colors[8] = Bevel.BorderColor.isValid() ? Bevel.BorderColor
                                               : pal.color(QPalette::Button);
  look.Point1 = Point1;
  look.Point2 = Point2;
  look.Bevel = Bevel;
  return look;
}

// The whole meter with every segment unlit, or every one lit.
void TMMLevel::Paint(QPainter &p, const TLook &look, bool lit) const {
  const QColor &light = look.Colors[6];
  const QColor &dark = look.Colors[7];
  const QColor &border = look.Colors[8];
  QRect r = rect();
  if (Bevel.BorderLine)
    DrawFrame(p, r, 1, Qt::black);
  DrawBevel(p, r, Bevel.BevelOuter, Bevel.BevelWidth, light, dark);
  DrawFrame(p, r, Bevel.BorderWidth, border);
  DrawBevel(p, r, Bevel.BevelInner, Bevel.BevelWidth, light, dark);
  p.fillRect(r, Bevel.BorderSpaceColor);

  const QRect bar = BarRect();
  for (int x = 0; x < bar.width(); x += kPitch) {
    const double percent = 100.0 * x / bar.width();
    const int zone = percent < Point1 ? 0 : percent < Point2 ? 1 : 2;
    p.fillRect(QRect(bar.left() + x, bar.top(), std::min(kSegment, bar.width() - x),
                     bar.height()),
               look.Colors[lit ? zone : zone + 3]);
  }
}

void TMMLevel::paintEvent(QPaintEvent *event) {
  const TLook look = CurrentLook();
  if (!(look == FLook) || FUnlitImage.isNull()) {
    FLook = look;
    for (const bool lit : {false, true}) {
      QPixmap image(look.Size * look.Ratio);
      image.setDevicePixelRatio(look.Ratio);
      QPainter p(&image);
      Paint(p, look, lit);
      (lit ? FLitImage : FUnlitImage) = image;
    }
    FOnScreen.reset();
    FOnScreenTried = false;
  }
  // Once shown on its window's screen, a meter keeps the images there too.
  if (!FOnScreenTried && isVisible() && window()->windowHandle() != nullptr &&
      window()->windowHandle()->isExposed()) {
    FOnScreenTried = true;
    const std::array<QImage, 2> images{FUnlitImage.toImage(), FLitImage.toImage()};
    FOnScreen = TServerPictures::Create(*this, images);
  }
  const QRect bar = BarRect();
  FDrawn = DrawnOf(FLevel, FPeak, bar.width());
  QPainter p(this);
  const auto copy = [&](const QPixmap &image, const QRect &area) {
    const QRect r = area & event->rect();
    if (!r.isEmpty())
      p.drawPixmap(r, image, QRectF(QPointF(r.topLeft()) * look.Ratio, QSizeF(r.size()) * look.Ratio));
  };
  copy(FUnlitImage, rect());
  copy(FLitImage, QRect(bar.left(), bar.top(), FDrawn.LitEnd, bar.height()));
  if (FDrawn.PeakX >= 0)
    copy(FLitImage, QRect(bar.left() + FDrawn.PeakX, bar.top(), kPitch, bar.height()));
}

} // namespace platform
