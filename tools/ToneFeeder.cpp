// qm-tone-feeder [--moving|--square|--silence] FIFO: feeds the microphone of
// a private sound server (see scripts/pulse-server.sh) with a 440 Hz tone in
// real time, so that a recording made without a sound card has something to
// hear; with --moving the tone's level sweeps up and down all the time, with
// --square it is a full-scale square wave that clips, with --silence there
// is nothing to hear. Runs until it is ended by SIGTERM or SIGINT.
#include "support/FifoFeeder.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string_view>

int main(int argc, char **argv) {
  const std::string_view option = argc == 3 ? argv[1] : "";
  const bool known = option.empty() || option == "--moving" || option == "--square" ||
                     option == "--silence";
  if ((argc != 2 && argc != 3) || !known) {
    std::fprintf(stderr, "usage: %s [--moving|--square|--silence] FIFO\n", argv[0]);
    return 2;
  }
  const qmtest::FeedSignal signal = option == "--moving"   ? qmtest::FeedSignal::MovingSine
                                    : option == "--square"  ? qmtest::FeedSignal::Square
                                    : option == "--silence" ? qmtest::FeedSignal::Silence
                                                            : qmtest::FeedSignal::Sine;
  const char *fifo = argv[argc - 1];
  // Blocked before the writing thread starts, so that only the wait below
  // takes them.
  sigset_t endings;
  sigemptyset(&endings);
  sigaddset(&endings, SIGTERM);
  sigaddset(&endings, SIGINT);
  sigaddset(&endings, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &endings, nullptr);

  qmtest::FifoFeeder feeder(fifo, signal, 0, 440.0);
  const timespec poll{0, 200'000'000};
  while (sigtimedwait(&endings, nullptr, &poll) < 0) {
    if (const auto error = feeder.Error(); !error.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return 1;
    }
  }
  return 0;
}
