/*
 * Drives the settings dialog through its own controls and checks that four views of the settings
 * agree: the widgets, the global Settings record, the marks on the menu items and the file read
 * back from disk. A test usually writes the file first, because the dialog loads it when the
 * fixture builds it on first use. Clicks and key events then run the dialog's handlers, and
 * message boxes are collected for inspection. A refused change has to leave the record as it was,
 * so tests of refusals copy Settings after the dialog is built and compare it later.
 */
#include "settings/SetFrm.h"

#include "platform/Application.h"
#include "platform/ErrorReport.h"
#include "platform/Module.h"
#include "platform/Shell.h"
#include "support/MessageBoxRecorder.h"
#include "support/Scratch.h"
#include "support/Services.h"

#include <QAction>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using qm::Settings;
using qm::TRecorderSettings;

namespace {

// The dialog with the three menu items it mirrors into, and the settings
// file in a scratch directory.
class SetFrm : public testing::Test {
protected:
  // The title is set here because refusal boxes are expected to carry it as their caption. The
  // loop gives the raw action pointers their first values, and owner_ owns the actions, so nothing
  // here deletes them.
  SetFrm() {
    platform::SetApplicationTitle("Quillmarsh");
    for (QAction **a : {&M_MP3, &M_WAV, &M_FLAC, &M_Opus, &M_AutoStop}) {
      *a = new QAction(&owner_);
      (*a)->setCheckable(true);
    }
    M_MP3->setChecked(true);
  }
  // A destructor's body runs before any member is destroyed, so the dialog goes while owner_, the
  // menu actions and the replaced services still exist.
  ~SetFrm() override { form_.reset(); }

  // Builds the dialog on the first call and returns the same one afterwards. Construction loads
  // the settings file, so a test that needs certain contents must call WriteSettings before its
  // first call to Form.
  qm::TSetForm &Form() {
    if (!form_)
      form_ = std::make_unique<qm::TSetForm>(&owner_,
                                             qm::TSettingsMenuItems{M_MP3, M_WAV, M_FLAC, M_Opus,
                                                                    M_AutoStop});
    return *form_;
  }

  std::string SettingsPath() const { return dir_.File("quillmarsh.ini"); }
  // Adds the section header, so callers pass bare key lines ending in \r\n. A dialog that is
  // already built does not show the new contents until LoadSettings is called.
  void WriteSettings(std::string_view options) {
    qmtest::WriteFile(SettingsPath(), "[Options]\r\n" + std::string(options));
  }
  // Reads into a fresh record instead of the global Settings, so a test can tell what was saved
  // from what is merely held in memory.
  TRecorderSettings OnDisk() const {
    TRecorderSettings s{};
    qm::ReadSettingsFile(s);
    return s;
  }
  // Sends the event straight to the dialog whatever has the focus, and handles it before
  // returning. sendEvent does not take ownership, so an event on the stack is fine.
  void PressKey(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&Form(), &press);
  }

  qmtest::ScratchDir dir_;
  // Must stay below dir_: members are initialised in the order they are declared, and this one
  // takes its path from dir_.
  qmtest::ReplacedServices services_{{.executablePath = dir_.File("quillmarsh")}};
  qmtest::MessageBoxRecorder boxes_;
  QWidget owner_;
  QAction *M_MP3;
  QAction *M_WAV;
  QAction *M_FLAC;
  QAction *M_Opus;
  QAction *M_AutoStop;
  std::unique_ptr<qm::TSetForm> form_;
};

TEST_F(SetFrm, OkAcceptsAnAbsoluteDirectoryCreatesItAndEndsItWithASlash) {
  struct Case {
    std::string typed;
    std::string stored;
  };
  const std::string d = dir_.Path();
  // The "~/takes" case expands through HOME, so HOME points into the scratch directory for the
  // loop. The loop's checks are EXPECT, which do not return on failure, so the line restoring HOME
  // is still reached.
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", QByteArray::fromStdString(d + "home"));
  // The scratch path already ends with a slash. Blanks and tabs around the typed text are dropped
  // and a slash is added only where it is missing: "  <dir>Rec2/ \t" becomes "<dir>Rec2/", not
  // "<dir>Rec2//". The last case names a directory that already exists.
  const std::vector<Case> cases{
      {d + "Rec", d + "Rec/"},
      {"  " + d + "Rec2/ \t", d + "Rec2/"},
      {d + "deep/er/still", d + "deep/er/still/"},
      {"~/takes", d + "home/takes/"},
      {d.substr(0, d.size() - 1), d},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    // Shown again in each pass, because an accepted OK hides the dialog.
    Form().show();
    Form().Edt_savedirectory->setText(QString::fromStdString(c.typed));
    Form().BitBtn1->click();
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_FALSE(Form().isVisible());
    EXPECT_TRUE(fs::is_directory(c.stored));
    EXPECT_EQ(Form().Edt_savedirectory->text().toStdString(), c.stored);
    EXPECT_EQ(Settings.SavePath, c.stored);
    EXPECT_EQ(OnDisk().SavePath, c.stored);
  }
  qputenv("HOME", home);
}

TEST_F(SetFrm, OkRefusesADirectoryThatIsNotAbsoluteOrCannotBeMade) {
  qmtest::WriteFile(dir_.File("plainfile"), "x");
  // Nothing typed, blanks, two relative paths, a backslash in place of a slash, a path held by an
  // ordinary file, and a path below that file, where no directory can be made.
  const std::vector<std::string> refused{
      "", "   ", "Rec", "./Rec", "\\Rec", dir_.File("plainfile"),
      dir_.File("plainfile/sub")};
  qm::TSetForm &f = Form();
  // Copied after the dialog is built, since building it loads the file into Settings.
  const TRecorderSettings before = Settings;
  for (const std::string &typed : refused) {
    SCOPED_TRACE("\"" + typed + "\"");
    // Boxes pile up over the passes, so each pass checks for exactly one more. The check is an
    // ASSERT because back() needs a box to exist.
    const std::size_t shown = boxes_.Boxes().size();
    f.show();
    f.Edt_savedirectory->setText(QString::fromStdString(typed));
    f.BitBtn1->click();
    ASSERT_EQ(boxes_.Boxes().size(), shown + 1);
    const platform::MessageBoxRequest &box = boxes_.Boxes().back();
    EXPECT_EQ(box.text, "Cannot create output folder.");
    EXPECT_EQ(box.caption, "Quillmarsh");
    EXPECT_EQ(box.type, platform::MB_ICONWARNING | platform::MB_OK);
    EXPECT_EQ(box.owner, &f);
    EXPECT_TRUE(Form().isVisible()) << "the dialog stays open";
    EXPECT_EQ(Form().focusWidget(), Form().Edt_savedirectory);
    // The text must stay exactly as typed, surrounding blanks included, so the user can correct
    // it.
    EXPECT_EQ(Form().Edt_savedirectory->text().toStdString(), typed);
    EXPECT_EQ(Settings, before);
  }
  EXPECT_FALSE(fs::exists(SettingsPath())) << "nothing was saved";
  // A relative name would have been created under the working directory, outside the scratch
  // directory.
  EXPECT_FALSE(fs::exists("Rec"));
}

TEST_F(SetFrm, RadioPairsShowBothOrNeitherFlagAsTheFileSays) {
  WriteSettings("outputmp3=1\r\noutputwav=1\r\nchannels_mono=0\r\nchannels_stereo=0\r\n"
                "bits_8bits=1\r\nbits_16bits=0\r\n");
  qm::TSetForm &f = Form();
  EXPECT_FALSE(f.rbtn_MP3->isChecked()) << "the second of a pair wins";
  EXPECT_TRUE(f.rbtn_WAV->isChecked());
  EXPECT_FALSE(f.rbtn_mono->isChecked()) << "neither: none is checked";
  EXPECT_FALSE(f.rbtn_stereo->isChecked());
  EXPECT_TRUE(f.rbtn_8bits->isChecked());
  EXPECT_FALSE(f.rbtn_16bits->isChecked());
  EXPECT_TRUE(Settings.OutputMp3 && Settings.OutputWav) << "not repaired";
  EXPECT_TRUE(M_MP3->isChecked());
  EXPECT_TRUE(M_WAV->isChecked());

  // Saving takes the flags from the buttons, not from the loaded record. The file's outputmp3=1
  // with outputwav=1 therefore becomes 0 and 1, and the MP3 menu mark goes out, while the channel
  // pair with neither button checked stays 0 and 0.
  f.SaveSettings();
  const TRecorderSettings saved = OnDisk();
  EXPECT_FALSE(saved.OutputMp3);
  EXPECT_TRUE(saved.OutputWav);
  EXPECT_FALSE(saved.ChannelsMono || saved.ChannelsStereo);
  EXPECT_FALSE(M_MP3->isChecked());

  // Unchecking by program checks nothing else and runs nothing.
  qm::TSetForm::SetRadioChecked(f.rbtn_cbr, false);
  // The file has no cbr key, so this button was checked by default. Qt ignores setChecked(false)
  // on the checked button of an exclusive group, which is why the helper is needed to reach the
  // state with neither checked.
  EXPECT_FALSE(f.rbtn_cbr->isChecked());
  EXPECT_FALSE(f.rbtn_vbr->isChecked());
  EXPECT_TRUE(f.cmb_bitrate->isEnabled());
}

TEST_F(SetFrm, ValuesOutsideTheControlsAreShownLimitedOrAsNoSelection) {
  WriteSettings("bitrate=42\r\nfrequency=-3\r\nautostoptime=99999\r\nvbrquality=12\r\n");
  qm::TSetForm &f = Form();
  // A list position that does not exist leaves the combo box at -1, while the spin box and the
  // slider stop at their upper ends, so 99999 becomes 36000 and 12 becomes 9.
  EXPECT_EQ(f.cmb_bitrate->currentIndex(), -1);
  EXPECT_EQ(f.cmb_frequency->currentIndex(), -1);
  EXPECT_EQ(f.Sedt_AutoStopTime->value(), 36000);
  EXPECT_EQ(f.trc_vbrquality->value(), 9);

  // What the controls show replaces what the file held: bitrate=42 and frequency=-3 both come back
  // as -1.
  f.SaveSettings();
  const TRecorderSettings saved = OnDisk();
  EXPECT_EQ(saved.BitRate, -1);
  EXPECT_EQ(saved.Frequency, -1);
  EXPECT_EQ(saved.AutoStopTime, 36000);
  EXPECT_EQ(saved.VbrQuality, 9);
}

// A screen reader names each list, field and slider by the caption beside
// it, rather than by the entry a list shows.
TEST_F(SetFrm, ScreenReadersNameTheControlsByTheirCaptions) {
  qm::TSetForm &f = Form();
  const std::pair<QWidget *, const char *> captioned[] = {
      {f.Edt_savedirectory, "Save Directory :"}, {f.cmb_frequency, "Frequency :"},
      {f.cmb_bitrate, "BitRate"},                {f.cmb_maxbitrate, "Max Bitrate"},
      {f.trc_vbrquality, "VBR Quality"},         {f.cmb_samplingrate, "Sampling Rate :"},
      {f.cmb_mode, "Mode :"},                    {f.cmb_quality, "Quality :"}};
  for (const auto &[control, caption] : captioned) {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(face, nullptr) << caption;
    std::vector<std::string> labels;
    // Asks the accessibility layer which objects label the control. There may be several, so their
    // names are collected and one must equal the caption exactly, including the space before a
    // colon.
    for (const auto &relation : face->relations(QAccessible::Label))
      labels.push_back(relation.first->text(QAccessible::Name).toStdString());
    EXPECT_NE(std::find(labels.begin(), labels.end(), caption), labels.end()) << caption;
  }
}

// How strongly a picture of a control stands out from the window behind it:
// the mean over its pixels of the largest channel difference to the
// window's colour.
double Contrast(const QImage &picture, const QColor &window) {
  double sum = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor p = picture.pixelColor(x, y);
      // For a window of (240, 240, 240), a pixel of (200, 230, 240) differs by 40, 10 and 0 and
      // adds 40 to the sum.
      sum += std::max({std::abs(p.red() - window.red()), std::abs(p.green() - window.green()),
                       std::abs(p.blue() - window.blue())});
    }
  // The lower bound of 1 makes an empty picture give 0 instead of dividing by zero.
  return sum / std::max(1, picture.width() * picture.height());
}

// Each control the modes disable is drawn fainter than when enabled, so the
// user sees it cannot be used.
TEST_F(SetFrm, ADisabledControlLooksDisabled) {
  qm::TSetForm &f = Form();
  f.show();
  // Brings the MP3 page to the front and lets pending layout and paint events run before the
  // pictures are taken.
  f.PageControl1->setCurrentIndex(2);
  QApplication::processEvents();
  // The slider's handle looks the same enabled and disabled in some styles;
  // the whole slider is faded to well under its contrast.
  const std::pair<QWidget *, double> controls[] = {{f.trc_vbrquality, 0.5},
                                                   {f.cmb_maxbitrate, 0.8},
                                                   {f.chk_writevbrheader, 0.8},
                                                   {f.cmb_bitrate, 0.8}};
  // The number beside each control is the largest share of its enabled contrast it may keep. With
  // an enabled contrast of 20, the disabled slider must stay below 10 and the others below 16.
  // Both states are set by hand, so the loaded bit rate mode does not matter.
  for (const auto &[control, most] : controls) {
    control->setEnabled(true);
    const QImage enabled = control->grab().toImage();
    control->setEnabled(false);
    const QImage disabled = control->grab().toImage();
    const QColor window = control->palette().color(QPalette::Window);
    EXPECT_LT(Contrast(disabled, window), most * Contrast(enabled, window))
        << control->objectName().toStdString();
  }
}

TEST_F(SetFrm, TheBitRateModeAndAutoStopEnableTheirControls) {
  struct State {
    bool bitrate, maxbitrate, quality, header;
  };
  const auto state = [](qm::TSetForm &f) {
    return State{f.cmb_bitrate->isEnabled(), f.cmb_maxbitrate->isEnabled(),
                 f.trc_vbrquality->isEnabled(), f.chk_writevbrheader->isEnabled()};
  };
  // The bit rate list is enabled in exactly the opposite case from the other three controls.
  const auto expect = [](State s, bool vbr) {
    EXPECT_EQ(s.bitrate, !vbr);
    EXPECT_EQ(s.maxbitrate, vbr);
    EXPECT_EQ(s.quality, vbr);
    EXPECT_EQ(s.header, vbr);
  };

  WriteSettings("cbr=0\r\nvbr=1\r\nautostop=1\r\n");
  qm::TSetForm &f = Form();
  expect(state(f), true);
  EXPECT_TRUE(f.Sedt_AutoStopTime->isEnabled());

  f.show();
  f.rbtn_cbr->click();
  expect(state(f), false);
  f.rbtn_vbr->click();
  expect(state(f), true);

  // Neither mode set: the controls stay as they were.
  WriteSettings("cbr=0\r\nvbr=0\r\n");
  f.LoadSettings();
  expect(state(f), true);

  // The file written last has no autostop key, so loading it cleared the box. The first click
  // turns auto stop on, the second turns it off again after the value was changed to 120.
  f.chk_AutoStop->click();
  f.Sedt_AutoStopTime->setValue(120);
  f.chk_AutoStop->click();
  EXPECT_FALSE(f.Sedt_AutoStopTime->isEnabled());
  f.SaveSettings();
  EXPECT_EQ(OnDisk().AutoStopTime, 120) << "the value is saved while disabled";
  EXPECT_FALSE(OnDisk().AutoStop);
}

TEST_F(SetFrm, ARefusedDefaultKeepsSettingsControlsAndMarks) {
  WriteSettings("outputmp3=0\r\noutputwav=1\r\nsavepath=/mine/\r\n");
  qm::TSetForm &f = Form();
  // Holds the file's values, WAV and /mine/, which differ from the defaults, so a default applied
  // before the failed write would show.
  const TRecorderSettings before = Settings;
  ::chmod(SettingsPath().c_str(), 0444);
  f.show();
  // The store's refusal must reach the user as a single box, whose text is the store's own message
  // with a full stop added.
  platform::RunHandler([&] { f.BitBtn2->click(); });
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Unable to write to " + SettingsPath() + ".");
  EXPECT_EQ(Settings, before);
  EXPECT_TRUE(f.rbtn_WAV->isChecked());
  EXPECT_EQ(f.Edt_savedirectory->text(), "/mine/");
  EXPECT_TRUE(M_WAV->isChecked());
  EXPECT_FALSE(M_MP3->isChecked());

  // This directory exists, so OK gets past the folder check and it is the write to the read-only
  // file that fails.
  f.Edt_savedirectory->setText(dir_.Path().c_str());
  platform::RunHandler([&] { f.BitBtn1->click(); });
  EXPECT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_TRUE(f.isVisible()) << "a refused OK leaves the dialog open";
  EXPECT_EQ(Settings, before);
}

TEST_F(SetFrm, TheFolderButtonPutsTheChosenFolderIntoTheEdit) {
  fs::create_directories(dir_.File("picked"));
  std::vector<std::string> titles;
  std::vector<QWidget *> owners;
  std::vector<std::string> opened;
  std::string answer = dir_.File("picked");
  // The handler stands in for the folder browser and notes what it was asked. It reads answer at
  // the time of the call, so clearing that string later makes it return null, which means
  // cancelled. A null selection is noted as "" because a std::string cannot be built from a null
  // pointer.
  platform::SetFolderBrowserHandler([&](const platform::BROWSEINFOA &info) {
    titles.emplace_back(info.lpszTitle);
    owners.push_back(info.hwndOwner);
    opened.emplace_back(info.lpszSelection ? info.lpszSelection : "");
    return answer.empty() ? nullptr
                          : std::make_unique<platform::ITEMIDLIST>(
                                platform::ITEMIDLIST{answer});
  });
  qm::TSetForm &f = Form();
  // The browser opens at the edit's folder, or its nearest existing parent.
  f.Edt_savedirectory->setText(" " + QString::fromStdString(dir_.File("picked/new/")) + " ");
  f.Button1->click();
  EXPECT_EQ(f.Edt_savedirectory->text().toStdString(), answer);

  answer.clear();
  f.Edt_savedirectory->setText("/kept/");
  f.Button1->click();
  EXPECT_EQ(f.Edt_savedirectory->text(), "/kept/") << "cancelled";

  EXPECT_EQ(titles, (std::vector<std::string>(2, "Select Output folder:")));
  EXPECT_EQ(owners, (std::vector<QWidget *>(2, &f)));
  // "picked/new/" does not exist, so the first browser opens at "picked", with the blanks around
  // the text ignored. Nothing of "/kept/" exists, which leaves the root.
  EXPECT_EQ(opened, (std::vector<std::string>{dir_.File("picked"), "/"}));
}

TEST_F(SetFrm, EscapeDoesNothingAndEnterIsOk) {
  qm::TSetForm &f = Form();
  f.show();
  PressKey(Qt::Key_Escape);
  EXPECT_TRUE(f.isVisible());

  // An existing directory whose path already ends with a slash, so OK accepts it and stores it
  // unchanged.
  f.Edt_savedirectory->setText(dir_.Path().c_str());
  PressKey(Qt::Key_Return);
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(OnDisk().SavePath, dir_.Path());
}

TEST_F(SetFrm, TheDialogReopensOnTheTabItWasLeftOn) {
  qm::TSetForm &f = Form();
  EXPECT_EQ(f.PageControl1->currentIndex(), 0);
  EXPECT_EQ(f.PageControl1->tabText(0), "General");
  f.show();
  f.PageControl1->setCurrentIndex(2);
  f.BitBtn3->click();
  // The same dialog object is shown again, so neither BitBtn3 nor the second show may put the tab
  // back to 0.
  f.show();
  EXPECT_EQ(f.PageControl1->currentIndex(), 2);
  EXPECT_EQ(f.PageControl1->tabText(2), "MP3");
}

} // namespace

// The later keys: four exclusive formats, the Opus bit rate, and naming by
// date and time with its pattern, whose edit follows the check box.
TEST_F(SetFrm, TheLaterKeysAreShownEditedAndSaved) {
  WriteSettings("outputmp3=1\r\noutputwav=0\r\noutputflac=1\r\nopusbitrate=500\r\n"
                "namebydate=1\r\nnametemplate=Take %H.%M\r\n");
  qm::TSetForm &f = Form();
  // The file sets both outputmp3 and outputflac. FLAC wins on loading, so the MP3 button and its
  // menu mark are both off.
  EXPECT_FALSE(f.rbtn_MP3->isChecked());
  EXPECT_FALSE(f.rbtn_WAV->isChecked());
  EXPECT_TRUE(f.rbtn_FLAC->isChecked());
  EXPECT_FALSE(f.rbtn_Opus->isChecked());
  EXPECT_TRUE(M_FLAC->isChecked());
  EXPECT_FALSE(M_MP3->isChecked());
  EXPECT_EQ(f.Sedt_opusbitrate->value(), 256) << "shown limited";
  EXPECT_TRUE(f.chk_namebydate->isChecked());
  EXPECT_TRUE(f.Edt_nametemplate->isEnabled());
  EXPECT_EQ(f.Edt_nametemplate->text(), "Take %H.%M");
  EXPECT_EQ(f.PageControl1->tabText(3), "Opus");

  f.show();
  f.rbtn_Opus->click();
  EXPECT_FALSE(f.rbtn_FLAC->isChecked()) << "one choice of four";
  f.Sedt_opusbitrate->setValue(64);
  f.chk_namebydate->click();
  EXPECT_FALSE(f.Edt_nametemplate->isEnabled());
  f.Edt_savedirectory->setText(QString::fromStdString(dir_.File("rec")));
  f.BitBtn1->click();
  // With Opus chosen the file itself holds outputmp3=1, and reading clears that flag again. The
  // checks on the format flags therefore describe the record, not the raw text.
  const TRecorderSettings saved = OnDisk();
  EXPECT_TRUE(saved.OutputOpus);
  EXPECT_FALSE(saved.OutputFlac || saved.OutputMp3 || saved.OutputWav);
  EXPECT_EQ(saved.OpusBitRate, 64);
  EXPECT_FALSE(saved.NameByDate);
  EXPECT_EQ(saved.NameTemplate, "Take %H.%M") << "kept while naming by date is off";
  EXPECT_EQ(Settings, saved);
  EXPECT_TRUE(M_Opus->isChecked());
  EXPECT_FALSE(M_FLAC->isChecked());

  // The defaults reach the controls and the menu marks at once, without OK: the Opus bit rate goes
  // from 64 back to 96 and the name pattern is replaced.
  f.BitBtn2->click();
  EXPECT_TRUE(f.rbtn_MP3->isChecked());
  EXPECT_FALSE(f.rbtn_Opus->isChecked());
  EXPECT_EQ(f.Sedt_opusbitrate->value(), 96);
  EXPECT_EQ(f.Edt_nametemplate->text(), "%Y-%m-%d %H-%M-%S");
  EXPECT_TRUE(M_MP3->isChecked());
  EXPECT_FALSE(M_Opus->isChecked());
}
