// The shell: opening a document or link with the desktop's default program,
// and the folder browser. Tests install a handler and see the calls.
#pragma once

#include "platform/Types.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QWidget;

namespace platform {

constexpr int SW_SHOWNORMAL = 1;

struct ShellExecuteRequest {
  QWidget *owner;
  std::string verb;
  std::string file;
  std::string parameters;
  std::string directory;
  int show;
};

// Opens file (a path or a link) as the verb says; "open" and "Open" both open.
// Returns a value above 32 on success, as the call it stands for.
std::intptr_t ShellExecuteA(QWidget *owner, std::string_view verb,
                            std::string_view file, std::string_view parameters,
                            std::string_view directory, int show);

using ShellHandler = std::function<std::intptr_t(const ShellExecuteRequest &)>;
void SetShellHandler(ShellHandler handler);

// The folder browser's result: an item list that names the chosen folder.
struct ITEMIDLIST {
  std::string path;
};
using LPITEMIDLIST = std::unique_ptr<ITEMIDLIST>;

struct BROWSEINFOA {
  QWidget *hwndOwner;
  const ITEMIDLIST *pidlRoot; // null: the tree starts at the top
  char *pszDisplayName;       // may be null
  const char *lpszTitle;
  UINT ulFlags;
  // The folder the browser opens at, as its BFFM_SETSELECTION message would
  // select it; null or empty: the browser's own choice.
  const char *lpszSelection = nullptr;
};

constexpr int MAX_PATH = 260;

// Shows the folder browser; null when the user cancels.
LPITEMIDLIST SHBrowseForFolderA(const BROWSEINFOA &info);

// Copies the folder's path into buffer (MAX_PATH characters); FALSE, and the
// buffer left as it was, when the item is no file-system folder.
BOOL SHGetPathFromIDListA(const ITEMIDLIST *idl, char *buffer);

using FolderBrowserHandler =
    std::function<LPITEMIDLIST(const BROWSEINFOA &)>;
void SetFolderBrowserHandler(FolderBrowserHandler handler);

// The desktop's trash for this user: its folder ($XDG_DATA_HOME/Trash, by
// default ~/.local/share/Trash) is there, as a desktop makes it.
bool TrashAvailable();
// Moves the file to the desktop's trash, where the file manager can restore
// it; false when refused (no trash for the file's medium among them).
bool MoveToTrash(std::string_view path);

} // namespace platform
