// The audio the encoder benchmarks encode: a few drifting tones over noise,
// so the encoders have real work to do. Interleaved stereo s16, the same
// samples for the same rate and length on every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace qmbench {

inline std::vector<std::int16_t> Music(int rate, int seconds) {
  std::vector<std::int16_t> pcm(std::size_t(rate) * std::size_t(seconds) * 2);
  std::mt19937 noise(7);
  std::normal_distribution<double> hiss(0.0, 600.0);
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    const double t = double(i) / rate;
    const double tone = 5000 * std::sin(2 * std::numbers::pi * (220 + 20 * std::sin(t)) * t) +
                        3000 * std::sin(2 * std::numbers::pi * 1375 * t) +
                        2000 * std::sin(2 * std::numbers::pi * 5210 * t * (1 + 0.01 * t));
    pcm[2 * i] = std::int16_t(std::clamp(tone + hiss(noise), -32768.0, 32767.0));
    pcm[2 * i + 1] = std::int16_t(std::clamp(0.8 * tone + hiss(noise), -32768.0, 32767.0));
  }
  return pcm;
}

} // namespace qmbench
