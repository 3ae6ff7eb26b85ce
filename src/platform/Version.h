// GetVersionExA: the version record of the running system. This platform
// reports the NT family, version 5.1; tests may set any record.
#pragma once

#include "platform/Types.h"

#include <optional>

namespace platform {

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// Fills the record when its size field is 148; FALSE otherwise.
BOOL GetVersionExA(OSVERSIONINFOA *info);

// Replaces the reported record (size field aside); nullopt restores 5.1.
void SetReportedVersion(std::optional<OSVERSIONINFOA> info);

} // namespace platform
