#include "playback/PlayFrm.h"

#include "platform/Player.h"

#include <QFrame>
#include <QLabel>

#include <utility>

namespace qm {
namespace {

constexpr int kStatusBarHeight = 19;

const platform::PlayerLibrary &Player() { return platform::CurrentPlayerLibrary(); }

} // namespace

TPanelStatusBar::TPanelStatusBar(std::initializer_list<int> widths, QWidget *parent)
    : QStatusBar(parent) {
  setSizeGripEnabled(false);
  for (const int width : widths) {
    auto *panel = new QLabel(this);
    panel->setFixedWidth(width);
    addWidget(panel);
    Panels.push_back(panel);
  }
}

TPlayForm::TPlayForm(std::optional<TPlayRow> selected, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      selected_(std::move(selected)) {
  setWindowTitle("Play");
  setFixedSize(292, 137);

  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setGeometry(10, 11, 273, 49);
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel2->setLineWidth(1);

  Panel3 = new QFrame(Panel2);
  Panel3->setObjectName("Panel3");
  Panel3->setGeometry(1, 1, 271, 47);
  Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel3->setLineWidth(1);
  QPalette black = Panel3->palette();
  black.setColor(QPalette::Window, Qt::black);
  Panel3->setPalette(black);
  Panel3->setAutoFillBackground(true);

  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(10, 67, 271, 14);

  PlayBtn = new QPushButton("Play", this);
  PlayBtn->setObjectName("PlayBtn");
  PlayBtn->setGeometry(40, 88, 49, 25);
  PauseBtn = new TTagButton("Pause", this);
  PauseBtn->setObjectName("PauseBtn");
  PauseBtn->setGeometry(96, 88, 49, 25);
  StopBtn = new QPushButton("Stop", this);
  StopBtn->setObjectName("StopBtn");
  StopBtn->setGeometry(152, 88, 49, 25);
  CloseBtn = new QPushButton("Close", this);
  CloseBtn->setObjectName("CloseBtn");
  CloseBtn->setGeometry(208, 88, 49, 25);
  for (QPushButton *button : {PlayBtn, static_cast<QPushButton *>(PauseBtn), StopBtn, CloseBtn})
    button->setAutoDefault(false);

  StatusBar = new TPanelStatusBar({100, 50}, this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);

  connect(PlayBtn, &QPushButton::clicked, this, &TPlayForm::PlayBtnClick);
  connect(PauseBtn, &QPushButton::clicked, this, &TPlayForm::PauseBtnClick);
  connect(StopBtn, &QPushButton::clicked, this, &TPlayForm::StopBtnClick);
  connect(CloseBtn, &QPushButton::clicked, this, &TPlayForm::CloseBtnClick);

  FormCreate();
}

void TPlayForm::FormCreate() {
  Player().pvInitMp3(platform::ModuleInstance(), Panel3, Panel3->width(),
                     Panel3->height(), 32);
  if (selected_)
    Label1->setText(QString::fromStdString(selected_->FileName));
}

void TPlayForm::PlayBtnClick() {
  if (!selected_)
    return;
  const std::string path = selected_->SaveDirectory + selected_->FileName;
  // Play always starts from the beginning, also over a running playback.
  Player().pvStopMp3();
  int freq = 0;
  int unused = 0;
  Player().pvGetMp3Info(path.c_str(), &freq, &unused);
  StatusBar->Panels[0]->setText("Freq:" + QString::number(freq));
  Player().pvPlayMp3(path.c_str());
  PauseBtn->Tag = 0;
  PauseBtn->setText("P&ause");
}

void TPlayForm::PauseBtnClick() {
  if (PauseBtn->Tag == 0) {
    PauseBtn->Tag = 1;
    PauseBtn->setText("&Resume");
    Player().pvPauseMp3();
  } else {
    PauseBtn->Tag = 0;
    PauseBtn->setText("P&ause");
    Player().pvResumeMp3();
  }
}

void TPlayForm::StopBtnClick() {
  Player().pvStopMp3();
  PauseBtn->Tag = 0;
  PauseBtn->setText("P&ause");
}

void TPlayForm::CloseBtnClick() { close(); }

// Freeing the library also ends a playback that is still running.
void TPlayForm::FormClose() { Player().pvFreeMp3(); }

void TPlayForm::done(int result) {
  if (isVisible())
    FormClose();
  QDialog::done(result);
}

} // namespace qm
