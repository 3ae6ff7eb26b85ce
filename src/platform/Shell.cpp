/*
 * Opens documents and links, lets the user pick a folder and moves files to the trash, all through
 * Qt. For opening and picking, an installed handler takes the call over completely, and an empty
 * one brings Qt back. A picked folder comes back as an ITEMIDLIST that the caller owns and can
 * pass to SHGetPathFromIDListA for its path.
 */
#include "platform/Shell.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cstring>
#include <utility>

namespace platform {
namespace {

ShellHandler &shellHandler() {
  static ShellHandler h;
  return h;
}

FolderBrowserHandler &folderHandler() {
  static FolderBrowserHandler h;
  return h;
}

QUrl UrlOf(std::string_view file) {
  const QString text = ToQString(file);
  // A leading slash marks a local path, whose # or % stays part of the file name; other text,
  // relative paths included, is parsed strictly as a URL.
  if (text.startsWith('/'))
    return QUrl::fromLocalFile(text);
  return QUrl(text, QUrl::StrictMode);
}

} // namespace

std::intptr_t ShellExecuteA(QWidget *owner, std::string_view verb,
                            std::string_view file, std::string_view parameters,
                            std::string_view directory, int show) {
  if (shellHandler())
    return shellHandler()(ShellExecuteRequest{
        owner, std::string(verb), std::string(file), std::string(parameters),
        std::string(directory), show});
  // From here only file matters; the other arguments reach just the handler.
  const QUrl url = UrlOf(file);
  if (!url.isValid())
    return 2; // ERROR_FILE_NOT_FOUND
  return QDesktopServices::openUrl(url) ? 33 : 31; // 31: no association
}

void SetShellHandler(ShellHandler h) { shellHandler() = std::move(h); }

LPITEMIDLIST SHBrowseForFolderA(const BROWSEINFOA &info) {
  if (folderHandler())
    return folderHandler()(info);
  QString start;
  // The selection wins over the root, which is merely where the dialog starts, not a limit on
  // where the user can go.
  if (info.lpszSelection && *info.lpszSelection)
    start = QString::fromUtf8(info.lpszSelection);
  else if (info.pidlRoot)
    start = QString::fromStdString(info.pidlRoot->path);
  const QString chosen = QFileDialog::getExistingDirectory(
      info.hwndOwner, QString::fromUtf8(info.lpszTitle ? info.lpszTitle : ""), start);
  if (chosen.isEmpty())
    return nullptr;
  return std::make_unique<ITEMIDLIST>(ITEMIDLIST{chosen.toStdString()});
}

BOOL SHGetPathFromIDListA(const ITEMIDLIST *idl, char *buffer) {
  // The terminating zero needs room too, so 259 bytes fit and 260 are refused.
  if (idl == nullptr || idl->path.size() >= std::size_t(MAX_PATH) ||
      !DirectoryExists(idl->path))
    return FALSE;
  std::memcpy(buffer, idl->path.c_str(), idl->path.size() + 1);
  return TRUE;
}

void SetFolderBrowserHandler(FolderBrowserHandler h) {
  folderHandler() = std::move(h);
}

bool TrashAvailable() {
  // The folder the trash of files on the home's medium lives in.
  return QFileInfo(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                   "/Trash")
      .isDir();
}

bool MoveToTrash(std::string_view path) {
  return QFile::moveToTrash(QString::fromUtf8(path.data(), qsizetype(path.size())));
}

} // namespace platform
