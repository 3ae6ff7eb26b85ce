// Encodes 60 s of generated 44100 Hz stereo audio through the encoder stream,
// in the one-second buffers the recorder hands it, at 128 kbit/s CBR and VBR,
// and the same raw input with the lame command-line encoder at the same
// settings; prints the throughput of both side by side.
#include "BenchMusic.h"
#include "common/Streams.h"
#include "engine/Lame_Enc.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

// The rate also stands as "44.1" in LameCommand, and both rate and length as text in main's
// heading; change them together.
constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kRuns = 3;

// Starts from an empty configuration each time, so nothing set for CBR carries over into the VBR
// runs. The settings have to agree with the options in LameCommand, or the two speeds no longer
// compare like with like.
void Configure(bool vbr) {
  using namespace platform;
  BE_CONFIG &c = qm::EncoderConfig();
  c = BE_CONFIG{};
  c.dwConfig = BE_CONFIG_LAME;
  c.dwStructVersion = 1;
  c.dwStructSize = sizeof(BE_CONFIG);
  c.dwSampleRate = kRate;
  c.dwReSampleRate = kRate;
  c.nMode = BE_MP3_MODE_STEREO;
  // LameCommand repeats these figures: -b 128 for both modes, and -B 320 with -V 4 for VBR.
  c.dwBitrate = 128;
  c.dwMaxBitrate = 320;
  c.nPreset = LQP_NORMAL_QUALITY;
  c.bCRC = -1;
  c.bEnableVBR = vbr ? -1 : 0;
  c.nVBRQuality = 4;
  // One stereo frame: 2 channels of 2 bytes.
  qm::SetEncoderBlockAlign(4);
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Best of kRuns; the output goes to a file as the recorder's does.
double EncoderStream(const std::vector<std::int16_t> &pcm, bool vbr,
                     const std::string &out, std::int64_t &bytes) {
  double best = 1e9;
  // Bytes in one second: 44100 frames of 4 bytes, 176400. The loop below reads kSeconds of these,
  // so pcm must hold at least 10,584,000 bytes.
  const int second = kRate * 4;
  for (int run = 0; run < kRuns; ++run) {
    Configure(vbr);
    // The timed span covers creating the file, starting the encoder, encoding and finishing;
    // Configure stays outside it.
    const auto start = std::chrono::steady_clock::now();
    qm::TFileStream file(out);
    if (qm::InitEncoder() != 0) {
      std::fprintf(stderr, "the encoder refused the configuration\n");
      return 0;
    }
    const auto *data = reinterpret_cast<const char *>(pcm.data());
    for (int s = 0; s < kSeconds; ++s)
      qm::EncodeBuffer(data + std::size_t(s) * second, second, file);
    // Comes before Size, so that bytes includes whatever finishing adds to the file.
    qm::FinishEncoder(&file);
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    bytes = file.Size();
  }
  return best;
}

double LameCommand(const std::string &raw, const std::string &out, bool vbr) {
  // Raw input has no header, so the options must spell out its rate in kHz, sample width, sign and
  // byte order. -m s and -p match the stereo mode and CRC set in Configure.
  std::vector<std::string> args{"lame", "-r", "-s", "44.1", "--bitwidth", "16",
                                "--signed", "--little-endian", "-m", "s", "-q", "5",
                                "-p", "-t", "--silent"};
  const std::vector<std::string> mode =
      vbr ? std::vector<std::string>{"-V", "4", "-b", "128", "-B", "320"}
          : std::vector<std::string>{"-b", "128", "--cbr"};
  args.insert(args.end(), mode.begin(), mode.end());
  args.push_back(raw);
  args.push_back(out);
  // These pointers lead into the strings of args, which must not be changed or grown from here on.
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // lame warns on stderr that its raw reader may seek; that is no result.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    // Process start and reading the input from disk count towards lame's time, while the stream
    // takes its samples from memory.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "lame", &quiet, nullptr, argv.data(), environ);
    // A failed start or exit ends the runs but keeps the best time so far; with no successful run
    // the result is 0, which main prints as 0.0 speeds and ratio.
    if (spawned != 0)
      break;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      break;
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
  }
  posix_spawn_file_actions_destroy(&quiet);
  return best < 1e9 ? best : 0;
}

} // namespace

int main() {
  namespace fs = std::filesystem;
  // The process id keeps benchmarks running at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("qm-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string raw = (dir / "input.raw").string();
  const auto pcm = qmbench::Music(kRate, kSeconds);
  // The unnamed stream closes at the end of this statement, so the file is complete before lame
  // opens it.
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char *>(pcm.data()), std::streamsize(pcm.size() * 2));

  std::printf("60 s of 44100 Hz 16-bit stereo, best of %d runs\n", kRuns);
  std::printf("%-9s %14s %12s %14s %12s %10s\n", "mode", "stream s", "x realtime",
              "lame CLI s", "x realtime", "ratio");
  for (const bool vbr : {false, true}) {
    std::int64_t bytes = 0;
    const double ours = EncoderStream(pcm, vbr, (dir / "stream.mp3").string(), bytes);
    const double theirs = LameCommand(raw, (dir / "cli.mp3").string(), vbr);
    // file_size throws for a missing file, and there is none if lame could not be started.
    const auto cli = fs::exists(dir / "cli.mp3") ? fs::file_size(dir / "cli.mp3") : 0;
    // Both sides encode the same length, so the speed ratio is the inverse ratio of the times:
    // 1.25 s for the stream against 1.2 s for lame gives 0.96.
    std::printf("%-9s %14.3f %12.1f %14.3f %12.1f %10.3f\n",
                vbr ? "VBR V4" : "CBR 128", ours, kSeconds / ours, theirs,
                theirs > 0 ? kSeconds / theirs : 0.0, theirs > 0 ? theirs / ours : 0.0);
    std::printf("%-9s %14lld bytes %26llu bytes\n", "", static_cast<long long>(bytes),
                static_cast<unsigned long long>(cli));
  }
  std::printf("ratio: the stream's speed as a fraction of the lame CLI's (goal >= 0.95)\n");
  fs::remove_all(dir);
  return 0;
}
