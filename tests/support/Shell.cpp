/*
 * Collects a command's output through a pipe. The exit status is dropped, so a caller can judge
 * the result only by the text.
 */
#include "support/Shell.h"

#include <array>
#include <cstdio>

namespace qmtest {

std::string Shell(const std::string &command) {
  std::string out;
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr)
    return out;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), int(buffer.size()), pipe) != nullptr)
    out += buffer.data();
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

} // namespace qmtest
