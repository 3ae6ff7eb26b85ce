// RecordingHealth: what goes wrong in a recording while it runs, learnt from
// the buffers the recorder already receives (one pass over each, a peak per
// block) and from the wave input's own counts:
// - clipping: blocks with a sample at or within 0.1 dB of full scale;
// - no signal: the level below -60 dBFS for 5 s of audio in a row;
// - gaps: audio the program never received, the time elapsed while the
//   recording ran unpaused beyond the audio captured, and every hole the
//   sound server reported in the stream;
// - the source muted or at volume 0 when the recording started.
// Times are positions in the recording (milliseconds of audio captured), so
// that the user can find the place in the file; only how long clipping stays
// shown follows the clock (the tick count).
#pragma once

#include "platform/WaveIn.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qm {

// What a finished recording's health comes to.
struct THealthSummary {
  std::uint64_t Frames = 0; // audio captured
  int Rate = 0;
  bool Analysed = false;    // the peaks were looked at (the rest is counted always)
  std::uint64_t ClippedBlocks = 0;
  int PeakLevel = 0;        // 0 to 32768 over the whole recording
  int Gaps = 0;
  std::int64_t GapMs = 0;   // their total length
  bool SourceMuted = false;
  bool SourceVolumeZero = false;

  std::int64_t CapturedMs() const {
    return Rate > 0 ? std::int64_t(Frames * 1000 / std::uint64_t(Rate)) : 0;
  }
  // Nothing above -60 dBFS in the whole recording.
  bool Silent() const;
  bool operator==(const THealthSummary &) const = default;
};

// The health as the indicator shows it at a moment.
struct THealthState {
  THealthSummary Summary;
  bool Clipping = false;          // a block clipped within the last 2 s
  std::int64_t FirstClipMs = -1;  // positions of the first and the latest clipped block
  std::int64_t LastClipMs = -1;
  bool NoSignal = false;          // quiet for 5 s in a row, up to now
  std::int64_t QuietSinceMs = -1; // where the quiet stretch began
  std::int64_t LastGapMs = -1;    // position of the latest gap
};

class TRecordingHealth {
public:
  static constexpr int kClipLevel = 32393;  // 0.1 dB below full scale
  static constexpr int kSignalLevel = 33;   // -60 dBFS
  static constexpr std::int64_t kNoSignalMs = 5000;
  static constexpr std::uint32_t kClipShownMs = 2000;
  static constexpr std::int64_t kGapMs = 100;
  static constexpr int kBlockMs = 50;

  // A new recording in format, begun at tick now.
  void Start(const platform::WAVEFORMATEX &format, platform::DWORD now);
  void SetSource(bool muted, bool volumeZero);
  // One delivered buffer, at tick now: counted, and looked at with analyse.
  void Add(std::span<const std::byte> data, platform::DWORD now, bool analyse);
  // The wave input's counts at tick now, while the recording runs unpaused.
  void Observe(platform::DWORD now, const platform::WAVEINSTATUS &status);
  // Pause at now; Resume at now with the input's count of captured bytes.
  void Pause(platform::DWORD now);
  void Resume(platform::DWORD now, std::uint64_t captured);

  THealthState State(platform::DWORD now) const;
  THealthSummary Summary() const { return Summary_; }

private:
  void Quiet(std::uint64_t startFrame, std::uint64_t frames);

  platform::WAVEFORMATEX Format_{};
  THealthSummary Summary_;
  std::int64_t FirstClipMs_ = -1;
  std::int64_t LastClipMs_ = -1;
  platform::DWORD LastClipTick_ = 0;
  std::uint64_t QuietFrames_ = 0; // the quiet stretch up to the latest block
  std::uint64_t QuietStart_ = 0;
  std::int64_t LastGapMs_ = -1;

  // Elapsed time: whole unpaused stretches, and where the current began.
  bool Running_ = false;
  std::int64_t RunMs_ = 0;
  platform::DWORD SegmentStart_ = 0;
  std::uint64_t SegmentCaptured_ = 0; // captured bytes at the stretch's start
  // Elapsed beyond captured: the least seen in this stretch once its audio
  // flowed (the input's own delay), the latest, and the earlier stretches'
  // excess over their least.
  bool BaseSet_ = false;
  double Base_ = 0;
  double Shortfall_ = 0;
  double ClosedExcess_ = 0;
  double Counted_ = 0; // excess already told as gaps
  bool GapOpen_ = false;
  platform::DWORD HolesSeen_ = 0;
};

} // namespace qm
