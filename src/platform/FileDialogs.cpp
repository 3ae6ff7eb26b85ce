#include "platform/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

#include <utility>

namespace platform {
namespace {

FileDialogHandler &handler() {
  static FileDialogHandler h;
  return h;
}

QString ToQString(const std::string &text) { return QString::fromUtf8(text); }

// "WAV files (*.wav)|*.wav" becomes the name filter "WAV files (*.wav)"; a
// description that does not end in its pattern gets it added in brackets,
// which is where the dialog looks for it.
QStringList NameFilters(const std::string &filter) {
  const QStringList parts = ToQString(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString pattern = QString(parts[i + 1]).replace(';', ' ');
    const QString &description = parts[i];
    filters.append(description.endsWith("(" + pattern + ")")
                       ? description
                       : description + " (" + pattern + ")");
  }
  return filters;
}

std::vector<std::string> Show(const FileDialogRequest &request) {
  QFileDialog dialog(request.owner, ToQString(request.title));
  dialog.setAcceptMode(request.kind == FileDialogKind::Save ? QFileDialog::AcceptSave
                                                            : QFileDialog::AcceptOpen);
  if (request.kind == FileDialogKind::Save)
    dialog.setFileMode(QFileDialog::AnyFile);
  else if (request.flags & OFN_ALLOWMULTISELECT)
    dialog.setFileMode(QFileDialog::ExistingFiles);
  else
    dialog.setFileMode((request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite,
                   !(request.flags & OFN_OVERWRITEPROMPT));
  dialog.setNameFilters(NameFilters(request.filter));
  if (!request.fileName.empty())
    dialog.selectFile(ToQString(request.fileName));
  if (dialog.exec() != QDialog::Accepted)
    return {};
  std::vector<std::string> chosen;
  for (const QString &file : dialog.selectedFiles())
    chosen.push_back(file.toStdString());
  return chosen;
}

std::vector<std::string> Run(const FileDialogRequest &request) {
  std::vector<std::string> chosen = handler() ? handler()(request) : Show(request);
  if (!(request.kind == FileDialogKind::Open &&
        (request.flags & OFN_ALLOWMULTISELECT)) &&
      chosen.size() > 1)
    chosen.resize(1);
  return chosen;
}

} // namespace

std::vector<std::string> GetOpenFileNames(const FileDialogRequest &request) {
  return Run(request);
}

std::string GetSaveFileName(const FileDialogRequest &request) {
  std::vector<std::string> chosen = Run(request);
  return chosen.empty() ? std::string() : std::move(chosen.front());
}

void SetFileDialogHandler(FileDialogHandler h) { handler() = std::move(h); }

} // namespace platform
