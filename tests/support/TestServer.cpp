#include "support/TestServer.h"

#include <cstdlib>

namespace qmtest {

std::string TestServerFifo() {
  const char *fifo = std::getenv("QM_TEST_FIFO");
  if (std::getenv("PULSE_SERVER") == nullptr || fifo == nullptr)
    return {};
  return fifo;
}

} // namespace qmtest
