// The peak of PCM audio, read the one way the level meter and the recorder's
// health analysis both need: the largest magnitude of any sample, on a 16-bit
// scale (0 to 32768; 8-bit samples are scaled up), over whole frames only.
// Worked out once where the audio arrives: the capture hands a level meter
// that listens in the peak of each block it takes in (TAudioPeak).
#pragma once

#include "platform/WaveIn.h"

#include <cstddef>
#include <span>

namespace platform {

constexpr int kPcmFullScale = 32768;

// The channels a peak is taken over: all of them, or the first or the
// second of two (one channel is always its own).
enum class PcmChannel { All, First, Second };

// 0 for silence and for a format other than 8- or 16-bit PCM.
int PcmPeak(std::span<const std::byte> data, const WAVEFORMATEX &format,
            PcmChannel channel = PcmChannel::All);

// In one pass over data, the peak of every block of blockFrames frames (the
// last block may be shorter) over all channels, stored in order into peaks;
// returns the number of blocks. Blocks beyond the room in peaks are left out.
std::size_t PcmBlockPeaks(std::span<const std::byte> data, const WAVEFORMATEX &format,
                          std::size_t blockFrames, std::span<int> peaks);

// A peak in dB below full scale; -200 for a peak of 0.
double PeakDbfs(int peak);

// The peaks of one block for each way of looking at it: each channel, and
// the mix of the two (their average, frame by frame: what a mono capture of
// the same input hears). Mono audio has the same value in all three.
struct TAudioPeak {
  int Left = 0;
  int Right = 0;
  int Mono = 0;

  bool operator==(const TAudioPeak &) const = default;
};

// In one pass; silence for a format other than 8- or 16-bit PCM of one or
// two channels.
TAudioPeak PeakOf(std::span<const std::byte> data, const WAVEFORMATEX &format);

// The peak as a capture in format would have had it, from the peak of the
// same audio captured in another format: the mix for one channel, whole
// steps of 256 for 8 bits.
TAudioPeak PeakAsHeardIn(const TAudioPeak &peak, const WAVEFORMATEX &format);

} // namespace platform
