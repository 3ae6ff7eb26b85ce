// MP3 (MPEG audio layer III) frame headers read out of a file's bytes, for
// the tests that check what an encoder wrote: the bit rate, channel mode and
// flags of a frame, and where the next one starts.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qmtest {

struct Mp3Frame {
  bool mpeg1 = false; // MPEG-1; otherwise MPEG-2 or 2.5 (half the samples)
  int kbps = 0;
  int rate = 0;       // samples per second
  int mode = 0;       // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  bool crc = false;   // the header is followed by a CRC
  bool privateBit = false;
  bool copyright = false;
  bool original = false;
  std::size_t bytes = 0; // the whole frame, header included
  int samples = 0;       // per channel
};

// The layer III frame whose header starts at at; none where no valid header
// (sync, layer III, a bit rate and sampling rate of the table) starts there.
std::optional<Mp3Frame> Mp3FrameAt(std::string_view bytes, std::size_t at);

// The first MPEG-1 layer III frame header anywhere in bytes.
std::optional<Mp3Frame> FirstMpeg1Frame(std::string_view bytes);

} // namespace qmtest
