// The one connection to the sound server: a libpulse context on a threaded
// main loop, shared by every PulseAudio back end of the layer (capture,
// mixer, playback). Inside the layer only; nothing above it sees these types.
//
// Locking: libpulse calls on the context or its streams need the main loop's
// lock (Lock below) unless they are made from a libpulse callback, which runs
// on the loop's thread with the lock already held. Each function here says
// whether it blocks and whether it needs the lock.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace platform::pulse {

class Context {
public:
  // Blocks (about 2 s at most), takes no lock. The shared connection, made on
  // first use or again after the server went away; null when no server
  // answers. The server is the session's or PULSE_SERVER; none is spawned.
  static std::shared_ptr<Context> Get();

  ~Context();
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;

  pa_threaded_mainloop *Loop() const { return loop_; }
  pa_context *Handle() const { return context_; }

  // Needs the lock. True while the connection is usable.
  bool IsReady() const;

  // Needs the lock, which it releases while waiting; blocks until done()
  // holds after a Signal, the connection fails or about 2 s have passed. The
  // last value of done(); when false, the log says why, naming what was
  // awaited.
  bool WaitUntil(const std::function<bool()> &done,
                 const char *what = "an answer");
  // The same with a shorter limit, for something that may rightly not come;
  // logs nothing.
  bool WaitAtMost(const std::function<bool()> &done, std::chrono::microseconds limit);
  // From a callback (lock held): wakes the waiters.
  void Signal() { pa_threaded_mainloop_signal(loop_, 0); }

  // Needs the lock; blocks until the operation is done, the connection fails
  // or about 2 s have passed, and cancels an operation left unfinished, whose
  // callback then never runs. Takes the operation's reference. True when it
  // ran to its end; otherwise the log names the request (what) and why. A
  // null operation is a request the connection refused at once.
  bool Complete(pa_operation *operation, const char *what = "a request");

  // Needs the lock. The text of the connection's last error, for the log.
  const char *LastError() const;

  // Success callbacks for a request whose answer nobody waits for: a refusal
  // goes to the log. They run on the loop's thread; userdata is unused.
  static void LogRefusal(pa_context *context, int success, void *userdata);
  static void LogStreamRefusal(pa_stream *stream, int success, void *userdata);

  // Server events, shared by the back ends that want them. Needs the lock.
  // The handler runs on the loop's thread with the lock held, for each event
  // of a facility in mask, until RemoveSubscriber. The id is never 0.
  using EventHandler =
      std::function<void(pa_subscription_event_type_t type, std::uint32_t index)>;
  int AddSubscriber(pa_subscription_mask_t mask, EventHandler handler);
  void RemoveSubscriber(int id);

  // RAII lock of the main loop. Never to be taken on the loop's own thread.
  class Lock {
  public:
    explicit Lock(const Context &c) : loop_(c.loop_) {
      pa_threaded_mainloop_lock(loop_);
    }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

  private:
    pa_threaded_mainloop *loop_;
  };

private:
  Context() = default;
  // Waits for a Signal from a callback; needs the lock, which it releases
  // while waiting.
  void Wait() { pa_threaded_mainloop_wait(loop_); }
  bool Connect();
  void UpdateSubscription();
  static void OnEvent(pa_context *, pa_subscription_event_type_t type,
                      std::uint32_t index, void *userdata);

  struct Subscriber {
    pa_subscription_mask_t mask;
    EventHandler handler;
  };
  std::map<int, Subscriber> subscribers_;
  int nextSubscriber_ = 1;
  unsigned subscribedMask_ = 0;

  pa_threaded_mainloop *loop_ = nullptr;
  pa_context *context_ = nullptr;
};

} // namespace platform::pulse
