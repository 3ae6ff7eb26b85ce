// Message boxes. Every box of the program goes through MessageBoxA, so that a
// test can answer it in code (and read its texts) instead of a modal loop.
#pragma once

#include "platform/Types.h"

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace platform {

constexpr UINT MB_OK = 0x00;
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_TYPEMASK = 0x0F;
constexpr UINT MB_ICONMASK = 0xF0;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a modal box owned by owner (the active window when null) and returns
// the button pressed.
int MessageBoxA(QWidget *owner, std::string_view text, std::string_view caption,
                UINT type);

// An error of the program's own: the box with the application title as its
// caption, the error sign and OK.
void ShowError(QWidget *owner, std::string_view text);

// Shows a box owned by owner that does not wait for its OK: the program goes
// on meanwhile. CloseMessageBoxes closes those still open, as a closing
// window must, or they would keep the program running.
void ShowMessageBox(QWidget *owner, std::string_view text, std::string_view caption,
                    UINT type);
void CloseMessageBoxes(QWidget *owner);

struct MessageBoxRequest {
  QWidget *owner;
  std::string text;
  std::string caption;
  UINT type;
};

// While set, boxes are handed to the answerer instead of being shown.
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest &)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

} // namespace platform
