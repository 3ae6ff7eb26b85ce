// The built program with its window shown on the X server in DISPLAY,
// recording from the sound server's microphone (PULSE_SERVER, fed through
// QM_TEST_FIFO) while a tone plays in real time, beside the command-line
// tools recording the same microphone at the same moment:
//
//   WAV 44.1 kHz stereo 16 bit       beside  parecord (WAV, same format)
//   MP3 128 kbit/s CBR, steady tone  beside  parec | lame (same settings)
//   MP3, a tone whose level moves    beside  parec | lame
//
// The kinds take turns, one take of each per round, so that a drift of the
// machine's load spreads over all of them. Each take starts a fresh copy of
// the program from a scratch directory, waits until its window shows and it
// has settled, starts the peer and presses F5 (the program's global hot
// key), records, presses F7 and waits until the recording is listed. The
// program's CPU is what its process used from F5 to the listed file; the
// peer's is all it used. Figures are CPU seconds per minute of audio, each
// kind's median and range over the rounds. Last, the window's CPU while it
// stands idle.
//
//   window_record_cpu [seconds per take] [rounds] [idle seconds]
//
// QM_BENCH_PROGRAM names another build of the program to measure (an older
// one, for a comparison). With QM_BENCH_PERF set to a directory, the first take of each kind runs
// under `perf record -g` and leaves its profile there.
#include "SoundBench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind { Wav, Mp3, Mp3Moving };

const char *KindName(Kind kind) {
  switch (kind) {
  case Kind::Wav:
    return "WAV 44.1 kHz stereo";
  case Kind::Mp3:
    return "MP3 128 kbit/s CBR";
  case Kind::Mp3Moving:
    return "MP3, level moving";
  }
  return "";
}

const char *PeerName(Kind kind) { return kind == Kind::Wav ? "parecord" : "parec | lame"; }

// The settings file of each kind: every key that picks the format.
std::string Settings(Kind kind, const std::string &saveDir) {
  std::string keys = "[Options]\r\nsavepath=" + saveDir + "\r\nautostop=0\r\n";
  if (kind == Kind::Wav)
    keys += "outputmp3=0\r\noutputwav=1\r\nfrequency=1\r\nchannels_mono=0\r\n"
            "channels_stereo=1\r\nbits_8bits=0\r\nbits_16bits=1\r\n";
  else
    keys += "outputmp3=1\r\noutputwav=0\r\ncbr=1\r\nvbr=0\r\nbitrate=5\r\n"
            "samplingrate=1\r\nmode=0\r\nquality=0\r\ncrc=1\r\ncopyright=0\r\n"
            "original=0\r\nprivate=0\r\nwritevbrheader=0\r\n";
  return keys;
}

template <class F> bool WaitFor(F done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end)
      return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

// One copy of the program in a directory of its own, its window shown.
class Program {
public:
  Program(const std::string &dir, Kind kind) : dir_(dir) {
    fs::create_directories(dir + "/bin");
    fs::create_directories(dir + "/rec");
    fs::create_directories(dir + "/run");
    fs::permissions(dir + "/run", fs::perms::owner_all);
    const char *other = std::getenv("QM_BENCH_PROGRAM");
    fs::copy_file(other != nullptr ? other : QM_PROGRAM, dir + "/bin/quillmarsh");
    std::ofstream(dir + "/bin/quillmarsh.ini", std::ios::binary)
        << Settings(kind, dir + "/rec/");
    ::setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    pid_ = qmbench::Spawn({dir + "/bin/quillmarsh"});
    shown_ = pid_ > 0 && qmbench::Run({"timeout", "20", "xdotool", "search", "--sync",
                              "--onlyvisible", "--pid", std::to_string(pid_)});
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      if (!WaitFor([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 3s)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
  }
  Program(const Program &) = delete;
  Program &operator=(const Program &) = delete;

  bool Shown() const { return shown_; }
  pid_t Pid() const { return pid_; }
  double Cpu() const { return qmbench::ProcessCpuSeconds(pid_); }
  double LiveThreadsCpu() const { return qmbench::LiveThreadsCpuSeconds(pid_); }
  // The list file names a recording of this run.
  bool Listed() const { return ReadAll(dir_ + "/bin/list.tmp").find("/rec/") != std::string::npos; }
  bool Recording() const { return !fs::is_empty(dir_ + "/rec"); }

private:
  std::string dir_;
  pid_t pid_ = 0;
  bool shown_ = false;
};

struct Figures {
  std::vector<double> program;
  std::vector<double> peer;
};

// The peer recording the microphone; its CPU comes from ending it.
class Peer {
public:
  Peer(Kind kind, const std::string &dir) {
    if (kind == Kind::Wav) {
      first_ = qmbench::Spawn({"parecord", "--file-format=wav", "--format=s16le",
                               "--rate=44100", "--channels=2", dir + "/peer.wav"});
      return;
    }
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
      return;
    first_ = qmbench::Spawn(
        {"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2"}, -1, pipe[1]);
    second_ = qmbench::Spawn({"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16",
                              "--signed", "--little-endian", "-m", "s", "-b", "128", "-q",
                              "5", "-p", "-", dir + "/peer.mp3"},
                             pipe[0], -1);
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
  bool Running() const { return first_ > 0; }
  // Ending the recorder ends lame too, which then sees the end of its input.
  double End() {
    double cpu = qmbench::CpuSeconds(qmbench::End(first_));
    if (second_ > 0)
      cpu += qmbench::CpuSeconds(qmbench::Wait(second_));
    return cpu;
  }

private:
  pid_t first_ = 0;
  pid_t second_ = 0;
};

class Feeder {
public:
  explicit Feeder(bool moving) {
    std::vector<std::string> argv{QM_TONE_FEEDER};
    if (moving)
      argv.emplace_back("--moving");
    argv.emplace_back(std::getenv("QM_TEST_FIFO"));
    pid_ = qmbench::Spawn(argv);
    std::this_thread::sleep_for(300ms);
  }
  ~Feeder() {
    if (pid_ > 0)
      qmbench::End(pid_);
  }
  Feeder(const Feeder &) = delete;
  Feeder &operator=(const Feeder &) = delete;
  bool Running() const { return pid_ > 0; }

private:
  pid_t pid_ = 0;
};

pid_t StartPerf(pid_t target, const std::string &file) {
  return qmbench::Spawn({"perf", "record", "-q", "-g", "-o", file, "-p",
                         std::to_string(target)});
}

// One take: the program and its peer side by side; false when it failed.
bool Take(Kind kind, int seconds, const std::string &dir, Figures &figures,
          const std::string &perfFile) {
  const Feeder feeder(kind == Kind::Mp3Moving);
  if (!feeder.Running())
    return false;
  Program program(dir, kind);
  if (!program.Shown()) {
    std::fprintf(stderr, "the program's window did not show\n");
    return false;
  }
  std::this_thread::sleep_for(1500ms);
  const pid_t perf = perfFile.empty() ? 0 : StartPerf(program.Pid(), perfFile);
  Peer peer(kind, dir);
  if (!peer.Running())
    return false;
  const double before = program.Cpu();
  const auto start = Clock::now();
  if (!qmbench::Run({"xdotool", "key", "F5"}) || !WaitFor([&] { return program.Recording(); }, 5s)) {
    std::fprintf(stderr, "F5 started no recording\n");
    peer.End();
    return false;
  }
  std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
  qmbench::Run({"xdotool", "key", "F7"});
  const bool listed = WaitFor([&] { return program.Listed(); }, 10s);
  const double cpu = program.Cpu() - before;
  const double theirs = peer.End();
  if (perf > 0) {
    ::kill(perf, SIGINT);
    qmbench::Wait(perf);
  }
  if (!listed) {
    std::fprintf(stderr, "F7 listed no recording\n");
    return false;
  }
  const double scale = 60.0 / seconds;
  figures.program.push_back(cpu * scale);
  figures.peer.push_back(theirs * scale);
  std::printf("  %-22s program %6.3f   %-13s %6.3f   ratio %5.2f\n", KindName(kind),
              cpu * scale, PeerName(kind), theirs * scale, theirs > 0 ? cpu / theirs : 0.0);
  std::fflush(stdout);
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty())
    return 0;
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string Spread(const std::vector<double> &v) {
  if (v.empty())
    return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.3f-%.3f", *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  return text;
}

} // namespace

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const int idleSeconds = argc > 3 ? std::max(5, std::atoi(argv[3])) : 60;
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr ||
      std::getenv("QM_TEST_FIFO") == nullptr) {
    std::fprintf(stderr, "needs DISPLAY, PULSE_SERVER and QM_TEST_FIFO (scripts/bench.sh "
                         "sets them up)\n");
    return 1;
  }
  const char *perfDir = std::getenv("QM_BENCH_PERF");
  const qmbench::RunDirectory scratch;
  if (scratch.Path().empty())
    return 1;

  const Kind kinds[] = {Kind::Wav, Kind::Mp3, Kind::Mp3Moving};
  Figures figures[3];
  std::printf("The program recording with its window shown, beside its peer at the same "
              "time; CPU seconds per minute of audio, takes of %d s\n",
              seconds);
  int take = 0;
  for (int round = 0; round < rounds; ++round)
    for (int k = 0; k < 3; ++k) {
      const std::string dir = scratch.Path() + "/take" + std::to_string(++take);
      const std::string perf = perfDir != nullptr && round == 0
                                   ? std::string(perfDir) + "/record-" +
                                         std::to_string(k) + ".data"
                                   : std::string();
      if (!Take(kinds[k], seconds, dir, figures[k], perf))
        return 1;
      fs::remove_all(dir);
    }

  double idle = 0;
  {
    const std::string dir = scratch.Path() + "/idle";
    Program program(dir, Kind::Mp3);
    if (!program.Shown())
      return 1;
    std::this_thread::sleep_for(2s);
    // No thread starts or ends while the window stands idle, so their own
    // counts give the nanoseconds that ticks of 10 ms would round away.
    const double before = program.LiveThreadsCpu();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    idle = (program.LiveThreadsCpu() - before) * 60.0 / idleSeconds;
  }

  std::printf("\n%-22s %-16s %-13s %-16s %-8s %s\n", "per minute of audio",
              "program median", "(range)", "peer median", "ratio", "goal");
  const char *goals[] = {"program <= 0.30 cpu-s", "ratio <= 1.10", "ratio <= 1.15"};
  for (int k = 0; k < 3; ++k) {
    const double mine = Median(figures[k].program);
    const double theirs = Median(figures[k].peer);
    std::printf("%-22s %6.3f %-16s %-13s %6.3f %-9s %5.2f    %s\n", KindName(kinds[k]),
                mine, ("(" + Spread(figures[k].program) + ")").c_str(), PeerName(kinds[k]),
                theirs, ("(" + Spread(figures[k].peer) + ")").c_str(),
                theirs > 0 ? mine / theirs : 0.0, goals[k]);
  }
  std::printf("%-22s %6.3f cpu-s per minute over %d s (goal <= 0.02)\n", "window idle", idle,
              idleSeconds);
  return 0;
}
