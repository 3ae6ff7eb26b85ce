#include "platform/pulse/PulseLoop.h"

#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

// The event types libpulse leaves to the main loop that serves it. An event
// that is freed is only marked dead: a dispatch in progress may still hold it,
// and it is deleted, after its destroy callback, between dispatches.
struct pa_io_event {
  platform::pulse::Loop *loop;
  int fd;
  pa_io_event_flags_t events;
  pa_io_event_cb_t callback;
  void *userdata;
  pa_io_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
};

struct pa_time_event {
  platform::pulse::Loop *loop;
  bool enabled;
  pa_usec_t due; // on the monotonic clock
  struct timeval asked; // as the caller gave it, for its callback
  pa_time_event_cb_t callback;
  void *userdata;
  pa_time_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
};

struct pa_defer_event {
  platform::pulse::Loop *loop;
  bool enabled;
  pa_defer_event_cb_t callback;
  void *userdata;
  pa_defer_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
};

namespace platform::pulse {

namespace {

// libpulse hands its own pa_mainloop times on the monotonic clock, marked by
// this bit of tv_usec; to any other loop, this one included, it hands
// wall-clock times (pa_context_rttime_new converts them). Both are read.
constexpr long kMonotonicTimeBit = 1L << 30;

pa_usec_t DueTime(const struct timeval &tv) {
  if ((tv.tv_usec & kMonotonicTimeBit) != 0) {
    struct timeval plain = tv;
    plain.tv_usec &= ~kMonotonicTimeBit;
    return pa_timeval_load(&plain);
  }
  struct timeval wallNow{};
  pa_gettimeofday(&wallNow);
  const pa_usec_t now = pa_rtclock_now();
  const pa_usec_t wall = pa_timeval_load(&tv);
  const pa_usec_t wallNowUs = pa_timeval_load(&wallNow);
  return wall >= wallNowUs ? now + (wall - wallNowUs)
                           : (wallNowUs - wall >= now ? 0 : now - (wallNowUs - wall));
}

short PollEvents(pa_io_event_flags_t flags) {
  return static_cast<short>(((flags & PA_IO_EVENT_INPUT) ? POLLIN : 0) |
                            ((flags & PA_IO_EVENT_OUTPUT) ? POLLOUT : 0) |
                            ((flags & PA_IO_EVENT_ERROR) ? POLLERR : 0) |
                            ((flags & PA_IO_EVENT_HANGUP) ? POLLHUP : 0));
}

pa_io_event_flags_t IoFlags(short revents) {
  return static_cast<pa_io_event_flags_t>(((revents & POLLIN) ? PA_IO_EVENT_INPUT : 0) |
                                          ((revents & POLLOUT) ? PA_IO_EVENT_OUTPUT : 0) |
                                          ((revents & (POLLERR | POLLNVAL)) ? PA_IO_EVENT_ERROR : 0) |
                                          ((revents & POLLHUP) ? PA_IO_EVENT_HANGUP : 0));
}

Loop &Of(pa_mainloop_api *api) { return *static_cast<Loop *>(api->userdata); }

} // namespace

Loop::Loop() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wakeFd_ < 0)
    throw std::system_error(errno, std::generic_category(), "eventfd");
  api_.userdata = this;
  api_.io_new = IoNew;
  api_.io_enable = IoEnable;
  api_.io_free = IoFree;
  api_.io_set_destroy = IoSetDestroy;
  api_.time_new = TimeNew;
  api_.time_restart = TimeRestart;
  api_.time_free = TimeFree;
  api_.time_set_destroy = TimeSetDestroy;
  api_.defer_new = DeferNew;
  api_.defer_enable = DeferEnable;
  api_.defer_free = DeferFree;
  api_.defer_set_destroy = DeferSetDestroy;
  api_.quit = ApiQuit;
}

Loop::~Loop() {
  // As pa_mainloop_free: every event still held goes, with its destroy
  // callback.
  for (auto &e : io_)
    e->dead = true;
  for (auto &e : time_)
    e->dead = true;
  for (auto &e : defer_)
    e->dead = true;
  dead_ = true;
  Collect();
  ::close(wakeFd_);
}

void Loop::Run() {
  thread_ = std::this_thread::get_id();
  while (!quit_)
    Iterate();
}

void Loop::Quit() {
  quit_ = true;
  Wake();
}

void Loop::Wake() {
  const std::uint64_t one = 1;
  // A full counter already wakes the poll.
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void Loop::Changed(bool ioSet) {
  if (ioSet)
    rebuild_ = true;
  if (std::this_thread::get_id() != thread_)
    Wake();
}

// One pass, as pa_mainloop makes it: deferred work first, and while any is
// enabled the poll only looks; otherwise the poll waits for the first timer.
void Loop::Iterate() {
  DispatchDefer();
  Collect();
  if (quit_)
    return;
  Rebuild();
  const int timeout = enabledDefers_ > 0 ? 0 : Timeout();
  const int ready = poll_ ? poll_(pollFds_.data(), pollFds_.size(), timeout)
                          : ::poll(pollFds_.data(), pollFds_.size(), timeout);
  if (ready < 0) {
    // EINTR cannot come (the thread blocks signals); anything else would spin.
    if (errno != EINTR && errno != EAGAIN)
      quit_ = true;
    return;
  }
  if ((pollFds_[0].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
  }
  DispatchTime();
  if (ready > 0)
    DispatchIo();
  Collect();
}

int Loop::Timeout() const {
  pa_usec_t first = PA_USEC_INVALID;
  for (const auto &e : time_)
    if (!e->dead && e->enabled)
      first = std::min(first, e->due);
  if (first == PA_USEC_INVALID)
    return -1;
  const pa_usec_t now = pa_rtclock_now();
  if (first <= now)
    return 0;
  // Rounded up, so that the timer is due when the poll returns.
  const pa_usec_t ms = (first - now + 999) / 1000;
  return static_cast<int>(std::min<pa_usec_t>(ms, 1'000'000));
}

void Loop::Rebuild() {
  if (!rebuild_)
    return;
  rebuild_ = false;
  pollFds_.clear();
  pollIo_.clear();
  pollFds_.push_back({wakeFd_, POLLIN, 0});
  pollIo_.push_back(nullptr);
  for (const auto &e : io_)
    if (!e->dead && e->events != 0) {
      pollFds_.push_back({e->fd, PollEvents(e->events), 0});
      pollIo_.push_back(e.get());
    }
}

void Loop::DispatchTime() {
  const pa_usec_t now = pa_rtclock_now();
  // Timers made or restarted by a callback wait for the next pass.
  const std::size_t count = time_.size();
  for (std::size_t i = 0; i < count && !quit_; ++i) {
    pa_time_event *e = time_[i].get();
    if (e->dead || !e->enabled || e->due > now)
      continue;
    // A time event fires once; its callback may set it again.
    e->enabled = false;
    const struct timeval asked = e->asked;
    e->callback(&api_, e, &asked, e->userdata);
  }
}

void Loop::DispatchIo() {
  for (std::size_t i = 1; i < pollFds_.size() && !quit_; ++i) {
    pa_io_event *e = pollIo_[i];
    // An event freed by an earlier callback of this pass is left alone.
    if (pollFds_[i].revents == 0 || e->dead)
      continue;
    e->callback(&api_, e, e->fd, IoFlags(pollFds_[i].revents), e->userdata);
  }
}

void Loop::DispatchDefer() {
  if (enabledDefers_ == 0)
    return;
  const std::size_t count = defer_.size();
  for (std::size_t i = 0; i < count && !quit_; ++i) {
    pa_defer_event *e = defer_[i].get();
    if (!e->dead && e->enabled)
      e->callback(&api_, e, e->userdata);
  }
}

void Loop::Collect() {
  if (!dead_)
    return;
  dead_ = false;
  // A destroy callback may free other events, which the next pass collects.
  auto sweep = [this](auto &events) {
    for (std::size_t i = 0; i < events.size();) {
      if (!events[i]->dead) {
        ++i;
        continue;
      }
      auto gone = std::move(events[i]);
      events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
      if (gone->destroy != nullptr)
        gone->destroy(&api_, gone.get(), gone->userdata);
    }
  };
  sweep(io_);
  sweep(time_);
  sweep(defer_);
}

pa_io_event *Loop::IoNew(pa_mainloop_api *api, int fd, pa_io_event_flags_t events,
                         pa_io_event_cb_t cb, void *userdata) {
  Loop &loop = Of(api);
  loop.io_.push_back(std::make_unique<pa_io_event>(pa_io_event{&loop, fd, events, cb, userdata}));
  loop.Changed(true);
  return loop.io_.back().get();
}

void Loop::IoEnable(pa_io_event *e, pa_io_event_flags_t events) {
  if (e->events == events)
    return;
  e->events = events;
  e->loop->Changed(true);
}

void Loop::IoFree(pa_io_event *e) {
  e->dead = true;
  e->loop->dead_ = true;
  e->loop->Changed(true);
}

void Loop::IoSetDestroy(pa_io_event *e, pa_io_event_destroy_cb_t cb) { e->destroy = cb; }

pa_time_event *Loop::TimeNew(pa_mainloop_api *api, const struct timeval *tv,
                             pa_time_event_cb_t cb, void *userdata) {
  Loop &loop = Of(api);
  loop.time_.push_back(std::make_unique<pa_time_event>(
      pa_time_event{&loop, false, 0, {}, cb, userdata}));
  pa_time_event *e = loop.time_.back().get();
  TimeRestart(e, tv);
  return e;
}

void Loop::TimeRestart(pa_time_event *e, const struct timeval *tv) {
  e->enabled = tv != nullptr;
  if (tv != nullptr) {
    e->asked = *tv;
    e->due = DueTime(*tv);
  }
  e->loop->Changed(false);
}

void Loop::TimeFree(pa_time_event *e) {
  e->dead = true;
  e->loop->dead_ = true;
}

void Loop::TimeSetDestroy(pa_time_event *e, pa_time_event_destroy_cb_t cb) {
  e->destroy = cb;
}

pa_defer_event *Loop::DeferNew(pa_mainloop_api *api, pa_defer_event_cb_t cb, void *userdata) {
  Loop &loop = Of(api);
  loop.defer_.push_back(
      std::make_unique<pa_defer_event>(pa_defer_event{&loop, true, cb, userdata}));
  ++loop.enabledDefers_;
  loop.Changed(false);
  return loop.defer_.back().get();
}

void Loop::DeferEnable(pa_defer_event *e, int b) {
  const bool enable = b != 0;
  if (e->dead || e->enabled == enable)
    return;
  e->enabled = enable;
  e->loop->enabledDefers_ += enable ? 1 : -1;
  if (enable)
    e->loop->Changed(false);
}

void Loop::DeferFree(pa_defer_event *e) {
  DeferEnable(e, 0);
  e->dead = true;
  e->loop->dead_ = true;
}

void Loop::DeferSetDestroy(pa_defer_event *e, pa_defer_event_destroy_cb_t cb) {
  e->destroy = cb;
}

void Loop::ApiQuit(pa_mainloop_api *api, int) { Of(api).Quit(); }

} // namespace platform::pulse
