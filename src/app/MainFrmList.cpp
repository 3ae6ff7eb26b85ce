// The main window's recordings list: the list view's pop-up menu, the file
// count, and the commands that work on the list's rows and files.
#include "app/MainFrm.h"

#include "app/HealthNotes.h"
#include "app/RecordingsList.h"
#include "app/RenameFrm.h"
#include "common/PubUnit.h"
#include "platform/Application.h"
#include "platform/ErrorReport.h"
#include "platform/FileDialogs.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "engine/AudioRecord.h"
#include "platform/Player.h"
#include "platform/Text.h"
#include "playback/PlayFrm.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {
namespace {

using platform::ToQString;

std::string UpperText(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  return text;
}

using platform::ShowError;

} // namespace

void TMainForm::SetUpRecordingsList() {
  PopupMenu = new QMenu(this);
  P_Play = PopupMenu->addAction("Play");
  Rename1 = PopupMenu->addAction("Rename");
  PopupMenu->addSeparator();
  P_Deleteselecteditems = PopupMenu->addAction("Delete selected item(s)");
  P_Delectselectedfiles = PopupMenu->addAction("Delete selected file(s)");
  PopupMenu->addSeparator();
  P_Deleteallitems = PopupMenu->addAction("Delete All item(s)");
  P_Deleteallfiles = PopupMenu->addAction("Delete All file(s)");
  ListView->setContextMenuPolicy(Qt::CustomContextMenu);

  const auto on = [this](QAction *item, void (TMainForm::*handler)()) {
    connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  on(Open1, &TMainForm::Open1Click);
  on(SaveAs1, &TMainForm::SaveAs1Click);
  on(M_Rename, &TMainForm::M_RenameClick);
  on(Rename1, &TMainForm::M_RenameClick);
  on(P_Play, &TMainForm::PlayBtnClick);
  connect(PlayBtn, &QToolButton::clicked, this, [this] { PlayBtnClick(); });
  on(M_Selectall, &TMainForm::M_SelectallClick);
  on(M_Unselectall, &TMainForm::M_UnselectallClick);
  on(M_Deleteselecteditems, &TMainForm::P_DeleteselecteditemsClick);
  on(P_Deleteselecteditems, &TMainForm::P_DeleteselecteditemsClick);
  on(M_Deleteselectedfiles, &TMainForm::P_DelectselectedfilesClick);
  on(P_Delectselectedfiles, &TMainForm::P_DelectselectedfilesClick);
  on(M_DeleteAllitems, &TMainForm::P_DeleteallitemsClick);
  on(P_Deleteallitems, &TMainForm::P_DeleteallitemsClick);
  on(M_Deleteallfiles, &TMainForm::P_DeleteallfilesClick);
  on(P_Deleteallfiles, &TMainForm::P_DeleteallfilesClick);

  connect(ListView->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { ListViewColumnClick(column); });
  connect(ListView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &at) {
            PopupMenu->popup(ListView->viewport()->mapToGlobal(at));
          });
  connect(PopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
  connect(M_PlayRecord, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
}

// The recordings of earlier runs, read from the list file while the window
// is created. A list file that cannot be read is reported and leaves the
// list empty; the creation goes on, and the file is left as it is at the
// close.
void TMainForm::LoadRecordingsAtStart() {
  ListView->setUpdatesEnabled(false);
  ListView->setCursor(Qt::WaitCursor);
  ListView->clear();
  try {
    LoadRecordingsList(*ListView, RecordingsListPath());
    LoadHealthNotes(*ListView, HealthNotesPath(RecordingsListPath()));
  } catch (...) {
    KeepListFile = true;
    platform::ReportCurrentException();
  }
  ListView->unsetCursor();
  ListView->setUpdatesEnabled(true);
  RecoverAbandonedRecording();
}

// A recording that the program did not live to list (a crash, a kill, a
// power loss) is listed now, with the duration its file holds, and a WAV's
// header counts all its data. A journal naming a file that is gone, or one
// already listed, goes without a word.
void TMainForm::RecoverAbandonedRecording() {
  const std::string listPath = RecordingsListPath();
  const std::string journal = RecordingJournalPath(listPath);
  const std::optional<std::string> path = AbandonedRecording(journal);
  if (!path)
    return;
  if (!platform::FileExists(*path) || RowOfFile(*path)) {
    platform::DeleteFileA(journal);
    return;
  }
  const std::size_t nameStart = path->rfind('/') + 1;
  TRecordingEntry entry;
  entry.FileName = path->substr(nameStart);
  entry.SaveDirectory = path->substr(0, nameStart);
  entry.Kind = KindOfFile(entry.FileName, WavImage);
  if (entry.Kind == WavImage)
    BringWavSizesUpToDate(*path);
  entry.SizeText = FileSizeText(*path);
  const std::uint64_t ms = platform::SoundDurationMs(*path).value_or(0);
  entry.TimeText = MsToTimeText(std::int32_t(std::min<std::uint64_t>(ms, INT32_MAX)));
  AddRecordingEntry(*ListView, entry);
  platform::RunHandler([&] {
    AppendRecordingsListEntry(listPath, *path, entry.TimeText);
    platform::DeleteFileA(journal);
  });
  // Told once the window shows, on top of it, rather than before it.
  const std::string text = "The recording " + *path +
                           " was not finished when Quillmarsh last ended. It has "
                           "been recovered and added to the list.";
  QTimer::singleShot(0, this, [this, text] {
    platform::MessageBoxA(this, text, platform::ApplicationTitle(),
                          platform::MB_OK | platform::MB_ICONINFORMATION);
  });
}

// The list file rewritten from the rows as the window closes. A list file
// that cannot be written is reported; the close goes on. Recordings made since a failed load are in the file
// already: Stop appends them.
void TMainForm::SaveRecordingsAtClose() {
  if (KeepListFile)
    return;
  platform::RunHandler([this] { SaveRecordingsList(*ListView, RecordingsListPath()); });
  // The notes of rows no longer listed go; a refusal leaves the old notes,
  // which name only files.
  SaveHealthNotes(*ListView, HealthNotesPath(RecordingsListPath()));
}

void TMainForm::ShowFileCount() {
  StatusPanels[0]->setText(ToQString(FileCountText(ListView->topLevelItemCount())));
}

QTreeWidgetItem *TMainForm::RowOfFile(std::string_view fullPath) const {
  for (int i = ListView->topLevelItemCount() - 1; i >= 0; --i)
    if (QTreeWidgetItem *row = ListView->topLevelItem(i);
        FullPath(EntryOfRow(*row)) == fullPath)
      return row;
  return nullptr;
}

void TMainForm::Open1Click() {
  // A named file need not exist; the next start drops a row without one.
  // The dialog opens in the save folder, where the recordings are.
  const std::vector<std::string> chosen = platform::GetOpenFileNames(
      {platform::FileDialogKind::Open, this, "Open files",
       "WAV files (*.wav)|*.wav|MP3 files (*.mp3)|*.mp3|FLAC files (*.flac)|*.flac|"
       "Opus files (*.opus)|*.opus",
       "",
       platform::OFN_HIDEREADONLY | platform::OFN_ALLOWMULTISELECT |
           platform::OFN_PATHMUSTEXIST | platform::OFN_ENABLESIZING,
       NearestExistingFolder(ExpandHome(Settings.SavePath))});
  // Each chosen file becomes a row. A file the list already shows gets no
  // second row. A line break in a path would split its entry in the list
  // file and shift every later entry, so such a file is left out and named.
  std::vector<std::string> refused;
  for (const std::string &path : chosen) {
    if (path.find_first_of("\r\n") != std::string::npos) {
      refused.push_back(path);
      continue;
    }
    if (RowOfFile(path))
      continue;
    const std::size_t nameStart = path.rfind('/') + 1;
    std::string name = path.substr(nameStart);
    const int kind = KindOfFile(name, Mp3Image);
    const TRecordingEntry entry{.FileName = std::move(name),
                                .SizeText = FileSizeText(path),
                                .TimeText = "-",
                                .SaveDirectory = path.substr(0, nameStart),
                                .Kind = kind};
    AddRecordingEntry(*ListView, entry);
  }
  if (ListView->topLevelItemCount() > 0)
    ShowFileCount();
  if (!refused.empty())
    ShowError(this,
              FileListText("These file(s) have a line break in their names and were "
                           "not added:",
                           refused));
}

void TMainForm::SaveAs1Click() {
  // A copy of the first selected row's file; without a selection, nothing.
  QTreeWidgetItem *row = FirstSelectedRow(*ListView);
  if (!row)
    return;
  const TRecordingEntry entry = EntryOfRow(*row);
  const std::string source = FullPath(entry);
  const std::string extension = LowerExtension(entry.FileName);

  // The copy keeps the file's type; a file of any other type has no copy.
  static constexpr struct {
    const char *suffix;
    const char *filter;
  } kTypes[] = {{".wav", "WAV File(*.wav)|*.wav"},
                {".mp3", "MP3 File(*.mp3)|*.mp3"},
                {".flac", "FLAC File(*.flac)|*.flac"},
                {".opus", "Opus File(*.opus)|*.opus"}};
  const auto *type = std::find_if(std::begin(kTypes), std::end(kTypes),
                                  [&](const auto &t) { return extension == t.suffix; });
  if (type == std::end(kTypes))
    return;
  const std::string suffix = type->suffix;
  // The copy is proposed beside the file it copies.
  const std::string chosen = platform::GetSaveFileName(
      {platform::FileDialogKind::Save, this, "", type->filter, entry.FileName, 0,
       NearestExistingFolder(entry.SaveDirectory)});
  if (chosen.empty())
    return;
  std::string target = TrimText(chosen);
  if (UpperText(RightText(target, int(suffix.size()))) != UpperText(suffix))
    target += suffix;

  // The copy never replaces a file; when it is refused the user hears why
  // rather than finding no copy.
  const bool existed = platform::FileExists(target);
  if (!platform::CopyFileA(source, target, platform::TRUE))
    ShowError(this, "Cannot save a copy as " + target +
                        (existed ? " : A file with that name already exists."
                                 : " : The copy could not be written."));
}

void TMainForm::SetRenameForm(TRenameForm *form) {
  RenameForm = form;
  // A hot key may start a recording while the dialog is open, so the dialog
  // asks again at its OK.
  if (RenameForm)
    RenameForm->SetFileInUse([this](std::string_view path) {
      return IsFileBeingRecorded(path);
    });
}

bool TMainForm::IsFileBeingRecorded(std::string_view path) const {
  return PauseBtn->isEnabled() &&
         path.size() == RecordingDirectory.size() + CurrentFileName.size() &&
         path.starts_with(RecordingDirectory) && path.ends_with(CurrentFileName);
}

void TMainForm::M_RenameClick() {
  QTreeWidgetItem *row = FirstSelectedRow(*ListView);
  if (!row || !RenameForm)
    return;
  const TRecordingEntry entry = EntryOfRow(*row);
  if (!platform::FileExists(FullPath(entry)))
    return;
  // Stop lists the recording under the name it was started with.
  if (IsFileBeingRecorded(FullPath(entry))) {
    RenameForm->RefuseFileInUse(FullPath(entry));
    return;
  }
  RenameForm->Ask(entry.FileName);
}

void TMainForm::PlayBtnClick() {
  // Plays the first selected row's file, and asks for a selection first.
  QTreeWidgetItem *row = FirstSelectedRow(*ListView);
  if (!row) {
    platform::MessageBoxA(this,
                          "You should select a file in the music files list first.",
                          platform::ApplicationTitle(), platform::MB_OK);
    return;
  }
  // A row whose file has gone plays nothing, silently.
  const TRecordingEntry entry = EntryOfRow(*row);
  if (!platform::FileExists(FullPath(entry)))
    return;
  // A new player for each play, shown modally.
  TPlayForm player(TPlayRow{entry.FileName, entry.SaveDirectory}, this);
  player.exec();
}

void TMainForm::M_SelectallClick() { ListView->selectAll(); }

// Meant although the caption says otherwise: "Invert selection" clears the
// selection, and rows that were not selected stay unselected. Users know the
// command by that caption and that effect; neither is to be "mended".
void TMainForm::M_UnselectallClick() {
  ListView->setUpdatesEnabled(false);
  for (int i = ListView->topLevelItemCount() - 1; i >= 0; --i)
    if (QTreeWidgetItem *row = ListView->topLevelItem(i); row->isSelected())
      row->setSelected(false);
  ListView->setUpdatesEnabled(true);
  ListView->setFocus();
}

void TMainForm::P_DeleteselecteditemsClick() {
  for (int i = ListView->topLevelItemCount() - 1; i >= 0; --i)
    if (QTreeWidgetItem *row = ListView->topLevelItem(i); row->isSelected())
      delete row;
  ShowFileCount();
}

void TMainForm::P_DeleteallitemsClick() {
  for (int i = ListView->topLevelItemCount() - 1; i >= 0; --i)
    delete ListView->topLevelItem(i);
  ShowFileCount();
}

void TMainForm::P_DelectselectedfilesClick() {
  DeleteRowFiles("Do you want to delete the selected audio file(s) now?",
                 "Move the selected audio file(s) to the trash?", true);
}

void TMainForm::P_DeleteallfilesClick() {
  DeleteRowFiles("Do you want to delete all the audio file(s) now?",
                 "Move all the audio file(s) to the trash?", false);
}

// Where the desktop has a trash the files go there, as its file manager's
// Delete does, and the question says so; elsewhere they are deleted.
void TMainForm::DeleteRowFiles(std::string_view question, std::string_view trashQuestion,
                               bool selectedOnly) {
  const bool trash = platform::TrashAvailable();
  // Nothing is deleted unless the user says Yes.
  if (platform::MessageBoxA(nullptr, trash ? trashQuestion : question,
                            platform::ApplicationTitle(),
                            platform::MB_YESNO | platform::MB_ICONQUESTION) !=
      platform::IDYES)
    return;
  // From the last row to the first, so that removing a row leaves the rows
  // still to visit in place. A row whose file the system refuses to delete
  // stays, so that the list never loses sight of a file still on disk. The
  // file being recorded is refused too: an older row names it once its own
  // file has gone and the name is taken again.
  std::vector<std::string> refused;
  for (int i = ListView->topLevelItemCount() - 1; i >= 0; --i) {
    QTreeWidgetItem *row = ListView->topLevelItem(i);
    if (selectedOnly && !row->isSelected())
      continue;
    const std::string path = FullPath(EntryOfRow(*row));
    const bool inUse = IsFileBeingRecorded(path);
    // A file the trash refuses stays where it is: the user asked for the
    // trash, not for a deletion that cannot be undone.
    if (!inUse && trash && platform::FileExists(path))
      platform::MoveToTrash(path);
    else if (!inUse)
      DeleteFileIfExists(path);
    if (inUse || platform::FileExists(path)) {
      refused.insert(refused.begin(), path);
      continue;
    }
    delete row;
  }
  ShowFileCount();
  if (!refused.empty())
    ShowError(this, FileListText(trash ? "These file(s) could not be moved to the trash "
                                         "and stay in the list:"
                                       : "These file(s) could not be deleted and stay in "
                                         "the list:",
                                 refused));
}

void TMainForm::ListViewColumnClick(int column) {
  SortRecordingsList(*ListView, column);
  SortAscending = !SortAscending;
}

void TMainForm::PopupMenuPopup() {
  const bool recording = PauseBtn->isEnabled();
  M_Record->setEnabled(!recording);
  M_Pause->setEnabled(recording);
  M_Stop->setEnabled(recording);
}

} // namespace qm
