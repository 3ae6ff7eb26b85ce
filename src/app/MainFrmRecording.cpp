// The main window's recording control: Record, Pause/Resume and Stop, the
// timer that shows the elapsed time and stops a recording by itself, the
// recorder's progress text, and the output-format and automatic-stop menu
// items, which save the settings through the settings dialog.
#include "app/MainFrm.h"

#include "app/AboutFrm.h"
#include "app/HealthIndicator.h"
#include "app/HealthNotes.h"
#include "app/RecordingCheck.h"
#include "app/RecordingName.h"
#include "app/RecordingsList.h"
#include "app/StatusPanel.h"
#include "common/Errors.h"
#include "common/PubUnit.h"
#include "engine/AudioRecord.h"
#include "platform/Application.h"
#include "platform/ErrorReport.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/TickCount.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <exception>
#include <string>

namespace qm {
namespace {

constexpr int kLastNumberedName = 100000;

// The settings dialog's lists by index. The rate lists run from the highest
// rate down and the mode list has "Mono" before "DualChannel": neither is
// the order of the encoder's enumerations.
constexpr std::array kMp3Rates{TSamplesPerSec::s48K, TSamplesPerSec::s44K,
                               TSamplesPerSec::s32K};
constexpr std::array kWavRates{TSamplesPerSec::s48K, TSamplesPerSec::s44K,
                               TSamplesPerSec::s32K, TSamplesPerSec::s22K,
                               TSamplesPerSec::s11K, TSamplesPerSec::s8K};
constexpr std::array kBitRates{LBITRATE::b320, LBITRATE::b256, LBITRATE::b224,
                               LBITRATE::b192, LBITRATE::b160, LBITRATE::b128,
                               LBITRATE::b96,  LBITRATE::b64,  LBITRATE::b48,
                               LBITRATE::b32};
constexpr std::array kMaxBitRates{LMAXBITRATE::m320, LMAXBITRATE::m256,
                                  LMAXBITRATE::m224, LMAXBITRATE::m192,
                                  LMAXBITRATE::m160};
constexpr std::array kModes{LMODE::STEREO, LMODE::JSTEREO, LMODE::MONO,
                            LMODE::DUALCHANNEL};
constexpr std::array kQualities{lQUALITY::NORMAL, lQUALITY::LOW, lQUALITY::HIGH,
                                lQUALITY::VOICE};
constexpr std::array kVbrQualities{
    LVBRQUALITY::v0, LVBRQUALITY::v1, LVBRQUALITY::v2, LVBRQUALITY::v3,
    LVBRQUALITY::v4, LVBRQUALITY::v5, LVBRQUALITY::v6, LVBRQUALITY::v7,
    LVBRQUALITY::v8, LVBRQUALITY::v9};

// An index outside its list (only a hand-edited settings file holds one)
// leaves the property as it is.
template <class T, std::size_t N, class Setter>
void SetFromList(const std::array<T, N> &list, std::int32_t index, Setter set) {
  if (index >= 0 && std::size_t(index) < N)
    set(list[std::size_t(index)]);
}

using platform::ShowError;
using platform::ToQString;

// A checkable menu item turns its own check mark before it reports the
// click; these handlers set the marks themselves, so that turn is undone.
void ConnectToggleItem(QAction *item, TMainForm *form,
                       void (TMainForm::*handler)()) {
  QObject::connect(item, &QAction::triggered, form, [=](bool checked) {
    item->setChecked(!checked);
    (form->*handler)();
  });
}

// A command reached from a button, a menu item or the timer; an error ends
// it and is shown by the standard report.
template <class Signal, class Sender>
void ConnectCommand(Sender *sender, Signal signal, TMainForm *form,
                    void (TMainForm::*handler)()) {
  QObject::connect(sender, signal, form,
                   [=] { platform::RunHandler([=] { (form->*handler)(); }); });
}

} // namespace

void TMainForm::CreateAudioRecord() {
  AudioRecord = std::make_unique<TAudioRecord>(nullptr);
  AudioRecord->SetRecBufferSize(8);
  AudioRecord->SetRecChannels(LMODE::STEREO);
  AudioRecord->SetRecSamplesPerSec(TSamplesPerSec::s44K);
  AudioRecord->SetRecBitsperSample(TBitsperSample::bs16Bit);
  AudioRecord->SetMp3Quality(lQUALITY::NORMAL);
  AudioRecord->SetMp3BitRate(LBITRATE::b128);
  AudioRecord->SetMp3MaxBitRate(LMAXBITRATE::m320);
  AudioRecord->SetMp3Private(false);
  AudioRecord->SetMp3CRC(true);
  AudioRecord->SetMp3CopyRight(false);
  AudioRecord->SetMp3Original(false);
  AudioRecord->SetMp3WriteVBRHeader(false);
  AudioRecord->SetMp3EnableVBR(false);
  AudioRecord->SetMp3VBRQuality(LVBRQUALITY::v4);
  // Each buffer is encoded and written as it arrives: a batch of buffers
  // would be lost whole in a crash.
  AudioRecord->SetEncBufferSize(0);
  AudioRecord->SetOutType(TOutType::WAVBuffer);
  AudioRecord->OnData = [this](void *Data, std::int32_t Count) {
    AudioRecordData(Data, Count);
  };
  // A recording that ended by itself (write error, input lost) is finished
  // already; the window lists it and goes back to idle before the error is
  // reported, so the time the report stays open is not counted in it.
  AudioRecord->OnAbort = [this] { StopBtnClick(); };
  Checker = new TRecordingCheck(this);
  Checker->OnChecked = [this](const TCheckResult &result) { RecordingChecked(result); };
}

void TMainForm::ConnectRecordingControl() {
  ConnectCommand(RecordBtn, &QToolButton::clicked, this, &TMainForm::RecordBtnClick);
  ConnectCommand(M_Record, &QAction::triggered, this, &TMainForm::RecordBtnClick);
  ConnectCommand(PauseBtn, &QToolButton::clicked, this, &TMainForm::PauseBtnClick);
  ConnectCommand(M_Pause, &QAction::triggered, this, &TMainForm::PauseBtnClick);
  ConnectCommand(StopBtn, &QToolButton::clicked, this, &TMainForm::StopBtnClick);
  ConnectCommand(M_Stop, &QAction::triggered, this, &TMainForm::StopBtnClick);
  ConnectCommand(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  ConnectToggleItem(M_MP3, this, &TMainForm::M_MP3Click);
  ConnectToggleItem(M_WAV, this, &TMainForm::M_WAVClick);
  ConnectToggleItem(M_FLAC, this, &TMainForm::M_FLACClick);
  ConnectToggleItem(M_Opus, this, &TMainForm::M_OpusClick);
  ConnectToggleItem(M_AutoStop, this, &TMainForm::M_AutoStopClick);
}

void TMainForm::RecordBtnClick() {
  // The hot key and the menu reach here while a recording runs; the button's
  // state says whether a start is allowed.
  if (!RecordBtn->isEnabled())
    return;
  // A hot key another program held may be free by now.
  GrabHotKeys();
  // The recorder set up from the settings, the save directory made, and a
  // free file name in it chosen; each may refuse the start.
  if (!ConfigureRecorder())
    return;
  MakeSureOfSaveDirectory();
  const std::tm start = LocalTimeNow();
  if (!ChooseFileName(start))
    return;
  // The tags name the recording as it is named now; a rename later leaves
  // them as they are.
  const std::string title = LeftText(
      CurrentFileName, int(CurrentFileName.size() - LowerExtension(CurrentFileName).size()));
  AudioRecord->SetTags({title, TagDateText(start), kDefaultVersion});
  // The level meter listens on its own input. An error of that input ends
  // the command here, before the recorder is called.
  const bool meter = MeterSystem();
  if (meter) {
    // The line may have been chosen since the last recording: the meter
    // opens afresh, on the input this recording takes.
    CloseMeterInput();
    StartMeterInput();
  }
  // A start that was refused (overwrite declined, an input that cannot
  // be opened) leaves the window idle; only a refusal the user did not
  // choose is told. The meter then stops again, as after a recording.
  try {
    AudioRecord->StartRecord();
  } catch (...) {
    if (meter)
      StopMeterInput();
    throw;
  }
  if (!AudioRecord->Active()) {
    if (meter)
      StopMeterInput();
    if (!AudioRecord->LastError().empty())
      ShowError(this, "Cannot start recording: " + AudioRecord->LastError() + ".");
    return;
  }
  RecordingDirectory = Settings.SavePath;
  RecordingKind = KindOfFile(CurrentFileName, WavImage);
  // Should the program not live to list it, the next start does.
  Journal.Begin(RecordingJournalPath(RecordingsListPath()),
                RecordingDirectory + CurrentFileName);
  // The chosen line as the mixer reads it: at volume 0 it records silence.
  AudioRecord->Health().SetSource(false, ChosenLineAtVolumeZero());
  HealthLamps->Clear();
  ShowHealth();
  // The timer shows the elapsed time and stops at the automatic stop's
  // limit, counted from now.
  Timer1->start();
  StartTick = platform::GetTickCount();
  LastTick = StartTick;
  // Only Pause and Stop act while recording; the menu's items follow too,
  // so that their shortcuts act as the buttons do.
  PauseBtn->setEnabled(true);
  RecordBtn->setEnabled(false);
  StopBtn->setEnabled(true);
  PopupMenuPopup();
  // The panel is the progress's now; a hot-key note comes back at the stop.
  StatusPanels[1]->clear();
}

// The recorder's format and encoder options from the settings; false (with
// a message) when no output format is chosen.
bool TMainForm::ConfigureRecorder() {
  TAudioRecord &r = *AudioRecord;
  const TRecorderSettings &s = Settings;
  if (!s.OutputMp3 && !s.OutputWav && !s.OutputFlac && !s.OutputOpus) {
    ShowError(this, "Choose MP3, WAV, FLAC or Opus as the output format in the settings.");
    return false;
  }
  // MP3 takes its rate and channel mode from the MP3 tab, always 16 bits.
  if (s.OutputMp3) {
    r.SetOutType(TOutType::Mp3FileStream);
    SetFromList(kMp3Rates, s.SamplingRate, [&](auto v) { r.SetRecSamplesPerSec(v); });
    r.SetRecBitsperSample(TBitsperSample::bs16Bit);
    SetFromList(kModes, s.Mode, [&](auto v) { r.SetRecChannels(v); });
  }
  // WAV takes rate, sample size and channels from the WAV tab.
  if (s.OutputWav) {
    r.SetOutType(TOutType::WAVFileStream);
    SetFromList(kWavRates, s.Frequency, [&](auto v) { r.SetRecSamplesPerSec(v); });
    if (s.Bits8Bits)
      r.SetRecBitsperSample(TBitsperSample::bs8Bit);
    if (s.Bits16Bits)
      r.SetRecBitsperSample(TBitsperSample::bs16Bit);
    if (s.ChannelsMono)
      r.SetRecChannels(LMODE::MONO);
    if (s.ChannelsStereo)
      r.SetRecChannels(LMODE::STEREO);
  }
  // FLAC at the WAV tab's rate and channels; Opus at its one rate, with the
  // WAV tab's channels. Both take 16-bit samples.
  if (s.OutputFlac || s.OutputOpus) {
    r.SetOutType(s.OutputOpus ? TOutType::OpusFileStream : TOutType::FlacFileStream);
    if (s.OutputOpus)
      r.SetRecSamplesPerSec(TSamplesPerSec::s48K);
    else
      SetFromList(kWavRates, s.Frequency, [&](auto v) { r.SetRecSamplesPerSec(v); });
    r.SetRecBitsperSample(TBitsperSample::bs16Bit);
    if (s.ChannelsMono)
      r.SetRecChannels(LMODE::MONO);
    if (s.ChannelsStereo)
      r.SetRecChannels(LMODE::STEREO);
    r.SetOpusBitRate(s.OpusBitRate);
  }
  // The MP3 encoder's options are set whatever the format; they matter only
  // to an MP3 recording.
  if (s.Cbr)
    r.SetMp3EnableVBR(false);
  if (s.Vbr)
    r.SetMp3EnableVBR(true);
  r.SetMp3WriteVBRHeader(s.WriteVbrHeader);
  r.SetMp3CopyRight(s.Copyright);
  r.SetMp3Original(s.Original);
  r.SetMp3Private(s.Private);
  r.SetMp3CRC(s.Crc);
  SetFromList(kBitRates, s.BitRate, [&](auto v) { r.SetMp3BitRate(v); });
  SetFromList(kMaxBitRates, s.MaxBitRate, [&](auto v) { r.SetMp3MaxBitRate(v); });
  SetFromList(kVbrQualities, s.VbrQuality, [&](auto v) { r.SetMp3VBRQuality(v); });
  SetFromList(kQualities, s.Quality, [&](auto v) { r.SetMp3Quality(v); });
  return true;
}

// The save directory, made when missing. A directory that cannot be made
// sends the recording to the home directory, silently; the settings file
// keeps the text the user gave. So does a path that is not absolute, which
// the settings file holds when the dialog's OK never checked it (an edit by
// hand, or a dialog edit that a menu item saved): made in the working
// directory of this start, it would be lost to the list file at a start
// from elsewhere. A blank path is refused with the program's own error.
void TMainForm::MakeSureOfSaveDirectory() {
  const std::string P = ExpandHome(TrimText(Settings.SavePath));
  if (P.empty())
    throw EInOutError("Unable to create directory");
  if (P.starts_with('/') && platform::ForceDirectories(P))
    Settings.SavePath = RightText(P, 1) == "/" ? P : P + "/";
  else
    Settings.SavePath = QDir::homePath().toStdString() + "/";
}

// The recording's file name, handed to the recorder without its extension:
// the first of Untitled, Untitled1 ... Untitled100000 that names nothing in
// the save directory; named by date and time, the first of the pattern's
// name, name-1 ... name-100000, and Untitled when the pattern makes no name. A directory or FIFO of the name could not become the
// recording, and a link that points nowhere would be written through, so
// each of them takes the name as a file does.
bool TMainForm::ChooseFileName(const std::tm &start) {
  // The extension of the chosen format; the name's stem is Untitled unless
  // the recording is named by date and time.
  std::string ext;
  if (Settings.OutputMp3)
    ext = ".mp3";
  if (Settings.OutputWav)
    ext = ".wav";
  if (Settings.OutputFlac)
    ext = ".flac";
  if (Settings.OutputOpus)
    ext = ".opus";
  std::string base = "Untitled";
  std::string separator;
  if (Settings.NameByDate) {
    if (std::string named = NameFromPattern(Settings.NameTemplate, start); !named.empty()) {
      base = std::move(named);
      separator = "-";
    }
  }
  CurrentFileName = base + ext;
  // The plain name when it is free, else the first free numbered one.
  std::string target = Settings.SavePath + CurrentFileName;
  if (platform::PathTaken(target)) {
    target.clear();
    for (int n = 1; n <= kLastNumberedName && target.empty(); ++n) {
      const std::string name = base + separator + std::to_string(n) + ext;
      if (!platform::PathTaken(TrimText(Settings.SavePath + name))) {
        CurrentFileName = name;
        target = Settings.SavePath + name;
      }
    }
  }
  // Without a free name the recorder would offer to overwrite the first.
  if (target.empty()) {
    ShowError(this, "Cannot start recording: " + base + ext + " and " + base +
                        separator + "1" + ext + " to " + base + separator +
                        std::to_string(kLastNumberedName) + ext + " all exist in " +
                        Settings.SavePath + ".");
    return false;
  }
  AudioRecord->SetFileName(LeftText(target, int(target.size() - ext.size())));
  return true;
}

void TMainForm::PauseBtnClick() {
  // Pause is enabled only while a recording runs; the hot key and the menu
  // reach here at any time.
  if (!PauseBtn->isEnabled())
    return;
  if (!Paused) {
    // The meter rests with the recording.
    ShowPaused(true);
    if (MeterSystem())
      StopMeterInput();
    AudioRecord->PauseRecord();
  } else {
    // The meter listens again before the recording resumes. When its input
    // cannot start, the recording stays paused and the captions say so
    // again.
    ShowPaused(false);
    if (MeterSystem()) {
      try {
        StartMeterInput();
      } catch (...) {
        ShowPaused(true);
        throw;
      }
    }
    AudioRecord->ResumeRecord();
  }
}

void TMainForm::ShowPaused(bool paused) {
  Paused = paused;
  const char *caption = paused ? "Resume" : "Pause";
  PauseBtn->setText(caption);
  M_Pause->setText(caption);
}

void TMainForm::StopBtnClick() {
  // Stop acts only while a recording runs, which Pause's state tells.
  if (!PauseBtn->isEnabled())
    return;
  if (MeterSystem())
    StopMeterInput();
  // The recorder finishes the file even when the device fails to stop;
  // the window then still goes idle and lists it before the error is shown.
  std::exception_ptr error;
  try {
    AudioRecord->StopRecord();
  } catch (...) {
    error = std::current_exception();
  }
  // The window goes idle: the timer stops, the status panels clear, and only
  // Record acts.
  Timer1->stop();
  ShowHealth();
  StatusPanels[1]->clear();
  StatusPanels[2]->clear();
  ShowPaused(false);
  PauseBtn->setEnabled(false);
  RecordBtn->setEnabled(true);
  StopBtn->setEnabled(false);
  PopupMenuPopup();
  ShowHotKeyNote();
  // The finished file is listed in the window and appended to the list
  // file, under the directory and format it was recorded with at its start,
  // whatever the settings say now.
  const std::string fullPath = RecordingDirectory + CurrentFileName;
  const std::string timeText = MsToTimeText(std::int32_t(LastTick - StartTick));
  QTreeWidgetItem *row =
      AddRecordingEntry(*ListView, {CurrentFileName, FileSizeText(fullPath), timeText,
                                    RecordingDirectory, RecordingKind});
  AppendRecordingsListEntry(RecordingsListPath(), fullPath, timeText);
  Journal.End();
  ShowFileCount();
  const THealthSummary health = AudioRecord->Health().Summary();
  const THealthNote note = THealthNote::Of(health);
  SetRowNote(*row, note);
  AppendHealthNote(HealthNotesPath(RecordingsListPath()), fullPath, note);
  // The file is checked once Stop has returned, off this thread; a close
  // skips it, so that nothing delays the close.
  if (!Closing) {
    TCheckRequest request{fullPath, RecordingKind == Mp3Image, health};
    QTimer::singleShot(0, this, [this, request] {
      if (!Closing)
        Checker->Check(request);
    });
  }
  // The title showed the elapsed time; it is the program's name again.
  platform::SetApplicationTitle("Quillmarsh");
  if (error)
    std::rethrow_exception(error);
}

// The check's findings: the row's note and mark, and one message for a
// problem.
void TMainForm::RecordingChecked(const TCheckResult &result) {
  if (Closing)
    return;
  THealthNote note = THealthNote::Of(result.Request.Health);
  note.Checked = true;
  for (const std::string &p : result.Problems)
    note.Problem += (note.Problem.empty() ? "" : "; ") + p;
  if (QTreeWidgetItem *row = RowOfFile(result.Request.Path))
    SetRowNote(*row, note);
  AppendHealthNote(HealthNotesPath(RecordingsListPath()), result.Request.Path, note);
  // Told without waiting for its OK: the user may be recording again.
  if (!result.Problems.empty())
    platform::ShowMessageBox(this, CheckMessage(result), platform::ApplicationTitle(),
                             platform::MB_OK | platform::MB_ICONWARNING);
}

void TMainForm::ShowHealth() {
  HealthLamps->Show(AudioRecord->Health().State(platform::GetTickCount()),
                    AudioRecord->Active());
}

void TMainForm::Timer1Timer() {
  // The health goes on showing while paused: clipping fades, a gap stays.
  AudioRecord->UpdateHealth();
  ShowHealth();
  // While paused the display and the ticks stand still.
  if (Paused)
    return;
  // The elapsed time in the status bar and, for the task bar, in the title.
  LastTick = platform::GetTickCount();
  const std::int32_t elapsed = std::int32_t(LastTick - StartTick);
  ElapsedPanel->ShowText(ToQString(MsToTimeText(elapsed)));
  platform::SetApplicationTitle((" " + StatusPanels[2]->text()).toStdString());
  // The automatic stop, once the time set for it has passed.
  if (Settings.AutoStop && elapsed > std::int64_t(Settings.AutoStopTime) * 1000)
    StopBtn->click();
}

void TMainForm::AudioRecordData(void *, std::int32_t Count) {
  StatusPanels[1]->setText(ToQString("Recording..." + std::to_string(Count) + "byte"));
}

// The four formats are one choice: the item chosen is checked, the others
// not, the dialog's buttons follow, and the settings are written.
void TMainForm::OutputFormatClick(QAction *chosen) {
  const std::array<QAction *, 4> items{M_MP3, M_WAV, M_FLAC, M_Opus};
  const TOutputFormatChoice before = SetForm->OutputFormatShown();
  TOutputFormatChoice now{};
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i]->setChecked(items[i] == chosen);
    now[i] = items[i] == chosen;
  }
  SetForm->ShowOutputFormat(now);
  try {
    SetForm->SaveSettings();
  } catch (...) {
    // Not saved: the marks go on mirroring Settings, and the dialog shows
    // the choice it held before.
    M_MP3->setChecked(Settings.OutputMp3);
    M_WAV->setChecked(Settings.OutputWav);
    M_FLAC->setChecked(Settings.OutputFlac);
    M_Opus->setChecked(Settings.OutputOpus);
    SetForm->ShowOutputFormat(before);
    throw;
  }
}

void TMainForm::M_MP3Click() { OutputFormatClick(M_MP3); }
void TMainForm::M_WAVClick() { OutputFormatClick(M_WAV); }
void TMainForm::M_FLACClick() { OutputFormatClick(M_FLAC); }
void TMainForm::M_OpusClick() { OutputFormatClick(M_Opus); }

void TMainForm::M_AutoStopClick() {
  const bool autoStop = SetForm->AutoStopShown();
  M_AutoStop->setChecked(!M_AutoStop->isChecked());
  SetForm->ShowAutoStop(M_AutoStop->isChecked());
  try {
    SetForm->SaveSettings();
  } catch (...) {
    M_AutoStop->setChecked(Settings.AutoStop);
    SetForm->ShowAutoStop(autoStop);
    throw;
  }
}

} // namespace qm
