// qm-tone-feeder [--moving] FIFO: feeds the microphone of a private sound
// server (see scripts/pulse-server.sh) with a 440 Hz tone in real time, so
// that a recording made without a sound card has something to hear; with
// --moving the tone's level sweeps up and down all the time. Runs until it is
// ended by SIGTERM or SIGINT.
#include "support/FifoFeeder.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string_view>

int main(int argc, char **argv) {
  const bool moving = argc == 3 && std::string_view(argv[1]) == "--moving";
  if (argc != 2 && !moving) {
    std::fprintf(stderr, "usage: %s [--moving] FIFO\n", argv[0]);
    return 2;
  }
  const char *fifo = argv[argc - 1];
  // Blocked before the writing thread starts, so that only the wait below
  // takes them.
  sigset_t endings;
  sigemptyset(&endings);
  sigaddset(&endings, SIGTERM);
  sigaddset(&endings, SIGINT);
  sigaddset(&endings, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &endings, nullptr);

  qmtest::FifoFeeder feeder(fifo, moving ? qmtest::FeedSignal::MovingSine
                                          : qmtest::FeedSignal::Sine);
  const timespec poll{0, 200'000'000};
  while (sigtimedwait(&endings, nullptr, &poll) < 0) {
    if (const auto error = feeder.Error(); !error.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return 1;
    }
  }
  return 0;
}
