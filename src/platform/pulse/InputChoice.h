// The recording input this program has chosen in the mixer's selection list.
// It is the program's own: the server's default source, which every other
// program on the desktop uses, is never changed. The mixer sets it; each
// capture that opens records from it.
#pragma once

#include <string>

namespace platform::pulse {

struct InputChoice {
  // The source by name; empty follows the server's default source as each
  // capture opens.
  std::string source;
  // The chosen line's port of that source (empty for a source without
  // ports) and its name, for the message when the source is gone.
  std::string port;
  std::string name;
};

// Thread-safe. Until the first choice, the server's default.
InputChoice ChosenInput();
void ChooseInput(InputChoice choice);

} // namespace platform::pulse
