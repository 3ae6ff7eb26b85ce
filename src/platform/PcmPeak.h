// The peak of PCM audio, read the one way the level meter and the recorder's
// health analysis both need: the largest magnitude of any sample, on a 16-bit
// scale (0 to 32768; 8-bit samples are scaled up), over whole frames only.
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

} // namespace platform
