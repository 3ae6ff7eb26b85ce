// The recording control of the main window against the virtual sound card,
// with the tick count driven by the test: each step of Run moves the card's
// clock and the tick count together and then runs the timer's handler, as the
// 100 ms timer would.
#include "app/HealthIndicator.h"
#include "app/MainFrm.h"
#include "app/RecordingCheck.h"

#include "app/MainWindowFixture.h"
#include "app/RecordingName.h"
#include "app/RecordingJournal.h"
#include "app/RecordingsList.h"
#include "common/PubUnit.h"
#include "engine/AudioRecord.h"
#include "platform/Application.h"
#include "platform/HotKeys.h"
#include "platform/Messages.h"
#include "platform/TickCount.h"
#include "platform/Version.h"
#include "platform/meter/MMWaveIn.h"
#include "support/FileSizeLimit.h"
#include "support/Mp3Frames.h"
#include "support/SoundFile.h"
#include "support/VersionRecord.h"

#include <QAction>
#include <QElapsedTimer>
#include <QThread>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace platform::virtualcard;
using qm::Settings;

namespace {

using qmtest::FirstMpeg1Frame;

// Drives the main window on a simulated card and a simulated clock, so recordings of seconds take
// no real waiting. Run moves the tick count and the card together, lets the event loop deliver
// what arrived and then calls the timer's handler. RecordFor wraps a whole recording around it and
// waits for the check that Stop queues, which runs in real time. The tests then compare the list
// rows, the files on disk, the message boxes and the card's calls. Settings are changed in memory
// before a start, because the start is what reads them.
class Recording : public qmtest::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The source reads tick_ at each call, so a test moves the window's time just by changing the
    // member.
    platform::SetTickCountSource([this] { return tick_; });
    // A microphone that hears something: silence would be named by the
    // check after each Stop.
    card_->SetSignal(Signal::Sine, 440);
    CreateWindows();
    // The dialog's text too: the menu's format items save the dialog.
    SetForm->Edt_savedirectory->setText(QString::fromStdString(SaveDir()));
    Settings.SavePath = SaveDir();
  }


  std::string SaveDir() const { return dir_.File("rec/"); }

  // ms of audio and of ticks, in steps of 100 ms (or less at the end), each
  // followed by the timer's tick while the timer runs.
  void Run(std::uint32_t ms) {
    // Run(250) makes steps of 100, 100 and 50 ms. The tick count and the card must move by the
    // same amount, or the recording would seem to have a gap. Events are processed before the
    // handler, so that the tick sees the audio of its own step. From the starting value, the third
    // step of 100 ms wraps tick_ to 44.
    while (ms > 0) {
      const std::uint32_t step = std::min<std::uint32_t>(ms, 100);
      ms -= step;
      tick_ += step;
      card_->Advance(step);
      QApplication::processEvents();
      if (MainForm->Timer1->isActive())
        MainForm->Timer1Timer();
    }
  }

  void Press(std::int32_t hotKey) {
    // Posts the message a registered hot key would cause and lets the event loop dispatch it, so
    // the window's own message handling is tested and not just the command behind it.
    platform::PostMessage(MainForm->Handle(), platform::WM_HOTKEY,
                          platform::WPARAM(hotKey), 0);
    QApplication::processEvents();
  }

  bool Idle() const {
    // All four conditions must hold: a window that has its buttons back but still runs the timer
    // is not idle.
    return MainForm->RecordBtn->isEnabled() && !MainForm->PauseBtn->isEnabled() &&
           !MainForm->StopBtn->isEnabled() && !MainForm->Timer1->isActive();
  }

  std::string Panel(int i) const {
    return MainForm->StatusPanels[std::size_t(i)]->text().toStdString();
  }

  qm::TRecordingEntry Row(int i) const {
    return qm::EntryOfRow(*MainForm->ListView->topLevelItem(i));
  }
  qm::TRecordingEntry LastRow() const {
    // Needs at least one row, since topLevelItem gives null for index -1 and Row dereferences the
    // result.
    return Row(MainForm->ListView->topLevelItemCount() - 1);
  }

  // Records ms and stops; returns the file name it chose once the check
  // after Stop has come back.
  std::string RecordFor(std::uint32_t ms) {
    MainForm->RecordBtn->click();
    Run(ms);
    MainForm->StopBtn->click();
    // Waiting here keeps the check of one recording from running into the next one, where its
    // message box could be counted for the wrong file.
    WaitForChecks();
    return MainForm->CurrentFileName;
  }

  void WaitForChecks() {
    // The check is started from the event loop after Stop, so Running() is 0 until events have
    // been processed once; without this line the loop below could end too early.
    QApplication::processEvents();
    QElapsedTimer waited;
    waited.start();
    // The limit of 10 s is measured in real time, not with tick_, which stands still here. A check
    // that hangs therefore ends the wait and fails the test instead of blocking it.
    while (MainForm->Checker->Running() > 0 && waited.elapsed() < 10000) {
      QThread::msleep(1);
      QApplication::processEvents();
    }
  }

  platform::WAVEFORMATEX LastOpenFormat() const {
    platform::WAVEFORMATEX format{};
    // Later matches overwrite earlier ones, so the format of the latest open remains. Without any
    // open that carries a format, the result is all zeros.
    for (const WaveCall &c : card_->Calls())
      if (c.name == "open" && c.format)
        format = *c.format;
    return format;
  }

  // Starts close to the wrap of the 32-bit count: elapsed times are taken
  // modulo 2^32.
  platform::DWORD tick_ = 0xFFFFFF00u;
};

TEST_F(Recording, NamesTakeTheFirstFreeNumberAndWavIsCountedOnItsOwn) {
  EXPECT_EQ(RecordFor(1000), "Untitled.mp3");
  EXPECT_EQ(RecordFor(1000), "Untitled1.mp3");
  EXPECT_EQ(RecordFor(1000), "Untitled2.mp3");
  // Removes only the file; its row stays in the list. The next name is the lowest free number, so
  // 1 is used again, and the one after that skips 1 and 2 and takes 3.
  fs::remove(SaveDir() + "Untitled1.mp3");
  EXPECT_EQ(RecordFor(1000), "Untitled1.mp3") << "a deleted name is free again";
  EXPECT_EQ(RecordFor(1000), "Untitled3.mp3");

  MainForm->M_WAV->trigger();
  EXPECT_EQ(RecordFor(1000), "Untitled.wav");
  EXPECT_EQ(RecordFor(1000), "Untitled1.wav");

  for (const char *name : {"Untitled.mp3", "Untitled1.mp3", "Untitled2.mp3",
                           "Untitled3.mp3", "Untitled.wav", "Untitled1.wav"})
    EXPECT_TRUE(fs::is_regular_file(SaveDir() + name)) << name;
  // Seven recordings made six files, because Untitled1.mp3 was recorded twice and both recordings
  // have a row.
  ASSERT_EQ(MainForm->ListView->topLevelItemCount(), 7);
  EXPECT_EQ(Row(0), (qm::TRecordingEntry{"Untitled.mp3",
                                         qm::FileSizeText(SaveDir() + "Untitled.mp3"),
                                         "00:00:01.000", SaveDir(), qm::Mp3Image}));
  // One second of WAV is 44 + 176400 = 176444 bytes, and divided by 1024 that is 172 whole KB.
  EXPECT_EQ(LastRow(), (qm::TRecordingEntry{"Untitled1.wav", "172KB", "00:00:01.000",
                                            SaveDir(), qm::WavImage}));
  EXPECT_EQ(Panel(0), "7 File(s)");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(Recording, TheListFileGetsThePathAndTimeOfEachRecording) {
  RecordFor(1500);
  MainForm->M_WAV->trigger();
  RecordFor(300);
  // Each recording adds two lines, the full path and then the time, both ended by CR LF and in the
  // order of recording.
  EXPECT_EQ(qmtest::ReadFile(dir_.File("list.tmp")),
            SaveDir() + "Untitled.mp3\r\n00:00:01.500\r\n" + SaveDir() +
                "Untitled.wav\r\n00:00:00.300\r\n");
}

TEST_F(Recording, ASaveDirectoryWithoutSlashIsCreatedAndUsed) {
  const std::string dir = dir_.File("new/nested/Rec");
  // The blanks around the path and the missing slash at its end are both put right at the start,
  // and the missing parent folders are created. The corrected path goes back into
  // Settings.SavePath, but no settings file is written for it.
  Settings.SavePath = "  " + dir + " ";
  RecordFor(1000);
  EXPECT_TRUE(fs::is_regular_file(dir + "/Untitled.mp3"));
  EXPECT_EQ(LastRow().SaveDirectory, dir + "/");
  EXPECT_EQ(Settings.SavePath, dir + "/");
  EXPECT_FALSE(fs::exists(SettingsPath())) << "the correction stays in memory";
}

TEST_F(Recording, ASaveDirectoryThatCannotBeMadeSendsTheRecordingHome) {
  // A regular file stands where the path needs a folder, so creating the folder fails for any
  // user, root included.
  qmtest::WriteFile(dir_.File("plainfile"), "x");
  fs::create_directories(dir_.File("home"));
  Settings.SavePath = dir_.File("plainfile/Rec/");
  RecordFor(1000);
  EXPECT_TRUE(fs::is_regular_file(dir_.File("home/Untitled.mp3")));
  EXPECT_EQ(LastRow().SaveDirectory, dir_.File("home/"));
  EXPECT_TRUE(boxes_.Boxes().empty()) << "no message";
}

TEST_F(Recording, RefusedStartsLeaveTheWindowIdleWithOneMessage) {
  struct Case {
    const char *name;
    std::function<void()> arrange;
    std::string message; // empty: no box at all
  };
  // Each case breaks one step of a start. The two cases with a refused input differ in who opens
  // it first: with the reported version 6.0 the recorder's own open fails and gives error 4, which
  // is MMSYSERR_ALLOCATED, while otherwise the meter's open fails first and gives its own message.
  const std::vector<Case> cases{
      {"empty save directory", [] { Settings.SavePath = " \t"; },
       "Unable to create directory."},
      {"input that cannot be opened, where the meter does not run",
       [this] {
         platform::SetReportedVersion(
             qmtest::VersionRecord(platform::VER_PLATFORM_WIN32_NT, 6, 0));
         card_->RefuseOpen(platform::MMSYSERR_ALLOCATED);
       },
       "Cannot start recording: Cannot open the recording input (error 4)."},
      {"the meter's input that cannot be opened",
       [this] { card_->RefuseOpen(platform::MMSYSERR_ALLOCATED); },
       "The sound input device is in use."},
      // No file can be created in /proc, not even by root.
      {"file that cannot be created", [] { Settings.SavePath = "/proc/self/"; },
       "Cannot create file /proc/self/Untitled.mp3."},
      {"no output format",
       [] { Settings.OutputMp3 = Settings.OutputWav = false; },
       "Choose MP3, WAV, FLAC or Opus as the output format in the settings."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const qm::TRecorderSettings saved = Settings;
    c.arrange();
    // Boxes add up over all cases, so each case is measured by the growth of the count.
    const std::size_t before = boxes_.Boxes().size();
    MainForm->RecordBtn->click();
    ASSERT_EQ(boxes_.Boxes().size(), before + 1);
    EXPECT_EQ(boxes_.Boxes().back().text, c.message);
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(MainForm->WaveIn->IsStarted());
    // The meter may keep its input open after a refused start, but it must not be running, and the
    // recorder's input must not be open beside it.
    EXPECT_EQ(card_->OpenCount(), MainForm->WaveIn->IsOpen() ? 1 : 0)
        << "no capture but the meter's, stopped";
    EXPECT_EQ(MainForm->ListView->topLevelItemCount(), 0);
    // Undoes whatever arrange() changed: the reported version, the refused open, the save folder
    // and the settings. All of it is reset after every case, so the cases do not depend on their
    // order.
    platform::SetReportedVersion(std::nullopt);
    card_->RefuseOpen(platform::MMSYSERR_NOERROR);
    fs::remove_all(SaveDir());
    Settings = saved;
  }
  EXPECT_FALSE(fs::exists(dir_.File("list.tmp")));
  EXPECT_EQ(RecordFor(1000), "Untitled.mp3") << "the next start works";
}

// A file size limit of 0 stands in for a full disk or a used-up quota.
TEST_F(Recording, AStartOnAFullMediumIsRefusedWithOneMessageAndLeavesNothing) {
  for (const bool wav : {false, true}) {
    SCOPED_TRACE(wav ? "WAV" : "MP3");
    Settings.OutputMp3 = !wav;
    Settings.OutputWav = wav;
    const std::size_t before = boxes_.Boxes().size();
    {
      // The limit holds only inside this scope. It is lifted before the checks, so that the
      // recording at the end of the test can write again.
      const qmtest::FileSizeLimit full(0);
      MainForm->RecordBtn->click();
      // Keeps time going after the click, so that a write error which shows up only with later
      // buffers would be caught as well, and a second message for the same failure would be
      // counted.
      Run(1500);
    }
    ASSERT_EQ(boxes_.Boxes().size(), before + 1);
    EXPECT_EQ(boxes_.Boxes().back().text, "Stream write error.");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(MainForm->ListView->topLevelItemCount(), 0);
    // The folder itself may remain, but the file that the start created must be removed again.
    EXPECT_TRUE(fs::is_empty(SaveDir())) << "no file is left";
    EXPECT_FALSE(fs::exists(dir_.File("list.tmp")));
    EXPECT_FALSE(fs::exists(dir_.File("recording.journal")));
  }
  // The name ends in .wav because the last pass of the loop left WAV chosen, and it has no number
  // because the failed starts left no file that holds the name.
  EXPECT_EQ(RecordFor(1000), "Untitled.wav") << "the next start works";
}

TEST_F(Recording, AJournalNamesTheRecordingUntilItIsListed) {
  MainForm->RecordBtn->click();
  Run(1000);
  // The journal holds the path and a plain LF, unlike the list file with its CR LF. It exists only
  // while the recording is not yet in the list; once Stop has listed it, the journal is gone.
  EXPECT_EQ(qmtest::ReadFile(dir_.File("recording.journal")),
            SaveDir() + "Untitled.mp3\n");
  MainForm->StopBtn->click();
  EXPECT_FALSE(fs::exists(dir_.File("recording.journal")));
  EXPECT_EQ(qmtest::ReadFile(dir_.File("list.tmp")),
            SaveDir() + "Untitled.mp3\r\n00:00:01.000\r\n");
}

// What a start finds when the run before it ended without listing its
// recording (the journal is written as that run would have left it).
TEST_F(Recording, ARecordingTheProgramDidNotLiveToListIsListedAtTheNextStart) {
  // A WAV of 2 s and an MP3 of 3 s made here, the WAV's header as a power
  // loss could leave it: sizes of an empty recording.
  Settings.OutputMp3 = false;
  Settings.OutputWav = true;
  RecordFor(2000);
  Settings.OutputMp3 = true;
  Settings.OutputWav = false;
  RecordFor(3000);
  const std::string wav = SaveDir() + "Untitled.wav";
  const std::string mp3 = SaveDir() + "Untitled.mp3";
  std::string header = qmtest::ReadFile(wav);
  // Keeps the correct 44 header bytes, to be compared with the header that the recovery writes.
  const std::string finished = header.substr(0, 44);
  // Bytes 4 to 7 of a WAV file hold the RIFF size and bytes 40 to 43 the size of the data. With
  // both at zero the header claims no audio, although 2 s of it follow.
  header.replace(4, 4, std::string(4, '\0'));
  header.replace(40, 4, std::string(4, '\0'));
  qmtest::WriteFile(wav, header);
  const std::string recovered = "was not finished when Quillmarsh last ended. It has "
                                "been recovered and added to the list.";

  struct Case {
    const char *what;
    std::string journal;   // its path line; empty: none
    std::string listFile;  // at the start
    bool locked;           // by a recording still running
    std::string rowTime;   // of the recovered row; empty: no row added
    bool told;
  };
  const std::vector<Case> cases{
      {"a cut-off WAV", wav + "\n", "", false, "00:00:02.000", true},
      {"a cut-off MP3", mp3 + "\n", "", false, "00:00:03.0", true},
      {"a file that has gone", SaveDir() + "Untitled9.mp3\n", "", false, "", false},
      {"a recording listed already", mp3 + "\n", mp3 + "\r\n00:00:03.000\r\n", false,
       "", false},
      {"a recording still running", mp3 + "\n", "", true, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The windows must be gone before the files are replaced, since the recovery happens when
    // CreateWindows builds them anew from what is on disk.
    DestroyWindows();
    qmtest::WriteFile(dir_.File("list.tmp"), c.listFile);
    qmtest::WriteFile(dir_.File("recording.journal"), c.journal);
    // Declared outside the if so that it lives to the end of the pass: the journal has to be held
    // while CreateWindows looks at it. A held journal belongs to a running recording and must be
    // left alone.
    qm::TRecordingJournal running;
    if (c.locked) {
      ASSERT_TRUE(running.Begin(dir_.File("recording.journal"), mp3));
    }
    const std::size_t boxes = boxes_.Boxes().size();
    const int listed = c.listFile.empty() ? 0 : 1;
    CreateWindows();
    QApplication::processEvents();

    // A case that recovers something starts with an empty list file, so it ends with exactly one
    // row; the others keep the rows they began with.
    const std::size_t lines = c.rowTime.empty() ? listed : 1;
    ASSERT_EQ(MainForm->ListView->topLevelItemCount(), int(lines));
    EXPECT_EQ(fs::exists(dir_.File("recording.journal")), c.locked)
        << "a journal of an ended run is gone after the start";
    if (!c.told) {
      EXPECT_EQ(boxes_.Boxes().size(), boxes) << "not a word";
      if (!c.locked) {
        EXPECT_EQ(qmtest::ReadFile(dir_.File("list.tmp")), c.listFile);
      }
      continue;
    }
    ASSERT_EQ(boxes_.Boxes().size(), boxes + 1);
    // Cuts off the newline that ends the journal's line, which leaves the bare path.
    const std::string path = c.journal.substr(0, c.journal.size() - 1);
    EXPECT_EQ(boxes_.Boxes().back().text, "The recording " + path + " " + recovered);
    const qm::TRecordingEntry row = Row(0);
    EXPECT_EQ(qm::FullPath(row), path);
    // Only the beginning is compared. The journal has no time in it, so the time comes from the
    // file, and an MP3 consists of whole frames of about 26 ms, which can make it slightly longer
    // than the 3 s recorded.
    EXPECT_TRUE(row.TimeText.starts_with(c.rowTime)) << row.TimeText;
    EXPECT_EQ(row.SizeText, qm::FileSizeText(path));
    EXPECT_EQ(qmtest::ReadFile(dir_.File("list.tmp")),
              path + "\r\n" + row.TimeText + "\r\n")
        << "listed in the file at once";
    // Recovery must also repair the file: the sizes zeroed above have to be back as they were when
    // the recording was stopped normally.
    if (path == wav) {
      EXPECT_EQ(qmtest::ReadFile(wav).substr(0, 44), finished)
          << "the header counts all the data";
    }
  }
}

// A save folder whose name is not UTF-8 (Latin-1 here): the recording is
// made and listed there, the list keeps it across a restart, and the
// settings dialog writes the folder back as the bytes it read.
TEST_F(Recording, ASaveFolderWhoseNameIsNotUtf8IsRecordedInAndKept) {
  // The bytes E9 and E0 are letters in Latin-1, but here they do not form valid UTF-8. The j and
  // the slash end the hex escapes, as neither is a hex digit.
  const std::string folder = dir_.File("d\xe9j\xe0/");
  qmtest::WriteFile(SettingsPath(), "[Options]\r\nsavepath=" + folder + "\r\n");
  SetForm->LoadSettings();
  ASSERT_EQ(Settings.SavePath, folder);
  // Saving passes the path through the dialog's text field, where such bytes cannot be shown
  // exactly. The folder must survive that round trip unchanged, or the next start would record
  // somewhere else.
  SetForm->SaveSettings();
  EXPECT_NE(qmtest::ReadFile(SettingsPath()).find("savepath=" + folder + "\r\n"),
            std::string::npos)
      << "the folder's bytes, not the text shown";

  RecordFor(1000);
  EXPECT_TRUE(fs::is_regular_file(folder + "Untitled.mp3"));
  EXPECT_EQ(qm::FullPath(LastRow()), folder + "Untitled.mp3");
  // Closing, destroying and creating the windows stands for a restart, so the row checked below
  // comes from the list file and not from memory.
  MainForm->close();
  DestroyWindows();
  CreateWindows();
  ASSERT_EQ(MainForm->ListView->topLevelItemCount(), 1) << "kept at the next start";
  EXPECT_EQ(qm::FullPath(Row(0)), folder + "Untitled.mp3");
}

TEST_F(Recording, WithEveryNameTakenNothingIsRecorded) {
  fs::create_directories(SaveDir());
  // Creates an empty file; the stream is a temporary and closes at once. With the loop below,
  // 100001 names are taken, which is every name the search tries.
  std::ofstream(SaveDir() + "Untitled.mp3");
  for (int n = 1; n <= 100000; ++n)
    std::ofstream(SaveDir() + "Untitled" + std::to_string(n) + ".mp3");
  MainForm->RecordBtn->click();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "Cannot start recording: Untitled.mp3 and Untitled1.mp3 to "
            "Untitled100000.mp3 all exist in " + SaveDir() + ".");
  EXPECT_TRUE(Idle());
  // The name is chosen before any input is opened, the meter's included, so a failed search leaves
  // the card untouched.
  EXPECT_TRUE(card_->Calls().empty());
  EXPECT_EQ(fs::file_size(SaveDir() + "Untitled.mp3"), 0u) << "nothing overwritten";

  // Frees a name close to the end of the range, which shows that the search really goes that far
  // instead of giving up earlier.
  fs::remove(SaveDir() + "Untitled99999.mp3");
  EXPECT_EQ(RecordFor(100), "Untitled99999.mp3");
}

TEST_F(Recording, AutomaticStopAtTheFirstTickPastTheLimit) {
  Settings.AutoStop = true;
  Settings.AutoStopTime = 3;
  MainForm->RecordBtn->click();
  // The limit is passed only when the elapsed time is greater than it. At 3000 ms the recording
  // goes on, and the tick at 3100 ms stops it, so the list shows 3.100 and not 3.000.
  Run(3000);
  EXPECT_TRUE(MainForm->StopBtn->isEnabled()) << "3000 ms is not past 3 s";
  EXPECT_EQ(Panel(2), "00:00:03.000");
  Run(100);
  EXPECT_TRUE(Idle());
  EXPECT_EQ(LastRow().TimeText, "00:00:03.100");
}

TEST_F(Recording, PausedTimeCountsAndTheAutomaticStopWaitsForTheResume) {
  MainForm->M_WAV->trigger();
  Settings.AutoStop = true;
  Settings.AutoStopTime = 3;
  MainForm->RecordBtn->click();
  Run(1000);
  MainForm->PauseBtn->click();
  EXPECT_EQ(MainForm->PauseBtn->text(), "Resume");
  EXPECT_EQ(MainForm->M_Pause->text(), "Resume");
  // The timer's handler is still called during the pause if the timer is active, yet it must
  // neither move the display nor stop the recording, although 5000 ms have passed since the start.
  Run(4000);
  EXPECT_EQ(Panel(2), "00:00:01.000") << "the display stands still";
  EXPECT_TRUE(MainForm->StopBtn->isEnabled()) << "no automatic stop while paused";
  // Elapsed time is counted from the start and includes the pause. The first tick after the resume
  // therefore sees 1000 + 4000 + 100 = 5100 ms, which is past the limit of 3 s, and stops the
  // recording.
  MainForm->PauseBtn->click();
  EXPECT_EQ(MainForm->PauseBtn->text(), "Pause");
  Run(100);
  EXPECT_TRUE(Idle());
  EXPECT_EQ(LastRow().TimeText, "00:00:05.100");
  // 1.1 s of audio: the paused time has no filler.
  EXPECT_EQ(fs::file_size(SaveDir() + "Untitled.wav"), 44u + 194040u);
}

TEST_F(Recording, AStopWhilePausedKeepsTheTimeOfTheLastTickBeforeThePause) {
  MainForm->RecordBtn->click();
  Run(1500);
  MainForm->PauseBtn->click();
  Run(2000);
  MainForm->StopBtn->click();
  EXPECT_TRUE(Idle());
  // The time comes from the last tick that updated it, at 1500 ms, and not from the moment of
  // Stop, which is 3500 ms after the start. A resume before Stop would have made the pause count.
  EXPECT_EQ(LastRow().TimeText, "00:00:01.500");
  EXPECT_EQ(MainForm->PauseBtn->text(), "Pause");
  EXPECT_EQ(MainForm->M_Pause->text(), "Pause");
}

TEST_F(Recording, AStopWithinTheFirst100MsGetsTimeZero) {
  MainForm->RecordBtn->click();
  // Moves the tick count and the card without Run, because Run would call the timer's handler even
  // after a step of 60 ms. With no tick handled, the recorded time is still zero when Stop takes
  // it.
  tick_ += 60;
  card_->Advance(60);
  MainForm->StopBtn->click();
  EXPECT_EQ(LastRow().TimeText, "00:00:00.000");
}

TEST_F(Recording, ProgressElapsedTimeAndTitleWhileRecordingAndAfterStop) {
  MainForm->M_WAV->trigger();
  MainForm->RecordBtn->click();
  Run(1000);
  // The progress counts the header too: 44 + 176400 bytes after one second.
  EXPECT_EQ(Panel(1), "Recording...176444byte");
  EXPECT_EQ(Panel(2), "00:00:01.000");
  EXPECT_EQ(platform::ApplicationTitle(), " 00:00:01.000");
  EXPECT_EQ(MainForm->windowIconText().toStdString(), " 00:00:01.000");
  // The running time goes into the application title and the icon text, with a blank before it;
  // the window's own title stays as it is.
  EXPECT_EQ(MainForm->windowTitle().toStdString(), "Quillmarsh");

  MainForm->StopBtn->click();
  // The progress goes; what stays is the note on the hot keys, which the
  // offscreen platform without a desktop portal cannot have.
  EXPECT_EQ(Panel(1), "No hot keys on this desktop");
  EXPECT_EQ(Panel(2), "");
  EXPECT_EQ(MainForm->PauseBtn->text(), "Pause");
  EXPECT_FALSE(MainForm->PauseBtn->isEnabled());
  EXPECT_EQ(platform::ApplicationTitle(), "Quillmarsh");
  EXPECT_EQ(MainForm->windowIconText().toStdString(), "Quillmarsh");
}

TEST_F(Recording, Mp3ProgressIsTheFileSizeOnDiskAfterEverySecond) {
  MainForm->RecordBtn->click();
  std::uintmax_t before = 0;
  for (int second = 1; second <= 3; ++second) {
    SCOPED_TRACE(second);
    Run(1000);
    // The size is read right after Run, with nothing in between that could write, so the panel
    // must show exactly this number.
    const auto size = fs::file_size(SaveDir() + "Untitled.mp3");
    EXPECT_GT(size, before) << "each buffer is encoded and written as it arrives";
    // 128 kbit/s: all but what the encoder holds back for its next frames.
    EXPECT_GT(double(size), second * 16000.0 - 4000.0);
    EXPECT_EQ(Panel(1), "Recording..." + std::to_string(size) + "byte");
    before = size;
  }
  MainForm->StopBtn->click();
}

TEST_F(Recording, EightBitsOnlyForWav) {
  // The choice is made in the dialog and saved from there, since the WAV menu item below saves the
  // dialog again and would overwrite a value set only in Settings.
  SetForm->rbtn_8bits->setChecked(true);
  SetForm->SaveSettings();
  RecordFor(100);
  EXPECT_EQ(LastOpenFormat().wBitsPerSample, 16) << "MP3";
  MainForm->M_WAV->trigger();
  RecordFor(100);
  EXPECT_EQ(LastOpenFormat().wBitsPerSample, 8) << "WAV";
  // Offset 34 of the WAV header holds the bits per sample as two bytes, low byte first. The length
  // of 2 is given because the second byte is zero and would otherwise end the string.
  EXPECT_EQ(qmtest::ReadFile(SaveDir() + "Untitled.wav").substr(34, 2),
            std::string("\x08\x00", 2));
}

TEST_F(Recording, EveryOptionReachesTheRecorderInTheEncodersTerms) {
  using qm::LBITRATE;
  using qm::LMAXBITRATE;
  using qm::LMODE;
  using qm::lQUALITY;
  using qm::LVBRQUALITY;
  qm::TAudioRecord &r = *MainForm->AudioRecord;
  // Options reach the recorder only when a recording starts, so each change of a setting needs a
  // start before the recorder's values are read. Stopping at once is enough, as the audio does not
  // matter here.
  const auto start = [&] {
    MainForm->RecordBtn->click();
    MainForm->StopBtn->click();
  };

  // The indexes 10 and -1 lie outside the list and get the same 32 kbit/s as index 9, so a
  // settings value out of range still gives a bit rate that exists.
  const std::vector<std::pair<int, LBITRATE>> bitRates{
      {0, LBITRATE::b320}, {1, LBITRATE::b256}, {4, LBITRATE::b160},
      {5, LBITRATE::b128}, {9, LBITRATE::b32},  {10, LBITRATE::b32},
      {-1, LBITRATE::b32}};
  for (const auto &[index, expected] : bitRates) {
    Settings.BitRate = index;
    start();
    EXPECT_EQ(r.Mp3BitRate(), expected) << "BitRate " << index;
  }
  // An index of 5 is treated like 4.
  const std::vector<std::pair<int, LMAXBITRATE>> maxBitRates{
      {0, LMAXBITRATE::m320}, {3, LMAXBITRATE::m192}, {4, LMAXBITRATE::m160},
      {5, LMAXBITRATE::m160}};
  for (const auto &[index, expected] : maxBitRates) {
    Settings.MaxBitRate = index;
    start();
    EXPECT_EQ(r.Mp3MaxBitRate(), expected) << "MaxBitRate " << index;
  }
  // An index of 4 is treated like 3.
  const std::vector<std::pair<int, lQUALITY>> qualities{
      {0, lQUALITY::NORMAL}, {1, lQUALITY::LOW}, {2, lQUALITY::HIGH},
      {3, lQUALITY::VOICE},  {4, lQUALITY::VOICE}};
  for (const auto &[index, expected] : qualities) {
    Settings.Quality = index;
    start();
    EXPECT_EQ(r.Mp3Quality(), expected) << "Quality " << index;
  }
  // Here the index is the encoder's own number and is passed on unchanged; values above 9 are cut
  // to 9, as the start with 10 below shows.
  for (int index : {0, 7, 9}) {
    Settings.VbrQuality = index;
    start();
    EXPECT_EQ(r.Mp3VBRQuality(), LVBRQUALITY(index)) << "VbrQuality " << index;
  }
  Settings.VbrQuality = 10;
  start();
  EXPECT_EQ(r.Mp3VBRQuality(), LVBRQUALITY::v9);

  Settings.Vbr = true;
  Settings.Cbr = false;
  Settings.WriteVbrHeader = true;
  Settings.Copyright = Settings.Original = Settings.Private = true;
  // CRC is off while the other flags are on, so a flag wired to the wrong setting would show.
  Settings.Crc = false;
  start();
  EXPECT_TRUE(r.Mp3EnableVBR());
  EXPECT_TRUE(r.Mp3WriteVBRHeader());
  EXPECT_TRUE(r.Mp3CopyRight() && r.Mp3Original() && r.Mp3Private());
  EXPECT_FALSE(r.Mp3CRC());
}

TEST_F(Recording, ModeAndChannelsGiveTheCapturedAndEncodedChannels) {
  struct Case {
    bool wav;
    int mode;
    bool mono;
    qm::LMODE expected;
    int channels;
    int frameMode; // -1: WAV
  };
  // For MP3 the mode decides and the mono flag stays off. For WAV the flag decides: the first WAV
  // case has mode 2, which means mono for MP3, and still records two channels.
  const std::vector<Case> cases{
      {false, 0, false, qm::LMODE::STEREO, 2, 0},
      {false, 1, false, qm::LMODE::JSTEREO, 2, 1},
      {false, 2, false, qm::LMODE::MONO, 1, 3},
      // The encoder codes dual channel as plain stereo.
      {false, 3, false, qm::LMODE::DUALCHANNEL, 2, 0},
      {true, 2, false, qm::LMODE::STEREO, 2, -1},
      {true, 0, true, qm::LMODE::MONO, 1, -1},
  };
  card_->SetSignal(Signal::Sine, 440);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.wav ? "WAV" : "MP3") << " mode " << c.mode
                                    << (c.mono ? " mono" : ""));
    // Clears the files of the case before, so each recording starts with the unnumbered name and
    // an empty folder.
    fs::remove_all(SaveDir());
    Settings.OutputMp3 = !c.wav;
    Settings.OutputWav = c.wav;
    Settings.Mode = c.mode;
    Settings.ChannelsMono = c.mono;
    Settings.ChannelsStereo = !c.mono;
    const std::string name = RecordFor(2000);
    EXPECT_EQ(MainForm->AudioRecord->RecChannels(), c.expected);
    EXPECT_EQ(LastOpenFormat().nChannels, c.channels);
    const std::string file = qmtest::ReadFile(SaveDir() + name);
    if (c.frameMode >= 0) {
      // Reads the channel mode from the first frame in the file, which shows what the encoder
      // really wrote and not just what it was told. In that header 0 is stereo, 1 is joint stereo
      // and 3 is mono.
      const auto frame = FirstMpeg1Frame(file);
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->mode, c.frameMode);
    } else {
      // Offset 22 is the low byte of the channel count in the WAV header.
      EXPECT_EQ(file[22], char(c.channels));
    }
  }
}

TEST_F(Recording, ThreeHundredTwentyKbitsPerSecondIsWhatTheFileHolds) {
  card_->SetSignal(Signal::Sine, 440);
  for (const auto &[index, kbps] :
       std::initializer_list<std::pair<int, int>>{{0, 320}, {5, 128}, {9, 32}}) {
    SCOPED_TRACE(kbps);
    fs::remove_all(SaveDir());
    Settings.BitRate = index;
    RecordFor(2000);
    // The bit rate comes from the header of a frame in the finished file, so this goes a step
    // further than reading the recorder's properties back.
    const auto frame = FirstMpeg1Frame(qmtest::ReadFile(SaveDir() + "Untitled.mp3"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->kbps, kbps);
  }
}

TEST_F(Recording, TheEntryKeepsTheDirectoryAndFormatOfTheStart) {
  MainForm->RecordBtn->click();
  Run(1000);
  MainForm->M_WAV->trigger(); // saves the settings: WAV from now on
  // Set after the menu item, because that item saves the dialog, whose text still names the old
  // folder and could replace this one.
  Settings.SavePath = dir_.File("elsewhere/");
  Run(1000);
  MainForm->StopBtn->click();
  EXPECT_EQ(LastRow(), (qm::TRecordingEntry{
                           "Untitled.mp3", qm::FileSizeText(SaveDir() + "Untitled.mp3"),
                           "00:00:02.000", SaveDir(), qm::Mp3Image}));
  // The comparison above would also succeed for an empty file, as both sides would give the same
  // text; this line rules that out.
  EXPECT_NE(LastRow().SizeText, "0Byte");
  EXPECT_EQ(qmtest::ReadFile(dir_.File("list.tmp")),
            SaveDir() + "Untitled.mp3\r\n00:00:02.000\r\n");
  EXPECT_EQ(RecordFor(100), "Untitled.wav");
  EXPECT_EQ(LastRow().SaveDirectory, dir_.File("elsewhere/"));
}

TEST_F(Recording, ARecordingCutByALostInputIsListedAndTheWindowGoesIdle) {
  MainForm->M_WAV->trigger();
  MainForm->RecordBtn->click();
  Run(1500);
  card_->LoseInput();
  // The loss reaches the window through the event loop. Nobody clicks Stop in this test: the
  // window must end the recording, list it and go idle on its own.
  QApplication::processEvents();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The recording input was lost.");
  EXPECT_TRUE(Idle());
  ASSERT_EQ(MainForm->ListView->topLevelItemCount(), 1);
  EXPECT_EQ(LastRow().TimeText, "00:00:01.500");
  // All the audio that came before the loss is kept: 1.5 s at 176400 bytes per second is 264600
  // bytes.
  EXPECT_EQ(fs::file_size(SaveDir() + "Untitled.wav"), 44u + 264600u);
  EXPECT_EQ(platform::ApplicationTitle(), "Quillmarsh");
}

TEST_F(Recording, HotKeysRunTheCommandsOnlyInTheirState) {
  // F6 and F7 have nothing to pause or stop yet, so they must do nothing at all, not even touch
  // the card.
  Press(MainForm->HotKeyIdF6);
  Press(MainForm->HotKeyIdF7);
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(card_->Calls().empty());
  EXPECT_EQ(MainForm->ListView->topLevelItemCount(), 0);

  Press(MainForm->HotKeyIdF5);
  EXPECT_TRUE(MainForm->StopBtn->isEnabled());
  Run(500);
  // A second F5 during a recording must be ignored. A second start would open another input and
  // choose Untitled1.mp3.
  Press(MainForm->HotKeyIdF5);
  EXPECT_EQ(card_->OpenCount(), 2) << "the recorder's input and the meter's";
  EXPECT_EQ(MainForm->CurrentFileName, "Untitled.mp3") << "no second start";

  Press(MainForm->HotKeyIdF6);
  EXPECT_EQ(MainForm->PauseBtn->text(), "Resume");
  Press(MainForm->HotKeyIdF6);
  EXPECT_EQ(MainForm->PauseBtn->text(), "Pause");
  Press(MainForm->HotKeyIdF7);
  EXPECT_TRUE(Idle());
  EXPECT_EQ(MainForm->ListView->topLevelItemCount(), 1);
}

TEST_F(Recording, TheMenuItemsFollowTheState) {
  MainForm->M_Record->trigger();
  EXPECT_FALSE(MainForm->M_Record->isEnabled());
  EXPECT_TRUE(MainForm->M_Pause->isEnabled());
  EXPECT_TRUE(MainForm->M_Stop->isEnabled());
  // The menu item is a toggle like the button, and its text changes with the state.
  MainForm->M_Pause->trigger();
  EXPECT_EQ(MainForm->M_Pause->text(), "Resume");
  MainForm->M_Stop->trigger();
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(MainForm->M_Record->isEnabled());
  EXPECT_FALSE(MainForm->M_Pause->isEnabled());
  EXPECT_FALSE(MainForm->M_Stop->isEnabled());
}

TEST_F(Recording, ClosingTheWindowStopsAndListsTheRecording) {
  MainForm->RecordBtn->click();
  Run(1200);
  MainForm->close();
  // Both inputs have to be closed, the recorder's and the meter's.
  EXPECT_EQ(card_->OpenCount(), 0);
  EXPECT_EQ(qmtest::ReadFile(dir_.File("list.tmp")),
            SaveDir() + "Untitled.mp3\r\n00:00:01.200\r\n");
}

// A save path the dialog's OK never checked (a settings file edited by hand,
// or a dialog edit a menu item saved) must still name one place: a relative
// one would be made in whatever the working directory is, and the list file,
// which keeps the path as it is, would lose the recording at a start from
// elsewhere.
TEST_F(Recording, ASavePathThatIsNotAbsoluteIsExpandedOrSentHome) {
  // Changes the working directory of the whole process, so it has to be put back for the tests
  // that follow, also when an assertion ends this one early. The member saved is initialized
  // before the constructor's body runs, and so holds the old directory.
  struct WorkingDirectory {
    explicit WorkingDirectory(const fs::path &path) { fs::current_path(path); }
    ~WorkingDirectory() { fs::current_path(saved); }
    fs::path saved = fs::current_path();
  };
  struct Case {
    std::string savePath;
    std::string used;
  };
  // A leading tilde is expanded to the home folder. A plain relative path is not joined to
  // anything: the recording goes to the home folder itself, not to a Rec folder inside it. The
  // absolute path is used as it is.
  const std::vector<Case> cases{
      {"~/Rec", dir_.File("home/Rec/")},
      {"Rec/", dir_.File("home/")},
      {SaveDir(), SaveDir()},
  };
  fs::create_directories(dir_.File("home"));
  fs::create_directories(dir_.File("cwd"));
  const WorkingDirectory cwd(dir_.File("cwd"));
  std::string list;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.savePath);
    Settings.SavePath = c.savePath;
    RecordFor(100);
    EXPECT_EQ(LastRow().SaveDirectory, c.used);
    EXPECT_TRUE(fs::is_regular_file(c.used + "Untitled.mp3"));
    // Every case records into a different folder, so the name is Untitled.mp3 each time, while the
    // list file grows by one entry per case.
    list += c.used + "Untitled.mp3\r\n00:00:00.100\r\n";
  }
  EXPECT_EQ(qmtest::ReadFile(dir_.File("list.tmp")), list);
  EXPECT_TRUE(fs::is_empty(dir_.File("cwd"))) << "nothing in the working directory";
}

// Whatever holds a name makes it taken: a directory cannot be created as the
// file, and a link that points nowhere would be written through.
TEST_F(Recording, ANameHeldByADirectoryOrADanglingLinkIsTaken) {
  const std::string nowhere = dir_.File("nowhere.mp3");
  struct Case {
    const char *name;
    std::function<void(const fs::path &)> make;
  };
  // A test for existence that follows links would call the dangling link's name free, and creating
  // the file would then make nowhere.mp3 outside the save folder. The name must be looked up
  // without following the link.
  const std::vector<Case> cases{
      {"directory", [](const fs::path &p) { fs::create_directory(p); }},
      {"dangling link", [&](const fs::path &p) { fs::create_symlink(nowhere, p); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(SaveDir());
    fs::create_directories(SaveDir());
    c.make(SaveDir() + "Untitled.mp3");
    EXPECT_EQ(RecordFor(100), "Untitled1.mp3");
    EXPECT_TRUE(fs::is_regular_file(SaveDir() + "Untitled1.mp3"));
    EXPECT_FALSE(fs::exists(nowhere)) << "written through the link";
    EXPECT_TRUE(boxes_.Boxes().empty());
  }
}

} // namespace

namespace {

// A recording cut short by its input: the error report is modal, and its
// loop runs the window's timer and hot keys while the user reads it.
class RecordingCutShort : public Recording {
protected:
  // The next box runs during() in its loop before it is answered OK, as the
  // user's wait and presses would; later boxes are answered at once. The
  // texts of all of them are kept.
  void WhileTheNextBoxIsOpen(std::function<void()> during) {
    // Replaces the answerer, so the texts of these tests go to reports_. The callback is moved out
    // and emptied before it is called, so a box that opens while it runs is simply answered and
    // does not start it again. The lambda is mutable because it empties its own copy.
    platform::SetMessageBoxAnswerer(
        [this, during = std::move(during)](const platform::MessageBoxRequest &r) mutable {
          reports_.push_back(r.text);
          if (during)
            std::exchange(during, {})();
          return platform::IDOK;
        });
  }

  // Half a minute of the 100 ms timer.
  void ThirtySecondsOfTicks() {
    // Only the tick count moves, not the card, since the input is gone. The timer is asked again
    // at each step because the handler, or the end of the recording, may stop it.
    for (int i = 0; i < 300; ++i) {
      tick_ += 100;
      if (MainForm->Timer1->isActive())
        MainForm->Timer1Timer();
    }
  }

  void RecordThenLoseTheInput() {
    MainForm->M_WAV->trigger();
    MainForm->RecordBtn->click();
    Run(1500);
    card_->LoseInput();
    // The report opens while these events are processed, so a callback set beforehand runs inside
    // this call, and when it returns the box has been answered.
    QApplication::processEvents();
  }

  std::vector<std::string> reports_;
};

TEST_F(RecordingCutShort, TheTimeTheReportStaysOpenIsNotCounted) {
  // The clock runs 30 s further while the box is open. The row must still say 1.500 and not
  // 31.500, so the time has to be settled before the report is shown.
  WhileTheNextBoxIsOpen([this] { ThirtySecondsOfTicks(); });
  RecordThenLoseTheInput();
  EXPECT_EQ(reports_, std::vector<std::string>{"The recording input was lost."});
  EXPECT_TRUE(Idle());
  ASSERT_EQ(MainForm->ListView->topLevelItemCount(), 1);
  EXPECT_EQ(LastRow().TimeText, "00:00:01.500");
  EXPECT_EQ(platform::ApplicationTitle(), "Quillmarsh");
}

TEST_F(RecordingCutShort, ARecordingStartedWhileTheReportIsOpenGoesOn) {
  WhileTheNextBoxIsOpen([this] {
    // F7 comes first to show that a Stop during the report does no harm and adds no second row; F5
    // then starts a new recording inside the box's loop.
    Press(MainForm->HotKeyIdF7);
    Press(MainForm->HotKeyIdF5);
  });
  RecordThenLoseTheInput();
  EXPECT_EQ(reports_.size(), 1u);
  // After the box is answered, the code that showed it goes on. What it does then to finish the
  // old recording must not touch the new one.
  EXPECT_FALSE(Idle()) << "the new recording was ended with the old one";
  EXPECT_EQ(MainForm->ListView->topLevelItemCount(), 1);
  Run(1000);
  MainForm->StopBtn->click();
  ASSERT_EQ(MainForm->ListView->topLevelItemCount(), 2);
  EXPECT_EQ(LastRow().FileName, "Untitled1.wav");
  // The new recording counts from its own start: one second of time, and 176400 bytes of audio in
  // its own file.
  EXPECT_EQ(LastRow().TimeText, "00:00:01.000");
  EXPECT_EQ(fs::file_size(SaveDir() + "Untitled1.wav"), 44u + 176400u);
}


// The lamps beside the meter follow the recording: what the card records,
// the source's state on the card and the chosen line's volume in the mixer.
TEST_F(Recording, TheHealthLampsShowWhatGoesWrongAndSayIt) {
  using Lamp = qm::THealthIndicator::Lamp;
  using qm::THealthIndicator;
  const THealthIndicator &lamps = *MainForm->HealthLamps;
  EXPECT_EQ(lamps.LampLevel(Lamp::ClipLamp), THealthIndicator::Off) << "before any recording";
  EXPECT_EQ(lamps.ToolTipText(Lamp::ClipLamp), "Clipping: shown while a recording runs.");

  // The square wave reaches full scale in every block. The 20 blocks reported for one second mean
  // that a block lasts 50 ms.
  card_->SetSignal(Signal::Square, 441);
  MainForm->RecordBtn->click();
  Run(1000);
  EXPECT_EQ(lamps.LampLevel(Lamp::ClipLamp), THealthIndicator::Now);
  EXPECT_EQ(lamps.LampLevel(Lamp::SignalLamp), THealthIndicator::Good);
  EXPECT_EQ(lamps.LampLevel(Lamp::GapLamp), THealthIndicator::Good);
  EXPECT_EQ(lamps.LampLevel(Lamp::SourceLamp), THealthIndicator::Good);
  EXPECT_EQ(lamps.ToolTipText(Lamp::ClipLamp),
            "Clipping: 20 block(s) reached full scale (within 0.1 dB), since 0:00, the "
            "latest at 0:00. Turn the volume down: clipped sound is distorted.");

  card_->SetSignal(Signal::Silence);
  // Now at 4 s. The last clipped block was at about 1 s, so that lamp falls back from Now to
  // Earlier. The silence is only 3 s old, less than the 5 s the signal lamp waits for.
  Run(3000);
  EXPECT_EQ(lamps.LampLevel(Lamp::ClipLamp), THealthIndicator::Earlier) << "over 2 s ago";
  // Now at 7 s, with 6 s of silence behind it, which is enough for the signal lamp. Its text names
  // the start of the silence, 0:01, not the moment of the alarm.
  Run(3000);
  EXPECT_EQ(lamps.LampLevel(Lamp::SignalLamp), THealthIndicator::Now);
  EXPECT_EQ(lamps.ToolTipText(Lamp::SignalLamp),
            "No signal since 0:01: the level has stayed below -60 dBFS for 5 s or more. "
            "Is it the right input, and is the microphone on?");

  // The card gives nothing for a second while the clock goes on.
  tick_ += 1000;
  card_->Skip(1000);
  card_->SetSignal(Signal::Sine, 440);
  // The gap is noticed when audio comes again: the clock says 1 s more than the frames received.
  // It began after 1 + 3 + 3 = 7 s, hence the 0:07 in the text.
  Run(500);
  EXPECT_EQ(lamps.LampLevel(Lamp::GapLamp), THealthIndicator::Now);
  EXPECT_EQ(lamps.ToolTipText(Lamp::GapLamp),
            "Gaps: this recording lost 1.0 s of audio in 1 gap(s), the latest at 0:07. The "
            "sound server stalled or left holes in the stream.");
  MainForm->StopBtn->click();
  EXPECT_EQ(lamps.LampLevel(Lamp::GapLamp), THealthIndicator::Now) << "kept after Stop";
  // After Stop the lamp keeps its state, but the text must no longer speak of this recording.
  EXPECT_NE(lamps.ToolTipText(Lamp::GapLamp).find("the last recording lost 1.0 s"), std::string::npos)
      << lamps.ToolTipText(Lamp::GapLamp);

  struct SourceCase {
    const char *what;
    bool muted;
    int trackBar;
    const char *tip;
  };
  for (const SourceCase &c : {
           SourceCase{"muted on the server", true, 30000, "Source muted: "},
           SourceCase{"the chosen line at volume 0", false, 0, "Source at volume 0: "},
           SourceCase{"neither", false, 30000, "Source: "},
       }) {
    // The mute is set on the card and the volume with the window's slider, both before the start,
    // since the lamp is read right after the click with no Run in between.
    card_->SetSource(c.muted, 65535);
    MainForm->TrackBar->setValue(c.trackBar);
    MainForm->RecordBtn->click();
    EXPECT_EQ(lamps.LampLevel(Lamp::SourceLamp),
              c.muted || c.trackBar == 0 ? THealthIndicator::Now : THealthIndicator::Good)
        << c.what << ": said at once";
    // Searching backwards from position 0 matches only at the start of the text, so the plain tip
    // cannot be mistaken for one of the two warnings.
    EXPECT_EQ(lamps.ToolTipText(Lamp::SourceLamp).rfind(c.tip, 0), 0u)
        << lamps.ToolTipText(Lamp::SourceLamp);
    // The first pass follows the recording with the gap, so the lamp must have been reset by the
    // new start.
    EXPECT_EQ(lamps.LampLevel(Lamp::GapLamp), THealthIndicator::Good)
        << "a new recording starts afresh";
    MainForm->StopBtn->click();
  }
}

TEST_F(Recording, TheHealthLampsSizeFromTheFontAndTellEachLampsTip) {
  qm::THealthIndicator &lamps = *MainForm->HealthLamps;
  // Keeps the height of the original font; the width after doubling the font is compared with this
  // old value.
  const int d = lamps.fontMetrics().height();
  EXPECT_EQ(lamps.sizeHint().height(), d + 2);
  QFont big = lamps.font();
  big.setPointSize(big.pointSize() * 2);
  lamps.setFont(big);
  EXPECT_GT(lamps.sizeHint().width(), 4 * d) << "a larger font, larger lamps";
  // The size hint follows the font, but the widget keeps its size until it is resized, and the
  // positions below are derived from the new size.
  lamps.resize(lamps.sizeHint());
  const int step = lamps.sizeHint().width() / 4;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(lamps.LampAt(QPoint(step * i + step / 2, lamps.height() / 2)),
              qm::THealthIndicator::Lamp(i));
}


// The check after Stop: a file that is whole says nothing and notes so in
// its row; a file cut short outside before the check, a gap, and silence are
// named in one message and mark the row; the side file keeps the notes for
// the next start.
TEST_F(Recording, TheCheckAfterStopNamesWhatIsWrongAndMarksTheRow) {
  MainForm->M_WAV->trigger();
  EXPECT_EQ(RecordFor(2000), "Untitled.wav");
  EXPECT_TRUE(boxes_.Boxes().empty());
  // The tooltip is the whole note. The virtual sine peaks at about half of full scale, which is
  // -6.0 dBFS, so nothing clips.
  QTreeWidgetItem *row = MainForm->ListView->topLevelItem(0);
  EXPECT_FALSE(qm::RowMarked(*row));
  EXPECT_EQ(row->toolTip(2).toStdString(),
            "Clipped blocks: 0\nGaps: 0\nPeak level: -6.0 dBFS\nCheck after Stop: the file "
            "is whole");

  // Cut short after Stop, before the event loop starts the check.
  MainForm->RecordBtn->click();
  Run(3000);
  // RecordFor cannot be used here because it waits for the check. The file has to be cut between
  // Stop and the next turn of the event loop.
  MainForm->StopBtn->click();
  // Leaves the header and exactly 1.0 s of the 3 s recorded.
  fs::resize_file(SaveDir() + "Untitled1.wav", 44 + 176400);
  WaitForChecks();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "The check of Untitled1.wav after recording found a problem:\n- it holds 1.0 s "
            "of audio, but 3.0 s were recorded");
  EXPECT_EQ(boxes_.Boxes()[0].type, platform::MB_OK | platform::MB_ICONWARNING);
  row = MainForm->ListView->topLevelItem(1);
  EXPECT_TRUE(qm::RowMarked(*row));
  EXPECT_NE(row->toolTip(0).toStdString().find(
                "Check after Stop: it holds 1.0 s of audio, but 3.0 s were recorded"),
            std::string::npos);

  // A second the card never delivers, then silence only.
  MainForm->RecordBtn->click();
  Run(1000);
  // Time passes for both the clock and the card, but the card delivers nothing for this second,
  // which makes a gap of 1.0 s.
  tick_ += 1000;
  card_->Skip(1000);
  Run(1000);
  // The check of this file runs while the next recording goes on, since Run processes events. Its
  // box is therefore the second one and that of the silent file the third.
  MainForm->StopBtn->click();
  card_->SetSignal(Signal::Silence);
  RecordFor(2000);
  ASSERT_EQ(boxes_.Boxes().size(), 3u);
  // Only the gap is named. The file holds all the frames that arrived, so it is not reported as
  // too short.
  EXPECT_EQ(boxes_.Boxes()[1].text,
            "The check of Untitled2.wav after recording found a problem:\n- 1 gap(s) while "
            "recording: 1.0 s of audio never arrived");
  EXPECT_EQ(boxes_.Boxes()[2].text,
            "The check of Untitled3.wav after recording found a problem:\n- it holds only "
            "silence (nothing above -60 dBFS)");

  // The next start shows the notes again, from the side file.
  MainForm->close();
  DestroyWindows();
  CreateWindows();
  // All four rows come back from disk, and their marks and tooltips with them.
  ASSERT_EQ(MainForm->ListView->topLevelItemCount(), 4);
  EXPECT_FALSE(qm::RowMarked(*MainForm->ListView->topLevelItem(0)));
  EXPECT_TRUE(qm::RowMarked(*MainForm->ListView->topLevelItem(1)));
  EXPECT_NE(MainForm->ListView->topLevelItem(2)->toolTip(1).toStdString().find(
                "Gaps: 1 (1.0 s missing)"),
            std::string::npos);
  EXPECT_NE(MainForm->ListView->topLevelItem(3)->toolTip(1).toStdString().find(
                "Peak level: silence"),
            std::string::npos);
  // The notes have a file of their own, so the list file keeps its two lines per recording.
  const std::string list = qmtest::ReadFile(dir_.File("list.tmp"));
  EXPECT_EQ(list.find("clipped="), std::string::npos) << "the list file stays as it was";
}

TEST_F(Recording, ACloseSkipsTheCheckAfterStop) {
  MainForm->M_WAV->trigger();
  MainForm->RecordBtn->click();
  Run(2000);
  MainForm->StopBtn->click();
  // Cuts the file down to its header, which the check would have to report. An empty list of boxes
  // therefore proves that it did not run.
  fs::resize_file(SaveDir() + "Untitled.wav", 44);
  MainForm->close();
  WaitForChecks();
  EXPECT_TRUE(boxes_.Boxes().empty()) << "the check Stop asked for is not run";
  EXPECT_EQ(MainForm->Checker->Running(), 0);

  // A recording that the close stops is not checked either.
  DestroyWindows();
  CreateWindows();
  MainForm->RecordBtn->click();
  Run(2000);
  MainForm->close();
  WaitForChecks();
  EXPECT_TRUE(boxes_.Boxes().empty());
}

} // namespace

// FLAC records at the WAV tab's rate and channels, Opus at 48000 Hz with the
// WAV tab's channels and its own bit rate; both in 16 bits, listed with their
// own pictures and named like the others.
TEST_F(Recording, FlacAndOpusTakeTheirSettingsAndAreListedAsTheirKind) {
  struct Case {
    bool flac;
    int frequency;
    bool mono;
    int rate, channels, image;
    const char *first, *second;
  };
  // FLAC follows the frequency index: 3 gives 22050 Hz and 0 gives 48000 Hz. Opus gets 48000 Hz
  // for index 3 as well as for index 1, while the mono flag applies to both kinds.
  const std::vector<Case> cases{
      {true, 3, true, 22050, 1, qm::FlacImage, "Untitled.flac", "Untitled1.flac"},
      {true, 0, false, 48000, 2, qm::FlacImage, "Untitled.flac", "Untitled1.flac"},
      {false, 3, false, 48000, 2, qm::OpusImage, "Untitled.opus", "Untitled1.opus"},
      {false, 1, true, 48000, 1, qm::OpusImage, "Untitled.opus", "Untitled1.opus"},
  };
  card_->SetSignal(Signal::Sine, 440);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first + std::string(c.mono ? " mono" : " stereo"));
    fs::remove_all(SaveDir());
    Settings.OutputMp3 = Settings.OutputWav = false;
    Settings.OutputFlac = c.flac;
    Settings.OutputOpus = !c.flac;
    Settings.Frequency = c.frequency;
    // Eight bits are chosen on purpose: both kinds must still capture 16 bits.
    Settings.Bits8Bits = true;
    Settings.Bits16Bits = false;
    Settings.ChannelsMono = c.mono;
    Settings.ChannelsStereo = !c.mono;
    Settings.OpusBitRate = 64;
    EXPECT_EQ(RecordFor(2000), c.first);
    EXPECT_EQ(RecordFor(1000), c.second);
    EXPECT_EQ(LastOpenFormat().nSamplesPerSec, platform::DWORD(c.rate));
    EXPECT_EQ(LastOpenFormat().wBitsPerSample, 16);
    EXPECT_EQ(MainForm->AudioRecord->OpusBitRate(), 64);
    // Decodes the first of the two recordings, the one of 2 s, while the list row checked further
    // down belongs to the second.
    const qmtest::DecodedSound sound = qmtest::DecodeSound(SaveDir() + c.first);
    ASSERT_TRUE(sound.opened);
    EXPECT_EQ(sound.rate, c.rate);
    EXPECT_EQ(sound.channels, c.channels);
    // The length may differ by 80 ms; at 48000 Hz that is 96000 frames, give or take 3840.
    EXPECT_NEAR(double(sound.Frames()), 2.0 * c.rate, 0.08 * c.rate);
    // The title stored in the file is its name without the extension.
    EXPECT_EQ(sound.title, "Untitled");
    EXPECT_EQ(LastRow().Kind, c.image);
    EXPECT_EQ(LastRow().FileName, c.second);
    EXPECT_EQ(LastRow().TimeText, "00:00:01.000");
  }
  for (const auto &b : boxes_.Boxes())
    ADD_FAILURE() << b.text;
}

TEST_F(Recording, NamesByDateFollowThePatternAndTakeSuffixes) {
  const std::string year = std::to_string(qm::LocalTimeNow().tm_year + 1900);
  Settings.NameByDate = true;
  Settings.NameTemplate = "Take %Y";
  EXPECT_EQ(RecordFor(1000), "Take " + year + ".mp3");
  EXPECT_EQ(RecordFor(1000), "Take " + year + "-1.mp3");
  EXPECT_EQ(RecordFor(1000), "Take " + year + "-2.mp3");
  // As with the plain names, the lowest free suffix is taken, so -1 comes back although -2 exists.
  fs::remove(SaveDir() + "Take " + year + "-1.mp3");
  EXPECT_EQ(RecordFor(1000), "Take " + year + "-1.mp3") << "a deleted name is free again";
  EXPECT_EQ(qmtest::DecodeSound(SaveDir() + "Take " + year + "-1.mp3").title,
            "Take " + year + "-1");

  // The slash in the pattern must not become a folder separator, or the file would land in a
  // folder named after the year.
  Settings.NameTemplate = "%Y/%m: live";
  EXPECT_EQ(RecordFor(1000).find('/'), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(SaveDir() + MainForm->CurrentFileName))
      << "the recording stays in the save directory";
  // Neither pattern leaves anything usable as a name, so the name falls back to Untitled.
  for (const std::string pattern : {"", " . "}) {
    SCOPED_TRACE('"' + pattern + '"');
    Settings.NameTemplate = pattern;
    // Frees the name that the pass before has taken; removing a file that does not exist is no
    // error.
    fs::remove(SaveDir() + "Untitled.mp3");
    EXPECT_EQ(RecordFor(1000), "Untitled.mp3");
  }
  EXPECT_EQ(RecordFor(1000), "Untitled1.mp3") << "Untitled keeps its numbers";
  // With naming by date off, the pattern is ignored even though it is valid, and the plain numbers
  // continue after Untitled1.mp3.
  Settings.NameByDate = false;
  Settings.NameTemplate = "Take %Y";
  EXPECT_EQ(RecordFor(1000), "Untitled2.mp3");
  EXPECT_TRUE(boxes_.Boxes().empty());
}
