/*
 * Decodes a four-byte MPEG audio header by its bit fields and table lookups, and can search for
 * the first MPEG-1 one.
 */
#include "support/Mp3Frames.h"

namespace qmtest {

std::optional<Mp3Frame> Mp3FrameAt(std::string_view bytes, std::size_t at) {
  static constexpr int kMpeg1Kbps[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                       112, 128, 160, 192, 224, 256, 320};
  static constexpr int kMpeg2Kbps[] = {0,  8,  16, 24,  32,  40,  48, 56,
                                       64, 80, 96, 112, 128, 144, 160};
  // By the version bits: 2.5, reserved, 2, 1.
  static constexpr int kRates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  if (at + 4 > bytes.size())
    return std::nullopt;
  const auto h = [&](std::size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
  const int version = (h(1) >> 3) & 3;
  const int layer = (h(1) >> 1) & 3;
  const int kbpsIndex = h(2) >> 4;
  const int rateIndex = (h(2) >> 2) & 3;
  // These checks also protect what follows: bit rate index 15 lies past the tables, and the
  // reserved version has rates of 0, which would be divided by below.
  if (h(0) != 0xFF || (h(1) & 0xE0) != 0xE0 || version == 1 || layer != 1 ||
      kbpsIndex == 0 || kbpsIndex == 15 || rateIndex == 3)
    return std::nullopt;
  Mp3Frame f;
  f.mpeg1 = version == 3;
  f.kbps = (f.mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[kbpsIndex];
  f.rate = kRates[version][rateIndex];
  f.mode = h(3) >> 6;
  f.crc = (h(1) & 1) == 0;
  f.privateBit = (h(2) & 1) != 0;
  f.copyright = (h(3) & 0x08) != 0;
  f.original = (h(3) & 0x04) != 0;
  const bool padded = ((h(2) >> 1) & 1) != 0;
  // Rounded down, as the integer division does: MPEG-1 at 128 kbit/s and 44100 Hz gives 417 bytes,
  // or 418 with padding.
  f.bytes = std::size_t((f.mpeg1 ? 144000 : 72000) * f.kbps / f.rate + (padded ? 1 : 0));
  f.samples = f.mpeg1 ? 1152 : 576;
  return f;
}

// Tries each byte offset, so tags before the audio are passed over; four bytes that merely look
// like a header match too.
std::optional<Mp3Frame> FirstMpeg1Frame(std::string_view bytes) {
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at)
    if (const auto frame = Mp3FrameAt(bytes, at); frame && frame->mpeg1)
      return frame;
  return std::nullopt;
}

} // namespace qmtest
