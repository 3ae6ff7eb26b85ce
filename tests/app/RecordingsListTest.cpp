/*
 * Runs the recordings list against real files in a scratch directory: rows are loaded from a list
 * file, sorted, and saved or appended again. The list file holds two lines for a recording, its
 * full path and its time; name, folder, size and kind are worked out from the path and the file on
 * disk. Tests therefore create the recordings first, then the list file, then load, and compare
 * the rows or the bytes written back. The sort direction is the global SortAscending, which a test
 * sets before it calls SortRecordingsList.
 */
#include "app/RecordingsList.h"

#include "common/Errors.h"
#include "common/PubUnit.h"
#include "platform/Module.h"
#include "support/Scratch.h"
#include "support/Services.h"

#include <QCoreApplication>
#include <QImage>
#include <QPalette>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qm {
namespace {

using qmtest::ReadFile;
using qmtest::ScratchDir;
using qmtest::WriteFile;

// Gives each test an empty, set-up list view and its own directory, with descending order as the
// starting direction.
class RecordingsListTest : public testing::Test {
protected:
  RecordingsListTest() {
    SetUpRecordingsListView(list);
    SortAscending = false;
  }
  // SortAscending outlives the fixture, so it is put back for whatever test runs next in the same
  // process.
  ~RecordingsListTest() override { SortAscending = false; }

  // A file of size bytes in the scratch directory; returns its full path.
  std::string MakeFile(const std::string &name, std::size_t size = 10) {
    WriteFile(dir.File(name), std::string(size, 'x'));
    return dir.File(name);
  }

  // Reads the texts as shown, from the top row down, so a comparison covers the order of the rows
  // as well as their content.
  std::vector<std::string> Column(int column) const {
    std::vector<std::string> texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      texts.push_back(list.topLevelItem(i)->text(column).toStdString());
    return texts;
  }

  ScratchDir dir;
  QTreeWidget list;
};

TEST_F(RecordingsListTest, PathLiesBesideTheExecutable) {
  // The replaced executable path must stay in force while RecordingsListPath() runs, hence the
  // named object rather than a temporary.
  const qmtest::ReplacedServices services({.executablePath = dir.File("quillmarsh")});
  EXPECT_EQ(RecordingsListPath(), dir.File("list.tmp"));
}

TEST_F(RecordingsListTest, LoadDerivesTheFieldsFromThePathLine) {
  const std::string mp3 = MakeFile("Untitled1.mp3", 2048);
  const std::string wav = MakeFile("song.wav", 100);
  // Two entries of two lines each. The sizes come from the files: 2048 bytes show as "2KB", while
  // 100 bytes stay "100Byte".
  WriteFile(dir.File("list.tmp"), mp3 + "\r\n00:01:05.250\r\n" + wav + "\r\n-\r\n");

  LoadRecordingsList(list, dir.File("list.tmp"));

  ASSERT_EQ(list.topLevelItemCount(), 2);
  EXPECT_EQ(
      EntryOfRow(*list.topLevelItem(0)),
      (TRecordingEntry{"Untitled1.mp3", "2KB", "00:01:05.250", dir.Path(), Mp3Image}));
  EXPECT_EQ(EntryOfRow(*list.topLevelItem(1)),
            (TRecordingEntry{"song.wav", "100Byte", "-", dir.Path(), WavImage}));
}

// A path without a time line is still an entry: the three lines here give two rows, and b.wav gets
// an empty time.
TEST_F(RecordingsListTest, OddNumberOfLinesLeavesTheLastTimeEmpty) {
  const std::string a = MakeFile("a.wav");
  const std::string b = MakeFile("b.wav");
  WriteFile(dir.File("list.tmp"), a + "\r\n00:00:01.000\r\n" + b + "\r\n");

  LoadRecordingsList(list, dir.File("list.tmp"));

  EXPECT_EQ(Column(0), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"00:00:01.000", ""}));
}

TEST_F(RecordingsListTest, AnyLineEndIsReadAndCrLfIsWrittenBack) {
  const std::string a = MakeFile("a.wav");
  const std::string b = MakeFile("b.mp3");
  const std::string c = MakeFile("c.wav");
  // Lone LF, lone CR and CR LF; the NUL ends the text, what follows it is
  // not read.
  WriteFile(dir.File("list.tmp"), a + "\n00:00:01.000\n" + b + "\r-\r" + c +
                                      "\r\n00:00:03.000" + std::string(1, '\0') +
                                      "\r\n" + a + "\r\n");

  // Although a.wav is named again behind the NUL, three rows come out. The lone CRs around "-"
  // split lines just as the LFs do, so paths and times stay paired.
  LoadRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a.wav", "b.mp3", "c.wav"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"00:00:01.000", "-", "00:00:03.000"}));

  SaveRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(ReadFile(dir.File("list.tmp")),
            a + "\r\n00:00:01.000\r\n" + b + "\r\n-\r\n" + c + "\r\n00:00:03.000\r\n");
}

// An entry whose file is missing takes its time line with it, so the pairs after it do not shift.
// The list file keeps the entry until the next save writes the rows that are left.
TEST_F(RecordingsListTest, FileDeletedOutsideIsDroppedAtLoadAndLeavesAtSave) {
  const std::string kept = MakeFile("kept.wav");
  const std::string gone = dir.File("gone.wav");
  const std::string text = gone + "\r\n00:00:01.000\r\n" + kept + "\r\n-\r\n";
  WriteFile(dir.File("list.tmp"), text);

  LoadRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"kept.wav"}));
  EXPECT_EQ(ReadFile(dir.File("list.tmp")), text) << "loading rewrites nothing";

  SaveRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(ReadFile(dir.File("list.tmp")), kept + "\r\n-\r\n");
}

// No list file means there is nothing to load, and the rows stay; an empty list file, as in the
// next test, is a list without entries and clears them.
TEST_F(RecordingsListTest, MissingListFileLeavesTheRows) {
  AddRecordingEntry(list, {"a.wav", "1KB", "-", dir.Path(), WavImage});
  LoadRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(list.topLevelItemCount(), 1);
}

TEST_F(RecordingsListTest, EmptyListFileClearsTheRows) {
  AddRecordingEntry(list, {"a.wav", "1KB", "-", dir.Path(), WavImage});
  WriteFile(dir.File("list.tmp"), "");
  LoadRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(list.topLevelItemCount(), 0);
}

// The list file is a link to a file whose first read fails (EIO).
TEST_F(RecordingsListTest, AListFileThatFailsToReadRaisesAndLeavesNoRows) {
  AddRecordingEntry(list, {"a.wav", "1KB", "-", dir.Path(), WavImage});
  // Opening this file succeeds, but reading from offset 0 touches an unmapped address, so the
  // error arises in the read and not in the open.
  std::filesystem::create_symlink("/proc/self/mem", dir.File("list.tmp"));
  EXPECT_THROW(LoadRecordingsList(list, dir.File("list.tmp")), EReadError);
  // The old row is already gone when the exception reaches the caller, unlike with a missing list
  // file.
  EXPECT_EQ(list.topLevelItemCount(), 0);
}

// Only the last extension decides, so "f.mp3.wav" is a WAV; a name without an extension, like "g",
// counts as WAV too.
TEST_F(RecordingsListTest, KindAndImageFollowTheExtensionInAnyCase) {
  struct Case {
    const char *name;
    int kind;
  } const cases[] = {{"a.mp3", Mp3Image}, {"b.MP3", Mp3Image}, {"c.mP3", Mp3Image},
                     {"d.wav", WavImage}, {"e.WAV", WavImage}, {"f.mp3.wav", WavImage},
                     {"g", WavImage}};
  std::string text;
  for (const Case &c : cases)
    text += MakeFile(c.name) + "\r\n-\r\n";
  WriteFile(dir.File("list.tmp"), text);

  LoadRecordingsList(list, dir.File("list.tmp"));

  ASSERT_EQ(list.topLevelItemCount(), int(std::size(cases)));
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    const QTreeWidgetItem &row = *list.topLevelItem(i);
    EXPECT_EQ(EntryOfRow(row).Kind, cases[i].kind) << cases[i].name;
    // Equal cache keys mean that the row shows the very icon RecordingImage returns, not just one
    // that looks alike.
    EXPECT_EQ(row.icon(0).cacheKey(), RecordingImage(cases[i].kind).cacheKey())
        << cases[i].name;
  }
  EXPECT_NE(RecordingImage(WavImage).pixmap(16, 16).toImage(),
            RecordingImage(Mp3Image).pixmap(16, 16).toImage());
}

// Blanks at the ends of a path are part of the file's name; those of the
// time are not.
TEST_F(RecordingsListTest, SaveTrimsTheTimeKeepsThePathAndTheCurrentOrder) {
  // The folder and the name are joined as they stand, with no separator added: " /rec/" and "b.wav
  // " give " /rec/b.wav ". The blank and the tab around the time are dropped.
  AddRecordingEntry(list, {"b.wav ", "1KB", " 00:00:02.000\t", " /rec/", WavImage});
  AddRecordingEntry(list, {"a.mp3", "2KB", "-", "/rec/", Mp3Image});
  SortRecordingsList(list, 0); // descending: b before a
  SortAscending = true;
  SortRecordingsList(list, 0); // ascending: a before b

  SaveRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(ReadFile(dir.File("list.tmp")),
            "/rec/a.mp3\r\n-\r\n /rec/b.wav \r\n00:00:02.000\r\n");
}

// Each entry names its own file, however close another name comes.
TEST_F(RecordingsListTest, BlanksAtTheEndsOfANameMakeAnotherFile) {
  MakeFile(" take.wav");
  MakeFile("other.wav");
  std::string text;
  // Only the first of these names a file that exists. Trimming the others would turn them into one
  // that does, and rows would appear for files the list never named.
  for (const char *name : {" take.wav", "take.wav", "other.wav ", "\tother.wav"})
    text += dir.File(name) + "\r\n-\r\n";
  WriteFile(dir.File("list.tmp"), text);

  LoadRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(Column(0), (std::vector<std::string>{" take.wav"}));

  SaveRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(ReadFile(dir.File("list.tmp")), dir.File(" take.wav") + "\r\n-\r\n");
}

// A Linux file name is bytes, which need not be UTF-8. Each row keeps the
// bytes its path came with, through any number of loads and saves; only the
// text shown is decoded.
TEST_F(RecordingsListTest, NamesThatAreNotUtf8SurviveLoadsAndSaves) {
  // The expected text has one U+FFFD for each byte that cannot be decoded, which is why the bytes
  // cannot be recovered from what the row shows.
  const struct {
    const char *what;
    std::string folder; // under the scratch directory, "" for none
    std::string name;
    std::string shown;  // the name as the list shows it
  } cases[] = {
      {"Latin-1 in the name", "", "caf\xe9.wav", "caf\ufffd.wav"},
      {"bytes that start no character", "", "\xff\xfe take.mp3", "\ufffd\ufffd take.mp3"},
      {"a cut-off character", "", "ab\xc3.wav", "ab\ufffd.wav"},
      {"Latin-1 in the folder", "d\xe9j\xe0/", "Untitled.mp3", "Untitled.mp3"},
      {"UTF-8 as it should be", "", "\xc3\xa9t\xc3\xa9.wav", "\u00e9t\u00e9.wav"},
  };
  std::string text;
  std::vector<std::string> paths;
  for (const auto &c : cases) {
    // For an empty folder this is the scratch directory itself, which exists, so nothing is
    // created.
    std::filesystem::create_directories(dir.File(c.folder));
    paths.push_back(MakeFile(c.folder + c.name));
    text += paths.back() + "\r\n00:00:01.000\r\n";
  }
  WriteFile(dir.File("list.tmp"), text);
  // More than one round is needed: a loss in saving would show only when the saved file is loaded
  // again.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    LoadRecordingsList(list, dir.File("list.tmp"));
    ASSERT_EQ(list.topLevelItemCount(), int(std::size(cases))) << "no entry dropped";
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
      SCOPED_TRACE(cases[i].what);
      const TRecordingEntry entry = EntryOfRow(*list.topLevelItem(i));
      EXPECT_EQ(FullPath(entry), paths[std::size_t(i)]);
      EXPECT_EQ(entry.FileName, cases[i].name);
      EXPECT_EQ(list.topLevelItem(i)->text(0).toStdString(), cases[i].shown);
      // The files are 10 bytes long, so a size of zero would mean that the lookup used the decoded
      // name instead of the bytes.
      EXPECT_NE(entry.SizeText, "0Byte") << "the file is found by its bytes";
    }
    SaveRecordingsList(list, dir.File("list.tmp"));
    EXPECT_EQ(ReadFile(dir.File("list.tmp")), text) << "written back byte for byte";
  }
  // Renaming a row must take bytes as well; a name passed through the shown text would come back
  // with U+FFFD in place of \xe9.
  SetRowFileName(*list.topLevelItem(0), "caf\xe9 2.wav");
  EXPECT_EQ(EntryOfRow(*list.topLevelItem(0)).FileName, "caf\xe9 2.wav");
}

TEST_F(RecordingsListTest, SaveOfAnEmptyListEmptiesTheFile) {
  WriteFile(dir.File("list.tmp"), "/rec/a.wav\r\n-\r\n");
  SaveRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(ReadFile(dir.File("list.tmp")), "");
}

// Saving does not create a missing folder; the caller gets EFCreateError and has to handle it.
TEST_F(RecordingsListTest, SaveToAnUnwritablePlaceRaises) {
  AddRecordingEntry(list, {"a.wav", "1KB", "-", "/rec/", WavImage});
  EXPECT_THROW(SaveRecordingsList(list, dir.File("no such folder/list.tmp")),
               EFCreateError);
}

TEST_F(RecordingsListTest, AppendAddsTwoLinesThatTheNextLoadReads) {
  const std::string a = MakeFile("a.wav");
  const std::string b = MakeFile("b.mp3");
  // The list file does not exist yet, so the first append has to create it. Both appends write the
  // same form as a save, CR LF after each line, so loading needs no special case.
  AppendRecordingsListEntry(dir.File("list.tmp"), a, "00:00:01.000");
  AppendRecordingsListEntry(dir.File("list.tmp"), b, "00:00:02.000");
  EXPECT_EQ(ReadFile(dir.File("list.tmp")),
            a + "\r\n00:00:01.000\r\n" + b + "\r\n00:00:02.000\r\n");

  LoadRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a.wav", "b.mp3"}));
}

// A row holds a size or time of the program's own form as a number and
// any other as text; either way it shows, saves and sorts by the very text
// it was given.
TEST_F(RecordingsListTest, SizesAndTimesOfEveryFormKeepTheirTexts) {
  // Forms that a number cannot give back must stay text: "012KB" would return as "12KB", and
  // "00:60:00.000" as "01:00:00.000". Other cases sit at a limit: "596:31:23.647" is 2147483647
  // ms, the largest signed 32-bit value, and "596:31:23.648" is one more.
  const struct {
    const char *size;
    const char *time;
  } cases[] = {
      {"1023Byte", "00:01:05.250"},  {"0Byte", "596:31:23.647"}, {"12KB", "100:00:00.000"},
      {"1024Byte", "596:31:23.648"}, {"0KB", "00:60:00.000"},    {"012KB", "0:00:01.000"},
      {"12 KB", "-00:00:01.000"},    {"", "00:00:01.000 "},      {"-", "-"},
      {"9KB", ""},                   {"10KB", "00:00:00.1000"},  {"\u00e9", "\u00e9"},
      {"1KB", "00:00:00.000"},       {"2147482624KB", "00:00:00.999"},
      {"2147482625KB", "99:59:59.999"}, {"9007199254740991KB", "00:59:60.000"},
  };
  std::string listText;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.time);
    QTreeWidgetItem *row =
        AddRecordingEntry(list, {"a.wav", c.size, c.time, dir.Path(), WavImage});
    EXPECT_EQ(row->text(1).toStdString(), c.size);
    EXPECT_EQ(row->text(2).toStdString(), c.time);
    // Other values go in first, so that the texts read back below must have come through setText
    // and not from AddRecordingEntry.
    row->setText(1, "1KB");
    row->setText(2, "00:00:00.000");
    row->setText(1, QString::fromUtf8(c.size));
    row->setText(2, QString::fromUtf8(c.time));
    EXPECT_EQ(EntryOfRow(*row).SizeText, c.size) << "set as text";
    EXPECT_EQ(EntryOfRow(*row).TimeText, c.time) << "set as text";
    // Each entry names the same existing file, so loading drops none, and equal paths stay
    // separate rows. An empty time still writes its line, which keeps the pairs aligned.
    listText += MakeFile("a.wav") + "\r\n" + TrimText(c.time) + "\r\n";
  }
  SaveRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(ReadFile(dir.File("list.tmp")), listText);
  LoadRecordingsList(list, dir.File("list.tmp"));
  SaveRecordingsList(list, dir.File("list.tmp"));
  EXPECT_EQ(ReadFile(dir.File("list.tmp")), listText) << "loaded and saved again";

  // Sorted by the texts, not by the numbers behind them.
  list.clear();
  const char *const sizes[] = {"9KB", "10KB", "1000Byte", "-"};
  const char *const times[] = {"00:09:59.999", "100:00:00.000", "-", "00:10:00.000"};
  for (int i = 0; i < 4; ++i)
    AddRecordingEntry(list, {"a.wav", sizes[i], times[i], "/", WavImage});
  SortAscending = true;
  // By text "10KB" comes before "9KB", since '1' is below '9', and "1000Byte" comes before "10KB",
  // since '0' is below 'K'.
  SortRecordingsList(list, 1);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"-", "1000Byte", "10KB", "9KB"}));
  SortRecordingsList(list, 2);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"-", "00:09:59.999", "00:10:00.000",
                                                 "100:00:00.000"}));
}

TEST_F(RecordingsListTest, SortKeepsTheSelectionAndTheOrderOfEqualRows) {
  for (const char *name : {"b1", "a", "b2", "c", "b3"})
    AddRecordingEntry(list, {name, "1KB", "-", "/rec/", WavImage});
  // Equal sort texts: the time column holds "-" in every row.
  SortAscending = true;
  // With equal keys a stable sort must leave the rows as they were added; an unstable one could
  // shuffle them at each click on a header.
  SortRecordingsList(list, 2);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"b1", "a", "b2", "c", "b3"}));

  list.topLevelItem(0)->setSelected(true); // b1
  list.topLevelItem(3)->setSelected(true); // c
  // The three b rows are different texts here, so this sort really moves rows: b1 goes from
  // position 0 to 1, and its selection has to go with it.
  SortRecordingsList(list, 0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b1", "b2", "b3", "c"}));
  std::vector<std::string> selected;
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    if (list.topLevelItem(i)->isSelected())
      selected.push_back(list.topLevelItem(i)->text(0).toStdString());
  EXPECT_EQ(selected, (std::vector<std::string>{"b1", "c"}));
  // First means topmost in the present order, which the rename dialog relies on to pick its row.
  EXPECT_EQ(FirstSelectedRow(list)->text(0), "b1");
}

TEST_F(RecordingsListTest, StripesFollowThePositionAfterASort) {
  for (const char *name : {"c", "a", "d", "b", "e"})
    AddRecordingEntry(list, {name, "1KB", "-", "/", WavImage});
  // The view needs a size and has to be shown, with its events handled, before its rows have
  // rectangles and can be drawn.
  list.resize(500, 300);
  list.show();
  QCoreApplication::processEvents();
  SortAscending = true;
  SortRecordingsList(list, 0);
  QCoreApplication::processEvents();

  // The palette's alternate base and base: a light grey and white in a
  // light theme; a dark theme's own colours, with its light text, in a dark
  // one (the list forces no colour of its own).
  QPalette dark;
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  for (const QPalette &palette : {list.palette(), dark}) {
    list.setPalette(palette);
    QCoreApplication::processEvents();
    const QImage image = list.viewport()->grab().toImage();
    const QColor stripe = palette.color(QPalette::AlternateBase);
    const QColor base = palette.color(QPalette::Base);
    // With equal colours the comparison below would prove nothing.
    ASSERT_NE(stripe, base);
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
      const QRect rect = list.visualItemRect(list.topLevelItem(i));
      // The far right of the last column, where no text reaches.
      const QColor colour = image.pixelColor(image.width() - 4, rect.center().y());
      // The stripe starts with row 0. Row "a" was added at position 1 and is sorted to 0, so it
      // must change from base to stripe; a colour fixed when the row was added would fail here.
      EXPECT_EQ(colour, i % 2 == 0 ? stripe : base)
          << "row " << i << " (" << list.topLevelItem(i)->text(0).toStdString() << ")";
    }
  }
}

TEST_F(RecordingsListTest, ListViewShape) {
  EXPECT_EQ(list.columnCount(), 4);
  const QTreeWidgetItem *header = list.headerItem();
  EXPECT_EQ(header->text(0), "File Name");
  EXPECT_EQ(header->text(1), "Size");
  EXPECT_EQ(header->text(2), "Time ( hh:mm:ss )");
  EXPECT_EQ(header->text(3), "Save Directory");
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
  // Names are not edited in place, so a double click or F2 cannot change a row without its file
  // being renamed.
  EXPECT_EQ(list.editTriggers(), QAbstractItemView::NoEditTriggers);
  QTreeWidgetItem *row = AddRecordingEntry(list, {"a", "1KB", "-", "/", WavImage});
  // The alignment may carry a vertical flag too, so the right flag is tested by itself.
  EXPECT_TRUE(row->textAlignment(1) & Qt::AlignRight);
  EXPECT_TRUE(row->textAlignment(2) & Qt::AlignRight);
}

} // namespace
} // namespace qm
