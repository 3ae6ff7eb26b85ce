// The main window's recording line, volume and level meter against the
// private sound server: the line list holds the server's sources, the line
// chosen is the one recorded at once while the server's default source stays
// as it was, a chosen source that is gone makes Record refuse naming it, an
// outside volume change is followed and the write-back ends, and the meter
// shows the tone fed into the microphone while it is recorded, nothing for
// silence, and stands still while paused.
#include "app/MainFrm.h"

#include "app/MainWindowFixture.h"
#include "app/RecordingCheck.h"
#include "engine/AudioRecord.h"
#include "mixer/AMixer.h"
#include "platform/Mixer.h"
#include "platform/MixerBackend.h"
#include "platform/WaveBackend.h"
#include "platform/meter/MMLevel.h"
#include "platform/meter/MMWaveIn.h"
#include "platform/pulse/InputChoice.h"
#include "support/FifoFeeder.h"
#include "support/Pump.h"
#include "support/Shell.h"
#include "support/SoundFile.h"
#include "support/TestServer.h"
#include "support/WaveCapture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using qm::Settings;
using qmtest::Pump;
using qmtest::PumpUntil;
using qmtest::Shell;

namespace {

// Runs the event loop until counter has not moved for half a second; false
// when it still moves after ten seconds.
bool Settles(const int &counter) {
  QElapsedTimer total;
  total.start();
  int seen = -1;
  while (seen != counter) {
    if (total.elapsed() > 10000)
      return false;
    seen = counter;
    Pump(500ms);
  }
  return true;
}

class MainFrmSourceReal : public qmtest::MainWindowTest {
protected:
  void SetUp() override {
    fifo_ = qmtest::TestServerFifo();
    if (fifo_.empty())
      GTEST_SKIP() << qmtest::kNeedsTestServer;
    MainWindowTest::SetUp();
    platform::InstallMixerBackend(nullptr);
    platform::InstallWaveBackend(nullptr);
    platform::pulse::ChooseInput({});
    Restore();
  }

  void TearDown() override {
    if (fifo_.empty())
      return;
    MainWindowTest::TearDown();
    platform::pulse::ChooseInput({});
    Restore();
  }

  static void Restore() {
    Shell("pactl set-default-source qm_mic");
    Shell("pactl set-source-volume qm_mic 100%");
    Shell("pactl set-source-volume qm_out.monitor 100%");
  }

  void Start() {
    CreateWindows();
    MainForm->show();
    Settings.SavePath = dir_.File("rec/");
  }

  void Choose(int index) {
    MainForm->ComboBox->setCurrentIndex(index);
    emit MainForm->ComboBox->activated(index);
  }

  int IndexOf(const std::string &name) const {
    return MainForm->ComboBox->findText(QString::fromStdString(name));
  }

  // Records for about a second into a WAV file and gives the largest sample.
  int RecordPeak() {
    Settings.OutputMp3 = false;
    Settings.OutputWav = true;
    const std::filesystem::path dir = dir_.File("rec/");
    std::filesystem::remove_all(dir);
    MainForm->RecordBtn->click();
    if (!MainForm->AudioRecord->Active()) {
      ADD_FAILURE() << "the recording did not start";
      return -1;
    }
    Pump(1000ms);
    MainForm->StopBtn->click();
    // The check after Stop reads the file; the next take removes it.
    Pump(10ms);
    EXPECT_TRUE(PumpUntil([&] { return MainForm->Checker->Running() == 0; }));
    int peak = -1;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
      for (short v : qmtest::DecodeSound(entry.path().string()).samples)
        peak = std::max(peak, std::abs(int(v)));
    return peak;
  }

  // The volume the mixer component reads for the line shown.
  int ShownLineVolume() {
    int left = -1, right = -1, mute = -1;
    bool stereo, volumeDisabled, muteDisabled, isSelect;
    MainForm->Mixer->GetLineVolume(1, MainForm->ComboBox->currentIndex(), left, right,
                                   mute, stereo, volumeDisabled, muteDisabled, isSelect);
    return left;
  }

  std::string fifo_;
};

TEST_F(MainFrmSourceReal, TheLineListShowsTheServersSourcesWithTheDefaultFirst) {
  Start();
  ASSERT_EQ(MainForm->ComboBox->count(), 2);
  EXPECT_EQ(MainForm->ComboBox->itemText(0), "Microphone");
  EXPECT_EQ(MainForm->ComboBox->itemText(1), "Monitor of Output");
  EXPECT_EQ(MainForm->ComboBox->currentIndex(), 0);
  EXPECT_EQ(MainForm->TrackBar->value(), 65535) << "the microphone at 100 %";
  EXPECT_EQ(Shell("pactl get-default-source"), "qm_mic") << "start-up changes nothing";
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(MainFrmSourceReal, TheChosenLineIsRecordedAtOnceAndTheDefaultSourceStays) {
  qmtest::DrainMicrophone();
  qmtest::FifoFeeder tone(fifo_, qmtest::FeedSignal::Sine, 0, 1000);
  Start();
  // Both lines at 100 %: choosing moves no thumb.
  Choose(IndexOf("Monitor of Output"));
  EXPECT_EQ(MainForm->TrackBar->value(), 65535);
  EXPECT_LT(RecordPeak(), 100) << "nothing plays: the monitor is silent";
  EXPECT_EQ(Shell("pactl get-default-source"), "qm_mic");

  Choose(IndexOf("Microphone"));
  EXPECT_GT(RecordPeak(), 8000) << "the tone fed into the microphone";
  EXPECT_EQ(Shell("pactl get-default-source"), "qm_mic");

  // Using the track bar sets the chosen line's volume and nothing else.
  Choose(IndexOf("Monitor of Output"));
  QTest::keyClick(MainForm->TrackBar, Qt::Key_PageDown);
  EXPECT_EQ(ShownLineVolume(), 65535 - 10);
  EXPECT_NE(Shell("pactl get-source-volume qm_mic").find(" 100% "), std::string::npos)
      << "the other line keeps its volume";
  EXPECT_EQ(Shell("pactl get-default-source"), "qm_mic");
  EXPECT_LT(RecordPeak(), 100);
  // Only the check after Stop says so.
  for (const auto &b : boxes_.Boxes())
    EXPECT_NE(b.text.find("it holds only silence"), std::string::npos) << b.text;
}

TEST_F(MainFrmSourceReal, AChosenSourceThatIsGoneMakesRecordRefuseNamingIt) {
  const std::string module = Shell("pactl load-module module-null-sink sink_name=qm_extra "
                                   "sink_properties=device.description=Headset");
  Start();
  const int headset = IndexOf("Monitor of Headset");
  ASSERT_GE(headset, 0);
  Choose(headset);
  Shell("pactl unload-module " + module);
  Pump(200ms);
  MainForm->RecordBtn->click();
  EXPECT_FALSE(MainForm->AudioRecord->Active());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("\"Monitor of Headset\""), std::string::npos)
      << boxes_.Boxes()[0].text;
  EXPECT_TRUE(MainForm->RecordBtn->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(dir_.File("rec/Untitled.mp3")));
  EXPECT_EQ(Shell("pactl get-default-source"), "qm_mic");
}

TEST_F(MainFrmSourceReal, AnOutsideVolumeChangeMovesTheTrackBarAndTheChainEnds) {
  Start();
  int events = 0;
  const qm::TMixerChange handler = MainForm->Mixer->OnControlChange();
  MainForm->Mixer->SetOnControlChange([&](QObject *sender, int mixer, int id) {
    ++events;
    handler(sender, mixer, id);
  });
  ASSERT_TRUE(Settles(events));
  ASSERT_EQ(MainForm->TrackBar->value(), 65535);

  Shell("pactl set-source-volume qm_mic 30%");
  EXPECT_TRUE(PumpUntil([&] { return MainForm->TrackBar->value() != 65535; }, 5000ms));
  EXPECT_TRUE(Settles(events)) << "the notifications end";
  EXPECT_EQ(MainForm->TrackBar->value(), ShownLineVolume());
  EXPECT_NE(Shell("pactl get-source-volume qm_mic").find(" 30% "), std::string::npos)
      << "the value written back is the one read";
}

TEST_F(MainFrmSourceReal, TheMeterShowsTheRecordedToneAndStandsStillWhilePaused) {
  Start();
  platform::TMMLevel &meter = *MainForm->MMLevel2;
  qmtest::FifoFeeder tone(fifo_, qmtest::FeedSignal::Sine, 0, 1000);
  MainForm->RecordBtn->click();
  ASSERT_TRUE(MainForm->AudioRecord->Active());
  EXPECT_TRUE(PumpUntil([&] { return meter.Level() > 80; }, 3000ms))
      << "a tone at -6 dB; the meter shows " << meter.Level();

  MainForm->PauseBtn->click();
  EXPECT_TRUE(PumpUntil([&] { return !meter.Moving(); }, 5000ms));
  EXPECT_EQ(meter.Level(), 0);
  const auto paused = MainForm->WaveIn->BuffersDelivered();
  Pump(300ms);
  EXPECT_EQ(MainForm->WaveIn->BuffersDelivered(), paused) << "nothing while paused";
  EXPECT_FALSE(meter.Moving());

  MainForm->PauseBtn->click();
  EXPECT_TRUE(PumpUntil([&] { return meter.Level() > 80; }, 3000ms)) << "resumed";
  MainForm->StopBtn->click();
  EXPECT_FALSE(MainForm->WaveIn->IsStarted());
  EXPECT_EQ(MainForm->ListView->topLevelItemCount(), 1);
}

TEST_F(MainFrmSourceReal, SilenceRecordedShowsNoLevel) {
  qmtest::FifoFeeder silence(fifo_, qmtest::FeedSignal::Sine, 0, 0.0);
  Start();
  MainForm->RecordBtn->click();
  ASSERT_TRUE(MainForm->AudioRecord->Active());
  // What an earlier test left in the FIFO (up to its 64 KiB, about 370 ms)
  // comes first, and the bar takes a moment to fall from it.
  const platform::TMMWaveIn &input = *MainForm->WaveIn;
  ASSERT_TRUE(PumpUntil([&] { return input.BuffersDelivered() > 20; }, 5000ms));
  const auto from = input.BuffersDelivered();
  double highest = 0;
  EXPECT_TRUE(PumpUntil([&] {
    highest = std::max(highest, MainForm->MMLevel2->Level());
    return input.BuffersDelivered() > from + 20;
  }, 5000ms));
  EXPECT_EQ(highest, 0) << "over a second of silence";
  MainForm->StopBtn->click();
}

} // namespace
