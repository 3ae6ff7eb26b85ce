// MainFrm: the main window. Its members are implemented by topic, one file
// each: MainFrm.cpp the frame (layout, menu, creation, close, hot keys, the
// small commands), MainFrmRecording.cpp the recording commands and the
// output-format and automatic-stop menu items, MainFrmList.cpp the
// recordings list: its pop-up menu, file count and commands,
// MainFrmSource.cpp the recording line, its volume, the level meter and the
// health lamps beside it.
#pragma once

#include "app/RecordingJournal.h"
#include "platform/Messages.h"
#include "platform/SingleInstance.h"
#include "settings/SetFrm.h"

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QSlider;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform {
class TMMConnector;
class TMMDesigner;
class TMMLevel;
class TMMWaveIn;
} // namespace platform

namespace qm {

class TStatusPanel;

class TAboutForm;
class THealthIndicator;
class TRecordingCheck;
struct TCheckResult;
class TAudioMixer;
class TMixerDestination;
class TAudioRecord;
class TRenameForm;

// Posted by a second start of the program to the running one.
constexpr platform::UINT RestoreMessageId = 0x1400;

// The class name that a second start finds the running instance by.
inline constexpr char MainWindowClassName[] = "Quillmarsh";

class TMainForm final : public QMainWindow {
  Q_OBJECT

public:
  explicit TMainForm(QWidget *parent = nullptr);
  ~TMainForm() override;

  // The dialogs created after the main window.
  void SetAboutForm(TAboutForm *form) { AboutForm = form; }
  void SetSetForm(TSetForm *form) { SetForm = form; }
  void SetRenameForm(TRenameForm *form);

  // The menu items whose check marks mirror the settings.
  TSettingsMenuItems SettingsMenuItems() const {
    return {M_MP3, M_WAV, M_FLAC, M_Opus, M_AutoStop};
  }

  // The window's handle: the target of hot keys and of the restore message.
  platform::HWND Handle() const { return Messages->Handle(); }

  void CreateParams(platform::TCreateParams &Params) const;

  // Commands of the frame.
  void M_SetupClick();
  void M_AboutClick();
  void M_ApplicationhelpClick();
  void M_HomepageClick();
  void M_SupportClick();
  void M_ExitClick();

  // The recording commands, the timer and the recorder's progress.
  void RecordBtnClick();
  void PauseBtnClick();
  void StopBtnClick();
  void Timer1Timer();
  void AudioRecordData(void *Data, std::int32_t Count);

  // The output-format and automatic-stop menu items.
  void M_MP3Click();
  void M_WAVClick();
  void M_FLACClick();
  void M_OpusClick();
  void M_AutoStopClick();

  QWidget *CoolBar1;
  QToolBar *ToolBar1;
  QToolButton *RecordBtn;
  QToolButton *PauseBtn;
  QToolButton *StopBtn;
  QToolButton *PlayBtn;
  QToolButton *OptionsBtn;
  QToolButton *HelpBtn;
  QToolButton *HomepageBtn;
  QTreeWidget *ListView;
  QWidget *Panel1;
  QGroupBox *GroupBox1;
  QComboBox *ComboBox;
  QSlider *TrackBar;
  QStatusBar *StatusBar;
  // The status bar's three panels: 0 the file count, 1 the progress text,
  // 2 the elapsed time.
  std::array<QLabel *, 3> StatusPanels;
  TStatusPanel *ElapsedPanel; // panel 2, which shows a new time without a repaint
  QTimer *Timer1;

  QMenu *File1;
  QAction *Open1;
  QAction *SaveAs1;
  QAction *M_Rename;
  QAction *M_Exit;
  QMenu *M_PlayRecord;
  QAction *M_Record;
  QAction *M_Pause;
  QAction *M_Stop;
  QAction *M_Selectall;
  QAction *M_Unselectall;
  QAction *M_Deleteselecteditems;
  QAction *M_Deleteselectedfiles;
  QAction *M_DeleteAllitems;
  QAction *M_Deleteallfiles;
  QMenu *Options1;
  QAction *M_Setup;
  QMenu *OutputFormat1;
  QAction *M_MP3;
  QAction *M_WAV;
  QAction *M_FLAC;
  QAction *M_Opus;
  QAction *M_AutoStop;
  QMenu *Help1;
  QAction *M_Applicationhelp;
  QAction *M_Homepage;
  QAction *M_Support;
  QAction *M_About;

  // The recordings list's pop-up menu.
  QMenu *PopupMenu;
  QAction *P_Play;
  QAction *Rename1;
  QAction *P_Deleteselecteditems;
  QAction *P_Delectselectedfiles;
  QAction *P_Deleteallitems;
  QAction *P_Deleteallfiles;

  // The recordings list.
  void ShowFileCount();
  void Open1Click();
  void SaveAs1Click();
  void M_RenameClick();
  void PlayBtnClick();
  void M_SelectallClick();
  void M_UnselectallClick();
  void P_DeleteselecteditemsClick();
  void P_DelectselectedfilesClick();
  void P_DeleteallitemsClick();
  void P_DeleteallfilesClick();
  void ListViewColumnClick(int column);
  void PopupMenuPopup();

  // The recording line and its volume, on the mixer's recording
  // destination, and the level meter's input.
  void ComboBoxChange();
  void LineChosen();
  void TrackBarChange();
  void MixerControlChange(QObject *Sender, int MixerH, int ID);
  void MixerLineChange();
  void StartMeterInput();
  void StopMeterInput();
  void CloseMeterInput();
  // True when the mixer reads the chosen line's volume as 0.
  bool ChosenLineAtVolumeZero();

  TAudioMixer *Mixer;
  platform::TMMWaveIn *WaveIn;
  platform::TMMConnector *MMConnector1;
  platform::TMMLevel *MMLevel2;
  platform::TMMDesigner *MMDesigner1;
  // The recording's health, beside the meter.
  THealthIndicator *HealthLamps;
  // The check of each recording after Stop; skipped once the close began.
  TRecordingCheck *Checker;
  bool Closing = false;
  void RecordingChecked(const TCheckResult &result);

  std::unique_ptr<TAudioRecord> AudioRecord;
  // The recording in progress or the last one: its file name without
  // directory, and the ticks taken at its start and at its last unpaused
  // timer tick.
  std::string CurrentFileName;
  std::uint32_t StartTick = 0;
  std::uint32_t LastTick = 0;

  std::int32_t HotKeyIdF5 = 0;
  std::int32_t HotKeyIdF6 = 0;
  std::int32_t HotKeyIdF7 = 0;

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  void BuildLayout();
  void BuildMenu();
  void ConnectFrame();
  void ConnectRecordingControl();
  void CreateAudioRecord();
  bool ConfigureRecorder();
  void MakeSureOfSaveDirectory();
  bool ChooseFileName(const std::tm &start);
  void OutputFormatClick(QAction *chosen);
  // Holds the recording paused or running and says so in the captions of
  // the Pause button and menu item ("Resume" while paused).
  void ShowPaused(bool paused);
  void ConnectRecordingSource();
  void ShowHealth();
  // The level meter runs on XP and 2000 only.
  static bool MeterSystem();
  void SetUpRecordingsList();
  void SetUpLineList();
  void AddLineNames(const TMixerDestination &recording);

  platform::LRESULT WindowProc(platform::UINT msg, platform::WPARAM wParam,
                               platform::LPARAM lParam);
  void FormCreate();
  void FormShow();
  void FormClose();

  // The recordings list at start and at the close, and the rows' files.
  void LoadRecordingsAtStart();
  void RecoverAbandonedRecording();
  void SaveRecordingsAtClose();
  QTreeWidgetItem *RowOfFile(std::string_view fullPath) const;
  // Whether path is the file of the recording running or paused now.
  bool IsFileBeingRecorded(std::string_view path) const;
  void DeleteRowFiles(std::string_view question, std::string_view trashQuestion,
                      bool selectedOnly);
  void HotKeyMessage(platform::WPARAM id);
  void HotKeyStateMessage(platform::WPARAM id);
  struct HotKeyItem {
    std::int32_t id;
    platform::UINT vk;
    const char *name;
    QAction *menuItem;
  };
  std::array<HotKeyItem, 3> HotKeyItems() const;
  void GrabHotKeys();
  struct HotKeyNoteText {
    std::string text;
    std::string toolTip;
  };
  HotKeyNoteText HotKeyNote() const;
  void ShowHotKeyNote();
  void RestoreMessage();

  // ComboBox's change handler; taken away when there is no mixer.
  QMetaObject::Connection ComboBoxChangeHandler;
  // The track bar's position when its thumb was last pressed.
  int ThumbPressedAt = -1;

  platform::MessageWindow *Messages = nullptr; // a child of this window
  std::unique_ptr<platform::WindowClass> WindowClass;
  TAboutForm *AboutForm = nullptr;
  TSetForm *SetForm = nullptr;
  TRenameForm *RenameForm = nullptr;
  // Where the recording in progress goes and in which format, as they stood
  // at its start: the settings may change while it runs.
  std::string RecordingDirectory;
  int RecordingKind = 0;
  // Names the recording in progress beside the list file until it is listed.
  TRecordingJournal Journal;
  // The recording in progress is paused; the captions follow it.
  bool Paused = false;
  // A list file that exists but could not be read is kept at the close: the
  // empty list would take the place of every entry it holds.
  bool KeepListFile = false;
};

} // namespace qm
