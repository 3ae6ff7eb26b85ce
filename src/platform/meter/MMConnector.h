// The meter pack's connector: the link of its data chain between a wave input
// and a level meter. The input hands the peaks it hears straight to the
// meter's inbox, which the connector gives it; buffers handed to Process go
// to the meter as well.
#pragma once

#include "platform/WaveIn.h"

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <memory>
#include <span>

namespace platform {

class TMMLevel;
class TMMPeakInbox;
class TMMWaveIn;

class TMMConnector : public QObject {
public:
  explicit TMMConnector(QObject *AOwner = nullptr);

  TMMWaveIn *Input() const;
  void SetInput(TMMWaveIn *Value);
  TMMLevel *Level1() const;
  void SetLevel1(TMMLevel *Value);
  // True (the default): buffers given to Process are handed on when the
  // application is next idle; false: at once. Peaks from the input always go
  // to the meter's inbox at once, and the meter takes them at its next step.
  bool EnterIdle() const { return FEnterIdle; }
  void SetEnterIdle(bool Value) { FEnterIdle = Value; }

  // One captured buffer in the given format.
  void Process(std::span<const std::byte> Data, const WAVEFORMATEX &Format);
  // Where an input puts what it hears: the meter's inbox; null without one.
  std::shared_ptr<TMMPeakInbox> Inbox() const;

private:
  QPointer<TMMWaveIn> FInput;
  QPointer<TMMLevel> FLevel1;
  bool FEnterIdle = true;
};

} // namespace platform
