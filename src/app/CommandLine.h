// The program's command line. --help and --version are answered before
// anything else starts (no window, no display or sound server, no look for a
// running instance); Qt's own options (-platform, -display, -session, -style
// and the like) are Qt's to take when the application object is made; any
// argument left after that is refused with a short usage text.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace qm {

// The desktop entry's name without ".desktop", the AppStream id and the
// window's desktop file name, so that task bars match the window to it.
inline constexpr std::string_view ApplicationId = "org.example.Quillmarsh";

struct CommandLineRequest {
  enum Kind { Run, Help, Version, Unknown } kind = Run;
  std::string argument; // the first argument not understood, for Unknown
};

// Reads the arguments after the program's name: the first --help (or -h) or
// --version decides; otherwise the first other argument is Unknown.
CommandLineRequest ReadCommandLine(std::span<char *const> arguments);

std::string HelpText();
std::string VersionText();
// What a refused argument is answered with on the error output.
std::string UsageText(std::string_view argument);

// Writes text to out; 0, or 1 when it could not be written (a full disk, a
// closed pipe), so that a failed answer is not reported as success.
int Answer(std::FILE *out, std::string_view text, int code);

} // namespace qm
