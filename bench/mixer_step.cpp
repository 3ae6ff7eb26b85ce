// The mixer's cost on the user-interface thread, on a sound server (the one
// in PULSE_SERVER and QM_TEST_FIFO, else a private one started for the run):
// opening the mixer component as the main window does, and one step of the
// track bar: the volume and selection write, then the read that the change
// notification it causes makes, as the main window's handlers do. Beside
// them, in the same run, one synchronous round trip to the same server: a
// mixer that asked the server on every call paid many of those per step;
// and the same round trip while a recording streams from the microphone,
// whose packets the sound server's loop takes in paced bursts: a caller who
// waits for an answer must not wait for the next burst.
#include "SoundBench.h"
#include "engine/AudioRecord.h"
#include "mixer/AMixer.h"
#include "platform/Application.h"
#include "platform/Mixer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  double mean = 0;
  double longest = 0;
};

Figures Summary(const std::vector<double> &times) {
  Figures f;
  for (double t : times) {
    f.mean += t;
    f.longest = std::max(f.longest, t);
  }
  if (!times.empty())
    f.mean /= double(times.size());
  return f;
}

} // namespace

int main(int argc, char **argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::Application app(argc, argv);
  const qmbench::ToneSource source;
  const qmbench::RunDirectory scratch;
  if (!qmbench::Ready(source, scratch))
    return 1;

  constexpr int kOpens = 20;
  constexpr int kSteps = 300;

  std::vector<double> opens;
  for (int i = 0; i < kOpens; ++i) {
    const auto start = Clock::now();
    qm::TAudioMixer mixer;
    opens.push_back(Ms(Clock::now() - start));
    qmbench::RunEventLoop(std::chrono::milliseconds(20));
  }

  // The main window's handlers in small: a step writes the position with
  // the selection; each notification reads the shown line back.
  qm::TAudioMixer mixer;
  if (mixer.DeviceCount() < 1 || mixer.Destinations()->Item(1) == nullptr) {
    std::fprintf(stderr, "no mixer on the sound server\n");
    return 1;
  }
  double notified = 0;
  int notifications = 0;
  mixer.SetOnControlChange([&](QObject *, int, int) {
    const auto start = Clock::now();
    int left = 0, right = 0, mute = 0;
    bool stereo = false, volumeDisabled = false, muteDisabled = false, isSelect = false;
    mixer.GetLineVolume(1, 0, left, right, mute, stereo, volumeDisabled, muteDisabled,
                        isSelect);
    notified += Ms(Clock::now() - start);
    ++notifications;
  });
  std::vector<double> steps;
  for (int i = 0; i < kSteps; ++i) {
    const int position = 30000 + (i % 2 == 0 ? i : -i);
    const auto start = Clock::now();
    mixer.SetLineVolume(1, 0, position, position, 1);
    int left = 0, right = 0, mute = 0;
    bool stereo = false, volumeDisabled = false, muteDisabled = false, isSelect = false;
    mixer.GetLineVolume(1, 0, left, right, mute, stereo, volumeDisabled, muteDisabled,
                        isSelect);
    steps.push_back(Ms(Clock::now() - start));
    // A user's steps come no faster than the keyboard repeats.
    qmbench::RunEventLoop(std::chrono::milliseconds(10));
  }
  qmbench::RunEventLoop(std::chrono::milliseconds(300));
  mixer.SetLineVolume(1, 0, 65535, 65535, 1);

  const auto roundTrips = [] {
    std::vector<double> times;
    for (int i = 0; i < 100; ++i) {
      platform::MIXERCAPS caps{};
      const auto start = Clock::now();
      platform::mixerGetDevCapsA(0, &caps, sizeof caps);
      times.push_back(Ms(Clock::now() - start));
      // Apart by a little more than a paced loop's longest pause.
      qmbench::RunEventLoop(std::chrono::milliseconds(i % 2 == 0 ? 3 : 45));
    }
    return times;
  };
  const std::vector<double> trips = roundTrips();
  std::vector<double> tripsRecording;
  {
    qm::TAudioRecord recorder(nullptr);
    recorder.SetOutType(qm::TOutType::WAVFileStream);
    recorder.SetFileName(scratch.Path() + "/recording");
    recorder.OnData = [](void *, std::int32_t) {};
    recorder.StartRecord();
    qmbench::RunEventLoop(std::chrono::milliseconds(300));
    tripsRecording = roundTrips();
    recorder.StopRecord();
  }

  const Figures open = Summary(opens);
  const Figures step = Summary(steps);
  const Figures trip = Summary(trips);
  const Figures tripRecording = Summary(tripsRecording);
  std::printf("mixer open (component, tree read):  mean %.3f ms, longest %.3f ms (%d opens)\n",
              open.mean, open.longest, kOpens);
  std::printf("track-bar step (write + read back): mean %.3f ms, longest %.3f ms (%d steps)\n",
              step.mean, step.longest, kSteps);
  std::printf("  each change notification's read:  mean %.4f ms (%d notifications)\n",
              notifications > 0 ? notified / notifications : 0.0, notifications);
  std::printf("peer: one synchronous round trip to the same server: mean %.3f ms, longest %.3f ms\n",
              trip.mean, trip.longest);
  std::printf("  23 such round trips (what a step cost when every call asked the server): %.3f ms\n",
              23 * trip.mean);
  std::printf("  the same while a recording streams:   mean %.3f ms, longest %.3f ms\n",
              tripRecording.mean, tripRecording.longest);
  std::printf("goal: under 2 ms of user-interface time per step\n");
  return 0;
}
