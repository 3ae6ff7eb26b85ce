// The rename dialog: gives the file of the recordings list's selected row a
// new name in the same folder, keeping its type. It keeps no state of its
// own; OK reads the selected row of the list it was made for.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace qm {

class TRenameForm final : public QDialog {
  Q_OBJECT

public:
  TRenameForm(QWidget *owner, QTreeWidget &listView);

  // Asks for a new name, fileName proposed in the edit; the dialog's result.
  int Ask(const std::string &fileName);

  QLineEdit *Edit1;
  QPushButton *btn_OK;
  QPushButton *btn_Cancel;

  // Tells whether a path is the file being recorded, whose name must stay
  // until Stop lists it; without one no file counts as in use.
  void SetFileInUse(std::function<bool(std::string_view path)> inUse) {
    FileInUse = std::move(inUse);
  }
  // Refuses to rename the file being recorded at path, in one message.
  void RefuseFileInUse(std::string_view path);

  // Sets Key to 0 for a character that no file name may hold.
  void Edit1KeyPress(char32_t &Key);
  void btn_OKClick();
  void btn_CancelClick();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  QTreeWidget &ListView;
  std::function<bool(std::string_view)> FileInUse;
};

} // namespace qm
