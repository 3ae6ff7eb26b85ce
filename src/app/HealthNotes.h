// HealthNotes: each recording's health summary (clipped blocks, gaps, peak
// level, the source's state at Record, and what the check after Stop found),
// shown as the tool tip of its row in the recordings list and kept from one
// run to the next in a small side file beside the list file, "list.health".
// The list file's own format is left as it is. The side file has two lines
// per recording, its full path and its note ("clipped=3 gaps=1 gapms=2100
// peak=-0.1 silent=0 muted=0 volume0=0 checked=1 problem=..."); a later
// entry for a path replaces an earlier one, unknown fields are skipped.
#pragma once

#include "engine/RecordingHealth.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace qm {

struct THealthNote {
  std::uint64_t ClippedBlocks = 0;
  int Gaps = 0;
  std::int64_t GapMs = 0;
  double PeakDb = -200; // of the whole recording, dBFS
  bool Silent = false;
  bool SourceMuted = false;
  bool SourceVolumeZero = false;
  bool Checked = false;  // the check after Stop ran to its end
  std::string Problem;   // what it found, the parts joined by "; "; empty when nothing

  static THealthNote Of(const THealthSummary &summary);
  std::string Line() const;
  static THealthNote Parse(std::string_view line);
  bool operator==(const THealthNote &) const = default;
};

// The side file beside the list file at listPath.
std::string HealthNotesPath(std::string_view listPath);

// The tool tip a row shows for its note.
std::string HealthToolTip(const THealthNote &note);

// A row's note: shown as its tool tip and marked in its image when the check
// found a problem, and kept with the row (for its rename and the close).
void SetRowNote(QTreeWidgetItem &row, const THealthNote &note);
bool RowHasNote(const QTreeWidgetItem &row);
THealthNote NoteOfRow(const QTreeWidgetItem &row);

// Appends one recording's note to the side file (created when missing); a
// refusal is not reported, as the list file's own appending.
void AppendHealthNote(std::string_view notesPath, std::string_view fullPath,
                      const THealthNote &note);

// Gives each row whose file the side file names its note. A side file that is
// missing or cannot be read gives none.
void LoadHealthNotes(QTreeWidget &listView, std::string_view notesPath);

// Writes the notes of the rows that have one over the whole side file; false
// when it is refused.
bool SaveHealthNotes(const QTreeWidget &listView, std::string_view notesPath);

} // namespace qm
