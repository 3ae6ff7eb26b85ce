// The one connection to the sound server: a libpulse context on a main loop
// that runs on its own thread, shared by every PulseAudio back end of the
// layer (capture, mixer, playback). Inside the layer only; nothing above it
// sees these types.
//
// Locking: libpulse calls on the context or its streams need the loop's lock
// (Lock below) unless they are made from a libpulse callback, which runs on
// the loop's thread with the lock already held. The loop releases the lock
// only while it waits for the server. Each function here says whether it
// blocks and whether it needs the lock.
//
// Pacing: a source that sends a packet every 10 ms whatever fragment the
// stream asked for (a pipe, a sound card with small periods), and without
// shared memory two socket messages a packet, would wake the loop's thread
// 100 to 200 times a second. While nobody waits for an answer and no
// playback runs, the loop wakes at most once per kPacing for what arrives and
// takes everything that arrived meanwhile in one go; a waiter (WaitUntil,
// WaitAtMost, Complete), a request sent under the lock, a due timer or a
// Prompt ends such a pause at once, so answers come as fast as unpaced.
#pragma once

#include "platform/pulse/PulseLoop.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

struct pollfd;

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
  void Signal() { signal_.notify_all(); }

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
  // Recursive, as libpulse's threaded loop's is; a Wait under it releases
  // one level only, so nobody waits with it taken twice.
  class Lock {
  public:
    explicit Lock(const Context &c) : mutex_(c.mutex_) { mutex_.lock(); }
    ~Lock() { mutex_.unlock(); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

  private:
    std::recursive_mutex &mutex_;
  };

  // While one lives, the loop never paces its wake-ups: for a stream whose
  // server asks for data on a short clock (playback). Takes no lock.
  class Prompt {
  public:
    explicit Prompt(Context &c);
    ~Prompt();
    Prompt(const Prompt &) = delete;
    Prompt &operator=(const Prompt &) = delete;

  private:
    Context &context_;
  };

  // The longest pause of the loop's wake-ups (see Pacing above).
  static constexpr std::chrono::milliseconds kPacing{40};

private:
  Context() = default;
  // Waits for a Signal from a callback; needs the lock, which it releases
  // while waiting.
  void Wait();
  bool Connect();
  void Run();
  // The loop's poll, with the lock released around it and the pacing.
  int PollPaced(pollfd *fds, unsigned long count, int timeoutMs);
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

  mutable std::recursive_mutex mutex_;
  std::condition_variable_any signal_;
  // Lock held for these two.
  int waiters_ = 0;
  bool pausing_ = false;
  std::atomic<int> prompts_{0};
  // The loop's thread only: when its last wait for the server ended.
  std::chrono::steady_clock::time_point lastWake_;
  std::unique_ptr<Loop> loop_;
  pa_context *context_ = nullptr;
  std::thread thread_;
};

} // namespace platform::pulse
