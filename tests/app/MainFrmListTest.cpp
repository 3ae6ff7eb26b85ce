#include "app/MainFrm.h"

#include "app/MainWindowFixture.h"
#include "app/RecordingsList.h"
#include "app/RenameFrm.h"
#include "common/PubUnit.h"
#include "platform/FileDialogs.h"
#include "platform/Files.h"
#include "platform/Player.h"
#include "playback/PlayFrm.h"
#include "settings/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::IDNO;
using platform::IDYES;
using qmtest::ReadFile;
using qmtest::WriteFile;

// Answers the file dialogs in code while it lives and keeps what they asked.
class FileDialogRecorder {
public:
  // The handler keeps this object's address. That is why the class cannot be copied and why the
  // destructor has to take the handler out again.
  FileDialogRecorder() {
    platform::SetFileDialogHandler([this](const platform::FileDialogRequest &r) {
      requests.push_back(r);
      return answer;
    });
  }
  // An empty handler ends the answers in code. OpenTakesATypedNameOfAFileThatDoesNotExist sets one
  // as well, to get the real dialog.
  ~FileDialogRecorder() { platform::SetFileDialogHandler({}); }
  FileDialogRecorder(const FileDialogRecorder &) = delete;
  FileDialogRecorder &operator=(const FileDialogRecorder &) = delete;

  // Given to every dialog until it is changed, so it must be set before the action that opens one.
  std::vector<std::string> answer; // empty: cancelled
  // Grows through the whole test in the order asked. A test that looks at element 0 in a loop has
  // to clear it on every pass.
  std::vector<platform::FileDialogRequest> requests;
};

// A player library that plays nothing and counts the windows it serves.
int playerInits = 0;
// Counts calls rather than looking at the window, so playerInits tells how many players a test has
// opened, and 0 means that none was.
platform::BOOL FakeInit(platform::HINSTANCE, QWidget *, int, int, int) {
  ++playerInits;
  return platform::TRUE;
}
// MakeFile fills its files with 'x', which is no audio, so the format is made up here instead of
// being read from the path.
platform::BOOL FakeInfo(const char *, int *freq, int *channels) {
  *freq = 44100;
  *channels = 2;
  return platform::TRUE;
}
// Keeps the path's bytes as they were handed over, with no decoding, so that a name that is not
// UTF-8 can be compared byte for byte.
std::string lastPlayed;
platform::BOOL FakePlay(const char *path) {
  lastPlayed = path;
  return platform::TRUE;
}
// Stands in for the last four entries of the table, which take no arguments and so can share one
// body.
platform::BOOL FakeCall() { return platform::TRUE; }
// The library is installed by address, so the table must outlive the windows that call through it.
// At namespace scope it does.
const platform::PlayerLibrary kFakePlayer{FakeInit, FakeInfo, FakePlay, FakeCall,
                                          FakeCall, FakeCall, FakeCall};

// GoogleTest makes a new fixture object for each test, so the dialog handler is in place before
// SetUp runs and is removed after TearDown. Creating the windows is left to the test, since what
// it writes to the scratch folder beforehand decides what they load.
class MainFrmList : public qmtest::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The sort direction is a global and outlives the windows. Without this, a header click in one
    // test would turn round the first sort of the next.
    qm::SortAscending = false;
    platform::InstallPlayerLibrary(&kFakePlayer);
    playerInits = 0;
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    // Reset again on the way out, for tests in the same program that do not use this fixture.
    qm::SortAscending = false;
  }

  // The list as it is kept between runs: two CRLF lines per entry, the full path and then the
  // time, or a dash in its place.
  std::string ListPath() const { return dir_.File("list.tmp"); }

  // A recording of size bytes in the scratch folder; returns its full path.
  std::string MakeFile(const std::string &name, std::size_t size = 10) {
    // The size matters where a test checks the size column: 2048 bytes show as "2KB", 4096 as
    // "4KB".
    WriteFile(dir_.File(name), std::string(size, 'x'));
    return dir_.File(name);
  }

  // The windows, with a row for each named file (each made on disk).
  void StartWith(const std::vector<std::string> &names) {
    // Rows come up in the order of the entries, so Row(i) is names[i] until something sorts or
    // deletes. With no names the list file is written empty.
    std::string list;
    for (const std::string &name : names)
      list += MakeFile(name) + "\r\n-\r\n";
    // Has to come before CreateWindows, which is when the list is read.
    WriteFile(ListPath(), list);
    CreateWindows();
    MainForm->show();
  }

  // The scratch folder as a folder name, without its closing "/".
  std::string Folder() const { return dir_.Path().substr(0, dir_.Path().size() - 1); }

  // Goes through MainForm at every call, because a restart inside a test replaces the window and
  // its tree. Pointers got from Row() do not survive that, nor the deletion of their row.
  QTreeWidget &List() { return *MainForm->ListView; }
  QTreeWidgetItem *Row(int i) { return List().topLevelItem(i); }

  // Column 0 from top to bottom, so a comparison checks the order as well as the names. The text
  // comes back as UTF-8.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < List().topLevelItemCount(); ++i)
      names.push_back(Row(i)->text(0).toStdString());
    return names;
  }

  // The panel's own text, not a count of the rows, so it shows whether the window brought the
  // panel up to date after a change.
  std::string FileCount() { return MainForm->StatusPanels[0]->text().toStdString(); }

  // A real mouse click, so the header's own handling is tested too. It goes to the viewport, which
  // is the part that receives the mouse, and 5 pixels inside the section, since Qt takes a press
  // on the border between two sections as the start of a resize.
  void ClickHeader(int column) {
    QHeaderView *header = List().header();
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  }

  // Lives as long as the fixture object, so a test that sets no answer has its file dialogs
  // cancelled.
  FileDialogRecorder dialogs;
};

TEST_F(MainFrmList, ADeletedFileLeavesTheListAtStartAndTheListFileAtExit) {
  const std::string kept = MakeFile("kept.wav");
  const std::string gone = dir_.File("gone.mp3");
  // The missing file comes first, so the entry after it must still be paired with its own time,
  // 00:00:01.000, once the first is dropped.
  WriteFile(ListPath(), gone + "\r\n00:00:02.000\r\n" + kept + "\r\n00:00:01.000\r\n");

  CreateWindows();
  EXPECT_EQ(Names(), (std::vector<std::string>{"kept.wav"}));
  MainForm->show();
  EXPECT_EQ(FileCount(), "1 File(s)");

  MainForm->close();
  EXPECT_EQ(ReadFile(ListPath()), kept + "\r\n00:00:01.000\r\n");
}

TEST_F(MainFrmList, OpenedFilesKeepTheirDashAcrossARestart) {
  StartWith({});
  const std::string song = MakeFile("song.wav", 4096);
  dialogs.answer = {song};
  MainForm->Open1->trigger();
  MainForm->close();
  EXPECT_EQ(ReadFile(ListPath()), song + "\r\n-\r\n");

  // The list file holds only the path and the dash. The size (4096 / 1024 = 4KB), the folder and
  // the image have to be worked out again when the entry is loaded.
  DestroyWindows();
  CreateWindows();
  ASSERT_EQ(List().topLevelItemCount(), 1);
  EXPECT_EQ(qm::EntryOfRow(*Row(0)),
            (qm::TRecordingEntry{"song.wav", "4KB", "-", dir_.Path(), qm::WavImage}));
}

TEST_F(MainFrmList, AListFileThatCannotBeWrittenIsReportedAndTheCloseGoesOn) {
  CreateWindows();
  MainForm->show();
  // Made after the windows, so the load meets no obstacle and the single box can come only from
  // the write at the close.
  std::filesystem::create_directory(ListPath()); // no file can take its place
  MainForm->close();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Cannot create file " + ListPath() + ".");
  EXPECT_FALSE(MainForm->isVisible());
}

// A list file that cannot be read must not be replaced by the empty list at
// the close: it still holds every entry. Here it is a link to a file whose
// first read fails (EIO).
TEST_F(MainFrmList, AListFileThatCannotBeReadIsReportedAndKeptAtTheClose) {
  // The link can be opened, but nothing is mapped at address 0 of the process, so the read itself
  // fails. This is a different case from a list file that is absent, which is simply an empty list
  // and brings no box.
  std::filesystem::create_symlink("/proc/self/mem", ListPath());
  CreateWindows();
  MainForm->show();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Cannot read file " + ListPath() + ".");
  EXPECT_EQ(List().topLevelItemCount(), 0);

  MainForm->close();
  // Still the one box from the start: the close neither tries to write nor reports again. The link
  // being there shows that nothing was put in its place.
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_symlink(ListPath()));
  EXPECT_FALSE(MainForm->isVisible());
}

TEST_F(MainFrmList, OpenAddsEachChosenFileOnce) {
  StartWith({"old.wav"});
  const std::string a = MakeFile("a.WAV", 2048);
  const std::string b = MakeFile("b.Mp3", 10);
  const std::string typed = dir_.File("typed.mp3"); // named, never made
  const std::string flac = MakeFile("c.FLAC", 10);
  const std::string opus = MakeFile("d.opus", 10);
  // Seven answers make five new rows: old.wav is listed already and a.WAV comes twice. With the
  // row from the start that gives the 6 files counted below.
  dialogs.answer = {a, b, dir_.File("old.wav"), a, typed, flac, opus};
  // Neither "rec" nor "not yet" exists, so the dialog's start folder has to climb two levels, to
  // the scratch folder.
  qm::Settings.SavePath = dir_.File("rec/not yet/");

  MainForm->Open1->trigger();

  ASSERT_EQ(dialogs.requests.size(), 1u);
  const platform::FileDialogRequest &r = dialogs.requests[0];
  EXPECT_EQ(r.kind, platform::FileDialogKind::Open);
  EXPECT_EQ(r.title, "Open files");
  EXPECT_EQ(r.filter, "WAV files (*.wav)|*.wav|MP3 files (*.mp3)|*.mp3|FLAC files (*.flac)|*.flac|"
                      "Opus files (*.opus)|*.opus");
  EXPECT_EQ(r.fileName, "");
  // No flag here demands that the file exist, which is what lets typed.mp3 through to a row of its
  // own.
  EXPECT_EQ(r.flags, platform::OFN_HIDEREADONLY | platform::OFN_ALLOWMULTISELECT |
                         platform::OFN_PATHMUSTEXIST | platform::OFN_ENABLESIZING);
  EXPECT_EQ(r.initialDir, Folder()) << "opens at the save folder, or as near as exists";

  EXPECT_EQ(Names(),
            (std::vector<std::string>{"old.wav", "a.WAV", "b.Mp3", "typed.mp3", "c.FLAC",
                                      "d.opus"}));
  // The kind follows from the extension whatever its case: .WAV, .Mp3 and .FLAC count like their
  // lower-case forms.
  EXPECT_EQ(qm::EntryOfRow(*Row(1)),
            (qm::TRecordingEntry{"a.WAV", "2KB", "-", dir_.Path(), qm::WavImage}));
  EXPECT_EQ(qm::EntryOfRow(*Row(2)).Kind, qm::Mp3Image);
  // QIcon has no equality operator. Copies of one icon share a cache key, so this holds as long as
  // RecordingImage hands out the same icon for a kind at each call.
  EXPECT_EQ(Row(1)->icon(0).cacheKey(), qm::RecordingImage(qm::WavImage).cacheKey());
  EXPECT_EQ(Row(2)->icon(0).cacheKey(), qm::RecordingImage(qm::Mp3Image).cacheKey());
  EXPECT_EQ(qm::EntryOfRow(*Row(4)).Kind, qm::FlacImage);
  EXPECT_EQ(qm::EntryOfRow(*Row(5)).Kind, qm::OpusImage);
  EXPECT_EQ(Row(4)->icon(0).cacheKey(), qm::RecordingImage(qm::FlacImage).cacheKey());
  EXPECT_EQ(Row(5)->icon(0).cacheKey(), qm::RecordingImage(qm::OpusImage).cacheKey());
  EXPECT_EQ(FileCount(), "6 File(s)");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// Through the real dialog, not an answer in code: a typed name of a file
// that does not exist is taken and gets its row.
TEST_F(MainFrmList, OpenTakesATypedNameOfAFileThatDoesNotExist) {
  StartWith({"old.wav"});
  // Takes out the recorder's handler, so its answer and requests play no part in this test.
  platform::SetFileDialogHandler({});
  qm::Settings.SavePath = dir_.Path();
  std::string opened;
  // The trigger below does not return until the dialog has closed. The timer fires inside the
  // dialog's own event loop, which is the one chance to work on it.
  QTimer::singleShot(0, [&] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    opened = dialog->directory().absolutePath().toStdString();
    // The object name that Qt's own file dialog gives its name field. A native dialog has no such
    // child.
    auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("missing.wav");
    // A refusal would come as the dialog's own message box; close it.
    QTimer::singleShot(500, [] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        box->reject();
    });
    // accept() is protected in QFileDialog, so it is called by name through the meta-object. The
    // direct connection makes it run to its end before the next line looks at whether the dialog
    // is still open.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    if (dialog->isVisible())
      dialog->reject(); // refused: the test fails below rather than hangs
  });

  MainForm->Open1->trigger();

  EXPECT_EQ(opened, Folder());
  EXPECT_EQ(Names(), (std::vector<std::string>{"old.wav", "missing.wav"}));
  // The expected size comes from the same function the list relies on, so the test does not fix
  // how the size of a missing file is worded.
  EXPECT_EQ(qm::EntryOfRow(*Row(1)),
            (qm::TRecordingEntry{"missing.wav", qm::FileSizeText(dir_.File("missing.wav")),
                                 "-", dir_.Path(), qm::WavImage}));
  EXPECT_EQ(FileCount(), "2 File(s)");
}

// The list file holds two lines per entry: a line break in a path would
// shift every later entry at the next start.
TEST_F(MainFrmList, OpenLeavesOutPathsWithALineBreakAndNamesThem) {
  StartWith({"old.wav"});
  // One name has a line feed and one a lone carriage return, since either would break the list
  // file's lines. They stand between two good files to show that a refusal does not end the
  // adding.
  dialogs.answer = {MakeFile("a.wav"), MakeFile("b\nc.wav"), MakeFile("d\re.mp3"),
                    MakeFile("f.wav")};

  MainForm->Open1->trigger();

  const std::vector<std::string> listed{"old.wav", "a.wav", "f.wav"};
  EXPECT_EQ(Names(), listed);
  EXPECT_EQ(FileCount(), "3 File(s)");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  // The breaks are shown as a return arrow, so that each refused path stays on one line of the
  // message.
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "These file(s) have a line break in their names and were not added:\n" +
                dir_.File("b\u21b5c.wav") + "\n" + dir_.File("d\u21b5e.mp3"));
  EXPECT_EQ(boxes_.Boxes()[0].type, platform::MB_OK | platform::MB_ICONERROR);

  // The restart shows that the saved list reads back entry for entry.
  MainForm->close();
  DestroyWindows();
  CreateWindows();
  EXPECT_EQ(Names(), listed);
}

TEST_F(MainFrmList, OpenCancelledAddsNothing) {
  StartWith({});
  // A text the window would not write itself. An update to "0 File(s)" could otherwise pass
  // unnoticed.
  MainForm->StatusPanels[0]->setText("unchanged");
  MainForm->Open1->trigger();
  EXPECT_EQ(List().topLevelItemCount(), 0);
  EXPECT_EQ(FileCount(), "unchanged") << "an empty list shows no new count";
}

// The copy always gets the extension of the row's file. It is added unless the chosen name ends in
// it already, in any case: "copy.mp3" for a WAV row becomes "copy.mp3.wav", while "copy.WAV"
// stays. Blanks at the ends of the chosen path are cut off first, so "spaced \t" gives
// "spaced.wav".
TEST_F(MainFrmList, SaveAsCopiesUnderTheFilesExtension) {
  // All cases share one scratch folder and Save As refuses a name that is taken, so every case
  // needs a result of its own. "copy.wav" and "copy.WAV" count as two names only where the file
  // system tells case apart.
  struct Case {
    const char *row;
    const char *chosen;
    const char *written; // empty: nothing is written
    const char *filter;
  } const cases[] = {
      {"take.wav", "copy", "copy.wav", "WAV File(*.wav)|*.wav"},
      {"take.wav", "copy.WAV", "copy.WAV", "WAV File(*.wav)|*.wav"},
      {"take.wav", "spaced \t", "spaced.wav", "WAV File(*.wav)|*.wav"},
      {"take.wav", "copy.mp3", "copy.mp3.wav", "WAV File(*.wav)|*.wav"},
      {"take.mp3", "copy", "copy.mp3", "MP3 File(*.mp3)|*.mp3"},
      {"take.mp3", "copy.Mp3", "copy.Mp3", "MP3 File(*.mp3)|*.mp3"},
      {"take.flac", "copy", "copy.flac", "FLAC File(*.flac)|*.flac"},
      {"take.flac", "copy.FLAC", "copy.FLAC", "FLAC File(*.flac)|*.flac"},
      {"take.opus", "copy.ogg", "copy.ogg.opus", "Opus File(*.opus)|*.opus"},
  };
  const std::vector<std::string> rows{"take.wav", "take.mp3", "take.flac", "take.opus"};
  StartWith(rows);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.row) + " -> " + c.chosen);
    List().clearSelection();
    // The place in rows is also the row's index, because StartWith lists the files in that order
    // and nothing here sorts them.
    Row(int(std::find(rows.begin(), rows.end(), c.row) - rows.begin()))->setSelected(true);
    dialogs.requests.clear();
    // The blank in front of the path must be dropped as well, or the path would not start at the
    // root.
    dialogs.answer = {" " + dir_.Path() + c.chosen};

    MainForm->SaveAs1->trigger();

    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, platform::FileDialogKind::Save);
    EXPECT_EQ(dialogs.requests[0].filter, c.filter);
    EXPECT_EQ(dialogs.requests[0].fileName, c.row);
    // The dialog is not to ask about overwriting, because the window itself turns down an existing
    // file, as the next test shows.
    EXPECT_FALSE(dialogs.requests[0].flags & platform::OFN_OVERWRITEPROMPT);
    EXPECT_EQ(dialogs.requests[0].initialDir, Folder()) << "beside the row's file";
    EXPECT_EQ(ReadFile(dir_.File(c.written)), ReadFile(dir_.File(c.row)));
  }
  EXPECT_EQ(List().topLevelItemCount(), 4) << "a copy gets no row";
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(MainFrmList, SaveAsOverAnExistingFileWritesNothingAndSaysSo) {
  StartWith({"take.wav"});
  WriteFile(dir_.File("other.wav"), "other");
  Row(0)->setSelected(true);
  // "other" does not exist but "other.wav" does: the check has to look at the name after the
  // extension is added.
  dialogs.answer = {dir_.File("other")};

  MainForm->SaveAs1->trigger();

  EXPECT_EQ(ReadFile(dir_.File("other.wav")), "other");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Cannot save a copy as " + dir_.File("other.wav") +
                                        " : A file with that name already exists.");
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Quillmarsh");
  EXPECT_EQ(boxes_.Boxes()[0].type, platform::MB_OK | platform::MB_ICONERROR);

  // The row is still selected from before. A missing folder is not created, and the message gives
  // a different reason from the one for a name already taken.
  dialogs.answer = {dir_.File("no such folder/copy")};
  MainForm->SaveAs1->trigger();
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].text, "Cannot save a copy as " +
                                        dir_.File("no such folder/copy.wav") +
                                        " : The copy could not be written.");
}

TEST_F(MainFrmList, SaveAsWithoutAWavOrMp3RowAsksNothing) {
  // A kind that Save As does not serve. FLAC and Opus rows do get the dialog, as the cases above
  // show.
  StartWith({"notes.txt"});
  MainForm->SaveAs1->trigger(); // no selection
  Row(0)->setSelected(true);
  MainForm->SaveAs1->trigger(); // neither WAV nor MP3
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(MainFrmList, RenameOpensTheDialogWithTheRowsName) {
  StartWith({"a.mp3", "Untitled1.mp3"});
  Row(1)->setSelected(true);
  QString shown;
  // Runs once Rename has opened the form and is waiting in it. The name is noted only if the form
  // is visible and modal, so shown stays empty if it came up in any other way.
  QTimer::singleShot(0, RenameForm, [&] {
    if (RenameForm->isVisible() && RenameForm->isModal())
      shown = RenameForm->Edit1->text();
    // Typed without an extension: the file keeps its own, giving "Interview.mp3".
    RenameForm->Edit1->setText("Interview");
    RenameForm->btn_OK->click();
  });
  MainForm->Rename1->trigger();
  EXPECT_EQ(shown, "Untitled1.mp3");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "Interview.mp3"}));
  EXPECT_TRUE(platform::FileExists(dir_.File("Interview.mp3")));

  MainForm->close();
  EXPECT_EQ(ReadFile(ListPath()), dir_.File("a.mp3") + "\r\n-\r\n" +
                                      dir_.File("Interview.mp3") + "\r\n-\r\n");
}

TEST_F(MainFrmList, RenameWithoutSelectionOrFileDoesNothing) {
  StartWith({"a.mp3"});
  bool opened = false;
  // Should the form open after all, the timer closes it, so the test fails instead of hanging.
  QTimer::singleShot(0, RenameForm, [&] {
    opened = RenameForm->isVisible();
    RenameForm->close();
  });
  MainForm->M_Rename->trigger();
  // The row outlives its file, which makes the second trigger a case of its own: a selection with
  // nothing on disk to rename.
  std::filesystem::remove(dir_.File("a.mp3"));
  Row(0)->setSelected(true);
  MainForm->M_Rename->trigger();
  // No dialog has run an event loop, so the timer is still waiting. It gets its turn here, before
  // opened is checked.
  QApplication::processEvents();
  EXPECT_FALSE(opened);
}

TEST_F(MainFrmList, PlayWithoutSelectionAsksForOne) {
  StartWith({"a.mp3"});
  MainForm->PlayBtn->click();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "You should select a file in the music files list first.");
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Quillmarsh");
  EXPECT_EQ(boxes_.Boxes()[0].type, platform::MB_OK);
  EXPECT_EQ(playerInits, 0);
}

TEST_F(MainFrmList, PlayOpensANewModalPlayerForTheSelectedFile) {
  StartWith({"a.mp3", "b.wav"});
  Row(1)->setSelected(true);
  // The same steps twice, first through the pop-up menu's Play and then through the button, for
  // which the null pointer stands.
  for (QAction *trigger : {MainForm->P_Play, static_cast<QAction *>(nullptr)}) {
    QString label;
    QTimer::singleShot(0, MainForm, [&] {
      auto *player = dynamic_cast<qm::TPlayForm *>(QApplication::activeModalWidget());
      ASSERT_NE(player, nullptr);
      label = player->Label1->text();
      player->close();
    });
    if (trigger)
      trigger->trigger();
    else
      MainForm->PlayBtn->click();
    EXPECT_EQ(label, "b.wav");
  }
  EXPECT_EQ(playerInits, 2) << "a new player window each time";

  // The row is still there and selected. Unlike playing with no selection, this brings no message.
  std::filesystem::remove(dir_.File("b.wav"));
  MainForm->PlayBtn->click();
  EXPECT_EQ(playerInits, 2) << "a missing file plays nothing";
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// A file whose name holds bytes that are not UTF-8 (Latin-1 here) is played,
// renamed and deleted by its bytes; what the user types is taken as typed.
TEST_F(MainFrmList, AFileWhoseNameIsNotUtf8PlaysRenamesAndDeletes) {
  // The byte E9 is "é" in Latin-1, but before a dot it is not valid UTF-8. Turning the name into
  // text and back would lose it, and the file would no longer be found.
  StartWith({"caf\xe9.mp3", "other.wav"});
  ASSERT_EQ(List().topLevelItemCount(), 2) << "loaded, not dropped";
  Row(0)->setSelected(true);

  QTimer::singleShot(0, MainForm, [&] {
    if (auto *player = dynamic_cast<qm::TPlayForm *>(QApplication::activeModalWidget())) {
      player->PlayBtn->click();
      player->close();
    }
  });
  MainForm->PlayBtn->click();
  EXPECT_EQ(playerInits, 1) << "the player opens";
  EXPECT_EQ(lastPlayed, dir_.File("caf\xe9.mp3"));

  QTimer::singleShot(0, RenameForm, [&] {
    // The new name is typed text and is stored as UTF-8, so its "é" becomes the bytes C3 A9 on
    // disk and the old E9 is gone.
    RenameForm->Edit1->setText(QString::fromUtf8("caf\u00e9 renamed"));
    RenameForm->btn_OK->click();
  });
  MainForm->Rename1->trigger();
  EXPECT_FALSE(platform::FileExists(dir_.File("caf\xe9.mp3")));
  EXPECT_TRUE(platform::FileExists(dir_.File("caf\xc3\xa9 renamed.mp3")));
  EXPECT_EQ(Names()[0], "caf\xc3\xa9 renamed.mp3");

  const std::string latin = MakeFile("na\xefve.wav");
  // The list is loaded already, so the row is added directly. It goes to the end, which makes it
  // row 2.
  qm::AddRecordingEntry(List(), {"na\xefve.wav", "10Byte", "-", dir_.Path(), qm::WavImage});
  List().clearSelection();
  Row(2)->setSelected(true);
  boxes_.Answer(IDYES);
  MainForm->P_Delectselectedfiles->trigger();
  EXPECT_FALSE(platform::FileExists(latin));
  EXPECT_EQ(List().topLevelItemCount(), 2);
}

TEST_F(MainFrmList, SelectAllThenInvertSelectionLeavesNothingSelected) {
  StartWith({"1.wav", "2.wav", "3.wav", "4.wav"});
  Row(0)->setSelected(true);
  Row(2)->setSelected(true);
  // With rows 0 and 2 selected, a true inversion would leave rows 1 and 3 selected. The empty
  // selection shows that this action clears.
  MainForm->M_Unselectall->trigger();
  EXPECT_TRUE(List().selectedItems().isEmpty());

  MainForm->M_Selectall->trigger();
  EXPECT_EQ(List().selectedItems().size(), 4);
  MainForm->M_Unselectall->trigger();
  EXPECT_TRUE(List().selectedItems().isEmpty());
  EXPECT_EQ(MainForm->M_Selectall->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
}

TEST_F(MainFrmList, DeletingItemsAsksNothingAndKeepsTheFiles) {
  StartWith({"1.wav", "2.wav", "3.wav", "4.wav"});
  Row(1)->setSelected(true);
  Row(3)->setSelected(true);
  // The "item" actions take rows off the list and leave the disk alone, so they need no question.
  // The "file" actions in the tests below delete, and ask first.
  MainForm->P_Deleteselecteditems->trigger();
  EXPECT_EQ(Names(), (std::vector<std::string>{"1.wav", "3.wav"}));
  EXPECT_EQ(FileCount(), "2 File(s)");

  MainForm->M_DeleteAllitems->trigger();
  EXPECT_EQ(List().topLevelItemCount(), 0);
  EXPECT_EQ(FileCount(), "0 File(s)");
  EXPECT_TRUE(boxes_.Boxes().empty());
  for (const char *name : {"1.wav", "2.wav", "3.wav", "4.wav"})
    EXPECT_TRUE(platform::FileExists(dir_.File(name))) << name;
}

TEST_F(MainFrmList, DeleteSelectedFilesAsksFirst) {
  StartWith({"1.wav", "2.wav", "3.wav"});
  Row(0)->setSelected(true);
  Row(2)->setSelected(true);

  // The answer has to be given before the trigger, since the box is asked and answered inside it.
  boxes_.Answer(IDNO);
  MainForm->P_Delectselectedfiles->trigger();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "Do you want to delete the selected audio file(s) now?");
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Quillmarsh");
  EXPECT_EQ(boxes_.Boxes()[0].type, platform::MB_YESNO | platform::MB_ICONQUESTION);
  EXPECT_EQ(List().topLevelItemCount(), 3);
  EXPECT_TRUE(platform::FileExists(dir_.File("1.wav")));

  boxes_.Answer(IDYES);
  // The same command from the other menu. It can go straight on because No left both the rows and
  // the selection as they were.
  MainForm->M_Deleteselectedfiles->trigger();
  EXPECT_EQ(Names(), (std::vector<std::string>{"2.wav"}));
  EXPECT_FALSE(platform::FileExists(dir_.File("1.wav")));
  EXPECT_TRUE(platform::FileExists(dir_.File("2.wav")));
  EXPECT_FALSE(platform::FileExists(dir_.File("3.wav")));
  EXPECT_EQ(FileCount(), "1 File(s)");

  // The question comes even with nothing selected, hence three boxes in all, and a Yes then
  // deletes nothing.
  boxes_.Answer(IDYES);
  MainForm->P_Delectselectedfiles->trigger(); // nothing selected
  EXPECT_EQ(Names(), (std::vector<std::string>{"2.wav"}));
  EXPECT_TRUE(platform::FileExists(dir_.File("2.wav")));
  EXPECT_EQ(boxes_.Boxes().size(), 3u);
}

// Where the desktop has a trash the files go there, and the question says so.
TEST_F(MainFrmList, DeletingFilesMovesThemToTheTrashWhereThereIsOne) {
  // The environment belongs to the whole program, so the old value is kept and put back at the
  // end.
  const QByteArray savedData = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir_.File("data")));
  // This folder is what makes the question speak of the trash. The deletion tests that set up none
  // get the plain wording.
  ASSERT_TRUE(platform::ForceDirectories(dir_.File("data/Trash")));
  // The trash beside the data is the one for files on the home's medium.
  ASSERT_TRUE(platform::ForceDirectories(dir_.File("home")));
  StartWith({"1.wav", "2.mp3", "3.wav"});
  Row(0)->setSelected(true);
  boxes_.Answer(IDYES);
  MainForm->P_Delectselectedfiles->trigger();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Move the selected audio file(s) to the trash?");
  EXPECT_EQ(Names(), (std::vector<std::string>{"2.mp3", "3.wav"}));
  EXPECT_FALSE(platform::FileExists(dir_.File("1.wav")));
  EXPECT_TRUE(platform::FileExists(dir_.File("data/Trash/files/1.wav")))
      << "the file manager can restore it";

  boxes_.Answer(IDYES);
  MainForm->M_Deleteallfiles->trigger();
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].text, "Move all the audio file(s) to the trash?");
  EXPECT_EQ(List().topLevelItemCount(), 0);
  EXPECT_TRUE(platform::FileExists(dir_.File("data/Trash/files/2.mp3")));
  EXPECT_TRUE(platform::FileExists(dir_.File("data/Trash/files/3.wav")));
  // A variable that was not set comes back as a null array and is unset again. Putting it back as
  // an empty string would leave it set.
  if (savedData.isNull())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", savedData);
}

TEST_F(MainFrmList, DeleteAllFilesAsksFirst) {
  StartWith({"1.wav", "2.mp3"});
  boxes_.Answer(IDNO);
  MainForm->P_Deleteallfiles->trigger();
  EXPECT_EQ(List().topLevelItemCount(), 2);

  boxes_.Answer(IDYES);
  // The pop-up's action was answered No and the menu's gets Yes, so both ways to the command are
  // covered.
  MainForm->M_Deleteallfiles->trigger();
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].text, "Do you want to delete all the audio file(s) now?");
  EXPECT_EQ(List().topLevelItemCount(), 0);
  EXPECT_FALSE(platform::FileExists(dir_.File("1.wav")));
  EXPECT_FALSE(platform::FileExists(dir_.File("2.mp3")));
  EXPECT_EQ(FileCount(), "0 File(s)");
}

TEST_F(MainFrmList, AFileThatCannotBeDeletedKeepsItsRowAndIsNamed) {
  StartWith({"1.wav"});
  // The kernel's files cannot be deleted, not even by the superuser.
  qm::AddRecordingEntry(List(), {"version", "0Byte", "-", "/proc/", qm::WavImage});
  // A row whose file is missing would not show a refused deletion, so the file has to be there for
  // the test to mean anything.
  ASSERT_TRUE(platform::FileExists("/proc/version"));

  boxes_.Answer(IDYES);
  MainForm->P_Deleteallfiles->trigger();

  // One refusal does not stop the rest: 1.wav is gone and only the row that failed stays. The two
  // boxes are the question and then the report.
  EXPECT_EQ(Names(), (std::vector<std::string>{"version"}));
  EXPECT_FALSE(platform::FileExists(dir_.File("1.wav")));
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].text,
            "These file(s) could not be deleted and stay in the list:\n/proc/version");
  EXPECT_EQ(boxes_.Boxes()[1].type, platform::MB_OK | platform::MB_ICONERROR);
  EXPECT_EQ(FileCount(), "1 File(s)");
}

// Blanks at the ends of a name belong to it: a row deletes its own file and
// never the one whose name lacks them.
TEST_F(MainFrmList, DeletingFilesDeletesEachRowsFileAsItsNameStands) {
  StartWith({});
  // A blank in front and a tab behind. If the row's path were trimmed on the way, the deletion
  // would hit take.wav instead, which is made anew on each pass to catch that. Save As does trim,
  // but there the path is a new name and not an existing file.
  for (const char *name : {" take.wav", "take.wav\t"}) {
    SCOPED_TRACE(std::string("\"") + name + "\"");
    const std::string other = MakeFile("take.wav");
    dialogs.answer = {MakeFile(name)};
    MainForm->Open1->trigger();
    ASSERT_EQ(List().topLevelItemCount(), 1);

    boxes_.Answer(IDYES);
    MainForm->P_Deleteallfiles->trigger();

    EXPECT_EQ(List().topLevelItemCount(), 0);
    EXPECT_FALSE(platform::FileExists(dir_.File(name)));
    EXPECT_TRUE(platform::FileExists(other));
  }
  EXPECT_EQ(boxes_.Boxes().size(), 2u) << "only the questions";
}

// A row left from an earlier recording whose file was deleted outside names
// the next recording's file once the name is taken again.
TEST_F(MainFrmList, TheFileBeingRecordedIsNeverDeleted) {
  StartWith({"other.wav"});
  qm::Settings.SavePath = dir_.Path();
  MainForm->RecordBtn->click();
  MainForm->StopBtn->click();
  const std::string recording = dir_.File(MainForm->CurrentFileName);
  // With the file gone its name is free, and the next recording takes it. The row from the first
  // recording now points at the file being written.
  std::filesystem::remove(recording);
  MainForm->RecordBtn->click();
  // The rest depends on the name being taken again. If it were not, the old row would name no file
  // and the refusals would not be tested.
  ASSERT_EQ(dir_.File(MainForm->CurrentFileName), recording);
  ASSERT_TRUE(platform::FileExists(recording));
  const std::string refusal =
      "These file(s) could not be deleted and stay in the list:\n" + recording;

  // While it runs, and while it is paused.
  MainForm->M_Selectall->trigger();
  boxes_.Answer(IDYES);
  MainForm->P_Delectselectedfiles->trigger();
  // The question comes before the refusal, so the last box is the one to compare.
  EXPECT_EQ(boxes_.Boxes().back().text, refusal);
  EXPECT_FALSE(platform::FileExists(dir_.File("other.wav")));
  MainForm->PauseBtn->click();
  ASSERT_EQ(MainForm->PauseBtn->text(), "Resume");
  boxes_.Answer(IDYES);
  MainForm->P_Deleteallfiles->trigger();
  EXPECT_EQ(boxes_.Boxes().back().text, refusal);
  EXPECT_EQ(List().topLevelItemCount(), 1);
  EXPECT_TRUE(platform::FileExists(recording));

  // Once it has stopped, its file is an ordinary one.
  MainForm->StopBtn->click();
  // Two rows now name one file: the old one and the one Stop has added. Both have to go, although
  // the file can be deleted only once.
  ASSERT_EQ(List().topLevelItemCount(), 2);
  boxes_.Answer(IDYES);
  MainForm->P_Deleteallfiles->trigger();
  EXPECT_EQ(List().topLevelItemCount(), 0);
  EXPECT_FALSE(platform::FileExists(recording));
}

// An older row names the file being recorded once its own file has gone and
// the name is taken again. Stop lists the recording under that name, so the
// file keeps it, asked before the dialog opens and again at its OK (a hot
// key may start the recording while the dialog is open).
TEST_F(MainFrmList, TheFileBeingRecordedIsNeverRenamed) {
  StartWith({"other.wav"});
  qm::Settings.SavePath = dir_.Path();
  MainForm->RecordBtn->click();
  MainForm->StopBtn->click();
  const std::string recording = dir_.File(MainForm->CurrentFileName);
  std::filesystem::remove(recording);
  MainForm->RecordBtn->click();
  ASSERT_EQ(dir_.File(MainForm->CurrentFileName), recording);
  const std::string refusal =
      "This file is being recorded and could not be renamed:\n" + recording;
  // Row 0 is other.wav, and row 1 is left from the first recording and names the file being
  // recorded.
  Row(1)->setSelected(true);

  bool opened = false;
  QTimer::singleShot(0, RenameForm, [&] {
    opened = RenameForm->isVisible();
    RenameForm->close();
  });
  MainForm->Rename1->trigger();
  // Lets the timer run, since no dialog has opened to do so.
  QApplication::processEvents();
  EXPECT_FALSE(opened);
  ASSERT_FALSE(boxes_.Boxes().empty());
  EXPECT_EQ(boxes_.Boxes().back().text, refusal);
  EXPECT_EQ(boxes_.Boxes().back().type, platform::MB_OK | platform::MB_ICONERROR);

  const std::size_t before = boxes_.Boxes().size();
  // Calls the OK handler without opening the form, which stands for a recording that began while
  // the form was already open. The check made before opening cannot cover that, so OK has to ask
  // again.
  RenameForm->Edit1->setText("Renamed");
  RenameForm->btn_OKClick();
  ASSERT_EQ(boxes_.Boxes().size(), before + 1);
  EXPECT_EQ(boxes_.Boxes().back().text, refusal);
  EXPECT_TRUE(platform::FileExists(recording));
  EXPECT_FALSE(platform::FileExists(dir_.File("Renamed.mp3")));

  // Stopped, it is an ordinary file again, and Stop listed it by its name.
  MainForm->StopBtn->click();
  EXPECT_EQ(Names().back(), MainForm->CurrentFileName);
  // Edit1 still holds "Renamed" and row 1 is still selected, so the very call refused above now
  // goes through.
  RenameForm->btn_OKClick();
  EXPECT_TRUE(platform::FileExists(dir_.File("Renamed.mp3")));
  EXPECT_EQ(Names()[1], "Renamed.mp3");
}

TEST_F(MainFrmList, SizeHeaderClickedTwiceSortsDownThenUp) {
  std::string list;
  for (const auto &[name, size] :
       {std::pair{"small.wav", 3 * 1024}, std::pair{"big.wav", 12 * 1024}})
    list += MakeFile(name, std::size_t(size)) + "\r\n-\r\n";
  WriteFile(ListPath(), list);
  CreateWindows();
  MainForm->show();
  // Reads the rows at each call, so it gives the order as it stands after the latest click.
  const auto sizes = [&] {
    return std::vector<std::string>{Row(0)->text(1).toStdString(),
                                    Row(1)->text(1).toStdString()};
  };
  ASSERT_EQ(sizes(), (std::vector<std::string>{"3KB", "12KB"}));

  ClickHeader(1); // first sort after start: descending by text
  // Sizes are compared as text, and "3" comes after "1", so descending order puts 3KB above 12KB.
  // That is also the order at the start, so what shows that the sort ran is the flag, which holds
  // the direction for the next click.
  EXPECT_EQ(sizes(), (std::vector<std::string>{"3KB", "12KB"}));
  EXPECT_TRUE(qm::SortAscending);
  ClickHeader(1);
  EXPECT_EQ(sizes(), (std::vector<std::string>{"12KB", "3KB"}));
  // The second click left the flag at descending again, and sorting by name carries on from there
  // instead of starting afresh for its own column.
  ClickHeader(0); // the direction is shared: descending again, by name
  EXPECT_EQ(Names(), (std::vector<std::string>{"small.wav", "big.wav"}));

  MainForm->close();
  EXPECT_EQ(ReadFile(ListPath()),
            dir_.File("small.wav") + "\r\n-\r\n" + dir_.File("big.wav") + "\r\n-\r\n")
      << "the sorted order is saved";
}

TEST_F(MainFrmList, MenusFollowTheRecordingState) {
  StartWith({});
  ASSERT_NE(MainForm->PopupMenu, nullptr);
  std::vector<std::string> items;
  // Separators have no text of their own, so they are written as a dash and the groups are checked
  // along with the items.
  for (QAction *a : MainForm->PopupMenu->actions())
    items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(items,
            (std::vector<std::string>{"Play", "Rename", "-", "Delete selected item(s)",
                                      "Delete selected file(s)", "-",
                                      "Delete All item(s)", "Delete All file(s)"}));

  // Both menus have to bring the three items up to date themselves. Each pass ends in the state
  // opposite to the one the next begins with, so a menu that did nothing would fail.
  for (QMenu *menu : {MainForm->PopupMenu, MainForm->M_PlayRecord}) {
    SCOPED_TRACE(menu == MainForm->PopupMenu ? "pop-up" : "Record menu");
    // The button's enabled state stands for a recording in progress. No recording runs here, so
    // the menus must be taking the state from the button.
    MainForm->PauseBtn->setEnabled(true);
    // Emitting the signal runs the menu's update without popping it up, which would mean having to
    // close it again.
    emit menu->aboutToShow();
    EXPECT_FALSE(MainForm->M_Record->isEnabled());
    EXPECT_TRUE(MainForm->M_Pause->isEnabled());
    EXPECT_TRUE(MainForm->M_Stop->isEnabled());

    MainForm->PauseBtn->setEnabled(false);
    emit menu->aboutToShow();
    EXPECT_TRUE(MainForm->M_Record->isEnabled());
    EXPECT_FALSE(MainForm->M_Pause->isEnabled());
    EXPECT_FALSE(MainForm->M_Stop->isEnabled());
  }
}

} // namespace
