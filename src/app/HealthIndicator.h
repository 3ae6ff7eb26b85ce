// HealthIndicator: four small lamps beside the level meter that tell, while a
// recording runs, whether it is going well: clipping, no signal, gaps, and
// the source's state at Record. Each lamp is drawn (a picture on a coloured
// disc) and has a tool tip that says what it means and since when. After a
// recording the lamps keep its final state until the next one starts. The
// lamps size themselves from the font.
#pragma once

#include "engine/RecordingHealth.h"

#include <QWidget>

#include <array>
#include <string>

namespace qm {

class THealthIndicator final : public QWidget {
public:
  enum Lamp { ClipLamp, SignalLamp, GapLamp, SourceLamp, LampCount };
  // Off: nothing recorded yet. Good: nothing wrong. Earlier: something went
  // wrong before but not now (clipping more than 2 s ago). Now: it is wrong.
  enum Level { Off, Good, Earlier, Now };

  explicit THealthIndicator(QWidget *parent = nullptr);

  // The state of the recording in progress (running) or of the last one;
  // repaints only what changed.
  void Show(const THealthState &state, bool running);
  void Clear();

  Level LampLevel(Lamp lamp) const { return Levels[lamp]; }
  std::string ToolTipText(Lamp lamp) const;
  // The lamp under a point of the widget; LampCount for none.
  Lamp LampAt(QPoint at) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent *event) override;
  bool event(QEvent *event) override;

private:
  QRect LampRect(int lamp) const;

  THealthState State;
  bool Running = false;
  bool Shown = false;
  std::array<Level, LampCount> Levels{};
};

// "1:05", "1:02:03": a position or length in a recording.
std::string PositionText(std::int64_t ms);

} // namespace qm
