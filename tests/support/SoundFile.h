// A sound file as libsndfile reads it, to its end: an MP3 without a tag
// frame gives only an estimate of its length, which a reader that trusts
// it falls short of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

struct DecodedSound {
  bool opened = false;
  int rate = 0;
  int channels = 0;
  // The length the file gives before it is read.
  std::int64_t statedFrames = 0;
  // Interleaved, all that could be read.
  std::vector<short> samples;
  // The tags libsndfile reads (Vorbis comments, ID3v2), empty when absent.
  std::string title;
  std::string date;
  std::string software;

  std::size_t Frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

DecodedSound DecodeSound(const std::string &path);

} // namespace qmtest
