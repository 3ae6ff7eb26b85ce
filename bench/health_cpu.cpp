// What the recording's health analysis costs: the whole program (its main
// window shown, on the X server in DISPLAY or else headless) records WAV, the
// format whose recording costs least, from the sound server's microphone,
// which hears a tone in real time. Runs with the analysis and without it
// alternate in the same process, so that both meet the same machine and
// server; the CPU seconds of the process per minute of recording are printed
// for each, with their medians and ratio. Beside them, the analysis alone:
// the time one pass over a second of audio takes, against the recording's
// CPU per second. Runs last 10 s each (or the seconds given as the first
// argument), 4 pairs (or the second argument).
#include "SoundBench.h"
#include "app/MainFrm.h"
#include "app/ProgramWindows.h"
#include "engine/AudioRecord.h"
#include "engine/RecordingHealth.h"
#include "platform/Application.h"
#include "platform/Module.h"

#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;


double Record(qm::ProgramWindows &p, bool analysis, std::chrono::seconds length) {
  p.MainForm->AudioRecord->SetHealthAnalysis(analysis);
  const double before = qmbench::OwnCpuSeconds();
  p.MainForm->RecordBtn->click();
  qmbench::RunEventLoop(length);
  p.MainForm->StopBtn->click();
  return qmbench::OwnCpuSeconds() - before;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Microseconds for one pass of the analysis over a second of 16-bit stereo
// at 44.1 kHz, the best of many.
double AnalysisMicroseconds() {
  platform::WAVEFORMATEX f{};
  f.wFormatTag = platform::WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 176400;
  std::vector<std::int16_t> samples(2 * 44100);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = std::int16_t(16000 * std::sin(2 * std::numbers::pi * 440 * double(i / 2) / 44100));
  const auto bytes = std::as_bytes(std::span(samples));
  qm::TRecordingHealth health;
  health.Start(f, 0);
  double best = 1e9;
  for (int round = 0; round < 200; ++round) {
    const auto start = Clock::now();
    health.Add(bytes, platform::DWORD(round * 1000), true);
    best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return best;
}

} // namespace

int main(int argc, char **argv) {
  if (std::getenv("DISPLAY") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::Application app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  const qmbench::ToneSource source;
  const qmbench::RunDirectory scratch;
  if (!qmbench::Ready(source, scratch))
    return 1;
  const std::string &dir = scratch.Path();
  platform::SetExecutablePath(dir + "/quillmarsh");
  platform::SetApplicationTitle("Quillmarsh");
  std::vector<double> with, without;
  {
    qm::ProgramWindows program;
    qm::Settings.SavePath = dir + "/rec/";
    qm::Settings.OutputMp3 = false;
    qm::Settings.OutputWav = true;
    program.MainForm->show();
    qmbench::RunEventLoop(std::chrono::milliseconds(500));
    // The order alternates, so that neither side always comes first.
    for (int i = 0; i < pairs; ++i) {
      const bool first = i % 2 == 0;
      const double a = Record(program, first, std::chrono::seconds(seconds));
      const double b = Record(program, !first, std::chrono::seconds(seconds));
      (first ? with : without).push_back(a);
      (first ? without : with).push_back(b);
    }
    program.MainForm->close();
  }
  const double scale = 60.0 / seconds;
  std::printf("WAV 44.1 kHz stereo through the whole program (%s), %d pairs of %d s runs, "
              "scaled to a minute\n",
              std::getenv("DISPLAY") != nullptr ? "window on the X server" : "headless",
              pairs, seconds);
  for (int i = 0; i < pairs; ++i)
    std::printf("  pair %d: with the analysis %.3f s, without %.3f s\n", i + 1,
                with[std::size_t(i)] * scale, without[std::size_t(i)] * scale);
  const double mw = Median(with) * scale;
  const double mo = Median(without) * scale;
  std::printf("CPU seconds per minute, medians: with %.3f, without %.3f, ratio %.3f "
              "(goal: under 1.02)\n",
              mw, mo, mo > 0 ? mw / mo : 0.0);
  const double us = AnalysisMicroseconds();
  std::printf("The analysis alone: %.1f us per second of audio, %.3f %% of the recording's "
              "CPU without it\n",
              us, mo > 0 ? us * 1e-6 * 60 / mo * 100 : 0.0);
  return 0;
}
