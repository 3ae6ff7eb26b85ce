/*
 * Keeps a process-wide table from handles to message windows and delivers messages to them in two
 * ways. Posting wraps the message in a Qt event that the target's thread later unwraps, while
 * sending looks the target up and calls it at once. Both end in Dispatch, the one place where the
 * window procedure runs.
 */
#include "platform/Messages.h"

#include "platform/ErrorReport.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

const QEvent::Type kWindowMessageEvent =
    static_cast<QEvent::Type>(QEvent::registerEventType());

struct WindowMessageEvent final : QEvent {
  WindowMessageEvent(UINT m, WPARAM w, LPARAM l)
      : QEvent(kWindowMessageEvent), msg(m), wParam(w), lParam(l) {}
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Handles are never reused, so a late message for a destroyed target cannot
// reach a newer one. Posting happens under the lock, so a target is never
// destroyed between the lookup and the post.
struct Registry {
  std::mutex mutex;
  // Counting starts at 1, so 0 never names a target.
  HWND next = 1;
  std::unordered_map<HWND, MessageWindow *> targets;
};

Registry &registry() {
  static Registry r;
  return r;
}

} // namespace

MessageWindow::MessageWindow(WindowProc proc, QObject *parent)
    : QObject(parent), proc_(std::move(proc)) {
  auto &r = registry();
  std::lock_guard lock(r.mutex);
  handle_ = r.next++;
  r.targets.emplace(handle_, this);
}

MessageWindow::~MessageWindow() {
  auto &r = registry();
  std::lock_guard lock(r.mutex);
  r.targets.erase(handle_);
}

bool MessageWindow::event(QEvent *e) {
  // Other events, such as timers and deferred deletion, still need QObject's own handling.
  if (e->type() != kWindowMessageEvent)
    return QObject::event(e);
  const auto *m = static_cast<WindowMessageEvent *>(e);
  Dispatch(m->msg, m->wParam, m->lParam);
  return true;
}

LRESULT MessageWindow::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Stays 0 when the procedure throws before its result is assigned.
  LRESULT result = 0;
  RunHandler([&] { result = proc_(msg, wParam, lParam); });
  return result;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto &r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.targets.find(hwnd);
  if (it == r.targets.end())
    return FALSE;
  // Qt takes ownership of the event and deletes it after delivery, or discards it if the target is
  // destroyed first.
  QCoreApplication::postEvent(it->second,
                              new WindowMessageEvent(msg, wParam, lParam));
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MessageWindow *target = nullptr;
  {
    // The lock covers only the lookup. The procedure may itself post messages or create and
    // destroy message windows, which would lock this non-recursive mutex a second time.
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.targets.find(hwnd);
    if (it == r.targets.end())
      return 0;
    target = it->second;
  }
  return target->Dispatch(msg, wParam, lParam);
}

} // namespace platform
