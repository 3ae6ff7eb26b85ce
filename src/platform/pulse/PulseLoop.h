// The main loop under the sound server's connection: libpulse's main-loop
// interface (pa_mainloop_api) served on one thread, the loop's own.
//
// libpulse's pa_mainloop writes to its wake-up pipe on every change of an
// event, also the changes its own callbacks make on the loop's thread, and so
// reads that pipe back at the next poll: several system calls for each packet
// the server sends. This loop wakes its poll only for a change made on
// another thread, which is the only one that can find it asleep.
//
// Locking: none of its own. Every call but Wake (the interface's included)
// is made with the caller's lock held, which the loop's thread holds
// except inside the poll function; the poll function releases it around
// poll() as the Context's does.
#pragma once

#include <poll.h>
#include <pulse/mainloop-api.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace platform::pulse {

class Loop {
public:
  // pollfd array, count, timeout in ms (-1: none); the result of poll().
  using PollFunction = std::function<int(pollfd *, unsigned long, int)>;

  // Does not block. Throws std::system_error when no wake-up descriptor can
  // be made.
  Loop();
  // The destroy callbacks of the events still held run here.
  ~Loop();
  Loop(const Loop &) = delete;
  Loop &operator=(const Loop &) = delete;

  pa_mainloop_api *Api() { return &api_; }
  // The descriptor a pause may watch: it becomes readable on Wake.
  int WakeFd() const { return wakeFd_; }
  void SetPollFunction(PollFunction poll) { poll_ = std::move(poll); }

  // On the loop's thread, lock held: dispatches until Quit.
  void Run();
  // Any thread, lock held; does not block. Run returns after the current pass.
  void Quit();
  // Any thread, takes no lock, does not block: the poll returns at once.
  void Wake();

private:
  void Iterate();
  int Timeout() const;
  void Rebuild();
  void DispatchTime();
  void DispatchIo();
  void DispatchDefer();
  void Collect();
  // A change of events: a sleeping poll must see it, which only another
  // thread can find asleep.
  void Changed(bool ioSet);

  static pa_io_event *IoNew(pa_mainloop_api *, int, pa_io_event_flags_t, pa_io_event_cb_t,
                            void *);
  static void IoEnable(pa_io_event *, pa_io_event_flags_t);
  static void IoFree(pa_io_event *);
  static void IoSetDestroy(pa_io_event *, pa_io_event_destroy_cb_t);
  static pa_time_event *TimeNew(pa_mainloop_api *, const struct timeval *,
                                pa_time_event_cb_t, void *);
  static void TimeRestart(pa_time_event *, const struct timeval *);
  static void TimeFree(pa_time_event *);
  static void TimeSetDestroy(pa_time_event *, pa_time_event_destroy_cb_t);
  static pa_defer_event *DeferNew(pa_mainloop_api *, pa_defer_event_cb_t, void *);
  static void DeferEnable(pa_defer_event *, int);
  static void DeferFree(pa_defer_event *);
  static void DeferSetDestroy(pa_defer_event *, pa_defer_event_destroy_cb_t);
  static void ApiQuit(pa_mainloop_api *, int);

  pa_mainloop_api api_{};
  int wakeFd_ = -1;
  PollFunction poll_;
  std::thread::id thread_;
  bool quit_ = false;

  std::vector<std::unique_ptr<pa_io_event>> io_;
  std::vector<std::unique_ptr<pa_time_event>> time_;
  std::vector<std::unique_ptr<pa_defer_event>> defer_;
  bool dead_ = false; // an event was freed and waits to be collected
  int enabledDefers_ = 0;

  // What the last poll watched: the wake-up descriptor first, then one entry
  // per live, enabled I/O event, in pollIo_.
  bool rebuild_ = true;
  std::vector<pollfd> pollFds_;
  std::vector<pa_io_event *> pollIo_;
};

} // namespace platform::pulse
