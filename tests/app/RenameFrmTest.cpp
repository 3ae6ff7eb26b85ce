/*
 * Drives the rename dialog through its edit field and buttons and checks the three things that
 * must agree afterwards: the row, the file on disk and the dialog's result. The dialog works on
 * the list it was given and renames the file of the first selected row, so a test adds a selected
 * row with a real file, then types a name and clicks OK. On success the dialog is accepted; on a
 * refusal it stays open, and a message box, caught by the recorder, may say why.
 */
#include "app/RenameFrm.h"

#include "app/RecordingsList.h"
#include "platform/Files.h"
#include "platform/FormScale.h"
#include "platform/MessageBox.h"
#include "support/MessageBoxRecorder.h"
#include "support/Scratch.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qm {
namespace {

using qmtest::ScratchDir;
using qmtest::WriteFile;

// The dialog holds on to the list it is given, so list is declared before form and is destroyed
// after it.
class RenameFrmTest : public testing::Test {
protected:
  RenameFrmTest() { SetUpRecordingsListView(list); }

  // A row for a real file in the scratch directory, selected as the Rename
  // command finds it, with its name in the edit field.
  QTreeWidgetItem *AddSelectedRow(const std::string &name) {
    WriteFile(dir.File(name), "data");
    QTreeWidgetItem *row =
        AddRecordingEntry(list, {name, "4Byte", "00:00:01.000", dir.Path(), WavImage});
    // This adds to the selection and does not clear it, so a second call leaves both rows
    // selected.
    row->setSelected(true);
    form.Edit1->setText(QString::fromStdString(name));
    return row;
  }

  // A fresh start for the next case of a table.
  void Reset() {
    // Clearing deletes the items, so a row pointer from an earlier case must not be used after
    // this.
    list.clear();
    for (const auto &file : std::filesystem::directory_iterator(dir.Path()))
      std::filesystem::remove(file.path());
    // A result of Accepted left by the last case would otherwise hide that the next one did not
    // close the dialog.
    form.setResult(0);
  }

  void Type(const std::string &text) {
    form.Edit1->setText(QString::fromStdString(text));
    // click() runs the handler before it returns, so the outcome can be checked right after
    // Type().
    form.btn_OK->click();
  }

  ScratchDir dir;
  QTreeWidget list;
  qmtest::MessageBoxRecorder boxes;
  TRenameForm form{nullptr, list};
};

// The row's extension stays unless the typed name already ends in it, in any letter case; another
// extension is taken as part of the name. One dot is removed at each end, so "..Interview" keeps
// its second dot. An added extension is in lower case, as "Take.WAV" to "Best.wav" shows.
TEST_F(RenameFrmTest, NewNamesKeepTheFileType) {
  struct Case {
    const char *row;
    const char *typed;
    const char *renamedTo;
  } const cases[] = {
      {"Untitled1.mp3", "Interview", "Interview.mp3"},
      {"Untitled1.mp3", "Interview.MP3", "Interview.MP3"},
      {"Untitled1.mp3", "Interview.wav", "Interview.wav.mp3"},
      {"Untitled1.mp3", "mix.final", "mix.final.mp3"},
      {"Untitled1.mp3", ".Interview", "Interview.mp3"},
      {"Untitled1.mp3", "Interview.", "Interview.mp3"},
      {"Untitled1.mp3", ".Interview.", "Interview.mp3"},
      {"Untitled1.mp3", "..Interview", ".Interview.mp3"},
      {"Untitled1.mp3", "  Interview \t", "Interview.mp3"},
      {"Untitled1.mp3", "Say \"hi\"", "Say \"hi\".mp3"},
      {"Take.WAV", "Best", "Best.wav"},
      {"Take.flac", "Best", "Best.flac"},
      {"Take.opus", "Best.flac", "Best.flac.opus"},
      // Letter case makes a different name on this file system.
      {"Interview.mp3", "INTERVIEW.mp3", "INTERVIEW.mp3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.row) + " <- " + c.typed);
    Reset();
    QTreeWidgetItem *row = AddSelectedRow(c.row);

    Type(c.typed);

    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(row->text(0).toStdString(), c.renamedTo);
    EXPECT_TRUE(platform::FileExists(dir.File(c.renamedTo)));
    EXPECT_FALSE(platform::FileExists(dir.File(c.row)));
    // Renaming touches the name alone; folder, size and time must come through unchanged.
    const TRecordingEntry entry = EntryOfRow(*row);
    EXPECT_EQ(entry.SaveDirectory, dir.Path());
    EXPECT_EQ(entry.SizeText, "4Byte");
    EXPECT_EQ(entry.TimeText, "00:00:01.000");
  }
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RenameFrmTest, ExistingTargetIsRefusedWithItsMessage) {
  // The same name again, and the name of another file.
  for (const char *typed : {"Untitled1.mp3", "Untitled1", "Other"}) {
    SCOPED_TRACE(typed);
    Reset();
    WriteFile(dir.File("Other.mp3"), "other");
    QTreeWidgetItem *row = AddSelectedRow("Untitled1.mp3");
    // A recorder for each pass starts empty, so exactly one box can be expected every time.
    qmtest::MessageBoxRecorder recorder;

    Type(typed);

    ASSERT_EQ(recorder.Boxes().size(), 1u);
    // The message names the file as it would have been called, with the extension added where it
    // was not typed.
    const std::string newName =
        std::string(typed).ends_with(".mp3") ? typed : std::string(typed) + ".mp3";
    EXPECT_EQ(recorder.Boxes()[0].text,
              "Cannot rename " + newName +
                  " : A file with the name you specified alresdy "
                  "exists.specify a different filename.");
    EXPECT_EQ(recorder.Boxes()[0].caption, "Error Renaming File");
    EXPECT_EQ(recorder.Boxes()[0].type, platform::MB_OK | platform::MB_ICONERROR);
    EXPECT_EQ(form.result(), 0) << "the dialog stays open";
    // The typed text stays in the field, so that the user can correct it and try again.
    EXPECT_EQ(form.Edit1->text().toStdString(), typed);
    EXPECT_EQ(row->text(0), "Untitled1.mp3");
    EXPECT_EQ(qmtest::ReadFile(dir.File("Other.mp3")), "other");
    EXPECT_TRUE(platform::FileExists(dir.File("Untitled1.mp3")));
  }
}

TEST_F(RenameFrmTest, TextsThatNameNothingDoNothing) {
  struct Case {
    const char *typed;
    // With ".." one dot is taken off and the remaining "." is left in the field; the other texts
    // stay as typed. None of them leaves a name, so no file is touched and no message appears.
    const char *fieldAfter;
  } const cases[] = {{"", ""}, {"   ", "   "}, {".", "."}, {" . ", " . "}, {"..", "."}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\"");
    Reset();
    QTreeWidgetItem *row = AddSelectedRow("Untitled1.mp3");

    Type(c.typed);

    EXPECT_EQ(form.Edit1->text().toStdString(), c.fieldAfter);
    EXPECT_EQ(form.result(), 0);
    EXPECT_EQ(row->text(0), "Untitled1.mp3");
    EXPECT_TRUE(platform::FileExists(dir.File("Untitled1.mp3")));
  }
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RenameFrmTest, RefusedRenameChangesNothingAndSaysSo) {
  QTreeWidgetItem *row = AddSelectedRow("Untitled1.mp3");
  // The target is free, so the check for an existing file passes and the rename itself fails,
  // which has a message of its own.
  platform::DeleteFileA(dir.File("Untitled1.mp3")); // gone behind our back

  Type("Interview");

  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text,
            "Cannot rename Untitled1.mp3 to Interview.mp3 : The file could not "
            "be renamed.");
  EXPECT_EQ(boxes.Boxes()[0].caption, "Error Renaming File");
  EXPECT_EQ(form.result(), 0);
  EXPECT_EQ(row->text(0), "Untitled1.mp3");
  EXPECT_FALSE(platform::FileExists(dir.File("Interview.mp3")));
}

// A blank at the start of a name belongs to it: the row's file is renamed,
// not the one whose name lacks it.
TEST_F(RenameFrmTest, RenamesTheRowsFileAsItsNameStands) {
  // This file differs from the row's only by the leading blank; a trimmed name would rename it
  // instead.
  WriteFile(dir.File("take.wav"), "other");
  QTreeWidgetItem *row = AddSelectedRow(" take.wav");

  Type("Interview");

  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(row->text(0), "Interview.wav");
  EXPECT_EQ(qmtest::ReadFile(dir.File("Interview.wav")), "data");
  EXPECT_FALSE(platform::FileExists(dir.File(" take.wav")));
  EXPECT_EQ(qmtest::ReadFile(dir.File("take.wav")), "other");
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RenameFrmTest, RenamesTheFirstSelectedRowInTheCurrentOrder) {
  QTreeWidgetItem *first = AddSelectedRow("a.mp3");
  QTreeWidgetItem *second = AddSelectedRow("b.mp3");
  // The lower row is selected before the upper one, yet the upper one is renamed: position counts,
  // not the order of selecting.
  second->setSelected(true);
  first->setSelected(true);

  Type("Interview");

  EXPECT_EQ(first->text(0), "Interview.mp3");
  EXPECT_EQ(second->text(0), "b.mp3");
}

TEST_F(RenameFrmTest, BlockedCharactersNeverReachTheField) {
  form.Edit1->clear();
  // Nine of these characters are dropped as they are typed; the double quote is allowed and stays.
  QTest::keyClicks(form.Edit1, "a'b*c/d:e<f>g?h\\i|j\"k");
  EXPECT_EQ(form.Edit1->text(), "abcdefghij\"k");

  // The letter is sent as the event's text because it has no key code here. The two backspaces
  // then remove "é" and "k", which shows that "é" went in as one character and that the filter
  // lets editing keys through.
  QTest::sendKeyEvent(QTest::Click, form.Edit1, Qt::Key_unknown, QString("é"),
                      Qt::NoModifier);
  QTest::keyClick(form.Edit1, Qt::Key_Backspace);
  QTest::keyClick(form.Edit1, Qt::Key_Backspace);
  QTest::sendKeyEvent(QTest::Click, form.Edit1, Qt::Key_unknown, QString("ü"),
                      Qt::NoModifier);
  EXPECT_EQ(form.Edit1->text(), "abcdefghij\"ü");
}

TEST_F(RenameFrmTest, CancelClosesWithoutChange) {
  QTreeWidgetItem *row = AddSelectedRow("Untitled1.mp3");
  form.Edit1->setText("Interview");
  form.btn_Cancel->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(row->text(0), "Untitled1.mp3");
  EXPECT_TRUE(platform::FileExists(dir.File("Untitled1.mp3")));
}

// QDialog by itself closes on Esc and lets Enter press a button, so the form has to suppress both.
TEST_F(RenameFrmTest, EnterAndEscPressNoButton) {
  QTreeWidgetItem *row = AddSelectedRow("Untitled1.mp3");
  form.Edit1->setText("Interview");
  // The form must be visible first, or the check that it is still open would say nothing.
  form.show();
  QTest::keyClick(form.Edit1, Qt::Key_Return);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(row->text(0), "Untitled1.mp3");
  form.hide();
}

TEST_F(RenameFrmTest, Shape) {
  EXPECT_EQ(form.windowTitle(), "Rename");
  // The designed sizes scaled to the font at least; the dialog's size fixed.
  const platform::TFormScale scale = platform::TFormScale::Of(form);
  // Equal minimum and maximum sizes are what make the dialog's size fixed.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_GE(form.width(), scale.X(265));
  EXPECT_GE(form.height(), scale.Y(85));
  EXPECT_GE(form.Edit1->width(), scale.X(233));
  EXPECT_GE(form.Edit1->height(), scale.Y(21));
  EXPECT_LT(form.Edit1->geometry().bottom(), form.btn_OK->geometry().top());
  EXPECT_LT(form.btn_OK->geometry().right(), form.btn_Cancel->geometry().left());
  EXPECT_EQ(form.btn_OK->text(), "&OK");
  EXPECT_EQ(form.btn_Cancel->text(), "&Cancel");
  // QPushButton turns autoDefault on by itself inside a dialog; it has to be off here, or Enter in
  // the field would press OK.
  EXPECT_FALSE(form.btn_OK->autoDefault() || form.btn_OK->isDefault());
  EXPECT_FALSE(form.btn_Cancel->autoDefault() || form.btn_Cancel->isDefault());
}

} // namespace
} // namespace qm
