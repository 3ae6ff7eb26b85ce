/*
 * Exercises the file functions on real files in a scratch directory per test, checking both the
 * returned result and what is on disk afterwards. Refused calls matter as much as successful ones:
 * a failed copy, move or replacement must leave the existing contents alone.
 */
#include "platform/Files.h"
#include "support/FileSizeLimit.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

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
  // The names differ only in case, so a comparison blind to case would take the source for an
  // existing target and refuse.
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
  // f is a regular file, so nothing can be created beneath it.
  EXPECT_FALSE(ForceDirectories(dir.File("f/sub")));
  EXPECT_FALSE(ForceDirectories(""));
}

// The dangling link counts as taken although its target is missing, so the check must look at the
// link itself and not follow it. The fifo must not be opened to find out, as that can block until
// another process opens the other end.
TEST(Files, PathTakenSeesEveryKindOfEntryAndLinksThemselves) {
  qmtest::ScratchDir dir;
  qmtest::WriteFile(dir.File("file"), "");
  std::filesystem::create_directory(dir.File("dir"));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.File("missing"), dir.File("dangling"));
  struct Case {
    std::string path;
    bool taken;
  };
  const Case cases[] = {
      {dir.File("file"), true},
      {dir.File("dir"), true},
      {dir.File("fifo"), true},
      {dir.File("dangling"), true},
      {dir.File("missing"), false},
      {dir.File("file/missing"), false},
      {"", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PathTaken(c.path), c.taken) << c.path;
}

TEST(Files, HandleWritesSeeksAndReadsBack) {
  qmtest::ScratchDir dir;
  auto f = FileHandle::Open(dir.File("x"), FileHandle::Mode::CreateReplace);
  ASSERT_TRUE(f.IsOpen());
  // The array has seven bytes with its terminating null; the span of six leaves that out. Writing
  // two bytes at offset 2 replaces "cd", so the size stays 6.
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
  // Open succeeds for all three, so the difference has to come from Read: 0 for the end, -1 for an
  // error.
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

// A replacement that runs out of room midway (here the process's file size
// limit stands in for a full disk) leaves the old contents and no stray file.
TEST(Files, ReplaceThatCannotFinishLeavesTheFileAsItWas) {
  qmtest::ScratchDir dir;
  qmtest::WriteFile(dir.File("list"), "old entries\r\n");

  // Starts as true, so the false expected below can only come from the call.
  bool replaced = true;
  {
    // The limit is confined to this block, and 4096 bytes cannot fit in 64. The checks and the
    // second replacement run after it has ended.
    const qmtest::FileSizeLimit small(64);
    replaced = ReplaceFileContents(dir.File("list"), std::string(4096, 'x'));
  }

  EXPECT_FALSE(replaced);
  EXPECT_EQ(qmtest::ReadFile(dir.File("list")), "old entries\r\n");
  // One entry means list alone; a temporary file left behind would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);

  EXPECT_TRUE(ReplaceFileContents(dir.File("list"), "new\r\n"));
  EXPECT_EQ(qmtest::ReadFile(dir.File("list")), "new\r\n");
}
