// The meter pack's level meter: a horizontal bar that shows the peak level of
// the audio it is fed, on a scale of 60 dB (the left end is -60 dB or less,
// the right end full scale). The bar has three zones, split at Point1 and
// Point2 (percent of its length), each with a lit and an unlit colour; a peak
// mark shows the highest recent level and falls back after a moment.
//
// Feeding only stores the peak in the meter's inbox; the widget's own timer
// takes the stored peak, moves the bar (rising at once, falling by Decay
// percent per step of kStepMs in dmStepUp) and repaints only the segments
// whose look changed, at most about 30 times a second, from two images of
// the whole bar made once (all unlit, all lit). On X11 those two images are
// also kept on the server, and a change is copied from them straight onto
// the screen there, without a repaint. Once the picture stands
// still (no audio comes any more and the bar has fallen to nothing, or the
// audio keeps to what one picture shows, its peaks a hair apart) the timer
// stops; only a step's peak that would draw another bar, or the end of the
// input, wakes it again.
// Screen readers see it as a level indicator whose value is the level.
#pragma once

#include "platform/PcmPeak.h"
#include "platform/WaveIn.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

class QTimer;

namespace platform {

class TServerPictures;

class TMMLevel;

enum TMMChannel { chBoth, chLeft, chRight };
// dmNone: the bar shows each level as it comes. dmStepUp: it rises at once
// and falls by Decay percent per step.
enum TMMDecayMode { dmNone, dmStepUp };
enum TMMBevelCut { bvNone, bvLowered, bvRaised };

// The frame around the bar, from the outside in: the outer bevel, the border
// (BorderWidth pixels of BorderColor), the inner bevel, the border space
// (BorderSpace pixels of BorderSpaceColor); with BorderLine a one-pixel
// black line runs around it all.
struct TMMBevel {
  TMMBevelCut BevelInner = bvLowered;
  TMMBevelCut BevelOuter = bvRaised;
  int BevelWidth = 1;
  bool BorderLine = false;
  int BorderWidth = 2;
  int BorderSpace = 2;
  QColor BorderColor;      // the palette's button face unless set
  QColor BorderSpaceColor = Qt::black;
  QColor HighlightColor;   // the palette's light shade unless set
  QColor ShadowColor;      // the palette's dark shade unless set

  bool operator==(const TMMBevel &) const = default;
};

// A meter's inbox: the highest peak of each channel put since the meter's
// last step. Safe from any thread, and waits for nothing: a put posts to the
// meter only when the meter stands still and the peak would draw another bar.
class TMMPeakInbox {
public:
  void Put(const TAudioPeak &Peak);
  // The input started, or stopped or closed: the meter keeps a level only
  // while its input runs, and lets it fall once the input ends.
  void InputStarted();
  void InputEnded();

private:
  friend class TMMLevel;
  static constexpr std::int64_t kNothing = -1;
  // While the meter stands still, the key of the picture it shows (see
  // TMMLevel::DrawnKey); kRunning while its timer runs, kAsleep before any
  // picture is known (then any peak wakes it).
  static constexpr int kRunning = -1;
  static constexpr int kAsleep = -2;

  static std::int64_t Pack(int Left, int Right) {
    return (std::int64_t(Left) << 20) | std::int64_t(Right);
  }
  // A rest window's step tag sits above the two packed channels.
  static constexpr int kTagShift = 40;
  static constexpr std::int64_t kTagMask = 0x3FFFFF;
  static std::int64_t WindowTag(std::int64_t window) { return (window >> kTagShift) & kTagMask; }
  // Whether the meter, standing still with the picture RestingKey, is to
  // draw another bar once Peak has been heard.
  bool ShowsOtherBar(const TAudioPeak &Peak, int RestingKey);
  void Wake();

  // Both channels in one word, so that a step takes them together.
  std::atomic<std::int64_t> Pending{kNothing};
  std::atomic<bool> Ended{false};
  std::atomic<int> RestKey{kAsleep};
  // While the meter stands still: the highest peak heard in the current
  // step's time, tagged with that step (kNothing: none yet).
  std::atomic<std::int64_t> RestWindow{kNothing};
  // The meter's channel choice and bar width as it went still.
  std::atomic<int> Channel{0};
  std::atomic<int> Width{0};
  std::mutex MeterGuard;
  TMMLevel *Meter = nullptr; // null once the meter is gone
};

class TMMLevel : public QWidget {
public:
  // The step of the bar's movement.
  static constexpr int kStepMs = 20;
  // The paint timer's interval: at most about 30 pictures a second; each
  // tick takes the steps that have come due.
  static constexpr int kPaintMs = 33;

  explicit TMMLevel(QWidget *AParent = nullptr);
  ~TMMLevel() override;

  QColor Bar1Color = Qt::green;        // lit, up to Point1
  QColor Bar2Color = Qt::yellow;       // lit, Point1 to Point2
  QColor Bar3Color = Qt::red;          // lit, above Point2
  QColor Inactive1Color = Qt::darkGreen;
  QColor Inactive2Color = Qt::darkYellow;
  QColor Inactive3Color = Qt::darkRed;
  int Point1 = 50;
  int Point2 = 85;
  TMMChannel Channel = chBoth;
  // Percent per step that the peak mark falls after its hold; 0 shows none.
  int PeakSpeed = 1;
  TMMDecayMode DecayMode = dmStepUp;
  int Decay = 6;
  int Tag2 = 0;
  TMMBevel Bevel;

  // One buffer of audio (8-bit unsigned or 16-bit signed PCM, one or two
  // channels). Safe from any thread: it only stores the peak.
  void Process(std::span<const std::byte> Data, const WAVEFORMATEX &Format);
  // Where peaks heard elsewhere go (the wave input puts them there).
  std::shared_ptr<TMMPeakInbox> Inbox() const { return FInbox; }

  // What the bar and the peak mark show, in percent of the bar.
  double Level() const { return FLevel; }
  double Peak() const { return FPeak; }
  // True while the paint timer runs (audio came, or the bar is moving).
  bool Moving() const;
  // A level in percent of the bar as a screen reader reads it: "-12 dB",
  // or "no signal" at the bar's left end.
  static QString LevelText(double percent);
  // The peak of one buffer in percent of the bar, for the chosen channel.
  static double PeakPercent(std::span<const std::byte> Data, const WAVEFORMATEX &Format,
                            TMMChannel Channel);
  static double PeakPercent(const TAudioPeak &Peak, TMMChannel Channel);

  // One step of the bar's movement.
  void Step();

protected:
  void paintEvent(QPaintEvent *event) override;
  QSize sizeHint() const override;

private:
  friend class TMMPeakInbox;
  using Clock = std::chrono::steady_clock;

  // What the bar shows, in bar pixels: the lit part ends at LitEnd; the
  // peak mark's segment starts at PeakX (-1: none).
  struct TDrawn {
    int LitEnd = 0;
    int PeakX = -1;
    bool operator==(const TDrawn &) const = default;
  };
  // Everything the two images depend on.
  struct TLook {
    QSize Size;
    qreal Ratio = 1;
    QColor Colors[9];
    int Point1 = 0;
    int Point2 = 0;
    TMMBevel Bevel;
    bool operator==(const TLook &) const = default;
  };

  QRect BarRect() const;
  static TDrawn DrawnOf(double Level, double Peak, int Width);
  // One number for the picture of a bar standing at Percent with its peak
  // mark there too; a higher bar has a higher number.
  static int DrawnKey(double Percent, int Width);
  TLook CurrentLook() const;
  void Paint(QPainter &p, const TLook &look, bool lit) const;
  void Tick();
  void Resume();
  void UpdateDrawn();
  // The bar stands still: the timer stops until the inbox wakes it.
  bool Settled(std::int64_t pending) const;
  void Rest();

  QTimer *FTimer;
  std::shared_ptr<TMMPeakInbox> FInbox;
  Clock::time_point FLastStep;
  TDrawn FDrawn;
  TLook FLook;
  QPixmap FUnlitImage;
  QPixmap FLitImage;
  // The two images on the X server, made at the first paint on the screen
  // after they change (FOnScreenTried); null elsewhere.
  std::unique_ptr<TServerPictures> FOnScreen;
  bool FOnScreenTried = false;
  bool FInTick = false; // steps of a tick show once, after the last
  double FInput = 0;
  int FStepsWithoutInput = 0;
  double FLevel = 0;
  double FPeak = 0;
  int FPeakHold = 0;
};

} // namespace platform
