#include "engine/Id3Tag.h"

#include <cstdint>
#include <string_view>

namespace qm {
namespace {

constexpr std::byte kUtf8{3};

// Seven bits to a byte, most significant first: no byte of a size can look
// like the start of an MPEG frame.
void PutSynchsafe(std::vector<std::byte> &out, std::size_t value) {
  for (int shift = 21; shift >= 0; shift -= 7)
    out.push_back(std::byte((value >> shift) & 0x7F));
}

void PutFrame(std::vector<std::byte> &out, std::string_view id, std::string_view text) {
  if (text.empty())
    return;
  for (char c : id)
    out.push_back(std::byte(c));
  PutSynchsafe(out, text.size() + 1);
  out.push_back(std::byte{0}); // no frame flags
  out.push_back(std::byte{0});
  out.push_back(kUtf8);
  for (char c : text)
    out.push_back(std::byte(c));
}

} // namespace

std::vector<std::byte> Id3v2Tag(const TRecordingTags &tags) {
  std::vector<std::byte> frames;
  PutFrame(frames, "TIT2", tags.Title);
  PutFrame(frames, "TDRC", tags.Date);
  PutFrame(frames, "TSSE", tags.Encoder);
  if (frames.empty())
    return {};
  std::vector<std::byte> tag{std::byte{'I'}, std::byte{'D'}, std::byte{'3'},
                             std::byte{4}, std::byte{0}, std::byte{0}};
  PutSynchsafe(tag, frames.size());
  tag.insert(tag.end(), frames.begin(), frames.end());
  return tag;
}

} // namespace qm
