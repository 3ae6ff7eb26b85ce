/*
 * Checks the free helpers of common/PubUnit.h: time and size texts, substring clipping, list
 * comparison, small file operations, device presence, the system's name and the folder browser.
 * Tables of inputs and expected texts drive many of the tests, and scratch directories hold the
 * files they touch. Where a helper asks the platform for something, the test installs the answer
 * first: a wave backend, a version record or a browser handler. The list tests share the
 * SortAscending flag with the comparison, so their fixture resets it around each test.
 */
#include "common/PubUnit.h"

#include "platform/Shell.h"
#include "platform/Version.h"
#include "platform/WaveBackend.h"
#include "support/Scratch.h"
#include "support/Services.h"
#include "support/VersionRecord.h"

#include <QDir>

#include <gtest/gtest.h>

#include <QTreeWidgetItem>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace qm;

namespace {

// Hours take at least two digits and do not wrap at a day, so 100 * 3600000 gives "100:00:00.000".
// The last row is the largest 32-bit int: 596 hours leave 1883647 ms, which are 31 minutes, 23
// seconds and 647 ms.
TEST(PubUnit, MsToTimeText) {
  const struct {
    int ms;
    const char *text;
  } cases[] = {
      {0, "00:00:00.000"},
      {10, "00:00:00.010"},
      {11, "00:00:00.011"},
      {99, "00:00:00.099"},
      {100, "00:00:00.100"},
      {65250, "00:01:05.250"},
      {3600000 + 2 * 60000 + 3000 + 45, "01:02:03.045"},
      {12 * 3600000 + 34 * 60000 + 56000 + 789, "12:34:56.789"},
      {100 * 3600000, "100:00:00.000"},
      {2147483647, "596:31:23.647"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MsToTimeText(c.ms), c.text) << c.ms;
}

// Sizes are cut, not rounded, to whole kilobytes: 2047 bytes still read 1KB. A missing path and a
// directory give the same text as an empty file.
TEST(PubUnit, FileSizeText) {
  qmtest::ScratchDir dir;
  const struct {
    std::size_t bytes;
    const char *text;
  } cases[] = {
      {0, "0Byte"}, {1023, "1023Byte"}, {1024, "1KB"}, {2047, "1KB"}, {2048, "2KB"},
  };
  for (const auto &c : cases) {
    const std::string path = dir.File(std::to_string(c.bytes));
    qmtest::WriteFile(path, std::string(c.bytes, 'x'));
    EXPECT_EQ(FileSizeText(path), c.text) << c.bytes;
  }
  EXPECT_EQ(FileSizeText(dir.File("missing.wav")), "0Byte");
  EXPECT_EQ(FileSizeText(dir.Path()), "0Byte") << "a directory is no file";
}

// MidText counts positions from 1. A start below 1 is moved to the first character without
// shortening the count, so (0, 2) gives "ab" rather than "a". Counts of zero or less give empty
// text.
TEST(PubUnit, SubstringsClip) {
  const struct {
    const char *call;
    // The calls run while the table is being built; the loop only compares their results.
    std::string got;
    const char *expected;
  } cases[] = {
      {"Right 3", RightText("abc", 3), "abc"},
      {"Right 5", RightText("abc", 5), "abc"},
      {"Right 1", RightText("abc", 1), "c"},
      {"Right 0", RightText("abc", 0), ""},
      {"Right -1", RightText("abc", -1), ""},
      {"Right of empty", RightText("", 1), ""},
      {"Left 1", LeftText("abc", 1), "a"},
      {"Left 5", LeftText("abc", 5), "abc"},
      {"Left 0", LeftText("abc", 0), ""},
      {"Left -2", LeftText("abc", -2), ""},
      {"Mid 2,2", MidText("abc", 2, 2), "bc"},
      {"Mid 2,9", MidText("abc", 2, 9), "bc"},
      {"Mid 0,2", MidText("abc", 0, 2), "ab"},
      {"Mid -5,1", MidText("abc", -5, 1), "a"},
      {"Mid 3,1", MidText("abc", 3, 1), "c"},
      {"Mid 4,1", MidText("abc", 4, 1), ""},
      {"Mid 2,0", MidText("abc", 2, 0), ""},
      {"Mid 2,-1", MidText("abc", 2, -1), ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.expected) << c.call;
}

// Rows of the recordings list; sorting is the list's own: each sort with the
// compare function, then the shared direction flag negated.
class ListSort : public testing::Test {
protected:
  // The flag outlives a test, so it is reset on both sides: each test starts out descending and
  // leaves no direction behind for the next.
  void SetUp() override { SortAscending = false; }
  void TearDown() override { SortAscending = false; }

  // The items belong to no tree; rows_ owns them, and sorting moves the pointers, not the items.
  void Add(const char *name, const char *size, const char *time) {
    auto item = std::make_unique<QTreeWidgetItem>();
    item->setText(0, name);
    item->setText(1, size);
    item->setText(2, time);
    item->setText(3, "/rec/");
    rows_.push_back(std::move(item));
  }

  // Returns the names in their new order. The flag is negated after the sort, so this call uses
  // the old direction and the next one, on whatever column, the opposite. Rows that compare equal
  // keep their former order.
  std::vector<std::string> SortBy(int column) {
    std::stable_sort(rows_.begin(), rows_.end(), [&](const auto &a, const auto &b) {
      return CompareListItems(*a, *b, column) < 0;
    });
    SortAscending = !SortAscending;
    std::vector<std::string> names;
    for (const auto &row : rows_)
      names.push_back(row->text(0).toStdString());
    return names;
  }

  std::vector<std::unique_ptr<QTreeWidgetItem>> rows_;
};

using Names = std::vector<std::string>;

// The direction belongs to the list, not to a column: the four sorts run descending, ascending,
// descending, ascending although the column changes from name to time to size.
TEST_F(ListSort, DirectionAlternatesAcrossColumnsStartingDescending) {
  Add("b.mp3", "3KB", "00:00:02.000");
  Add("A.mp3", "12KB", "00:00:01.000");
  Add("c.wav", "1Byte", "00:00:03.000");
  EXPECT_EQ(SortBy(0), (Names{"c.wav", "b.mp3", "A.mp3"})) << "first sort descends";
  EXPECT_EQ(SortBy(0), (Names{"A.mp3", "b.mp3", "c.wav"})) << "same column reverses";
  EXPECT_EQ(SortBy(2), (Names{"c.wav", "b.mp3", "A.mp3"})) << "time, descending";
  // Sizes compare as text: "12KB" < "1Byte" < "3KB".
  EXPECT_EQ(SortBy(1), (Names{"A.mp3", "c.wav", "b.mp3"})) << "size, ascending";
}

TEST_F(ListSort, ComparesAsciiWithoutCase) {
  Add("Take", "", "");
  Add("take", "", "");
  Add("TAKE_", "", "");
  // The sign of the comparison follows the flag, so it is set by hand here, where SortBy is not
  // used.
  SortAscending = true;
  EXPECT_EQ(CompareListItems(*rows_[0], *rows_[1], 0), 0);
  EXPECT_LT(CompareListItems(*rows_[1], *rows_[2], 0), 0) << "a prefix first";
  // '_' (0x5F) lies between the upper- and lower-case letters: without case
  // it sorts before every letter.
  Add("a_", "", "");
  // The mixed case matters: 'B' as it stands is 0x42 and would come before '_', while folded to
  // 'b' (0x62) it comes after.
  Add("aB", "", "");
  EXPECT_LT(CompareListItems(*rows_[3], *rows_[4], 0), 0);
  SortAscending = false;
  EXPECT_GT(CompareListItems(*rows_[3], *rows_[4], 0), 0);
}

TEST(PubUnit, AppendTwoLinesCreatesOrContinuesTheFile) {
  qmtest::ScratchDir dir;
  const std::string path = dir.File("list.tmp");
  AppendTwoLines(path, " /rec/Untitled.mp3 ", "00:00:01.000");
  EXPECT_EQ(qmtest::ReadFile(path), " /rec/Untitled.mp3 \r\n00:00:01.000\r\n");

  // The file now ends without a line break. Nothing is put in between, so the first new text joins
  // the last line: "b" and "c" become "bc".
  qmtest::WriteFile(path, "a\r\nb");
  AppendTwoLines(path, "c", "d");
  EXPECT_EQ(qmtest::ReadFile(path), "a\r\nbc\r\nd\r\n");

  // A missing folder is not created, and the call returns without an exception.
  AppendTwoLines(dir.File("no/such/dir/list.tmp"), "x", "y");
  EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
}

TEST(PubUnit, DeleteFileIfExists) {
  qmtest::ScratchDir dir;
  qmtest::WriteFile(dir.File("a.wav"), "x");
  DeleteFileIfExists(dir.File("a.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.wav")));
  // The file is already gone; the second call must pass quietly.
  DeleteFileIfExists(dir.File("a.wav"));
  std::filesystem::create_directory(dir.File("d"));
  DeleteFileIfExists(dir.File("d"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("d"))) << "only files";
}

// A backend that reports a fixed number of output devices and refuses to open an input.
class FakeWaveOut : public platform::WaveBackend {
public:
  explicit FakeWaveOut(platform::UINT devices) : devices_(devices) {}
  platform::UINT WaveOutDeviceCount() override { return devices_; }
  platform::MMRESULT OpenWaveIn(const platform::WAVEFORMATEX &, platform::HWND,
                                std::unique_ptr<platform::WaveInDevice> &) override {
    return platform::MMSYSERR_NODRIVER;
  }

private:
  platform::UINT devices_;
};

TEST(PubUnit, WaveOutPresentCountsOutputDevices) {
  const qmtest::ReplacedServices services({.wave = std::make_unique<FakeWaveOut>(0)});
  EXPECT_FALSE(WaveOutPresent());
  // The backend changes in mid-test, so the answer has to be asked for at each call and not
  // remembered from the first.
  platform::InstallWaveBackend(std::make_unique<FakeWaveOut>(2));
  EXPECT_TRUE(WaveOutPresent());
}

// Version 4.10 is 98SE only with the service pack text " A ", blanks included; "A" alone gives 98.
// An unlisted version of a known platform and an unknown platform give different texts.
TEST(PubUnit, OSVersionName) {
  const struct {
    platform::DWORD platformId, major, minor;
    const char *servicePack;
    const char *name;
  } cases[] = {
      {0, 3, 10, "", "3.11"},
      {1, 4, 0, "", "95"},
      {1, 4, 10, " A ", "98SE"},
      {1, 4, 10, "", "98"},
      {1, 4, 10, "A", "98"},
      {1, 4, 90, "", "ME"},
      {1, 4, 3, "", "Unknown Version"},
      {2, 3, 51, "", "NT"},
      {2, 4, 0, "Service Pack 6", "NT"},
      {2, 5, 0, "", "2000"},
      {2, 5, 1, "Service Pack 2", "XP"},
      {2, 5, 2, "", "Unknown Version"},
      {2, 6, 0, "", "Unknown Version"},
      {3, 5, 1, "", "Unknown Platform"},
  };
  for (const auto &c : cases) {
    platform::SetReportedVersion(
        qmtest::VersionRecord(c.platformId, c.major, c.minor, c.servicePack));
    EXPECT_EQ(OSVersionName(), c.name)
        << c.platformId << " " << c.major << "." << c.minor << " '" << c.servicePack
        << "'";
  }
  // Takes the last row's record away, so that the platform's own is reported again here and to
  // later tests.
  platform::SetReportedVersion(std::nullopt);
  EXPECT_EQ(OSVersionName(), "XP") << "this platform's own record";
}

// Plays the user at the folder dialog. A test calls Answer first, then BrowseForFolder, and reads
// what the handler noted of the request.
class FolderBrowser : public testing::Test {
protected:
  const qmtest::ReplacedServices services_;

  // Answers the browser with an item list for path; none when path is null.
  void Answer(const char *path) {
    // The handler keeps the pointer and not the text, so the string behind path must live until
    // the last browse.
    platform::SetFolderBrowserHandler([this, path](const platform::BROWSEINFOA &info) {
      title_ = info.lpszTitle ? info.lpszTitle : "";
      selection_ = info.lpszSelection ? info.lpszSelection : "";
      rootless_ = info.pidlRoot == nullptr && info.pszDisplayName == nullptr &&
                  info.ulFlags == 0;
      return path ? std::make_unique<platform::ITEMIDLIST>(platform::ITEMIDLIST{path})
                  : nullptr;
    });
  }

  std::string title_;
  std::string selection_;
  bool rootless_ = false;
};

// The browser opens at the folder asked for, or the nearest one that exists.
TEST_F(FolderBrowser, OpensAtTheNearestExistingFolder) {
  qmtest::ScratchDir dir;
  std::filesystem::create_directories(dir.File("a/b"));
  const std::string home = QDir::homePath().toStdString();
  const std::string base = dir.File("a");
  // Missing parts are cut from the end and a trailing slash is dropped: a/b/c/d/ opens at a/b. The
  // ".." is resolved although a/x does not exist. Empty and relative paths lead to the home
  // folder.
  const struct {
    std::string start, opened;
  } cases[] = {
      {dir.File("a/b"), base + "/b"},       {dir.File("a/b/"), base + "/b"},
      {dir.File("a/b/c/d/"), base + "/b"},  {dir.File("a/x/../b/new"), base + "/b"},
      {dir.File("a/file-not-folder/y"), base}, {"/", "/"},
      {"", home},                           {"relative/path", home},
  };
  // Without this file its row would pass merely because the path is missing; with it, the row
  // shows that a file is passed over as well.
  qmtest::WriteFile(dir.File("a/file-not-folder"), "");
  Answer(nullptr);
  for (const auto &c : cases) {
    EXPECT_EQ(NearestExistingFolder(c.start), c.opened) << c.start;
    BrowseForFolder(nullptr, "t", c.start);
    EXPECT_EQ(selection_, c.opened) << c.start;
  }
}

TEST_F(FolderBrowser, CancelGivesEmptyText) {
  Answer(nullptr);
  EXPECT_EQ(BrowseForFolder(nullptr, "Select Output folder:"), "");
  EXPECT_EQ(title_, "Select Output folder:");
  EXPECT_TRUE(rootless_);
}

TEST_F(FolderBrowser, ChosenFolderIsTrimmedOfBlanksAndControls) {
  qmtest::ScratchDir dir;
  // The leading blank and tab stand after the last slash, inside the full path, so only the two
  // characters at the end are trimmed.
  const std::string folder = dir.File(" \tTakes\x01 ");
  std::filesystem::create_directory(folder);
  Answer(folder.c_str());
  EXPECT_EQ(BrowseForFolder(nullptr, "t"), folder.substr(0, folder.size() - 2))
      << "trailing control character and blank removed";
}

TEST_F(FolderBrowser, SomethingThatIsNoFolderGivesEmptyText) {
  qmtest::ScratchDir dir;
  const std::string file = dir.File("f");
  qmtest::WriteFile(file, "");
  Answer(file.c_str());
  EXPECT_EQ(BrowseForFolder(nullptr, "t"), "");
}

} // namespace
