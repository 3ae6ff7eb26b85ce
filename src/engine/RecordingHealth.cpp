#include "engine/RecordingHealth.h"

#include "platform/PcmPeak.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qm {
namespace {

// An open gap still growing by this much per look goes on as the same gap.
constexpr double kGrowingMs = 10;

} // namespace

bool THealthSummary::Silent() const {
  return Analysed && Frames > 0 && PeakLevel < TRecordingHealth::kSignalLevel;
}

void TRecordingHealth::Start(const platform::WAVEFORMATEX &format, platform::DWORD now) {
  *this = TRecordingHealth{};
  Format_ = format;
  Summary_.Rate = int(format.nSamplesPerSec);
  Running_ = true;
  SegmentStart_ = now;
}

void TRecordingHealth::SetSource(bool muted, bool volumeZero) {
  Summary_.SourceMuted = Summary_.SourceMuted || muted;
  Summary_.SourceVolumeZero = Summary_.SourceVolumeZero || volumeZero;
}

void TRecordingHealth::Add(std::span<const std::byte> data, platform::DWORD now,
                           bool analyse) {
  const std::size_t frameBytes = Format_.nBlockAlign;
  const std::uint64_t rate = Format_.nSamplesPerSec;
  if (frameBytes == 0 || rate == 0)
    return;
  const std::size_t frames = data.size() / frameBytes;
  const std::uint64_t first = Summary_.Frames;
  Summary_.Frames += frames;
  if (!analyse || frames == 0)
    return;
  Summary_.Analysed = true;
  const auto ms = [rate](std::uint64_t frame) { return std::int64_t(frame * 1000 / rate); };
  const std::size_t blockFrames = std::max<std::size_t>(1, rate * kBlockMs / 1000);
  std::array<int, 32> peaks{};
  for (std::size_t done = 0; done < frames;) {
    const std::size_t chunk = std::min(frames - done, peaks.size() * blockFrames);
    const std::size_t blocks = platform::PcmBlockPeaks(
        data.subspan(done * frameBytes, chunk * frameBytes), Format_, blockFrames, peaks);
    for (std::size_t i = 0; i < blocks; ++i) {
      const std::size_t offset = done + i * blockFrames;
      const std::uint64_t start = first + offset;
      const std::size_t length = std::min(blockFrames, frames - offset);
      const int peak = peaks[i];
      Summary_.PeakLevel = std::max(Summary_.PeakLevel, peak);
      if (peak >= kClipLevel) {
        ++Summary_.ClippedBlocks;
        if (FirstClipMs_ < 0)
          FirstClipMs_ = ms(start);
        LastClipMs_ = ms(start);
        // The block ended before the buffer did; the clock is set back by
        // the audio that followed it.
        LastClipTick_ = now - platform::DWORD(ms(frames - offset - length));
      }
      if (peak < kSignalLevel) {
        if (QuietFrames_ == 0)
          QuietStart_ = start;
        QuietFrames_ += length;
      } else {
        QuietFrames_ = 0;
      }
    }
    done += chunk;
  }
}

void TRecordingHealth::Observe(platform::DWORD now, const platform::WAVEINSTATUS &status) {
  if (!Running_ || Format_.nAvgBytesPerSec == 0)
    return;
  const double elapsed = double(RunMs_) + double(platform::DWORD(now - SegmentStart_));
  const double captured = double(status.cbCaptured) * 1000.0 / Format_.nAvgBytesPerSec;
  // Until the stretch's first audio arrives the input's delay is unknown.
  if (status.cbCaptured <= SegmentCaptured_)
    return;
  Shortfall_ = elapsed - captured;
  if (!BaseSet_ || Shortfall_ < Base_) {
    Base_ = Shortfall_;
    BaseSet_ = true;
  }
  const double excess = ClosedExcess_ + Shortfall_ - Base_;
  if (status.dwHoles > HolesSeen_) {
    // Each hole the server reports is a gap of its own; the time it leaves
    // out shows in the excess too, which it must not count again.
    Summary_.Gaps += int(status.dwHoles - HolesSeen_);
    HolesSeen_ = status.dwHoles;
    LastGapMs_ = std::int64_t(captured);
    Counted_ = std::max(Counted_, excess);
    GapOpen_ = true;
  }
  const double fresh = excess - Counted_;
  if (fresh > double(kGapMs)) {
    if (!GapOpen_) {
      ++Summary_.Gaps;
      LastGapMs_ = std::int64_t(captured);
    }
    GapOpen_ = true;
    Counted_ = excess;
  } else if (GapOpen_ && fresh > kGrowingMs) {
    Counted_ = excess;
  } else {
    // The audio caught up (a source that kept what it could not pass on):
    // only what stays missing counts.
    GapOpen_ = false;
    Counted_ = std::max(0.0, std::min(Counted_, excess));
  }
  if (Summary_.Gaps > 0)
    Summary_.GapMs = std::llround(std::max(Counted_, double(status.cbHoles) * 1000.0 /
                                                         Format_.nAvgBytesPerSec));
}

void TRecordingHealth::Pause(platform::DWORD now) {
  if (!Running_)
    return;
  Running_ = false;
  RunMs_ += platform::DWORD(now - SegmentStart_);
  // The next stretch has a delay of its own; only the gaps told so far are
  // carried over, not this stretch's jitter.
  ClosedExcess_ = Counted_;
  GapOpen_ = false;
}

void TRecordingHealth::Resume(platform::DWORD now, std::uint64_t captured) {
  if (Running_)
    return;
  Running_ = true;
  SegmentStart_ = now;
  SegmentCaptured_ = captured;
  BaseSet_ = false;
}

THealthState TRecordingHealth::State(platform::DWORD now) const {
  THealthState s;
  s.Summary = Summary_;
  s.Clipping = Summary_.ClippedBlocks > 0 &&
               platform::DWORD(now - LastClipTick_) < kClipShownMs;
  s.FirstClipMs = FirstClipMs_;
  s.LastClipMs = LastClipMs_;
  const std::uint64_t rate = Format_.nSamplesPerSec;
  if (rate > 0 && QuietFrames_ * 1000 / rate >= std::uint64_t(kNoSignalMs)) {
    s.NoSignal = true;
    s.QuietSinceMs = std::int64_t(QuietStart_ * 1000 / rate);
  }
  s.LastGapMs = LastGapMs_;
  return s;
}

} // namespace qm
