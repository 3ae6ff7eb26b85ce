// Window messages between the parts of the program and from other threads.
//
// A handle (HWND) names a registered message target. PostMessage may be called
// from any thread: it queues the message into the Qt event loop of the thread
// that owns the target, so the target's window procedure always runs there.
// A message posted to a target that has gone away is dropped.
#pragma once

#include "platform/Types.h"

#include <QObject>

#include <functional>

namespace platform {

constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_HOTKEY = 0x0312;
constexpr UINT WM_USER = 0x0400;
constexpr UINT MM_WIM_OPEN = 0x03BE;
constexpr UINT MM_WIM_CLOSE = 0x03BF;
constexpr UINT MM_WIM_DATA = 0x03C0;
constexpr UINT MM_MIXM_LINE_CHANGE = 0x03D0;
constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x03D1;

using WindowProc = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

// A hidden message window: the target of posted messages, handled by its
// window procedure on the thread that created it. An exception that leaves the
// window procedure is shown through the standard error report. In the
// program each is a Qt child of the object whose procedure it runs, which
// deletes it; nothing else owns one.
class MessageWindow final : public QObject {
public:
  explicit MessageWindow(WindowProc proc, QObject *parent = nullptr);
  ~MessageWindow() override;
  MessageWindow(const MessageWindow &) = delete;
  MessageWindow &operator=(const MessageWindow &) = delete;

  HWND Handle() const { return handle_; }

  // Runs the window procedure; an exception is reported and gives 0.
  LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);

protected:
  bool event(QEvent *e) override;

private:
  WindowProc proc_;
  HWND handle_;
};

// Thread-safe; returns FALSE when no target has that handle.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Calls the target's window procedure on the calling thread; 0 when no target
// has that handle. Only for the target's own thread.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace platform
