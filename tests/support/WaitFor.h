// Waits for a condition that another process brings about, polling every
// 20 ms without running this one's event loop.
#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace qmtest {

// False when the condition did not hold within ms.
inline bool WaitFor(const std::function<bool()> &condition, int ms = 10000) {
  const QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    QThread::msleep(20);
  }
  return true;
}

} // namespace qmtest
