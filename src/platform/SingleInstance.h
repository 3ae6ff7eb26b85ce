// Finding a window of another running instance by its class name, and being
// found. A window class here names a per-user local socket: the instance
// whose main window has the class listens on it, and another process that
// finds the class connects to it to post its one message.
#pragma once

#include "platform/Types.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

class QLocalServer;

namespace platform {

// The window-creation parameters that a form may change before its window
// exists. The class name is zero-terminated; the rest is zero-filled.
struct TCreateParams {
  std::array<char, 64> WinClassName{};
};

// A top-level window of another process.
class ForeignWindow {
public:
  virtual ~ForeignWindow() = default;
  // TRUE when the message was handed over.
  virtual BOOL PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// The window of that class in another running instance of this user's, or
// null when none runs. Only a socket this user owns is taken for one.
std::unique_ptr<ForeignWindow> FindWindowA(std::string_view className);

// Why starts of this user's cannot find each other by className: empty when
// they can. Without a runtime directory the socket lies in a directory of the
// user's own under the temporary directory; one that is not the user's alone
// is never used, and the text names it.
std::string InstanceDetectionProblem(std::string_view className);

// Whether a WindowClass of this process serves className; the running
// instance that FindWindowA finds is then this process itself.
bool ServedHere(std::string_view className);

// While it lives, other processes find this process by className. The one
// message accepted posts acceptedMessage to target with both parameters 0;
// anything else that arrives is ignored. A socket left by an instance that
// did not end cleanly is replaced; one that a live instance serves is left
// alone, and then this process is simply not found; so it is when another
// user's file has the socket's name. Of two processes that claim the class
// at the same time, one serves.
class WindowClass {
public:
  WindowClass(std::string_view className, HWND target, UINT acceptedMessage);
  ~WindowClass();
  WindowClass(const WindowClass &) = delete;
  WindowClass &operator=(const WindowClass &) = delete;

  bool Serving() const;

private:
  std::string className_;
  std::unique_ptr<QLocalServer> server_;
};

} // namespace platform
