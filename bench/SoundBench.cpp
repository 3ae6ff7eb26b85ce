/*
 * Starts and stops the child processes the sound benchmarks lean on, and reads CPU time from the
 * kernel. Children started here go through Spawn, which puts each in a process group of its own;
 * End relies on that to signal the whole group before it reaps the child. ToneSource and Display
 * hand on what they start through environment variables, so they must exist before anything
 * connects to the sound server or opens a window.
 */
#include "SoundBench.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qmbench {

ToneSource::ToneSource() {
  if (std::getenv("PULSE_SERVER") == nullptr) {
    server_ = std::make_unique<qmtest::PrivateServer>();
    if (!server_->Running()) {
      error_ = server_->Error();
      return;
    }
    ::setenv("PULSE_SERVER", server_->Address().c_str(), 1);
    ::setenv("QM_TEST_FIFO", server_->Fifo().c_str(), 1);
  }
  // Set just above for a private server. A server named from outside needs its FIFO named too,
  // since the feeder is given that path.
  const char *fifo = std::getenv("QM_TEST_FIFO");
  if (fifo == nullptr) {
    error_ = "PULSE_SERVER is set without QM_TEST_FIFO: unset it to run on a private server";
    return;
  }
  feeder_ = Spawn({QM_TONE_FEEDER, fifo});
  if (feeder_ <= 0)
    error_ = "cannot start " QM_TONE_FEEDER;
  // Let the tone reach the microphone before anything is timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// This body runs before server_ is destroyed, so the feeder ends while a private server still
// exists. feeder_ is still 0 if the constructor returned early.
ToneSource::~ToneSource() {
  if (feeder_ > 0)
    End(feeder_);
}

RunDirectory::RunDirectory() {
  // mkdtemp replaces the X's in place, hence a writable array and not a string literal.
  char pattern[] = "/tmp/qm-bench-XXXXXX";
  if (::mkdtemp(pattern) != nullptr)
    path_ = pattern;
}

RunDirectory::~RunDirectory() {
  if (!path_.empty()) {
    // The overload with an error code reports failure without throwing, which in a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

bool Ready(const ToneSource &source, const RunDirectory &dir) {
  if (!source.Error().empty()) {
    std::fprintf(stderr, "%s\n", source.Error().c_str());
    return false;
  }
  if (dir.Path().empty()) {
    std::perror("cannot make a scratch directory under /tmp");
    return false;
  }
  return true;
}

pid_t Spawn(const std::vector<std::string> &argv, int input, int output) {
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // dup2 clears close-on-exec on the copy, so a caller can open its descriptors with O_CLOEXEC and
  // the child still gets them as its standard streams.
  if (input >= 0)
    posix_spawn_file_actions_adddup2(&files, input, STDIN_FILENO);
  if (output >= 0)
    posix_spawn_file_actions_adddup2(&files, output, STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // 0 makes the child's pid the group's id, which is why End can pass the negated pid to kill.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], &files, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  return failed != 0 ? 0 : pid;
}

rusage Wait(pid_t child) {
  rusage usage{};
  int status = 0;
  ::wait4(child, &status, 0, &usage);
  return usage;
}

// The pid must be above 0: negating 0 gives 0, which would signal the caller's own group.
rusage End(pid_t child) {
  ::kill(-child, SIGINT);
  return Wait(child);
}

Display::Display() {
  if (std::getenv("DISPLAY") != nullptr)
    return;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return;
  xvfb_ = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten",
                 "tcp"},
                -1, out[1]);
  ::close(out[1]);
  std::string number;
  char c = 0;
  // Waits until Xvfb has written its number and a newline: "99" becomes DISPLAY ":99". The
  // parent's write end is closed first, or the read would never see the end of the pipe if Xvfb
  // quit without a number.
  while (::read(out[0], &c, 1) == 1 && c != '\n')
    number += c;
  ::close(out[0]);
  if (!number.empty())
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
}

// xvfb_ stays 0 when DISPLAY was already set, so a display from outside is left running.
Display::~Display() {
  if (xvfb_ > 0)
    End(xvfb_);
}

bool Display::Ready() const { return std::getenv("DISPLAY") != nullptr; }

bool Run(const std::vector<std::string> &argv) {
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Spawn(argv, -1, devNull);
  if (devNull >= 0)
    ::close(devNull);
  if (pid <= 0)
    return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold blanks; the fields after it do not.
  const auto close = all.rfind(')');
  if (close == std::string::npos)
    return -1;
  // Skips the parenthesis and the blank after it, so the first field read is number 3.
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Fields 3 to 13 come before utime (14) and stime (15).
  int i = 3;
  for (; i <= 15 && rest >> field; ++i)
    if (i >= 14)
      ticks += std::stod(field);
  // i reaches 16 only if both times were read. With 100 ticks a second, 150 user and 50 system
  // ticks give 2.0 s.
  return i > 15 ? ticks / double(::sysconf(_SC_CLK_TCK)) : -1;
}

double LiveThreadsCpuSeconds(pid_t pid) {
  std::error_code error;
  double seconds = 0;
  bool any = false;
  for (const auto &task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    // The first number is the thread's time on the CPU. A thread that ends between the listing and
    // this read gives none and is skipped.
    if (in >> ns) {
      seconds += ns / 1e9;
      any = true;
    }
  }
  return any ? seconds : -1;
}

double CpuSeconds(const rusage &u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage);
}

void RunEventLoop(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

} // namespace qmbench
