/*
 * Drives a recorder's main window, settings dialog and about box through their own widgets, and
 * checks that the Settings record, the check marks and the settings file on disk agree afterwards.
 * A settings file, a reported Windows version or a rival key grab that a test depends on has to be
 * in place before CreateWindows, because the windows pick these up while they are set up. After
 * that a test triggers an action, clicks a button or posts a window message, and compares the
 * results. ReadKeys gives the file's raw text, so that key order and stored values are checked
 * apart from the program's own reader. Message boxes and shell calls are read back from records
 * kept by the fixture.
 */
#include "app/MainFrm.h"

#include "app/Links.h"
#include "app/MainWindowFixture.h"
#include "platform/ErrorReport.h"
#include "platform/HotKeys.h"
#include "platform/Version.h"
#include "platform/meter/MMLevel.h"
#include "support/OtherXClient.h"
#include "support/VersionRecord.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <sstream>

namespace fs = std::filesystem;
using qm::Settings;
using qm::TRecorderSettings;

namespace {

// The 28 keys in the order they stand in a written file. The list is compared whole with what
// ReadKeys finds, so a missing, additional, repeated or moved key fails the test. A new setting
// has to be entered here at the place where it is written.
const std::vector<std::string> kKeyOrder{
    "outputmp3",      "outputwav",    "savepath",    "autostop",
    "autostoptime",   "frequency",    "channels_mono", "channels_stereo",
    "bits_8bits",     "bits_16bits",  "cbr",         "bitrate",
    "vbr",            "maxbitrate",   "vbrquality",  "writevbrheader",
    "samplingrate",   "mode",         "quality",     "copyright",
    "original",       "private",      "crc",         "outputflac",
    "outputopus",     "opusbitrate",  "namebydate",  "nametemplate"};

// The keys of the file in their order, and their values.
struct IniKeys {
  // A repeated key appears here once for each line, while the map below keeps only its last value.
  std::vector<std::string> order;
  std::map<std::string, std::string> values;
};

// Splits each line at its first equals sign, so "savepath=/a=b" gives the key "savepath" and the
// value "/a=b". Lines without the sign, such as "[Options]" or an empty line, are skipped.
IniKeys ReadKeys(const std::string &path) {
  IniKeys keys;
  std::istringstream in(qmtest::ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    // getline removes only the line feed. The carriage return of a CRLF line would otherwise stay
    // in the value, and "1\r" would not equal "1".
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    keys.order.push_back(line.substr(0, eq));
    keys.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

class MainFrm : public qmtest::MainWindowTest {
protected:
  // Triggers the action inside platform::RunHandler, the route on which a failing command is
  // expected to end as a recorded message box that the test can inspect.
  void TriggerReported(QAction *item) {
    platform::RunHandler([&] { item->trigger(); });
  }
};

// Loading belongs to CreateWindows and not to the constructor of the main form, so a form built
// alone has to show its design-time marks even though a file with other values exists.
TEST_F(MainFrm, SettingsAreLoadedAfterTheMainWindowAndMirroredByTheMarks) {
  qmtest::WriteFile(SettingsPath(), "[Options]\r\noutputmp3=0\r\noutputwav=1\r\n"
                                    "autostop=1\r\nautostoptime=90\r\n");
  Settings = qm::DefaultSettings();
  // A marker found neither in the file nor in a fresh installation. It survives only if building
  // the form leaves Settings alone.
  Settings.SavePath = "untouched";

  auto mainOnly = std::make_unique<qm::TMainForm>();
  EXPECT_EQ(Settings.SavePath, "untouched") << "the main window reads nothing";
  EXPECT_TRUE(mainOnly->M_MP3->isChecked()) << "checked at design time";
  EXPECT_FALSE(mainOnly->M_WAV->isChecked());
  EXPECT_FALSE(mainOnly->M_AutoStop->isChecked());
  // The lone form is destroyed first, so that the checks below meet only the windows made by
  // CreateWindows.
  mainOnly.reset();

  CreateWindows();
  EXPECT_FALSE(Settings.OutputMp3);
  EXPECT_TRUE(Settings.OutputWav);
  EXPECT_EQ(Settings.AutoStopTime, 90);
  EXPECT_FALSE(MainForm->M_MP3->isChecked());
  EXPECT_TRUE(MainForm->M_WAV->isChecked());
  EXPECT_TRUE(MainForm->M_AutoStop->isChecked());
  // The seconds field follows the autostop flag: autostop=1 in the file enables it without a
  // click.
  EXPECT_TRUE(SetForm->Sedt_AutoStopTime->isEnabled());
}

// With no file at the start, Settings has to equal the defaults, and neither showing nor leaving
// the program may create the file.
TEST_F(MainFrm, AProgramOnlyStartedAndClosedWritesNoSettingsFile) {
  CreateWindows();
  MainForm->show();
  QApplication::processEvents();
  MainForm->M_Exit->trigger();
  EXPECT_FALSE(MainForm->isVisible());
  EXPECT_FALSE(fs::exists(SettingsPath()));
  EXPECT_EQ(Settings, qm::DefaultSettings());
}

// The four items are one choice; the file holds MP3 for an older copy of the
// program when FLAC or Opus is chosen.
TEST_F(MainFrm, EachFormatItemSelectsItsFormatAndWritesAllKeys) {
  CreateWindows();
  struct Case {
    QAction *item;
    // Marks expected on the menu, on the radio buttons and in Settings. The four strings after it
    // are the values expected in the file, which differ for FLAC and Opus.
    std::array<bool, 4> chosen; // MP3, WAV, FLAC, Opus
    const char *mp3, *wav, *flac, *opus;
  };
  // Opus stands twice in a row: triggering the item that is already chosen must leave it checked
  // and still write the file, not switch it off.
  const Case cases[] = {
      {MainForm->M_WAV, {false, true, false, false}, "0", "1", "0", "0"},
      {MainForm->M_FLAC, {false, false, true, false}, "1", "0", "1", "0"},
      {MainForm->M_Opus, {false, false, false, true}, "1", "0", "0", "1"},
      {MainForm->M_Opus, {false, false, false, true}, "1", "0", "0", "1"},
      {MainForm->M_MP3, {true, false, false, false}, "1", "0", "0", "0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.item->objectName().toStdString());
    // Without the file of the previous round, the keys read below can only come from this trigger.
    // The second Opus round would otherwise pass on the file left by the first.
    fs::remove(SettingsPath());
    c.item->trigger();
    // This array and the two after it must keep the order of Case::chosen, because all are
    // compared by index.
    const std::array<QAction *, 4> items{MainForm->M_MP3, MainForm->M_WAV,
                                         MainForm->M_FLAC, MainForm->M_Opus};
    const std::array<QRadioButton *, 4> buttons{SetForm->rbtn_MP3, SetForm->rbtn_WAV,
                                                SetForm->rbtn_FLAC, SetForm->rbtn_Opus};
    // Memory and file disagree on purpose for two formats: with FLAC chosen, Settings.OutputMp3 is
    // false while the file says outputmp3=1.
    const std::array<bool, 4> held{Settings.OutputMp3, Settings.OutputWav,
                                   Settings.OutputFlac, Settings.OutputOpus};
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i]->isChecked(), c.chosen[i]) << i;
      EXPECT_EQ(buttons[i]->isChecked(), c.chosen[i]) << i;
      EXPECT_EQ(held[i], c.chosen[i]) << i;
    }
    // The order is compared first. A key absent from the map makes at() throw, which also fails
    // the test.
    const IniKeys keys = ReadKeys(SettingsPath());
    EXPECT_EQ(keys.order, kKeyOrder);
    EXPECT_EQ(keys.values.at("outputmp3"), c.mp3);
    EXPECT_EQ(keys.values.at("outputwav"), c.wav);
    EXPECT_EQ(keys.values.at("outputflac"), c.flac);
    EXPECT_EQ(keys.values.at("outputopus"), c.opus);
    EXPECT_EQ(keys.values.at("savepath"), qm::DefaultSettings().SavePath);
  }
}

// One menu item has to move five things in step: its own mark, the dialog's check box, the seconds
// field, Settings and the file. The second trigger takes the same path back.
TEST_F(MainFrm, AutoStopItemSwitchesTheSecondsFieldAndSaves) {
  CreateWindows();
  ASSERT_FALSE(SetForm->Sedt_AutoStopTime->isEnabled());

  MainForm->M_AutoStop->trigger();
  EXPECT_TRUE(MainForm->M_AutoStop->isChecked());
  EXPECT_TRUE(SetForm->chk_AutoStop->isChecked());
  EXPECT_TRUE(SetForm->Sedt_AutoStopTime->isEnabled());
  EXPECT_TRUE(Settings.AutoStop);
  EXPECT_EQ(ReadKeys(SettingsPath()).values.at("autostop"), "1");

  MainForm->M_AutoStop->trigger();
  EXPECT_FALSE(MainForm->M_AutoStop->isChecked());
  EXPECT_FALSE(SetForm->Sedt_AutoStopTime->isEnabled());
  EXPECT_FALSE(Settings.AutoStop);
  EXPECT_EQ(ReadKeys(SettingsPath()).values.at("autostop"), "0");
}

TEST_F(MainFrm, ARefusedWriteChangesNeitherSettingsNorMarksNorTheDialog) {
  CreateWindows();
  // The file has to exist before its mode can forbid writing. The refusal rests on permission
  // bits, which do not bind root.
  qmtest::WriteFile(SettingsPath(), "[Options]\r\n");
  ::chmod(SettingsPath().c_str(), 0444);
  const TRecorderSettings before = Settings;

  // MP3 is already chosen, yet triggering it still tries to write and has to report the failure
  // like the other two.
  for (QAction *item : {MainForm->M_MP3, MainForm->M_WAV, MainForm->M_AutoStop}) {
    SCOPED_TRACE(item->objectName().toStdString());
    // Counted anew in each round, so every refused write must add exactly one box.
    const std::size_t boxCount = boxes_.Boxes().size();
    TriggerReported(item);
    ASSERT_EQ(boxes_.Boxes().size(), boxCount + 1);
    const auto &box = boxes_.Boxes().back();
    EXPECT_EQ(box.text, "Unable to write to " + SettingsPath() + ".");
    EXPECT_EQ(box.caption, "Quillmarsh");
    EXPECT_EQ(box.type, platform::MB_OK | platform::MB_ICONERROR);

    EXPECT_EQ(Settings, before);
    EXPECT_TRUE(MainForm->M_MP3->isChecked());
    EXPECT_FALSE(MainForm->M_WAV->isChecked());
    EXPECT_FALSE(MainForm->M_AutoStop->isChecked());
    EXPECT_TRUE(SetForm->rbtn_MP3->isChecked());
    EXPECT_FALSE(SetForm->rbtn_WAV->isChecked());
    EXPECT_FALSE(SetForm->chk_AutoStop->isChecked());
    EXPECT_FALSE(SetForm->Sedt_AutoStopTime->isEnabled());
  }
  // Comparing the whole content shows that the file was not cut short or partly written by any of
  // the three attempts.
  EXPECT_EQ(qmtest::ReadFile(SettingsPath()), "[Options]\r\n");
}

TEST_F(MainFrm, CancelAfterEditsRestoresControlsSettingsAndMarksFromTheFile) {
  CreateWindows();
  SetForm->show();
  SetForm->rbtn_WAV->click();
  SetForm->Edt_savedirectory->setText("/edited/");
  SetForm->chk_AutoStop->click();
  SetForm->rbtn_vbr->click();
  // Each edit differs from what the file below leads to, apart from the WAV choice, which the file
  // also makes.
  SetForm->cmb_frequency->setCurrentIndex(4);

  // The file changed meanwhile; Cancel shows what it holds now.
  qmtest::WriteFile(SettingsPath(), "[Options]\r\noutputmp3=0\r\noutputwav=1\r\n"
                                    "savepath=/from/file/\r\n");
  // Cancel reads the file again. Keys it lacks come back as defaults: the frequency index edited
  // to 4 returns to 1, and autostop and vbr are off again.
  SetForm->BitBtn3->click();
  EXPECT_FALSE(SetForm->isVisible());
  EXPECT_TRUE(SetForm->rbtn_WAV->isChecked());
  EXPECT_EQ(SetForm->Edt_savedirectory->text(), "/from/file/");
  EXPECT_FALSE(SetForm->chk_AutoStop->isChecked());
  EXPECT_FALSE(SetForm->Sedt_AutoStopTime->isEnabled());
  EXPECT_TRUE(SetForm->rbtn_cbr->isChecked());
  EXPECT_TRUE(SetForm->cmb_bitrate->isEnabled());
  EXPECT_EQ(SetForm->cmb_frequency->currentIndex(), 1);
  EXPECT_EQ(Settings.SavePath, "/from/file/");
  EXPECT_FALSE(MainForm->M_MP3->isChecked());
  EXPECT_TRUE(MainForm->M_WAV->isChecked());
}

TEST_F(MainFrm, DefaultThenCancelKeepsTheDefaults) {
  qmtest::WriteFile(SettingsPath(), "[Options]\r\noutputmp3=0\r\noutputwav=1\r\n"
                                    "autostop=1\r\nsavepath=/mine/\r\n");
  CreateWindows();
  SetForm->show();
  // Default writes the file at once, without waiting for the dialog to be confirmed.
  SetForm->BitBtn2->click();
  EXPECT_TRUE(SetForm->isVisible()) << "Default keeps the dialog open";
  TRecorderSettings onDisk{};
  qm::ReadSettingsFile(onDisk);
  EXPECT_EQ(onDisk, qm::DefaultSettings());
  // A key left out of the file would be read back as its default and go unnoticed in the
  // comparison above, so the number of keys is checked as well.
  EXPECT_EQ(ReadKeys(SettingsPath()).order.size(), kKeyOrder.size());

  // Cancel rereads the file, but that now holds the defaults, so "/mine/" does not return.
  SetForm->BitBtn3->click();
  EXPECT_EQ(Settings, qm::DefaultSettings());
  EXPECT_TRUE(MainForm->M_MP3->isChecked());
  EXPECT_FALSE(MainForm->M_WAV->isChecked());
  EXPECT_FALSE(MainForm->M_AutoStop->isChecked());
  EXPECT_EQ(SetForm->Edt_savedirectory->text().toStdString(),
            qm::DefaultSettings().SavePath);
}

// Closing the dialog by its box leaves the edits in the controls, unsaved and absent from
// Settings. A menu toggle later saves what the controls hold, so those edits go into the file
// along with it.
TEST_F(MainFrm, EditsLeftByTheCloseBoxAreSavedByALaterMenuToggle) {
  CreateWindows();
  const TRecorderSettings before = Settings;
  SetForm->show();
  SetForm->Edt_savedirectory->setText("/elsewhere/");
  SetForm->cmb_bitrate->setCurrentIndex(3);
  SetForm->close();
  EXPECT_FALSE(SetForm->isVisible());
  EXPECT_FALSE(fs::exists(SettingsPath())) << "the close box saves nothing";
  EXPECT_EQ(Settings, before);

  // Showing the dialog again does not reload the controls; the edits are still there.
  SetForm->show();
  EXPECT_EQ(SetForm->Edt_savedirectory->text(), "/elsewhere/");
  EXPECT_EQ(SetForm->cmb_bitrate->currentIndex(), 3);
  SetForm->close();

  MainForm->M_AutoStop->trigger();
  const IniKeys keys = ReadKeys(SettingsPath());
  EXPECT_EQ(keys.values.at("savepath"), "/elsewhere/");
  EXPECT_EQ(keys.values.at("bitrate"), "3");
  EXPECT_EQ(keys.values.at("autostop"), "1");
  EXPECT_EQ(Settings.SavePath, "/elsewhere/");
}

TEST_F(MainFrm, HotKeysAreNamedByTheirAtomsAndReleasedAtTheClose) {
  // Windows of earlier tests were destroyed without a close and left their
  // references; start from none.
  for (const char *name : {"MyHotkeyF5", "MyHotkeyF6", "MyHotkeyF7"}) {
    // Adding a name that exists returns the same atom and raises its reference count, which is how
    // the atom is found here.
    const platform::ATOM atom = platform::GlobalAddAtomA(name);
    // The loop relies on a result of 0 for each reference dropped and of the atom itself once none
    // is left. It also removes the reference added just above.
    while (platform::GlobalDeleteAtom(atom) == 0) {
    }
  }
  CreateWindows();
  const std::array<std::pair<const char *, std::int32_t>, 3> keys{
      {{"MyHotkeyF5", MainForm->HotKeyIdF5},
       {"MyHotkeyF6", MainForm->HotKeyIdF6},
       {"MyHotkeyF7", MainForm->HotKeyIdF7}}};
  for (const auto &[name, id] : keys) {
    // This lookup adds a reference of its own, which is deleted after the check so that only the
    // form's reference remains for the close to release.
    const platform::ATOM atom = platform::GlobalAddAtomA(name);
    // Named atoms start at 0xC000, and the id is the distance from there: atom 0xC005 gives id 5.
    EXPECT_EQ(id, std::int32_t(atom) - 0xC000) << name;
    platform::GlobalDeleteAtom(atom);
  }

  MainForm->show();
  MainForm->close();
  // Getting the atom back instead of 0 means that no reference was left to delete, so the close
  // had already dropped the form's own.
  for (const auto &[name, id] : keys)
    EXPECT_EQ(platform::GlobalDeleteAtom(platform::ATOM(id + 0xC000)),
              platform::ATOM(id + 0xC000))
        << name << " was deleted at the close";
}

// On the X display (the run named MainFrmHotKeysRealTest): a hot key that
// another program holds is named in the progress panel while no recording
// runs, and the grab is tried again at each start from the window. Without
// X11 (and with no desktop portal) no key can be had, and the panel says so.
TEST_F(MainFrm, AHotKeyAnotherProgramHoldsIsNamedAndTriedAgainAtEachRecord) {
  constexpr xcb_keysym_t XK_F5 = 0xFFC2, XK_F7 = 0xFFC4;
  const auto panel = [&] { return MainForm->StatusPanels[1]->text().toStdString(); };
  if (QGuiApplication::platformName() != "xcb") {
    CreateWindows();
    EXPECT_EQ(panel(), "No hot keys on this desktop")
        << "without X11 and without a desktop portal no key can be had";
    GTEST_SKIP() << "the rest needs an X display and the xcb platform";
  }
  // The grabs have to come before CreateWindows, so that the form finds F5 and F7 taken. F6 stays
  // free and is therefore not named.
  auto other = std::make_unique<qmtest::OtherXClient>();
  ASSERT_TRUE(other->Grab(XK_F5));
  ASSERT_TRUE(other->Grab(XK_F7));
  CreateWindows();
  EXPECT_EQ(panel(), "F5 and F7 are in use by other programs");

  // F7 is let go of; the next Record takes it.
  other = std::make_unique<qmtest::OtherXClient>();
  ASSERT_TRUE(other->Grab(XK_F5));
  MainForm->RecordBtn->click();
  // An enabled Pause button shows that the recording really began, although one hot key is still
  // missing.
  ASSERT_TRUE(MainForm->PauseBtn->isEnabled());
  EXPECT_EQ(panel(), "") << "the panel waits for the progress";
  MainForm->StopBtn->click();
  EXPECT_EQ(panel(), "F5 is in use by another program");
  // A separate client that fails to grab F7 shows that the form took the key at the last Record
  // and kept it after Stop.
  qmtest::OtherXClient third;
  EXPECT_FALSE(third.Grab(XK_F7)) << "held by the program now";

  // With the rival gone F5 is free, but the form asks for it only at the next Record.
  other.reset();
  MainForm->RecordBtn->click();
  MainForm->StopBtn->click();
  EXPECT_EQ(panel(), "");
  EXPECT_FALSE(third.Grab(XK_F5));
  MainForm->close();
}

TEST_F(MainFrm, AHotKeyRunsItsButtonsCommandOnlyWhileTheButtonIsEnabled) {
  CreateWindows();
  // A button never clicked has no entry, so comparing the whole map also proves that the others
  // stayed silent.
  std::map<std::string, int> clicks;
  for (QToolButton *b : {MainForm->RecordBtn, MainForm->PauseBtn, MainForm->StopBtn})
    QObject::connect(b, &QToolButton::clicked, MainForm,
                     [&clicks, b] { ++clicks[b->objectName().toStdString()]; });
  // Posting only queues the message; processEvents delivers it before the counts are compared.
  const auto press = [&](std::int32_t id) {
    platform::PostMessage(MainForm->Handle(), platform::WM_HOTKEY,
                          platform::WPARAM(id), 0);
    QApplication::processEvents();
  };

  // F6 and F7 are pressed before F5, while the window is still idle, because the click on Record
  // may change which buttons are enabled.
  press(MainForm->HotKeyIdF6);
  press(MainForm->HotKeyIdF7);
  press(MainForm->HotKeyIdF5);
  EXPECT_EQ(clicks, (std::map<std::string, int>{{"RecordBtn", 1}}))
      << "Pause and Stop are disabled while idle";

  // The states are turned round by hand, so that F5 is now the key that must do nothing and the
  // Record count stays at 1.
  MainForm->RecordBtn->setEnabled(false);
  MainForm->PauseBtn->setEnabled(true);
  MainForm->StopBtn->setEnabled(true);
  press(MainForm->HotKeyIdF5);
  press(MainForm->HotKeyIdF6);
  press(MainForm->HotKeyIdF7);
  // An id that belongs to none of the three hot keys must be ignored.
  press(4711);
  EXPECT_EQ(clicks, (std::map<std::string, int>{
                        {"RecordBtn", 1}, {"PauseBtn", 1}, {"StopBtn", 1}}));
}

TEST_F(MainFrm, TheRestoreMessageRestoresAMinimisedWindow) {
  CreateWindows();
  MainForm->show();
  MainForm->showMinimized();
  QApplication::processEvents();
  ASSERT_TRUE(MainForm->isMinimized());
  // The message goes to the window's handle through the queue, so the window is restored only once
  // events are processed.
  platform::PostMessage(MainForm->Handle(), qm::RestoreMessageId, 0, 0);
  QApplication::processEvents();
  EXPECT_FALSE(MainForm->isMinimized());
  EXPECT_TRUE(MainForm->isVisible());
}

TEST_F(MainFrm, TheLevelMeterPanelShowsOnlyOnXpAnd2000) {
  struct Case {
    platform::DWORD platformId, major, minor;
    bool shown;
  };
  // Versions 5.1 and 5.0 of the NT line show the panel. 6.0 lies above them, and 4.10 belongs to
  // the other platform id.
  for (const Case c : {Case{platform::VER_PLATFORM_WIN32_NT, 5, 1, true},
                       Case{platform::VER_PLATFORM_WIN32_NT, 5, 0, true},
                       Case{platform::VER_PLATFORM_WIN32_NT, 6, 0, false},
                       Case{platform::VER_PLATFORM_WIN32_WINDOWS, 4, 10, false}}) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    // Set before the windows are built, and they are destroyed at the end of each round, so every
    // form starts under the version of its own case.
    platform::SetReportedVersion(qmtest::VersionRecord(c.platformId, c.major, c.minor));
    CreateWindows();
    // isHidden gives the panel's own state. isVisible would also depend on the window, which this
    // test never shows.
    EXPECT_EQ(!MainForm->Panel1->isHidden(), c.shown);
    DestroyWindows();
  }
}

TEST_F(MainFrm, HelpHomepageAndSupportGoThroughTheShell) {
  CreateWindows();
  MainForm->M_Applicationhelp->trigger();
  MainForm->HelpBtn->click();
  EXPECT_TRUE(shell_.empty()) << "without the help page nothing happens";

  // The page is created after the windows and still found, so its presence is checked at each
  // request and not once at the start.
  fs::create_directories(dir_.File("Help"));
  qmtest::WriteFile(dir_.File("Help/Help.html"), "<html></html>");
  MainForm->M_Applicationhelp->trigger();
  MainForm->HelpBtn->click();
  MainForm->M_Homepage->trigger();
  MainForm->HomepageBtn->click();
  MainForm->M_Support->trigger();

  struct Expected {
    QWidget *owner;
    const char *verb;
    std::string file;
  };
  // One entry for each of the five requests, in the order made above. Help names the main window
  // as owner, while the two web links and the mail link have none.
  const std::vector<Expected> expected{
      {MainForm, "open", dir_.File("Help/Help.html")},
      {MainForm, "open", dir_.File("Help/Help.html")},
      {nullptr, "Open", std::string(qm::HomePageLink)},
      {nullptr, "Open", std::string(qm::HomePageLink)},
      {nullptr, "Open", std::string(qm::SupportMailLink)}};
  // The lengths must match before the loop uses one index for both lists.
  ASSERT_EQ(shell_.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shell_[i].owner, expected[i].owner);
    EXPECT_EQ(shell_[i].verb, expected[i].verb);
    EXPECT_EQ(shell_[i].file, expected[i].file);
    EXPECT_EQ(shell_[i].parameters, "");
    EXPECT_EQ(shell_[i].directory, "");
    EXPECT_EQ(shell_[i].show, platform::SW_SHOWNORMAL);
  }
  EXPECT_TRUE(qm::SupportMailLink.starts_with("mailto:"));
}

TEST_F(MainFrm, SetupAndAboutOpenTheirDialogsModally) {
  CreateWindows();
  MainForm->show();
  struct Case {
    QAction *item;
    QDialog *dialog;
  };
  for (const Case c : {Case{MainForm->M_Setup, SetForm},
                       Case{MainForm->M_About, AboutForm}}) {
    SCOPED_TRACE(c.item->objectName().toStdString());
    bool wasModal = false;
    // A modal dialog keeps trigger() from returning until it closes. The timer is therefore set
    // beforehand and fires inside the dialog's event loop, where it looks at the dialog and closes
    // it; otherwise the test would hang.
    QTimer::singleShot(0, c.dialog, [&] {
      wasModal = c.dialog->isVisible() && c.dialog->isModal();
      c.dialog->close();
    });
    c.item->trigger();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(c.dialog->isVisible());
  }

  bool opened = false;
  QTimer::singleShot(0, SetForm, [&] {
    opened = SetForm->isVisible();
    SetForm->close();
  });
  MainForm->OptionsBtn->click();
  EXPECT_TRUE(opened) << "the Options button opens the settings too";
  // Opening and closing the dialogs, by menu or button, must not write a settings file.
  EXPECT_FALSE(fs::exists(SettingsPath()));
}

TEST_F(MainFrm, AHotKeyStillWorksWhileADialogIsOpen) {
  CreateWindows();
  MainForm->show();
  int records = 0;
  QObject::connect(MainForm->RecordBtn, &QToolButton::clicked, MainForm,
                   [&] { ++records; });
  for (QAction *item : {MainForm->M_Setup, MainForm->M_About}) {
    SCOPED_TRACE(item->objectName().toStdString());
    // The cast gives both branches the common type QDialog pointer, which the conditional operator
    // needs for two different dialog classes.
    QDialog *dialog = item == MainForm->M_Setup ? static_cast<QDialog *>(SetForm)
                                                : AboutForm;
    const int before = records;
    QTimer::singleShot(0, dialog, [&] {
      platform::PostMessage(MainForm->Handle(), platform::WM_HOTKEY,
                            platform::WPARAM(MainForm->HotKeyIdF5), 0);
      // Closing is put off to a later turn of the event loop, so that the posted hot key can
      // arrive while the dialog is still open.
      QTimer::singleShot(0, dialog, [&] { dialog->close(); });
    });
    item->trigger();
    EXPECT_EQ(records, before + 1);
    // The recording F5 started ends, so that the next F5 finds Record enabled.
    MainForm->StopBtn->click();
  }
}

// What a screen reader reads, through Qt's accessibility interface: the
// list, the source box, the track bar, the level meter (reachable from the
// window, its value as text) and the status panels have names and
// descriptions.
TEST_F(MainFrm, ScreenReadersFindNamesAndDescriptions) {
  CreateWindows();
  MainForm->show();
  // A fatal ASSERT cannot stand in a lambda that returns a value, so a null interface is only
  // recorded here and then returned to the caller.
  const auto accessible = [](QObject *object) {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(face, nullptr);
    return face;
  };
  const struct {
    QWidget *control;
    const char *name;
  } named[] = {{MainForm->ListView, "Recordings"},
               {MainForm->TrackBar, "Volume"},
               {MainForm->MMLevel2, "Input level"}};
  for (const auto &n : named) {
    QAccessibleInterface *face = accessible(n.control);
    ASSERT_NE(face, nullptr) << n.name;
    EXPECT_EQ(face->text(QAccessible::Name).toStdString(), n.name);
    EXPECT_FALSE(face->text(QAccessible::Description).isEmpty()) << n.name;
  }
  // A box is named by the label it is the buddy of; the line it shows is
  // its value.
  QAccessibleInterface *box = accessible(MainForm->ComboBox);
  EXPECT_EQ(box->text(QAccessible::Value), "Microphone");
  EXPECT_FALSE(box->text(QAccessible::Description).isEmpty());
  // Collects the names of the labels that Qt relates to a control; the first member of each
  // relation is the related object's interface.
  const auto labelledBy = [](QAccessibleInterface *face) {
    std::vector<std::string> labels;
    for (const auto &relation : face->relations(QAccessible::Label))
      labels.push_back(relation.first->text(QAccessible::Name).toStdString());
    return labels;
  };
  EXPECT_THAT(labelledBy(box), testing::Contains("Record from :"));
  EXPECT_THAT(labelledBy(accessible(MainForm->TrackBar)), testing::Contains("Volume :"));

  QAccessibleValueInterface *volume = accessible(MainForm->TrackBar)->valueInterface();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->currentValue().toInt(), MainForm->TrackBar->value());

  // The meter hangs in the window's tree and tells its level.
  std::function<bool(QAccessibleInterface *)> holdsMeter = [&](QAccessibleInterface *face) {
    if (face->object() == MainForm->MMLevel2)
      return true;
    for (int i = 0; i < face->childCount(); ++i)
      if (QAccessibleInterface *child = face->child(i); child && holdsMeter(child))
        return true;
    return false;
  };
  EXPECT_TRUE(holdsMeter(accessible(MainForm)));
  QAccessibleInterface *meter = accessible(MainForm->MMLevel2);
  EXPECT_EQ(meter->role(), QAccessible::Indicator);
  EXPECT_EQ(meter->text(QAccessible::Value), "no signal");
  // A full-scale square wave, 16-bit mono.
  std::vector<std::int16_t> samples(480);
  // Alternating between 32767 and -32767 gives both halves the same magnitude, so peak and RMS are
  // equal and at full scale, which is 0 dB.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = i % 2 ? 32767 : -32767;
  platform::WAVEFORMATEX format{};
  format.wFormatTag = 1;
  format.nChannels = 1;
  // The fields must agree: one channel of 16 bits makes 2 bytes a block, and 48000 blocks a second
  // make 96000 bytes. The 480 samples last 10 ms.
  format.nSamplesPerSec = 48000;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = 96000;
  MainForm->MMLevel2->Process(std::as_bytes(std::span(samples)), format);
  MainForm->MMLevel2->Step();
  EXPECT_EQ(meter->text(QAccessible::Value), "0 dB");
  ASSERT_NE(meter->valueInterface(), nullptr);
  // The numeric value is compared with the meter's own Level(), whereas the text above gives the
  // level in decibels.
  EXPECT_DOUBLE_EQ(meter->valueInterface()->currentValue().toDouble(),
                   MainForm->MMLevel2->Level());

  // A panel's name is what it shows; its description what that is.
  MainForm->ShowFileCount();
  for (QLabel *panel : MainForm->StatusPanels) {
    // An empty panel would have an empty name and prove little, so it gets a sample text. Panels
    // that already show something keep it, which is why the file count can still be checked after
    // the loop.
    panel->setText(panel->text().isEmpty() ? "00:00:01.000" : panel->text());
    QAccessibleInterface *face = accessible(panel);
    EXPECT_EQ(face->text(QAccessible::Name), panel->text());
    EXPECT_FALSE(face->text(QAccessible::Description).isEmpty())
        << panel->objectName().toStdString();
  }
  EXPECT_EQ(accessible(MainForm->StatusPanels[0])->text(QAccessible::Name), "0 File(s)");
}

} // namespace
