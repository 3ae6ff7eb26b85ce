/*
 * Answers version queries with a record set beforehand, or with the built-in one when none is set.
 */
#include "platform/Version.h"


namespace platform {
namespace {

OSVERSIONINFOA DefaultVersion() {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  v.dwMajorVersion = 5;
  v.dwMinorVersion = 1;
  v.dwBuildNumber = 2600;
  v.dwPlatformId = VER_PLATFORM_WIN32_NT;
  return v;
}

std::optional<OSVERSIONINFOA> &reported() {
  static std::optional<OSVERSIONINFOA> r;
  return r;
}

} // namespace

BOOL GetVersionExA(OSVERSIONINFOA *info) {
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
    return FALSE;
  *info = reported().value_or(DefaultVersion());
  // A replacement record may carry any size value; restoring 148 here lets the caller pass the
  // same record in again.
  info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  return TRUE;
}

void SetReportedVersion(std::optional<OSVERSIONINFOA> info) {
  reported() = info;
}

} // namespace platform
