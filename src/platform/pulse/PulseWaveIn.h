// Wave input on the sound server: one record stream on the source the program
// chose (InputChoice), or on the one that is the default when the device
// opens, in exactly the sample format asked for (the server converts and
// resamples). A chosen source that is not there refuses the open with
// WAVERR_INPUTGONE: nothing else is recorded in its place.
//
// What a recording holds: every sample the server delivers to the stream
// while it is uncorked, in order, once. Stop first lets the stream run until
// what the source had captured by then has arrived (the stream's latency at
// that moment, within the 2 s limit), then corks it and keeps
// taking what the server had already sent before the cork took effect until
// one more round trip to the server brings nothing new, and only then returns
// the buffer being filled; so the end of a recording is not lost. Anything the
// server still sends after that is kept, unread, for the next Start, which
// puts it first. Audio the source produces while the stream is corked is not
// recorded: the server drops it.
//
// A server that leaves a request unanswered (about 2 s) counts as gone, as
// when the connection fails: the device hands back every buffer with what it
// holds and reports the input lost, so that no call waits on it again.
//
// The server marks audio it could not send (an overrun on its side) as a hole
// in the stream; the device keeps nothing for it and counts it, as it counts
// audio that arrived while no buffer was queued.
//
// Threads: the stream's callbacks run on the main loop's thread with the loop
// lock held; every call from the device's owner takes that lock, which
// therefore guards the queue and the headers in it. The loop thread only
// copies into buffers that are already queued (the queue is linked through
// the headers' lpNext), so it allocates nothing of its own.
//
// A level meter's listening (PulseListener) follows a started capture of
// this process: it hears the peak of each block the capture takes in, where
// the capture takes it in, and needs no stream of its own meanwhile. Only
// while no capture runs does its own stream, corked otherwise, deliver.
#pragma once

#include "platform/WaveBackend.h"
#include "platform/pulse/PulseContext.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::pulse {

class PulseListener;

class PulseWaveIn final : public WaveInDevice {
public:
  // Blocks until the stream is set up or refused; takes the lock itself.
  static MMRESULT Open(const WAVEFORMATEX &format, HWND callback,
                       std::unique_ptr<WaveInDevice> &device);

  ~PulseWaveIn() override;
  PulseWaveIn(const PulseWaveIn &) = delete;
  PulseWaveIn &operator=(const PulseWaveIn &) = delete;

  MMRESULT Prepare(WAVEHDR *header) override;
  MMRESULT Unprepare(WAVEHDR *header) override;
  MMRESULT AddBuffer(WAVEHDR *header) override;
  MMRESULT Start() override;
  MMRESULT Stop() override;
  MMRESULT Reset() override;
  MMRESULT GetStatus(WAVEINSTATUS &status) override;
  MMRESULT GetSource(WAVEINSOURCE &source) override;

  // Bytes that arrived while the device was started and no buffer was queued.
  std::uint64_t DroppedBytes() const;

private:
  friend class PulseListener;
  PulseWaveIn(std::shared_ptr<Context> context, HWND callback, const WAVEFORMATEX &format);

  static void OnState(pa_stream *stream, void *userdata);
  static void OnRead(pa_stream *stream, std::size_t bytes, void *userdata);

  // Lock held for all of these.
  void TakeReadable(bool keep);
  void Store(const char *data, std::size_t bytes);
  WAVEHDR *PopFront();
  void Return(WAVEHDR *header);
  void ReturnAll();
  bool Cork(bool cork);
  bool RoundTrip();
  bool Drain();
  void Lose();
  // The listenings of this process that wait for a capture take this one.
  void TakeListeners();
  void ReleaseListeners();

  std::shared_ptr<Context> context_;
  HWND callback_;
  WAVEFORMATEX format_;
  std::vector<PulseListener *> listeners_;
  pa_stream *stream_ = nullptr;
  WAVEHDR *head_ = nullptr;
  WAVEHDR *tail_ = nullptr;
  bool ready_ = false;
  bool started_ = false;
  bool lost_ = false;
  std::uint64_t dropped_ = 0;
  std::uint64_t captured_ = 0;
  std::uint64_t holeBytes_ = 0;
  std::uint32_t holes_ = 0;
  // Bytes taken from the stream since it opened.
  std::uint64_t taken_ = 0;
};

// A level meter's listening of the recording input (the chosen source, or the
// default one). Open blocks until its own stream is set up (corked) or
// refused.
class PulseListener final : public WaveInListenDevice {
public:
  static MMRESULT Open(const WAVEFORMATEX &format, WaveInListener &listener,
                       std::unique_ptr<WaveInListenDevice> &device);
  ~PulseListener() override;
  PulseListener(const PulseListener &) = delete;
  PulseListener &operator=(const PulseListener &) = delete;

  MMRESULT Start() override;
  MMRESULT Stop() override;

private:
  friend class PulseWaveIn;
  PulseListener(std::shared_ptr<Context> context, const WAVEFORMATEX &format,
                WaveInListener &listener);

  static void OnState(pa_stream *stream, void *userdata);
  static void OnRead(pa_stream *stream, std::size_t bytes, void *userdata);

  // Lock held for all of these.
  void Follow(PulseWaveIn *capture);
  void Unfollow();
  // A block the followed capture took in, in the capture's format.
  void HeardFrom(const TAudioPeak &peak, std::size_t frames, const WAVEFORMATEX &format);
  void CorkOwn(bool cork);
  // Frames of the own stream when it brings peaks rather than audio.
  void HearPeaks(std::span<const std::byte> block);
  // Tells the listener of a peak over frames at rate, counted in its own
  // format's frames; carry keeps what is left over for the next block.
  void Tell(const TAudioPeak &peak, std::uint64_t frames, std::uint64_t rate,
            std::uint64_t &carry);
  void Lose();

  std::shared_ptr<Context> context_;
  WAVEFORMATEX format_;
  WaveInListener &listener_;
  pa_stream *stream_ = nullptr;
  PulseWaveIn *followed_ = nullptr;
  // Frames of the capture's rate not yet counted in this format's.
  std::uint64_t carry_ = 0;
  // The same for the own stream's peaks.
  std::uint64_t peakCarry_ = 0;
  // The own stream brings peaks, measured by the server.
  bool peaks_ = false;
  bool ready_ = false;
  bool started_ = false;
  bool lost_ = false;
};

} // namespace platform::pulse
