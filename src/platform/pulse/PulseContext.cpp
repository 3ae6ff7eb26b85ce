#include "platform/pulse/PulseContext.h"

#include "platform/pulse/PulseLog.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <mutex>
#include <system_error>
#include <utility>

namespace platform::pulse {

// Warnings only, and those off unless a logging rule turns them on.
Q_LOGGING_CATEGORY(lcPulse, "quillmarsh.pulse", QtCriticalMsg)

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(2);
// A server that stopped answering (suspended, hung) keeps the connection
// ready, and most waits are made on the GUI thread.
constexpr auto kOperationTimeout = std::chrono::seconds(2);

void OnStateChanged(pa_context *, void *userdata) {
  static_cast<Context *>(userdata)->Signal();
}

// A limit on waits for the main loop: once it has passed, Expired holds and
// the waiters wake. Made and destroyed with the lock held.
class Deadline {
public:
  Deadline(Context &context, pa_mainloop_api *api, std::chrono::microseconds after)
      : context_(context), api_(api),
        timer_(pa_context_rttime_new(
            context.Handle(), pa_rtclock_now() + static_cast<pa_usec_t>(after.count()),
            OnTimeout, this)) {}
  ~Deadline() {
    if (timer_ != nullptr)
      api_->time_free(timer_);
  }
  Deadline(const Deadline &) = delete;
  Deadline &operator=(const Deadline &) = delete;

  bool Expired() const { return expired_; }

private:
  static void OnTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *,
                        void *userdata) {
    auto *self = static_cast<Deadline *>(userdata);
    self->expired_ = true;
    self->context_.Signal();
  }

  Context &context_;
  pa_mainloop_api *api_;
  pa_time_event *timer_;
  bool expired_ = false;
};

int MsUntil(std::chrono::steady_clock::time_point end) {
  const auto left = end - std::chrono::steady_clock::now();
  return left <= left.zero()
             ? 0
             : static_cast<int>(
                   std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

} // namespace

Context::Prompt::Prompt(Context &c) : context_(c) {
  if (context_.prompts_++ == 0)
    context_.loop_->Wake();
}

Context::Prompt::~Prompt() { --context_.prompts_; }

std::shared_ptr<Context> Context::Get() {
  static std::mutex mutex;
  static std::shared_ptr<Context> shared;
  std::lock_guard guard(mutex);
  if (shared) {
    Lock lock(*shared);
    if (shared->IsReady())
      return shared;
  }
  // The old connection stays alive for the streams that still hold it.
  shared.reset();
  std::shared_ptr<Context> fresh(new Context);
  if (!fresh->Connect()) {
    qCWarning(lcPulse, "no sound server answered (%s): %s",
              qEnvironmentVariableIsSet("PULSE_SERVER") ? "PULSE_SERVER" : "the session's",
              fresh->context_ != nullptr ? fresh->LastError() : "no connection was made");
    return nullptr;
  }
  shared = fresh;
  return shared;
}

bool Context::Connect() {
  try {
    loop_ = std::make_unique<Loop>();
  } catch (const std::system_error &) {
    return false;
  }
  loop_->SetPollFunction(
      [this](pollfd *fds, unsigned long count, int timeoutMs) {
        return PollPaced(fds, count, timeoutMs);
      });
  pa_proplist *props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quillmarsh");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.quillmarsh.Quillmarsh");
  context_ = pa_context_new_with_proplist(loop_->Api(), "Quillmarsh",
                                          props);
  pa_proplist_free(props);
  if (context_ == nullptr)
    return false;
  pa_context_set_state_callback(context_, OnStateChanged, this);
  thread_ = std::thread([this] { Run(); });

  Lock lock(*this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return false;
  const Deadline deadline(*this, loop_->Api(), kConnectTimeout);
  for (;;) {
    const auto state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state) || deadline.Expired())
      break;
    Wait();
  }
  return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

// The loop's thread: it holds the lock whenever it is not waiting for the
// server. Signals go to the program's other threads.
void Context::Run() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  pthread_setname_np(pthread_self(), "pulse-loop");
  const Lock lock(*this);
  lastWake_ = std::chrono::steady_clock::now();
  loop_->Run();
}

// Lock held on entry and on return, released in between. A wake-up less than
// kPacing after the last one, with nothing ready yet, first waits out the
// rest of the interval (unless woken), then looks at what came meanwhile.
int Context::PollPaced(pollfd *fds, unsigned long count, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const bool pace = waiters_ == 0 && prompts_ == 0 && start - lastWake_ < kPacing;
  pausing_ = pace;
  mutex_.unlock();
  int ready = pace ? ::poll(fds, count, 0) : 0;
  if (ready == 0) {
    const auto end = timeoutMs < 0 ? Clock::time_point::max()
                                   : start + std::chrono::milliseconds(timeoutMs);
    if (pace) {
      const int pauseMs = MsUntil(std::min(end, lastWake_ + kPacing));
      // Sleeps up to pauseMs, or until the loop is woken: what a request
      // sent under the lock, a new timer or a waiter does.
      pollfd wakeUp{loop_->WakeFd(), POLLIN, 0};
      if (pauseMs > 0)
        ::poll(&wakeUp, 1, pauseMs);
    }
    ready = ::poll(fds, count, timeoutMs < 0 ? -1 : MsUntil(end));
    lastWake_ = Clock::now();
  }
  mutex_.lock();
  pausing_ = false;
  return ready;
}

void Context::Wait() {
  ++waiters_;
  // A paced loop would otherwise sit out its pause before the answer.
  if (pausing_)
    loop_->Wake();
  signal_.wait(mutex_);
  --waiters_;
}

Context::~Context() {
  if (thread_.joinable()) {
    {
      const Lock lock(*this);
      loop_->Quit();
    }
    thread_.join();
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  // Its events' destroy callbacks run now, after the context let them go.
  loop_.reset();
}

bool Context::IsReady() const {
  return context_ != nullptr &&
         pa_context_get_state(context_) == PA_CONTEXT_READY;
}

int Context::AddSubscriber(pa_subscription_mask_t mask, EventHandler handler) {
  const int id = nextSubscriber_++;
  subscribers_.emplace(id, Subscriber{mask, std::move(handler)});
  UpdateSubscription();
  return id;
}

void Context::RemoveSubscriber(int id) {
  subscribers_.erase(id);
  UpdateSubscription();
}

// The server sends the union of what the subscribers want; the handlers
// pick their own facilities.
void Context::UpdateSubscription() {
  unsigned mask = 0;
  for (const auto &[id, s] : subscribers_)
    mask |= s.mask;
  if (mask == subscribedMask_ || !IsReady())
    return;
  subscribedMask_ = mask;
  pa_context_set_subscribe_callback(context_, OnEvent, this);
  if (pa_operation *op = pa_context_subscribe(
          context_, static_cast<pa_subscription_mask_t>(mask), nullptr, nullptr))
    pa_operation_unref(op);
}

void Context::OnEvent(pa_context *, pa_subscription_event_type_t type,
                      std::uint32_t index, void *userdata) {
  auto *self = static_cast<Context *>(userdata);
  const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  for (const auto &[id, s] : self->subscribers_)
    if ((s.mask & (1u << facility)) != 0)
      s.handler(type, index);
}

const char *Context::LastError() const { return pa_strerror(pa_context_errno(context_)); }

void Context::LogRefusal(pa_context *context, int success, void *) {
  if (success == 0)
    qCWarning(lcPulse, "the server refused a request sent without waiting: %s",
              pa_strerror(pa_context_errno(context)));
}

void Context::LogStreamRefusal(pa_stream *stream, int success, void *) {
  if (success == 0)
    qCWarning(lcPulse, "the server refused a request on a stream, sent without waiting: %s",
              pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
}

bool Context::WaitAtMost(const std::function<bool()> &done,
                         std::chrono::microseconds limit) {
  const Deadline deadline(*this, loop_->Api(),
                          std::min<std::chrono::microseconds>(limit, kOperationTimeout));
  while (!done() && IsReady() && !deadline.Expired())
    Wait();
  return done();
}

bool Context::WaitUntil(const std::function<bool()> &done, const char *what) {
  if (WaitAtMost(done, kOperationTimeout))
    return true;
  if (!IsReady())
    qCWarning(lcPulse, "the connection failed while waiting for %s: %s", what,
              LastError());
  else
    qCWarning(lcPulse, "no answer within 2 s to %s", what);
  return false;
}

bool Context::Complete(pa_operation *operation, const char *what) {
  if (operation == nullptr) {
    qCWarning(lcPulse, "the connection refused %s: %s", what, LastError());
    return false;
  }
  const bool ended = WaitUntil(
      [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
      what);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  if (ended && !done)
    qCWarning(lcPulse, "%s was cancelled: %s", what, LastError());
  // The caller's userdata may be gone by the time a late answer comes; a
  // cancelled operation no longer calls back.
  if (!done)
    pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return done;
}

} // namespace platform::pulse
