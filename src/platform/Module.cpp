/*
 * Reads the executable's path from /proc/self/exe once and reuses that result, even an empty one
 * after a failed read, while a non-empty override wins on each call.
 */
#include "platform/Module.h"

#include <filesystem>
#include <system_error>

namespace platform {
namespace {

std::string &overridden() {
  static std::string p;
  return p;
}

std::string RealExecutablePath() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

} // namespace

std::string ExecutablePath() {
  if (!overridden().empty())
    return overridden();
  static const std::string real = RealExecutablePath();
  return real;
}

std::string ExecutableDirectory() {
  const std::string path = ExecutablePath();
  // Without a slash, npos + 1 wraps to 0, giving an empty directory.
  return path.substr(0, path.rfind('/') + 1);
}

void SetExecutablePath(std::string_view path) { overridden() = path; }

} // namespace platform
