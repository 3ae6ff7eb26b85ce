// A version record of the running system, as a test makes the platform
// report it (platform::SetReportedVersion).
#pragma once

#include "platform/Version.h"

#include <cstring>

namespace qmtest {

inline platform::OSVERSIONINFOA VersionRecord(platform::DWORD platformId,
                                              platform::DWORD major, platform::DWORD minor,
                                              const char *servicePack = "") {
  platform::OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.dwPlatformId = platformId;
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  std::strncpy(info.szCSDVersion, servicePack, sizeof info.szCSDVersion - 1);
  return info;
}

} // namespace qmtest
