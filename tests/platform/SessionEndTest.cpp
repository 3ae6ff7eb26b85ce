#include "platform/SessionEnd.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Runs the event loop until count reaches want or a second has passed.
bool PumpUntil(const int &count, int want) {
  const QDeadlineTimer deadline(1000);
  while (count < want && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return count >= want;
}

TEST(SessionEnd, EachEndingSignalReachesTheHandlerOnTheEventLoop) {
  int calls = 0;
  platform::OnSessionEnd([&] { ++calls; });
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    const int before = calls;
    ASSERT_EQ(std::raise(signal), 0) << "the process lives on";
    EXPECT_EQ(calls, before) << "not inside the signal handler";
    EXPECT_TRUE(PumpUntil(calls, before + 1));
  }
  // Signals that come together while the loop is busy are one end.
  const int before = calls;
  std::raise(SIGTERM);
  std::raise(SIGHUP);
  EXPECT_TRUE(PumpUntil(calls, before + 1));
  QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  EXPECT_EQ(calls, before + 1);

  int replaced = 0;
  platform::OnSessionEnd([&] { ++replaced; });
  std::raise(SIGTERM);
  EXPECT_TRUE(PumpUntil(replaced, 1));
  EXPECT_EQ(calls, before + 1) << "a second call replaces the handler";
  platform::OnSessionEnd({});
}

} // namespace
