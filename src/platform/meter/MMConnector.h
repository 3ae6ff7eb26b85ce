// The meter pack's connector: the link of its data chain that takes the
// buffers of a wave input and hands each one to a level meter.
#pragma once

#include "platform/WaveIn.h"

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <span>

namespace platform {

class TMMLevel;
class TMMWaveIn;

class TMMConnector : public QObject {
public:
  explicit TMMConnector(QObject *AOwner = nullptr);

  TMMWaveIn *Input() const;
  void SetInput(TMMWaveIn *Value);
  TMMLevel *Level1() const;
  void SetLevel1(TMMLevel *Value);
  // True (the default): buffers are handed on when the application is next
  // idle; false: at once, as they arrive.
  bool EnterIdle() const { return FEnterIdle; }
  void SetEnterIdle(bool Value) { FEnterIdle = Value; }

  // One captured buffer in the given format.
  void Process(std::span<const std::byte> Data, const WAVEFORMATEX &Format);

private:
  QPointer<TMMWaveIn> FInput;
  QPointer<TMMLevel> FLevel1;
  bool FEnterIdle = true;
};

} // namespace platform
