#include "app/MainFrm.h"

#include "app/AboutFrm.h"
#include "app/Links.h"
#include "app/RecordingCheck.h"
#include "app/RecordingsList.h"
#include "app/StatusPanel.h"
#include "app/ToolPictures.h"
#include "common/Widgets.h"
#include "engine/AudioRecord.h"
#include "platform/ErrorReport.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/FormScale.h"
#include "platform/HotKeys.h"
#include "platform/ProgramFiles.h"
#include "platform/Shell.h"

#include <QAction>
#include <QCloseEvent>
#include <QShowEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace qm {
namespace {

constexpr int kClientWidth = 362;
constexpr int kClientHeight = 302;
constexpr int kToolBarHeight = 48;
constexpr int kPanel1Height = 18;
constexpr int kGroupBoxHeight = 58;
constexpr int kStatusBarHeight = 20;
constexpr int kToolButtonWidth = 59;
constexpr int kToolButtonHeight = 44;
// The status panels' designed widths; the last one runs to the window's
// right edge.
constexpr std::array<int, 3> kStatusPanelWidths{80, 180, 50};
// What the status bar keeps above (3) and below (2) its panels.
constexpr int kStatusBarSpacing = 5;

// Where the last status panel stands. The status bar lays out this empty
// slot, which takes what is left of the bar, and the panel sits on it at a
// fixed size that follows the slot. A new text in a widget of fixed size
// repaints that widget and lays out nothing: the timer's ten texts a second
// neither lay out the status bar and the window again nor repaint the other
// panels. The slot asks for what the panel asked for when it was made.
class TStatusSlot final : public QWidget {
public:
  explicit TStatusSlot(QLabel *panel) : QWidget(panel->parentWidget()), Panel(panel) {
    Panel->raise();
  }
  void HoldHints() {
    Hint = Panel->sizeHint();
    MinimumHint = Panel->minimumSizeHint();
    setMinimumSize(Panel->minimumSize());
    setMaximumHeight(Panel->maximumHeight());
  }
  QSize sizeHint() const override { return Hint.isValid() ? Hint : Panel->sizeHint(); }
  QSize minimumSizeHint() const override {
    return MinimumHint.isValid() ? MinimumHint : Panel->minimumSizeHint();
  }

protected:
  void moveEvent(QMoveEvent *) override { Place(); }
  void resizeEvent(QResizeEvent *) override { Place(); }

private:
  void Place() {
    if (Panel->size() != size() || Panel->minimumSize() != Panel->maximumSize())
      Panel->setFixedSize(size());
    Panel->move(pos());
  }

  QLabel *Panel;
  QSize Hint;
  QSize MinimumHint;
};

QToolButton *ToolButton(QToolBar *bar, const char *name, const char *caption,
                        ToolPicture picture) {
  auto *button = Named(new QToolButton(bar), name);
  button->setText(caption);
  button->setIcon(ToolPictureIcon(picture));
  button->setIconSize(QSize(24, 24));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  bar->addWidget(button);
  return button;
}

// The tool bar's buttons share one size, as captioned buttons of a tool bar
// do: the designed size scaled, or what the widest caption needs, among
// them the captions a button takes later (Pause's "Resume").
void SizeToolButtons(const QToolBar &bar, const platform::TFormScale &scale,
                     std::initializer_list<std::pair<QToolButton *, const char *>> later) {
  QList<QToolButton *> buttons = bar.findChildren<QToolButton *>(
      QString(), Qt::FindDirectChildrenOnly);
  buttons.removeIf([](const QToolButton *b) { return b->objectName().startsWith("qt_"); });
  QSize size = scale.Size(kToolButtonWidth, kToolButtonHeight);
  for (const QToolButton *button : buttons)
    size = size.expandedTo(button->sizeHint());
  for (const auto &[button, caption] : later) {
    const QString shown = button->text();
    button->setText(caption);
    size = size.expandedTo(button->sizeHint());
    button->setText(shown);
  }
  for (QToolButton *button : buttons)
    button->setFixedSize(size);
}

QAction *MenuItem(QMenu *menu, const char *name, const char *caption,
                  QKeySequence shortcut = {}) {
  auto *item = Named(menu->addAction(caption), name);
  item->setShortcut(shortcut);
  return item;
}

} // namespace

TMainForm::TMainForm(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint |
                              Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint |
                              Qt::WindowMaximizeButtonHint |
                              Qt::WindowCloseButtonHint) {
  setObjectName("MainForm");
  setWindowTitle("Quillmarsh");
  setWindowIcon(QIcon(ProgramIcon(32)));

  BuildLayout();
  BuildMenu();
  ConnectFrame();
  CreateAudioRecord();
  ConnectRecordingControl();
  ConnectRecordingSource();
  SetUpRecordingsList();

  // The laid-out window, the designed client area with the menu bar on top,
  // is the smallest it may become; the list takes what it grows by.
  const QSize laidOut =
      (platform::TFormScale::Of(*this).Size(kClientWidth, kClientHeight) +
       QSize(0, menuBar()->sizeHint().height()))
          .expandedTo(minimumSizeHint());
  setMinimumSize(laidOut);
  resize(laidOut);
  if (const QScreen *screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());

  Messages = new platform::MessageWindow(
      [this](platform::UINT msg, platform::WPARAM wParam,
             platform::LPARAM lParam) { return WindowProc(msg, wParam, lParam); },
      this);
  platform::TCreateParams params;
  CreateParams(params);
  WindowClass = std::make_unique<platform::WindowClass>(
      params.WinClassName.data(), Messages->Handle(), RestoreMessageId);

  FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildLayout() {
  const platform::TFormScale scale = platform::TFormScale::Of(*this);
  auto *client = Named(new QWidget(this), "ClientArea");
  auto *column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  CoolBar1 = Named(new QWidget(client), "CoolBar1");
  auto *band = new QHBoxLayout(CoolBar1);
  band->setContentsMargins(2, 2, 2, 2);
  ToolBar1 = Named(new QToolBar(CoolBar1), "ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(24, 24));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  band->addWidget(ToolBar1);
  RecordBtn = ToolButton(ToolBar1, "RecordBtn", "Record", ToolPicture::Record);
  PauseBtn = ToolButton(ToolBar1, "PauseBtn", "Pause", ToolPicture::Pause);
  PauseBtn->setEnabled(false);
  StopBtn = ToolButton(ToolBar1, "StopBtn", "Stop", ToolPicture::Stop);
  StopBtn->setEnabled(false);
  PlayBtn = ToolButton(ToolBar1, "PlayBtn", "Play", ToolPicture::Play);
  ToolBar1->addSeparator();
  OptionsBtn =
      ToolButton(ToolBar1, "OptionsBtn", "Options", ToolPicture::Options);
  ToolBar1->addSeparator();
  HelpBtn = ToolButton(ToolBar1, "HelpBtn", "Help", ToolPicture::Help);
  HomepageBtn =
      ToolButton(ToolBar1, "HomepageBtn", "Homepage", ToolPicture::Homepage);
  SizeToolButtons(*ToolBar1, scale, {{PauseBtn, "Resume"}});
  // Every button stays in reach: the band is as wide as the whole tool bar,
  // and so is the window.
  CoolBar1->setFixedHeight(
      std::max(scale.Y(kToolBarHeight), band->contentsMargins().top() +
                                            ToolBar1->sizeHint().height() +
                                            band->contentsMargins().bottom()));
  CoolBar1->setMinimumWidth(band->contentsMargins().left() +
                            ToolBar1->sizeHint().width() +
                            band->contentsMargins().right());
  column->addWidget(CoolBar1);

  ListView = Named(new QTreeWidget(client), "ListView");
  SetUpRecordingsListView(*ListView);
  ListView->setAccessibleName("Recordings");
  ListView->setAccessibleDescription(
      "The recordings with their size, duration and folder");
  column->addWidget(ListView, 1);

  Panel1 = Named(new QWidget(client), "Panel1");
  Panel1->setFixedHeight(scale.Y(kPanel1Height));
  column->addWidget(Panel1);

  GroupBox1 = Named(new QGroupBox(" Recording Control ", client), "GroupBox1");
  auto *controls = new QHBoxLayout(GroupBox1);
  controls->setContentsMargins(scale.Margins(6, 2, 6, 4));
  controls->setSpacing(scale.X(4));
  auto *recordFrom = Named(new QLabel("Record from :", GroupBox1), "Label1");
  controls->addWidget(recordFrom);
  ComboBox = Named(new QComboBox(GroupBox1), "ComboBox");
  // A long line name is cut short in the box; its list shows it whole.
  ComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ComboBox->setMinimumContentsLength(10);
  // Named by what it chooses, not by the line it shows: screen readers on
  // this desktop take a box's name from the label it is the buddy of.
  recordFrom->setBuddy(ComboBox);
  ComboBox->setAccessibleName("Record from");
  ComboBox->setAccessibleDescription("The input line that is recorded");
  controls->addWidget(ComboBox, 3);
  auto *volume = Named(new QLabel("Volume :", GroupBox1), "Label2");
  controls->addWidget(volume);
  controls->addWidget(Named(new QLabel("Low", GroupBox1), "Label3"));
  TrackBar = Named(new QSlider(Qt::Horizontal, GroupBox1), "TrackBar");
  TrackBar->setRange(0, 65535);
  TrackBar->setValue(0);
  TrackBar->setTickPosition(QSlider::NoTicks);
  TrackBar->setMinimumWidth(scale.X(50));
  volume->setBuddy(TrackBar);
  TrackBar->setAccessibleName("Volume");
  TrackBar->setAccessibleDescription("The recording volume of the chosen line");
  controls->addWidget(TrackBar, 2);
  controls->addWidget(Named(new QLabel("High", GroupBox1), "Label4"));
  GroupBox1->setFixedHeight(
      std::max(scale.Y(kGroupBoxHeight), GroupBox1->sizeHint().height()));
  column->addWidget(GroupBox1);
  setCentralWidget(client);

  StatusBar = Named(new QStatusBar(this), "StatusBar");
  StatusBar->setSizeGripEnabled(false);
  // The elapsed time changes ten times a second: its panel keeps the glyphs
  // of its digits rather than shaping the text at every repaint.
  ElapsedPanel = new TStatusPanel("0123456789:.-", StatusBar);
  for (std::size_t i = 0; i < StatusPanels.size(); ++i) {
    StatusPanels[i] = i == 2 ? ElapsedPanel : new QLabel(StatusBar);
    StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    StatusPanels[i]->setFrameShape(QFrame::Panel);
    StatusPanels[i]->setFrameShadow(QFrame::Sunken);
  }
  // Each panel holds its longest text whole, and keeps its width whatever
  // it shows; the last one takes what is left of the bar.
  StatusPanels[0]->setFixedWidth(
      platform::TextWidth(*StatusPanels[0], kStatusPanelWidths[0],
                          {QString::fromStdString(FileCountText(99999))}));
  StatusPanels[1]->setFixedWidth(platform::TextWidth(
      *StatusPanels[1], kStatusPanelWidths[1], {"Recording...2147483647byte"}));
  StatusPanels[2]->setMinimumWidth(platform::TextWidth(
      *StatusPanels[2], kStatusPanelWidths[2], {"00:00:00.000"}));
  auto *lastSlot = new TStatusSlot(StatusPanels[2]);
  lastSlot->setObjectName("StatusPanel2Slot");
  StatusBar->addWidget(StatusPanels[0]);
  StatusBar->addWidget(StatusPanels[1]);
  StatusBar->addWidget(lastSlot, 1);
  // A screen reader reads each panel's text as its name; the description
  // says what the text is.
  StatusPanels[0]->setAccessibleDescription("Files in the list");
  StatusPanels[1]->setAccessibleDescription("Bytes recorded");
  StatusPanels[2]->setAccessibleDescription("Elapsed time of the recording");
  StatusPanels[2]->setLayoutDirection(Qt::RightToLeft);
  StatusPanels[2]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const int barHeight = std::max(scale.Y(kStatusBarHeight), StatusBar->sizeHint().height());
  StatusBar->setFixedHeight(barHeight);
  // The timer sets a text ten times a second: the panels' sizes never follow
  // their texts, so a new text repaints its panel and lays out nothing. The
  // first two are fixed in both directions; the last one is fixed to its
  // slot, which keeps its height and answers its size hints from what the
  // panel's were at the start, so only the window's width moves it.
  for (QLabel *panel : StatusPanels)
    panel->setFixedHeight(barHeight - kStatusBarSpacing);
  lastSlot->HoldHints();
  setStatusBar(StatusBar);

  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setInterval(100);
}

void TMainForm::BuildMenu() {
  QMenuBar *bar = menuBar();
  bar->setObjectName("MainMenu");

  File1 = Named(bar->addMenu("&File"), "File1");
  Open1 = MenuItem(File1, "Open1", "Open");
  SaveAs1 = MenuItem(File1, "SaveAs1", "Save As...");
  M_Rename = MenuItem(File1, "M_Rename", "Rename");
  File1->addSeparator();
  M_Exit = MenuItem(File1, "M_Exit", "Exit");

  M_PlayRecord = Named(bar->addMenu("&Record"), "M_PlayRecord");
  M_Record = MenuItem(M_PlayRecord, "M_Record", "Record", Qt::Key_F5);
  M_Pause = MenuItem(M_PlayRecord, "M_Pause", "Pause", Qt::Key_F6);
  M_Stop = MenuItem(M_PlayRecord, "M_Stop", "Stop", Qt::Key_F7);
  M_PlayRecord->addSeparator();
  M_Selectall = MenuItem(M_PlayRecord, "M_Selectall", "Select All",
                         QKeySequence(Qt::CTRL | Qt::Key_A));
  M_Unselectall = MenuItem(M_PlayRecord, "M_Unselectall", "Invert selection");
  M_PlayRecord->addSeparator();
  M_Deleteselecteditems = MenuItem(M_PlayRecord, "M_Deleteselecteditems",
                                   "Delete selected item(s)");
  M_Deleteselectedfiles = MenuItem(M_PlayRecord, "M_Deleteselectedfiles",
                                   "Delete selected file(s)");
  M_PlayRecord->addSeparator();
  M_DeleteAllitems =
      MenuItem(M_PlayRecord, "M_DeleteAllitems", "Delete All item(s)");
  M_Deleteallfiles =
      MenuItem(M_PlayRecord, "M_Deleteallfiles", "Delete All file(s)");

  Options1 = Named(bar->addMenu("&Options"), "Options1");
  M_Setup = MenuItem(Options1, "M_Setup", "Setup...");
  Options1->addSeparator();
  OutputFormat1 = Named(Options1->addMenu("Output Format"), "OutputFormat1");
  M_MP3 = MenuItem(OutputFormat1, "M_MP3", "MP3");
  M_MP3->setCheckable(true);
  M_MP3->setChecked(true);
  M_WAV = MenuItem(OutputFormat1, "M_WAV", "WAV");
  M_WAV->setCheckable(true);
  M_FLAC = MenuItem(OutputFormat1, "M_FLAC", "FLAC");
  M_FLAC->setCheckable(true);
  M_Opus = MenuItem(OutputFormat1, "M_Opus", "Opus");
  M_Opus->setCheckable(true);
  M_AutoStop = MenuItem(Options1, "M_AutoStop", "Auto Stop");
  M_AutoStop->setCheckable(true);

  Help1 = Named(bar->addMenu("&Help"), "Help1");
  M_Applicationhelp =
      MenuItem(Help1, "M_Applicationhelp", "Application help", Qt::Key_F1);
  Help1->addSeparator();
  M_Homepage = MenuItem(Help1, "M_Homepage", "Visit Homepage ->");
  M_Support = MenuItem(Help1, "M_Support", "Support");
  Help1->addSeparator();
  M_About = MenuItem(Help1, "M_About", "About");
}

void TMainForm::ConnectFrame() {
  connect(M_Exit, &QAction::triggered, this, [this] { M_ExitClick(); });
  connect(M_Setup, &QAction::triggered, this, [this] { M_SetupClick(); });
  connect(OptionsBtn, &QToolButton::clicked, this, [this] { M_SetupClick(); });
  connect(M_Applicationhelp, &QAction::triggered, this,
          [this] { M_ApplicationhelpClick(); });
  connect(HelpBtn, &QToolButton::clicked, this,
          [this] { M_ApplicationhelpClick(); });
  connect(M_Homepage, &QAction::triggered, this, [this] { M_HomepageClick(); });
  connect(HomepageBtn, &QToolButton::clicked, this,
          [this] { M_HomepageClick(); });
  connect(M_Support, &QAction::triggered, this, [this] { M_SupportClick(); });
  connect(M_About, &QAction::triggered, this, [this] { M_AboutClick(); });
}

void TMainForm::CreateParams(platform::TCreateParams &Params) const {
  Params.WinClassName.fill('\0');
  std::memcpy(Params.WinClassName.data(), MainWindowClassName,
              std::min(sizeof MainWindowClassName, Params.WinClassName.size() - 1));
}

platform::LRESULT TMainForm::WindowProc(platform::UINT msg,
                                        platform::WPARAM wParam,
                                        platform::LPARAM) {
  switch (msg) {
  case platform::WM_HOTKEY:
    HotKeyMessage(wParam);
    break;
  case platform::WM_HOTKEYSTATE:
    HotKeyStateMessage(wParam);
    break;
  case RestoreMessageId:
    RestoreMessage();
    break;
  default:
    break;
  }
  return 0;
}

void TMainForm::FormCreate() {
  Panel1->setVisible(MeterSystem());
  SetUpLineList();

  HotKeyIdF5 = std::int32_t(platform::GlobalAddAtomA("MyHotkeyF5")) - platform::MAXINTATOM;
  HotKeyIdF6 = std::int32_t(platform::GlobalAddAtomA("MyHotkeyF6")) - platform::MAXINTATOM;
  HotKeyIdF7 = std::int32_t(platform::GlobalAddAtomA("MyHotkeyF7")) - platform::MAXINTATOM;
  // How a desktop that lists global shortcuts to the user shows them.
  platform::NameHotKey(Handle(), HotKeyIdF5, {"record", "Start recording"});
  platform::NameHotKey(Handle(), HotKeyIdF6, {"pause", "Pause or resume recording"});
  platform::NameHotKey(Handle(), HotKeyIdF7, {"stop", "Stop recording"});
  GrabHotKeys();

  LoadRecordingsAtStart();
}

void TMainForm::showEvent(QShowEvent *event) {
  // A window coming back from the task bar is no new show.
  if (!event->spontaneous())
    FormShow();
  QMainWindow::showEvent(event);
}

void TMainForm::FormShow() { ShowFileCount(); }

void TMainForm::closeEvent(QCloseEvent *event) {
  FormClose();
  event->accept();
}

// The close, in order: the running recording is stopped and the level
// meter's input closed; then the hot keys and their atoms are released and
// the list file rewritten; the timer and the window go last.
void TMainForm::FormClose() {
  // Checks after Stop, running or still to come, would only delay the close.
  Closing = true;
  Checker->Cancel();
  platform::CloseMessageBoxes(this);
  platform::RunHandler([this] { StopBtnClick(); });
  CloseMeterInput();
  platform::UnregisterHotKey(Handle(), HotKeyIdF5);
  platform::UnregisterHotKey(Handle(), HotKeyIdF6);
  platform::UnregisterHotKey(Handle(), HotKeyIdF7);
  platform::GlobalDeleteAtom(platform::ATOM(HotKeyIdF5 + platform::MAXINTATOM));
  platform::GlobalDeleteAtom(platform::ATOM(HotKeyIdF6 + platform::MAXINTATOM));
  platform::GlobalDeleteAtom(platform::ATOM(HotKeyIdF7 + platform::MAXINTATOM));

  SaveRecordingsAtClose();

  Timer1->stop();
  hide();
}

// Each key runs its command as a click on its tool button does; the button
// decides whether the command may act now.
void TMainForm::HotKeyMessage(platform::WPARAM id) {
  const auto hotKey = static_cast<std::int32_t>(id);
  if (hotKey == HotKeyIdF5)
    RecordBtn->click();
  if (hotKey == HotKeyIdF6)
    PauseBtn->click();
  if (hotKey == HotKeyIdF7)
    StopBtn->click();
}

std::array<TMainForm::HotKeyItem, 3> TMainForm::HotKeyItems() const {
  return {{{HotKeyIdF5, platform::VK_F5, "F5", M_Record},
           {HotKeyIdF6, platform::VK_F6, "F6", M_Pause},
           {HotKeyIdF7, platform::VK_F7, "F7", M_Stop}}};
}

// Registers each hot key the window does not have: all of them at the start,
// and at each Record again those that another program held then, which it
// may have let go since. A key the desktop refused is not asked for again:
// that would ask the user again at every recording.
void TMainForm::GrabHotKeys() {
  for (const HotKeyItem &k : HotKeyItems())
    if (platform::QueryHotKey(Handle(), k.id) == platform::HotKeyState::Off)
      platform::RegisterHotKey(Handle(), k.id, 0, k.vk);
  ShowHotKeyNote();
}

namespace {

// "F5", "F5 and F6", "F5, F6 and F7".
std::string KeyList(const std::vector<std::string> &keys) {
  std::string list;
  for (std::size_t i = 0; i < keys.size(); ++i)
    list += (i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ") + keys[i];
  return list;
}

} // namespace

// What panel 1 says of the hot keys that do not work, short enough for the
// panel, and the whole sentence for its tool tip; both empty when all work.
TMainForm::HotKeyNoteText TMainForm::HotKeyNote() const {
  std::vector<std::string> missing, refused;
  for (const HotKeyItem &k : HotKeyItems()) {
    const platform::HotKeyState state = platform::QueryHotKey(Handle(), k.id);
    if (state == platform::HotKeyState::Off)
      missing.push_back(k.name);
    else if (state == platform::HotKeyState::Refused)
      refused.push_back(k.name);
  }
  const std::string again = " Quillmarsh tries again at each recording.";
  if (!missing.empty() && !platform::HotKeyServiceAvailable())
    return {"No hot keys on this desktop",
            KeyList(missing) + " cannot work outside this window: there is neither an "
                               "X11 display to grab them on nor a desktop portal for "
                               "global shortcuts."};
  if (missing.size() == 1)
    return {missing[0] + " is in use by another program",
            missing[0] + " is in use by another program." + again};
  if (!missing.empty())
    return {KeyList(missing) + " are in use by other programs",
            KeyList(missing) + " are in use by other programs." + again};
  if (!refused.empty())
    return {KeyList(refused) + " refused by the desktop",
            "The desktop refused the global shortcut" +
                std::string(refused.size() == 1 ? " " : "s ") + KeyList(refused) +
                "; its settings for global shortcuts can allow them."};
  return {};
}

// While a recording runs, panel 1 shows its progress instead.
void TMainForm::ShowHotKeyNote() {
  if (AudioRecord->Active())
    return;
  const HotKeyNoteText note = HotKeyNote();
  StatusPanels[1]->setText(QString::fromStdString(note.text));
  StatusPanels[1]->setToolTip(QString::fromStdString(note.toolTip));
}

// The desktop may give a hot key another key than the one asked for (the
// user chooses it in its settings); the menu item then shows that key as its
// shortcut, and takes it inside the window too. A trigger that names no key
// sequence is shown as it stands.
void TMainForm::HotKeyStateMessage(platform::WPARAM id) {
  ShowHotKeyNote();
  for (const HotKeyItem &k : HotKeyItems()) {
    if (k.id != static_cast<std::int32_t>(id))
      continue;
    QAction *item = k.menuItem;
    std::string trigger;
    if (platform::QueryHotKey(Handle(), k.id, &trigger) != platform::HotKeyState::Active ||
        trigger.empty())
      return;
    const QString text = QString::fromStdString(trigger);
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    const QString caption = item->text().section('\t', 0, 0);
    if (!sequence.isEmpty() && sequence[0].key() != Qt::Key_unknown) {
      item->setText(caption);
      item->setShortcut(sequence);
    } else {
      item->setShortcut({});
      item->setText(caption + '\t' + text);
    }
  }
}

void TMainForm::RestoreMessage() {
  if (isMinimized())
    showNormal();
  raise();
  activateWindow();
}

void TMainForm::M_SetupClick() { SetForm->exec(); }

void TMainForm::M_AboutClick() { AboutForm->exec(); }

void TMainForm::M_ApplicationhelpClick() {
  const std::string help = platform::SharedDirectory() + "Help/Help.html";
  if (platform::FileExists(help))
    platform::ShellExecuteA(this, "open", help, "", "", platform::SW_SHOWNORMAL);
}

void TMainForm::M_HomepageClick() {
  platform::ShellExecuteA(nullptr, "Open", HomePageLink, "", "",
                          platform::SW_SHOWNORMAL);
}

void TMainForm::M_SupportClick() {
  platform::ShellExecuteA(nullptr, "Open", SupportMailLink, "", "",
                          platform::SW_SHOWNORMAL);
}

void TMainForm::M_ExitClick() { close(); }

} // namespace qm
