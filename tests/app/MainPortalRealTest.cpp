// The built program with its hot keys carried by the desktop portal: the
// stand-in portal on a private session bus, the private sound server, and
// either the offscreen platform (no X11 display, so the portal is the one
// service there) or a headless Wayland compositor (weston) with the program
// on Qt's Wayland platform. The recordings are made only through the portal's
// Activated signals.
#include "support/FifoFeeder.h"
#include "support/PrivatePortal.h"
#include "support/Scratch.h"
#include "support/SoundFile.h"
#include "support/WaitFor.h"
#include "support/WaveCapture.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

using qmtest::WaitFor;

// A headless weston on a socket of its own in a private runtime directory.
class Weston {
public:
  Weston() : runtime_("/tmp/qm-wl.XXXXXX") {
    p_.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    env.remove("DISPLAY");
    p_.setProcessEnvironment(env);
    p_.start("weston", {"--backend=headless-backend.so", "--socket=qm-wayland",
                        "--idle-time=0", "--no-config", "--width=1024", "--height=768"});
    started_ = p_.waitForStarted(5000) &&
               WaitFor([&] { return fs::exists(runtime_.filePath("qm-wayland").toStdString()); },
                       5000);
  }
  ~Weston() {
    p_.terminate();
    if (!p_.waitForFinished(3000))
      p_.kill();
    p_.waitForFinished(3000);
  }
  Weston(const Weston &) = delete;
  Weston &operator=(const Weston &) = delete;

  bool Started() const { return started_; }
  QString Runtime() const { return runtime_.path(); }
  QString Log() { return QString::fromUtf8(p_.readAll()); }

private:
  QTemporaryDir runtime_;
  QProcess p_;
  bool started_ = false;
};

class MainPortalReal : public testing::Test {
protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") ||
        qEnvironmentVariableIsEmpty("QM_TEST_FIFO"))
      GTEST_SKIP() << "needs the private sound server (PULSE_SERVER, QM_TEST_FIFO)";
    ASSERT_FALSE(bus_.Address().isEmpty()) << bus_.Error().toStdString();
    ASSERT_TRUE(runtime_.isValid());
    fs::create_directories(dir_.File("bin"));
    fs::copy_file(QM_PROGRAM, dir_.File("bin/quillmarsh"));
    qmtest::WriteFile(dir_.File("bin/quillmarsh.ini"),
                      "[Options]\r\nsavepath=" + dir_.File("rec/") +
                          "\r\noutputmp3=0\r\noutputwav=1\r\n");
    fifo_ = qEnvironmentVariable("QM_TEST_FIFO").toStdString();
    qmtest::DrainMicrophone();
  }

  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
  }

  // platform: "offscreen", or "wayland" with the compositor's runtime
  // directory.
  void Start(const QString &platform, const QString &waylandRuntime = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", platform);
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus_.Address());
    env.insert("HOME", QString::fromStdString(dir_.File("home")));
    env.remove("DISPLAY");
    if (waylandRuntime.isEmpty()) {
      env.insert("XDG_RUNTIME_DIR", runtime_.path());
    } else {
      env.insert("XDG_RUNTIME_DIR", waylandRuntime);
      env.insert("WAYLAND_DISPLAY", "qm-wayland");
      // The client's side of the protocol on its standard error, to see the
      // window mapped with its contents.
      env.insert("WAYLAND_DEBUG", "client");
    }
    program_.setProcessEnvironment(env);
    // To a file: unread, a pipe would fill and stop the program.
    program_.setStandardErrorFile(QString::fromStdString(dir_.File("stderr.txt")));
    program_.start(QString::fromStdString(dir_.File("bin/quillmarsh")), {});
    ASSERT_TRUE(program_.waitForStarted(5000));
  }

  // Feeds frames of a 440 Hz tone and waits until the program has had them.
  void Feed(std::uint64_t frames) {
    qmtest::FifoFeeder feeder(fifo_, qmtest::FeedSignal::Sine, frames);
    feeder.WaitUntilDone();
    ASSERT_EQ(feeder.Error(), "");
    fed_ += frames;
    QThread::msleep(600);
  }

  // record, a tone, pause, a while, pause again, more tone, stop: each a
  // press of the portal's shortcut.
  void RecordThroughThePortal() {
    ASSERT_TRUE(bus_.WaitForCall("BindShortcuts", 15000)) << "the program bound no shortcuts";
    QThread::msleep(300);
    ASSERT_TRUE(bus_.Activate("record"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_.File("rec/Untitled.wav")); }))
        << "record started nothing";
    Feed(qmtest::kFeedRate + 22050);
    ASSERT_TRUE(bus_.Activate("pause"));
    QThread::msleep(800);
    ASSERT_TRUE(bus_.Activate("pause"));
    QThread::msleep(300);
    Feed(qmtest::kFeedRate);
    ASSERT_TRUE(bus_.Activate("stop"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_.File("bin/list.tmp")); }))
        << "stop listed nothing";
  }

  void ExpectTheFedTone() {
    const qmtest::DecodedSound d = qmtest::DecodeSound(dir_.File("rec/Untitled.wav"));
    ASSERT_TRUE(d.opened);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.Frames(), fed_) << "exactly the frames fed while recording, none while paused";
    const std::string list = qmtest::ReadFile(dir_.File("bin/list.tmp"));
    EXPECT_EQ(list.substr(0, list.find("\r\n")), dir_.File("rec/Untitled.wav"));
  }

  void EndAndExpectTheSessionClosed() {
    program_.terminate();
    ASSERT_TRUE(program_.waitForFinished(10000));
    EXPECT_EQ(program_.exitCode(), 0);
    EXPECT_TRUE(bus_.WaitForCall("Close ", 3000)) << "the portal session was left open";
  }

  qmtest::PrivatePortal bus_;
  qmtest::ScratchDir dir_;
  QTemporaryDir runtime_;
  QProcess program_;
  std::string fifo_;
  std::uint64_t fed_ = 0;
};

TEST_F(MainPortalReal, WithoutX11ThePortalsShortcutsRecordPauseAndStop) {
  ASSERT_TRUE(bus_.StartPortal());
  Start("offscreen");
  RecordThroughThePortal();
  const QStringList calls = bus_.Calls();
  EXPECT_TRUE(calls.contains(QRegularExpression(
      "^BindShortcuts .* id=record description=Start recording preferred_trigger=F5$")));
  EXPECT_TRUE(calls.contains(QRegularExpression(
      "^BindShortcuts .* id=pause description=Pause or resume recording preferred_trigger=F6$")));
  EXPECT_TRUE(calls.contains(QRegularExpression(
      "^BindShortcuts .* id=stop description=Stop recording preferred_trigger=F7$")));
  ExpectTheFedTone();
  EndAndExpectTheSessionClosed();
}

TEST_F(MainPortalReal, OnWaylandTheWindowMapsAndThePortalRecords) {
  if (QStandardPaths::findExecutable("weston").isEmpty())
    GTEST_SKIP() << "needs weston";
  Weston weston;
  ASSERT_TRUE(weston.Started()) << weston.Log().toStdString();
  ASSERT_TRUE(bus_.StartPortal());
  Start("wayland", weston.Runtime());

  const bool mapped = WaitFor([&] {
    const QString protocol = QString::fromStdString(qmtest::ReadFile(dir_.File("stderr.txt")));
    return protocol.contains("xdg_toplevel@") && protocol.contains(".set_title(\"Quillmarsh\")") &&
           protocol.contains(QRegularExpression("wl_surface@\\d+\\.attach\\(wl_buffer@"));
  });
  ASSERT_TRUE(mapped) << "the main window was not mapped with its contents; the compositor said:\n"
                      << weston.Log().toStdString();
  RecordThroughThePortal();
  ExpectTheFedTone();
  EndAndExpectTheSessionClosed();
}

} // namespace
