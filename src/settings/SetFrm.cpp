/*
 * Builds the settings dialog with its four pages and moves values between the controls, the
 * Settings record, the settings file and the check marks of the main menu. The constructor creates
 * the pages, connects the signals and finally loads the file through FormCreate. OK checks and
 * creates the output folder, then collects the controls into a record, writes it to the file and
 * makes it current. Default writes and shows the default values at once, while Cancel reads the
 * file again to drop unsaved edits. Enabling of dependent controls follows the radio buttons and
 * check boxes, both on their signals and after each load.
 */
#include "settings/SetFrm.h"

#include "common/PubUnit.h"
#include "common/Widgets.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/FormScale.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace qm {
namespace {

constexpr int kClientWidth = 395;
constexpr int kClientHeight = 311;
constexpr int kPageControlHeight = 265;

// The order of items matters beyond the display: the settings keep the index of the chosen entry,
// not its text. Inserting an entry anywhere but at the end would change the meaning of values
// already saved.
QComboBox *DropDownList(QWidget *parent, const char *name,
                        std::initializer_list<const char *> items, int index) {
  auto *list = Named(new QComboBox(parent), name);
  for (const char *item : items)
    list->addItem(item);
  list->setCurrentIndex(index);
  return list;
}

// A caption beside a control; screen readers name the control by it (its
// buddy), where a list box would otherwise be named by the entry it shows.
QLabel *CaptionOf(QWidget *control, const char *text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setBuddy(control);
  return label;
}

// The buttons of a radio choice, exclusive between themselves only.
void Group(QWidget *owner, std::initializer_list<QRadioButton *> buttons) {
  // The owner deletes the group as its parent, while the buttons belong to their own parent
  // widgets. SetRadioChecked later finds this group through button->group().
  auto *group = new QButtonGroup(owner);
  for (QRadioButton *button : buttons)
    group->addButton(button);
}

void Pair(QWidget *owner, QRadioButton *first, QRadioButton *second) {
  Group(owner, {first, second});
}

// A list shows no entry for an index outside it.
void SetListIndex(QComboBox *list, int index) {
  // For the five entries of cmb_maxbitrate, index 4 selects "160" and index 5 becomes -1, an empty
  // selection that ControlValues reads back as -1.
  list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// Counts the space and the control characters below it as blank. The cast matters where char is
// signed: a UTF-8 byte such as 0xC3 would be negative and pass as blank, but as unsigned it is
// 195.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Narrows the view from both ends and copies once, so the result does not depend on the argument's
// lifetime and callers may pass a temporary. Text made of blanks alone gives an empty string.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return std::string(text);
}

} // namespace

std::string ExpandHome(std::string path) {
  // Just a leading "~/" is expanded: with the home folder /home/u, "~/Music" becomes
  // "/home/u/Music", as substr(1) keeps the slash. A lone "~" or "~name/x" comes back unchanged.
  if (path.starts_with("~/"))
    path = QDir::homePath().toStdString() + path.substr(1);
  return path;
}

// The menu items are used during construction already, since FormCreate sets their check marks;
// all five pointers must be valid by then.
TSetForm::TSetForm(QWidget *parent, TSettingsMenuItems menu)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      menu_(menu) {
  setObjectName("SetForm");
  setWindowTitle("Settings");
  const platform::TFormScale scale = platform::TFormScale::Of(*this);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  PageControl1->setMinimumHeight(scale.Y(kPageControlHeight));
  // The pages start without a parent; addTab below hands them to the tab widget, which then owns
  // them.
  auto *general = Named(new QWidget, "TabSheet1");
  auto *wav = Named(new QWidget, "TabSheet2");
  auto *mp3 = Named(new QWidget, "TabSheet3");
  auto *opus = Named(new QWidget, "TabSheet4");
  BuildGeneralTab(general);
  BuildWavTab(wav);
  BuildMp3Tab(mp3);
  BuildOpusTab(opus);
  PageControl1->addTab(general, "General");
  PageControl1->addTab(wav, "WAV");
  PageControl1->addTab(mp3, "MP3");
  PageControl1->addTab(opus, "Opus");
  PageControl1->setCurrentIndex(0);
  column->addWidget(PageControl1, 1);

  // Below the pages: the product name on the left, the buttons on the right.
  auto *bottom = new QHBoxLayout;
  bottom->setContentsMargins(scale.Margins(10, 8, 10, 8));
  bottom->setSpacing(scale.X(5));
  auto *product = Named(new QLabel("Quillmarsh", this), "Label13");
  QFont productFont = font();
  productFont.setFamilies({"Arial", "Liberation Sans", "Sans Serif"});
  // Scales with the dialog's own font: 10 points give 15.
  productFont.setPointSizeF(font().pointSizeF() * 1.5);
  productFont.setBold(true);
  productFont.setItalic(true);
  product->setFont(productFont);
  product->setStyleSheet("color: gray");
  bottom->addWidget(product);
  bottom->addStretch();
  BitBtn1 = Named(new QPushButton("&OK", this), "BitBtn1");
  BitBtn2 = Named(new QPushButton("&Default", this), "BitBtn2");
  BitBtn3 = Named(new QPushButton("&Cancel", this), "BitBtn3");
  for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3}) {
    b->setMinimumSize(scale.Size(75, 25));
    bottom->addWidget(b);
  }
  // Enter clicks OK unless an auto-default button has the focus.
  BitBtn1->setDefault(true);
  column->addLayout(bottom);
  // The size is fixed once the pages and the button row are in the layout, so their needs can
  // count.
  platform::FixLaidOutSize(*this, {kClientWidth, kClientHeight});

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  // A radio button's click handler runs when it becomes checked, by the user
  // or by the program; a check box's whenever its state changes.
  connect(rbtn_cbr, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked)
      rbtn_cbrClick();
  });
  connect(rbtn_vbr, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked)
      rbtn_vbrClick();
  });
  connect(chk_AutoStop, &QCheckBox::toggled, this,
          [this] { chk_AutoStopClick(); });
  connect(chk_namebydate, &QCheckBox::toggled, this,
          [this] { chk_namebydateClick(); });

  // Comes last, because loading fills the controls created above and relies on the connected
  // handlers to follow changes of state.
  FormCreate();
}

void TSetForm::BuildGeneralTab(QWidget *page) {
  const platform::TFormScale scale = platform::TFormScale::Of(*this);
  auto *grid = new QGridLayout(page);
  grid->setContentsMargins(scale.Margins(16, 16, 16, 16));
  grid->setVerticalSpacing(scale.Y(14));

  grid->addWidget(new QLabel("Output Format :", page), 0, 0);
  auto *formats = Named(new QWidget(page), "Panel1");
  auto *formatRow = new QHBoxLayout(formats);
  formatRow->setContentsMargins(0, 0, 0, 0);
  rbtn_MP3 = Named(new QRadioButton("MP3", formats), "rbtn_MP3");
  rbtn_WAV = Named(new QRadioButton("WAV", formats), "rbtn_WAV");
  rbtn_FLAC = Named(new QRadioButton("FLAC", formats), "rbtn_FLAC");
  rbtn_Opus = Named(new QRadioButton("Opus", formats), "rbtn_Opus");
  Group(formats, {rbtn_MP3, rbtn_WAV, rbtn_FLAC, rbtn_Opus});
  // A starting state so that the group has a choice; LoadSettings replaces it before the
  // constructor returns.
  rbtn_MP3->setChecked(true);
  for (QRadioButton *b : {rbtn_MP3, rbtn_WAV, rbtn_FLAC, rbtn_Opus})
    formatRow->addWidget(b);
  formatRow->addStretch();
  grid->addWidget(formats, 0, 1, 1, 2);

  Edt_savedirectory = Named(new QLineEdit(page), "Edt_savedirectory");
  grid->addWidget(CaptionOf(Edt_savedirectory, "Save Directory :", page), 1, 0);
  grid->addWidget(Edt_savedirectory, 1, 1);
  Button1 = Named(new QPushButton("...", page), "Button1");
  Button1->setFixedWidth(std::max(scale.X(28), platform::TextWidth(*Button1, 0, {"..."})));
  // Without this, Enter would open the folder browser instead of clicking OK while this button has
  // the focus.
  Button1->setAutoDefault(false);
  grid->addWidget(Button1, 1, 2);

  auto *stopRow = new QHBoxLayout;
  chk_AutoStop = Named(new QCheckBox("Stop recording after", page), "chk_AutoStop");
  Sedt_AutoStopTime = Named(new QSpinBox(page), "Sedt_AutoStopTime");
  // The limits, one second to ten hours, also serve ControlValues, which clamps the typed number
  // to them.
  Sedt_AutoStopTime->setRange(1, 36000);
  Sedt_AutoStopTime->setValue(60);
  // Matches the check box, which starts unticked; its toggled signal comes with a change, so the
  // first state has to be set by hand.
  Sedt_AutoStopTime->setEnabled(false);
  stopRow->addWidget(chk_AutoStop);
  stopRow->addWidget(Sedt_AutoStopTime);
  stopRow->addWidget(new QLabel("Seconds.", page));
  stopRow->addStretch();
  grid->addLayout(stopRow, 2, 0, 1, 3);

  chk_namebydate = Named(new QCheckBox("Name recordings by date and time", page),
                         "chk_namebydate");
  grid->addWidget(chk_namebydate, 3, 0, 1, 3);
  Edt_nametemplate = Named(new QLineEdit(page), "Edt_nametemplate");
  grid->addWidget(CaptionOf(Edt_nametemplate, "Name pattern :", page), 4, 0);
  Edt_nametemplate->setToolTip("strftime fields, such as %Y-%m-%d %H-%M-%S");
  // Disabled for the same reason as the seconds field: chk_namebydate starts unticked, and
  // chk_namebydateClick takes over from there.
  Edt_nametemplate->setEnabled(false);
  grid->addWidget(Edt_nametemplate, 4, 1, 1, 2);
  grid->setRowStretch(5, 1);
}

void TSetForm::BuildWavTab(QWidget *page) {
  const platform::TFormScale scale = platform::TFormScale::Of(*this);
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(scale.Margins(16, 16, 16, 16));
  column->setSpacing(scale.Y(12));

  auto *frequencyRow = new QHBoxLayout;
  // Index 1 preselects "44100Hz"; Settings.Frequency holds an index into this list, not a number
  // of hertz.
  cmb_frequency = DropDownList(page, "cmb_frequency",
                               {"48000Hz", "44100Hz", "32000Hz", "22050Hz",
                                "11025Hz", "8000Hz"},
                               1);
  frequencyRow->addWidget(CaptionOf(cmb_frequency, "Frequency :", page));
  frequencyRow->addWidget(cmb_frequency);
  frequencyRow->addStretch();
  column->addLayout(frequencyRow);

  auto *channels = Named(new QGroupBox(" Channels ", page), "GroupBox1");
  auto *channelRow = new QHBoxLayout(channels);
  rbtn_mono = Named(new QRadioButton("Mono", channels), "rbtn_mono");
  rbtn_stereo = Named(new QRadioButton("Stereo", channels), "rbtn_stereo");
  // Channels and bits get separate groups, so a choice in one box leaves the other alone.
  Pair(channels, rbtn_mono, rbtn_stereo);
  rbtn_stereo->setChecked(true);
  channelRow->addWidget(rbtn_mono);
  channelRow->addWidget(rbtn_stereo);
  channelRow->addStretch();
  column->addWidget(channels);

  auto *bits = Named(new QGroupBox(" Bits ", page), "GroupBox2");
  auto *bitsRow = new QHBoxLayout(bits);
  rbtn_8bits = Named(new QRadioButton("8 bits", bits), "rbtn_8bits");
  rbtn_16bits = Named(new QRadioButton("16 bits", bits), "rbtn_16bits");
  Pair(bits, rbtn_8bits, rbtn_16bits);
  rbtn_16bits->setChecked(true);
  bitsRow->addWidget(rbtn_8bits);
  bitsRow->addWidget(rbtn_16bits);
  bitsRow->addStretch();
  column->addWidget(bits);
  column->addStretch();
}

void TSetForm::BuildMp3Tab(QWidget *page) {
  const platform::TFormScale scale = platform::TFormScale::Of(*this);
  auto *grid = new QGridLayout(page);
  grid->setContentsMargins(scale.Margins(10, 8, 10, 8));
  grid->setVerticalSpacing(scale.Y(4));

  rbtn_cbr = Named(new QRadioButton("CBR(Constant Bit Rate)", page), "rbtn_cbr");
  rbtn_vbr = Named(new QRadioButton("VBR(Variable Bit Rate)", page), "rbtn_vbr");
  // Both buttons sit directly on the page, with the controls they govern beside and below them;
  // the group ties them together regardless of layout.
  Pair(page, rbtn_cbr, rbtn_vbr);
  rbtn_cbr->setChecked(true);

  auto *bitRateRow = new QHBoxLayout;
  bitRateRow->addWidget(rbtn_cbr);
  // Index 5 is "128", counting from 0 at "320". The list for the maximum bit rate below is
  // shorter, so an index is not interchangeable between the two beyond their common first five
  // entries.
  cmb_bitrate = DropDownList(page, "cmb_bitrate",
                             {"320", "256", "224", "192", "160", "128", "96",
                              "64", "48", "32"},
                             5);
  bitRateRow->addWidget(CaptionOf(cmb_bitrate, "BitRate", page));
  bitRateRow->addWidget(cmb_bitrate);
  bitRateRow->addStretch();
  grid->addLayout(bitRateRow, 0, 0, 1, 2);
  grid->addWidget(rbtn_vbr, 1, 0, 1, 2);

  auto *vbrFrame = Named(new QFrame(page), "Bevel1");
  vbrFrame->setFrameShape(QFrame::StyledPanel);
  auto *vbrGrid = new QGridLayout(vbrFrame);
  vbrGrid->setContentsMargins(scale.Margins(8, 4, 8, 4));
  cmb_maxbitrate = DropDownList(vbrFrame, "cmb_maxbitrate",
                                {"320", "256", "224", "192", "160"}, 0);
  vbrGrid->addWidget(CaptionOf(cmb_maxbitrate, "Max Bitrate", vbrFrame), 0, 0);
  // The three VBR controls start disabled because CBR is checked above; rbtn_vbrClick enables them
  // together.
  cmb_maxbitrate->setEnabled(false);
  vbrGrid->addWidget(cmb_maxbitrate, 0, 1);
  auto *qualityRow = new QHBoxLayout;
  trc_vbrquality = Named(new QSlider(Qt::Horizontal, vbrFrame), "trc_vbrquality");
  vbrGrid->addWidget(CaptionOf(trc_vbrquality, "VBR Quality", vbrFrame), 1, 0);
  qualityRow->addWidget(new QLabel("Best", vbrFrame));
  // The scale runs from 0 at "Best" to 9 at "Poor", so a smaller value means better quality.
  trc_vbrquality->setRange(0, 9);
  trc_vbrquality->setPageStep(1);
  trc_vbrquality->setTickPosition(QSlider::TicksBelow);
  trc_vbrquality->setTickInterval(1);
  trc_vbrquality->setValue(4);
  trc_vbrquality->setEnabled(false);
  qualityRow->addWidget(trc_vbrquality);
  qualityRow->addWidget(new QLabel("Poor", vbrFrame));
  vbrGrid->addLayout(qualityRow, 1, 1);
  chk_writevbrheader =
      Named(new QCheckBox("Write VBR header", vbrFrame), "chk_writevbrheader");
  chk_writevbrheader->setEnabled(false);
  vbrGrid->addWidget(chk_writevbrheader, 2, 0, 1, 2);
  grid->addWidget(vbrFrame, 2, 0, 1, 2);

  auto *formatGrid = new QGridLayout;
  // Unlike the list on the WAV page, this one has three entries, so the valid indexes are 0 to 2.
  cmb_samplingrate = DropDownList(page, "cmb_samplingrate",
                                  {"48000Hz", "44100Hz", "32000Hz"}, 1);
  formatGrid->addWidget(CaptionOf(cmb_samplingrate, "Sampling Rate :", page), 0, 0);
  formatGrid->addWidget(cmb_samplingrate, 0, 1);
  cmb_mode = DropDownList(page, "cmb_mode",
                          {"Stereo", "J-Stereo", "Mono", "DualChannel"}, 0);
  formatGrid->addWidget(CaptionOf(cmb_mode, "Mode :", page), 1, 0);
  formatGrid->addWidget(cmb_mode, 1, 1);
  cmb_quality =
      DropDownList(page, "cmb_quality", {"Normal", "Low", "High", "Voice"}, 0);
  formatGrid->addWidget(CaptionOf(cmb_quality, "Quality :", page), 2, 0);
  formatGrid->addWidget(cmb_quality, 2, 1);
  grid->addLayout(formatGrid, 3, 0);

  auto *flags = new QVBoxLayout;
  chk_copyright = Named(new QCheckBox("Copyright", page), "chk_copyright");
  chk_original = Named(new QCheckBox("Original", page), "chk_original");
  chk_private = Named(new QCheckBox("Private", page), "chk_private");
  chk_crc = Named(new QCheckBox("CRC", page), "chk_crc");
  chk_crc->setChecked(true);
  for (QCheckBox *c : {chk_copyright, chk_original, chk_private, chk_crc})
    flags->addWidget(c);
  grid->addLayout(flags, 3, 1);
}

void TSetForm::BuildOpusTab(QWidget *page) {
  const platform::TFormScale scale = platform::TFormScale::Of(*this);
  auto *grid = new QGridLayout(page);
  grid->setContentsMargins(scale.Margins(16, 16, 16, 16));
  grid->setVerticalSpacing(scale.Y(14));
  Sedt_opusbitrate = Named(new QSpinBox(page), "Sedt_opusbitrate");
  grid->addWidget(CaptionOf(Sedt_opusbitrate, "BitRate :", page), 0, 0);
  // The arrows move in steps of 8, from 96 to 104, but a typed value in between, such as 100, is
  // accepted as well. The suffix is display only and does not enter value().
  Sedt_opusbitrate->setRange(32, 256);
  Sedt_opusbitrate->setSingleStep(8);
  Sedt_opusbitrate->setSuffix(" kbit/s");
  Sedt_opusbitrate->setValue(96);
  grid->addWidget(Sedt_opusbitrate, 0, 1);
  grid->addWidget(new QLabel("Sampling Rate :", page), 1, 0);
  // Plain labels, not controls: this page contributes just the bit rate to the saved settings.
  grid->addWidget(new QLabel("48000Hz", page), 1, 1);
  grid->addWidget(new QLabel("Channels :", page), 2, 0);
  grid->addWidget(new QLabel("as on the WAV tab", page), 2, 1);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(3, 1);
}

// Makes a radio button match a stored flag, including the case where no button of its group is
// checked. Checking goes through the exclusive group, which unchecks the others by itself.
void TSetForm::SetRadioChecked(QRadioButton *button, bool checked) {
  if (checked) {
    button->setChecked(true);
    return;
  }
  // An exclusive group keeps its checked button; to uncheck it alone the
  // group lets go for a moment.
  QButtonGroup *group = button->group();
  if (group)
    group->setExclusive(false);
  button->setChecked(false);
  // Turning exclusivity back on does not check a button, so the group may stay without a choice
  // until the next click.
  if (group)
    group->setExclusive(true);
}

// The order MP3, WAV, FLAC, Opus is shared with ShowOutputFormat, which pairs flags and buttons by
// position; change both together.
TOutputFormatChoice TSetForm::OutputFormatShown() const {
  return {rbtn_MP3->isChecked(), rbtn_WAV->isChecked(), rbtn_FLAC->isChecked(),
          rbtn_Opus->isChecked()};
}

void TSetForm::ShowOutputFormat(const TOutputFormatChoice &checked) {
  const std::array<QRadioButton *, 4> buttons{rbtn_MP3, rbtn_WAV, rbtn_FLAC, rbtn_Opus};
  // When several flags are true, the last one wins, because checking a button unchecks those
  // before it: MP3 and FLAC both true end with FLAC. With all flags false no format stays checked.
  for (std::size_t i = 0; i < buttons.size(); ++i)
    SetRadioChecked(buttons[i], checked[i]);
}

bool TSetForm::AutoStopShown() const { return chk_AutoStop->isChecked(); }

// A change of state emits toggled, so the seconds field is enabled or disabled along with the box.
// Settings stays as it is until SaveSettings runs.
void TSetForm::ShowAutoStop(bool on) { chk_AutoStop->setChecked(on); }

void TSetForm::FormCreate() { LoadSettings(); }

// Copies Settings into the controls and leaves Settings itself untouched. Handlers run just for
// the controls whose state changes, which is why the callers follow it with ApplyEnablingRules.
void TSetForm::ShowSettings() {
  SetRadioChecked(rbtn_MP3, Settings.OutputMp3);
  SetRadioChecked(rbtn_WAV, Settings.OutputWav);
  SetRadioChecked(rbtn_FLAC, Settings.OutputFlac);
  SetRadioChecked(rbtn_Opus, Settings.OutputOpus);
  ShowSavePath(Settings.SavePath);
  chk_AutoStop->setChecked(Settings.AutoStop);
  // The spin box clamps to its range: a stored 0 shows as 1, and that is what a later OK saves.
  // The slider and the Opus bit rate clamp in the same way.
  Sedt_AutoStopTime->setValue(Settings.AutoStopTime);
  SetListIndex(cmb_frequency, Settings.Frequency);
  SetRadioChecked(rbtn_mono, Settings.ChannelsMono);
  SetRadioChecked(rbtn_stereo, Settings.ChannelsStereo);
  SetRadioChecked(rbtn_8bits, Settings.Bits8Bits);
  SetRadioChecked(rbtn_16bits, Settings.Bits16Bits);
  SetRadioChecked(rbtn_cbr, Settings.Cbr);
  SetListIndex(cmb_bitrate, Settings.BitRate);
  SetRadioChecked(rbtn_vbr, Settings.Vbr);
  SetListIndex(cmb_maxbitrate, Settings.MaxBitRate);
  trc_vbrquality->setValue(Settings.VbrQuality);
  chk_writevbrheader->setChecked(Settings.WriteVbrHeader);
  SetListIndex(cmb_samplingrate, Settings.SamplingRate);
  SetListIndex(cmb_mode, Settings.Mode);
  SetListIndex(cmb_quality, Settings.Quality);
  chk_copyright->setChecked(Settings.Copyright);
  chk_original->setChecked(Settings.Original);
  chk_private->setChecked(Settings.Private);
  chk_crc->setChecked(Settings.Crc);
  Sedt_opusbitrate->setValue(Settings.OpusBitRate);
  chk_namebydate->setChecked(Settings.NameByDate);
  Edt_nametemplate->setText(QString::fromStdString(Settings.NameTemplate));
}

// Takes the marks from Settings rather than from the controls, so edits not yet confirmed with OK
// do not show in the menu.
void TSetForm::SetMenuCheckMarks() {
  menu_.M_MP3->setChecked(Settings.OutputMp3);
  menu_.M_WAV->setChecked(Settings.OutputWav);
  menu_.M_FLAC->setChecked(Settings.OutputFlac);
  menu_.M_Opus->setChecked(Settings.OutputOpus);
  menu_.M_AutoStop->setChecked(Settings.AutoStop);
}

// Brings the enabled states in line with the checked buttons after a load. The signals alone do
// not suffice: if CBR was checked before and is checked again, toggled is not emitted. With
// neither CBR nor VBR checked, the bit rate controls keep the state they had.
void TSetForm::ApplyEnablingRules() {
  if (rbtn_cbr->isChecked())
    rbtn_cbrClick();
  if (rbtn_vbr->isChecked())
    rbtn_vbrClick();
  Sedt_AutoStopTime->setEnabled(chk_AutoStop->isChecked());
  chk_namebydateClick();
}

// Collects the controls into a new record and changes nothing. Disabled controls are read too, so
// the VBR values survive a save made with CBR chosen.
TRecorderSettings TSetForm::ControlValues() const {
  // The spin edit reads a text that is not a number as its minimum, and a
  // number as it would stand after leaving the field.
  bool number = false;
  // Parses the text itself, because the spin box may hold typing it has not taken over yet. With
  // the range 1 to 36000, an empty text gives 1, and so does a parsed 0.
  const int typed = Sedt_AutoStopTime->cleanText().toInt(&number);
  const int autoStopTime =
      number ? std::clamp(typed, Sedt_AutoStopTime->minimum(),
                          Sedt_AutoStopTime->maximum())
             : Sedt_AutoStopTime->minimum();
  // Designated initializers have to follow the order in which the fields are declared, which is
  // why the FLAC and Opus flags stand far from the MP3 and WAV ones. A new field needs its line at
  // the matching place.
  return TRecorderSettings{
      .OutputMp3 = rbtn_MP3->isChecked(),
      .OutputWav = rbtn_WAV->isChecked(),
      .SavePath = SavePathText(),
      .AutoStop = chk_AutoStop->isChecked(),
      .AutoStopTime = autoStopTime,
      .Frequency = cmb_frequency->currentIndex(),
      .ChannelsMono = rbtn_mono->isChecked(),
      .ChannelsStereo = rbtn_stereo->isChecked(),
      .Bits8Bits = rbtn_8bits->isChecked(),
      .Bits16Bits = rbtn_16bits->isChecked(),
      .Cbr = rbtn_cbr->isChecked(),
      .BitRate = cmb_bitrate->currentIndex(),
      .Vbr = rbtn_vbr->isChecked(),
      .MaxBitRate = cmb_maxbitrate->currentIndex(),
      .VbrQuality = trc_vbrquality->value(),
      .WriteVbrHeader = chk_writevbrheader->isChecked(),
      .SamplingRate = cmb_samplingrate->currentIndex(),
      .Mode = cmb_mode->currentIndex(),
      .Quality = cmb_quality->currentIndex(),
      .Copyright = chk_copyright->isChecked(),
      .Original = chk_original->isChecked(),
      .Private = chk_private->isChecked(),
      .Crc = chk_crc->isChecked(),
      .OutputFlac = rbtn_FLAC->isChecked(),
      .OutputOpus = rbtn_Opus->isChecked(),
      .OpusBitRate = Sedt_opusbitrate->value(),
      .NameByDate = chk_namebydate->isChecked(),
      .NameTemplate = Edt_nametemplate->text().toStdString(),
  };
}

// Serves both construction and Cancel. The record must be read first, since the next two steps
// copy from it, and the enabling rules need the controls already set.
void TSetForm::LoadSettings() {
  ReadSettingsFile(Settings);
  ShowSettings();
  SetMenuCheckMarks();
  ApplyEnablingRules();
}

// Takes effect without OK: the file and Settings are both replaced here, so a Cancel afterwards
// reloads the defaults rather than the earlier values.
void TSetForm::RestoreDefaults() {
  const TRecorderSettings defaults = DefaultSettings();
  WriteSettingsFile(defaults);
  Settings = defaults;
  ShowSettings();
  SetMenuCheckMarks();
  ApplyEnablingRules();
}

// Does not check the save directory; BitBtn1Click has done that and put the final path in the
// field. The controls need no refresh, as the values come from them.
void TSetForm::SaveSettings() {
  const TRecorderSettings values = ControlValues();
  // The file is written before the record is replaced, so Settings would keep its old values if
  // the write threw an exception.
  WriteSettingsFile(values);
  Settings = values;
  SetMenuCheckMarks();
}

void TSetForm::ShowSavePath(const std::string &path) {
  // Keeps the path's original bytes, since decoding to text can lose those that are not valid in
  // the file name encoding. SavePathText needs them to give back the exact path.
  SavePathBytes = path;
  Edt_savedirectory->setText(
      QFile::decodeName(QByteArray(path.data(), qsizetype(path.size()))));
}

std::string TSetForm::SavePathText() const {
  const QString text = Edt_savedirectory->text();
  // Compares the field with the decoded form of the kept bytes. If they agree, the user has not
  // altered the path and the original bytes are returned, even where a byte was shown as a
  // replacement character. An edited text is returned as UTF-8.
  if (text == QFile::decodeName(QByteArray(SavePathBytes.data(),
                                           qsizetype(SavePathBytes.size()))))
    return SavePathBytes;
  return text.toStdString();
}

// Reports the failure and puts the cursor back into the path field. The dialog stays open because
// BitBtn1Click returns after this without calling accept().
void TSetForm::RefuseSaveDirectory() {
  platform::MessageBoxA(this, "Cannot create output folder.",
                        platform::ApplicationTitle(),
                        platform::MB_ICONWARNING | platform::MB_OK);
  Edt_savedirectory->setFocus();
}

void TSetForm::BitBtn1Click() {
  // Trimming comes before expansion, as "~/" is recognised just at the very start: " ~/Music"
  // would otherwise keep its tilde.
  std::string t = ExpandHome(Trimmed(SavePathText()));
  // An absolute path is required, so "Music" is refused, and so is a lone "~", which ExpandHome
  // leaves alone.
  if (t.empty() || !t.starts_with('/')) {
    RefuseSaveDirectory();
    return;
  }
  // Nothing has been saved at this point; a folder that cannot be created leaves the file,
  // Settings and the typed text unchanged.
  if (!platform::ForceDirectories(t) || !platform::DirectoryExists(t)) {
    RefuseSaveDirectory();
    return;
  }
  // File names are appended to the directory without a separator, as PlayBtnClick does, so "/rec"
  // becomes "/rec/" and "/" stays as it is.
  if (!t.ends_with('/'))
    t += '/';
  // Must come before SaveSettings, which reads the path back through SavePathText; without it the
  // untrimmed, unexpanded text would be stored.
  ShowSavePath(t);
  SaveSettings();
  accept();
}

void TSetForm::BitBtn2Click() { RestoreDefaults(); }

void TSetForm::BitBtn3Click() {
  // The dialog may be shown again, so the controls go back to the saved values before it closes.
  LoadSettings();
  reject();
}

void TSetForm::Button1Click() {
  // The browser opens where the edit field points, or as near to it as
  // the folders exist.
  const std::string folder =
      BrowseForFolder(this, "Select Output folder:",
                      ExpandHome(Trimmed(SavePathText())));
  // An empty result leaves the field as it was. A chosen folder replaces both text and kept bytes,
  // but is not saved until OK.
  if (!folder.empty())
    ShowSavePath(folder);
}

// The mirror image of rbtn_vbrClick: each sets all four dependent controls, so the outcome does
// not depend on the earlier state. Disabled controls keep their values for a switch back.
void TSetForm::rbtn_cbrClick() {
  cmb_bitrate->setEnabled(true);
  cmb_maxbitrate->setEnabled(false);
  trc_vbrquality->setEnabled(false);
  chk_writevbrheader->setEnabled(false);
}

void TSetForm::rbtn_vbrClick() {
  cmb_bitrate->setEnabled(false);
  cmb_maxbitrate->setEnabled(true);
  trc_vbrquality->setEnabled(true);
  chk_writevbrheader->setEnabled(true);
}

void TSetForm::chk_AutoStopClick() {
  Sedt_AutoStopTime->setEnabled(chk_AutoStop->isChecked());
}

void TSetForm::chk_namebydateClick() {
  Edt_nametemplate->setEnabled(chk_namebydate->isChecked());
}

// The base dialog would reject on Escape. Accepting the event here ends its handling, while other
// keys go on to the base class, where Enter still reaches the default button.
void TSetForm::keyPressEvent(QKeyEvent *event) {
  // No button answers Escape: the dialog stays open.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TSetForm::showEvent(QShowEvent *event) {
  // Centres the dialog in the part of the screen that panels and docks leave free, at each show.
  // For a 1920x1040 area at 0,0 and a 395x311 dialog, the centres 959,519 and 197,155 place it at
  // 762,364. Without a screen the position is left alone.
  if (const QScreen *screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

} // namespace qm
