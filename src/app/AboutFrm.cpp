/*
 * Builds the About dialog in code and sends clicks on its two address labels to the shell. The
 * constructor creates the widgets, colours the labels and lays everything out. After that the
 * dialog lives on events: a show event rereads the version text, a palette change recolours the
 * links, and a left-button release on either label opens its link. The labels are plain QLabels
 * with no click signal of their own, so the dialog watches them through an event filter.
 */
#include "app/AboutFrm.h"

#include "app/Links.h"
#include "app/ToolPictures.h"
#include "platform/IniFile.h"
#include "platform/FormScale.h"
#include "platform/ProgramFiles.h"
#include "platform/Shell.h"
#include "platform/Text.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {
namespace {

// The address a link shows: the web page without its scheme and closing
// slash, the mail address without "mailto:".
QString AddressText(std::string_view link) {
  // Matched without regard to case, and the loop stops after the first hit, so one scheme at most
  // comes off; for "mailto:" that is the first 7 characters. A link with no known scheme is shown
  // as it stands, apart from a closing slash.
  QString text = platform::ToQString(link);
  for (const char *scheme : {"mailto:", "https://", "http://"})
    if (text.startsWith(scheme, Qt::CaseInsensitive)) {
      text.remove(0, qsizetype(std::char_traits<char>::length(scheme)));
      break;
    }
  if (text.endsWith('/'))
    text.chop(1);
  return text;
}

// A link label: the address in the palette's link colour, with a hand
// cursor; the colour follows the theme (see ShowLinkColours).
QLabel *LinkLabel(QWidget *parent, const char *name, std::string_view link) {
  auto *label = new QLabel(AddressText(link), parent);
  label->setObjectName(name);
  label->setCursor(Qt::PointingHandCursor);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

void OpenLink(std::string_view link) {
  platform::ShellExecuteA(nullptr, "Open", link, "", "", platform::SW_SHOWNORMAL);
}

} // namespace

TAboutForm::TAboutForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("AboutForm");
  setWindowTitle("About");
  const platform::TFormScale scale = platform::TFormScale::Of(*this);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  // The picture and its label are both a fixed 32 pixels; the text sizes and margins go through
  // scale instead.
  Image1->setPixmap(ProgramIcon(32));
  Image1->setFixedSize(32, 32);

  // The default text only stands in until FormShow sets the text for the first showing.
  Label7 = new QLabel(kDefaultVersion, this);
  Label7->setObjectName("Label7");
  // Starts from the dialog's own font, so only weight and size differ from the other labels.
  QFont bold = font();
  bold.setBold(true);
  bold.setPixelSize(scale.Y(13));
  Label7->setFont(bold);
  Label7->setMinimumSize(scale.Size(246, 16));

  Label8 = new QLabel("Quillmarsh (c) 2003. Write to us or visit us:", this);
  Label8->setObjectName("Label8");
  Label8->setAlignment(Qt::AlignCenter);

  Label10 = LinkLabel(this, "Label10", SupportMailLink);
  Label9 = LinkLabel(this, "Label9", HomePageLink);
  // Without these filters eventFilter would see nothing of the labels' mouse events and the links
  // would not react.
  Label10->installEventFilter(this);
  Label9->installEventFilter(this);
  // Both labels must exist by now, since ShowLinkColours goes through both pointers.
  ShowLinkColours();

  btn_OK = new QPushButton("&OK", this);
  btn_OK->setObjectName("btn_OK");
  btn_OK->setMinimumSize(scale.Size(57, 25));
  btn_OK->setDefault(true);

  // The icon with the product line beside it; under them the credit, the
  // two links and the button, each centred.
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(scale.Margins(15, 9, 15, 12));
  column->setSpacing(scale.Y(3));
  auto *head = new QHBoxLayout;
  head->setSpacing(scale.X(7));
  head->addWidget(Image1, 0, Qt::AlignTop);
  head->addWidget(Label7, 1, Qt::AlignVCenter);
  column->addLayout(head);
  column->addWidget(Label8, 0, Qt::AlignHCenter);
  column->addWidget(Label10, 0, Qt::AlignHCenter);
  column->addWidget(Label9, 0, Qt::AlignHCenter);
  // Takes up any spare height, which keeps the button at the bottom edge.
  column->addStretch(1);
  column->addWidget(btn_OK, 0, Qt::AlignHCenter);
  platform::FixLaidOutSize(*this, {321, 157});
  connect(btn_OK, &QPushButton::clicked, this, [this] { btn_OKClick(); });
}

// The colour is read from the dialog's palette, which follows the theme, and not from the label's,
// where an earlier call has already overridden it. WindowText is the role a QLabel draws plain
// text in. Setting a label's palette notifies the label, not the dialog, so changeEvent does not
// call itself through here.
void TAboutForm::ShowLinkColours() {
  for (QLabel *link : {Label10, Label9}) {
    QPalette colours = link->palette();
    colours.setColor(QPalette::WindowText, palette().color(QPalette::Link));
    link->setPalette(colours);
  }
}

void TAboutForm::changeEvent(QEvent *event) {
  if (event->type() == QEvent::PaletteChange)
    ShowLinkColours();
  QDialog::changeEvent(event);
}

// FormShow goes first, so the version text is in place before the base class handles the event.
void TAboutForm::showEvent(QShowEvent *event) {
  FormShow();
  QDialog::showEvent(event);
}

// The type test must come before the cast, as other kinds of event pass through here too.
// Returning true ends the handling of a click on a link; everything else goes on to QDialog.
bool TAboutForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    if (watched == Label10) {
      Label10Click();
      return true;
    }
    if (watched == Label9) {
      Label9Click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Read at every showing, so a changed file is seen the next time.
void TAboutForm::FormShow() {
  const platform::IniFile ini(platform::SharedDirectory() + "init.ini");
  // If the entry is missing the default is set again, which also replaces a text read at an
  // earlier showing.
  Label7->setText(QString::fromStdString(
      ini.ReadString("software", "version").value_or(kDefaultVersion)));
}

void TAboutForm::Label10Click() { OpenLink(SupportMailLink); }

void TAboutForm::Label9Click() { OpenLink(HomePageLink); }

void TAboutForm::btn_OKClick() { accept(); }

} // namespace qm
