// What the sound benchmarks share: a sound server whose microphone hears a
// 440 Hz tone in real time (the one in PULSE_SERVER and QM_TEST_FIFO, or a
// private one started for the run), a scratch directory for the run's files,
// child processes timed by their CPU use, and running the event loop for a
// while.
#pragma once

#include "support/PrivateServer.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace qmbench {

class ToneSource {
public:
  ToneSource();
  ~ToneSource();
  ToneSource(const ToneSource &) = delete;
  ToneSource &operator=(const ToneSource &) = delete;

  // Empty when the source is ready.
  const std::string &Error() const { return error_; }

private:
  std::unique_ptr<qmtest::PrivateServer> server_;
  pid_t feeder_ = 0;
  std::string error_;
};

// A fresh directory under /tmp for the run's files, removed with everything
// in it when the run ends, however it ends.
class RunDirectory {
public:
  RunDirectory();
  ~RunDirectory();
  RunDirectory(const RunDirectory &) = delete;
  RunDirectory &operator=(const RunDirectory &) = delete;

  // Empty when the directory could not be made.
  const std::string &Path() const { return path_; }

private:
  std::string path_;
};

// True when both are usable; otherwise prints why to stderr.
bool Ready(const ToneSource &source, const RunDirectory &dir);

// Starts argv[0] (searched in PATH) in a process group of its own, with its
// standard input or output on the given descriptors (-1: inherited); 0 when
// it could not be started.
pid_t Spawn(const std::vector<std::string> &argv, int input = -1, int output = -1);
// Waits for the child to end and gives its CPU use.
rusage Wait(pid_t child);
// Sends SIGINT to the child's group, then waits as above.
rusage End(pid_t child);
// Runs argv to its end, its output dropped; true when it succeeded.
bool Run(const std::vector<std::string> &argv);
// CPU seconds a live process has used so far, all its threads (also ended
// ones), from /proc; -1 when it cannot be read.
double ProcessCpuSeconds(pid_t pid);
// The same to the nanosecond, summed over the threads the process has now
// (the scheduler's own count of each): for a span in which no thread ends,
// where the kernel's ticks of 10 ms would be too coarse. -1 if unreadable.
double LiveThreadsCpuSeconds(pid_t pid);

// An X server for the run when none is named in DISPLAY: Xvfb picks a free
// display and says which; it ends with the object.
class Display {
public:
  Display();
  ~Display();
  Display(const Display &) = delete;
  Display &operator=(const Display &) = delete;

  bool Ready() const;

private:
  pid_t xvfb_ = 0;
};

double CpuSeconds(const rusage &usage);
double OwnCpuSeconds();

void RunEventLoop(std::chrono::milliseconds time);

} // namespace qmbench
