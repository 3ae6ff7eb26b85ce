/*
 * Checks how a pattern and a point in time become a file name, and how the same time becomes a
 * tag's date. The cases share one fixed time, so the expected texts do not depend on the clock.
 */
#include "app/RecordingName.h"

#include <gtest/gtest.h>

#include <string>

using qm::NameFromPattern;

namespace {

// 2026-03-07 09:05:02, a Saturday.
std::tm When() {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 2 is March; day 65 of the year is 31 + 28
  // + 6, also counted from 0.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 2;
  t.tm_wday = 6;
  t.tm_yday = 65;
  t.tm_isdst = -1;
  return t;
}

} // namespace

// Characters are replaced before the ends are trimmed: "../../etc/passwd" becomes
// "..-..-etc-passwd" and then loses its leading dots.
TEST(RecordingName, ThePatternsFieldsInTheNameAFileCanHold) {
  const struct {
    std::string pattern;
    std::string name;
  } cases[] = {
      {"%Y-%m-%d %H-%M-%S", "2026-03-07 09-05-02"},
      {"Take %d.%m.%y", "Take 07.03.26"},
      {"Lecture", "Lecture"},
      {"%H:%M:%S", "09-05-02"},
      {"a/b\\c*d?e\"f<g>h|i", "a-b-c-d-e-f-g-h-i"},
      {"../../etc/passwd", "-..-etc-passwd"},
      {"tab\there\nline", "tab here line"},
      {"  .hidden %Y. ", "hidden 2026"},
      {"%%Y is %Y", "%Y is 2026"},
      {"Köln %Y", "Köln 2026"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(NameFromPattern(c.pattern, When()), c.name) << c.pattern;
}

TEST(RecordingName, APatternThatMakesNoNameGivesNone) {
  for (const std::string pattern : {"", "   ", "...", " . . ", "%n%t"})
    EXPECT_EQ(NameFromPattern(pattern, When()), "") << '"' << pattern << '"';
  // More than a buffer of text: no name rather than half a pattern.
  EXPECT_EQ(NameFromPattern(std::string(900, 'x') + "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y"
                                                    "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y"
                                                    "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y"
                                                    "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y"
                                                    "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y"
                                                    "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y",
                            When()),
            "");
}

TEST(RecordingName, ALongNameIsCutToFitWithRoomForSuffixAndExtension) {
  const std::string name = NameFromPattern(std::string(300, 'a'), When());
  EXPECT_EQ(name, std::string(243, 'a'));
  // The suffix and extension take 12 bytes, and 243 + 12 is the 255 a Linux file name may have.
  EXPECT_LE((name + "-100000.flac").size(), 255u);
  // A two-byte character across the limit is not cut in half.
  const std::string accented = NameFromPattern(std::string(242, 'a') + "éé", When());
  // The first "é" would end at byte 244, past the limit of 243, so it goes as a whole.
  EXPECT_EQ(accented, std::string(242, 'a'));
}

TEST(RecordingName, TheTagDateIsIso8601) {
  EXPECT_EQ(qm::TagDateText(When()), "2026-03-07T09:05:02");
}
