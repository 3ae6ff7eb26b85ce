/*
 * Generates a test signal frame by frame and writes it into a FIFO from a background thread. The
 * constructor starts the thread; Run builds chunks with Frame, writes each one whole and sleeps
 * until it is due, while written_ publishes the count that Index checks against. Frame depends
 * only on the frame number and members set at construction, so a caller can compute the expected
 * signal while the thread is writing. The mutex guards error_, and stop_ ends the loop.
 */
#include "support/FifoFeeder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <numbers>
#include <random>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace qmtest {
namespace {

// 10 ms: small enough to pace finely, and below the size a pipe writes at
// once, so a chunk never goes in halves.
constexpr unsigned kChunkFrames = kFeedRate / 100;

// Owns the descriptor so that each early return in Run closes it; a negative one, from a failed
// open, is left alone.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

} // namespace

// The thread starts inside the initializer list. thread_ is declared last in the class, so the
// members Run uses are ready by then; keep it last.
FifoFeeder::FifoFeeder(std::string fifo, FeedSignal signal, std::uint64_t frames,
                       double frequency)
    : fifo_(std::move(fifo)), signal_(signal), frames_(frames),
      frequency_(frequency),
      firstCount_(static_cast<std::uint32_t>(std::random_device{}()) & 0x7FFFFFFF),
      thread_([this] { Run(); }) {}

FifoFeeder::~FifoFeeder() { Stop(); }

// Run looks at stop_ before each chunk and after each wait for room in the FIFO, so the join is
// short. A second call, such as the destructor's, finds nothing to join.
void FifoFeeder::Stop() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
}

void FifoFeeder::WaitUntilDone() {
  if (thread_.joinable())
    thread_.join();
}

std::string FifoFeeder::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void FifoFeeder::Fail(std::string error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

FeedFrame FifoFeeder::CounterFrame(std::uint32_t count) {
  return {static_cast<std::int16_t>(static_cast<std::uint16_t>(count & 0xFFFF)),
          static_cast<std::int16_t>(static_cast<std::uint16_t>(count >> 16))};
}

std::uint32_t FifoFeeder::CounterValue(FeedFrame frame) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(frame.left)) |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(frame.right)) << 16;
}

FeedFrame FifoFeeder::Frame(std::uint64_t n) const {
  if (signal_ == FeedSignal::Counter)
    return CounterFrame(static_cast<std::uint32_t>(firstCount_ + n));
  if (signal_ == FeedSignal::Silence)
    return {0, 0};
  if (signal_ == FeedSignal::Square) {
    // The first half of each period is high. At 441 Hz a period is 100 frames: frames 0 to 49 are
    // high, 50 to 99 low.
    const bool high = std::fmod(frequency_ * static_cast<double>(n) / kFeedRate, 1.0) < 0.5;
    const std::int16_t sample = high ? std::int16_t(32767) : std::int16_t(-32768);
    return {sample, sample};
  }
  const double phase = 2.0 * std::numbers::pi * frequency_ *
                       static_cast<double>(n) / kFeedRate;
  double amplitude = 16383.0;
  if (signal_ == FeedSignal::MovingSine) {
    constexpr double kPeriodSeconds = 1.7;
    const double cycle = std::fmod(static_cast<double>(n) / kFeedRate / kPeriodSeconds, 1.0);
    // A triangle from 0 up to 1 and back. At cycle 0 the level is -40 dB, an amplitude of about
    // 328; at 0.5 it is -3 dB, about 23197.
    const double rise = cycle < 0.5 ? 2 * cycle : 2 - 2 * cycle;
    amplitude = 32767.0 * std::pow(10.0, (-40.0 + 37.0 * rise) / 20.0);
  }
  const auto sample = static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)));
  return {sample, sample};
}

std::optional<std::uint64_t> FifoFeeder::Index(FeedFrame frame) const {
  // The subtraction is unsigned, so a count from before the start wraps to a huge number and fails
  // the range check: with firstCount_ 1000, a count of 999 gives 4294967295.
  const std::uint32_t n = CounterValue(frame) - firstCount_;
  if (signal_ != FeedSignal::Counter || n >= FramesWritten())
    return std::nullopt;
  return n;
}

void FifoFeeder::Run() {
  // A source that goes away while we write must end the writing, not the
  // process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  const Fd fd(::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    Fail("cannot open " + fifo_ + ": " + std::strerror(errno));
    return;
  }
  std::array<FeedFrame, kChunkFrames> chunk{};
  // The pace is kept from a base that moves on when the reader held us up
  // (a full FIFO): catching up would write a burst faster than real time.
  using Clock = std::chrono::steady_clock;
  auto base = Clock::now();
  std::uint64_t baseFrame = 0;
  std::uint64_t next = 0;
  while (!stop_ && (frames_ == 0 || next < frames_)) {
    const auto count = static_cast<unsigned>(
        frames_ == 0 ? kChunkFrames : std::min<std::uint64_t>(kChunkFrames, frames_ - next));
    for (unsigned i = 0; i < count; ++i)
      chunk[i] = Frame(next + i);
    const std::size_t bytes = count * kFeedFrameBytes;
    for (;;) {
      const ssize_t n = ::write(fd.get(), chunk.data(), bytes);
      if (n == static_cast<ssize_t>(bytes))
        break;
      // The FIFO is full and took nothing of the chunk. The wait is cut at 100 ms so that stop_ is
      // noticed even when nobody reads.
      if (n < 0 && errno == EAGAIN) {
        pollfd p{fd.get(), POLLOUT, 0};
        ::poll(&p, 1, 100);
        if (stop_)
          return;
        continue;
      }
      Fail("cannot write " + fifo_ + ": " +
           (n < 0 ? std::strerror(errno) : "short write"));
      return;
    }
    next += count;
    written_ = next;
    // Frames since the base turned into time: 441 frames are due 10000 microseconds after it.
    const auto due =
        base + std::chrono::microseconds((next - baseFrame) * 1'000'000 / kFeedRate);
    if (Clock::now() > due + std::chrono::milliseconds(20)) {
      base = Clock::now();
      baseFrame = next;
    } else {
      std::this_thread::sleep_until(due);
    }
  }
}

} // namespace qmtest
