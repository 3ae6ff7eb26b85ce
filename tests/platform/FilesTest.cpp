#include "platform/Files.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace platform;

TEST(Files, CopyWithFailIfExistsNeverReplaces) {
  qmtest::ScratchDir dir;
  qmtest::WriteFile(dir.File("a"), "new");
  qmtest::WriteFile(dir.File("b"), "old");
  EXPECT_EQ(CopyFileA(dir.File("a"), dir.File("b"), TRUE), FALSE);
  EXPECT_EQ(qmtest::ReadFile(dir.File("b")), "old");
  EXPECT_EQ(CopyFileA(dir.File("a"), dir.File("c"), TRUE), TRUE);
  EXPECT_EQ(qmtest::ReadFile(dir.File("c")), "new");
}

TEST(Files, MoveRefusesAnExistingTargetAndTellsCaseApart) {
  qmtest::ScratchDir dir;
  qmtest::WriteFile(dir.File("Take.mp3"), "1");
  qmtest::WriteFile(dir.File("Other.mp3"), "2");
  EXPECT_EQ(MoveFileA(dir.File("Take.mp3"), dir.File("Other.mp3")), FALSE);
  EXPECT_EQ(qmtest::ReadFile(dir.File("Other.mp3")), "2");
  EXPECT_EQ(MoveFileA(dir.File("Take.mp3"), dir.File("TAKE.mp3")), TRUE);
  EXPECT_TRUE(FileExists(dir.File("TAKE.mp3")));
  EXPECT_FALSE(FileExists(dir.File("Take.mp3")));
}

TEST(Files, ForceDirectoriesMakesParentsAndRefusesWhatCannotBeADirectory) {
  qmtest::ScratchDir dir;
  EXPECT_TRUE(ForceDirectories(dir.File("a/b/c")));
  EXPECT_TRUE(DirectoryExists(dir.File("a/b/c")));
  EXPECT_TRUE(ForceDirectories(dir.File("a/b/c"))) << "existing is success";
  qmtest::WriteFile(dir.File("f"), "");
  EXPECT_FALSE(ForceDirectories(dir.File("f/sub")));
  EXPECT_FALSE(ForceDirectories(""));
}

TEST(Files, HandleWritesSeeksAndReadsBack) {
  qmtest::ScratchDir dir;
  auto f = FileHandle::Open(dir.File("x"), FileHandle::Mode::CreateReplace);
  ASSERT_TRUE(f.IsOpen());
  const char text[] = "abcdef";
  EXPECT_EQ(f.Write(std::as_bytes(std::span(text, 6))), 6);
  EXPECT_TRUE(f.Seek(2));
  EXPECT_EQ(f.Write(std::as_bytes(std::span("ZZ", 2))), 2);
  EXPECT_EQ(f.Size(), 6);
  f.Close();
  EXPECT_EQ(qmtest::ReadFile(dir.File("x")), "abZZef");
  EXPECT_FALSE(
      FileHandle::Open(dir.File("missing/x"), FileHandle::Mode::CreateReplace)
          .IsOpen());
}

// A read the system refuses must not look like the end of the file, or a
// caller takes half a file for all of it.
TEST(Files, HandleReadTellsAnErrorFromTheEnd) {
  qmtest::ScratchDir dir;
  qmtest::WriteFile(dir.File("empty"), "");
  std::array<std::byte, 16> buffer{};
  struct Case {
    std::string path;
    std::int64_t expected;
  };
  const Case cases[] = {
      {dir.File("empty"), 0},
      {dir.Path(), -1},       // a directory opens but cannot be read
      {"/proc/self/mem", -1}, // page zero is never mapped: EIO
  };
  for (const Case &c : cases) {
    auto f = FileHandle::Open(c.path, FileHandle::Mode::Read);
    ASSERT_TRUE(f.IsOpen()) << c.path;
    EXPECT_EQ(f.Read(buffer), c.expected) << c.path;
  }
}
