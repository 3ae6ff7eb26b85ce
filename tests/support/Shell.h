// Runs a shell command (pactl, mostly) for a test and gives what it printed.
#pragma once

#include <string>

namespace qmtest {

// Standard output and error together, trailing blanks and newlines cut off;
// empty when the command could not be started.
std::string Shell(const std::string &command);

} // namespace qmtest
