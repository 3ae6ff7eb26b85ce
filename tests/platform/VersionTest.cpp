/*
 * Checks that GetVersionExA reports NT 5.1 by default, reports a record set by SetReportedVersion
 * instead, and rejects a wrong size field.
 */
#include "platform/Version.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Version, ReportsNt51UnlessATestSetsAnotherRecord) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_EQ(GetVersionExA(&v), TRUE);
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(v.dwMajorVersion, 5u);
  EXPECT_EQ(v.dwMinorVersion, 1u);

  OSVERSIONINFOA other{};
  other.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
  other.dwMinorVersion = 10;
  // The record's size field is still 0, yet the caller must get its own size back.
  SetReportedVersion(other);
  ASSERT_EQ(GetVersionExA(&v), TRUE);
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_EQ(v.dwOSVersionInfoSize, sizeof v);
  SetReportedVersion(std::nullopt);

  v.dwOSVersionInfoSize = 100;
  EXPECT_EQ(GetVersionExA(&v), FALSE) << "the size field must be 148";
}
