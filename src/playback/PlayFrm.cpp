/*
 * Builds a small fixed-size playback window and drives the player library from its buttons. The
 * constructor creates and lays out the widgets, fixes the size, and then FormCreate hands the
 * black panel to the library, which needs the panel's final dimensions. The button handlers pass
 * the selected file to the library and keep the pause button's Tag and caption in step with what
 * they asked of it. Closing runs through done(), which releases the library while the window is
 * still visible.
 */
#include "playback/PlayFrm.h"

#include "platform/FormScale.h"
#include "platform/Player.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include <utility>

namespace qm {
namespace {

constexpr int kStatusBarHeight = 19;
constexpr int kButtonWidth = 49;
constexpr int kButtonHeight = 25;

const platform::PlayerLibrary &Player() { return platform::CurrentPlayerLibrary(); }

} // namespace

TPanelStatusBar::TPanelStatusBar(std::initializer_list<int> widths, QWidget *parent)
    : QStatusBar(parent) {
  setSizeGripEnabled(false);
  for (const int width : widths) {
    // The status bar owns the labels as their parent; Panels holds plain pointers in the order of
    // widths, so Panels[0] is the leftmost.
    auto *panel = new QLabel(this);
    panel->setFixedWidth(platform::TextWidth(*panel, width, {}));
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
  const platform::TFormScale scale = platform::TFormScale::Of(*this);

  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setMinimumSize(scale.Size(273, 49));
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel2->setLineWidth(1);

  Panel3 = new QFrame(Panel2);
  Panel3->setObjectName("Panel3");
  Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel3->setLineWidth(1);
  QPalette black = Panel3->palette();
  black.setColor(QPalette::Window, Qt::black);
  Panel3->setPalette(black);
  // A child widget does not paint its palette's window colour by itself; without this the panel
  // would show its parent's background instead of black.
  Panel3->setAutoFillBackground(true);
  auto *fill = new QVBoxLayout(Panel2);
  // With zero margins Panel3 fills the inside of Panel2's raised frame, so it follows Panel2's
  // size.
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(Panel3);

  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setMinimumSize(scale.Size(271, 14));

  PlayBtn = new QPushButton("Play", this);
  PlayBtn->setObjectName("PlayBtn");
  PauseBtn = new TTagButton("Pause", this);
  PauseBtn->setObjectName("PauseBtn");
  StopBtn = new QPushButton("Stop", this);
  StopBtn->setObjectName("StopBtn");
  CloseBtn = new QPushButton("Close", this);
  CloseBtn->setObjectName("CloseBtn");
  // The buttons share one width, enough for every caption the pause button
  // shows.
  QSize buttonSize = scale.Size(kButtonWidth, kButtonHeight);
  // The cast gives the list a single element type; expandedTo takes the larger width and the
  // larger height separately, so 49x25 against a hint of 60x20 gives 60x25.
  for (QPushButton *button : {PlayBtn, static_cast<QPushButton *>(PauseBtn), StopBtn, CloseBtn})
    buttonSize = buttonSize.expandedTo(button->sizeHint());
  // The captions are set just to be measured, so the starting one is kept here and put back
  // afterwards.
  const QString pauseCaption = PauseBtn->text();
  for (const char *caption : {"P&ause", "&Resume"}) {
    PauseBtn->setText(caption);
    buttonSize = buttonSize.expandedTo(PauseBtn->sizeHint());
  }
  PauseBtn->setText(pauseCaption);

  StatusBar = new TPanelStatusBar({100, 50}, this);
  StatusBar->setObjectName("StatusBar");
  // Widens the first panel for a six-digit frequency, the longest text expected from PlayBtnClick.
  StatusBar->Panels[0]->setFixedWidth(
      platform::TextWidth(*StatusBar->Panels[0], 100, {"Freq:192000"}));
  StatusBar->setFixedHeight(std::max(scale.Y(kStatusBarHeight),
                                     StatusBar->sizeHint().height()));

  // The display, the file name and the row of buttons; the status bar along
  // the bottom edge.
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *body = new QVBoxLayout;
  body->setContentsMargins(scale.Margins(10, 11, 9, 5));
  body->setSpacing(scale.Y(7));
  body->addWidget(Panel2, 1);
  body->addWidget(Label1);
  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(scale.X(7));
  buttons->addStretch();
  for (QPushButton *button : {PlayBtn, static_cast<QPushButton *>(PauseBtn), StopBtn, CloseBtn}) {
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then click
    // one of them.
    button->setAutoDefault(false);
    button->setFixedSize(buttonSize);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  body->addLayout(buttons);
  column->addLayout(body);
  column->addStretch();
  column->addWidget(StatusBar);
  // Comes after the layouts are filled and before FormCreate, which reads the width and height of
  // Panel3.
  platform::FixLaidOutSize(*this, {292, 137});
  // The display too: the library is given its size at the creation.
  Panel2->layout()->activate();

  connect(PlayBtn, &QPushButton::clicked, this, &TPlayForm::PlayBtnClick);
  connect(PauseBtn, &QPushButton::clicked, this, &TPlayForm::PauseBtnClick);
  connect(StopBtn, &QPushButton::clicked, this, &TPlayForm::StopBtnClick);
  connect(CloseBtn, &QPushButton::clicked, this, &TPlayForm::CloseBtnClick);

  FormCreate();
}

void TPlayForm::FormCreate() {
  Player().pvInitMp3(platform::ModuleInstance(), Panel3, Panel3->width(),
                     Panel3->height(), 32);
  // A name too long for the label is cut short in its middle; the whole
  // name is its tool tip.
  if (selected_) {
    const QString name = QString::fromStdString(selected_->FileName);
    Label1->setText(Label1->fontMetrics().elidedText(name, Qt::ElideMiddle,
                                                     Label1->contentsRect().width()));
    Label1->setToolTip(name);
  }
}

void TPlayForm::PlayBtnClick() {
  if (!selected_)
    return;
  // The directory brings its own separator: "/rec/" and "a.mp3" give "/rec/a.mp3".
  const std::string path = selected_->SaveDirectory + selected_->FileName;
  // Play always starts from the beginning, also over a running playback.
  Player().pvStopMp3();
  int freq = 0;
  int unused = 0;
  Player().pvGetMp3Info(path.c_str(), &freq, &unused);
  StatusBar->Panels[0]->setText("Freq:" + QString::number(freq));
  Player().pvPlayMp3(path.c_str());
  // The new playback is running, so the next click on the pause button has to pause, even if the
  // previous playback was left paused.
  PauseBtn->Tag = 0;
  PauseBtn->setText("P&ause");
}

void TPlayForm::PauseBtnClick() {
  // Tag 0 means that the next click pauses, 1 that it resumes. The library is not asked for its
  // state, so each handler that starts or stops playback resets Tag and caption together.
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

// close() reaches done() through the dialog's close event and reject(), so the library is released
// there and needs no call here.
void TPlayForm::CloseBtnClick() { close(); }

// Freeing the library also ends a playback that is still running.
void TPlayForm::FormClose() { Player().pvFreeMp3(); }

void TPlayForm::done(int result) {
  // The base done() hides the window, so the release has to come first; a further call finds the
  // window hidden and does not free the library again.
  if (isVisible())
    FormClose();
  QDialog::done(result);
}

} // namespace qm
