// Runs the event loop for a test while it waits for posted messages, timers
// and the sound server's callbacks.
#pragma once

#include <chrono>
#include <functional>

namespace qmtest {

// Processes messages for time.
void Pump(std::chrono::milliseconds time);
// Processes messages until done() holds; false when it did not within limit.
bool PumpUntil(const std::function<bool()> &done,
               std::chrono::milliseconds limit = std::chrono::seconds(15));

} // namespace qmtest
