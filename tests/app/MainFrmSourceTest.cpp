// The main window's recording line, volume and level meter on the virtual
// sound card: the line list at start, what choosing a line and using the
// track bar write to the mixer, outside changes and the write-back chain,
// mixers without lines or without a recording destination, and the meter's
// input.
#include "app/HealthIndicator.h"
#include "app/MainFrm.h"

#include "app/MainWindowFixture.h"
#include "engine/AudioRecord.h"
#include "platform/Version.h"
#include "platform/meter/MMLevel.h"
#include "platform/meter/MMWaveIn.h"
#include "platform/virtual/VirtualMixer.h"
#include "platform/virtual/VirtualWaveBackend.h"
#include "support/MixerNodes.h"
#include "support/VersionRecord.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::virtualcard;
using qm::Settings;
using qmtest::Control;
using qmtest::Line;
using qmtest::List;
using qmtest::VersionRecord;

namespace {

// Control ids must differ from each other, because the tests tell one write in the mixer's log
// from another by its id alone.
constexpr DWORD kMux = 50;
constexpr DWORD kMicVolume = 60;
constexpr DWORD kLineVolume = 61;
constexpr DWORD kCdVolume = 62;
constexpr DWORD kCdMute = 63;
constexpr DWORD kRecordingVolume = 70;
constexpr DWORD kRecordingMute = 71;

// Playback, and recording with a single-select list over a stereo
// microphone, a line input with one volume for both channels, a CD input
// with a mute control of its own, and an input without any control.
VirtualMixerDevice FourLineCard() {
  // The ids 100 to 103 match the last argument of each source line below, position by position,
  // and the leading 1 makes the microphone the selected line. Reordering either side changes what
  // an expected list such as {0, 1, 0, 0} means.
  MixerLineNode recording =
      Line("Recording", 2,
           {List(MIXERCONTROL_CONTROLTYPE_MUX, MIXERCONTROL_CONTROLF_UNIFORM,
                 {100, 101, 102, 103}, {1, 0, 0, 0}, kMux)});
  // The volumes are chosen for what they show. The microphone's channels differ, so the tests can
  // see which one the thumb follows. Line In also stands at 20000, so changing to it leaves the
  // thumb in place, while CD Audio at 45000 moves it.
  recording.sources = {
      Line("Microphone", 2,
           {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, {20000, 21000}, kMicVolume)}, 100),
      Line("Line In", 2,
           {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLF_UNIFORM, {20000},
                    kLineVolume)},
           101),
      Line("CD Audio", 2,
           {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, {45000, 45000}, kCdVolume),
            Control(MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLF_UNIFORM, {0},
                    kCdMute)},
           102),
      Line("Aux", 2, {}, 103),
  };
  VirtualMixerDevice d;
  // Recording is the second destination, so code that simply took the first would show Playback's
  // volume of 1 instead of 20000.
  d.tree.destinations = {
      Line("Playback", 2, {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, {1, 1})}),
      recording};
  return d;
}

// A control write as the mixer saw it.
struct Write {
  DWORD control;
  // Holds one value per channel for a volume, a single value for a uniform control, and one value
  // per line for the list control.
  std::vector<DWORD> values;
  // Comparing both members lets EXPECT_EQ check whole sequences of writes, including their order
  // and number.
  bool operator==(const Write &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Write.
// A failed comparison then prints, for example, {60: 20000 20000} instead of raw bytes.
void PrintTo(const Write &w, std::ostream *os) {
  *os << "{" << w.control << ":";
  for (DWORD v : w.values)
    *os << " " << v;
  *os << "}";
}

// Runs the main window on a virtual mixer. A test usually starts the windows, drains the start-up
// messages, clears the log, acts, and then compares the control writes; draining once more shows
// that no further writes follow.
class MainFrmSource : public qmtest::MainWindowTest {
protected:
  VirtualMixer &InstallMixer(std::vector<VirtualMixerDevice> devices) {
    auto mixer = std::make_unique<VirtualMixer>(std::move(devices));
    // The reference is taken before the move because the pointer is null afterwards, while the
    // mixer object itself stays where it is.
    VirtualMixer &ref = *mixer;
    InstallMixerBackend(std::move(mixer));
    return ref;
  }

  // Creates the windows on the mixer and shows the main window.
  VirtualMixer &Start(std::vector<VirtualMixerDevice> devices = {FourLineCard()}) {
    // The mixer has to be installed before the windows are created, since they read the lines and
    // write the first volume during start-up.
    VirtualMixer &mixer = InstallMixer(std::move(devices));
    CreateWindows();
    MainForm->show();
    return mixer;
  }

  // Delivers the mixer's change messages until no more come; false when
  // they do not end.
  static bool Drain(VirtualMixer &mixer) {
    // A round without a new mixer call ends the wait. Reads count as well as writes, since the
    // whole log is compared. The limit of 50 rounds turns a write-back that keeps triggering
    // itself into a failed test instead of a hang.
    for (int round = 0; round < 50; ++round) {
      const std::size_t before = mixer.Log().size();
      QCoreApplication::processEvents();
      // The second pass handles messages that were posted while the first one ran.
      QCoreApplication::processEvents();
      if (mixer.Log().size() == before)
        return true;
    }
    return false;
  }

  // Keeps the control writes in the order they were made and leaves out the reads. The result
  // covers everything since the last ClearLog, or since the mixer was created.
  static std::vector<Write> Writes(const VirtualMixer &mixer) {
    std::vector<Write> writes;
    for (const MixerCallRecord &r : mixer.Log())
      if (r.call == MixerCall::SetControlDetails)
        writes.push_back({r.controlId, r.values});
    return writes;
  }

  // The user picks an entry of the line list, as from its drop-down.
  void Choose(int index) {
    QComboBox &box = *MainForm->ComboBox;
    box.setCurrentIndex(index);
    // Qt emits activated for a choice by the user but not for setCurrentIndex, so the signal is
    // sent by hand to reach the window's handler.
    emit box.activated(index);
  }

  QSlider &TrackBar() { return *MainForm->TrackBar; }

  std::vector<std::string> Lines() {
    std::vector<std::string> names;
    for (int i = 0; i < MainForm->ComboBox->count(); ++i)
      names.push_back(MainForm->ComboBox->itemText(i).toStdString());
    return names;
  }
};

TEST_F(MainFrmSource, StartUpListsTheRecordingLinesAndShowsTheFirst) {
  // The log is not cleared here, so the writes compared below are those of start-up itself.
  VirtualMixer &mixer = Start();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Microphone", "Line In", "CD Audio", "Aux"}));
  EXPECT_EQ(MainForm->ComboBox->currentIndex(), 0);
  EXPECT_EQ(TrackBar().value(), 20000) << "the first channel's volume";
  // The thumb moved from 0, so the volume went back to both channels and the
  // microphone was selected, once.
  EXPECT_EQ(Writes(mixer), (std::vector<Write>{{kMicVolume, {20000, 20000}},
                                               {kMux, {1, 0, 0, 0}}}));
  // The volume reported back is now the 20000 the thumb already shows, so nothing moves and the
  // count stays at two.
  EXPECT_TRUE(Drain(mixer)) << "the write-back chain ends";
  EXPECT_EQ(Writes(mixer).size(), 2u);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(MainFrmSource, ChoosingALineShowsItsVolumeAndAMovedThumbWritesIt) {
  struct Case {
    const char *what;
    int index;
    int thumb;
    std::vector<Write> writes;
  };
  // CD Audio has a mute control of its own, and the second write goes there instead of to the
  // list. Aux has no volume to write, which leaves just the list write, with the 1 at its position
  // 3.
  const std::vector<Case> cases = {
      {"a line with another volume becomes the recording source", 2, 45000,
       {{kCdVolume, {45000, 45000}}, {kCdMute, {1}}}},
      {"a line without a volume control: the thumb goes to 0 and the line is selected",
       3, 0, {{kMux, {0, 0, 0, 1}}}},
  };
  for (const Case &c : cases) {
    // Each case gets a new card, so a selection or volume written by one case can't carry over
    // into the next.
    VirtualMixer &mixer = Start();
    ASSERT_TRUE(Drain(mixer));
    // Clearing after the drain removes the start-up writes; the comparison below then sees those
    // caused by the choice alone.
    mixer.ClearLog();
    Choose(c.index);
    EXPECT_EQ(MainForm->ComboBox->currentIndex(), c.index) << c.what;
    EXPECT_EQ(TrackBar().value(), c.thumb) << c.what;
    EXPECT_EQ(Writes(mixer), c.writes) << c.what;
    EXPECT_TRUE(Drain(mixer)) << c.what;
    EXPECT_EQ(Writes(mixer), c.writes) << c.what << ": nothing more";
    DestroyWindows();
  }
}

// With equal volumes the slider's value doesn't change and Qt emits no valueChanged, so the writes
// have to come from the choice itself.
TEST_F(MainFrmSource, ALineWithTheShownVolumeBecomesTheSourceAtOnce) {
  VirtualMixer &mixer = Start();
  ASSERT_TRUE(Drain(mixer));
  mixer.ClearLog();
  Choose(1); // Line In, at the microphone's 20000: the thumb stays
  EXPECT_EQ(TrackBar().value(), 20000);
  // Line In has a uniform volume, so it is written with one value instead of one for each channel.
  EXPECT_EQ(Writes(mixer), (std::vector<Write>{{kLineVolume, {20000}}, {kMux, {0, 1, 0, 0}}}));
  // This reads the card's own state instead of the log and so shows that the selection took
  // effect.
  EXPECT_EQ(mixer.Values(0, kMux), (std::vector<DWORD>{0, 1, 0, 0}));
  EXPECT_TRUE(Drain(mixer));
  EXPECT_EQ(Writes(mixer).size(), 2u);

  // A change the mixer reports only moves the thumb; it selects nothing.
  mixer.ClearLog();
  // SetValues plays the part of another program. It does not appear among the writes, so anything
  // found there afterwards comes from the window.
  mixer.SetValues(0, kMicVolume, {30000, 30000});
  ASSERT_TRUE(Drain(mixer));
  EXPECT_TRUE(Writes(mixer).empty()) << "another line changed";
  EXPECT_EQ(mixer.Values(0, kMux), (std::vector<DWORD>{0, 1, 0, 0}));
}

TEST_F(MainFrmSource, EveryUserActionAndEveryChangeByProgramWritesOnce) {
  struct Case {
    const char *what;
    std::function<void(QSlider &)> act;
    std::vector<DWORD> written; // the volumes written, each to both channels
  };
  const std::vector<Case> cases = {
      {"a step by key", [](QSlider &s) { QTest::keyClick(&s, Qt::Key_Right); }, {20001}},
      {"a page by key", [](QSlider &s) { QTest::keyClick(&s, Qt::Key_PageUp); },
       {20000 + 10}},
      {"a key that ends on the same position",
       [](QSlider &s) {
         // Moving to the end is the first write. The key press then leaves the value at 65535 but
         // is still a user action, which gives the second.
         s.setValue(65535);
         QTest::keyClick(&s, Qt::Key_End);
       },
       {65535, 65535}},
      // What the slider does for a drag: the thumb goes down, follows the
      // mouse twice and is let go.
      {"a drag",
       [](QSlider &s) {
         s.setSliderDown(true);
         s.setSliderPosition(25000);
         s.setSliderPosition(26000);
         // Letting go adds no third write, because both moves have been written already. In the
         // next case nothing moved, so the release itself writes the resting 20000 once.
         s.setSliderDown(false);
       },
       {25000, 26000}},
      {"a press and release of the thumb that leaves it where it is",
       [](QSlider &s) {
         s.setSliderDown(true);
         s.setSliderDown(false);
       },
       {20000}},
      {"a change by program, then the same value again",
       [](QSlider &s) {
         s.setValue(30000);
         // Setting an unchanged value by program emits no signal, unlike a key press that ends on
         // the same position.
         s.setValue(30000);
       },
       {30000}},
  };
  for (const Case &c : cases) {
    VirtualMixer &mixer = Start();
    ASSERT_TRUE(Drain(mixer));
    mixer.ClearLog();
    c.act(TrackBar());
    std::vector<Write> expected;
    // Each volume stands for two writes, the volume on both channels and then the selection of the
    // microphone. The drag's 25000 and 26000 therefore expect four writes.
    for (DWORD v : c.written) {
      expected.push_back({kMicVolume, {v, v}});
      expected.push_back({kMux, {1, 0, 0, 0}});
    }
    EXPECT_EQ(Writes(mixer), expected) << c.what;
    EXPECT_TRUE(Drain(mixer)) << c.what;
    EXPECT_EQ(Writes(mixer).size(), expected.size()) << c.what << ": nothing more";
    DestroyWindows();
  }
}

TEST_F(MainFrmSource, AnOutsideChangeOfTheShownLineMovesTheThumbAndTheChainEnds) {
  VirtualMixer &mixer = Start();
  ASSERT_TRUE(Drain(mixer));
  mixer.ClearLog();
  mixer.SetValues(0, kCdVolume, {9000, 9000});
  ASSERT_TRUE(Drain(mixer));
  EXPECT_EQ(TrackBar().value(), 20000) << "another line changed";
  EXPECT_TRUE(Writes(mixer).empty());

  // The thumb takes the first channel's 5000 and writes it to both, so the second channel drops
  // from 6000 to 5000. That write is reported too, but the thumb already stands at 5000 and the
  // chain stops.
  mixer.SetValues(0, kMicVolume, {5000, 6000});
  ASSERT_TRUE(Drain(mixer)) << "the write-back chain ends";
  EXPECT_EQ(TrackBar().value(), 5000);
  EXPECT_EQ(Writes(mixer), (std::vector<Write>{{kMicVolume, {5000, 5000}},
                                               {kMux, {1, 0, 0, 0}}}))
      << "written back once, to both channels";
}

TEST_F(MainFrmSource, WithoutSourceLinesTheTrackBarSetsTheRecordingDestinationItself) {
  VirtualMixerDevice d;
  d.tree.destinations = {
      Line("Playback", 2, {}),
      Line("Recording", 2,
           {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, {7000, 7000}, kRecordingVolume),
            Control(MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLF_UNIFORM, {0},
                    kRecordingMute)})};
  VirtualMixer &mixer = Start({d});
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(MainForm->ComboBox->currentIndex(), -1);
  // The destination stands at 7000, yet start-up shows a volume just for a chosen line and there
  // is none.
  EXPECT_EQ(TrackBar().value(), 0) << "nothing to show at start";
  EXPECT_TRUE(Writes(mixer).empty());
  EXPECT_TRUE(boxes_.Boxes().empty());

  QTest::keyClick(&TrackBar(), Qt::Key_PageUp);
  // The page step counts from the thumb's 0 and not from the destination's 7000, which gives 10.
  // With no list control to select in, the second write goes to the destination's mute control.
  EXPECT_EQ(Writes(mixer), (std::vector<Write>{{kRecordingVolume, {10, 10}},
                                               {kRecordingMute, {1}}}));
  ASSERT_TRUE(Drain(mixer));
  mixer.ClearLog();
  mixer.SetValues(0, kRecordingVolume, {8000, 8000});
  ASSERT_TRUE(Drain(mixer));
  EXPECT_EQ(TrackBar().value(), 8000) << "the destination's volume is followed";
}

TEST_F(MainFrmSource, WithoutAMixerOrARecordingDestinationTheListStaysEmptyAndStartUpGoesOn) {
  VirtualMixerDevice playbackOnly;
  playbackOnly.tree.destinations = {
      Line("Playback", 2, {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, {1, 1})})};
  struct Case {
    const char *what;
    std::vector<VirtualMixerDevice> devices;
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases = {
      {"no mixer device", {}, {"No mixer present in the system !"}},
      {"a mixer with only a playback destination", {playbackOnly}, {}},
  };
  const std::string recording = dir_.File("kept.wav");
  qmtest::WriteFile(recording, "x");
  for (const Case &c : cases) {
    // The list file has to be there before Start, because the windows load it while they are being
    // created.
    qmtest::WriteFile(dir_.File("list.tmp"), recording + "\r\n00:00:01.000\r\n");
    // The recorded boxes add up over the cases, so only those from this index on belong to the
    // current one.
    const std::size_t before = boxes_.Boxes().size();
    VirtualMixer &mixer = Start(c.devices);
    std::vector<std::string> shown;
    for (std::size_t i = before; i < boxes_.Boxes().size(); ++i) {
      shown.push_back(boxes_.Boxes()[i].text);
      EXPECT_EQ(boxes_.Boxes()[i].caption, "Error") << c.what;
      EXPECT_EQ(boxes_.Boxes()[i].type, MB_OK | MB_ICONERROR) << c.what;
    }
    EXPECT_EQ(shown, c.boxes) << c.what;
    EXPECT_TRUE(Lines().empty()) << c.what;
    EXPECT_EQ(MainForm->ListView->topLevelItemCount(), 1)
        << c.what << ": the recordings list is still loaded";

    // The slider itself still works without a target: it moves from 0 to 10, and the mixer
    // receives no write.
    QTest::keyClick(&TrackBar(), Qt::Key_PageUp);
    EXPECT_EQ(TrackBar().value(), 10) << c.what;
    EXPECT_TRUE(Writes(mixer).empty()) << c.what << ": there is nothing to write to";
    DestroyWindows();
  }
}

TEST_F(MainFrmSource, WithoutAMixerTheLineListHasNoHandler) {
  // The braces pass an empty device list. Leaving the argument out would install the four-line
  // card instead.
  Start({});
  MainForm->ComboBox->addItem("a line");
  TrackBar().setValue(500);
  QTest::keyClick(MainForm->ComboBox, Qt::Key_Down);
  ASSERT_EQ(MainForm->ComboBox->currentIndex(), 0);
  EXPECT_EQ(TrackBar().value(), 500) << "choosing runs nothing";
}

TEST_F(MainFrmSource, TheMeterInputStartsOnceStopsOpenAndClosesWithTheWindow) {
  Start();
  MainForm->StartMeterInput();
  MainForm->StartMeterInput();
  EXPECT_TRUE(MainForm->WaveIn->IsStarted());
  auto names = card_->CallNames();
  // One open and one start for two calls show that starting a running input does nothing.
  EXPECT_EQ(std::count(names.begin(), names.end(), "open"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "start"), 1);

  MainForm->StopMeterInput();
  EXPECT_FALSE(MainForm->WaveIn->IsStarted());
  EXPECT_EQ(card_->OpenCount(), 1) << "stopping keeps the device open";
  MainForm->CloseMeterInput();
  EXPECT_EQ(card_->OpenCount(), 0);
  // The earlier calls are cleared so that the list below can hold just what the second close does.
  card_->ClearCalls();
  MainForm->CloseMeterInput();
  EXPECT_TRUE(card_->CallNames().empty()) << "closing a closed input does nothing";

  MainForm->StartMeterInput();
  EXPECT_EQ(card_->OpenCount(), 1) << "starting opens a closed input again";
  MainForm->close();
  EXPECT_EQ(card_->OpenCount(), 0) << "closing the window closes the input";
}

TEST_F(MainFrmSource, TheMeterFillsItsPanelBesideTheHealthLampsAndShowsTheInput) {
  Start();
  ASSERT_EQ(MainForm->MMLevel2->parentWidget(), MainForm->Panel1);
  ASSERT_EQ(MainForm->HealthLamps->parentWidget(), MainForm->Panel1);
  const QRect panel = MainForm->Panel1->rect();
  const QRect lamps = MainForm->HealthLamps->geometry();
  // The third argument of QRect is a width. The lamps' left edge can serve as one because the
  // panel's own rectangle starts at 0: lamps at 180 would leave the meter the pixels 0 to 179.
  EXPECT_EQ(MainForm->MMLevel2->geometry(),
            QRect(panel.left(), panel.top(), lamps.left(), panel.height()));
  EXPECT_EQ(lamps.right(), panel.right()) << "the lamps end the panel";
  EXPECT_GT(lamps.width(), 0);

  card_->SetSignal(Signal::Sine, 440);
  MainForm->StartMeterInput();
  // The order matters: the card has to produce audio, the event loop has to deliver the buffers,
  // and only then can a step of the meter show their level.
  card_->Advance(100);
  QCoreApplication::processEvents();
  MainForm->MMLevel2->Step();
  EXPECT_GT(MainForm->MMLevel2->Level(), 80) << "a tone at half of full scale";

  card_->SetSignal(Signal::Silence);
  // The bar falls gradually, so a single silent buffer is not enough. Each round gives the meter
  // one step's worth of silence and then one step.
  for (int i = 0; i < 60; ++i) {
    card_->Advance(TMMLevel::kStepMs);
    QCoreApplication::processEvents();
    MainForm->MMLevel2->Step();
  }
  EXPECT_EQ(MainForm->MMLevel2->Level(), 0);
}

class MeterWhileRecording : public MainFrmSource {
protected:
  // The windows on the given system, recording into the scratch folder.
  void StartOn(const OSVERSIONINFOA &system) {
    // The version has to be reported before the windows exist, because whether the panel is
    // visible after start-up already depends on it.
    SetReportedVersion(system);
    Start();
    Settings.SavePath = dir_.File("rec/");
  }

  // ms of audio reach the window.
  void Play(std::uint32_t ms) {
    // Audio advances in small pieces with events handled in between, so filled buffers are
    // delivered as they come. The length is rounded up to a multiple of 20: 200 takes ten rounds,
    // and 30 would play 40.
    for (std::uint32_t t = 0; t < ms; t += 20) {
      card_->Advance(20);
      QCoreApplication::processEvents();
    }
  }

  // Steps the meter until it rests; false when it does not.
  bool ComesToRest() {
    for (int i = 0; i < 500 && MainForm->MMLevel2->Moving(); ++i)
      MainForm->MMLevel2->Step();
    // Moving is asked again here because the last permitted step may have been the one that
    // brought the bar to rest.
    return !MainForm->MMLevel2->Moving();
  }
};

TEST_F(MeterWhileRecording, OnXpAnd2000TheMeterMovesOnlyWhileARecordingRunsUnpaused) {
  struct Case {
    const char *what;
    OSVERSIONINFOA system;
    bool runs;
  };
  // The meter runs on NT versions 5.0 and 5.1. The other two rows differ in one respect each, a
  // higher major version and the non-NT platform.
  const std::vector<Case> cases = {
      {"XP", VersionRecord(VER_PLATFORM_WIN32_NT, 5, 1), true},
      {"2000", VersionRecord(VER_PLATFORM_WIN32_NT, 5, 0), true},
      {"a system after XP", VersionRecord(VER_PLATFORM_WIN32_NT, 6, 0), false},
      {"98", VersionRecord(VER_PLATFORM_WIN32_WINDOWS, 4, 10), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StartOn(c.system);
    card_->SetSignal(Signal::Sine, 440);
    EXPECT_EQ(MainForm->Panel1->isVisible(), c.runs);
    Play(200);
    EXPECT_FALSE(MainForm->WaveIn->IsOpen()) << "nothing before a recording";

    MainForm->RecordBtn->click();
    ASSERT_TRUE(MainForm->AudioRecord->Active());
    EXPECT_EQ(MainForm->WaveIn->IsStarted(), c.runs);
    Play(200);
    MainForm->MMLevel2->Step();
    if (c.runs)
      EXPECT_GT(MainForm->MMLevel2->Level(), 80);
    else
      EXPECT_EQ(MainForm->WaveIn->BuffersDelivered(), 0u);

    MainForm->PauseBtn->click();
    ASSERT_EQ(MainForm->PauseBtn->text(), "Resume");
    EXPECT_FALSE(MainForm->WaveIn->IsStarted());
    EXPECT_EQ(MainForm->WaveIn->IsOpen(), c.runs) << "paused, the input stays open";
    QCoreApplication::processEvents(); // the buffer the pause cut short
    // The count is taken after the events above, otherwise the buffer cut short by the pause would
    // look like one delivered during it.
    const auto delivered = MainForm->WaveIn->BuffersDelivered();
    Play(400);
    EXPECT_EQ(MainForm->WaveIn->BuffersDelivered(), delivered) << "nothing while paused";
    EXPECT_TRUE(ComesToRest());
    EXPECT_EQ(MainForm->MMLevel2->Level(), 0);

    MainForm->PauseBtn->click();
    ASSERT_EQ(MainForm->PauseBtn->text(), "Pause");
    EXPECT_EQ(MainForm->WaveIn->IsStarted(), c.runs) << "resumed";
    Play(200);
    // Where the meter doesn't run, both counts are 0, so the comparison gives false and equals
    // c.runs there too.
    EXPECT_EQ(MainForm->WaveIn->BuffersDelivered() > delivered, c.runs);

    MainForm->StopBtn->click();
    ASSERT_FALSE(MainForm->AudioRecord->Active());
    EXPECT_FALSE(MainForm->WaveIn->IsStarted());
    EXPECT_EQ(MainForm->WaveIn->IsOpen(), c.runs) << "stopped, the input stays open";

    MainForm->close();
    EXPECT_FALSE(MainForm->WaveIn->IsOpen()) << "closed with the window on every system";
    // The count covers the whole card, so 0 also means that the recorder left no device open.
    EXPECT_EQ(card_->OpenCount(), 0);
    DestroyWindows();
  }
}

TEST_F(MeterWhileRecording, AMeterInputThatCannotStartEndsRecordAndResumeBeforeTheRecorder) {
  StartOn(VersionRecord(VER_PLATFORM_WIN32_NT, 5, 1));
  // The refusal stays in force until MMSYSERR_NOERROR is set, so every open in between fails with
  // this error.
  card_->RefuseOpen(MMSYSERR_ALLOCATED);
  MainForm->RecordBtn->click();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The sound input device is in use.");
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Quillmarsh");
  const auto names = card_->CallNames();
  // The single open is the meter's own refused attempt; a second would mean that the recorder had
  // been started after it.
  EXPECT_EQ(std::count(names.begin(), names.end(), "open"), 1) << "the recorder opened nothing";
  EXPECT_FALSE(MainForm->AudioRecord->Active());
  EXPECT_TRUE(MainForm->RecordBtn->isEnabled());

  // Paused with the meter's input closed, its start fails on Resume: the
  // recording stays paused and the window says so.
  card_->RefuseOpen(MMSYSERR_NOERROR);
  MainForm->RecordBtn->click();
  ASSERT_TRUE(MainForm->AudioRecord->Active());
  MainForm->PauseBtn->click();
  // Pausing alone keeps the input open, and Resume would then have no device to open and nothing
  // to be refused. Closing it forces a new open.
  MainForm->CloseMeterInput();
  card_->RefuseOpen(MMSYSERR_ALLOCATED);
  MainForm->PauseBtn->click();
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].text, "The sound input device is in use.");
  EXPECT_TRUE(MainForm->AudioRecord->isPause());
  EXPECT_EQ(MainForm->PauseBtn->text(), "Resume");
  EXPECT_EQ(MainForm->M_Pause->text(), "Resume");

  // Once the device is free again, the same button resumes the recording, so the failed attempt
  // left the paused state usable.
  card_->RefuseOpen(MMSYSERR_NOERROR);
  MainForm->PauseBtn->click();
  EXPECT_FALSE(MainForm->AudioRecord->isPause());
  EXPECT_TRUE(MainForm->WaveIn->IsStarted());
  EXPECT_EQ(MainForm->PauseBtn->text(), "Pause");
}

TEST_F(MeterWhileRecording, AFailedStartOfTheRecorderStopsTheMeterAgain) {
  StartOn(VersionRecord(VER_PLATFORM_WIN32_NT, 5, 1));
  // This has to follow StartOn, which sets SavePath to the scratch folder.
  Settings.SavePath = "/proc/self/"; // no file can be created there
  MainForm->RecordBtn->click();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_FALSE(MainForm->AudioRecord->Active());
  // The meter's input starts before the recorder, so it is already running when the recorder fails
  // and has to be stopped again.
  EXPECT_FALSE(MainForm->WaveIn->IsStarted()) << "no meter moves while nothing records";
}

} // namespace
