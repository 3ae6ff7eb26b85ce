// A capture through the raw wave-input calls for real-server tests: a ring of
// buffers on a message window, a record of every buffer that came back, and
// the comparison of a captured sample counter with what a FifoFeeder wrote.
#pragma once

#include "platform/Messages.h"
#include "platform/WaveIn.h"
#include "support/FifoFeeder.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <vector>

namespace qmtest {

struct PcmFormat {
  platform::WORD channels;
  platform::DWORD rate;
  platform::WORD bits;
};

// The private server's microphone format.
constexpr PcmFormat kServerFormat{kFeedChannels, kFeedRate, 16};

platform::WAVEFORMATEX Pcm(PcmFormat format);
constexpr platform::DWORD QuarterSecond(PcmFormat f) {
  return f.rate / 4 * f.channels * f.bits / 8;
}

class WaveCapture {
public:
  struct Returned {
    std::size_t index; // of the buffer, in queueing order
    platform::DWORD bytes;
    platform::DWORD flags;
  };

  // With requeue, each returned buffer is queued again, as a recorder does.
  WaveCapture(PcmFormat format, int buffers, platform::DWORD bufferBytes, bool requeue);
  // Resets, unprepares and closes.
  ~WaveCapture();
  WaveCapture(const WaveCapture &) = delete;
  WaveCapture &operator=(const WaveCapture &) = delete;

  platform::MMRESULT Open();
  // Prepares and queues every buffer, in order.
  void QueueAll();
  void Close();
  void StopRequeueing() { requeue_ = false; }

  platform::HWAVEIN Handle() const { return handle_; }
  platform::WAVEHDR &Header(std::size_t i) { return headers_[i]; }
  // True when the buffers came back in queueing order, round after round.
  bool InOrder() const;

  std::vector<Returned> returned;
  std::vector<char> data; // every returned buffer's recorded bytes, in order
  bool fillerKept = true; // bytes past dwBytesRecorded were left alone
  std::optional<std::size_t> lostAfter; // buffers returned when the loss came

private:
  void OnMessage(platform::UINT msg, platform::WAVEHDR *header);

  PcmFormat format_;
  bool requeue_;
  std::vector<std::vector<char>> memory_;
  std::vector<platform::WAVEHDR> headers_;
  platform::HWAVEIN handle_ = 0;
  platform::MessageWindow window_;
};

// s16 stereo frames read as FifoFeeder counts.
std::vector<std::uint32_t> CounterValues(const char *bytes, std::size_t size);

// A captured counter against what the feeder wrote: the capture may begin
// with what an earlier writer left in the FIFO (lead frames); from the first
// frame of this feeder on, breaks lists the frames that do not follow the one
// before them.
struct CounterAnalysis {
  std::size_t lead = 0;
  std::vector<std::size_t> breaks;
  std::size_t frames = 0;
  // Feeder frame index of the first and the last frame after the lead.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

CounterAnalysis Analyse(const std::vector<std::uint32_t> &values, const FifoFeeder &feeder);
std::ostream &operator<<(std::ostream &out, const CounterAnalysis &a);

// Lets the microphone deliver whatever an earlier writer left in its FIFO, so
// that a recording started next begins with what is fed next.
void DrainMicrophone();

} // namespace qmtest
