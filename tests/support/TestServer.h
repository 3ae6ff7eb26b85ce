// The private sound server the test command starts for the tests labelled
// real: its address in PULSE_SERVER, the FIFO that feeds its microphone in
// QM_TEST_FIFO. Without both such a test skips.
#pragma once

#include <string>

#include <sys/types.h>

namespace qmtest {

inline constexpr const char *kNeedsTestServer =
    "needs the private sound server (PULSE_SERVER, QM_TEST_FIFO)";

// The microphone's FIFO; empty unless both variables are set.
std::string TestServerFifo();

inline constexpr const char *kNeedsServerPid =
    "needs the private sound server's process (QM_PULSE_PID)";

// The private server's process (QM_PULSE_PID), or 0 when the test runs
// beside another.
pid_t TestServerPid();

// Stops the process for the scope, as a hung or swapped-out server.
class Suspended {
public:
  explicit Suspended(pid_t pid);
  ~Suspended();
  Suspended(const Suspended &) = delete;
  Suspended &operator=(const Suspended &) = delete;

private:
  pid_t pid_;
};

} // namespace qmtest
