/*
 * Turns raw PCM bytes into peak magnitudes along two paths. PcmPeak and PcmBlockPeaks go through
 * ScanFormat, which checks the format and picks the channels, and then Scan, which hands each
 * block's peak to a callback that can end the walk. PeakOf sends mono or stereo audio through
 * PeaksOfFrames for the left, right and mixed peaks together, and PeakAsHeardIn converts such a
 * result to another format.
 */
#include "platform/PcmPeak.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Unsigned 8-bit audio rests at 128: byte 0 gives -32768, 128 gives 0 and 255 gives 32512.
int Sample8(const std::byte *s) { return (int(std::to_integer<std::uint8_t>(*s)) - 128) * 256; }

int Sample16(const std::byte *s) {
  std::int16_t v;
  std::memcpy(&v, s, sizeof v); // the samples are little-endian, as is this machine
  return int(v);
}

int Magnitude8(const std::byte *s) { return std::abs(Sample8(s)); }
// The magnitude is taken as int, so -32768 becomes 32768, which 16 signed bits could not hold.
int Magnitude16(const std::byte *s) { return std::abs(Sample16(s)); }

// Needs 1 or 2 channels, which PeakOf checks first; 0 would make the frame size a zero divisor.
template <int Bytes> TAudioPeak PeaksOfFrames(std::span<const std::byte> data, int channels) {
  const auto read = [](const std::byte *s) { return Bytes == 1 ? Sample8(s) : Sample16(s); };
  const std::size_t frame = std::size_t(channels) * Bytes;
  const std::size_t frames = data.size() / frame;
  TAudioPeak peak;
  const std::byte *at = data.data();
  if (channels == 1) {
    for (std::size_t f = 0; f < frames; ++f, at += frame)
      peak.Mono = std::max(peak.Mono, std::abs(read(at)));
    peak.Left = peak.Right = peak.Mono;
    return peak;
  }
  for (std::size_t f = 0; f < frames; ++f, at += frame) {
    const int left = read(at);
    const int right = read(at + Bytes);
    peak.Left = std::max(peak.Left, std::abs(left));
    peak.Right = std::max(peak.Right, std::abs(right));
    // Adding before taking the magnitude lets opposite phases cancel: 1000 and -1000 give 0, 1000
    // and 500 give 750.
    peak.Mono = std::max(peak.Mono, std::abs(left + right) / 2);
  }
  return peak;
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
    // Cuts the last block short: 10 frames in blocks of 4 give blocks of 4, 4 and 2.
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
  // The channel choice counts only for two-channel audio; with any other count the whole frame is
  // scanned.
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
  // A frame takes at least one byte, so a block of data.size() frames holds everything; the
  // minimum of 1 keeps empty data from being refused as a zero block size.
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

TAudioPeak PeakOf(std::span<const std::byte> data, const WAVEFORMATEX &format) {
  if (format.nChannels != 1 && format.nChannels != 2)
    return {};
  if (format.wBitsPerSample == 8)
    return PeaksOfFrames<1>(data, format.nChannels);
  if (format.wBitsPerSample == 16)
    return PeaksOfFrames<2>(data, format.nChannels);
  return {};
}

TAudioPeak PeakAsHeardIn(const TAudioPeak &peak, const WAVEFORMATEX &format) {
  TAudioPeak heard = peak;
  if (format.nChannels == 1)
    heard.Left = heard.Right = heard.Mono;
  // Runs after the mono step so that the mix is rounded too; 1000 becomes 3 * 256 = 768.
  if (format.wBitsPerSample == 8)
    for (int *v : {&heard.Left, &heard.Right, &heard.Mono})
      *v = std::min(*v / 256 * 256, kPcmFullScale);
  return heard;
}

double PeakDbfs(int peak) {
  if (peak <= 0)
    return -200.0;
  // The cap keeps the result at or below 0 dB; a peak of 16384 gives about -6.02.
  return 20.0 * std::log10(std::min(peak, kPcmFullScale) / double(kPcmFullScale));
}

} // namespace platform
