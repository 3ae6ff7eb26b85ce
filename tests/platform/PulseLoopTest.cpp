// The sound server's main loop without a server: its I/O, time and deferred
// events driven by a pipe and the clocks, on the test's thread and from a
// second one, as libpulse drives them.
#include "platform/pulse/PulseLoop.h"

#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace platform::pulse {
namespace {

using Clock = std::chrono::steady_clock;

// A loop run on the test's thread under a lock that its poll releases, as the
// connection's thread runs it; a timer ends a test that would hang.
class PulseLoopTest : public testing::Test {
protected:
  PulseLoopTest() {
    loop.SetPollFunction([this](pollfd *watched, unsigned long count, int timeoutMs) {
      ++polls;
      mutex.unlock();
      const int ready = ::poll(watched, count, timeoutMs);
      mutex.lock();
      return ready;
    });
    EXPECT_EQ(::pipe(fds), 0);
    struct timeval limit{};
    pa_timeval_add(pa_gettimeofday(&limit), 3'000'000);
    watchdog = api()->time_new(
        api(), &limit,
        [](pa_mainloop_api *a, pa_time_event *, const struct timeval *, void *self) {
          static_cast<PulseLoopTest *>(self)->timedOut = true;
          a->quit(a, 1);
        },
        this);
  }
  ~PulseLoopTest() override {
    ::close(fds[0]);
    ::close(fds[1]);
  }

  pa_mainloop_api *api() { return loop.Api(); }
  void Run() {
    const std::lock_guard lock(mutex);
    loop.Run();
    EXPECT_FALSE(timedOut) << "the loop did not end by itself";
  }

  Loop loop;
  std::mutex mutex;
  int fds[2] = {-1, -1};
  int polls = 0;
  bool timedOut = false;
  pa_time_event *watchdog = nullptr;
};

// Readable data calls its event until the event is disabled; enabled again it
// is called again; a freed event is never called again and its destroy
// callback runs once.
TEST_F(PulseLoopTest, AnIoEventFollowsItsDescriptorUntilDisabledOrFreed) {
  struct State {
    pa_io_event *io = nullptr;
    int calls = 0;
    int callsWhileDisabled = -1;
    int destroyed = 0;
    pa_io_event_flags_t flags = PA_IO_EVENT_NULL;
  } state;
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  // The descriptor stays readable throughout: only the event's own state
  // decides whether it is called.
  state.io = api()->io_new(
      api(), fds[0], PA_IO_EVENT_INPUT,
      [](pa_mainloop_api *a, pa_io_event *e, int, pa_io_event_flags_t flags, void *data) {
        auto *s = static_cast<State *>(data);
        s->flags = flags;
        ++s->calls;
        if (s->calls == 3)
          a->io_enable(e, PA_IO_EVENT_NULL);
        if (s->calls == 4)
          a->io_free(e);
      },
      &state);
  api()->io_set_destroy(state.io, [](pa_mainloop_api *, pa_io_event *, void *data) {
    ++static_cast<State *>(data)->destroyed;
  });
  auto at = [this](pa_usec_t after, pa_time_event_cb_t cb, void *data) {
    struct timeval tv{};
    pa_timeval_add(pa_gettimeofday(&tv), after);
    api()->time_new(api(), &tv, cb, data);
  };
  at(60'000,
     [](pa_mainloop_api *a, pa_time_event *, const struct timeval *, void *data) {
       auto *s = static_cast<State *>(data);
       s->callsWhileDisabled = s->calls;
       a->io_enable(s->io, PA_IO_EVENT_INPUT);
     },
     &state);
  at(150'000,
     [](pa_mainloop_api *a, pa_time_event *, const struct timeval *, void *) { a->quit(a, 0); },
     nullptr);
  Run();
  EXPECT_EQ(state.callsWhileDisabled, 3);
  EXPECT_EQ(state.calls, 4);
  EXPECT_EQ(state.flags, PA_IO_EVENT_INPUT);
  EXPECT_EQ(state.destroyed, 1);
}

struct TimeState {
  Clock::time_point fired;
  int calls = 0;
};

// A time on either clock libpulse may hand over (the wall clock, as it gives
// a loop not its own, or the monotonic one marked in tv_usec, as it gives its
// own) fires once, not before it is due.
TEST_F(PulseLoopTest, ATimeEventFiresOnceWhenDueOnEitherClock) {
  TimeState wall;
  TimeState monotonic;
  struct timeval wallDue{};
  pa_timeval_add(pa_gettimeofday(&wallDue), 80'000);
  struct timeval monotonicDue{};
  pa_timeval_store(&monotonicDue, pa_rtclock_now() + 120'000);
  monotonicDue.tv_usec |= 1L << 30;
  const auto start = Clock::now();
  auto fired = [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
    auto *s = static_cast<TimeState *>(data);
    s->fired = Clock::now();
    ++s->calls;
  };
  api()->time_new(api(), &wallDue, fired, &wall);
  api()->time_new(api(), &monotonicDue, fired, &monotonic);
  struct timeval later{};
  pa_timeval_add(pa_gettimeofday(&later), 400'000);
  api()->time_new(
      api(), &later,
      [](pa_mainloop_api *a, pa_time_event *, const struct timeval *, void *) { a->quit(a, 0); },
      nullptr);
  Run();
  EXPECT_EQ(wall.calls, 1);
  EXPECT_EQ(monotonic.calls, 1);
  EXPECT_GE(wall.fired - start, std::chrono::milliseconds(79));
  EXPECT_LT(wall.fired - start, std::chrono::milliseconds(300));
  EXPECT_GE(monotonic.fired - start, std::chrono::milliseconds(119));
  EXPECT_LT(monotonic.fired - start, std::chrono::milliseconds(340));
}

struct DeferState {
  int calls = 0;
  int destroyed = 0;
};

// A deferred event runs at each pass while enabled, without the poll waiting;
// one that frees itself in its callback is gone safely, destroy called once.
TEST_F(PulseLoopTest, ADeferredEventRunsEachPassUntilItFreesItself) {
  DeferState state;
  pa_defer_event *defer = api()->defer_new(
      api(),
      [](pa_mainloop_api *a, pa_defer_event *e, void *data) {
        auto *s = static_cast<DeferState *>(data);
        if (++s->calls == 5) {
          a->defer_free(e);
          a->quit(a, 0);
        }
      },
      &state);
  api()->defer_set_destroy(defer, [](pa_mainloop_api *, pa_defer_event *, void *data) {
    ++static_cast<DeferState *>(data)->destroyed;
  });
  const auto start = Clock::now();
  Run();
  EXPECT_EQ(state.calls, 5);
  EXPECT_EQ(state.destroyed, 1);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500)) << "a pass waited";
}

// A change made on another thread under the lock wakes a poll that would
// otherwise sleep until the watchdog; changes the loop's own callbacks make
// do not write to the wake-up descriptor at all.
TEST_F(PulseLoopTest, AnotherThreadsChangeWakesTheSleepingPoll) {
  DeferState state;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::lock_guard lock(mutex);
    api()->defer_new(
        api(),
        [](pa_mainloop_api *a, pa_defer_event *e, void *data) {
          ++static_cast<DeferState *>(data)->calls;
          a->defer_free(e);
          a->quit(a, 0);
        },
        &state);
  });
  const auto start = Clock::now();
  Run();
  other.join();
  EXPECT_EQ(state.calls, 1);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(PulseLoopTest, ChangesOnTheLoopsOwnThreadLeaveTheWakeUpDescriptorQuiet) {
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  struct State {
    int calls = 0;
    int woken = 0;
  } state;
  api()->io_new(
      api(), fds[0], PA_IO_EVENT_INPUT,
      [](pa_mainloop_api *a, pa_io_event *e, int, pa_io_event_flags_t, void *data) {
        auto *s = static_cast<State *>(data);
        const int wakeFd = static_cast<Loop *>(a->userdata)->WakeFd();
        // What the loop's last poll left there (the setting up, made on
        // the test's thread before Run).
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = ::read(wakeFd, &count, sizeof count);
        // What a stream does for each packet: its events toggled, a timer
        // set, a deferred job made and dropped.
        a->io_enable(e, static_cast<pa_io_event_flags_t>(PA_IO_EVENT_INPUT | PA_IO_EVENT_OUTPUT));
        a->io_enable(e, PA_IO_EVENT_INPUT);
        struct timeval soon{};
        pa_timeval_add(pa_gettimeofday(&soon), 1'000'000);
        a->time_free(a->time_new(
            a, &soon, [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *) {},
            nullptr));
        a->defer_free(
            a->defer_new(a, [](pa_mainloop_api *, pa_defer_event *, void *) {}, nullptr));
        if (::read(wakeFd, &count, sizeof count) > 0)
          ++s->woken;
        if (++s->calls == 10) {
          a->io_free(e);
          a->quit(a, 0);
        }
      },
      &state);
  Run();
  EXPECT_EQ(state.calls, 10);
  EXPECT_EQ(state.woken, 0);
}

} // namespace
} // namespace platform::pulse
