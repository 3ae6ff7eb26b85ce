// The running executable's path and directory. The program's own files lie
// beside the executable; tests point this elsewhere so that no test writes
// beside the real binary.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The full path of the executable, such as /opt/quillmarsh/quillmarsh.
std::string ExecutablePath();

// The executable's directory, ending in "/".
std::string ExecutableDirectory();

// Tests: report this path instead; an empty path restores the real one.
void SetExecutablePath(std::string_view path);

} // namespace platform
