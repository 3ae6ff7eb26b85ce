// Feeds the private sound server's microphone: writes a known signal into its
// FIFO (s16le, 2 channels, 44100 Hz) at real-time pace from its own thread,
// in chunks of 10 ms, and tells how much it wrote, so that a capture can be
// compared with the signal sample for sample.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qmtest {

constexpr unsigned kFeedRate = 44100;
constexpr unsigned kFeedChannels = 2;
constexpr unsigned kFeedFrameBytes = 4;

struct FeedFrame {
  std::int16_t left;
  std::int16_t right;
  bool operator==(const FeedFrame &) const = default;
};

enum class FeedSignal {
  // A 32-bit count, one up per frame, its low 16 bits on the left and its
  // high 16 bits on the right, so that every frame of a long capture is told
  // apart. Each feeder starts at a count of its own, so that its frames are
  // told apart from what an earlier writer may have left in the FIFO.
  Counter,
  // A sine of the given frequency at half of full scale on both channels.
  Sine,
  // A square wave of the given frequency at full scale: every sample at the
  // highest or the lowest value.
  Square,
  // Nothing but zeros.
  Silence,
  // The same sine with a level that never rests: it sweeps up and down
  // between -40 dB and -3 dB, once up and down every 1.7 s, so that a level
  // meter has something new to show all the time.
  MovingSine,
};

class FifoFeeder {
public:
  // Starts writing at once, from frame 0, until frames have been written
  // (0: until Stop or destruction).
  FifoFeeder(std::string fifo, FeedSignal signal, std::uint64_t frames = 0,
             double frequency = 440.0);
  ~FifoFeeder();
  FifoFeeder(const FifoFeeder &) = delete;
  FifoFeeder &operator=(const FifoFeeder &) = delete;

  // Ends the writing; frames written so far stay written.
  void Stop();
  // Returns once the frame count given at construction is written (or the
  // writing failed).
  void WaitUntilDone();

  std::uint64_t FramesWritten() const { return written_.load(); }
  // Empty unless the FIFO could not be opened or written.
  std::string Error() const;

  // Frame n of this feeder's signal.
  FeedFrame Frame(std::uint64_t n) const;
  // With the counter: n when frame is frame n of those written so far.
  std::optional<std::uint64_t> Index(FeedFrame frame) const;

  static FeedFrame CounterFrame(std::uint32_t count);
  static std::uint32_t CounterValue(FeedFrame frame);

private:
  void Run();
  void Fail(std::string error);

  std::string fifo_;
  FeedSignal signal_;
  std::uint64_t frames_;
  double frequency_;
  std::uint32_t firstCount_;
  std::atomic<std::uint64_t> written_{0};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string error_;
  std::thread thread_;
};

} // namespace qmtest
