/*
 * Checks that posted messages wait for the owner's event loop, while sent ones run inside the
 * call. A handle stays bound to its one window, so posting to a window that is gone fails.
 */
#include "platform/Messages.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace platform;

namespace {

struct Received {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

} // namespace

TEST(Messages, PostedMessagesArriveInOrderOnTheOwnersThread) {
  std::vector<Received> got;
  const auto owner = std::this_thread::get_id();
  bool otherThread = false;
  MessageWindow window([&](UINT m, WPARAM w, LPARAM l) {
    otherThread |= std::this_thread::get_id() != owner;
    got.push_back({m, w, l});
    return LRESULT(0);
  });
  std::thread poster([h = window.Handle()] {
    for (int i = 0; i < 100; ++i)
      PostMessage(h, MM_WIM_DATA, WPARAM(i), LPARAM(-i));
  });
  // Joining first puts all 100 messages in the queue before the loop runs, so the empty list
  // proves that posting calls no handler.
  poster.join();
  EXPECT_TRUE(got.empty()) << "nothing runs before the loop dispatches";
  QCoreApplication::processEvents();
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(got[i].wParam, WPARAM(i));
    EXPECT_EQ(got[i].lParam, LPARAM(-i));
  }
  EXPECT_FALSE(otherThread);
}

TEST(Messages, AMessageForAGoneTargetIsDropped) {
  int calls = 0;
  auto window = std::make_unique<MessageWindow>([&](UINT, WPARAM, LPARAM) {
    ++calls;
    return LRESULT(0);
  });
  const HWND handle = window->Handle();
  EXPECT_EQ(PostMessage(handle, WM_USER, 0, 0), TRUE);
  // The post succeeded while the window lived; destroying it before the loop runs must drop the
  // queued message.
  window.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(PostMessage(handle, WM_USER, 0, 0), FALSE);

  MessageWindow newer([&](UINT, WPARAM, LPARAM) {
    ++calls;
    return LRESULT(0);
  });
  // With a reused handle, a late post meant for the old window would reach this one.
  EXPECT_NE(newer.Handle(), handle) << "handles are never reused";
}

TEST(Messages, SendMessageRunsAtOnceAndReturnsTheResult) {
  MessageWindow window([](UINT m, WPARAM w, LPARAM) { return LRESULT(m + w); });
  // No events are processed: 0x11 plus 1 comes straight back as 0x12.
  EXPECT_EQ(SendMessage(window.Handle(), 0x11, 1, 0), 0x12);
  EXPECT_EQ(SendMessage(0, 0x11, 1, 0), 0);
}
