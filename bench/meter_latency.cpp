// The level meter on the sound server: how long a tone takes from entering
// the microphone to lifting the meter's bar, and what the running meter costs
// in processor time per minute.
//
//   meter_latency [trials] [seconds]
//
// Uses the server in PULSE_SERVER and the FIFO in QM_TEST_FIFO when both are
// set, else starts a private server of its own. A writer thread feeds the
// microphone in 10 ms chunks at real-time pace: silence, then a 1 kHz tone
// at half of full scale; the delay runs from the write of the first tone
// chunk to the first moment the bar stands above 10 %.
#include "platform/Application.h"
#include "platform/meter/MMConnector.h"
#include "platform/meter/MMLevel.h"
#include "platform/meter/MMWaveIn.h"
#include "support/PrivateServer.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr int kChunkFrames = kRate / 100;

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Writes the microphone's FIFO at real-time pace: silence or the tone.
class Writer {
public:
  explicit Writer(const std::string &fifo) : fd_(open(fifo.c_str(), O_WRONLY)) {
    if (fd_ >= 0)
      thread_ = std::thread([this] { Run(); });
  }
  ~Writer() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (fd_ >= 0)
      close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  void SetTone(bool on) {
    toneAt_ = 0;
    tone_ = on;
  }
  // When the first chunk of the tone went into the FIFO; 0 until then.
  std::int64_t ToneAt() const { return toneAt_; }
  double CpuSeconds() const { return cpu_; }

private:
  void Run() {
    std::vector<std::int16_t> chunk(kChunkFrames * 2);
    std::uint64_t frame = 0;
    auto next = Clock::now();
    while (!stop_) {
      const bool tone = tone_;
      for (int i = 0; i < kChunkFrames; ++i, ++frame) {
        const double phase = 2 * std::numbers::pi * 1000.0 * double(frame) / kRate;
        const auto s = tone ? std::int16_t(std::lround(16383 * std::sin(phase))) : std::int16_t(0);
        chunk[2 * i] = chunk[2 * i + 1] = s;
      }
      if (write(fd_, chunk.data(), chunk.size() * sizeof(std::int16_t)) < 0)
        break;
      if (tone && toneAt_ == 0)
        toneAt_ = Clock::now().time_since_epoch().count();
      cpu_ = ::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> tone_{false};
  std::atomic<std::int64_t> toneAt_{0};
  std::atomic<double> cpu_{0};
  std::thread thread_;
};

// Runs the event loop until done holds or ms pass; false on time-out.
template <class F> bool Spin(int ms, F done) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(200);
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  if (qgetenv("DISPLAY").isEmpty() && qgetenv("QT_QPA_PLATFORM").isEmpty())
    qputenv("QT_QPA_PLATFORM", "offscreen");

  std::unique_ptr<qmtest::PrivateServer> server;
  std::string fifo = std::getenv("QM_TEST_FIFO") != nullptr ? std::getenv("QM_TEST_FIFO") : "";
  if (std::getenv("PULSE_SERVER") == nullptr || fifo.empty()) {
    server = std::make_unique<qmtest::PrivateServer>();
    if (!server->Running()) {
      std::fprintf(stderr, "no sound server: %s\n", server->Error().c_str());
      return 1;
    }
    setenv("PULSE_SERVER", server->Address().c_str(), 1);
    fifo = server->Fifo();
  }

  platform::Application app(argc, argv);
  Writer writer(fifo);
  if (!writer.Ok()) {
    std::fprintf(stderr, "cannot write %s\n", fifo.c_str());
    return 1;
  }
  platform::TMMWaveIn input;
  platform::TMMConnector connector;
  platform::TMMLevel level;
  input.SetOutput(&connector);
  connector.SetInput(&input);
  connector.SetLevel1(&level);
  connector.SetEnterIdle(false);
  level.Point2 = 75;
  level.Channel = platform::chRight;
  level.resize(300, 18);
  level.show();
  try {
    input.Start();
  } catch (const platform::EMMWaveInError &e) {
    std::fprintf(stderr, "the meter's input did not start: %s\n", e.what());
    return 1;
  }

  std::vector<double> delays;
  std::mt19937 random(7);
  for (int t = 0; t < trials; ++t) {
    writer.SetTone(false);
    // Silence until the bar has been down for a while.
    auto downSince = Clock::now();
    Spin(5000, [&] {
      if (level.Level() > 0)
        downSince = Clock::now();
      return Clock::now() - downSince > std::chrono::milliseconds(300);
    });
    // A moment chosen at random, so that the tone does not always meet the
    // capture at the same point of its buffer.
    const int wait = std::uniform_int_distribution<int>(0, 99)(random);
    Spin(wait, [] { return false; });
    writer.SetTone(true);
    if (!Spin(3000, [&] { return writer.ToneAt() != 0 && level.Level() > 10; })) {
      std::fprintf(stderr, "trial %d: the bar did not rise\n", t + 1);
      continue;
    }
    const auto risen = Clock::now().time_since_epoch().count();
    delays.push_back(double(risen - writer.ToneAt()) / 1e6);
    Spin(300, [] { return false; });
  }

  // The cost of the meter running with the tone, for `seconds`.
  writer.SetTone(true);
  const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - writer.CpuSeconds();
  const auto wall0 = Clock::now();
  const auto delivered0 = input.BuffersDelivered();
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  QCoreApplication::exec();
  const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - writer.CpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  const auto delivered = input.BuffersDelivered() - delivered0;
  input.Close();

  std::sort(delays.begin(), delays.end());
  if (!delays.empty())
    std::printf("meter delay, tone in to bar up: median %.1f ms, min %.1f ms, max %.1f ms "
                "over %zu trials (goal: under 100 ms)\n",
                delays[delays.size() / 2], delays.front(), delays.back(), delays.size());
  std::printf("meter cost: %.3f s of processor time per minute (%.2f %% of one core), "
              "measured over %.0f s (%llu buffers of 50 ms)\n",
              cpu / wall * 60, cpu / wall * 100, wall,
              static_cast<unsigned long long>(delivered));
  return 0;
}
