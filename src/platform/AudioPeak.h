// The peak of a block of PCM audio, worked out once where the audio arrives
// and shared by whatever watches the level (the meter, the recorder's checks
// of what it hears): the highest magnitude of each channel and of their mix,
// on the 16-bit scale, 8-bit samples scaled up to it.
#pragma once

#include "platform/WaveIn.h"

#include <cstddef>
#include <span>

namespace platform {

// Magnitudes from 0 (silence) to 32768 (full scale). Mono audio has the
// same value in all three.
struct TAudioPeak {
  int Left = 0;
  int Right = 0;
  // Of the two channels' average, frame by frame: what a mono capture of
  // the same input hears.
  int Mono = 0;

  bool operator==(const TAudioPeak &) const = default;
};

constexpr int kFullScalePeak = 32768;

// 8-bit unsigned or 16-bit signed PCM, one or two channels; anything else,
// and a trailing part frame, count as silence.
TAudioPeak PeakOf(std::span<const std::byte> Data, const WAVEFORMATEX &Format);

// The peak as a capture in Format would have had it, from the peak of the
// same audio captured in another format: the mix for one channel, whole
// steps of 256 for 8 bits.
TAudioPeak PeakAsHeardIn(const TAudioPeak &Peak, const WAVEFORMATEX &Format);

} // namespace platform
