#include "app/RecordingJournal.h"

#include <span>

namespace qm {

std::string RecordingJournalPath(std::string_view listPath) {
  const auto slash = listPath.rfind('/');
  const std::string_view directory =
      slash == std::string_view::npos ? std::string_view() : listPath.substr(0, slash + 1);
  return std::string(directory) + "recording.journal";
}

bool TRecordingJournal::Begin(std::string_view journalPath,
                              std::string_view recordingPath) {
  End();
  using platform::FileHandle;
  // Opened without emptying it first: a journal locked by a recording of
  // another instance (one that could not tell it runs) is left as it is.
  FileHandle file = FileHandle::Open(journalPath, FileHandle::Mode::Append);
  if (!file.IsOpen() || !file.TryLock())
    return false;
  const std::string text = std::string(recordingPath) + "\n";
  if (!file.Truncate(0) ||
      file.Write(std::as_bytes(std::span(text.data(), text.size()))) !=
          std::int64_t(text.size()) ||
      !file.Flush()) {
    // A journal that names nothing whole would only mislead the next start.
    platform::DeleteFileA(journalPath);
    return false;
  }
  path_ = journalPath;
  file_ = std::move(file);
  return true;
}

void TRecordingJournal::End() {
  if (!file_.IsOpen())
    return;
  // Removed while still locked: no other start can take it for abandoned
  // between the two steps.
  platform::DeleteFileA(path_);
  file_.Close();
  path_.clear();
}

std::optional<std::string> AbandonedRecording(std::string_view journalPath) {
  using platform::FileHandle;
  FileHandle file = FileHandle::Open(journalPath, FileHandle::Mode::Read);
  std::string text;
  if (!file.IsOpen() || !file.TryLock() || !file.ReadToEnd(text))
    return std::nullopt;
  if (text.ends_with('\n'))
    text.pop_back();
  return text;
}

} // namespace qm
