#include "platform/PcmPeak.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

int Magnitude8(const std::byte *s) {
  return std::abs(int(std::to_integer<std::uint8_t>(*s)) - 128) * 256;
}

int Magnitude16(const std::byte *s) {
  std::int16_t v;
  std::memcpy(&v, s, sizeof v); // the samples are little-endian, as is this machine
  return std::abs(int(v));
}

// Calls block(first, last) for every block of frames, then takes the
// largest magnitude of the channels [first, last] of each frame in it.
template <int Bytes, class Store>
void Scan(std::span<const std::byte> data, int channels, int first, int last,
          std::size_t blockFrames, Store store) {
  const std::size_t frame = std::size_t(channels) * Bytes;
  const std::size_t frames = data.size() / frame;
  const std::byte *at = data.data();
  for (std::size_t begin = 0; begin < frames; begin += blockFrames) {
    const std::size_t end = std::min(frames, begin + blockFrames);
    int peak = 0;
    for (std::size_t f = begin; f < end; ++f, at += frame)
      for (int c = first; c <= last; ++c)
        peak = std::max(peak, Bytes == 1 ? Magnitude8(at + c) : Magnitude16(at + 2 * c));
    if (!store(peak))
      return;
  }
}

template <class Store>
bool ScanFormat(std::span<const std::byte> data, const WAVEFORMATEX &format,
                PcmChannel channel, std::size_t blockFrames, Store store) {
  const int channels = format.nChannels;
  if (channels < 1 || (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) ||
      blockFrames == 0)
    return false;
  int first = 0;
  int last = channels - 1;
  if (channels == 2 && channel == PcmChannel::First)
    last = 0;
  if (channels == 2 && channel == PcmChannel::Second)
    first = 1;
  if (format.wBitsPerSample == 8)
    Scan<1>(data, channels, first, last, blockFrames, store);
  else
    Scan<2>(data, channels, first, last, blockFrames, store);
  return true;
}

} // namespace

int PcmPeak(std::span<const std::byte> data, const WAVEFORMATEX &format,
            PcmChannel channel) {
  int peak = 0;
  ScanFormat(data, format, channel, std::max<std::size_t>(1, data.size()), [&](int p) {
    peak = std::max(peak, p);
    return true;
  });
  return peak;
}

std::size_t PcmBlockPeaks(std::span<const std::byte> data, const WAVEFORMATEX &format,
                          std::size_t blockFrames, std::span<int> peaks) {
  std::size_t count = 0;
  ScanFormat(data, format, PcmChannel::All, blockFrames, [&](int p) {
    if (count == peaks.size())
      return false;
    peaks[count++] = p;
    return true;
  });
  return count;
}

double PeakDbfs(int peak) {
  if (peak <= 0)
    return -200.0;
  return 20.0 * std::log10(std::min(peak, kPcmFullScale) / double(kPcmFullScale));
}

} // namespace platform
