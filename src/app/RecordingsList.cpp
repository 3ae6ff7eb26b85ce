#include "app/RecordingsList.h"

#include "common/Errors.h"
#include "common/PubUnit.h"
#include "platform/Files.h"
#include "platform/FormScale.h"
#include "platform/ProgramFiles.h"
#include "platform/Text.h"

#include <QFile>
#include <QHeaderView>
#include <QPainter>
#include <QHash>
#include <QPainterPath>
#include <QPixmap>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

enum Column { FileNameColumn, SizeColumn, TimeColumn, SaveDirectoryColumn };
constexpr int ColumnCount = 4;
// Beside the kind (Qt::UserRole): whether the check after Stop found a
// problem.
constexpr int MarkedRole = Qt::UserRole + 1;

using platform::ToQString;
using platform::ToStdString;

QColor InkOf(int kind) {
  switch (kind) {
  case Mp3Image:
    return QColor(200, 90, 0);
  case FlacImage:
    return QColor(0, 130, 60);
  case OpusImage:
    return QColor(130, 40, 160);
  default:
    return QColor(0, 80, 180);
  }
}

// A sheet of paper with a folded corner, in the kind's colour, and a sign
// for the kind on it: a wave for the lossless kinds (WAV, FLAC), a note for
// the others (MP3, Opus).
QIcon DrawRecordingImage(int kind, bool marked) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = InkOf(kind);

  QPainterPath sheet;
  sheet.moveTo(2.5, 0.5);
  sheet.lineTo(10.5, 0.5);
  sheet.lineTo(13.5, 3.5);
  sheet.lineTo(13.5, 15.5);
  sheet.lineTo(2.5, 15.5);
  sheet.closeSubpath();
  p.setPen(QPen(ink, 1));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  p.drawLine(QPointF(10.5, 0.5), QPointF(10.5, 3.5));
  p.drawLine(QPointF(10.5, 3.5), QPointF(13.5, 3.5));

  if (kind == Mp3Image || kind == OpusImage) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QRectF(4.0, 10.0, 3.5, 3.0));
    p.drawRect(QRectF(6.5, 4.5, 1.2, 7.0));
    p.drawRect(QRectF(6.5, 4.5, 4.0, 1.4));
  } else {
    QPainterPath wave;
    wave.moveTo(3.5, 9.0);
    wave.cubicTo(5.0, 4.0, 6.0, 4.0, 7.5, 9.0);
    wave.cubicTo(9.0, 14.0, 10.0, 14.0, 12.5, 9.0);
    p.setPen(QPen(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
  }
  if (marked) {
    // A red disc with an exclamation mark: the check after Stop found a
    // problem.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd7, 0x26, 0x1e));
    p.drawEllipse(QRectF(8.0, 8.0, 8.0, 8.0));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(11.4, 9.5, 1.3, 3.4));
    p.drawRect(QRectF(11.4, 13.6, 1.3, 1.3));
  }
  p.end();
  return QIcon(pixmap);
}

// Lines as the list file's reader takes them: CR LF, a lone CR or a lone LF
// ends a line, a NUL ends the text, and a line end at the very end starts no
// further line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    text = text.substr(0, nul);
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end;
    if (at < text.size() && text[at] == '\r')
      ++at;
    if (at < text.size() && text[at] == '\n')
      ++at;
  }
  return lines;
}

std::string ReadWholeFile(std::string_view path) {
  platform::FileHandle file =
      platform::FileHandle::Open(path, platform::FileHandle::Mode::Read);
  if (!file.IsOpen())
    throw EFOpenError(path);
  std::string text;
  // A failed read ends the load as a whole: half a list would be written
  // back over the whole file at exit.
  if (!file.ReadToEnd(text))
    throw EReadError(path);
  return text;
}

// Texts kept once for all the rows that show them, for as long as the
// program runs: a list names few folders, and few sizes or times that are
// not of the program's own form ("-" for an opened file).
template <class TText> class TSharedTexts {
public:
  std::uint32_t IndexOf(const TText &text) {
    const auto found = Indexes.constFind(text);
    if (found != Indexes.constEnd())
      return *found;
    Texts.push_back(text);
    return Indexes[text] = std::uint32_t(Texts.size() - 1);
  }
  const TText &operator[](std::uint32_t index) const { return Texts[index]; }

private:
  std::vector<TText> Texts;
  QHash<TText, std::uint32_t> Indexes;
};

// A row keeps its file's name and folder as the bytes that the file system
// and the list file have: a Linux file name need not be UTF-8, and the text
// shown, decoded from the bytes, would name another file (or none) once
// encoded again.
TSharedTexts<QByteArray> &Folders() {
  static TSharedTexts<QByteArray> folders;
  return folders;
}

TSharedTexts<QString> &OtherTexts() {
  static TSharedTexts<QString> texts;
  return texts;
}

QByteArray Bytes(std::string_view text) {
  return QByteArray(text.data(), qsizetype(text.size()));
}

// The size and the time of a row are 32-bit codes: from 0 up, a number that
// the program formats (the size as SizeText shows it, the milliseconds),
// when the text is that number's own formatting; otherwise -1 - the text's
// place among OtherTexts.
std::int32_t OtherTextCode(const QString &text) {
  return std::int32_t(-1 - std::int64_t(OtherTexts().IndexOf(text)));
}

QString OtherText(std::int32_t code) {
  return OtherTexts()[std::uint32_t(-1 - std::int64_t(code))];
}

// SizeText shows whole kilobytes from 1024 bytes on, so a size code keeps
// only what it shows: below 1024 the bytes, above them 1023 + the kilobytes,
// up to 2 TiB.
constexpr std::int64_t MaxSizeKb = std::numeric_limits<std::int32_t>::max() - 1023;

std::int32_t SizeCodeOfBytes(std::int64_t bytes) {
  if (bytes < 1024)
    return std::int32_t(bytes);
  const std::int64_t kb = bytes / 1024;
  return kb <= MaxSizeKb ? std::int32_t(1023 + kb) : OtherTextCode(ToQString(SizeText(bytes)));
}

std::int64_t BytesOfSizeCode(std::int32_t code) {
  return code < 1024 ? code : (std::int64_t(code) - 1023) * 1024;
}

// The bytes a size text of SizeText stands for ("12KB" the 12,288 that give
// it again); -1 for a text of another form.
std::int64_t SizeBytesOf(std::string_view text) {
  std::int64_t n = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    if (digits >= 15)
      return -1;
    n = n * 10 + (text[digits] - '0');
  }
  const std::string_view unit = text.substr(digits);
  const std::int64_t bytes = digits == 0 ? -1 : unit == "KB" ? n * 1024 : unit == "Byte" ? n : -1;
  return bytes >= 0 && SizeText(bytes) == text ? bytes : -1;
}

// The milliseconds of a duration text of MsToTimeText, HH:MM:SS.mmm; -1 for
// a text of another form (leading zeros, 60 minutes or more, a sign, ...),
// which the check by formatting again turns away.
std::int32_t TimeMsOf(std::string_view text) {
  std::int64_t fields[4] = {};
  std::size_t field = 0;
  int digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 10)
        return -1;
      fields[field] = fields[field] * 10 + (c - '0');
    } else if (field < 3 && digits > 0 && c == (field < 2 ? ':' : '.')) {
      ++field;
      digits = 0;
    } else {
      return -1;
    }
  }
  if (field != 3)
    return -1;
  const std::int64_t ms = ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * 1000 + fields[3];
  return ms <= std::numeric_limits<std::int32_t>::max() && MsToTimeText(int(ms)) == text
             ? std::int32_t(ms)
             : -1;
}

std::int32_t SizeCodeOf(const QString &text) {
  const std::int64_t bytes = SizeBytesOf(ToStdString(text));
  return bytes >= 0 ? SizeCodeOfBytes(bytes) : OtherTextCode(text);
}

std::int32_t TimeCodeOf(std::string_view text) {
  const std::int32_t ms = TimeMsOf(text);
  return ms >= 0 ? ms : OtherTextCode(ToQString(text));
}

// A row's file name: its length and its bytes in one allocation of their
// own size, none for an empty name.
class TNameBytes {
public:
  explicit TNameBytes(std::string_view name) { Assign(name); }

  std::string_view View() const {
    if (!Bytes)
      return {};
    std::uint32_t size = 0;
    std::memcpy(&size, Bytes.get(), sizeof size);
    return {Bytes.get() + sizeof size, size};
  }
  void Assign(std::string_view name) {
    if (name.empty()) {
      Bytes.reset();
      return;
    }
    const auto size = std::uint32_t(name.size());
    Bytes = std::make_unique_for_overwrite<char[]>(sizeof size + size);
    std::memcpy(Bytes.get(), &size, sizeof size);
    std::memcpy(Bytes.get() + sizeof size, name.data(), size);
  }

private:
  std::unique_ptr<char[]> Bytes;
};

// A row of the list, kept small for lists of a hundred thousand entries (the
// item and Qt's own share of it take most of its bytes): the name's bytes,
// the folder as its place in the folders' table, the size and the time as
// codes (the numbers behind their texts, or the texts' places among the
// other texts), and the alignment and the picture that follow from the kind
// given on demand rather than stored.
class TRecordingRow final : public QTreeWidgetItem {
public:
  TRecordingRow(std::string_view name, std::int32_t size, std::int32_t time,
                std::uint32_t folder, int kind)
      : Name(name), Folder(folder), Kind(kind), Time(time), Size(size) {}

  QVariant data(int column, int role) const override {
    const bool ours = column >= 0 && column < ColumnCount;
    if (ours && (role == Qt::DisplayRole || role == Qt::EditRole))
      return Text(column);
    if (ours && role == Qt::TextAlignmentRole)
      return column == SizeColumn || column == TimeColumn
                 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                 : QVariant();
    if (column == FileNameColumn && role == Qt::DecorationRole)
      return RecordingImage(Kind);
    if (column == FileNameColumn && role == Qt::UserRole)
      return Kind;
    return QTreeWidgetItem::data(column, role);
  }

  void setData(int column, int role, const QVariant &value) override {
    const bool ours = column >= 0 && column < ColumnCount;
    if (ours && (role == Qt::DisplayRole || role == Qt::EditRole)) {
      SetText(column, value.toString());
      emitDataChanged();
    } else if (column == FileNameColumn && role == Qt::UserRole) {
      Kind = value.toInt();
      emitDataChanged();
    } else {
      QTreeWidgetItem::setData(column, role, value);
    }
  }

  std::string NameBytes() const { return std::string(Name.View()); }
  std::string FolderPath() const { return Folders()[Folder].toStdString(); }
  void SetNameBytes(std::string_view name) {
    Name.Assign(name);
    emitDataChanged();
  }

private:
  QString Text(int column) const {
    switch (column) {
    case FileNameColumn: {
      const std::string_view name = Name.View();
      return QFile::decodeName(QByteArray::fromRawData(name.data(), qsizetype(name.size())));
    }
    case SizeColumn:
      return Size >= 0 ? ToQString(SizeText(BytesOfSizeCode(Size))) : OtherText(Size);
    case TimeColumn:
      return Time >= 0 ? ToQString(MsToTimeText(Time)) : OtherText(Time);
    default:
      return QFile::decodeName(Folders()[Folder]);
    }
  }

  void SetText(int column, const QString &text) {
    switch (column) {
    case FileNameColumn:
      Name.Assign(text.toUtf8().toStdString());
      break;
    case SizeColumn:
      Size = SizeCodeOf(text);
      break;
    case TimeColumn:
      Time = TimeCodeOf(ToStdString(text));
      break;
    default:
      Folder = Folders().IndexOf(text.toUtf8());
      break;
    }
  }

  // 24 bytes beside the item's 96 (Qt 6): malloc keeps the 120 in a chunk
  // of 128, and 8 more would take one of 144.
  TNameBytes Name;
  std::uint32_t Folder;
  int Kind;
  std::int32_t Time;
  std::int32_t Size;
};

static_assert(sizeof(TRecordingRow) - sizeof(QTreeWidgetItem) <= 24);

QTreeWidgetItem *NewRow(const TRecordingEntry &entry) {
  return new TRecordingRow(entry.FileName, SizeCodeOf(ToQString(entry.SizeText)),
                           TimeCodeOf(entry.TimeText),
                           Folders().IndexOf(Bytes(entry.SaveDirectory)), entry.Kind);
}
// The files of the list's folders, each folder opened once: a row's file is
// looked up relative to its folder, so that one call tells both whether it
// is a file (following links, as FileExists does) and its size.
class TFolderFiles {
public:
  TFolderFiles() = default;
  TFolderFiles(const TFolderFiles &) = delete;
  TFolderFiles &operator=(const TFolderFiles &) = delete;
  ~TFolderFiles() {
    for (const auto &[path, folder] : Opened)
      if (folder.Fd >= 0)
        ::close(folder.Fd);
  }

  // The folder's place in the folders' table, and the file's size; false
  // when the name is no file there.
  bool Find(std::string_view directory, std::string_view name, std::uint32_t &folderIndex,
            std::int64_t &size) {
    TFolder &folder = FolderOf(directory);
    folderIndex = folder.Index;
    if (name.empty())
      return false;
    struct stat st {};
    const std::string file(name);
    if (folder.Fd >= 0 ? ::fstatat(folder.Fd, file.c_str(), &st, 0) != 0
                       : ::stat((std::string(directory) + file).c_str(), &st) != 0)
      return false;
    if (!S_ISREG(st.st_mode))
      return false;
    size = std::int64_t(st.st_size);
    return true;
  }

private:
  struct TFolder {
    int Fd = -1; // -1: looked up by whole path
    std::uint32_t Index = 0;
  };

  TFolder &FolderOf(std::string_view directory) {
    const auto found = Opened.find(std::string(directory));
    if (found != Opened.end())
      return found->second;
    TFolder folder;
    folder.Index = Folders().IndexOf(Bytes(directory));
    // Without a folder (a bare name) or with one that cannot be opened, the
    // file is looked up by its whole path.
    if (!directory.empty())
      folder.Fd = ::open(std::string(directory).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return Opened.emplace(std::string(directory), std::move(folder)).first->second;
  }

  std::unordered_map<std::string, TFolder> Opened;
};

} // namespace

const QIcon &RecordingImage(int kind, bool marked) {
  static const std::array<QIcon, 8> images{
      DrawRecordingImage(WavImage, false),  DrawRecordingImage(Mp3Image, false),
      DrawRecordingImage(FlacImage, false), DrawRecordingImage(OpusImage, false),
      DrawRecordingImage(WavImage, true),   DrawRecordingImage(Mp3Image, true),
      DrawRecordingImage(FlacImage, true),  DrawRecordingImage(OpusImage, true)};
  const int k = kind >= 0 && kind < 4 ? kind : WavImage;
  return images[std::size_t(k + (marked ? 4 : 0))];
}

void SetRowHealth(QTreeWidgetItem &row, std::string_view toolTip, bool problem) {
  const QString tip = ToQString(toolTip);
  for (int c = 0; c < ColumnCount; ++c)
    row.setToolTip(c, tip);
  row.setData(FileNameColumn, MarkedRole, problem);
  row.setIcon(FileNameColumn,
              RecordingImage(row.data(FileNameColumn, Qt::UserRole).toInt(), problem));
}

bool RowMarked(const QTreeWidgetItem &row) {
  return row.data(FileNameColumn, MarkedRole).toBool();
}

int KindOfFile(std::string_view fileName, int otherwise) {
  const std::string extension = LowerExtension(fileName);
  if (extension == ".wav")
    return WavImage;
  if (extension == ".mp3")
    return Mp3Image;
  if (extension == ".flac")
    return FlacImage;
  if (extension == ".opus")
    return OpusImage;
  return otherwise;
}

void SetUpRecordingsListView(QTreeWidget &listView) {
  listView.setColumnCount(ColumnCount);
  listView.setHeaderLabels(
      {"File Name", "Size", "Time ( hh:mm:ss )", "Save Directory"});
  QTreeWidgetItem *header = listView.headerItem();
  header->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
  header->setTextAlignment(TimeColumn, Qt::AlignRight | Qt::AlignVCenter);
  // The designed widths scaled to the font, and never narrower than the
  // column's caption; the cells cut long names short, and the user can
  // widen a column.
  const platform::TFormScale scale = platform::TFormScale::Of(listView);
  const int designed[ColumnCount] = {100, 50, 100, 100};
  for (int column = 0; column < ColumnCount; ++column)
    listView.setColumnWidth(column, std::max(scale.X(designed[column]),
                                             listView.header()->sectionSizeHint(column)));
  listView.setRootIsDecorated(false);
  listView.setItemsExpandable(false);
  listView.setUniformRowHeights(true);
  listView.setSelectionMode(QAbstractItemView::ExtendedSelection);
  listView.setSelectionBehavior(QAbstractItemView::SelectRows);
  listView.setEditTriggers(QAbstractItemView::NoEditTriggers);
  listView.setAlternatingRowColors(false);
  listView.setIconSize(QSize(16, 16));
  listView.setSortingEnabled(false);
  listView.header()->setSectionsClickable(true);
  listView.header()->setSortIndicatorShown(false);
  listView.setItemDelegate(new TStripeDelegate(&listView));
}

QBrush TStripeDelegate::RowBrush(const QPalette &palette, int row) {
  return row % 2 == 0 ? palette.alternateBase() : palette.base();
}

void TStripeDelegate::initStyleOption(QStyleOptionViewItem *option,
                                      const QModelIndex &index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->backgroundBrush = RowBrush(option->palette, index.row());
}

std::string TrimText(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return std::string(text);
}

std::string LowerExtension(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos)
    return {};
  std::string ext(fileName.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return ext;
}

std::string FullPath(const TRecordingEntry &entry) {
  return entry.SaveDirectory + entry.FileName;
}

TRecordingEntry EntryOfRow(const QTreeWidgetItem &row) {
  TRecordingEntry entry;
  const auto *own = dynamic_cast<const TRecordingRow *>(&row);
  entry.FileName = own ? own->NameBytes() : ToStdString(row.text(FileNameColumn));
  entry.SizeText = ToStdString(row.text(SizeColumn));
  entry.TimeText = ToStdString(row.text(TimeColumn));
  entry.SaveDirectory =
      own ? own->FolderPath() : ToStdString(row.text(SaveDirectoryColumn));
  entry.Kind = row.data(FileNameColumn, Qt::UserRole).toInt();
  return entry;
}

void SetRowFileName(QTreeWidgetItem &row, std::string_view fileName) {
  if (auto *own = dynamic_cast<TRecordingRow *>(&row))
    own->SetNameBytes(fileName);
  else
    row.setText(FileNameColumn, ToQString(fileName));
}

QTreeWidgetItem *FirstSelectedRow(const QTreeWidget &listView) {
  for (int i = 0; i < listView.topLevelItemCount(); ++i)
    if (QTreeWidgetItem *row = listView.topLevelItem(i); row->isSelected())
      return row;
  return nullptr;
}

std::string RecordingsListPath() {
  return platform::UserDataDirectory() + "list.tmp";
}

void LoadRecordingsList(QTreeWidget &listView, std::string_view path) {
  // Without a list file the rows stay as they are.
  if (!platform::FileExists(path))
    return;
  // The file replaces every row the view holds.
  listView.clear();
  const std::string text = ReadWholeFile(path);
  const std::vector<std::string_view> lines = SplitLines(text);

  // The file holds two lines per recording: even lines start a row with
  // the recording's full path, split at its last "/" into folder and name;
  // odd lines are the time of the row before. A row whose file has gone is
  // dropped (the list file itself keeps it until it is next written). The
  // rows are built apart from the view, in one pass, and added at once,
  // which keeps a long list quick to load.
  TFolderFiles files;
  QList<QTreeWidgetItem *> rows;
  rows.reserve(qsizetype(lines.size() / 2 + 1));
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    const std::string_view line = lines[i];
    const auto split = line.rfind('/');
    const std::size_t nameStart = split == std::string_view::npos ? 0 : split + 1;
    const std::string_view name = line.substr(nameStart);
    std::uint32_t folder = 0;
    std::int64_t size = 0;
    if (!files.Find(line.substr(0, nameStart), name, folder, size))
      continue;
    const std::int32_t time = TimeCodeOf(i + 1 < lines.size() ? lines[i + 1] : "");
    rows.append(new TRecordingRow(name, SizeCodeOfBytes(size), time, folder,
                                  KindOfFile(name, WavImage)));
  }
  listView.addTopLevelItems(rows);
}

QTreeWidgetItem *AddRecordingEntry(QTreeWidget &listView,
                                   const TRecordingEntry &entry) {
  QTreeWidgetItem *row = NewRow(entry);
  listView.addTopLevelItem(row);
  return row;
}

void AppendRecordingsListEntry(std::string_view path, std::string_view fullPath,
                               std::string_view timeText) {
  AppendTwoLines(path, fullPath, timeText);
}

void SaveRecordingsList(const QTreeWidget &listView, std::string_view path) {
  std::string text;
  for (int i = 0; i < listView.topLevelItemCount(); ++i) {
    const TRecordingEntry entry = EntryOfRow(*listView.topLevelItem(i));
    text += FullPath(entry);
    text += "\r\n";
    text += TrimText(entry.TimeText);
    text += "\r\n";
  }
  // Replaced as a whole: a full disk or a crash during the write leaves the
  // list as it was.
  if (!platform::ReplaceFileContents(path, text))
    throw EFCreateError(path);
}

void SortRecordingsList(QTreeWidget &listView, int column) {
  const QList<QTreeWidgetItem *> selectedRows = listView.selectedItems();
  const QSet<QTreeWidgetItem *> selected(selectedRows.begin(), selectedRows.end());
  QTreeWidgetItem *current = listView.currentItem();

  // Each row's text is made once, not at every comparison: a row's size and
  // time are formatted from numbers each time they are asked for.
  QTreeWidgetItem *root = listView.invisibleRootItem();
  QList<QTreeWidgetItem *> rows = root->takeChildren();
  std::vector<std::pair<QByteArray, QTreeWidgetItem *>> keyed;
  keyed.reserve(std::size_t(rows.size()));
  for (QTreeWidgetItem *row : rows)
    keyed.emplace_back(row->text(column).toUtf8(), row);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
    return CompareListTexts(std::string_view(a.first.constData(), std::size_t(a.first.size())),
                            std::string_view(b.first.constData(),
                                             std::size_t(b.first.size()))) < 0;
  });
  for (qsizetype i = 0; i < rows.size(); ++i)
    rows[i] = keyed[std::size_t(i)].second;
  root->addChildren(rows);

  // Taking the rows out cleared the selection; give it back as runs of rows,
  // which stays quick however many rows are selected.
  QAbstractItemModel *model = listView.model();
  QItemSelection selection;
  for (qsizetype i = 0; i < rows.size();) {
    if (!selected.contains(rows[i])) {
      ++i;
      continue;
    }
    const qsizetype first = i;
    while (i < rows.size() && selected.contains(rows[i]))
      ++i;
    selection.select(model->index(int(first), 0),
                     model->index(int(i - 1), ColumnCount - 1));
  }
  if (current)
    listView.setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  listView.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

std::string FileListText(std::string_view heading,
                         const std::vector<std::string> &paths) {
  constexpr std::size_t shown = 10;
  std::string text(heading);
  for (std::size_t i = 0; i < std::min(paths.size(), shown); ++i) {
    text += "\n";
    for (const char c : paths[i]) {
      if (c == '\r' || c == '\n')
        text += "\u21b5";
      else
        text += c;
    }
  }
  if (paths.size() > shown)
    text += "\nand " + std::to_string(paths.size() - shown) + " more file(s)";
  return text;
}

std::string FileCountText(int count) { return std::to_string(count) + " File(s)"; }

} // namespace qm
