/*
 * Turns a type word, caption and text into a Qt message box and maps the pressed button back to an
 * ID. Both ways of showing a box ask the one stored answerer first, and while it is set no widget
 * is created. The waiting way runs a nested event loop on a stack box; the other leaves a heap box
 * that is later found again by its parent and object name.
 */
#include "platform/MessageBox.h"

#include "platform/Application.h"
#include "platform/Text.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace platform {
namespace {

MessageBoxAnswerer &answerer() {
  static MessageBoxAnswerer a;
  return a;
}

QMessageBox::Icon IconOf(UINT type) {
  // The icon bits form one number, not separate flags: 0x30 is the warning although it contains
  // the bits of 0x10 and 0x20, so the masked value is compared whole.
  switch (type & MB_ICONMASK) {
  case MB_ICONERROR:
    return QMessageBox::Critical;
  case MB_ICONQUESTION:
    return QMessageBox::Question;
  case MB_ICONWARNING:
    return QMessageBox::Warning;
  case MB_ICONINFORMATION:
    return QMessageBox::Information;
  default:
    return QMessageBox::NoIcon;
  }
}

constexpr const char *kNotWaitingName = "NotWaitingMessageBox";

} // namespace

void SetMessageBoxAnswerer(MessageBoxAnswerer a) { answerer() = std::move(a); }

int MessageBoxA(QWidget *owner, std::string_view text, std::string_view caption,
                UINT type) {
  if (answerer())
    return answerer()(
        MessageBoxRequest{owner, std::string(text), std::string(caption), type});

  QMessageBox box(IconOf(type), ToQString(caption), ToQString(text),
                  QMessageBox::NoButton,
                  owner ? owner : QApplication::activeWindow());
  switch (type & MB_TYPEMASK) {
  case MB_YESNO: {
    box.addButton(QMessageBox::Yes);
    box.addButton(QMessageBox::No);
    box.exec();
    // Whatever is not Yes counts as IDNO, so leaving the box without a click never reads as
    // consent.
    return box.clickedButton() == box.button(QMessageBox::Yes) ? IDYES : IDNO;
  }
  case MB_OKCANCEL: {
    box.addButton(QMessageBox::Ok);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Ok) ? IDOK : IDCANCEL;
  }
  default:
    box.addButton(QMessageBox::Ok);
    box.exec();
    return IDOK;
  }
}

void ShowError(QWidget *owner, std::string_view text) {
  MessageBoxA(owner, text, ApplicationTitle(), MB_OK | MB_ICONERROR);
}

void ShowMessageBox(QWidget *owner, std::string_view text, std::string_view caption,
                    UINT type) {
  if (answerer()) {
    // The answer is dropped because nobody waits for it here.
    answerer()(MessageBoxRequest{owner, std::string(text), std::string(caption), type});
    return;
  }
  auto *box = new QMessageBox(IconOf(type),
                              QString::fromUtf8(caption.data(), qsizetype(caption.size())),
                              QString::fromUtf8(text.data(), qsizetype(text.size())),
                              QMessageBox::Ok, owner);
  box->setObjectName(kNotWaitingName);
  // No pointer to the box is kept, so closing it must also delete it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

void CloseMessageBoxes(QWidget *owner) {
  if (owner == nullptr)
    return;
  // Only direct children with the name match, which leaves out the waiting boxes and those of
  // nested windows. Closing defers the deletion to the event loop, so the list stays valid during
  // the loop.
  for (QMessageBox *box :
       owner->findChildren<QMessageBox *>(kNotWaitingName, Qt::FindDirectChildrenOnly))
    box->close();
}

} // namespace platform
