#include "app/AboutFrm.h"

#include "app/Links.h"
#include "app/ToolPictures.h"
#include "platform/IniFile.h"
#include "platform/Module.h"
#include "platform/Shell.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace qm {
namespace {

// The address a link shows: the web page without its scheme and closing
// slash, the mail address without "mailto:".
QString AddressText(std::string_view link) {
  QString text = QString::fromUtf8(link.data(), qsizetype(link.size()));
  for (const char *scheme : {"mailto:", "https://", "http://"})
    if (text.startsWith(scheme, Qt::CaseInsensitive)) {
      text.remove(0, qsizetype(std::char_traits<char>::length(scheme)));
      break;
    }
  if (text.endsWith('/'))
    text.chop(1);
  return text;
}

// A blue link label, sized to its text and centred on the designed place.
QLabel *LinkLabel(QWidget *parent, const char *name, std::string_view link,
                  QRect designed) {
  auto *label = new QLabel(AddressText(link), parent);
  label->setObjectName(name);
  label->setStyleSheet("color: blue; background: transparent");
  label->setCursor(Qt::PointingHandCursor);
  label->setAlignment(Qt::AlignCenter);
  const int width = std::max(designed.width(), label->sizeHint().width());
  label->setGeometry(designed.center().x() - width / 2, designed.y(), width,
                     designed.height());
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
  QFont font;
  font.setFamilies({"MS Sans Serif", "Sans Serif"});
  font.setPointSize(8);
  setFont(font);
  setFixedSize(321, 157);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(ProgramIcon(32));
  Image1->setGeometry(15, 9, 32, 32);

  Label7 = new QLabel(kDefaultVersion, this);
  Label7->setObjectName("Label7");
  QFont bold = font;
  bold.setBold(true);
  bold.setPixelSize(13);
  Label7->setFont(bold);
  Label7->setStyleSheet("background: transparent");
  Label7->setGeometry(54, 14, 246, 16);

  Label8 = new QLabel("Quillmarsh (c) 2003. Write to us or visit us:", this);
  Label8->setObjectName("Label8");
  Label8->setStyleSheet("background: transparent");
  Label8->setAlignment(Qt::AlignCenter);
  Label8->setGeometry(51, 44, 251, 13);

  Label10 = LinkLabel(this, "Label10", SupportMailLink, QRect(112, 60, 109, 13));
  Label9 = LinkLabel(this, "Label9", HomePageLink, QRect(106, 76, 121, 13));
  Label10->installEventFilter(this);
  Label9->installEventFilter(this);

  btn_OK = new QPushButton("&OK", this);
  btn_OK->setObjectName("btn_OK");
  btn_OK->setGeometry(133, 120, 57, 25);
  btn_OK->setDefault(true);
  connect(btn_OK, &QPushButton::clicked, this, [this] { btn_OKClick(); });
}

void TAboutForm::showEvent(QShowEvent *event) {
  FormShow();
  QDialog::showEvent(event);
}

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
  const platform::IniFile ini(platform::ExecutableDirectory() + "init.ini");
  Label7->setText(QString::fromStdString(
      ini.ReadString("software", "version").value_or(kDefaultVersion)));
}

void TAboutForm::Label10Click() { OpenLink(SupportMailLink); }

void TAboutForm::Label9Click() { OpenLink(HomePageLink); }

void TAboutForm::btn_OKClick() { accept(); }

} // namespace qm
