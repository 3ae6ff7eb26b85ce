/*
 * Reduces a block of PCM to its highest magnitudes in one pass. PeakOf picks a sample reader by
 * bit depth and hands it to one shared loop; PeakAsHeardIn converts a finished peak to another
 * format without the audio.
 */
#include "platform/AudioPeak.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace platform {
namespace {

// 128 is silence: 0 gives -32768, 255 gives 32512.
int Sample8(std::byte b) { return (int(std::to_integer<std::uint8_t>(b)) - 128) * 256; }

// Low byte first; the int16_t cast restores the sign, so bytes 00 80 give -32768.
int Sample16(const std::byte *s) {
  return int(std::int16_t(std::uint16_t(std::to_integer<std::uint8_t>(s[0]) |
                                        (std::to_integer<std::uint8_t>(s[1]) << 8))));
}

template <class Read>
TAudioPeak PeakOfFrames(std::span<const std::byte> data, int channels, int bytes, Read read) {
  const std::size_t frame = std::size_t(channels * bytes);
  TAudioPeak peak;
  if (channels == 1) {
    for (std::size_t at = 0; at + frame <= data.size(); at += frame)
      peak.Mono = std::max(peak.Mono, std::abs(read(&data[at])));
    peak.Left = peak.Right = peak.Mono;
    return peak;
  }
  for (std::size_t at = 0; at + frame <= data.size(); at += frame) {
    const int left = read(&data[at]);
    const int right = read(&data[at + std::size_t(bytes)]);
    peak.Left = std::max(peak.Left, std::abs(left));
    peak.Right = std::max(peak.Right, std::abs(right));
    // The signed sum comes before the magnitude, so opposite channels cancel: 1000 and -1000 add 0
    // here, though Left and Right reach 1000.
    peak.Mono = std::max(peak.Mono, std::abs(left + right) / 2);
  }
  return peak;
}

} // namespace

TAudioPeak PeakOf(std::span<const std::byte> Data, const WAVEFORMATEX &Format) {
  const int channels = Format.nChannels;
  if (channels != 1 && channels != 2)
    return {};
  if (Format.wBitsPerSample == 8)
    return PeakOfFrames(Data, channels, 1, [](const std::byte *s) { return Sample8(*s); });
  if (Format.wBitsPerSample == 16)
    return PeakOfFrames(Data, channels, 2, Sample16);
  return {};
}

TAudioPeak PeakAsHeardIn(const TAudioPeak &Peak, const WAVEFORMATEX &Format) {
  TAudioPeak heard = Peak;
  if (Format.nChannels == 1)
    heard.Left = heard.Right = heard.Mono;
  // Integer division drops the part step: 1000 becomes 768.
  if (Format.wBitsPerSample == 8)
    for (int *v : {&heard.Left, &heard.Right, &heard.Mono})
      *v = std::min(*v / 256 * 256, kFullScalePeak);
  return heard;
}

} // namespace platform
