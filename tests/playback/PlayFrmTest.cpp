/*
 * Tests the play window by swapping the player library for functions that write down each call,
 * then comparing that list, the button captions and the status text after clicks. The recording
 * functions share one global record, which the fixture resets before a test and which looping
 * tests reset themselves for each round. Creating a window adds the initial library call, so most
 * checks look at the calls after it or clear the list first. A last test uses no replacement and
 * feeds undecodable files to the real player.
 */
#include "playback/PlayFrm.h"

#include "platform/FormScale.h"
#include "platform/Player.h"
#include "support/Scratch.h"
#include "support/Services.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using platform::BOOL;
using platform::HINSTANCE;
using platform::TRUE;
using qm::TPlayForm;
using qm::TPlayRow;
using Calls = std::vector<std::string>;

namespace {

// A player library that only writes down how it was called.
struct Recorded {
  Calls calls;
  int freq = 44100;
  HINSTANCE instance = 0;
  QWidget *display = nullptr;
};
// Global because the library table is filled with plain functions, which have no object to carry
// state in.
Recorded recorded;

BOOL Init(HINSTANCE instance, QWidget *display, int width, int height, int depth) {
  recorded.instance = instance;
  recorded.display = display;
  recorded.calls.push_back("pvInitMp3 " + std::to_string(width) + " " +
                           std::to_string(height) + " " + std::to_string(depth));
  return TRUE;
}
// Reports success even for a frequency of 0, which a test sets to see that the window goes on to
// play. The second output gets a 2 that must not appear in the window: the second status panel is
// expected to stay empty.
BOOL GetInfo(const char *path, int *freq, int *unused) {
  recorded.calls.push_back(std::string("pvGetMp3Info ") + path);
  *freq = recorded.freq;
  *unused = 2;
  return TRUE;
}
BOOL Play(const char *path) {
  recorded.calls.push_back(std::string("pvPlayMp3 ") + path);
  return TRUE;
}
// The comma operator records the call first and then yields TRUE as the result.
BOOL Pause() { return recorded.calls.push_back("pvPauseMp3"), TRUE; }
BOOL Resume() { return recorded.calls.push_back("pvResumeMp3"), TRUE; }
BOOL Stop() { return recorded.calls.push_back("pvStopMp3"), TRUE; }
BOOL Free() { return recorded.calls.push_back("pvFreeMp3"), TRUE; }

// Filled by position. Pause, Resume, Stop and Free have the same signature, so a swapped pair
// would compile unnoticed.
const platform::PlayerLibrary kRecordingLibrary{Init, GetInfo, Play, Pause,
                                                Resume, Stop, Free};

// The directory ends in a slash, since the expected path is directory and file name joined with
// nothing between them.
const TPlayRow kRow{"Untitled3.mp3", "/home/u/Documents/"};
const std::string kPath = "/home/u/Documents/Untitled3.mp3";

class PlayFrm : public testing::Test {
protected:
  // Also called inside loops, so that each new window starts from an empty list and the default
  // frequency.
  void SetUp() override { recorded = Recorded{}; }

  const qmtest::ReplacedServices services_{{.player = &kRecordingLibrary}};

  // The calls made since the window was created.
  static Calls CallsAfterCreate() {
    // Skips the first entry, the pvInitMp3 call. A window must have been created before, or the
    // list is empty and there is no entry to skip.
    return Calls(recorded.calls.begin() + 1, recorded.calls.end());
  }
};

std::string Caption(const QPushButton *button) { return button->text().toStdString(); }
std::string StatusText(const TPlayForm &form) {
  return form.StatusBar->Panels[0]->text().toStdString();
}

TEST_F(PlayFrm, CreationPreparesTheLibraryOnTheDisplayAndShowsTheFileName) {
  TPlayForm form(kRow);
  // The library is given the display's size as laid out: the designed
  // 271 x 47 scaled to the font, or more.
  const platform::TFormScale scale = platform::TFormScale::Of(form);
  EXPECT_EQ(recorded.calls, (Calls{"pvInitMp3 " + std::to_string(form.Panel3->width()) +
                                   " " + std::to_string(form.Panel3->height()) + " 32"}));
  EXPECT_GE(form.Panel3->width(), scale.X(271));
  EXPECT_GE(form.Panel3->height(), scale.Y(47));
  EXPECT_EQ(recorded.display, form.Panel3);
  EXPECT_EQ(recorded.instance, platform::ModuleInstance());
  EXPECT_EQ(form.Label1->text().toStdString(), "Untitled3.mp3");
  // The caption has no accelerator mark yet; after the first pause and resume it reads "P&ause"
  // instead.
  EXPECT_EQ(Caption(form.PauseBtn), "Pause");
  EXPECT_EQ(form.PauseBtn->Tag, 0);
  EXPECT_EQ(form.windowTitle().toStdString(), "Play");
  // Equal minimum and maximum sizes are how a Qt window is kept from being resized.
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "a fixed size";
  EXPECT_GE(form.width(), scale.X(292));
  EXPECT_GE(form.height(), scale.Y(137));
  EXPECT_EQ(form.Panel3->palette().color(QPalette::Window), QColor(Qt::black));

  // In the designed order: the display, the name below it, then the buttons
  // in one row, left to right, each at least its designed size scaled.
  EXPECT_LT(form.Panel2->geometry().bottom(), form.Label1->geometry().top());
  EXPECT_GE(form.Label1->width(), scale.X(271));
  const std::pair<QPushButton *, const char *> buttons[] = {
      {form.PlayBtn, "Play"}, {form.PauseBtn, "Pause"}, {form.StopBtn, "Stop"},
      {form.CloseBtn, "Close"}};
  // Holds the right edge of the previous button, so each button must begin beyond the one before
  // it, with no overlap.
  int left = 0;
  for (const auto &[button, caption] : buttons) {
    EXPECT_EQ(Caption(button), caption);
    EXPECT_GT(button->geometry().top(), form.Label1->geometry().bottom()) << caption;
    EXPECT_GT(button->geometry().left(), left) << caption;
    EXPECT_GE(button->width(), scale.X(49)) << caption;
    EXPECT_GE(button->height(), scale.Y(25)) << caption;
    left = button->geometry().right();
  }
  EXPECT_EQ(form.Panel3->parentWidget(), form.Panel2);
  ASSERT_EQ(form.StatusBar->Panels.size(), 2u);
  EXPECT_GE(form.StatusBar->Panels[0]->width(), scale.X(100));
  EXPECT_GE(form.StatusBar->Panels[1]->width(), scale.X(50));
}

TEST_F(PlayFrm, PauseBeforePlayTogglesAndCallsTheLibraryAnyway) {
  TPlayForm form(kRow);
  form.PauseBtn->click();
  EXPECT_EQ(Caption(form.PauseBtn), "&Resume");
  // Tag holds the state of the button: 0 means the next click pauses, 1 means it resumes.
  EXPECT_EQ(form.PauseBtn->Tag, 1);
  form.PauseBtn->click();
  EXPECT_EQ(Caption(form.PauseBtn), "P&ause");
  EXPECT_EQ(form.PauseBtn->Tag, 0);
  EXPECT_EQ(CallsAfterCreate(), (Calls{"pvPauseMp3", "pvResumeMp3"}));
}

TEST_F(PlayFrm, PlayStopsFirstThenShowsTheFrequencyAndPlaysFromTheStart) {
  // 0 stands for a file that could not be read; the calls must be the same, so the window does not
  // judge the frequency before it plays.
  for (const int freq : {44100, 8000, 0}) {
    SetUp();
    // Set after SetUp, which puts back the default, and before the click, which reads it through
    // GetInfo.
    recorded.freq = freq;
    TPlayForm form(kRow);
    EXPECT_EQ(StatusText(form), "") << "before the first Play";
    form.PlayBtn->click();
    EXPECT_EQ(StatusText(form), "Freq:" + std::to_string(freq));
    EXPECT_EQ(form.StatusBar->Panels[1]->text().toStdString(), "");
    EXPECT_EQ(CallsAfterCreate(),
              (Calls{"pvStopMp3", "pvGetMp3Info " + kPath, "pvPlayMp3 " + kPath}));
  }
}

TEST_F(PlayFrm, PlayWhilePausedRestartsAndClearsThePause) {
  TPlayForm form(kRow);
  form.PlayBtn->click();
  form.PauseBtn->click();
  recorded.calls.clear();
  form.PlayBtn->click();
  // Playing again goes through stop and a fresh start; pvResumeMp3 must not appear although the
  // window was paused.
  EXPECT_EQ(recorded.calls,
            (Calls{"pvStopMp3", "pvGetMp3Info " + kPath, "pvPlayMp3 " + kPath}));
  EXPECT_EQ(Caption(form.PauseBtn), "P&ause");
  EXPECT_EQ(form.PauseBtn->Tag, 0);
  // A click that pauses instead of resuming proves that the state was reset along with the
  // caption.
  form.PauseBtn->click();
  EXPECT_EQ(recorded.calls.back(), "pvPauseMp3");
}

TEST_F(PlayFrm, StopWhilePausedClearsThePause) {
  TPlayForm form(kRow);
  form.PlayBtn->click();
  form.PauseBtn->click();
  recorded.calls.clear();
  form.StopBtn->click();
  // Stopping a paused file needs no resume first: one library call is expected.
  EXPECT_EQ(recorded.calls, Calls{"pvStopMp3"});
  EXPECT_EQ(Caption(form.PauseBtn), "P&ause");
  EXPECT_EQ(form.PauseBtn->Tag, 0);
  form.PauseBtn->click();
  EXPECT_EQ(recorded.calls.back(), "pvPauseMp3");
}

// Closing must not call pvStopMp3 first, whichever of the three ways is used.
TEST_F(PlayFrm, ClosingDuringPlaybackFreesTheLibraryAlone) {
  const std::pair<const char *, std::function<void(TPlayForm &)>> ways[] = {
      {"Close button", [](TPlayForm &f) { f.CloseBtn->click(); }},
      {"caption's close button", [](TPlayForm &f) { f.close(); }},
      {"Escape", [](TPlayForm &f) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         // sendEvent delivers the key before it returns, so the checks can follow at once.
         QApplication::sendEvent(&f, &escape);
       }},
  };
  for (const auto &[way, closeIt] : ways) {
    SetUp();
    TPlayForm form(kRow);
    form.show();
    form.PlayBtn->click();
    recorded.calls.clear();
    closeIt(form);
    // The window object still exists here, so the call must come from closing it and not from its
    // destructor.
    EXPECT_EQ(recorded.calls, Calls{"pvFreeMp3"}) << way;
    EXPECT_FALSE(form.isVisible()) << way;
  }
}

TEST_F(PlayFrm, EveryRowIsHandedOverTheSameWayWhateverItsType) {
  // Mixed-case extensions and a directory with a blank must reach the library unchanged, with no
  // separate path for wave files.
  const TPlayRow rows[] = {
      {"Untitled.wav", "/rec/"},
      {"Untitled1.mp3", "/rec/"},
      {"Take TWO.WAV", "/rec/with blank/"},
      {"Song.Mp3", "/rec/"},
  };
  for (const auto &row : rows) {
    SetUp();
    TPlayForm form(row);
    form.PlayBtn->click();
    const std::string path = row.SaveDirectory + row.FileName;
    EXPECT_EQ(CallsAfterCreate(),
              (Calls{"pvStopMp3", "pvGetMp3Info " + path, "pvPlayMp3 " + path}));
  }
}

TEST_F(PlayFrm, WithoutASelectedRowPlayDoesNothing) {
  TPlayForm form(std::nullopt);
  EXPECT_EQ(form.Label1->text().toStdString(), "");
  form.PlayBtn->click();
  // Not even pvStopMp3 is called, so the missing row is noticed before the first library call.
  EXPECT_EQ(CallsAfterCreate(), Calls{});
  EXPECT_EQ(StatusText(form), "");
}

// With the real library: a file it cannot decode shows a frequency of 0,
// plays nothing, and leaves every button working.
TEST(PlayFrmWithPlayer, AnUndecodableFileLeavesTheWindowUsable) {
  qmtest::ScratchDir dir;
  const std::pair<const char *, std::string> files[] = {
      {"empty.wav", ""},
      {"notes.mp3", "Shopping: bread, milk, and a new microphone cable.\n"},
      {"cut.wav", std::string("RIFF\x24\x08\x00\x00WAVEfmt ", 16)},
  };
  for (const auto &[name, content] : files) {
    qmtest::WriteFile(dir.File(name), content);
    TPlayForm form(TPlayRow{name, dir.Path()});
    form.show();
    form.PlayBtn->click();
    EXPECT_EQ(StatusText(form), "Freq:0") << name;
    // Two clicks pause and resume, so the window is back in its unpaused state before Stop.
    form.PauseBtn->click();
    form.PauseBtn->click();
    form.StopBtn->click();
    // A second Play after the failed one must work as well and leave the pause button reset.
    form.PlayBtn->click();
    EXPECT_EQ(Caption(form.PauseBtn), "P&ause") << name;
    form.CloseBtn->click();
    EXPECT_FALSE(form.isVisible()) << name;
  }
}

} // namespace
