// The program installed into a scratch prefix with cmake --install (or from
// its Debian package) and run as an ordinary user (not root) with a fresh
// home directory, on the real X display and a private sound server of its
// own: what the user changes and records is kept in the user's XDG folders
// from one run to the next, and the prefix stays as it was installed; and the
// same program as a portable copy, which keeps its files beside itself.
#include "support/FifoFeeder.h"
#include "support/PrivateServer.h"
#include "support/Scratch.h"
#include "support/XClient.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using qmtest::WaitFor;
using qmtest::XDoTool;

// Run as root, the program runs as the overflow user "nobody", whose ids
// exist on every Debian system.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

bool DropToNobody() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNoGroup) == 0 && ::setuid(kNobody) == 0;
}

// Whether this process may start another one under another user: root
// without CAP_SETUID (some containers) may not.
bool CanDropToNobody() {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(DropToNobody() && ::getuid() == kNobody ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Every file and folder below root with its size and change time, to tell
// that nothing was written there.
std::map<std::string, std::string> Snapshot(const fs::path &root) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    files[entry.path().string()] =
        std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_mode);
  }
  return files;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos;
       at = end + 2)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

class InstalledReal : public testing::Test {
protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs an X display (DISPLAY)";
    asRoot_ = ::geteuid() == 0;
    if (asRoot_ && !CanDropToNobody())
      GTEST_SKIP() << "run as root without the right to change the user (CAP_SETUID), "
                      "so the program cannot be run as an ordinary user";
    x_ = std::make_unique<qmtest::XClient>();
    ASSERT_TRUE(x_->Ok());
    ASSERT_FALSE(x_->MainWindow(false)) << "another Quillmarsh is on this display";
    ASSERT_TRUE(server_.Running()) << server_.Error();

    // Below the temporary directory, which every user can reach, rather than
    // the checkout, which another user may not.
    ASSERT_TRUE(root_.isValid());
    ::chmod(root_.path().toLocal8Bit().constData(), 0755);
    Install();
    home_ = Path("home/");
    runtime_ = Path("run/");
    for (const std::string &dir : {home_, runtime_}) {
      fs::create_directory(dir);
      ::chmod(dir.c_str(), 0700);
      if (asRoot_) {
        ASSERT_EQ(::chown(dir.c_str(), kNobody, kNoGroup), 0) << std::strerror(errno);
      }
    }
    if (asRoot_) {
      // The other user reaches the sound server's socket, not what lies
      // beside it.
      const std::string socket = server_.Address().substr(std::string("unix:").size());
      ::chmod(fs::path(socket).parent_path().c_str(), 0711);
    }
  }

  void TearDown() override {
    for (auto &p : processes_)
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    // Writable again, so that the temporary directory can be removed.
    if (root_.isValid())
      for (const auto &entry : fs::recursive_directory_iterator(root_.path().toStdString()))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  }

  std::string Path(const std::string &relative) const {
    return root_.path().toStdString() + "/" + relative;
  }

  // cmake --install into the prefix, which then loses every write permission.
  void Install() {
    QProcess install;
    install.start(QM_CMAKE, {"--install", QM_BUILD_DIR, "--prefix",
                             QString::fromStdString(Path("prefix"))});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    ASSERT_TRUE(fs::is_regular_file(Path("prefix/share/quillmarsh/Help/Help.html")));
    ASSERT_FALSE(fs::exists(Path("prefix/bin/Help")));
    for (const auto &entry : fs::recursive_directory_iterator(Path("prefix")))
      fs::permissions(entry.path(),
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    installed_ = Snapshot(Path("prefix"));
  }

  // The installed program, as the other user when run as root, with the
  // environment of a fresh login: no XDG variables but the runtime folder.
  QProcess &Start(const std::string &program = {}) {
    auto &p = *processes_.emplace_back(std::make_unique<QProcess>());
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("HOME", QString::fromStdString(home_));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
    env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
    env.insert("PULSE_SERVER", QString::fromStdString(server_.Address()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(home_));
    if (asRoot_)
      p.setChildProcessModifier([] {
        if (!DropToNobody())
          ::_exit(126);
      });
    p.start(QString::fromStdString(program.empty() ? Path("prefix/bin/quillmarsh") : program),
            {});
    EXPECT_TRUE(p.waitForStarted(5000));
    return p;
  }

  xcb_window_t WaitForMainWindow() { return qmtest::WaitForMainWindow(*x_); }

  void Close(QProcess &p, xcb_window_t w) { qmtest::CloseAndExpectExitZero(*x_, p, w); }

  std::string Title(xcb_window_t main) {
    return x_->Text(main, x_->Atom("_NET_WM_ICON_NAME"));
  }

  // F5, a second of tone, F7, with another window holding the focus; the
  // recording's journal lies in the list's folder while it runs.
  void Record(xcb_window_t main, const std::string &listFolder) {
    x_->OwnWindow(40, 40);
    x_->Focus();
    XDoTool({"key", "F5"});
    ASSERT_TRUE(WaitFor([&] { return Title(main).starts_with(" 00:"); }))
        << "the recording did not start";
    EXPECT_TRUE(fs::exists(listFolder + "recording.journal"));
    const std::string fifo = server_.Fifo();
    qmtest::FifoFeeder feeder(fifo, qmtest::FeedSignal::Sine, qmtest::kFeedRate);
    feeder.WaitUntilDone();
    ASSERT_EQ(feeder.Error(), "");
    QThread::msleep(300);
    XDoTool({"key", "F7"});
    ASSERT_TRUE(WaitFor([&] { return Title(main) == "Quillmarsh"; }))
        << "the recording did not stop";
  }

  std::string OptionsFile() const { return home_ + ".config/quillmarsh/quillmarsh.ini"; }
  std::string DataFolder() const { return home_ + ".local/share/quillmarsh/"; }
  std::string ListFile() const { return DataFolder() + "list.tmp"; }

  qmtest::PrivateServer server_;
  QTemporaryDir root_;
  bool asRoot_ = false;
  std::string home_;
  std::string runtime_;
  std::map<std::string, std::string> installed_;
  std::unique_ptr<qmtest::XClient> x_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(InstalledReal, TheUsersOptionsAndRecordingsAreKeptInTheXdgFoldersAndThePrefixStaysUnwritten) {
  // First run: WAV chosen in the Options menu (which saves the options at
  // once), then a recording.
  QProcess &first = Start();
  const xcb_window_t main = WaitForMainWindow();
  XDoTool({"windowfocus", "--sync", QString::number(main)});
  XDoTool({"key", "--delay", "200", "alt+o", "Down", "Right", "Down", "Return"});
  ASSERT_TRUE(WaitFor([&] {
    return fs::exists(OptionsFile()) &&
           qmtest::ReadFile(OptionsFile()).find("outputwav=1\r\n") != std::string::npos;
  })) << "the options were not saved in the user's configuration folder";
  Record(main, DataFolder());
  const std::string recording = home_ + "Documents/Untitled.wav";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(ListFile()); }));
  EXPECT_EQ(Lines(qmtest::ReadFile(ListFile())).at(0), recording);
  Close(first, main);
  EXPECT_GT(fs::file_size(recording), 44u) << "the recording holds sound";

  // Second run: the first recording is listed again (closing rewrites the
  // list from the rows, so a row not loaded would be gone) and the next
  // recording is a WAV file too, the options having been kept.
  QProcess &second = Start();
  const xcb_window_t again = WaitForMainWindow();
  Record(again, DataFolder());
  Close(second, again);
  const std::vector<std::string> lines = Lines(qmtest::ReadFile(ListFile()));
  ASSERT_EQ(lines.size(), 4u) << qmtest::ReadFile(ListFile());
  EXPECT_EQ(lines[0], recording);
  EXPECT_EQ(lines[2], home_ + "Documents/Untitled1.wav");

  if (asRoot_) {
    struct stat st {};
    ASSERT_EQ(::stat(OptionsFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody) << "the program ran as the ordinary user";
  }
  EXPECT_EQ(Snapshot(Path("prefix")), installed_) << "the prefix was written";
  for (const char *beside : {"quillmarsh.ini", "list.tmp"})
    EXPECT_FALSE(fs::exists(Path("prefix/bin/") + beside));
}

// The same program unpacked into a folder with its Help folder beside it:
// the options and the list lie beside the executable, as they always have,
// and nothing goes to the XDG folders.
TEST_F(InstalledReal, APortableCopyKeepsItsFilesBesideItsExecutable) {
  const std::string folder = Path("Quillmarsh/");
  fs::create_directories(folder + "Help");
  fs::copy_file(Path("prefix/bin/quillmarsh"), folder + "quillmarsh");
  fs::copy_file(Path("prefix/share/quillmarsh/Help/Help.html"), folder + "Help/Help.html");
  fs::permissions(folder + "quillmarsh", fs::perms::owner_all, fs::perm_options::add);
  if (asRoot_) {
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNoGroup), 0) << std::strerror(errno);
  }

  QProcess &program = Start(folder + "quillmarsh");
  const xcb_window_t main = WaitForMainWindow();
  XDoTool({"windowfocus", "--sync", QString::number(main)});
  XDoTool({"key", "--delay", "200", "alt+o", "Down", "Right", "Down", "Return"});
  ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "quillmarsh.ini"); }))
      << "the options were not saved beside the executable";
  Record(main, folder);
  Close(program, main);
  const std::vector<std::string> lines = Lines(qmtest::ReadFile(folder + "list.tmp"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], home_ + "Documents/Untitled.wav");
  EXPECT_FALSE(fs::exists(home_ + ".config/quillmarsh"));
  EXPECT_FALSE(fs::exists(home_ + ".local/share/quillmarsh"));
}

std::string Output(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit ||
      p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: "
                  << p.readAllStandardError().toStdString();
    return {};
  }
  return p.readAllStandardOutput().toStdString();
}

// The Debian package made by CPack from this build, unpacked into a scratch
// root as dpkg would lay it out: it names the libraries and the platform
// plugin the program needs, and its copy starts as an installed one.
TEST_F(InstalledReal, TheDebianPackageUnpacksToACopyThatStarts) {
  const QString packages = QString::fromStdString(Path("packages"));
  Output(QM_CPACK, {"--config", QM_BUILD_DIR "/CPackConfig.cmake", "-B", packages});
  std::string deb;
  for (const auto &entry : fs::directory_iterator(packages.toStdString()))
    if (entry.path().extension() == ".deb")
      deb = entry.path().string();
  ASSERT_FALSE(deb.empty()) << "no package was made";
  const std::string depends =
      Output("dpkg-deb", {"--field", QString::fromStdString(deb), "Depends"});
  for (const char *needed : {"qt6-qpa-plugins", "libqt6widgets6", "libpulse0",
                             "libmp3lame0", "libsndfile1", "libmpg123-0", "libxcb1"})
    EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;

  const std::string root = Path("root/");
  Output("dpkg", {"-x", QString::fromStdString(deb), QString::fromStdString(root)});
  const std::string program = root + "usr/bin/quillmarsh";
  for (const char *file : {"usr/share/quillmarsh/Help/Help.html",
                           "usr/share/applications/org.example.Quillmarsh.desktop",
                           "usr/share/metainfo/org.example.Quillmarsh.metainfo.xml",
                           "usr/share/icons/hicolor/scalable/apps/org.example.Quillmarsh.svg",
                           "usr/share/icons/hicolor/16x16/apps/org.example.Quillmarsh.png",
                           "usr/share/icons/hicolor/256x256/apps/org.example.Quillmarsh.png",
                           "usr/share/man/man1/quillmarsh.1.gz",
                           "usr/share/doc/quillmarsh/copyright"})
    EXPECT_TRUE(fs::is_regular_file(root + file)) << file;
  EXPECT_EQ(Output(QString::fromStdString(program), {"--version"}).substr(0, 11),
            "Quillmarsh ");

  QProcess &copy = Start(program);
  const xcb_window_t main = WaitForMainWindow();
  Close(copy, main);
  EXPECT_TRUE(fs::is_directory(home_ + ".local/share/quillmarsh"))
      << "the unpacked copy runs as an installed one";
  EXPECT_FALSE(fs::exists(root + "usr/bin/list.tmp"));
}

} // namespace
