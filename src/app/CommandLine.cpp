/*
 * Turns the arguments into one request, supplies the texts that answer it, and writes such a text
 * with a check that it really went out.
 */
#include "app/CommandLine.h"

#include <cstdio>

namespace qm {

CommandLineRequest ReadCommandLine(std::span<char *const> arguments) {
  CommandLineRequest request;
  for (const char *argument : arguments) {
    const std::string_view a(argument);
    if (a == "--help" || a == "-h")
      return {CommandLineRequest::Help, {}};
    if (a == "--version")
      return {CommandLineRequest::Version, {}};
    // Only the first stray argument is kept, and the loop runs on because a later --help or
    // --version still wins: "--foo --bar" gives Unknown with "--foo", while "--foo --help" gives
    // Help.
    if (request.kind == CommandLineRequest::Run)
      request = {CommandLineRequest::Unknown, std::string(a)};
  }
  return request;
}

std::string HelpText() {
  return "Usage: quillmarsh [OPTION]...\n"
         "Records the chosen input line to WAV or MP3 files, keeps a list of the\n"
         "recordings and plays them back. F5, F6 and F7 start, pause and stop a\n"
         "recording while another program has the focus.\n"
         "\n"
         "  -h, --help     show this help and end\n"
         "      --version  show the version and end\n"
         "\n"
         "Qt's own options (-platform, -display, -session, -style and the like)\n"
         "are passed to Qt.\n"
         "\n"
         "An installed copy keeps its options in $XDG_CONFIG_HOME/quillmarsh/ and\n"
         "its list of recordings in $XDG_DATA_HOME/quillmarsh/; a portable copy\n"
         "keeps both beside its executable.\n";
}

std::string VersionText() {
  return "Quillmarsh " QM_VERSION "\n"
         "License GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n";
}

std::string UsageText(std::string_view argument) {
  return "quillmarsh: unknown argument '" + std::string(argument) +
         "'\n"
         "Usage: quillmarsh [--help] [--version] [Qt options]\n";
}

// Output is buffered, so fwrite can accept a text that the disk or pipe later refuses; fflush
// brings that error out. The caller's code is returned only when both steps succeed.
int Answer(std::FILE *out, std::string_view text, int code) {
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fflush(out) == 0 && written ? code : 1;
}

} // namespace qm
