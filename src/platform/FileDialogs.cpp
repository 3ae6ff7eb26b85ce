#include "platform/FileDialogs.h"

#include "platform/Text.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <memory>
#include <utility>

namespace platform {
namespace {

FileDialogHandler &handler() {
  static FileDialogHandler h;
  return h;
}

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

// The open dialog for several files that also takes one typed name of a
// file that does not exist yet, as long as its folder does. The dialog's
// own check refuses such a name ("File not found") in this mode.
class OpenFilesDialog final : public QFileDialog {
public:
  OpenFilesDialog(QWidget *owner, const QString &title, bool pathMustExist)
      : QFileDialog(owner, title), pathMustExist_(pathMustExist) {}

  void accept() override {
    const QStringList files = selectedFiles();
    if (files.size() == 1) {
      const QFileInfo typed(files.front());
      if (!typed.exists() && !typed.fileName().isEmpty() &&
          (!pathMustExist_ || typed.dir().exists())) {
        QDialog::accept();
        return;
      }
    }
    QFileDialog::accept();
  }

private:
  bool pathMustExist_;
};

std::vector<std::string> Show(const FileDialogRequest &request) {
  const bool anyTypedName = request.kind == FileDialogKind::Open &&
                            (request.flags & OFN_ALLOWMULTISELECT) &&
                            !(request.flags & OFN_FILEMUSTEXIST);
  std::unique_ptr<QFileDialog> shown;
  if (anyTypedName) {
    shown = std::make_unique<OpenFilesDialog>(request.owner, ToQString(request.title),
                                              request.flags & OFN_PATHMUSTEXIST);
    // The desktop's own dialog would refuse the name that does not exist.
    shown->setOption(QFileDialog::DontUseNativeDialog);
  } else {
    shown = std::make_unique<QFileDialog>(request.owner, ToQString(request.title));
  }
  QFileDialog &dialog = *shown;
  if (!request.initialDir.empty())
    dialog.setDirectory(ToQString(request.initialDir));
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
