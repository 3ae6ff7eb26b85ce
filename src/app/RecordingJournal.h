// The journal of the recording in progress: a small file beside the list
// file that names the recording's path from its start until Stop has listed
// it. A journal found at a start names a recording that a crash, a kill or
// a power loss cut off, which the start then lists. While its recording runs
// the journal is locked, so that it is never taken for one left behind by a
// run that has ended.
#pragma once

#include "platform/Files.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The journal beside the list file at listPath.
std::string RecordingJournalPath(std::string_view listPath);

class TRecordingJournal {
public:
  // Names recordingPath in the journal at journalPath, on the medium, and
  // holds the journal's lock; false when the journal cannot be written (the
  // recording goes on without it).
  bool Begin(std::string_view journalPath, std::string_view recordingPath);
  // Removes the journal: its recording is listed.
  void End();

private:
  std::string path_;
  platform::FileHandle file_;
};

// The path that a journal left by an ended run names; none without a
// journal, and none while the recording it names is still running.
std::optional<std::string> AbandonedRecording(std::string_view journalPath);

} // namespace qm
