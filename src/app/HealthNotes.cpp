/*
 * Turns a finished recording's health figures into a one-line text, carries that text on the
 * recording's row and moves it to and from the side file. Of builds a note, Line and Parse convert
 * it to text and back, and SetRowNote stores the text in the row and sets its tool tip.
 * LoadHealthNotes matches entries to rows by full path, so the list must be filled first;
 * SaveHealthNotes rebuilds the file from the rows alone, dropping entries whose path has no row.
 */
#include "app/HealthNotes.h"

#include "app/RecordingsList.h"
#include "common/PubUnit.h"
#include "platform/Files.h"
#include "platform/PcmPeak.h"

#include <QTreeWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qm {
namespace {

// Beside the kind and the mark: the note's line.
constexpr int NoteRole = Qt::UserRole + 2;

std::string Decibels(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", db);
  return text;
}

} // namespace

THealthNote THealthNote::Of(const THealthSummary &s) {
  THealthNote n;
  n.ClippedBlocks = s.ClippedBlocks;
  n.Gaps = s.Gaps;
  n.GapMs = s.GapMs;
  // Rounded to the one decimal that Line prints, so a note read back compares equal to the one
  // written: -0.14 becomes -0.1 in both.
  n.PeakDb = std::round(platform::PeakDbfs(s.PeakLevel) * 10) / 10;
  n.Silent = s.Silent();
  n.SourceMuted = s.SourceMuted;
  n.SourceVolumeZero = s.SourceVolumeZero;
  return n;
}

std::string THealthNote::Line() const {
  // A line break in the problem would split the note and shift every later path and note pair in
  // the side file, so each becomes a blank.
  std::string problem = Problem;
  for (char &c : problem)
    if (c == '\r' || c == '\n')
      c = ' ';
  return "clipped=" + std::to_string(ClippedBlocks) + " gaps=" + std::to_string(Gaps) +
         " gapms=" + std::to_string(GapMs) + " peak=" + Decibels(PeakDb) +
         " silent=" + (Silent ? "1" : "0") + " muted=" + (SourceMuted ? "1" : "0") +
         " volume0=" + (SourceVolumeZero ? "1" : "0") + " checked=" +
         (Checked ? "1" : "0") + " problem=" + problem;
}

// Fields may come in any order, except that "problem" ends the scan; a missing field keeps its
// default. "gaps=2 x=7 muted=1" gives two gaps and a muted source.
THealthNote THealthNote::Parse(std::string_view line) {
  THealthNote n;
  while (!line.empty()) {
    const auto space = line.find(' ');
    std::string_view field = line.substr(0, space);
    const auto eq = field.find('=');
    const std::string_view key = field.substr(0, eq);
    if (key == "problem") {
      // The rest of the line, blanks and all.
      n.Problem = std::string(line.substr(eq == std::string_view::npos ? line.size() : eq + 1));
      break;
    }
    // Copied because strtoll and strtod need a terminated string; a field without "=" reads as 0.
    const std::string value(eq == std::string_view::npos ? "" : field.substr(eq + 1));
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    if (key == "clipped")
      n.ClippedBlocks = number > 0 ? std::uint64_t(number) : 0;
    else if (key == "gaps")
      n.Gaps = number > 0 ? int(number) : 0;
    else if (key == "gapms")
      n.GapMs = number > 0 ? number : 0;
    else if (key == "peak")
      n.PeakDb = std::strtod(value.c_str(), nullptr);
    else if (key == "silent")
      n.Silent = number != 0;
    else if (key == "muted")
      n.SourceMuted = number != 0;
    else if (key == "volume0")
      n.SourceVolumeZero = number != 0;
    else if (key == "checked")
      n.Checked = number != 0;
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  }
  return n;
}

std::string HealthNotesPath(std::string_view listPath) {
  // "/a/b.lst" gives "/a/list.health"; a path without a slash gives the bare file name.
  const auto slash = listPath.rfind('/');
  return std::string(slash == std::string_view::npos ? std::string_view()
                                                     : listPath.substr(0, slash + 1)) +
         "list.health";
}

std::string HealthToolTip(const THealthNote &n) {
  std::string tip = "Clipped blocks: " + std::to_string(n.ClippedBlocks) +
                    "\nGaps: " + std::to_string(n.Gaps);
  if (n.Gaps > 0)
    tip += " (" + SecondsText(n.GapMs) + " missing)";
  // -200 is also the default of PeakDb, so a note without a peak reads as silence.
  tip += "\nPeak level: " + (n.PeakDb <= -200 ? std::string("silence")
                                                : Decibels(n.PeakDb) + " dBFS");
  if (n.SourceMuted)
    tip += "\nThe source was muted at Record";
  else if (n.SourceVolumeZero)
    tip += "\nThe source was at volume 0 at Record";
  // A problem outranks Checked; with neither, the tip doesn't mention the check.
  if (!n.Problem.empty())
    tip += "\nCheck after Stop: " + n.Problem;
  else if (n.Checked)
    tip += "\nCheck after Stop: the file is whole";
  return tip;
}

void SetRowNote(QTreeWidgetItem &row, const THealthNote &note) {
  row.setData(0, NoteRole, QString::fromStdString(note.Line()));
  SetRowHealth(row, HealthToolTip(note), !note.Problem.empty());
}

bool RowHasNote(const QTreeWidgetItem &row) { return !row.data(0, NoteRole).isNull(); }

THealthNote NoteOfRow(const QTreeWidgetItem &row) {
  return THealthNote::Parse(row.data(0, NoteRole).toString().toStdString());
}

void AppendHealthNote(std::string_view notesPath, std::string_view fullPath,
                      const THealthNote &note) {
  // A line break in the path would split its entry.
  if (fullPath.find_first_of("\r\n") == std::string_view::npos)
    AppendTwoLines(notesPath, fullPath, note.Line());
}

void LoadHealthNotes(QTreeWidget &listView, std::string_view notesPath) {
  platform::FileHandle file =
      platform::FileHandle::Open(notesPath, platform::FileHandle::Mode::Read);
  std::string text;
  if (!file.IsOpen() || !file.ReadToEnd(text))
    return;
  std::map<std::string, std::string, std::less<>> notes;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Empty lines are kept, since a line's place decides whether it is a path or a note.
    lines.push_back(std::move(line));
    at = end + 1;
  }
  // Even lines are paths, odd ones their notes; a last path without a note is left out.
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
    notes[lines[i]] = lines[i + 1];
  for (int i = 0; i < listView.topLevelItemCount(); ++i) {
    QTreeWidgetItem &row = *listView.topLevelItem(i);
    if (const auto it = notes.find(FullPath(EntryOfRow(row))); it != notes.end())
      SetRowNote(row, THealthNote::Parse(it->second));
  }
}

bool SaveHealthNotes(const QTreeWidget &listView, std::string_view notesPath) {
  std::string text;
  for (int i = 0; i < listView.topLevelItemCount(); ++i) {
    const QTreeWidgetItem &row = *listView.topLevelItem(i);
    const std::string path = FullPath(EntryOfRow(row));
    if (RowHasNote(row) && path.find_first_of("\r\n") == std::string::npos)
      text += path + "\r\n" + NoteOfRow(row).Line() + "\r\n";
  }
  // With no file and no notes, nothing is created and that counts as success; an existing file is
  // still overwritten, even with empty text.
  if (!platform::FileExists(notesPath)) {
    if (text.empty())
      return true;
    platform::FileHandle::Open(notesPath, platform::FileHandle::Mode::CreateNew);
  }
  return platform::ReplaceFileContents(notesPath, text);
}

} // namespace qm
