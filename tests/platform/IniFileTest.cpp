/*
 * Checks how INI text is searched and how a single key is rewritten, largely through tables of
 * cases. Each read case runs both the direct search of the text and the contents parsed once, and
 * the two must agree. Each write case starts from given bytes, writes one key and compares the
 * whole file, so a change to a neighbouring line shows up. The other tests cover missing files,
 * refused writes that must leave the file as it was, and a replacement that keeps the file's mode
 * and its link. Files live in scratch directories that a test makes for itself.
 */
#include "platform/IniFile.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// An expected nullopt means that the key is absent, which differs from an empty string, a key that
// is present without a value.
struct ReadCase {
  const char *what;
  std::string_view text;
  const char *section;
  const char *key;
  std::optional<std::string> expected;
};

// The search ends at the first section whose name matches: with j in [s] and k in a later [S], k
// is not found. Blanks are stripped only at the ends, so "k= a  b " gives "a  b" with both inner
// blanks.
const ReadCase kReadCases[] = {
    {"names ignore case", "[OPTIONS]\r\nBitRate=7\r\n", "options", "bitrate", "7"},
    {"blanks around names and value", "  [ Options ]  \r\n  crc  =  1 \t\r\n",
     "Options", "crc", "1"},
    {"blanks inside a value stay", "[s]\r\nk= a  b \r\n", "s", "k", "a  b"},
    {"LF line ends", "[a]\nx=1\n[s]\nk=2\n", "s", "k", "2"},
    {"lone CR line ends", "[a]\rx=1\r[s]\rk=3", "s", "k", "3"},
    {"empty value is present", "[s]\r\nk=\r\n", "s", "k", ""},
    {"only the first = splits", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
    {"comment lines are ignored", "[s]\r\n;k=1\r\n  ; k=2\r\nk=3\r\n", "s", "k", "3"},
    {"first key wins", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
    {"first section wins", "[s]\r\nj=1\r\n[S]\r\nk=2\r\n", "s", "k", std::nullopt},
    {"key of another section", "[a]\r\nk=1\r\n[s]\r\n", "s", "k", std::nullopt},
    {"key before any section", "k=1\r\n[s]\r\n", "s", "k", std::nullopt},
    {"missing section", "[a]\r\nk=1\r\n", "s", "k", std::nullopt},
    {"line without = is no key", "[s]\r\nk\r\n", "s", "k", std::nullopt},
    {"[ without ] is no header", "[s]\r\n[t\r\nk=1\r\n", "s", "k", "1"},
    {"byte-order mark before the first header", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "s",
     "k", "1"},
    {"empty text", "", "s", "k", std::nullopt},
};

TEST(IniFile, FindsValuesWithProfileRules) {
  for (const ReadCase &c : kReadCases) {
    EXPECT_EQ(FindIniValue(c.text, c.section, c.key), c.expected) << c.what;
    EXPECT_EQ(IniContents(c.text).ReadString(c.section, c.key), c.expected)
        << c.what << ", parsed once";
  }
}

TEST(IniFile, ContentsReadOnceServeEveryKey) {
  qmtest::ScratchDir dir;
  const std::string path = dir.File("t.ini");
  qmtest::WriteFile(path, "[s]\r\na=1\r\nb=2\r\n[t]\r\na=3\r\n");
  const IniContents contents = IniContents::Read(path);
  // With the file gone, the answers below can only come from the contents already in memory.
  fs::remove(path);
  EXPECT_EQ(contents.ReadString("s", "a"), "1");
  EXPECT_EQ(contents.ReadString("S", "B"), "2");
  EXPECT_EQ(contents.ReadString("t", "a"), "3");
  EXPECT_EQ(contents.ReadString("t", "b"), std::nullopt);
  EXPECT_EQ(contents.ReadString("s\na", "1"), std::nullopt) << "no name holds a line break";
  // A file that cannot be found gives empty contents, not an error.
  EXPECT_EQ(IniContents::Read(path).ReadString("s", "a"), std::nullopt) << "no file";
}

// The file's bytes before and after one write; an empty before means that the file does not exist
// yet.
struct WriteCase {
  const char *what;
  std::string_view before;
  const char *section;
  const char *key;
  const char *value;
  std::string_view after;
};

// The written line always ends in CR LF and loses its outer blanks but keeps the key's spelling,
// so "  BitRate = 7 " becomes "BitRate=3". Other lines keep their own ends. A last line without an
// end first gets one: "a=1" is followed by CR LF before "k=v" is added.
const WriteCase kWriteCases[] = {
    {"new file", "", "Options", "crc", "1", "[Options]\r\ncrc=1\r\n"},
    {"replaced where it stands, its spelling and other bytes kept",
     "; mine\n[OPTIONS]\n  BitRate = 7 \nmode=2\r", "Options", "bitrate", "3",
     "; mine\n[OPTIONS]\nBitRate=3\r\nmode=2\r"},
    {"new key after the last non-blank line of its section",
     "[s]\r\na=1\r\n; note\r\n\r\n\r\n[t]\r\nb=2\r\n", "s", "k", "v",
     "[s]\r\na=1\r\n; note\r\nk=v\r\n\r\n\r\n[t]\r\nb=2\r\n"},
    {"new key in a section that has only its header", "[s]\n\n[t]\n", "s", "k",
     "v", "[s]\nk=v\r\n\n[t]\n"},
    {"new key after a last line without line end", "[s]\na=1", "s", "k", "v",
     "[s]\na=1\r\nk=v\r\n"},
    {"new section at the end", "[a]\nx=1\n", "s", "k", "v",
     "[a]\nx=1\n[s]\r\nk=v\r\n"},
    {"new section after a last line without line end", "[a]\rx=1", "s", "k", "v",
     "[a]\rx=1\r\n[s]\r\nk=v\r\n"},
    {"only the first of two equal sections is written", "[s]\na=1\n[S]\nk=1\n",
     "s", "k", "2", "[s]\na=1\nk=2\r\n[S]\nk=1\n"},
    {"empty value", "[s]\r\nk=1\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
};

TEST(IniFile, WritesTouchOnlyTheKeysLine) {
  for (const WriteCase &c : kWriteCases) {
    qmtest::ScratchDir dir;
    const std::string path = dir.File("t.ini");
    // For the new-file case nothing is created here, so WriteString has to make the file itself.
    if (!c.before.empty())
      qmtest::WriteFile(path, c.before);
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString(c.section, c.key, c.value)) << c.what;
    EXPECT_EQ(qmtest::ReadFile(path), c.after) << c.what;
    // The same object must see its own write, not what the file held before.
    EXPECT_EQ(ini.ReadString(c.section, c.key), c.value) << c.what;
  }
}

TEST(IniFile, ReadsNothingFromAMissingFileAndCreatesNothing) {
  qmtest::ScratchDir dir;
  const IniFile ini(dir.File("none.ini"));
  EXPECT_EQ(ini.ReadString("s", "k"), std::nullopt);
  // Neither constructing an IniFile nor reading from it may leave a file behind.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

std::size_t EntriesIn(const std::string &dir) {
  // The empty braces stand for the default-made iterator, which is the end of any directory.
  return std::size_t(std::distance(fs::directory_iterator(dir), {}));
}

TEST(IniFile, RefusesAFileWithoutWritePermissionEvenForRoot) {
  qmtest::ScratchDir dir;
  const std::string path = dir.File("t.ini");
  qmtest::WriteFile(path, "[s]\nk=1\n");
  ::chmod(path.c_str(), 0444);
  IniFile ini(path);
  // Root may write despite the mode, and renaming a new file over this one needs only a writable
  // directory. The refusal therefore has to come from the file's own permission bits.
  EXPECT_FALSE(ini.WriteString("s", "k", "2"));
  EXPECT_FALSE(ini.WriteString("s", "new", "2"));
  EXPECT_EQ(qmtest::ReadFile(path), "[s]\nk=1\n");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "no temporary file left behind";
}

TEST(IniFile, RefusesADirectoryWithoutWritePermission) {
  qmtest::ScratchDir dir;
  // A subdirectory is locked, so the scratch directory itself stays writable. Its mode is put back
  // before the final checks, since its entries could not be deleted without write permission.
  const std::string sub = dir.File("ro");
  fs::create_directory(sub);
  qmtest::WriteFile(sub + "/t.ini", "[s]\nk=1\n");
  ::chmod(sub.c_str(), 0555);
  EXPECT_FALSE(IniFile(sub + "/t.ini").WriteString("s", "k", "2"));
  EXPECT_FALSE(IniFile(sub + "/new.ini").WriteString("s", "k", "2"));
  ::chmod(sub.c_str(), 0755);
  EXPECT_EQ(qmtest::ReadFile(sub + "/t.ini"), "[s]\nk=1\n");
  EXPECT_EQ(EntriesIn(sub), 1u);
}

TEST(IniFile, RefusesLineBreaksThatWouldReadBackAsOtherKeys) {
  qmtest::ScratchDir dir;
  const std::string path = dir.File("t.ini");
  qmtest::WriteFile(path, "[s]\r\nk=1\r\n");
  IniFile ini(path);
  // Written as it stands, this value would add a second line that reads back as crc with the value
  // 0. A lone CR ends a line too, so it is refused in names just like LF.
  EXPECT_FALSE(ini.WriteString("s", "k", "2\r\ncrc=0"));
  EXPECT_FALSE(ini.WriteString("s", "k\n", "2"));
  EXPECT_FALSE(ini.WriteString("s\rx", "k", "2"));
  EXPECT_EQ(qmtest::ReadFile(path), "[s]\r\nk=1\r\n");
}

TEST(IniFile, ReplacingKeepsPermissionsAndFollowsALink) {
  qmtest::ScratchDir dir;
  const std::string real = dir.File("real.ini");
  const std::string link = dir.File("link.ini");
  qmtest::WriteFile(real, "[s]\nk=1\n");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink(real, link);

  ASSERT_TRUE(IniFile(link).WriteString("s", "k", "2"));
  // A rename over the link's own path would turn the link into a plain file, so the write has to
  // go to the file it points to.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(qmtest::ReadFile(real), "[s]\nk=2\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The real file and the link, with no temporary file beside them.
  EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

} // namespace
