// The meter pack's wave input: listens to the default input for the level
// meter and hands the peak of every block it hears to its Output connector.
// It takes no buffers and posts nothing per block: the peak is worked out on
// the capture's thread where the audio arrives, and the connector stores it
// for the meter. While a recording of the same input runs in this process,
// the sound server's back end lets it listen in on that recording's stream
// rather than open a second one. Unlike the rest of the layer it raises
// errors, as the components of a pack do: an input that cannot be opened or
// started throws EMMWaveInError with a text for the user.
#pragma once

#include "platform/WaveBackend.h"
#include "platform/WaveIn.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

class TMMConnector;
class TMMPeakInbox;

class EMMWaveInError : public std::runtime_error {
public:
  explicit EMMWaveInError(const std::string &message) : std::runtime_error(message) {}
};

class TMMWaveIn : public QObject {
public:
  explicit TMMWaveIn(QObject *AOwner = nullptr);
  ~TMMWaveIn() override;

  TMMConnector *Output() const;
  // Takes effect at the next Start.
  void SetOutput(TMMConnector *Value);

  // The capture format, device 0 (the default input): 1 or 2 channels, 8 or
  // 16 bits, any rate. A change takes effect at the next Open.
  UINT DeviceID() const { return 0; }
  WORD Channels() const { return FChannels; }
  void SetChannels(WORD Value) { FChannels = Value; }
  WORD BitsPerSample() const { return FBitsPerSample; }
  void SetBitsPerSample(WORD Value) { FBitsPerSample = Value; }
  DWORD SampleRate() const { return FSampleRate; }
  void SetSampleRate(DWORD Value) { FSampleRate = Value; }
  // Bytes of one buffer's worth: about 50 ms of the format, whole frames.
  DWORD BufferSize() const;

  // Opens the device (nothing when open); throws EMMWaveInError.
  void Open();
  // Opens when closed, then captures; nothing when already capturing.
  // Throws EMMWaveInError.
  void Start();
  // Stops capturing; the device stays open.
  void Stop();
  // Stops if needed and closes; nothing when closed.
  void Close();

  bool IsOpen() const { return FDevice != nullptr; }
  bool IsStarted() const { return FStarted; }
  // Buffers' worth of audio (BufferSize each) handed on since construction.
  std::uint64_t BuffersDelivered() const;

private:
  class Listener final : public WaveInListener {
  public:
    explicit Listener(TMMWaveIn &owner) : Owner(owner) {}
    void Heard(const TAudioPeak &peak, std::uint64_t frames) override;
    void Lost() override;
    TMMWaveIn &Owner;
  };

  WAVEFORMATEX Format() const;
  void Lost();
  void TellInputEnded();

  QPointer<TMMConnector> FOutput;
  WORD FChannels = 1;
  WORD FBitsPerSample = 8;
  DWORD FSampleRate = 11025;
  WAVEFORMATEX FFormat{};
  Listener FListener{*this};
  std::unique_ptr<WaveInListenDevice> FDevice;
  // Where the heard peaks go: the meter's inbox, taken from the connector
  // at each start, so that the capture's thread never follows the chain.
  std::atomic<std::shared_ptr<TMMPeakInbox>> FInbox;
  bool FStarted = false;
  // Inside a call on the device: a loss reported from there closes later.
  bool FInDeviceCall = false;
  std::atomic<std::uint64_t> FFramesHeard{0};
  // Counts the openings.
  std::atomic<std::uint64_t> FGeneration{0};
};

} // namespace platform
