// Id3Tag: the ID3v2 tag that begins an MP3 recording, so that players and
// file managers show its title and date.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qm {

// What a recording is tagged with when it starts; empty texts are left out.
struct TRecordingTags {
  std::string Title;
  std::string Date;    // ISO 8601
  std::string Encoder; // the program and its version
};

// An ID3v2.4 tag of UTF-8 text frames: TIT2 (title), TDRC (recording time)
// and TSSE (the encoding software); empty when every text is empty. Sizes
// are synchsafe, as the version asks, so no unsynchronisation is needed.
std::vector<std::byte> Id3v2Tag(const TRecordingTags &tags);

} // namespace qm
