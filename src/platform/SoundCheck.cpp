/*
 * Counts the frames a sound file really decodes to, reading it block by block into one reused
 * buffer and discarding the samples.
 */
#include "platform/SoundCheck.h"

#include "platform/pulse/PulsePlayer.h"

#include <string>
#include <vector>

namespace platform {

TDecodedLength DecodeSoundFile(std::string_view path, const std::stop_token &stop) {
  TDecodedLength result;
  const auto decoder = pulse::SoundDecoder::Open(std::string(path).c_str());
  if (!decoder)
    return result;
  result.Opened = true;
  result.Rate = decoder->Rate();
  constexpr std::size_t kFrames = 8192;
  std::vector<float> buffer(kFrames * std::size_t(decoder->Channels()));
  for (;;) {
    // Checked before each block, so a cancel waits for at most one read of 8192 frames; Frames
    // then holds the part decoded so far.
    if (stop.stop_requested()) {
      result.Cancelled = true;
      return result;
    }
    const std::size_t got = decoder->Read(buffer.data(), kFrames);
    if (got == 0)
      return result;
    result.Frames += got;
  }
}

} // namespace platform
