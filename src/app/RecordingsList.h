// The recordings list: its rows in the main window's list view, and the list
// file "list.tmp" in the user data directory that carries them from one run to the
// next. The list view's rows are the only store of the entries: a row's
// texts are its fields (column 0 the file name, 1 the size, 2 the time, 3 the
// folder) and its image index is the entry's kind. The file name and folder
// are kept as the bytes the file system and the list file have, which need
// not be UTF-8; their texts are those bytes decoded for the eye.
#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

#include <string>
#include <string_view>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace qm {

struct TRecordingEntry {
  // File name and folder: bytes as the file system has them.
  std::string FileName;      // without directory, extension included
  std::string SizeText;      // FileSizeText of the file
  std::string TimeText;      // duration text, "-" for opened files
  std::string SaveDirectory; // ending in "/"
  int Kind = 0;              // image index: 0 WAV, 1 MP3, 2 FLAC, 3 Opus

  bool operator==(const TRecordingEntry &) const = default;
};

constexpr int WavImage = 0;
constexpr int Mp3Image = 1;
constexpr int FlacImage = 2;
constexpr int OpusImage = 3;

// The list's small image list: 16 by 16 pictures of a WAV, an MP3, a FLAC and
// an Opus file.
// marked: with a red mark, for a recording whose check found a problem.
const QIcon &RecordingImage(int kind, bool marked = false);

// The recording's health as the tool tip of the whole row; with problem the
// row's image carries the mark.
void SetRowHealth(QTreeWidgetItem &row, std::string_view toolTip, bool problem);
bool RowMarked(const QTreeWidgetItem &row);

// The image of a file by its extension (in any case); otherwise for a file of
// any other kind.
int KindOfFile(std::string_view fileName, int otherwise);

// The list view as the recordings list wants it: four columns as wide as
// their captions at least, several rows selectable, whole rows, no editing,
// the palette's base colour as background, rows striped by their position,
// the header clickable for sorting.
void SetUpRecordingsListView(QTreeWidget &listView);

// Colours even rows (0-based, in the current order) in the palette's
// alternate base, a light grey in a light theme; odd rows keep the list's
// base colour. Both follow the theme, so the text reads in a dark one too.
class TStripeDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static QBrush RowBrush(const QPalette &palette, int row);

protected:
  void initStyleOption(QStyleOptionViewItem *option,
                       const QModelIndex &index) const override;
};

// Blanks and control characters removed from both ends.
std::string TrimText(std::string_view text);

// The extension from the last dot of a file name, lower-cased; empty without
// a dot.
std::string LowerExtension(std::string_view fileName);

// SaveDirectory followed by FileName, joined unchanged: the row's file for
// every use. Blanks at the ends of a name belong to it on this file system,
// so trimming would name another file.
std::string FullPath(const TRecordingEntry &entry);

TRecordingEntry EntryOfRow(const QTreeWidgetItem &row);
void SetRowFileName(QTreeWidgetItem &row, std::string_view fileName);

// The first selected row in the current order; null without a selection.
QTreeWidgetItem *FirstSelectedRow(const QTreeWidget &listView);

// The user data directory (the executable's own in a portable copy, see
// platform/ProgramFiles.h) followed by "list.tmp". Whatever else belongs with
// the list lies in that directory too.
std::string RecordingsListPath();

// Replaces all rows by the file's entries, then drops the rows whose file is
// missing. Without a file nothing happens; a file that cannot be read raises
// EFOpenError with the rows already removed.
void LoadRecordingsList(QTreeWidget &listView, std::string_view path);

// Appends one row at the end of the list.
QTreeWidgetItem *AddRecordingEntry(QTreeWidget &listView, const TRecordingEntry &entry);

// Appends one entry's two lines to the list file.
void AppendRecordingsListEntry(std::string_view path, std::string_view fullPath,
                               std::string_view timeText);

// Writes every row, in the current order, over the whole list file. A file
// that cannot be created raises EFCreateError, a write that does not complete
// EStreamError.
void SaveRecordingsList(const QTreeWidget &listView, std::string_view path);

// Sorts all rows by a column as CompareListItems compares them, in the direction of
// SortAscending; the selection stays with its rows. Rows that compare equal
// keep their order.
void SortRecordingsList(QTreeWidget &listView, int column);

// A heading and the files it is about, one a line, for a message box; a
// long list is cut short so that the box still fits on the screen. A line
// break within a path is shown as a sign, so that one file never reads as
// two.
std::string FileListText(std::string_view heading, const std::vector<std::string> &paths);

// "3 File(s)".
std::string FileCountText(int count);

} // namespace qm
