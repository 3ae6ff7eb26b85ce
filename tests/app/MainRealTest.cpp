// The built program under a real X server and the private sound server,
// watched from outside as another X client. Each test runs a copy of the
// program from a scratch directory, so that nothing is written beside the
// build's binary, with a runtime directory of its own for the single-instance
// socket.
#include "support/FifoFeeder.h"
#include "support/Scratch.h"
#include "support/SoundFile.h"
#include "support/WaveCapture.h"
#include "support/XClient.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using qmtest::WaitFor;
using qmtest::XClient;
using qmtest::XDoTool;
using qmtest::XK_F5;
using qmtest::XK_F6;
using qmtest::XK_F8;

class MainReal : public testing::Test {
protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY") ||
        qEnvironmentVariableIsEmpty("PULSE_SERVER"))
      GTEST_SKIP() << "needs an X display (DISPLAY) and the private sound "
                      "server (PULSE_SERVER)";
    x_ = std::make_unique<XClient>();
    ASSERT_TRUE(x_->Ok());
    ASSERT_TRUE(runtime_.isValid());
    fs::create_directories(dir_.File("bin"));
    fs::copy_file(QM_PROGRAM, Program());
    ASSERT_FALSE(x_->MainWindow(false)) << "another Quillmarsh is on this display";
  }

  void TearDown() override {
    for (auto &p : processes_)
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
  }

  std::string Program() const { return dir_.File("bin/quillmarsh"); }

  QProcess &Start(const QString &pulseServer = qEnvironmentVariable("PULSE_SERVER"),
                  const std::function<void()> &inChild = {}) {
    auto &p = *processes_.emplace_back(std::make_unique<QProcess>());
    if (inChild)
      p.setChildProcessModifier(inChild);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    // Recordings made with the default save directory land in the scratch.
    env.insert("HOME", QString::fromStdString(dir_.File("home")));
    env.insert("PULSE_SERVER", pulseServer);
    if (environment_)
      environment_(env);
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(Program()), {});
    EXPECT_TRUE(p.waitForStarted(5000));
    return p;
  }

  xcb_window_t WaitForMainWindow() { return qmtest::WaitForMainWindow(*x_); }

  void CloseAndExpectExitZero(QProcess &p, xcb_window_t w) {
    qmtest::CloseAndExpectExitZero(*x_, p, w);
  }

  qmtest::ScratchDir dir_;
  QTemporaryDir runtime_;
  // Changes a test makes to the environment of the programs it starts.
  std::function<void(QProcessEnvironment &)> environment_;
  std::unique_ptr<XClient> x_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(MainReal, ASecondStartEndsAndBringsTheFirstToTheFrontOrRestoresIt) {
  QProcess &first = Start();
  const xcb_window_t main = WaitForMainWindow();
  EXPECT_EQ(x_->Text(main, x_->Atom("_NET_WM_ICON_NAME")), "Quillmarsh")
      << "the task bar shows the application title";
  const xcb_window_t cover = x_->OwnWindow(300, 200);
  ASSERT_TRUE(x_->Above(cover, main));

  QProcess &second = Start();
  ASSERT_TRUE(second.waitForFinished(10000)) << "the second start did not end";
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(WaitFor([&] { return x_->Above(main, cover); }))
      << "the running instance did not come to the front";
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_EQ(x_->MainWindow(false), main) << "one instance, one main window";

  x_->Iconify(main);
  ASSERT_TRUE(WaitFor([&] { return !x_->Viewable(main); }));
  // Gives the program time to take in its new WM_STATE before the restore
  // message comes by the other way.
  QThread::msleep(500);
  QProcess &third = Start();
  ASSERT_TRUE(third.waitForFinished(10000));
  EXPECT_EQ(third.exitCode(), 0);
  EXPECT_TRUE(WaitFor([&] { return x_->Viewable(main); }))
      << "the minimised instance was not restored";

  CloseAndExpectExitZero(first, main);
  EXPECT_FALSE(fs::exists(dir_.File("bin/quillmarsh.ini")))
      << "a program only started and closed writes no settings";
}

// Both check for a running instance before either has claimed the instance
// socket. The one that claims it second hands over and ends before it shows
// its window or writes a file.
TEST_F(MainReal, OfTwoStartsAtOnceOneEndsAndTheOtherIsTheOneInstance) {
  QProcess &a = Start();
  QProcess &b = Start();
  QProcess *ended = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    for (QProcess *p : {&a, &b})
      if (p->waitForFinished(10) || p->state() == QProcess::NotRunning)
        ended = p;
    return ended != nullptr;
  })) << "both starts run as instances";
  EXPECT_EQ(ended->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(ended->exitCode(), 0);
  QProcess &instance = ended == &a ? b : a;
  const xcb_window_t main = WaitForMainWindow();
  EXPECT_EQ(instance.state(), QProcess::Running);
  EXPECT_EQ(x_->MainWindow(false), main) << "one instance, one main window";
  std::vector<std::string> files;
  for (const auto &entry : fs::directory_iterator(dir_.File("bin")))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"quillmarsh"});
  CloseAndExpectExitZero(instance, main);
}

TEST_F(MainReal, TheHotKeysReachTheProgramWhileAnotherWindowHasTheFocus) {
  QProcess &program = Start();
  const xcb_window_t main = WaitForMainWindow();
  x_->OwnWindow(40, 40);
  x_->Focus();
  QThread::msleep(200);
  x_->PressesInOwnWindow();

  XDoTool({"key", "F8", "F5", "F6", "F7", "F8"});
  const std::vector<xcb_keycode_t> got = x_->PressesInOwnWindow(2);
  const xcb_keycode_t f8 = x_->KeyCode(XK_F8);
  EXPECT_EQ(got, (std::vector<xcb_keycode_t>{f8, f8}))
      << "F5, F6 and F7 went to the program, not to the focused window";
  EXPECT_EQ(program.state(), QProcess::Running);

  CloseAndExpectExitZero(program, main);
  x_->Focus();
  XDoTool({"key", "F5"});
  EXPECT_EQ(x_->PressesInOwnWindow(1),
            (std::vector<xcb_keycode_t>{x_->KeyCode(XK_F5)}))
      << "released when the program closed";
}

TEST_F(MainReal, AKeyAnotherClientHoldsOpensNoBoxAndTheProgramStarts) {
  ASSERT_TRUE(x_->GrabKey(XK_F6));
  QProcess &program = Start();
  const xcb_window_t main = WaitForMainWindow();
  EXPECT_TRUE(x_->Windows("Quillmarsh", "_NET_WM_WINDOW_TYPE_DIALOG", false).empty())
      << "no message box";
  CloseAndExpectExitZero(program, main);
  const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
  EXPECT_FALSE(errors.contains("XCB error") || errors.contains("BadAccess"))
      << errors.toStdString();
}

TEST_F(MainReal, WithoutASoundServerTheBoxShowsAndClosingItEndsTheProgram) {
  QProcess &program = Start("unix:" + QString::fromStdString(dir_.File("no-server")));
  std::vector<xcb_window_t> boxes;
  ASSERT_TRUE(WaitFor([&] {
    boxes = x_->Windows("Quillmarsh", "_NET_WM_WINDOW_TYPE_DIALOG", true);
    return !boxes.empty();
  })) << "no message box";
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(x_->MainWindow(false)) << "no main window is created";
  EXPECT_EQ(program.state(), QProcess::Running) << "the box waits for the user";

  x_->Close(boxes.front());
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_FALSE(fs::exists(dir_.File("bin/quillmarsh.ini")));
}


// Without a runtime directory the instance socket lies in a directory of the
// user's own under the temporary directory. One made beforehand open to
// everybody, with a socket listening in it that anybody could have put
// there, is not used: the program neither hands over to that socket nor
// runs without a word.
TEST_F(MainReal, AnUnsafeSocketDirectoryIsNeitherHandedOverToNorPassedOverInSilence) {
  // Short enough for a socket name: the runtime directory stands in.
  const std::string temp = runtime_.path().toStdString() + "/tmp";
  const std::string directory = temp + "/Quillmarsh-" + std::to_string(::getuid());
  fs::create_directories(directory);
  fs::permissions(directory, fs::perms::all);
  QLocalServer planted;
  ASSERT_TRUE(planted.listen(QString::fromStdString(directory + "/Quillmarsh.instance")));
  environment_ = [&](QProcessEnvironment &env) {
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", QString::fromStdString(temp));
  };
  QProcess &program = Start();
  const xcb_window_t main = WaitForMainWindow();
  std::vector<xcb_window_t> boxes;
  ASSERT_TRUE(WaitFor([&] {
    return !(boxes = x_->Windows("Quillmarsh", "_NET_WM_WINDOW_TYPE_DIALOG", true))
                .empty();
  })) << "the user is not told";
  EXPECT_EQ(program.state(), QProcess::Running) << "not handed over";
  EXPECT_FALSE(planted.hasPendingConnections());
  x_->Close(boxes.front());
  ASSERT_TRUE(WaitFor([&] {
    return x_->Windows("Quillmarsh", "_NET_WM_WINDOW_TYPE_DIALOG", true).empty();
  }));
  CloseAndExpectExitZero(program, main);
}

// A recording made only with the hot keys while another window has the
// focus, its microphone fed with a tone: the recording is exactly the fed
// frames (the microphone delivers nothing while nothing is fed, and nothing
// is fed while paused), the list file holds its path and the time from F5 to
// the last tick before F7, and a restart loads it as a row.
class RecordReal : public MainReal {
protected:
  void SetUp() override {
    MainReal::SetUp();
    if (IsSkipped())
      return;
    if (qEnvironmentVariableIsEmpty("QM_TEST_FIFO"))
      GTEST_SKIP() << "needs the microphone's FIFO (QM_TEST_FIFO)";
    fifo_ = qEnvironmentVariable("QM_TEST_FIFO").toStdString();
    qmtest::DrainMicrophone();
  }

  void WriteSettings(const std::string &keys) {
    qmtest::WriteFile(dir_.File("bin/quillmarsh.ini"),
                      "[Options]\r\nsavepath=" + dir_.File("rec/") + "\r\n" + keys);
  }

  std::string Title(xcb_window_t main) {
    return x_->Text(main, x_->Atom("_NET_WM_ICON_NAME"));
  }

  // Feeds frames of a 440 Hz tone and waits until the program has had them.
  void Feed(std::uint64_t frames) {
    qmtest::FifoFeeder feeder(fifo_, qmtest::FeedSignal::Sine, frames);
    feeder.WaitUntilDone();
    ASSERT_EQ(feeder.Error(), "");
    for (std::uint64_t i = 0; i < frames; ++i)
      fed_.push_back(feeder.Frame(i));
    QThread::msleep(600);
  }

  using Clock = std::chrono::steady_clock;

  // F5, a tone, F6, a while, F6, more tone, F7; gives the time from F5 to F7.
  std::chrono::milliseconds RecordWithHotKeys(xcb_window_t main, std::uint64_t before,
                                              std::uint64_t after) {
    x_->OwnWindow(40, 40);
    x_->Focus();
    const auto start = Clock::now();
    XDoTool({"key", "F5"});
    EXPECT_TRUE(WaitFor([&] { return Title(main).starts_with(" 00:"); }))
        << "the task bar shows no elapsed time";
    Feed(before);
    XDoTool({"key", "F6"});
    QThread::msleep(300);
    const std::string paused = Title(main);
    QThread::msleep(700);
    EXPECT_EQ(Title(main), paused) << "the elapsed time stands still while paused";
    XDoTool({"key", "F6"});
    EXPECT_TRUE(WaitFor([&] { return Title(main) != paused; }))
        << "the elapsed time goes on after the resume";
    Feed(after);
    XDoTool({"key", "F7"});
    const auto stop = Clock::now();
    EXPECT_TRUE(WaitFor([&] { return Title(main) == "Quillmarsh"; }));
    return std::chrono::duration_cast<std::chrono::milliseconds>(stop - start);
  }

  // F5, then the tone; the recording runs on.
  void RecordAndFeed(xcb_window_t main, std::uint64_t frames) {
    XDoTool({"key", "F5"});
    EXPECT_TRUE(WaitFor([&] { return Title(main).starts_with(" 00:"); }))
        << "no recording started";
    Feed(frames);
  }

  // A new run: no recordings, no list file, a microphone with nothing left
  // of the run before.
  void Fresh(const std::string &keys) {
    fs::remove_all(dir_.File("rec"));
    fs::remove(dir_.File("bin/list.tmp"));
    fed_.clear();
    qmtest::DrainMicrophone();
    WriteSettings(keys);
  }

  std::vector<xcb_window_t> Boxes() {
    return x_->Windows("Quillmarsh", "_NET_WM_WINDOW_TYPE_DIALOG", true);
  }

  // The list file's two lines, once they are there.
  std::vector<std::string> ListLines() {
    std::vector<std::string> lines;
    WaitFor([&] {
      lines.clear();
      const std::string list = fs::exists(dir_.File("bin/list.tmp"))
                                   ? qmtest::ReadFile(dir_.File("bin/list.tmp"))
                                   : std::string();
      for (std::size_t at = 0, end; (end = list.find("\r\n", at)) != std::string::npos;
           at = end + 2)
        lines.push_back(list.substr(at, end - at));
      return lines.size() >= 2;
    });
    return lines;
  }

  // The list's time text against the time the keys took: the last tick
  // comes up to 100 ms before the stop, and the keys take their time to
  // arrive.
  static void ExpectListTime(const std::string &text, std::chrono::milliseconds wall) {
    int h = 0, m = 0, sec = 0, ms = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &sec, &ms), 4) << text;
    const long listed = ((h * 60L + m) * 60 + sec) * 1000 + ms;
    EXPECT_NEAR(double(listed), double(wall.count()), 400.0) << text;
  }

  // Closing the program rewrites the list file from its rows; a row it had
  // not loaded would be missing there. The file is left with LF line ends,
  // which only a rewrite turns back into CR LF.
  void ExpectRowAfterRestart(const std::vector<std::string> &lines) {
    qmtest::WriteFile(dir_.File("bin/list.tmp"), lines[0] + "\n" + lines[1] + "\n");
    QProcess &again = Start();
    const xcb_window_t main = WaitForMainWindow();
    CloseAndExpectExitZero(again, main);
    EXPECT_EQ(qmtest::ReadFile(dir_.File("bin/list.tmp")),
              lines[0] + "\r\n" + lines[1] + "\r\n");
  }

  std::string fifo_;
  std::vector<qmtest::FeedFrame> fed_; // every frame fed, in order
};

// Upward crossings of the left channel through a band around zero, per
// second, leaving out the first and last tenth of a second.
double ToneFrequency(const qmtest::DecodedSound &d) {
  const std::size_t frames = d.Frames();
  const std::size_t margin = std::size_t(d.rate / 10);
  if (frames <= 2 * margin)
    return 0;
  int crossings = 0;
  bool below = false;
  for (std::size_t i = margin; i < frames - margin; ++i) {
    const short v = d.samples[i * std::size_t(d.channels)];
    if (below && v > 1000) {
      ++crossings;
      below = false;
    } else if (v < -1000) {
      below = true;
    }
  }
  return crossings * double(d.rate) / double(frames - 2 * margin);
}

constexpr std::uint64_t kBefore = 2 * qmtest::kFeedRate + 4410;
constexpr std::uint64_t kAfter = qmtest::kFeedRate + 22050;

TEST_F(RecordReal, AnMp3MadeWithTheHotKeysIsTheFedToneListedAndKept) {
  WriteSettings("");
  QProcess &program = Start();
  const xcb_window_t main = WaitForMainWindow();
  const auto wall = RecordWithHotKeys(main, kBefore, kAfter);

  const std::vector<std::string> lines = ListLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], dir_.File("rec/Untitled.mp3"));
  ExpectListTime(lines[1], wall);
  CloseAndExpectExitZero(program, main);

  const qmtest::DecodedSound d = qmtest::DecodeSound(dir_.File("rec/Untitled.mp3"));
  EXPECT_EQ(d.rate, 44100);
  EXPECT_EQ(d.channels, 2);
  // The encoder's delay and padding add less than two frames of 1152.
  EXPECT_NEAR(double(d.Frames()), double(kBefore + kAfter), 2304.0);
  EXPECT_NEAR(ToneFrequency(d), 440.0, 4.0);
  ExpectRowAfterRestart(lines);
}

TEST_F(RecordReal, AWavMadeWithTheHotKeysHoldsExactlyTheFedFrames) {
  WriteSettings("outputmp3=0\r\noutputwav=1\r\n");
  QProcess &program = Start();
  const xcb_window_t main = WaitForMainWindow();
  const auto wall = RecordWithHotKeys(main, kBefore, kAfter);

  const std::vector<std::string> lines = ListLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], dir_.File("rec/Untitled.wav"));
  ExpectListTime(lines[1], wall);
  CloseAndExpectExitZero(program, main);

  const qmtest::DecodedSound d = qmtest::DecodeSound(dir_.File("rec/Untitled.wav"));
  EXPECT_EQ(d.rate, 44100);
  ASSERT_EQ(d.channels, 2);
  ASSERT_EQ(d.Frames(), fed_.size());
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < fed_.size(); ++i)
    mismatches += d.samples[2 * i] != fed_[i].left || d.samples[2 * i + 1] != fed_[i].right;
  EXPECT_EQ(mismatches, 0u);
  EXPECT_NEAR(ToneFrequency(d), 440.0, 4.0);
  ExpectRowAfterRestart(lines);
}

// What a logout, a shutdown or a closed terminal sends: the program closes
// as Exit does, so the recording is stopped, finished and listed.
TEST_F(RecordReal, ASignalThatEndsTheSessionFinishesAndListsTheRecording) {
  const struct {
    int signal;
    bool wav;
  } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}, {SIGHUP, true}};
  constexpr std::uint64_t kFed = 2 * qmtest::kFeedRate + 22050;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.wav ? ", WAV" : ", MP3"));
    Fresh(c.wav ? "outputmp3=0\r\noutputwav=1\r\n" : "");
    QProcess &program = Start();
    const xcb_window_t main = WaitForMainWindow();
    RecordAndFeed(main, kFed);
    ASSERT_EQ(::kill(pid_t(program.processId()), c.signal), 0);
    ASSERT_TRUE(program.waitForFinished(10000)) << "did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const std::string path = dir_.File(c.wav ? "rec/Untitled.wav" : "rec/Untitled.mp3");
    const std::vector<std::string> lines = ListLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], path);
    EXPECT_TRUE(lines[1].starts_with("00:00:0")) << lines[1];
    EXPECT_FALSE(fs::exists(dir_.File("bin/recording.journal")));
    const qmtest::DecodedSound d = qmtest::DecodeSound(path);
    ASSERT_EQ(d.channels, 2);
    if (c.wav)
      EXPECT_EQ(d.Frames(), kFed) << "every fed frame";
    else
      EXPECT_NEAR(double(d.Frames()), double(kFed), 2304.0);
    EXPECT_NEAR(ToneFrequency(d), 440.0, 4.0);
  }
}

// kill -9 stands in for a crash or a power loss: the next start lists the
// recording with the duration its file holds, and the file decodes to all
// the tone but at most the second being captured.
TEST_F(RecordReal, AKilledRecordingIsListedAtTheNextStartWithAllButItsLastSecond) {
  constexpr std::uint64_t kFed = 2 * qmtest::kFeedRate + 22050;
  const struct {
    const char *keys, *file;
    int rate;
    // What the codec may still have held of the last buffer written, and
    // what it adds at the start and the end.
    double heldSeconds, addedSeconds;
  } cases[] = {
      {"", "Untitled.mp3", 44100, 0, 2304.0 / 44100},
      {"outputmp3=0\r\noutputwav=1\r\n", "Untitled.wav", 44100, 0, 0},
      {"outputflac=1\r\n", "Untitled.flac", 44100, 4096.0 / 44100, 0},
      {"outputopus=1\r\n", "Untitled.opus", 48000, 0.13, 0.08},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    Fresh(c.keys);
    QProcess &killed = Start();
    RecordAndFeed(WaitForMainWindow(), kFed);
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(10000));
    ASSERT_FALSE(fs::exists(dir_.File("bin/list.tmp"))) << "nothing was listed";

    QProcess &next = Start();
    const xcb_window_t main = WaitForMainWindow();
    std::vector<xcb_window_t> boxes;
    ASSERT_TRUE(WaitFor([&] { return !(boxes = Boxes()).empty(); }))
        << "the user is not told";
    EXPECT_EQ(boxes.size(), 1u);
    const std::string path = dir_.File(std::string("rec/") + c.file);
    const std::vector<std::string> lines = ListLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], path);
    x_->Close(boxes.front());
    ASSERT_TRUE(WaitFor([&] { return Boxes().empty(); }));
    CloseAndExpectExitZero(next, main);
    EXPECT_EQ(qmtest::ReadFile(dir_.File("bin/list.tmp")),
              lines[0] + "\r\n" + lines[1] + "\r\n");
    EXPECT_FALSE(fs::exists(dir_.File("bin/recording.journal")));

    const qmtest::DecodedSound d = qmtest::DecodeSound(path);
    ASSERT_EQ(d.channels, 2);
    EXPECT_EQ(d.rate, c.rate);
    const double seconds = double(d.Frames()) / c.rate;
    const double fed = double(kFed) / qmtest::kFeedRate;
    EXPECT_GE(seconds, fed - 1 - c.heldSeconds);
    EXPECT_LE(seconds, fed + c.addedSeconds);
    EXPECT_NEAR(ToneFrequency(d), 440.0, 4.0);
    int h = 0, m = 0, sec = 0, ms = 0;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "%d:%d:%d.%d", &h, &m, &sec, &ms), 4);
    EXPECT_NEAR(((h * 60.0 + m) * 60 + sec) * 1000 + ms,
                seconds * 1000, 60.0)
        << "the listed time is the file's";
  }
}

// The process's file size limit of 0 stands in for a full disk or a used-up
// quota: every write of the program fails.
TEST_F(RecordReal, ARecordOnAFullMediumIsOneMessageAndLeavesNothing) {
  for (const bool wav : {false, true}) {
    SCOPED_TRACE(wav ? "WAV" : "MP3");
    Fresh(wav ? "outputmp3=0\r\noutputwav=1\r\n" : "");
    QProcess &program = Start(qEnvironmentVariable("PULSE_SERVER"), [] {
      const rlimit none{0, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &none);
    });
    const xcb_window_t main = WaitForMainWindow();
    XDoTool({"key", "F5"});
    std::vector<xcb_window_t> boxes;
    ASSERT_TRUE(WaitFor([&] { return !(boxes = Boxes()).empty(); })) << "no message";
    QThread::msleep(1500);
    EXPECT_EQ(Boxes().size(), 1u) << "one message";
    EXPECT_EQ(Title(main), "Quillmarsh") << "no recording runs";
    x_->Close(boxes.front());
    ASSERT_TRUE(WaitFor([&] { return Boxes().empty(); }));
    QThread::msleep(1200);
    EXPECT_TRUE(Boxes().empty()) << "no later write error";
    EXPECT_TRUE(!fs::exists(dir_.File("rec")) || fs::is_empty(dir_.File("rec")))
        << "no file is left";
    CloseAndExpectExitZero(program, main);
    EXPECT_TRUE(!fs::exists(dir_.File("bin/list.tmp")) ||
                fs::is_empty(dir_.File("bin/list.tmp")))
        << "no row is listed";
  }
}

// FLAC is lossless, so it too holds exactly the fed frames; Opus holds the
// tone at 48000 Hz for the fed time, give or take its 80 ms pre-skip. Both
// are named by date and time here and carry their name as their title.
TEST_F(RecordReal, FlacAndOpusMadeWithTheHotKeysAreTheFedSoundNamedByTheirPattern) {
  for (const bool flac : {true, false}) {
    SCOPED_TRACE(flac ? "FLAC" : "Opus");
    Fresh(std::string(flac ? "outputflac=1\r\n" : "outputopus=1\r\n") +
          "namebydate=1\r\nnametemplate=Take %Y\r\n");
    QProcess &program = Start();
    const xcb_window_t main = WaitForMainWindow();
    RecordWithHotKeys(main, kBefore, kAfter);
    const std::vector<std::string> lines = ListLines();
    CloseAndExpectExitZero(program, main);
    const std::string year = std::to_string(QDate::currentDate().year());
    const std::string name = "Take " + year + (flac ? ".flac" : ".opus");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], dir_.File("rec/" + name));

    const qmtest::DecodedSound d = qmtest::DecodeSound(dir_.File("rec/" + name));
    EXPECT_EQ(d.title, "Take " + year);
    ASSERT_EQ(d.channels, 2);
    EXPECT_NEAR(ToneFrequency(d), 440.0, 4.0);
    if (flac) {
      EXPECT_EQ(d.rate, 44100);
      ASSERT_EQ(d.Frames(), fed_.size());
      std::size_t mismatches = 0;
      for (std::size_t i = 0; i < fed_.size(); ++i)
        mismatches +=
            d.samples[2 * i] != fed_[i].left || d.samples[2 * i + 1] != fed_[i].right;
      EXPECT_EQ(mismatches, 0u);
    } else {
      EXPECT_EQ(d.rate, 48000);
      EXPECT_NEAR(double(d.Frames()) / 48000, double(fed_.size()) / 44100, 0.08);
    }
  }
}

} // namespace
