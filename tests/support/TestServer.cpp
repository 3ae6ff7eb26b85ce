/*
 * Reads the test server's details from the environment and can pause a process for a scope.
 */
#include "support/TestServer.h"

#include <csignal>
#include <cstdlib>

namespace qmtest {

std::string TestServerFifo() {
  const char *fifo = std::getenv("QM_TEST_FIFO");
  if (std::getenv("PULSE_SERVER") == nullptr || fifo == nullptr)
    return {};
  return fifo;
}

pid_t TestServerPid() {
  const char *pid = std::getenv("QM_PULSE_PID");
  return pid == nullptr ? 0 : std::atoi(pid);
}

// pid must name a real process: kill with 0 would stop the caller's own process group.
Suspended::Suspended(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }

Suspended::~Suspended() { ::kill(pid_, SIGCONT); }

} // namespace qmtest
