/*
 * Gives a millisecond count from the steady clock, or from a replacement function kept in one
 * process-wide slot.
 */
#include "platform/TickCount.h"

#include <chrono>
#include <utility>

namespace platform {
namespace {

std::function<DWORD()> &source() {
  static std::function<DWORD()> s;
  return s;
}

} // namespace

DWORD GetTickCount() {
  if (source())
    return source()();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits: after 4294967295 ms, about 49.7 days, the count goes on from
  // 0.
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetTickCountSource(std::function<DWORD()> s) { source() = std::move(s); }

} // namespace platform
