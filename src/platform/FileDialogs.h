// The open and save dialogs. Every file dialog of the program goes through
// these calls, so that a test can answer it in code (and read what it asked)
// instead of a modal loop.
#pragma once

#include "platform/Types.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace platform {

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
  FileDialogKind kind;
  QWidget *owner;
  std::string title;
  // Pairs of description and pattern, each part ended by "|":
  // "WAV files (*.wav)|*.wav|MP3 files (*.mp3)|*.mp3".
  std::string filter;
  std::string fileName; // the proposed name; may be empty
  DWORD flags;
  // The folder the dialog opens in; empty: the dialog's own choice.
  std::string initialDir;
};

// The chosen full paths in the dialog's order; empty when the user cancels.
// Without OFN_ALLOWMULTISELECT at most one. The dialog is resizable and has
// no read-only check box whatever the flags say. Several files chosen at
// once must exist; without OFN_FILEMUSTEXIST one typed name need not (its
// folder must, with OFN_PATHMUSTEXIST).
std::vector<std::string> GetOpenFileNames(const FileDialogRequest &request);

// The chosen full path; empty when the user cancels. An existing file is
// asked about only with OFN_OVERWRITEPROMPT.
std::string GetSaveFileName(const FileDialogRequest &request);

// While set, dialogs are handed to the handler instead of being shown; for a
// save dialog the first path it returns is the answer.
using FileDialogHandler =
    std::function<std::vector<std::string>(const FileDialogRequest &)>;
void SetFileDialogHandler(FileDialogHandler handler);

} // namespace platform
