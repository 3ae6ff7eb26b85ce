// The player window: plays the recording selected in the main window's list
// through the player library, from a small modal window.
//
// The main window's Play command creates one for each play and shows it
// modally:
//   qm::TPlayForm player(selectedRow, mainWindow);  // or std::nullopt
//   player.exec();
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QStatusBar>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QLabel;

namespace qm {

// What the window needs of the list's selected row.
struct TPlayRow {
  std::string FileName;
  std::string SaveDirectory; // ends in "/"
};

// A push button that keeps one integer for its window.
class TTagButton final : public QPushButton {
public:
  using QPushButton::QPushButton;
  int Tag = 0;
};

// A status bar of fixed-width text panels, left to right.
class TPanelStatusBar final : public QStatusBar {
public:
  TPanelStatusBar(std::initializer_list<int> widths, QWidget *parent);
  std::vector<QLabel *> Panels;
};

class TPlayForm final : public QDialog {
public:
  // selected is the main list's selected row, or nothing when no row is
  // selected.
  explicit TPlayForm(std::optional<TPlayRow> selected, QWidget *parent = nullptr);

  QFrame *Panel2;
  QFrame *Panel3;
  QLabel *Label1;
  QPushButton *PlayBtn;
  TTagButton *PauseBtn;
  QPushButton *StopBtn;
  QPushButton *CloseBtn;
  TPanelStatusBar *StatusBar;

  void FormCreate();
  void PlayBtnClick();
  void PauseBtnClick();
  void StopBtnClick();
  void CloseBtnClick();
  void FormClose();

protected:
  // Every way of closing (Close, the caption's button, Escape) ends here.
  void done(int result) override;

private:
  std::optional<TPlayRow> selected_;
};

} // namespace qm
