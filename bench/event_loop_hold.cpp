// How long one buffer delivery holds the event loop: the recorder records
// from the sound server's microphone (a tone in real time) while a 1 ms timer
// notes the gaps between its turns; a gap in which a buffer was delivered
// (OnData ran) is that delivery's hold. With EncBufferSize 5, every sixth
// buffer encodes a batch of six seconds; with 0 (the main window's setting)
// each buffer is encoded as it arrives, and its data put on the medium from
// the recorder's sync thread.
#include "SoundBench.h"
#include "engine/AudioRecord.h"
#include "platform/Application.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSeconds = 31;

struct Run {
  const char *name;
  qm::TOutType type;
  qm::TSamplesPerSec rate;
  bool vbr;
  int encBuffer;
};

struct Holds {
  int deliveries = 0;
  double longest = 0;
  double mean = 0;
};

Holds Measure(const Run &run, const std::string &dir) {
  using Clock = std::chrono::steady_clock;
  qm::TAudioRecord recorder(nullptr);
  recorder.SetRecBufferSize(8);
  recorder.SetEncBufferSize(run.encBuffer);
  recorder.SetOutType(run.type);
  recorder.SetRecSamplesPerSec(run.rate);
  recorder.SetMp3EnableVBR(run.vbr);
  recorder.SetFileName(dir + "/" + run.name);
  bool delivered = false;
  recorder.OnData = [&](void *, std::int32_t) { delivered = true; };

  Holds holds;
  double total = 0;
  auto last = Clock::now();
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    if (delivered) {
      const double ms = std::chrono::duration<double, std::milli>(now - last).count();
      holds.longest = std::max(holds.longest, ms);
      total += ms;
      ++holds.deliveries;
      delivered = false;
    }
    last = now;
  });
  recorder.StartRecord();
  tick.start();
  qmbench::RunEventLoop(std::chrono::seconds(kSeconds));
  tick.stop();
  recorder.StopRecord();
  holds.mean = holds.deliveries > 0 ? total / holds.deliveries : 0;
  return holds;
}

} // namespace

int main(int argc, char **argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::Application app(argc, argv);
  const qmbench::ToneSource source;
  const qmbench::RunDirectory scratch;
  if (!qmbench::Ready(source, scratch))
    return 1;
  const std::string &dir = scratch.Path();

  std::printf("event loop held per buffer delivery, ms (runs of %d s)\n", kSeconds);
  std::printf("%-20s %10s %10s %10s %10s\n", "", "EncBuffer", "deliveries", "longest",
              "mean");
  const Run runs[] = {
      {"wav_44100", qm::TOutType::WAVFileStream, qm::TSamplesPerSec::s44K, false, 5},
      {"mp3_cbr_44100", qm::TOutType::Mp3FileStream, qm::TSamplesPerSec::s44K, false, 5},
      {"mp3_vbr_44100", qm::TOutType::Mp3FileStream, qm::TSamplesPerSec::s44K, true, 5},
      {"mp3_cbr_48000", qm::TOutType::Mp3FileStream, qm::TSamplesPerSec::s48K, false, 5},
      {"mp3_cbr_48000_each", qm::TOutType::Mp3FileStream, qm::TSamplesPerSec::s48K, false, 0},
  };
  for (const Run &run : runs) {
    const Holds h = Measure(run, dir);
    std::printf("%-20s %10d %10d %10.2f %10.2f\n", run.name, run.encBuffer, h.deliveries,
                h.longest, h.mean);
    std::fflush(stdout);
  }
  return 0;
}
