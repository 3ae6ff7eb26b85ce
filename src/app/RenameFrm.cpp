#include "app/RenameFrm.h"

#include "app/RecordingsList.h"
#include "common/PubUnit.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/FormScale.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>
#include <string_view>

namespace qm {
namespace {

using platform::ToQString;
using platform::ToStdString;

int Length(const std::string &text) { return int(text.size()); }

} // namespace

TRenameForm::TRenameForm(QWidget *owner, QTreeWidget &listView)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Edit1(new QLineEdit(this)), btn_OK(new QPushButton("&OK", this)),
      btn_Cancel(new QPushButton("&Cancel", this)), ListView(listView) {
  setWindowTitle("Rename");
  const platform::TFormScale scale = platform::TFormScale::Of(*this);
  Edit1->setMinimumSize(scale.Size(233, 21));
  btn_OK->setMinimumSize(scale.Size(49, 25));
  btn_Cancel->setMinimumSize(scale.Size(49, 25));
  // The name across the window; the two buttons centred below it.
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(scale.Margins(16, 16, 16, 11));
  column->setSpacing(scale.Y(12));
  column->addWidget(Edit1);
  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(scale.X(15));
  buttons->addStretch();
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_Cancel);
  buttons->addStretch();
  column->addLayout(buttons);
  platform::FixLaidOutSize(*this, {265, 85});
  // Neither button answers Enter; Esc is swallowed in keyPressEvent.
  btn_OK->setAutoDefault(false);
  btn_Cancel->setAutoDefault(false);
  setTabOrder(Edit1, btn_OK);
  setTabOrder(btn_OK, btn_Cancel);
  Edit1->installEventFilter(this);
  connect(btn_OK, &QPushButton::clicked, this, [this] { btn_OKClick(); });
  connect(btn_Cancel, &QPushButton::clicked, this, [this] { btn_CancelClick(); });
}

void TRenameForm::Edit1KeyPress(char32_t &Key) {
  constexpr std::u32string_view blocked = U"'*/:<>?\\|";
  if (blocked.find(Key) != std::u32string_view::npos)
    Key = 0;
}

void TRenameForm::btn_OKClick() {
  // Nothing to do without a name. A text of blanks only counts as none:
  // it would leave just the old extension, a hidden file here.
  if (TrimText(ToStdString(Edit1->text())).empty())
    return;

  // One leading dot goes; a lone dot is no name. The edit shows what is
  // left, as the name will be.
  std::string text = TrimText(ToStdString(Edit1->text()));
  if (LeftText(text, 1) == ".") {
    if (text == ".")
      return;
    Edit1->setText(ToQString(MidText(text, 2, Length(text) - 1)));
  }
  // The same for one trailing dot, on the text as it now stands.
  text = TrimText(ToStdString(Edit1->text()));
  if (RightText(text, 1) == ".") {
    if (text == ".")
      return;
    Edit1->setText(ToQString(LeftText(text, Length(text) - 1)));
  }

  QTreeWidgetItem *row = FirstSelectedRow(ListView);
  if (!row)
    return;
  const TRecordingEntry entry = EntryOfRow(*row);

  // The file as the row names it.
  const std::string oldPath = FullPath(entry);
  if (FileInUse && FileInUse(oldPath)) {
    RefuseFileInUse(oldPath);
    return;
  }

  // The file keeps its type: another extension gets the old one added.
  text = TrimText(ToStdString(Edit1->text()));
  const std::string newExtension = LowerExtension(text);
  const std::string oldExtension = LowerExtension(entry.FileName);
  const std::string newName = newExtension != oldExtension ? text + oldExtension : text;
  const std::string newPath = entry.SaveDirectory + newName;

  // An existing file is never replaced; the dialog stays open. The message's
  // words, "alresdy" and the missing blank after "exists." included, are the
  // program's own text as its users know it, and are kept as they stand.
  if (platform::FileExists(newPath)) {
    platform::MessageBoxA(this,
                          "Cannot rename " + newName +
                              " : A file with the name you specified alresdy "
                              "exists.specify a different filename.",
                          "Error Renaming File",
                          platform::MB_OK | platform::MB_ICONERROR);
    return;
  }

  // The row follows the file only once the file has its new name.
  if (!platform::MoveFileA(oldPath, newPath)) {
    platform::MessageBoxA(this,
                          "Cannot rename " + entry.FileName + " to " + newName +
                              " : The file could not be renamed.",
                          "Error Renaming File",
                          platform::MB_OK | platform::MB_ICONERROR);
    return;
  }
  SetRowFileName(*row, newName);
  accept();
}

void TRenameForm::btn_CancelClick() { reject(); }

void TRenameForm::RefuseFileInUse(std::string_view path) {
  platform::MessageBoxA(this,
                        FileListText("This file is being recorded and could not be "
                                     "renamed:",
                                     {std::string(path)}),
                        platform::ApplicationTitle(),
                        platform::MB_OK | platform::MB_ICONERROR);
}

bool TRenameForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched != Edit1 || event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  const QString typed = static_cast<QKeyEvent *>(event)->text();
  QString passed;
  for (const char32_t c : typed.toUcs4()) {
    char32_t key = c;
    Edit1KeyPress(key);
    if (key != 0)
      passed += QString::fromUcs4(&key, 1);
  }
  if (passed == typed)
    return false;
  if (!passed.isEmpty())
    Edit1->insert(passed);
  return true;
}

void TRenameForm::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

int TRenameForm::Ask(const std::string &fileName) {
  Edit1->setText(ToQString(fileName));
  return exec();
}

void TRenameForm::showEvent(QShowEvent *event) {
  // Placed at the centre of the window that owns it.
  if (QWidget *owner = parentWidget())
    move(owner->frameGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

} // namespace qm
