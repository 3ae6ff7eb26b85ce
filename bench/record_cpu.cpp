// CPU time per minute of recorded audio: the recorder writing WAV and MP3
// (128 kbit/s, the main window's settings) from the sound server's
// microphone, which hears a tone in real time, beside parec (WAV) and
// parec | lame (MP3, the same encoder settings) recording the same audio at
// the same time. Each run lasts 20 s (or the seconds given as the argument)
// and is scaled to a minute; each of the runs (three, or the count given as
// the second argument) is printed, then the medians and the spread, as other
// load on the machine moves single runs.
#include "SoundBench.h"
#include "engine/AudioRecord.h"
#include "platform/Application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {


struct Figures {
  double ours;
  double pipeline;
};

Figures Measure(qm::TOutType type, const std::string &dir, int seconds) {
  std::vector<pid_t> pipeline;
  if (type == qm::TOutType::WAVFileStream) {
    pipeline.push_back(qmbench::Spawn({"parec", "--format=s16le", "--rate=44100",
                                       "--channels=2", "--file-format=wav",
                                       dir + "/parec.wav"}));
  } else {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
      return {0, 0};
    pipeline.push_back(qmbench::Spawn(
        {"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2"}, -1, pipe[1]));
    pipeline.push_back(qmbench::Spawn({"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth",
                                       "16", "--signed", "--little-endian", "-m", "s",
                                       "-b", "128", "-q", "5", "-p", "-",
                                       dir + "/parec.mp3"},
                                      pipe[0], -1));
    ::close(pipe[0]);
    ::close(pipe[1]);
  }

  qm::TAudioRecord recorder(nullptr);
  recorder.SetRecBufferSize(8);
  recorder.SetEncBufferSize(5);
  recorder.SetOutType(type);
  // A fresh name each run: an existing file would be asked about.
  static int run = 0;
  recorder.SetFileName(dir + "/ours" + std::to_string(++run));
  recorder.OnData = [](void *, std::int32_t) {};
  const double before = qmbench::OwnCpuSeconds();
  recorder.StartRecord();
  qmbench::RunEventLoop(std::chrono::seconds(seconds));
  recorder.StopRecord();
  const double ours = qmbench::OwnCpuSeconds() - before;

  // Ending parec ends lame too, which then sees the end of its input.
  double theirs = 0;
  for (std::size_t i = 0; i < pipeline.size(); ++i)
    theirs += qmbench::CpuSeconds(i == 0 ? qmbench::End(pipeline[i])
                                         : qmbench::Wait(pipeline[i]));
  const double scale = 60.0 / seconds;
  return {ours * scale, theirs * scale};
}

} // namespace

int main(int argc, char **argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::Application app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const qmbench::ToneSource source;
  const qmbench::RunDirectory scratch;
  if (!qmbench::Ready(source, scratch))
    return 1;
  const std::string &dir = scratch.Path();

  std::printf("CPU seconds per minute of audio (runs of %d s, scaled); ratio: the\n"
              "recorder's over parec's or parec | lame's (goal: at most 1.1)\n",
              seconds);
  const auto ratio = [](const Figures &f) {
    return f.pipeline > 0 ? f.ours / f.pipeline : 0.0;
  };
  std::printf("%-7s %10s %14s %8s\n", "", "recorder", "parec[|lame]", "ratio");
  for (const auto &[name, type] :
       {std::pair{"WAV", qm::TOutType::WAVFileStream},
        std::pair{"MP3", qm::TOutType::Mp3FileStream}}) {
    std::vector<Figures> runs;
    for (int i = 0; i < count; ++i) {
      runs.push_back(Measure(type, dir, seconds));
      std::printf("  run %-2d %9.3f %14.3f %8.2f\n", i + 1, runs.back().ours,
                  runs.back().pipeline, ratio(runs.back()));
      std::fflush(stdout);
    }
    // The ratio of each run compares the two recording the same audio at
    // the same time, so its median is the figure against the goal.
    const auto median = [&](const auto &of) {
      std::vector<double> v;
      for (const Figures &r : runs)
        v.push_back(of(r));
      std::sort(v.begin(), v.end());
      const std::size_t mid = v.size() / 2;
      return std::pair{v.size() % 2 != 0 ? v[mid] : (v[mid - 1] + v[mid]) / 2,
                       std::pair{v.front(), v.back()}};
    };
    const auto [ratioMedian, ratioRange] = median(ratio);
    std::printf("%-7s %10.3f %14.3f %8.2f  (ratios %.2f to %.2f)\n", name,
                median([](const Figures &f) { return f.ours; }).first,
                median([](const Figures &f) { return f.pipeline; }).first, ratioMedian,
                ratioRange.first, ratioRange.second);
    std::fflush(stdout);
  }
  return 0;
}
