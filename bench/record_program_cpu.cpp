// The whole program recording MP3 (its default settings: 128 kbit/s CBR)
// from the sound server's microphone, which hears a tone in real time: the
// main window and its dialogs, built by ProgramWindows as for the entry
// point, headless, driven through the Record and Stop commands. Prints the
// CPU seconds of the program's process per minute of recording beside those
// of parec | lame (the same encoder settings) recording the same audio at the
// same time, and the time from Stop to a finished, listed file, for the long
// run and for short ones that stop part way into a one-second buffer. The
// long run lasts 60 s (or the seconds given as the argument), scaled to a
// minute.
#include "SoundBench.h"
#include "app/MainFrm.h"
#include "app/ProgramWindows.h"
#include "app/RecordingsList.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Module.h"

#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Take {
  double cpu;       // the program's, for the recording
  double stopMs;    // Stop to the listed file
  bool listed;      // the list file ends with the file's path and time
};

// The last entry of the list file names path.
bool Listed(const std::string &listFile, const std::string &path) {
  std::ifstream in(listFile, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto at = all.rfind(path + "\r\n");
  return at != std::string::npos && all.find("\r\n", at + path.size() + 2) == all.size() - 2;
}

Take Record(qm::ProgramWindows &p, std::chrono::milliseconds length) {
  const double before = qmbench::OwnCpuSeconds();
  p.MainForm->RecordBtn->click();
  qmbench::RunEventLoop(length);
  const auto stop = Clock::now();
  p.MainForm->StopBtn->click();
  const double stopMs =
      std::chrono::duration<double, std::milli>(Clock::now() - stop).count();
  const double cpu = qmbench::OwnCpuSeconds() - before;
  const std::string path = qm::Settings.SavePath + p.MainForm->CurrentFileName;
  return {cpu, stopMs,
          Listed(qm::RecordingsListPath(), path) && platform::FileExists(path)};
}

} // namespace

int main(int argc, char **argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::Application app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const qmbench::ToneSource source;
  const qmbench::RunDirectory scratch;
  if (!qmbench::Ready(source, scratch))
    return 1;
  const std::string &dir = scratch.Path();
  // The program's own files (settings, list file) and its recordings stay
  // in the scratch directory.
  platform::SetExecutablePath(dir + "/quillmarsh");
  platform::SetApplicationTitle("Quillmarsh");
  Take minute{};
  std::vector<std::pair<int, Take>> shortTakes;
  double theirs = 0;
  {
    qm::ProgramWindows program;
    qm::Settings.SavePath = dir + "/rec/";

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
      return 1;
    const pid_t parec = qmbench::Spawn(
        {"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2"}, -1, pipe[1]);
    const pid_t lame = qmbench::Spawn({"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth",
                                       "16", "--signed", "--little-endian", "-m", "s",
                                       "-b", "128", "-q", "5", "-p", "-",
                                       dir + "/parec.mp3"},
                                      pipe[0], -1);
    ::close(pipe[0]);
    ::close(pipe[1]);
    minute = Record(program, std::chrono::seconds(seconds));
    // Ending parec ends lame too, which then sees the end of its input.
    theirs = qmbench::CpuSeconds(qmbench::End(parec)) +
             qmbench::CpuSeconds(qmbench::Wait(lame));

    // Stops part way into a buffer: the part recorded is encoded at the stop.
    for (const int ms : {6200, 3500, 5900})
      shortTakes.emplace_back(ms, Record(program, std::chrono::milliseconds(ms)));
    program.MainForm->close();
  }

  const double scale = 60.0 / seconds;
  std::printf("MP3 through the whole program, runs of %d s scaled to a minute\n", seconds);
  std::printf("CPU seconds per minute: program %.3f, parec | lame %.3f, ratio %.2f "
              "(goal: at most 1.2)\n",
              minute.cpu * scale, theirs * scale,
              theirs > 0 ? minute.cpu / theirs : 0.0);
  std::printf("Stop to finished, listed file (goal: under 100 ms):\n");
  std::printf("  after %d s: %.1f ms%s\n", seconds, minute.stopMs,
              minute.listed ? "" : " (NOT LISTED)");
  for (const auto &[ms, take] : shortTakes)
    std::printf("  after %.1f s: %.1f ms%s\n", ms / 1000.0, take.stopMs,
                take.listed ? "" : " (NOT LISTED)");
  return 0;
}
