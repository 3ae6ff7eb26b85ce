// The check after Stop on the private sound server: the main window records
// the fed microphone, and the check names what went wrong: a file cut short
// outside before the check, and the server stopped for 2 s meanwhile.
#include "app/MainFrm.h"
#include "app/MainWindowFixture.h"
#include "app/RecordingCheck.h"
#include "engine/AudioRecord.h"
#include "platform/MixerBackend.h"
#include "platform/WaveBackend.h"
#include "platform/pulse/InputChoice.h"
#include "support/FifoFeeder.h"
#include "support/Pump.h"
#include "support/TestServer.h"
#include "support/WaveCapture.h"

#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace std::chrono_literals;
using qm::Settings;
using qmtest::FeedSignal;
using qmtest::FifoFeeder;

namespace {

// Records through the main window from the private sound server, where a feeder writes a sine into
// the server's FIFO and time passes for real. SetUp replaces the base fixture's backends, picks
// WAV and shows the window; each test then clicks Record, pumps the event loop, clicks Stop, waits
// in Checked() and reads the message boxes that were collected.
class MainFrmRecordingReal : public qmtest::MainWindowTest {
protected:
  void SetUp() override {
    fifo_ = qmtest::TestServerFifo();
    // A skip here still leads to TearDown, which tests fifo_ again so that the base TearDown does
    // not run without its SetUp.
    if (fifo_.empty())
      GTEST_SKIP() << qmtest::kNeedsTestServer;
    MainWindowTest::SetUp();
    platform::InstallMixerBackend(nullptr);
    platform::InstallWaveBackend(nullptr);
    platform::pulse::ChooseInput({});
    qmtest::DrainMicrophone();
    CreateWindows();
    MainForm->show();
    Settings.SavePath = dir_.File("rec/");
    MainForm->M_WAV->trigger();
  }

  void TearDown() override {
    if (!fifo_.empty())
      MainWindowTest::TearDown();
  }

  // The check starts from the event loop once Stop has returned.
  bool Checked() {
    // Running() is still 0 right after Stop, so without this first pump the wait below could end
    // before the check had begun.
    qmtest::Pump(10ms);
    return qmtest::PumpUntil([&] { return MainForm->Checker->Running() == 0; }, 10s);
  }

  std::string fifo_;
};

TEST_F(MainFrmRecordingReal, AFileCutShortBeforeTheCheckIsNamed) {
  FifoFeeder feeder(fifo_, FeedSignal::Sine);
  MainForm->RecordBtn->click();
  qmtest::Pump(2500ms);
  MainForm->StopBtn->click();
  const std::string file = Settings.SavePath + MainForm->CurrentFileName;
  // Leaves the 44-byte header and 88200 bytes, which is 0.5 s at 176400 bytes per second.
  std::filesystem::resize_file(file, 44 + 176400 / 2);
  ASSERT_TRUE(Checked());
  ASSERT_EQ(boxes_.Boxes().size(), 1u) << feeder.Error();
  EXPECT_NE(boxes_.Boxes()[0].text.find("- it holds 0.5 s of audio, but 2."),
            std::string::npos)
      << boxes_.Boxes()[0].text;
}

TEST_F(MainFrmRecordingReal, TheServerStoppedForTwoSecondsIsNamedAsAGap) {
  const pid_t pid = qmtest::TestServerPid();
  if (pid == 0)
    GTEST_SKIP() << qmtest::kNeedsServerPid;
  FifoFeeder feeder(fifo_, FeedSignal::Sine);
  MainForm->RecordBtn->click();
  qmtest::Pump(1500ms);
  {
    // The server stays stopped only for this scope and runs again at the closing brace, so the
    // last 1.5 s are recorded normally.
    const qmtest::Suspended server(pid);
    qmtest::Pump(2000ms);
  }
  qmtest::Pump(1500ms);
  MainForm->StopBtn->click();
  ASSERT_TRUE(Checked());
  ASSERT_EQ(boxes_.Boxes().size(), 1u)
      << feeder.Error() << MainForm->AudioRecord->Health().Summary().Frames << " "
      << MainForm->AudioRecord->Health().Summary().GapMs;
  const std::string &text = boxes_.Boxes()[0].text;
  EXPECT_NE(text.find("- 1 gap(s) while recording: "), std::string::npos) << text;
  EXPECT_EQ(text.find("it holds"), std::string::npos) << "the file holds what came: " << text;
  const qm::THealthSummary s = MainForm->AudioRecord->Health().Summary();
  // The bounds are wide around the 2000 ms stop because real buffers and scheduling shift what
  // counts as lost.
  EXPECT_GT(s.GapMs, 1300) << text;
  EXPECT_LT(s.GapMs, 2400) << text;
}

TEST_F(MainFrmRecordingReal, ANormalToneIsCheckedWithoutAWord) {
  FifoFeeder feeder(fifo_, FeedSignal::Sine);
  MainForm->RecordBtn->click();
  qmtest::Pump(2500ms);
  MainForm->StopBtn->click();
  ASSERT_TRUE(Checked());
  for (const auto &b : boxes_.Boxes())
    ADD_FAILURE() << b.text;
}

} // namespace
