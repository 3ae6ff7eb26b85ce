// The private sound server the test command starts for the tests labelled
// real: its address in PULSE_SERVER, the FIFO that feeds its microphone in
// QM_TEST_FIFO. Without both such a test skips.
#pragma once

#include <string>

namespace qmtest {

inline constexpr const char *kNeedsTestServer =
    "needs the private sound server (PULSE_SERVER, QM_TEST_FIFO)";

// The microphone's FIFO; empty unless both variables are set.
std::string TestServerFifo();

} // namespace qmtest
