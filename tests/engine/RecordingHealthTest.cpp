/*
 * Checks how TRecordingHealth judges a recording: clipping and silence from the buffers given to
 * Add, gaps from the capture counts given to Observe, and the source's state from SetSource. The
 * tests pass the time in with each call and read no clock, so limits can be hit to the
 * millisecond. Start comes first and clears what an earlier recording left. State answers for one
 * moment, Summary for the whole recording.
 */
#include "engine/RecordingHealth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace qm;
using platform::DWORD;

namespace {

constexpr DWORD kRate = 8000;

platform::WAVEFORMATEX Mono16() {
  platform::WAVEFORMATEX f{};
  f.wFormatTag = platform::WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = kRate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = 2 * kRate;
  return f;
}

// ms of audio at a level, with one sample of another value at a position.
std::vector<std::byte> Audio(int ms, std::int16_t level, int markAtMs = -1,
                             std::int16_t mark = 0) {
  // At 8000 samples a second a mark at 520 ms is sample 4160.
  std::vector<std::int16_t> samples(std::size_t(ms) * kRate / 1000, level);
  if (markAtMs >= 0)
    samples[std::size_t(markAtMs) * kRate / 1000] = mark;
  std::vector<std::byte> out(samples.size() * 2);
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

// With 8000 samples of 2 bytes a second, a millisecond is 16 bytes, so Captured(50) reports 800.
platform::WAVEINSTATUS Captured(double ms) {
  return {std::uint64_t(ms * 2 * kRate / 1000), 0, 0, 0};
}

// A capture whose audio comes in fragments of 50 ms, each 30 ms after its
// end; looked at every 100 ms as the recorder does.
class Input {
public:
  explicit Input(TRecordingHealth &h) : health_(h) {}
  // ms of the clock pass; the input delivers nothing while stalled.
  void Run(int ms, bool stalled = false) {
    // While stalled, lost_ grows with the clock, so what is due stands still; afterwards delivery
    // goes on at the normal pace but stays behind by the lost time.
    for (int i = 0; i < ms; i += 10) {
      now_ += 10;
      if (stalled)
        lost_ += 10;
      else
        Deliver();
      if (now_ % 100 == 0)
        health_.Observe(now_, Captured(captured_));
    }
  }
  // Audio the source kept while stalled comes now.
  void CatchUp(int ms) {
    lost_ -= ms;
    Deliver();
  }
  DWORD Now() const { return now_; }
  double CapturedMs() const { return captured_; }
  void SetNow(DWORD now) { now_ = now; }

private:
  void Deliver() {
    // A fragment counts once its end is 30 ms old: at 1080 the first 50 ms are due, at 1120 still
    // only those, at 1130 the next.
    const double due = double(now_) - start_ - 30 - lost_;
    while (captured_ + 50 <= due)
      captured_ += 50;
  }
  TRecordingHealth &health_;
  DWORD now_ = 1000;
  double start_ = 1000;
  double captured_ = 0;
  double lost_ = 0;
};

} // namespace

// Audio is judged in blocks of 50 ms. The mark at 520 ms of the second buffer lies in the block
// from 500, so at 1000 + 500 = 1500 in the recording; the third buffer's mark at 120 gives 2000 +
// 100 = 2100. The limit is on the magnitude: -32393 counts, 32392 does not.
TEST(RecordingHealth, CountsBlocksAtFullScaleAndShowsThemForTwoSeconds) {
  TRecordingHealth h;
  h.Start(Mono16(), 0);
  h.Add(Audio(1000, 1000, 520, 32392), 1000, true);
  EXPECT_EQ(h.Summary().ClippedBlocks, 0u) << "0.1 dB below full scale is not reached";
  h.Add(Audio(1000, 1000, 520, -32393), 2000, true);
  EXPECT_EQ(h.Summary().ClippedBlocks, 1u);
  h.Add(Audio(1000, 1000, 120, 32767), 3000, true);
  const THealthState s = h.State(3000);
  EXPECT_EQ(s.Summary.ClippedBlocks, 2u);
  EXPECT_TRUE(s.Clipping);
  EXPECT_EQ(s.FirstClipMs, 1500) << "the block's position in the recording";
  EXPECT_EQ(s.LastClipMs, 2100);
  EXPECT_EQ(s.Summary.PeakLevel, 32767);
  // The last clipped block ended 850 ms before its buffer was delivered.
  EXPECT_TRUE(h.State(3000 + 1149).Clipping);
  EXPECT_FALSE(h.State(3000 + 1151).Clipping) << "shown for 2 s after the block";
}

TEST(RecordingHealth, NoSignalAfterFiveSecondsBelowMinusSixtyDb) {
  TRecordingHealth h;
  h.Start(Mono16(), 0);
  h.Add(Audio(1000, 2000), 1000, true);
  for (int s = 0; s < 4; ++s)
    h.Add(Audio(1000, 32), 2000 + DWORD(s) * 1000, true);
  // Four seconds at 32 and these 950 ms make 4950 ms of quiet; the 50 ms added next reach the 5 s
  // exactly.
  h.Add(Audio(950, -32), 6000, true);
  EXPECT_FALSE(h.State(6000).NoSignal) << "4.95 s is not yet 5";
  h.Add(Audio(50, 0), 6050, true);
  THealthState s = h.State(6050);
  EXPECT_TRUE(s.NoSignal);
  EXPECT_EQ(s.QuietSinceMs, 1000);
  EXPECT_FALSE(s.Summary.Silent()) << "the first second was heard";

  // A single sample of 33 in the buffer's last block is enough to end the silence.
  h.Add(Audio(1000, 32, 990, 33), 7050, true);
  EXPECT_FALSE(h.State(7050).NoSignal) << "-60 dBFS is heard again";

  TRecordingHealth quiet;
  quiet.Start(Mono16(), 0);
  quiet.Add(Audio(2000, 10), 2000, true);
  EXPECT_TRUE(quiet.Summary().Silent());
  quiet.Start(Mono16(), 0);
  quiet.Add(Audio(2000, 10), 2000, false);
  EXPECT_FALSE(quiet.Summary().Silent()) << "not looked at, not known";
  EXPECT_EQ(quiet.Summary().Frames, 2 * kRate) << "but counted";
}

TEST(RecordingHealth, AnInputThatKeepsUpHasNoGapsThroughPauses) {
  TRecordingHealth h;
  h.Start(Mono16(), 1000);
  Input input(h);
  input.Run(3000);
  for (int i = 0; i < 10; ++i) {
    h.Pause(input.Now());
    input.SetNow(input.Now() + 700);
    // A restarted input is late by its delay once more.
    h.Resume(input.Now(), std::uint64_t(input.CapturedMs() * 2 * kRate / 1000));
    input.Run(1000);
  }
  EXPECT_EQ(h.Summary().Gaps, 0);
  EXPECT_EQ(h.Summary().GapMs, 0);
}

TEST(RecordingHealth, AStalledInputIsOneGapOfWhatStaysMissing) {
  TRecordingHealth h;
  h.Start(Mono16(), 1000);
  Input input(h);
  input.Run(2000);
  input.Run(2000, true);
  THealthState s = h.State(input.Now());
  EXPECT_EQ(s.Summary.Gaps, 1) << "shown while it lasts";
  // The tolerance covers the 50 ms fragments, their delay and the 100 ms between looks.
  EXPECT_NEAR(double(s.Summary.GapMs), 2000, 120);
  EXPECT_NEAR(double(s.LastGapMs), 2000, 100);
  // The source passes on what it kept of the time.
  input.CatchUp(400);
  input.Run(1000);
  s = h.State(input.Now());
  EXPECT_EQ(s.Summary.Gaps, 1);
  EXPECT_NEAR(double(s.Summary.GapMs), 1600, 120);

  input.Run(90, true);
  input.Run(1000);
  EXPECT_EQ(h.Summary().Gaps, 1) << "under 100 ms is no gap";
  input.Run(300, true);
  input.Run(1000);
  EXPECT_EQ(h.Summary().Gaps, 2);
  EXPECT_NEAR(double(h.Summary().GapMs), 1600 + 90 + 300, 150);
}

// The captured bytes stay 50 ms behind the clock throughout, so the gaps come from the reported
// holes alone. The last two fields are running totals: 2 * 20 * 8 = 320 bytes are 20 ms, and a
// count of 3 after 1 makes 3 gaps, not 4.
TEST(RecordingHealth, EveryHoleTheServerReportsIsAGap) {
  TRecordingHealth h;
  h.Start(Mono16(), 0);
  h.Observe(100, Captured(50));
  h.Observe(200, {std::uint64_t(0.15 * 2 * kRate), 0, 2 * 20 * 8, 1});
  EXPECT_EQ(h.Summary().Gaps, 1) << "a hole of 20 ms";
  EXPECT_EQ(h.Summary().GapMs, 20);
  h.Observe(300, {std::uint64_t(0.25 * 2 * kRate), 0, 2 * 40 * 8, 3});
  EXPECT_EQ(h.Summary().Gaps, 3);
}

// A later call can raise a flag but not lower one: the second call adds the zero volume and leaves
// muted set.
TEST(RecordingHealth, TheSourceStateAtTheStartIsKept) {
  TRecordingHealth h;
  h.Start(Mono16(), 0);
  h.SetSource(true, false);
  h.SetSource(false, true);
  EXPECT_TRUE(h.Summary().SourceMuted);
  EXPECT_TRUE(h.Summary().SourceVolumeZero);
  h.Start(Mono16(), 0);
  EXPECT_FALSE(h.Summary().SourceMuted) << "a new recording starts afresh";
}
