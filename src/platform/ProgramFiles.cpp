#include "platform/ProgramFiles.h"

#include "platform/Module.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace platform {
namespace {

constexpr std::string_view kProgramFolder = "quillmarsh/";

bool IsDirectory(const std::string &path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The prefix of an installed copy ("/usr/" for "/usr/bin/quillmarsh"), or
// empty when the executable does not lie in a "bin" directory.
std::string InstallPrefix(const std::string &executableDirectory) {
  constexpr std::string_view bin = "/bin/";
  if (!executableDirectory.ends_with(bin))
    return {};
  return executableDirectory.substr(0, executableDirectory.size() - bin.size() + 1);
}

// A base directory of the XDG rules: the variable when it holds an absolute
// path (a relative one is to be ignored), else the home directory followed
// by fallback. Ends in "/".
std::string XdgBase(const char *variable, std::string_view fallback) {
  const char *value = std::getenv(variable);
  std::string base = value != nullptr && value[0] == '/'
                         ? std::string(value)
                         : QDir::homePath().toStdString() + "/" + std::string(fallback);
  if (!base.ends_with('/'))
    base += '/';
  return base;
}

// Makes the directory and its missing parents, each readable by this user
// only, as the XDG rules ask of a folder they name.
void MakeUserDirectory(const std::string &path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return;
  }
}

std::string UserDirectory(const char *variable, std::string_view fallback) {
  const std::string dir = XdgBase(variable, fallback) + std::string(kProgramFolder);
  if (!IsDirectory(dir))
    MakeUserDirectory(dir);
  return dir;
}

} // namespace

ProgramLayout CurrentLayout() {
  const std::string beside = ExecutableDirectory();
  if (IsDirectory(beside + "Help"))
    return ProgramLayout::Portable;
  const std::string prefix = InstallPrefix(beside);
  if (!prefix.empty() && IsDirectory(prefix + "share/" + std::string(kProgramFolder)))
    return ProgramLayout::Installed;
  return ProgramLayout::Portable;
}

std::string SettingsDirectory() {
  if (CurrentLayout() == ProgramLayout::Portable)
    return ExecutableDirectory();
  return UserDirectory("XDG_CONFIG_HOME", ".config/");
}

std::string UserDataDirectory() {
  if (CurrentLayout() == ProgramLayout::Portable)
    return ExecutableDirectory();
  return UserDirectory("XDG_DATA_HOME", ".local/share/");
}

std::string SharedDirectory() {
  const std::string beside = ExecutableDirectory();
  if (CurrentLayout() == ProgramLayout::Portable)
    return beside;
  return InstallPrefix(beside) + "share/" + std::string(kProgramFolder);
}

} // namespace platform
