// The meter pack's wave input: a second, small capture of the default input
// for the level meter. It captures in short buffers (about 50 ms each) so the
// meter follows the sound closely, and hands every filled buffer to its
// Output connector. Unlike the rest of the layer it raises errors, as the
// components of a pack do: a capture that cannot be opened or started throws
// EMMWaveInError with a text for the user.
#pragma once

#include "platform/Messages.h"
#include "platform/WaveIn.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class TMMConnector;

class EMMWaveInError : public std::runtime_error {
public:
  explicit EMMWaveInError(const std::string &message) : std::runtime_error(message) {}
};

class TMMWaveIn : public QObject {
public:
  explicit TMMWaveIn(QObject *AOwner = nullptr);
  ~TMMWaveIn() override;

  TMMConnector *Output() const;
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
  // Bytes of one buffer: about 50 ms of the format, whole sample frames.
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

  bool IsOpen() const { return FHandle != 0; }
  bool IsStarted() const { return FStarted; }
  // Buffers with audio handed to the output since construction.
  std::uint64_t BuffersDelivered() const { return FDelivered; }

private:
  struct Buffer {
    std::vector<char> Data;
    WAVEHDR Header{};
  };

  WAVEFORMATEX Format() const;
  LRESULT WindowProc(UINT Msg, WPARAM wParam, LPARAM lParam);
  void BufferDone(WAVEHDR *Header);
  void CloseDevice();
  void DropWindow();

  QPointer<TMMConnector> FOutput;
  WORD FChannels = 1;
  WORD FBitsPerSample = 8;
  DWORD FSampleRate = 11025;
  // A fresh window for each open (a child, deleted later so that closing
  // from inside its own message is safe); completions of an earlier open
  // carry an old generation and are ignored.
  MessageWindow *FWindow = nullptr;
  std::uint64_t FGeneration = 0;
  HWAVEIN FHandle = 0;
  WAVEFORMATEX FFormat{};
  std::vector<std::unique_ptr<Buffer>> FBuffers;
  bool FStarted = false;
  std::uint64_t FDelivered = 0;
};

} // namespace platform
