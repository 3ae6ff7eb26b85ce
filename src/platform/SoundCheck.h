// Reading a finished sound file from its start to its real end, to check
// that it is whole: the same decoders the player uses (libsndfile for WAV and
// whatever else it reads, libmpg123 for MP3), without playing anything. Safe
// to call from any thread.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string_view>

namespace platform {

struct TDecodedLength {
  bool Opened = false;    // the file opens as sound
  bool Cancelled = false; // stopped before its end
  std::uint64_t Frames = 0;
  int Rate = 0;
};

// Decodes the whole file, giving up as soon as stop is requested.
TDecodedLength DecodeSoundFile(std::string_view path, const std::stop_token &stop);

} // namespace platform
