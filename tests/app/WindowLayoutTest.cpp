// Every window of the program at the desktop's font and at 11 and 14 points
// (and, run a second time by CTest, at QT_SCALE_FACTOR 2): each visible
// control that shows a text is measured with its font's metrics against the
// rectangle its style draws that text in, and every tool-bar button must lie
// inside the window. The main window is walked idle, recording and paused;
// the settings dialog on each of its pages.
#include "app/MainWindowFixture.h"
#include "app/RecordingsList.h"
#include "platform/FormScale.h"
#include "platform/Player.h"
#include "platform/TickCount.h"
#include "platform/virtual/VirtualMixer.h"
#include "playback/PlayFrm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What does not fit, one line each: the window, the control and the text.
using Misfits = std::vector<std::string>;

// A control without an object name is reported under its class name, so a misfit line still says
// what kind of control it was.
std::string Name(const QWidget *widget) {
  const QString name = widget->objectName();
  return (name.isEmpty() ? QString(widget->metaObject()->className()) : name)
      .toStdString();
}

// The text's extent as the control draws it: mnemonics ("&OK") hidden, and
// blanks at its end, which draw nothing, left out.
QSize TextSize(const QFontMetrics &metrics, QString text) {
  // A text of blanks alone ends up empty here. The emptiness test has to come first, because
  // back() must not be called on an empty string.
  while (!text.isEmpty() && text.back().isSpace())
    text.chop(1);
  // With the mnemonic flag "&OK" is measured as "OK". Line breaks in the text count too, so a text
  // of two lines needs the height of both.
  return metrics.size(Qt::TextShowMnemonic, text);
}

// Compares sizes only; where the room lies does not matter, so callers may shrink it on whichever
// side is handy. A text exactly as large as its room fits: 80x15 in 80x15 passes, 81x15 is
// reported. The string passed as what goes right after the control's name and tells its parts
// apart, such as " tab" or " column".
void Fit(Misfits &misfits, const QWidget *control, const QString &text, QRect room,
         const char *what = "") {
  // An empty text draws nothing, so it fits even a room with no extent left.
  if (text.isEmpty())
    return;
  const QSize needed = TextSize(control->fontMetrics(), text);
  if (needed.width() > room.width() || needed.height() > room.height())
    misfits.push_back(Name(control->window()) + " / " + Name(control) + what + ": \"" +
                      text.toStdString() + "\" needs " + std::to_string(needed.width()) +
                      "x" + std::to_string(needed.height()) + ", has " +
                      std::to_string(room.width()) + "x" +
                      std::to_string(room.height()));
}

// For faults of place rather than of text size. They go into the same list as those from Fit, so
// one comparison in a test covers both.
void Outside(Misfits &misfits, const QWidget *control, const std::string &what) {
  misfits.push_back(Name(control->window()) + " / " + Name(control) + ": " + what);
}

// A wrapping label is passed over because its text is broken to the width it gets, and the
// unwrapped size that Fit measures would say nothing about it.
void CheckLabel(Misfits &misfits, const QLabel *label) {
  if (label->text().isEmpty() || label->wordWrap())
    return;
  // contentsRect() already leaves out the frame, so only the label's own margin remains to be
  // taken off, on all four sides.
  QRect room = label->contentsRect().marginsRemoved(
      QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
  // A framed label without an indent of its own indents by half an "x".
  int indent = label->indent();
  if (indent < 0 && label->frameWidth() > 0)
    indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
  // The indent is taken from the width whichever edge the text is aligned to, since Fit looks only
  // at the size. With an "x" 7 pixels wide, a framed label without its own indent loses 7 / 2 = 3
  // pixels.
  if (indent > 0)
    room.setWidth(room.width() - indent);
  Fit(misfits, label, label->text(), room);
}

// Rebuilds from public getters what the button tells its style when it paints, because the
// widget's own initStyleOption() is protected. initFrom() supplies the rectangle, state and font
// metrics; the rest is copied by hand.
QStyleOptionButton ButtonOption(const QAbstractButton *button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  if (const auto *push = qobject_cast<const QPushButton *>(button)) {
    // A style may reserve space around a default or auto-default button, which shrinks the
    // contents rectangle, so both flags have to be set before the style is asked.
    if (push->autoDefault())
      option.features |= QStyleOptionButton::AutoDefaultButton;
    if (push->isDefault())
      option.features |= QStyleOptionButton::DefaultButton;
  }
  return option;
}

void CheckButton(Misfits &misfits, const QAbstractButton *button) {
  const QStyleOptionButton option = ButtonOption(button);
  // Check boxes and radio buttons keep part of their width for the indicator, so each has its own
  // contents element. Any other button that comes here is measured as a push button.
  QStyle::SubElement contents = QStyle::SE_PushButtonContents;
  if (qobject_cast<const QCheckBox *>(button))
    contents = QStyle::SE_CheckBoxContents;
  else if (qobject_cast<const QRadioButton *>(button))
    contents = QStyle::SE_RadioButtonContents;
  QRect room = button->style()->subElementRect(contents, &option, button);
  // The icon of a push button shares the contents rectangle with the text. The icon's width and a
  // gap of 4 pixels come off: a room of 100 with a 16 pixel icon leaves 80 for the text.
  if (!button->icon().isNull() && contents == QStyle::SE_PushButtonContents)
    room.setWidth(room.width() - button->iconSize().width() - 4);
  Fit(misfits, button, button->text(), room);
}

// A captioned tool button draws its picture with the caption below it,
// inside its frame.
void CheckToolButton(Misfits &misfits, const QToolButton *button) {
  const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
  QRect room = button->rect().adjusted(frame, frame, -frame, -frame);
  // setTop() moves the upper edge and keeps the lower one, so the height shrinks by the icon's: 50
  // pixels with a 24 pixel icon leave 26 for the caption. In the other styles, or without an icon,
  // the caption is measured against the whole inside of the frame.
  if (button->toolButtonStyle() == Qt::ToolButtonTextUnderIcon && !button->icon().isNull())
    room.setTop(room.top() + button->iconSize().height());
  Fit(misfits, button, button->text(), room);
}

void CheckGroupBox(Misfits &misfits, const QGroupBox *box) {
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  // The alignment decides where along the top edge the style places the title, and so whether the
  // title stays within the box.
  option.textAlignment = box->alignment();
  const QRect label =
      box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
  // A style may size the label rectangle from the title itself, in which case Fit would pass a
  // title wider than the box. This test catches that one.
  if (!box->rect().contains(label))
    Outside(misfits, box, "title outside the box");
  Fit(misfits, box, box->title(), label);
}

void CheckTabBar(Misfits &misfits, const QTabBar *bar) {
  for (int i = 0; i < bar->count(); ++i) {
    const QRect tab = bar->tabRect(i);
    // A tab can have room for its own text and still run past the end of the bar, so its place is
    // checked apart from its text.
    if (!bar->rect().contains(tab))
      Outside(misfits, bar, "tab \"" + bar->tabText(i).toStdString() + "\" cut off");
    QStyleOptionTab option;
    option.initFrom(bar);
    // initFrom() has set the rectangle to the whole bar. It must be replaced by this tab's
    // afterwards, or the style would return a text room for the full width.
    option.rect = tab;
    option.text = bar->tabText(i);
    option.shape = bar->shape();
    Fit(misfits, bar, bar->tabText(i),
        bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar), " tab");
  }
}

void CheckHeader(Misfits &misfits, const QHeaderView *header) {
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int i = 0; i < header->count(); ++i) {
    // A hidden section has size 0, so its title would be reported as a misfit though nobody sees
    // it.
    if (header->isSectionHidden(i))
      continue;
    const QString text = header->model()->headerData(i, header->orientation()).toString();
    // The margin is taken off at both ends: a section of 100 with a margin of 4 leaves 92 for its
    // title.
    const QRect room(0, 0, header->sectionSize(i) - 2 * margin, header->height());
    Fit(misfits, header, text, room, " column");
  }
}

// Every entry of a list box fits its field. The main window's source box
// may cut a long line name short: the test of its open list sees to it.
void CheckComboBox(Misfits &misfits, const QComboBox *combo) {
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = combo->isEditable();
  option.frame = combo->hasFrame();
  option.subControls = QStyle::SC_All;
  // The edit field is what remains beside the arrow. It is the same for all entries, so it is
  // asked for once and each entry is held against it, not only the current one.
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, combo);
  for (int i = 0; i < combo->count(); ++i)
    Fit(misfits, combo, combo->itemText(i), field, " item");
}

void CheckSpinBox(Misfits &misfits, const QSpinBox *spin) {
  QStyleOptionSpinBox option;
  option.initFrom(spin);
  option.frame = spin->hasFrame();
  option.buttonSymbols = spin->buttonSymbols();
  option.subControls = QStyle::SC_All;
  const QRect field = spin->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                    QStyle::SC_SpinBoxEditField, spin);
  // The two ends of the range stand for the values between them. Prefix and suffix are drawn in
  // the same field and are measured along with the number.
  for (const int value : {spin->minimum(), spin->maximum()})
    Fit(misfits, spin, spin->prefix() + QString::number(value) + spin->suffix(), field);
}

// A line edit's text may scroll, but a line of it must show whole.
void CheckLineEdit(Misfits &misfits, const QLineEdit *edit) {
  // Only the height is compared, with the frame and the text margins taken off first.
  const QRect inside = edit->contentsRect().marginsRemoved(edit->textMargins());
  if (edit->fontMetrics().height() > inside.height())
    Outside(misfits, edit, "a line of text is taller than the field");
}

void CheckMenuBar(Misfits &misfits, const QMenuBar *bar) {
  for (QAction *menu : bar->actions()) {
    const QRect item = bar->actionGeometry(menu);
    // An action the bar found no place for has an empty rectangle; one that is partly cut off has
    // a rectangle reaching beyond the bar. Both count as out of reach.
    if (item.isEmpty() || !bar->rect().contains(item))
      Outside(misfits, bar, "menu \"" + menu->text().toStdString() + "\" out of reach");
  }
}

// Every button of a tool bar shown, inside the window.
void CheckToolBar(Misfits &misfits, const QToolBar *bar) {
  const QWidget *window = bar->window();
  for (QAction *action : bar->actions()) {
    const QWidget *button = bar->widgetForAction(action);
    // Separators have a widget of their own but nothing to press, and an action may have no widget
    // at all.
    if (button == nullptr || action->isSeparator())
      continue;
    // The button's position is relative to its parent, so it is mapped into the window's
    // coordinates before it is compared with the window's rectangle.
    const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
    // isVisible() is true only while the window itself is shown, so the window must be shown
    // before the walk or every button would be reported.
    if (!button->isVisible() || !window->rect().contains(place))
      Outside(misfits, button, "tool button outside the window");
  }
}

// Walks every visible control of a window.
Misfits WalkWindow(QWidget &window, const QComboBox *mayCutShort = nullptr) {
  Misfits misfits;
  QList<QWidget *> controls = window.findChildren<QWidget *>();
  for (const QWidget *control : controls) {
    // Controls on a hidden page or inside a hidden parent are skipped. So are children that are
    // windows themselves, such as a popup, since they are not laid out inside this window.
    if (!control->isVisibleTo(&window) || control->window() != &window)
      continue;
    // The first matching cast decides, so the order counts: QToolButton derives from
    // QAbstractButton and has to be tried before it, or tool buttons would be measured as push
    // buttons.
    if (const auto *label = qobject_cast<const QLabel *>(control))
      CheckLabel(misfits, label);
    else if (const auto *tool = qobject_cast<const QToolButton *>(control))
      CheckToolButton(misfits, tool);
    else if (const auto *button = qobject_cast<const QAbstractButton *>(control))
      CheckButton(misfits, button);
    else if (const auto *box = qobject_cast<const QGroupBox *>(control))
      CheckGroupBox(misfits, box);
    else if (const auto *tabs = qobject_cast<const QTabBar *>(control))
      CheckTabBar(misfits, tabs);
    else if (const auto *header = qobject_cast<const QHeaderView *>(control))
      CheckHeader(misfits, header);
    else if (const auto *combo = qobject_cast<const QComboBox *>(control)) {
      // The exempt box is compared by address. The default null pointer matches no control, so
      // then every list box is checked.
      if (combo != mayCutShort)
        CheckComboBox(misfits, combo);
    }
    else if (const auto *spin = qobject_cast<const QSpinBox *>(control))
      CheckSpinBox(misfits, spin);
    else if (const auto *edit = qobject_cast<const QLineEdit *>(control))
      CheckLineEdit(misfits, edit);
    else if (const auto *menu = qobject_cast<const QMenuBar *>(control))
      CheckMenuBar(misfits, menu);
    // A button the bar has hidden for lack of space is skipped by the walk itself, so it is the
    // check of the bar that reports it.
    if (const auto *bar = qobject_cast<const QToolBar *>(control))
      CheckToolBar(misfits, bar);
  }
  return misfits;
}

// Gives an empty string when everything fits, so tests compare with "" and a failure prints each
// misfit on its own line.
std::string Lines(const Misfits &misfits) {
  std::string text;
  for (const std::string &m : misfits)
    text += "\n  " + m;
  return text;
}

// The desktop's font (what the application starts with), 11 and 14 points.
struct FontCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char *name;
  int points; // 0: the desktop's
};

// Each test runs once per font. The font, mixer, tick source and player library are in place
// before CreateWindows() is called, and TearDown() puts the font back for whatever runs next in
// the same process.
class WindowLayout : public qmtest::MainWindowTest,
                     public testing::WithParamInterface<FontCase> {
protected:
  void SetUp() override {
    desktopFont_ = QApplication::font();
    QFont font = desktopFont_;
    if (GetParam().points > 0)
      font.setPointSize(GetParam().points);
    // Set before the windows are created, so that their controls are made and laid out with this
    // font.
    QApplication::setFont(font);
    MainWindowTest::SetUp();
    // A second recording line with a long name, as a sound server gives its
    // monitor sources.
    platform::virtualcard::VirtualMixerDevice device = qmtest::OneLineMixer();
    // A copy of the existing source that differs only in its name. It gives the source box the
    // second entry that the main window test counts on.
    platform::MixerLineNode monitor = device.tree.destinations[1].sources[0];
    monitor.name = kLongLine;
    device.tree.destinations[1].sources.push_back(monitor);
    platform::InstallMixerBackend(std::make_unique<platform::virtualcard::VirtualMixer>(
        std::vector{device}));
    // The source reads tick_ through this, so it must be replaced before the fixture goes;
    // TearDown() does so.
    platform::SetTickCountSource([this] { return tick_; });
    platform::InstallPlayerLibrary(&kSilentLibrary);
    CreateWindows();
    qm::Settings.SavePath = dir_.File("rec/");
    SetForm->Edt_savedirectory->setText(QString::fromStdString(qm::Settings.SavePath));
  }

  // The base class is torn down first, while the silent library and the tick source are still
  // installed.
  void TearDown() override {
    MainWindowTest::TearDown();
    platform::InstallPlayerLibrary(nullptr);
    platform::SetTickCountSource({});
    QApplication::setFont(desktopFont_);
  }

  // Shows a window and lets its layout settle.
  static void Show(QWidget &window) {
    // Processing the pending events lets posted layout requests take effect, so that the sizes
    // read afterwards are the final ones.
    window.show();
    QApplication::processEvents();
  }

  Misfits WalkMain() { return WalkWindow(*MainForm, MainForm->ComboBox); }

  // Reports success for every call and plays nothing. The second function also gives 48000 as the
  // frequency, which the player test finds again as "Freq:48000". Being static, the table outlives
  // the fixture that installs its address.
  static constexpr platform::PlayerLibrary kSilentLibrary{
      [](platform::HINSTANCE, QWidget *, int, int, int) { return platform::BOOL(1); },
      [](const char *, int *freq, int *) {
        *freq = 48000;
        return platform::BOOL(1);
      },
      [](const char *) { return platform::BOOL(1); },
      [] { return platform::BOOL(1); },
      [] { return platform::BOOL(1); },
      [] { return platform::BOOL(1); },
      [] { return platform::BOOL(1); }};

  static constexpr const char *kLongLine = "Monitor of Built-in Audio Analog Stereo, headphones";

  QFont desktopFont_;
  // Stands still unless a test adds to it, so an elapsed time comes out exact however long the
  // test really takes.
  std::uint32_t tick_ = 1000;
};

TEST_P(WindowLayout, MainWindowIdleRecordingAndPaused) {
  // A row with long texts in every column: cells may cut them short, the
  // headers may not.
  qm::AddRecordingEntry(*MainForm->ListView,
                        {"Untitled1.wav", "1023Byte", "00:01:05.250", "/home/you/Music/",
                         qm::WavImage});
  MainForm->ShowFileCount();
  Show(*MainForm);
  EXPECT_EQ(Lines(WalkMain()), "") << "idle";

  // The source box may cut the long name short; its open list shows it whole.
  QComboBox *box = MainForm->ComboBox;
  // The mixer's own line and the long one added in SetUp().
  ASSERT_EQ(box->count(), 2);
  box->showPopup();
  QApplication::processEvents();
  const QAbstractItemView *list = box->view();
  EXPECT_GT(list->minimumWidth(), list->fontMetrics().horizontalAdvance(kLongLine))
      << "in any style, not only one that widens the list itself";
  // The viewport leaves out the list's frame and any scroll bar, so this is the width the entries
  // are really drawn in.
  for (int i = 0; i < box->count(); ++i)
    EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(list->model()->index(i, 0)).width())
        << "the list cuts \"" << box->itemText(i).toStdString() << "\" off";
  box->hidePopup();

  MainForm->RecordBtn->click();
  ASSERT_TRUE(MainForm->PauseBtn->isEnabled()) << "the recording started";
  // 9 x 3600000 + 59 x 60000 + 59 x 1000 + 999 = 35999999 ms. It is added after the recording has
  // started, so it counts as elapsed time. The timer's handler is then called directly instead of
  // waiting for the timer.
  tick_ += 35999999; // 09:59:59.999
  MainForm->Timer1Timer();
  MainForm->AudioRecordData(nullptr, 2147483647);
  QApplication::processEvents();
  // Makes sure that the walk below measures this long time and not a shorter one left from before.
  EXPECT_EQ(MainForm->StatusPanels[2]->text(), "09:59:59.999");
  EXPECT_EQ(Lines(WalkMain()), "") << "recording";

  MainForm->PauseBtn->click();
  QApplication::processEvents();
  EXPECT_EQ(Lines(WalkMain()), "") << "paused";
  MainForm->StopBtn->click();
}

TEST_P(WindowLayout, MainWindowGrowsIntoTheListAndTheLastPanel) {
  Show(*MainForm);
  const QSize laidOut = MainForm->size();
  EXPECT_EQ(MainForm->minimumSize(), laidOut) << "the laid-out size is the smallest";
  EXPECT_GT(MainForm->maximumWidth(), laidOut.width()) << "resizable";
  const platform::TFormScale scale = platform::TFormScale::Of(*MainForm);
  EXPECT_GE(laidOut.width(), scale.X(362));
  EXPECT_GE(MainForm->centralWidget()->width(), MainForm->CoolBar1->minimumWidth());

  // The widths, the list's size and the group box's height are all read before the window grows,
  // as the baseline for the comparisons below.
  std::vector<int> panels;
  for (const QLabel *panel : MainForm->StatusPanels)
    panels.push_back(panel->width());
  const QSize list = MainForm->ListView->size();
  const int groupBox = MainForm->GroupBox1->height();

  MainForm->resize(laidOut + QSize(200, 150));
  QApplication::processEvents();
  EXPECT_EQ(MainForm->ListView->size(), list + QSize(200, 150)) << "the list takes it all";
  EXPECT_EQ(MainForm->GroupBox1->height(), groupBox);
  EXPECT_EQ(MainForm->StatusPanels[0]->width(), panels[0]);
  EXPECT_EQ(MainForm->StatusPanels[1]->width(), panels[1]);
  // The 200 new pixels go to this panel alone, which is why the first two must match their old
  // widths exactly.
  EXPECT_EQ(MainForm->StatusPanels[2]->width(), panels[2] + 200) << "the last panel grows";
  const QWidget *bar = MainForm->StatusBar;
  EXPECT_GE(MainForm->StatusPanels[2]->geometry().right(), bar->width() - 8)
      << "and runs to the bar's end";

  // The panels keep their widths whatever they show.
  MainForm->StatusPanels[0]->setText("1 File(s)");
  MainForm->StatusPanels[1]->setText("Recording...1byte");
  MainForm->StatusPanels[2]->setText("00:00:00.100");
  // A new text can ask for a new layout. It has to be carried out before the widths are read, or
  // the comparison would prove nothing.
  QApplication::processEvents();
  EXPECT_EQ(MainForm->StatusPanels[0]->width(), panels[0]);
  EXPECT_EQ(MainForm->StatusPanels[1]->width(), panels[1]);
  EXPECT_EQ(MainForm->StatusPanels[2]->width(), panels[2] + 200);
}

TEST_P(WindowLayout, SettingsOnEachPage) {
  Show(*SetForm);
  for (int page = 0; page < SetForm->PageControl1->count(); ++page) {
    // The walk skips controls on pages that are not current, so each page has to be brought to the
    // front and walked by itself.
    SetForm->PageControl1->setCurrentIndex(page);
    QApplication::processEvents();
    EXPECT_EQ(Lines(WalkWindow(*SetForm)), "")
        << "page " << SetForm->PageControl1->tabText(page).toStdString();
  }
  SetForm->hide();
}

TEST_P(WindowLayout, AboutRenameAndPlayer) {
  Show(*AboutForm);
  EXPECT_EQ(Lines(WalkWindow(*AboutForm)), "");
  AboutForm->hide();

  RenameForm->Edit1->setText("Untitled1.wav");
  Show(*RenameForm);
  EXPECT_EQ(Lines(WalkWindow(*RenameForm)), "");
  RenameForm->hide();

  // A local object, so it is destroyed at the end of the test, before TearDown() takes the silent
  // library away.
  qm::TPlayForm player(qm::TPlayRow{"Untitled1.wav", dir_.File("")}, MainForm);
  Show(player);
  EXPECT_EQ(Lines(WalkWindow(player)), "") << "before Play";
  // Play and then Pause, so that the second walk measures the texts the player shows after both.
  player.PlayBtn->click();
  player.PauseBtn->click();
  QApplication::processEvents();
  EXPECT_EQ(player.StatusBar->Panels[0]->text(), "Freq:48000");
  EXPECT_EQ(Lines(WalkWindow(player)), "") << "playing, paused";
  player.hide();
}

// Every test above runs three times, under names such as
// Fonts/WindowLayout.SettingsOnEachPage/Points11.
INSTANTIATE_TEST_SUITE_P(Fonts, WindowLayout,
                         testing::Values(FontCase{"Desktop", 0}, FontCase{"Points11", 11},
                                         FontCase{"Points14", 14}),
                         [](const testing::TestParamInfo<FontCase> &param) {
                           return std::string(param.param.name);
                         });

} // namespace
