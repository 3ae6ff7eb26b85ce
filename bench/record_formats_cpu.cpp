// The built program recording FLAC and then Opus (96 kbit/s) from the sound
// server's microphone, which hears a tone in real time, with its main window
// shown on an X server (the one in DISPLAY, else an Xvfb started for the
// run) and driven by its hot keys F5 and F7, as a user records. Prints the
// CPU seconds of the program's process per minute of recording beside those
// of parec | flac (level 5) and parec | opusenc (96 kbit/s) recording the
// same source at the same time, and a WAV recording beside parec writing a
// WAV file, which shows what the program spends on capture, meter and window
// whatever the format. Each run lasts 60 s (or the seconds given as the
// argument), scaled to a minute.
#include "SoundBench.h"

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

struct Take {
  double idle = -1;    // CPU seconds of the program, its window shown, not recording
  double program = -1; // of the program from F5 to F7, as long
  double peer = -1;    // of the peer pipeline over the same time
  bool listed = false;
};

// One recording of seconds with the program's settings keys, beside the peer
// pipeline encoder reading parec's raw output at rate.
Take Record(const std::string &dir, const std::string &format, int seconds,
            const std::vector<std::string> &encoder, int rate) {
  Take take;
  const std::string bin = dir + "/" + format + "/bin/";
  fs::create_directories(bin);
  fs::create_directories(dir + "/" + format + "/run");
  fs::permissions(dir + "/" + format + "/run", fs::perms::owner_all);
  fs::copy_file(QM_PROGRAM, bin + "quillmarsh");
  std::ofstream(bin + "quillmarsh.ini")
      << "[Options]\r\nsavepath=" << dir << "/" << format << "/rec/\r\noutput" << format
      << "=1\r\nopusbitrate=96\r\n";
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("XDG_RUNTIME_DIR", (dir + "/" + format + "/run").c_str(), 1);
  const pid_t program = qmbench::Spawn({bin + "quillmarsh"});
  if (program <= 0 ||
      !qmbench::Run({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name",
            "^Quillmarsh$"}))
    return take;
  std::this_thread::sleep_for(1s); // the start's own work is not counted
  const double start = qmbench::ProcessCpuSeconds(program);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  take.idle = qmbench::ProcessCpuSeconds(program) - start;

  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0)
    return take;
  // Without an encoder parec writes the WAV file itself.
  std::vector<std::string> capture{"parec", "--format=s16le",
                                   "--rate=" + std::to_string(rate), "--channels=2"};
  if (encoder.empty()) {
    capture.insert(capture.end(), {"--file-format=wav", dir + "/parec.wav"});
  } else {
    capture.push_back("--raw");
  }
  const pid_t parec = qmbench::Spawn(capture, -1, encoder.empty() ? -1 : pipe[1]);
  const pid_t peer = encoder.empty() ? 0 : qmbench::Spawn(encoder, pipe[0], -1);
  ::close(pipe[0]);
  ::close(pipe[1]);

  const double before = qmbench::ProcessCpuSeconds(program);
  qmbench::Run({"xdotool", "key", "F5"});
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  qmbench::Run({"xdotool", "key", "F7"});
  const std::string list = bin + "list.tmp";
  for (int i = 0; i < 100 && !fs::exists(list); ++i)
    std::this_thread::sleep_for(50ms);
  take.program = qmbench::ProcessCpuSeconds(program) - before;
  take.listed = fs::exists(list);
  // Ending parec ends the encoder too, which then sees the end of its input.
  take.peer = qmbench::CpuSeconds(qmbench::End(parec)) +
              (peer > 0 ? qmbench::CpuSeconds(qmbench::Wait(peer)) : 0.0);
  // The session's end closes the program as Exit does.
  ::kill(program, SIGTERM);
  qmbench::Wait(program);
  return take;
}

void Print(const char *what, const char *peer, const Take &t, double scale, bool goal) {
  std::printf("%s, CPU seconds per minute: program %.3f (idle before: %.3f), %s %.3f, "
              "ratio %.2f%s%s\n",
              what, t.program * scale, t.idle * scale, peer, t.peer * scale,
              t.peer > 0 ? t.program / t.peer : 0.0, goal ? " (goal: at most 1.1)" : "",
              t.listed ? "" : " (NOT LISTED)");
}

} // namespace

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const qmbench::Display display;
  const qmbench::ToneSource source;
  const qmbench::RunDirectory scratch;
  if (!qmbench::Ready(source, scratch))
    return 1;
  if (!display.Ready()) {
    std::fprintf(stderr, "no X server: set DISPLAY or install Xvfb\n");
    return 1;
  }
  const std::string &dir = scratch.Path();
  const Take flac =
      Record(dir, "flac", seconds,
             {"flac", "--silent", "--force-raw-format", "--endian=little", "--sign=signed",
              "--channels=2", "--bps=16", "--sample-rate=44100", "-5", "-o",
              dir + "/parec.flac", "-"},
             44100);
  const Take opus =
      Record(dir, "opus", seconds,
             {"opusenc", "--quiet", "--raw", "--raw-rate", "48000", "--raw-chan", "2",
              "--bitrate", "96", "-", dir + "/parec.opus"},
             48000);
  // The same without an encoder: what the program spends on capture, meter
  // and window whatever the format.
  const Take wav = Record(dir, "wav", seconds, {}, 44100);
  const double scale = 60.0 / seconds;
  std::printf("The whole program with its window shown on %s, runs of %d s scaled to a "
              "minute\n",
              std::getenv("DISPLAY"), seconds);
  Print("FLAC 44100 Hz stereo, level 5", "parec | flac", flac, scale, true);
  Print("Opus 48000 Hz stereo, 96 kbit/s", "parec | opusenc", opus, scale, true);
  Print("WAV 44100 Hz stereo 16 bits", "parec writing WAV", wav, scale, false);
  return 0;
}
