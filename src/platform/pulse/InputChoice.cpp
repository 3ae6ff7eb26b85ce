/*
 * Keeps one process-wide choice behind a mutex, copied out to readers.
 */
#include "platform/pulse/InputChoice.h"

#include <mutex>
#include <utility>

namespace platform::pulse {
namespace {

std::mutex &Guard() {
  static std::mutex mutex;
  return mutex;
}

InputChoice &Current() {
  static InputChoice choice;
  return choice;
}

} // namespace

InputChoice ChosenInput() {
  std::lock_guard lock(Guard());
  // The copy is made before the lock releases, so its three strings belong together.
  return Current();
}

void ChooseInput(InputChoice choice) {
  std::lock_guard lock(Guard());
  Current() = std::move(choice);
}

} // namespace platform::pulse
