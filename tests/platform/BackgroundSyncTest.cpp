// The background sync: the patches land once the data is on the medium, the
// writer's own position stays where it was, and a sync the file refuses is
// kept as a failure.
#include "platform/BackgroundSync.h"

#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace platform;

namespace {

std::span<const std::byte> Bytes(const char *text) {
  return std::as_bytes(std::span(text, std::strlen(text)));
}

BackgroundSync::Patch PatchAt(std::int64_t offset, const char (&text)[5]) {
  BackgroundSync::Patch patch;
  patch.Offset = offset;
  std::memcpy(patch.Bytes.data(), text, 4);
  return patch;
}

TEST(BackgroundSync, PatchesLandAfterTheDataAndLeaveTheWritersPositionAlone) {
  qmtest::ScratchDir dir;
  auto file = FileHandle::Open(dir.File("x"), FileHandle::Mode::CreateReplace);
  ASSERT_TRUE(file.IsOpen());
  {
    BackgroundSync sync(file);
    ASSERT_EQ(file.Write(Bytes("0000aaaa")), 8);
    sync.Request({PatchAt(0, "1111")});
    // Requests while one runs are taken together; the latest patches win.
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(file.Write(Bytes("b")), 1);
      sync.Request({PatchAt(0, "2222"), PatchAt(4, "cccc")});
    }
    EXPECT_TRUE(sync.Finish());
    EXPECT_FALSE(sync.Failed());
    ASSERT_EQ(file.Write(Bytes("end")), 3) << "the writer goes on where it was";
  }
  file.Close();
  EXPECT_EQ(qmtest::ReadFile(dir.File("x")), "2222cccc" + std::string(50, 'b') + "end");
}

TEST(BackgroundSync, ASyncTheFileRefusesIsKeptAsAFailure) {
  // A device without a medium behind it cannot be synced.
  auto file = FileHandle::Open("/dev/null", FileHandle::Mode::Append);
  ASSERT_TRUE(file.IsOpen());
  BackgroundSync sync(file);
  EXPECT_TRUE(sync.Finish()) << "nothing asked yet";
  sync.Request();
  EXPECT_FALSE(sync.Finish());
  EXPECT_TRUE(sync.Failed());
}

} // namespace
