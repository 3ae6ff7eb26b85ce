// SetFrm: the "Settings" dialog. It lives from start to end; its controls are
// the working copy of the options between two saves, and its LoadSettings,
// RestoreDefaults and SaveSettings are the only code that reads or writes the
// settings file.
#pragma once

#include "settings/SettingsStore.h"

#include <QDialog>

#include <array>

#include <string>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace qm {

// A save directory as the user gives it: a leading "~/" stands for the home
// directory, as in a shell.
std::string ExpandHome(std::string path);

// The dialog's output format buttons as one choice: MP3, WAV, FLAC, Opus.
using TOutputFormatChoice = std::array<bool, 4>;

// The main window's menu items whose check marks mirror the settings.
struct TSettingsMenuItems {
  QAction *M_MP3;
  QAction *M_WAV;
  QAction *M_FLAC;
  QAction *M_Opus;
  QAction *M_AutoStop;
};

class TSetForm final : public QDialog {
  Q_OBJECT

public:
  // Loads the settings file into Settings and sets the menu's check marks.
  TSetForm(QWidget *parent, TSettingsMenuItems menu);

  // File to Settings to controls and menu check marks.
  void LoadSettings();
  // Defaults to file, Settings, controls and menu check marks.
  void RestoreDefaults();
  // Controls to file to Settings to menu check marks.
  void SaveSettings();

  // Sets a radio button as a program does: checking it unchecks its partner
  // and runs its click handler; unchecking it runs nothing and leaves the
  // partner as it is.
  static void SetRadioChecked(QRadioButton *button, bool checked);

  // What the dialog shows of the output format and the automatic stop, for
  // the main window's menu items, which change the same settings. Showing
  // sets the buttons as SetRadioChecked does, in the choice's order.
  TOutputFormatChoice OutputFormatShown() const;
  void ShowOutputFormat(const TOutputFormatChoice &checked);
  bool AutoStopShown() const;
  void ShowAutoStop(bool on);

  QTabWidget *PageControl1;
  QRadioButton *rbtn_MP3;
  QRadioButton *rbtn_WAV;
  QRadioButton *rbtn_FLAC;
  QRadioButton *rbtn_Opus;
  QLineEdit *Edt_savedirectory;
  QPushButton *Button1;
  QCheckBox *chk_AutoStop;
  QSpinBox *Sedt_AutoStopTime;
  QCheckBox *chk_namebydate;
  QLineEdit *Edt_nametemplate;
  QComboBox *cmb_frequency;
  QRadioButton *rbtn_mono;
  QRadioButton *rbtn_stereo;
  QRadioButton *rbtn_8bits;
  QRadioButton *rbtn_16bits;
  QRadioButton *rbtn_cbr;
  QComboBox *cmb_bitrate;
  QRadioButton *rbtn_vbr;
  QComboBox *cmb_maxbitrate;
  QSlider *trc_vbrquality;
  QCheckBox *chk_writevbrheader;
  QComboBox *cmb_samplingrate;
  QComboBox *cmb_mode;
  QComboBox *cmb_quality;
  QCheckBox *chk_copyright;
  QCheckBox *chk_original;
  QCheckBox *chk_private;
  QCheckBox *chk_crc;
  QSpinBox *Sedt_opusbitrate;
  QPushButton *BitBtn1;
  QPushButton *BitBtn2;
  QPushButton *BitBtn3;

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void BuildGeneralTab(QWidget *page);
  void BuildWavTab(QWidget *page);
  void BuildMp3Tab(QWidget *page);
  void BuildOpusTab(QWidget *page);

  void FormCreate();
  void Button1Click();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void rbtn_cbrClick();
  void rbtn_vbrClick();
  void chk_AutoStopClick();
  void chk_namebydateClick();

  void ShowSettings();
  void SetMenuCheckMarks();
  void ApplyEnablingRules();
  TRecorderSettings ControlValues() const;
  void RefuseSaveDirectory();
  // The save path shown in its edit field, kept as its bytes: a folder's
  // name need not be UTF-8, and the text shown, once encoded again, would
  // name another folder. What the user types is taken as typed.
  void ShowSavePath(const std::string &path);
  std::string SavePathText() const;
  std::string SavePathBytes;

  TSettingsMenuItems menu_;
};

} // namespace qm
