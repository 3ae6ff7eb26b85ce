#include "platform/SessionEnd.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace platform {
namespace {

// The self-pipe: the signal handler only writes a byte into it, which is
// safe in a handler; the event loop reads it.
std::array<int, 2> &Pipe() {
  static std::array<int, 2> fds{-1, -1};
  return fds;
}

std::function<void()> &Handler() {
  static std::function<void()> handler;
  return handler;
}

extern "C" void OnSignal(int signal) {
  const int saved = errno;
  const char byte = char(signal);
  // Nothing to do when the pipe is full: an end is waiting to be read.
  [[maybe_unused]] const auto written = ::write(Pipe()[1], &byte, 1);
  errno = saved;
}

void RunHandler() {
  if (Handler())
    Handler()();
}

bool MakePipe() {
  auto &fds = Pipe();
  if (fds[0] >= 0)
    return true;
  return ::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) == 0;
}

} // namespace

void OnSessionEnd(std::function<void()> handler) {
  Handler() = std::move(handler);
  auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  static bool installed = false;
  if (installed || application == nullptr || !MakePipe())
    return;
  installed = true;

  auto *notifier = new QSocketNotifier(Pipe()[0], QSocketNotifier::Read, application);
  QObject::connect(notifier, &QSocketNotifier::activated, application, [] {
    std::array<char, 64> bytes;
    bool any = false;
    while (::read(Pipe()[0], bytes.data(), bytes.size()) > 0)
      any = true;
    if (any)
      RunHandler();
  });
  QObject::connect(application, &QGuiApplication::commitDataRequest, application,
                   [](QSessionManager &) { RunHandler(); });

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT})
    ::sigaction(signal, &action, nullptr);
}

} // namespace platform
