// Writes 60 s of generated 16-bit stereo audio as FLAC (44100 Hz, level 5)
// and as Opus (48000 Hz, 96 kbit/s) through the sound file writer, in the
// one-second buffers the recorder hands it and with its sync after each,
// and the same raw input with the flac and opusenc command-line encoders at
// the same settings; prints the CPU seconds of both side by side.
#include "BenchMusic.h"
#include "platform/SoundFileWriter.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <vector>

// For each case, main generates one block of samples and encodes it twice: Writer does it inside
// this process, and Command runs a child process on the same samples saved as a raw file. Both
// return the smallest CPU time of kRuns runs, so a run disturbed by other load does not count.
// Either returns 0 at the first failed run, dropping the earlier ones.
extern char **environ;

namespace {

constexpr int kSeconds = 60;
constexpr int kRuns = 3;

double Cpu(const rusage &u) {
  // User and system time are summed, seconds and microseconds apart: 1 s + 0 s with 700000 us +
  // 600000 us gives 2.3.
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double OwnCpu() {
  // RUSAGE_SELF covers all threads of this process but not its children, so the encoders started
  // by Command stay out of the writer's figure.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return Cpu(u);
}

// Best of kRuns.
double Writer(const std::vector<std::int16_t> &pcm, const platform::SoundFileParams &params,
              const std::string &out) {
  double best = 1e9;
  // Counts samples of both channels, 88200 at 44100 Hz; the 2 must match the channel count in
  // params.
  const std::size_t second = std::size_t(params.rate) * 2;
  for (int run = 0; run < kRuns; ++run) {
    const double start = OwnCpu();
    platform::SoundFileWriter writer;
    if (writer.Create(out, params, {"Bench", "2026-12-21T00:00:00", "Quillmarsh"}) != 0) {
      std::fprintf(stderr, "cannot write %s: %s\n", out.c_str(), writer.ErrorText().c_str());
      return 0;
    }
    for (int s = 0; s < kSeconds; ++s) {
      // pcm must hold at least kSeconds * second samples, as subspan does not check its range.
      writer.Write(std::span(pcm).subspan(std::size_t(s) * second, second));
      writer.Sync();
    }
    // Closed before the clock is read, so that finishing the file counts too.
    writer.Close();
    best = std::min(best, OwnCpu() - start);
  }
  return best;
}

double Command(std::vector<std::string> args) {
  // These pointers lead into the strings of args, which must stay unchanged until the last spawn.
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      return 0;
    int status = 0;
    rusage u{};
    // Reaps the child and gets the usage of that run alone, where RUSAGE_CHILDREN would add up the
    // runs.
    wait4(pid, &status, 0, &u);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return 0;
    best = std::min(best, Cpu(u));
  }
  return best;
}

} // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qm-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("60 s of 16-bit stereo in one-second buffers, CPU seconds, best of %d runs\n",
              kRuns);
  struct Case {
    const char *name;
    platform::SoundFileParams params;
    std::vector<std::string> command; // the raw input's path is appended
  };
  const std::string cli = (dir / "cli").string();
  const Case cases[] = {
      {"FLAC 44100 Hz level 5",
       {platform::SoundFileFormat::Flac, 44100, 2, 0},
       {"flac", "--silent", "--force", "--force-raw-format", "--endian=little",
        "--sign=signed", "--channels=2", "--bps=16", "--sample-rate=44100", "-5", "-o",
        cli + ".flac"}},
      {"Opus 48000 Hz 96 kbit/s",
       {platform::SoundFileFormat::Opus, 48000, 2, 96},
       {"opusenc", "--quiet", "--raw", "--raw-rate", "48000", "--raw-chan", "2", "--bitrate",
        "96"}},
  };
  for (const Case &c : cases) {
    const auto pcm = qmbench::Music(c.params.rate, kSeconds);
    const std::string raw = (dir / "input.raw").string();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // encoder reads it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char *>(pcm.data()), std::streamsize(pcm.size() * 2));
    const bool flac = c.params.format == platform::SoundFileFormat::Flac;
    const double ours = Writer(pcm, c.params, (dir / (flac ? "ours.flac" : "ours.opus")).string());
    std::vector<std::string> command = c.command;
    // flac has its output named by -o already; opusenc takes the output path after the input.
    command.push_back(raw);
    if (!flac)
      command.push_back(cli + ".opus");
    const double theirs = Command(command);
    std::printf("%-24s writer %.3f, %s %.3f, ratio %.2f (goal: at most 1.1)\n", c.name, ours,
                c.command[0].c_str(), theirs, theirs > 0 ? ours / theirs : 0.0);
  }
  fs::remove_all(dir);
  return 0;
}
