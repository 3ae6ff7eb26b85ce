/*
 * Checks the bytes of the ID3v2.4 tag that Id3v2Tag builds from a title, a date and an encoder
 * name, by comparing it with a tag written out by hand.
 */
#include "engine/Id3Tag.h"

#include <gtest/gtest.h>

#include <string>

using namespace qm;

namespace {

std::string Text(const std::vector<std::byte> &bytes) {
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

} // namespace

TEST(Id3Tag, TextFramesInUtf8WithSynchsafeSizes) {
  const std::string title(200, 't'); // a frame size past 127 shows the 7-bit bytes
  const std::string tag = Text(Id3v2Tag({title, "2026-12-21T15:20:07", "Quillmarsh 1.5"}));
  // The frame size counts the encoding byte: 200 + 1 = 201 = 1 * 128 + 73, hence the size bytes 1
  // and 0x49.
  const std::string tit2 = std::string("TIT2\0\0\1\x49\0\0\3", 11) + title;
  const std::string tdrc = std::string("TDRC\0\0\0\x14\0\0\3", 11) + "2026-12-21T15:20:07";
  const std::string tsse = std::string("TSSE\0\0\0\x0F\0\0\3", 11) + "Quillmarsh 1.5";
  const std::size_t body = tit2.size() + tdrc.size() + tsse.size();
  ASSERT_EQ(body, 266u);
  // The tag size leaves out the 10-byte header: 266 = 2 * 128 + 10.
  EXPECT_EQ(tag, std::string("ID3\4\0\0\0\0\2\x0A", 10) + tit2 + tdrc + tsse);
}

TEST(Id3Tag, EmptyTextsAreLeftOutAndNoTextGivesNoTag) {
  EXPECT_TRUE(Id3v2Tag({}).empty());
  const std::string tag = Text(Id3v2Tag({"", "", "Q"}));
  EXPECT_EQ(tag, std::string("ID3\4\0\0\0\0\0\x0C" "TSSE\0\0\0\2\0\0\3Q", 22));
}
