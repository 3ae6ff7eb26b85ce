/*
 * Runs the wave-in calls against a simulated sound card whose capture the tests drive by a given
 * number of milliseconds through Advance. A typical test opens a capture, queues buffers, starts
 * it, advances the card and then calls Take, which processes events so that posted messages reach
 * the window callback and are handed over as a list. With the counter signal each frame carries
 * its own number, so lost or repeated audio shows up in the buffer contents. Byte counts follow
 * from rate times frame size times elapsed time.
 */
#include "platform/virtual/VirtualWaveBackend.h"

#include "platform/Messages.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "support/Bytes.h"
#include "support/Services.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

using namespace platform;
using namespace platform::virtualcard;

namespace {

// Derives the two dependent fields: 2 channels at 8000 Hz and 16 bits give a frame of 4 bytes and
// 32000 bytes per second.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  const WORD align = WORD(channels * (bits / 8));
  return {WAVE_FORMAT_PCM, channels, rate, align * rate, align, bits, 0};
}

// The header points into data, so a copy of this object would still refer to the original's bytes.
// The fixture holds buffers by unique_ptr, which keeps header addresses fixed while its vector
// grows.
struct Buffer {
  explicit Buffer(DWORD size) : data(size) {
    header.lpData = data.data();
    header.dwBufferLength = size;
  }
  std::vector<char> data;
  WAVEHDR header{};
};

// Bytes and flags are copied when the message is delivered, because the header changes again once
// the buffer is requeued.
struct Completion {
  UINT msg;
  WAVEHDR *header;
  DWORD bytes;
  DWORD flags;
};

// A capture opened on the virtual card with n buffers queued.
class VirtualCapture : public testing::Test {
protected:
  // Queues the buffers in creation order but does not start the capture; tests call waveInStart
  // themselves.
  void Open(const WAVEFORMATEX &format, int buffers, DWORD size) {
    format_ = format;
    ASSERT_EQ(waveInOpen(&hwi_, WAVE_MAPPER, &format_, window_.Handle(), 0,
                         CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    for (int i = 0; i < buffers; ++i) {
      buffers_.push_back(std::make_unique<Buffer>(size));
      Queue(*buffers_.back());
    }
  }

  // Preparing has to come first: adding an unprepared header fails with WAVERR_UNPREPARED.
  void Queue(Buffer &b) {
    ASSERT_EQ(waveInPrepareHeader(hwi_, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(hwi_, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }

  // What reached the window since the last call.
  std::vector<Completion> Take() {
    QCoreApplication::processEvents();
    return std::exchange(got_, {});
  }

  // A test that closes the device itself must set hwi_ to 0, or this would use the closed handle.
  // The window and the buffers are members, so they still exist while the reset returns buffers.
  void TearDown() override {
    if (hwi_ != 0) {
      waveInReset(hwi_);
      waveInClose(hwi_);
    }
  }

  const qmtest::ReplacedServices services_;
  std::shared_ptr<VirtualSoundCard> card_ = InstallVirtualSoundCard();
  // Declared before window_, whose callback appends to it, so it outlives the window.
  std::vector<Completion> got_;
  MessageWindow window_{[this](UINT msg, WPARAM, LPARAM l) -> LRESULT {
    // The message parameter carries the header's address. It is null for MM_WIM_LOST, which has no
    // buffer, so bytes and flags are then recorded as 0.
    auto *h = reinterpret_cast<WAVEHDR *>(l);
    got_.push_back({msg, h, h ? h->dwBytesRecorded : 0, h ? h->dwFlags : 0});
    return 0;
  }};
  WAVEFORMATEX format_{};
  HWAVEIN hwi_ = 0;
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

// Reads one counter per whole frame, where align is the frame size in bytes. 16000 bytes with
// 4-byte frames give 4000 values; an incomplete frame at the end is skipped.
std::vector<std::uint64_t> Counters(const Buffer &b, DWORD bytes, int align) {
  std::vector<std::uint64_t> values;
  for (DWORD at = 0; at + align <= bytes; at += align)
    values.push_back(VirtualSoundCard::CounterAt(
        std::as_bytes(std::span(b.data)).subspan(at, std::size_t(align))));
  return values;
}

} // namespace

TEST_F(VirtualCapture, OpenIsLoggedWithItsFormatAndCanBeRefused) {
  card_->RefuseOpen(MMSYSERR_ALLOCATED);
  WAVEFORMATEX f = Pcm(1, 22050, 8);
  HWAVEIN h = 0;
  EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, window_.Handle(), 0, CALLBACK_WINDOW),
            MMSYSERR_ALLOCATED);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(card_->OpenCount(), 0);
  // A result of MMSYSERR_NOERROR lifts the refusal, so the next open succeeds.
  card_->RefuseOpen(MMSYSERR_NOERROR);
  Open(f, 0, 0);
  const auto calls = card_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The refused open is logged as well, though it left the handle at 0 and the open count
  // unchanged.
  EXPECT_EQ(calls[0].result, MMSYSERR_ALLOCATED);
  ASSERT_TRUE(calls[1].format.has_value());
  EXPECT_EQ(calls[1].format->nSamplesPerSec, 22050u);
  EXPECT_EQ(calls[1].format->nChannels, 1);
  EXPECT_EQ(calls[1].format->wBitsPerSample, 8);
  EXPECT_EQ(card_->OpenCount(), 1);
  waveInClose(hwi_);
  hwi_ = 0;
  EXPECT_EQ(card_->OpenCount(), 0);
  EXPECT_EQ(card_->CallNames().back(), "close");
}

TEST_F(VirtualCapture, WaveOutDeviceCountIsTheTestsChoice) {
  card_->SetWaveOutDeviceCount(0);
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  card_->SetWaveOutDeviceCount(3);
  EXPECT_EQ(waveOutGetNumDevs(), 3u);
}

TEST_F(VirtualCapture, BuffersFillInQueueOrderWithAnUnbrokenCounter) {
  card_->SetSignal(Signal::Counter);
  Open(Pcm(2, 8000, 16), 3, 16000); // half a second each
  card_->Advance(1000);
  EXPECT_TRUE(Take().empty()) << "nothing is captured before Start";
  waveInStart(hwi_);
  // 1250 ms at 32000 bytes per second are 40000 bytes: two full buffers and 8000 bytes in the
  // third, which is not returned yet.
  card_->Advance(1250);
  auto done = Take();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].header, &buffers_[0]->header);
  EXPECT_EQ(done[1].header, &buffers_[1]->header);
  for (const auto &c : done) {
    EXPECT_EQ(c.msg, MM_WIM_DATA);
    EXPECT_EQ(c.bytes, 16000u);
    EXPECT_EQ(c.flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  }
  const auto first = Counters(*buffers_[0], 16000, 4);
  const auto second = Counters(*buffers_[1], 16000, 4);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i], i);
    // The first buffer holds 16000 / 4 = 4000 frames, numbered 0 to 3999, so the second must begin
    // at 4000.
    EXPECT_EQ(second[i], 4000 + i);
  }
  EXPECT_EQ(buffers_[2]->header.dwBytesRecorded, 8000u) << "a quarter second";
}

TEST_F(VirtualCapture, StopReturnsThePartBufferAndStartResumesWithoutAGap) {
  card_->SetSignal(Signal::Counter);
  Open(Pcm(1, 8000, 16), 2, 16000);
  waveInStart(hwi_);
  // At 16000 bytes per second this gives 4800 bytes, or 2400 frames, in the first buffer.
  card_->Advance(300);
  waveInStop(hwi_);
  EXPECT_EQ(buffers_[0]->header.dwFlags & WHDR_DONE, WHDR_DONE)
      << "returned before Stop returns";
  auto done = Take();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].bytes, 4800u);
  card_->Advance(5000);
  EXPECT_TRUE(Take().empty()) << "nothing is produced while stopped";
  EXPECT_EQ(card_->DroppedFrames(), 0u);

  waveInStart(hwi_);
  card_->Advance(100);
  waveInReset(hwi_);
  done = Take();
  ASSERT_EQ(done.size(), 1u) << "the empty buffer stayed queued";
  EXPECT_EQ(done[0].header, &buffers_[1]->header);
  const auto values = Counters(*buffers_[1], done[0].bytes, 2);
  ASSERT_EQ(values.size(), 800u);
  // The time spent stopped takes no numbers: 2400 frames came before the stop, so the next 100 ms
  // are frames 2400 to 3199.
  EXPECT_EQ(values.front(), 2400u);
  EXPECT_EQ(values.back(), 3199u);
}

TEST_F(VirtualCapture, ResetReturnsEveryQueuedBufferInOrderEvenEmpty) {
  Open(Pcm(2, 44100, 16), 3, 176400);
  waveInStart(hwi_);
  card_->Advance(10);
  waveInReset(hwi_);
  const auto done = Take();
  ASSERT_EQ(done.size(), 3u);
  // 10 ms are 441 frames of 4 bytes. Unlike waveInStop, a reset also gives back the buffers that
  // received nothing.
  EXPECT_EQ(done[0].bytes, 1764u);
  EXPECT_EQ(done[1].bytes, 0u);
  EXPECT_EQ(done[2].header, &buffers_[2]->header);
  card_->Advance(1000);
  EXPECT_TRUE(Take().empty()) << "reset stops the capture";
}

TEST_F(VirtualCapture, HeadersFollowThePrepareAndQueueRules) {
  Open(Pcm(2, 44100, 16), 1, 1000);
  WAVEHDR &queued = buffers_[0]->header;
  EXPECT_EQ(waveInUnprepareHeader(hwi_, &queued, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInAddBuffer(hwi_, &queued, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  Buffer loose(1000);
  EXPECT_EQ(waveInAddBuffer(hwi_, &loose.header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  // The reset takes the buffer out of the queue but leaves it prepared, so unprepare can now
  // succeed.
  waveInReset(hwi_);
  EXPECT_EQ(waveInUnprepareHeader(hwi_, &queued, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(queued.dwFlags & WHDR_PREPARED, 0u);
}

TEST_F(VirtualCapture, AudioWithoutAQueuedBufferIsDroppedAndCounted) {
  card_->SetSignal(Signal::Counter);
  Open(Pcm(2, 8000, 8), 1, 1600); // 100 ms
  waveInStart(hwi_);
  card_->Advance(250);
  ASSERT_EQ(Take().size(), 1u);
  // 250 ms are 2000 frames. The one buffer takes 800 and the other 1200 have nowhere to go.
  EXPECT_EQ(card_->DroppedFrames(), 1200u);
  Queue(*buffers_[0]);
  card_->Advance(100);
  ASSERT_EQ(Take().size(), 1u);
  const auto values = Counters(*buffers_[0], 1600, 2);
  // Dropped frames still use up numbers: 800 kept plus 1200 dropped make 2000 the next one.
  EXPECT_EQ(values.front(), 2000u) << "the gap shows in the counter";
}

TEST_F(VirtualCapture, LostInputReturnsTheBuffersThenReportsTheLoss) {
  Open(Pcm(2, 44100, 16), 2, 17640);
  waveInStart(hwi_);
  card_->Advance(50);
  card_->LoseInput();
  const auto done = Take();
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].msg, MM_WIM_DATA);
  // Half of the 100 ms buffer was filled. The second buffer comes back too, and the loss is
  // reported after both.
  EXPECT_EQ(done[0].bytes, 8820u);
  EXPECT_EQ(done[1].msg, MM_WIM_DATA);
  EXPECT_EQ(done[2].msg, MM_WIM_LOST);
  EXPECT_EQ(done[2].header, nullptr);
  EXPECT_EQ(waveInStart(hwi_), MMSYSERR_NODRIVER);
  waveInPrepareHeader(hwi_, &buffers_[0]->header, sizeof(WAVEHDR));
  EXPECT_EQ(waveInAddBuffer(hwi_, &buffers_[0]->header, sizeof(WAVEHDR)),
            MMSYSERR_NODRIVER);
}

TEST_F(VirtualCapture, NothingIsPostedAfterClose) {
  Open(Pcm(2, 44100, 16), 1, 176400);
  waveInStart(hwi_);
  card_->Advance(500);
  // Closed without a reset while the buffer is half full; the unfinished buffer must not produce a
  // message either.
  waveInClose(hwi_);
  hwi_ = 0;
  card_->Advance(1000);
  card_->LoseInput();
  EXPECT_TRUE(Take().empty());
}

TEST_F(VirtualCapture, SignalsHaveTheirLevelsInEveryFormat) {
  // 8-bit PCM is unsigned with silence at 128, while 16-bit PCM is signed around 0. The sine
  // swings to half of full scale, so ±16384 becomes 128 ± 64, that is 64 to 192.
  struct Case {
    Signal signal;
    WORD bits;
    int min, max; // sample values seen
  } cases[] = {
      {Signal::Silence, 16, 0, 0},
      {Signal::Silence, 8, 128, 128},
      {Signal::Sine, 16, -16384, 16384},
      {Signal::Sine, 8, 64, 192},
  };
  for (const auto &c : cases) {
    card_->SetSignal(c.signal, 100.0);
    WAVEFORMATEX f = Pcm(1, 8000, c.bits);
    HWAVEIN h = 0;
    ASSERT_EQ(waveInOpen(&h, 0, &f, window_.Handle(), 0, CALLBACK_WINDOW), 0u);
    // A tenth of a second of audio, so the 100 ms advance below fills it exactly: 1600 bytes in 16
    // bits, 800 in 8.
    Buffer b(f.nAvgBytesPerSec / 10);
    waveInPrepareHeader(h, &b.header, sizeof(WAVEHDR));
    waveInAddBuffer(h, &b.header, sizeof(WAVEHDR));
    waveInStart(h);
    card_->Advance(100);
    // The list is not needed, but the callback reads the header, so the message has to be
    // delivered while b still exists.
    Take();
    // Both start outside the range of any sample, so the first one replaces them.
    int lo = 1 << 20, hi = -(1 << 20);
    for (DWORD i = 0; i < b.header.dwBytesRecorded; i += c.bits / 8) {
      const int v =
          c.bits == 8
              ? int(static_cast<unsigned char>(b.data[i]))
              : int(std::int16_t(qmtest::Le16({b.data.data(), b.data.size()}, i)));
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    EXPECT_NEAR(lo, c.min, 2) << int(c.signal) << " " << c.bits;
    EXPECT_NEAR(hi, c.max, 2) << int(c.signal) << " " << c.bits;
    waveInClose(h);
  }
}
