// The meter pack's level meter: a horizontal bar that shows the peak level of
// the audio it is fed, on a scale of 60 dB (the left end is -60 dB or less,
// the right end full scale). The bar has three zones, split at Point1 and
// Point2 (percent of its length), each with a lit and an unlit colour; a peak
// mark shows the highest recent level and falls back after a moment.
//
// Feeding only stores the buffer's peak; the widget's own timer takes the
// stored peak, moves the bar (rising at once, falling by Decay percent per
// step in dmStepUp) and repaints when something changed. When no audio comes
// any more the bar falls to nothing and the meter then stands still.
// Screen readers see it as a level indicator whose value is the level.
#pragma once

#include "platform/WaveIn.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstddef>
#include <span>

class QTimer;

namespace platform {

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
};

class TMMLevel : public QWidget {
public:
  // The paint timer's step.
  static constexpr int kStepMs = 20;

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

  // What the bar and the peak mark show, in percent of the bar.
  double Level() const { return FLevel; }
  double Peak() const { return FPeak; }
  // True while the paint timer runs (audio came, or the bar is still moving).
  bool Moving() const;
  // A level in percent of the bar as a screen reader reads it: "-12 dB",
  // or "no signal" at the bar's left end.
  static QString LevelText(double percent);
  // The peak of one buffer in percent of the bar, for the chosen channel.
  static double PeakPercent(std::span<const std::byte> Data, const WAVEFORMATEX &Format,
                            TMMChannel Channel);

  // One step of the paint timer.
  void Step();

protected:
  void paintEvent(QPaintEvent *event) override;
  QSize sizeHint() const override;

private:
  QRect BarRect() const;

  QTimer *FTimer;
  // The highest peak stored since the last step, in hundredths of a
  // percent; -1 when nothing came.
  std::atomic<int> FPending{-1};
  double FInput = 0;
  int FStepsWithoutInput = 0;
  double FLevel = 0;
  double FPeak = 0;
  int FPeakHold = 0;
};

} // namespace platform
