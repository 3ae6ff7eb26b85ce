// The virtual sound card: wave services that a test drives by hand. Its clock
// only moves when the test advances it; the signal it records is the one the
// test chooses; every call made to it is logged. It keeps the WaveInDevice
// contract exactly, so what passes here passes on the sound server.
//
//   auto card = platform::virtualcard::InstallVirtualSoundCard();
//   ... open a capture, queue buffers, start ...
//   card->Advance(1000);          // one second of audio into the queue
//   QCoreApplication::processEvents();   // completions reach the window
#pragma once

#include "platform/WaveBackend.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::virtualcard {

enum class Signal {
  Silence,
  // Full-scale / 2 sine of the chosen frequency on every channel.
  Sine,
  // Each sample frame holds the number of frames the running capture has
  // produced before it, little-endian, truncated to the frame's bytes (32 bits
  // for 16-bit stereo, 16 for 16-bit mono or 8-bit stereo, 8 for 8-bit mono).
  // Frames are produced only while the capture runs, so consecutive values in
  // what a recording kept show that nothing was lost or repeated.
  Counter,
  // A square wave of the chosen frequency at full scale: every sample at the
  // highest or the lowest value.
  Square,
};

struct WaveCall {
  std::string name; // open, prepare, unprepare, add, start, stop, reset, close, lost
  MMRESULT result = MMSYSERR_NOERROR;
  const WAVEHDR *header = nullptr;       // prepare, unprepare, add
  std::optional<WAVEFORMATEX> format;    // open
  HWND callback = 0;                     // open
};

class VirtualSoundCard {
public:
  VirtualSoundCard() = default;
  VirtualSoundCard(const VirtualSoundCard &) = delete;
  VirtualSoundCard &operator=(const VirtualSoundCard &) = delete;

  void SetWaveOutDeviceCount(UINT count);
  void SetSignal(Signal signal, double frequencyHz = 1000.0);
  // Every following open fails with code until set back to MMSYSERR_NOERROR.
  void RefuseOpen(MMRESULT code);

  // The state GetSource reports for every capture.
  void SetSource(bool muted, DWORD volume);
  // The clock moves by ms while every running capture receives nothing, as
  // when the server stalls; with reported, the captures count it as a hole
  // the server reported.
  void Skip(std::uint32_t ms, bool reported = false);
  // Moves the clock: every running capture produces ms of its signal into its
  // queued buffers, completing each buffer that fills up.
  void Advance(std::uint32_t ms);
  // The source goes away: every open capture returns its queued buffers and
  // reports MM_WIM_LOST; afterwards it refuses AddBuffer and Start.
  void LoseInput();

  std::vector<WaveCall> Calls() const;
  std::vector<std::string> CallNames() const;
  void ClearCalls();
  int OpenCount() const;        // captures open now
  std::uint64_t DroppedFrames() const;

  // The counter value the frame at frame holds (see Signal::Counter).
  static std::uint64_t CounterAt(std::span<const std::byte> frame);

  struct Capture;

private:
  friend class VirtualWaveBackend;
  friend struct Capture;
  UINT WaveOutDeviceCount() const;
  MMRESULT Open(const WAVEFORMATEX &format, HWND callback,
                std::unique_ptr<WaveInDevice> &device,
                const std::shared_ptr<VirtualSoundCard> &self);

  mutable std::mutex mutex_;
  UINT waveOutDevices_ = 1;
  Signal signal_ = Signal::Silence;
  double frequency_ = 1000.0;
  MMRESULT refuse_ = MMSYSERR_NOERROR;
  std::vector<WaveCall> calls_;
  std::vector<Capture *> captures_;
  std::uint64_t dropped_ = 0;
  WAVEINSOURCE source_{FALSE, 65535};
};

class VirtualWaveBackend final : public WaveBackend {
public:
  explicit VirtualWaveBackend(std::shared_ptr<VirtualSoundCard> card)
      : card_(std::move(card)) {}
  UINT WaveOutDeviceCount() override;
  MMRESULT OpenWaveIn(const WAVEFORMATEX &format, HWND callback,
                      std::unique_ptr<WaveInDevice> &device) override;

private:
  std::shared_ptr<VirtualSoundCard> card_;
};

// Installs a fresh card as the wave back end and returns it. Open captures
// keep the card alive, so uninstalling it while one is open is safe.
std::shared_ptr<VirtualSoundCard> InstallVirtualSoundCard();

} // namespace platform::virtualcard
