// Which layout a copy of the program has, told from the folders around its
// executable, and where each layout keeps the options, the recordings list
// and the shared files.
#include "platform/Module.h"
#include "platform/ProgramFiles.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Gives each test its own home and no XDG variables, so the results do not depend on the user's
// environment and no file lands in the real home. The home folder is only named, not made, which
// lets the tests check whether the program makes it.
class ProgramFiles : public testing::Test {
protected:
  void SetUp() override {
    // TearDown pairs saved_ with its own list of names by index, so both lists need the same
    // order.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char *value = std::getenv(name);
      // An unset variable is kept apart from an empty one, so TearDown can unset it again.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", dir_.File("home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    // The path Lay sets is not tied to the test and would otherwise still point into a scratch
    // folder of a test that is over.
    platform::SetExecutablePath("");
    const char *names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        ::setenv(names[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(names[i]);
    }
  }

  // Makes the folders (relative to the scratch directory) and points the
  // executable's path at exe there.
  void Lay(const std::vector<std::string> &folders, const std::string &exe) {
    // The executable itself is never created; the layout has to be told from its path and the
    // folders.
    for (const auto &f : folders)
      fs::create_directories(dir_.File(f));
    platform::SetExecutablePath(dir_.File(exe));
  }

  qmtest::ScratchDir dir_;
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(ProgramFiles, EachLayoutIsToldFromTheFoldersAroundTheExecutable) {
  using platform::ProgramLayout;
  struct Case {
    const char *what;
    std::vector<std::string> folders;
    std::string exe;
    ProgramLayout layout;
  };
  // Installed takes three things together: a folder called bin, share/quillmarsh next to that
  // folder, and no Help beside the executable. The last three cases each miss one of them and fall
  // back to Portable.
  const Case cases[] = {
      {"the build tree", {"build/bin/Help"}, "build/bin/quillmarsh", ProgramLayout::Portable},
      {"an unpacked folder", {"Quillmarsh/Help"}, "Quillmarsh/quillmarsh",
       ProgramLayout::Portable},
      {"a prefix", {"usr/bin", "usr/share/quillmarsh/Help"}, "usr/bin/quillmarsh",
       ProgramLayout::Installed},
      {"a Help folder beside the executable wins",
       {"opt/bin/Help", "opt/share/quillmarsh"}, "opt/bin/quillmarsh",
       ProgramLayout::Portable},
      {"a bin folder without the shared files", {"loose/bin"}, "loose/bin/quillmarsh",
       ProgramLayout::Portable},
      {"shared files but no bin folder", {"odd/tools", "odd/share/quillmarsh"},
       "odd/tools/quillmarsh", ProgramLayout::Portable},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Lay(c.folders, c.exe);
    EXPECT_EQ(platform::CurrentLayout(), c.layout);
  }
}

TEST_F(ProgramFiles, APortableCopyKeepsEveryFileBesideItsExecutable) {
  Lay({"Quillmarsh/Help"}, "Quillmarsh/quillmarsh");
  ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir_.File("data").c_str(), 1);
  // The expected names end in a slash, so a caller can append a file name directly. Both XDG
  // variables are set here to show that a portable copy ignores them.
  const std::string beside = dir_.File("Quillmarsh/");
  EXPECT_EQ(platform::SettingsDirectory(), beside);
  EXPECT_EQ(platform::UserDataDirectory(), beside);
  EXPECT_EQ(platform::SharedDirectory(), beside);
  // Asking for the directories must not make any folder elsewhere either.
  EXPECT_FALSE(fs::exists(dir_.File("config")));
  EXPECT_FALSE(fs::exists(dir_.File("data")));
  EXPECT_FALSE(fs::exists(dir_.File("home")));
}

TEST_F(ProgramFiles, AnInstalledCopyKeepsTheUsersFilesInTheXdgFolders) {
  Lay({"usr/bin", "usr/share/quillmarsh/Help"}, "usr/bin/quillmarsh");
  EXPECT_EQ(platform::SharedDirectory(), dir_.File("usr/share/quillmarsh/"));

  // The variables when they hold absolute paths; the folders are made for
  // this user only.
  ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir_.File("data/").c_str(), 1);
  // Asking for the directory also makes it, so the permission checks have to come after these two
  // calls. The data variable ends in a slash, which must not be doubled in the result.
  EXPECT_EQ(platform::SettingsDirectory(), dir_.File("config/quillmarsh/"));
  EXPECT_EQ(platform::UserDataDirectory(), dir_.File("data/quillmarsh/"));
  for (const char *made : {"config", "config/quillmarsh", "data", "data/quillmarsh"}) {
    SCOPED_TRACE(made);
    struct stat st {};
    ASSERT_EQ(::stat(dir_.File(made).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  // Unset, empty or relative: the home directory's defaults.
  for (const char *value : {static_cast<const char *>(nullptr), "", "relative/dir"}) {
    SCOPED_TRACE(value ? value : "unset");
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
      value ? ::setenv(name, value, 1) : ::unsetenv(name);
    EXPECT_EQ(platform::SettingsDirectory(), dir_.File("home/.config/quillmarsh/"));
    EXPECT_EQ(platform::UserDataDirectory(), dir_.File("home/.local/share/quillmarsh/"));
    // The home folder did not exist before, so the whole chain down to quillmarsh was made.
    EXPECT_TRUE(fs::is_directory(dir_.File("home/.local/share/quillmarsh")));
  }
  EXPECT_FALSE(fs::exists("relative")) << "a relative variable names no folder";
}

// A folder that cannot be made is still named: the write into it then fails
// with the message of the file it writes.
TEST_F(ProgramFiles, AFolderThatCannotBeMadeIsStillNamed) {
  // There is no Help folder under share here, and the copy still counts as installed.
  Lay({"usr/bin", "usr/share/quillmarsh"}, "usr/bin/quillmarsh");
  // A plain file stands where the data folder should be, so no folder can be made below it.
  qmtest::WriteFile(dir_.File("blocked"), "a file, not a folder");
  ::setenv("XDG_DATA_HOME", dir_.File("blocked").c_str(), 1);
  EXPECT_EQ(platform::UserDataDirectory(), dir_.File("blocked/quillmarsh/"));
  // The file in the way is left as it was, not replaced by a folder.
  EXPECT_TRUE(fs::is_regular_file(dir_.File("blocked")));
}

} // namespace
