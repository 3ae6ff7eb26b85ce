// Capture through the wave-input calls on a real sound server: the private
// server that the test command starts (PULSE_SERVER, QM_TEST_FIFO), fed with
// a sample counter so that loss, repetition and reordering show.
//
// What a pause means on a real server: the recording holds, once and in
// order, everything the server delivered while the stream ran; audio the
// source produces while the stream is corked is not part of it. The private
// server's pipe microphone simply stops reading its FIFO while nothing
// records, so there a pause loses nothing at all; a sound card's source drops
// what it hears meanwhile. The checks below therefore allow one forward jump
// at the pause, and nothing else.
#include "platform/Messages.h"
#include "platform/WaveBackend.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"
#include "platform/pulse/PulseWaveIn.h"
#include "support/FifoFeeder.h"
#include "support/PrivateServer.h"
#include "support/Scratch.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;
using qmtest::FeedSignal;
using qmtest::FifoFeeder;

namespace {

constexpr char kFiller = static_cast<char>(0xA5);
constexpr DWORD kQuarterSecond = qmtest::kFeedRate / 4 * qmtest::kFeedFrameBytes;

struct Format {
  WORD channels;
  DWORD rate;
  WORD bits;
};

constexpr Format kServerFormat{2, 44100, 16};

WAVEFORMATEX Pcm(Format f) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = f.channels;
  w.nSamplesPerSec = f.rate;
  w.wBitsPerSample = f.bits;
  w.nBlockAlign = static_cast<WORD>(f.channels * f.bits / 8);
  w.nAvgBytesPerSec = w.nBlockAlign * f.rate;
  return w;
}

DWORD QuarterSecond(Format f) { return f.rate / 4 * f.channels * f.bits / 8; }

void Pump(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  }
}

// Processes messages until done() holds; false when it did not within limit.
bool PumpUntil(const std::function<bool()> &done,
               std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// One capture through the raw calls, its buffers, and what came back.
class Capture {
public:
  struct Returned {
    std::size_t index;
    DWORD bytes;
    DWORD flags;
  };

  Capture(Format format, int buffers, DWORD bufferBytes, bool requeue)
      : format_(format), requeue_(requeue),
        memory_(buffers, std::vector<char>(bufferBytes, kFiller)),
        headers_(buffers),
        window_([this](UINT msg, WPARAM, LPARAM lParam) {
          OnMessage(msg, reinterpret_cast<WAVEHDR *>(lParam));
          return LRESULT(0);
        }) {}

  ~Capture() { Close(); }

  MMRESULT Open() {
    const WAVEFORMATEX format = Pcm(format_);
    const MMRESULT result = waveInOpen(&handle_, WAVE_MAPPER, &format,
                                       window_.Handle(), 0, CALLBACK_WINDOW);
    if (result != MMSYSERR_NOERROR)
      handle_ = 0;
    return result;
  }

  void QueueAll() {
    for (std::size_t i = 0; i < headers_.size(); ++i) {
      WAVEHDR &h = headers_[i];
      h = {};
      h.lpData = memory_[i].data();
      h.dwBufferLength = static_cast<DWORD>(memory_[i].size());
      ASSERT_EQ(waveInPrepareHeader(handle_, &h, sizeof h), MMSYSERR_NOERROR);
      ASSERT_EQ(waveInAddBuffer(handle_, &h, sizeof h), MMSYSERR_NOERROR);
    }
  }

  void Close() {
    if (handle_ == 0)
      return;
    requeue_ = false;
    waveInReset(handle_);
    for (WAVEHDR &h : headers_)
      waveInUnprepareHeader(handle_, &h, sizeof h);
    waveInClose(handle_);
    handle_ = 0;
    QCoreApplication::processEvents();
  }

  HWAVEIN Handle() const { return handle_; }
  WAVEHDR &Header(std::size_t i) { return headers_[i]; }
  DWORD BufferBytes() const { return headers_[0].dwBufferLength; }
  void StopRequeueing() { requeue_ = false; }

  std::vector<Returned> returned;
  std::vector<char> data; // every returned buffer's recorded bytes, in order
  bool fillerKept = true; // bytes past dwBytesRecorded were left alone
  std::optional<std::size_t> lostAfter; // returned buffers when the loss came

private:
  void OnMessage(UINT msg, WAVEHDR *h) {
    if (msg == MM_WIM_LOST) {
      lostAfter = returned.size();
      return;
    }
    if (msg != MM_WIM_DATA)
      return;
    returned.push_back({static_cast<std::size_t>(h - headers_.data()),
                        h->dwBytesRecorded, h->dwFlags});
    data.insert(data.end(), h->lpData, h->lpData + h->dwBytesRecorded);
    fillerKept &= std::all_of(h->lpData + h->dwBytesRecorded,
                              h->lpData + h->dwBufferLength,
                              [](char c) { return c == kFiller; });
    if (!requeue_)
      return;
    std::fill(h->lpData, h->lpData + h->dwBufferLength, kFiller);
    waveInAddBuffer(handle_, h, sizeof *h);
  }

  Format format_;
  bool requeue_;
  std::vector<std::vector<char>> memory_;
  std::vector<WAVEHDR> headers_;
  HWAVEIN handle_ = 0;
  MessageWindow window_;
};

std::vector<std::uint32_t> CounterValues(const std::vector<char> &bytes) {
  std::vector<std::uint32_t> values(bytes.size() / qmtest::kFeedFrameBytes);
  for (std::size_t i = 0; i < values.size(); ++i) {
    qmtest::FeedFrame f;
    std::memcpy(&f, bytes.data() + i * qmtest::kFeedFrameBytes, sizeof f);
    values[i] = FifoFeeder::CounterValue(f);
  }
  return values;
}

// A captured counter against what the feeder wrote: the capture may begin
// with what an earlier writer left in the FIFO (lead frames); from the first
// frame of this feeder on, breaks lists the frames that do not follow the one
// before them.
struct Analysis {
  std::size_t lead = 0;
  std::vector<std::size_t> breaks;
  std::size_t frames = 0;
};

Analysis Analyse(const std::vector<std::uint32_t> &values, const FifoFeeder &feeder) {
  Analysis a;
  a.frames = values.size();
  while (a.lead < values.size() &&
         !feeder.Index(FifoFeeder::CounterFrame(values[a.lead])))
    ++a.lead;
  for (std::size_t i = a.lead + 1; i < values.size(); ++i)
    if (values[i] != values[i - 1] + 1)
      a.breaks.push_back(i);
  return a;
}

std::ostream &operator<<(std::ostream &out, const Analysis &a) {
  out << a.frames << " frames, " << a.lead << " before the first fed one";
  if (!a.breaks.empty())
    out << ", first break at frame " << a.breaks.front();
  return out;
}

bool InOrder(const std::vector<Capture::Returned> &returned, std::size_t buffers) {
  for (std::size_t i = 0; i < returned.size(); ++i)
    if (returned[i].index != i % buffers)
      return false;
  return true;
}

class PulseWaveIn : public testing::Test {
protected:
  void SetUp() override {
    const char *server = std::getenv("PULSE_SERVER");
    const char *fifo = std::getenv("QM_TEST_FIFO");
    if (server == nullptr || fifo == nullptr)
      GTEST_SKIP() << "needs the private sound server (PULSE_SERVER, QM_TEST_FIFO)";
    fifo_ = fifo;
  }

  std::string fifo_;
};

TEST_F(PulseWaveIn, EveryBufferComesBackInQueueOrderHoldingTheFedSamples) {
  FifoFeeder feeder(fifo_, FeedSignal::Counter);
  Capture capture(kServerFormat, 4, kQuarterSecond, true);
  ASSERT_EQ(capture.Open(), MMSYSERR_NOERROR);
  capture.QueueAll();
  ASSERT_EQ(waveInStart(capture.Handle()), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return capture.returned.size() >= 10; }));
  Pump(100ms);

  ASSERT_EQ(waveInStop(capture.Handle()), MMSYSERR_NOERROR);
  QCoreApplication::processEvents();
  const std::size_t atStop = capture.returned.size();
  ASSERT_GT(atStop, 10u);
  const auto partial = capture.returned.back();
  EXPECT_GT(partial.bytes, 0u) << "Stop returns the buffer being filled";
  EXPECT_LT(partial.bytes, kQuarterSecond);
  EXPECT_EQ(partial.bytes % qmtest::kFeedFrameBytes, 0u);
  EXPECT_EQ(partial.flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  Pump(300ms);
  EXPECT_EQ(capture.returned.size(), atStop) << "nothing comes while stopped";

  capture.StopRequeueing();
  ASSERT_EQ(waveInReset(capture.Handle()), MMSYSERR_NOERROR);
  QCoreApplication::processEvents();
  // The handler queued the cut-short buffer again, behind the three empty ones.
  ASSERT_EQ(capture.returned.size(), atStop + 4) << "Reset returns the queued rest";
  for (std::size_t i = atStop; i < capture.returned.size(); ++i)
    EXPECT_EQ(capture.returned[i].bytes, 0u);
  EXPECT_TRUE(InOrder(capture.returned, 4));
  for (std::size_t i = 0; i + 1 < atStop; ++i)
    EXPECT_EQ(capture.returned[i].bytes, kQuarterSecond) << "buffer " << i;
  EXPECT_TRUE(capture.fillerKept) << "only dwBytesRecorded bytes are written";

  const auto a = Analyse(CounterValues(capture.data), feeder);
  EXPECT_LT(a.lead, a.frames) << a;
  EXPECT_TRUE(a.breaks.empty()) << a;
}

TEST_F(PulseWaveIn, PauseAndResumeNeitherLoseNorRepeatWhatTheServerDelivered) {
  FifoFeeder feeder(fifo_, FeedSignal::Counter);
  Capture capture(kServerFormat, 4, kQuarterSecond, true);
  ASSERT_EQ(capture.Open(), MMSYSERR_NOERROR);
  capture.QueueAll();
  ASSERT_EQ(waveInStart(capture.Handle()), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return capture.returned.size() >= 3; }));
  Pump(120ms);

  ASSERT_EQ(waveInStop(capture.Handle()), MMSYSERR_NOERROR);
  QCoreApplication::processEvents();
  const std::size_t pausedAfter = capture.data.size();
  ASSERT_LT(capture.returned.back().bytes, kQuarterSecond);
  Pump(400ms);
  ASSERT_EQ(capture.data.size(), pausedAfter);

  ASSERT_EQ(waveInStart(capture.Handle()), MMSYSERR_NOERROR);
  const std::uint64_t fedAtResume = feeder.FramesWritten();
  const std::size_t resumedAt = capture.returned.size();
  ASSERT_TRUE(PumpUntil([&] { return capture.returned.size() >= resumedAt + 4; }));
  ASSERT_EQ(waveInStop(capture.Handle()), MMSYSERR_NOERROR);
  capture.StopRequeueing();
  waveInReset(capture.Handle());
  QCoreApplication::processEvents();

  EXPECT_TRUE(InOrder(capture.returned, 4));
  const auto values = CounterValues(capture.data);
  const auto a = Analyse(values, feeder);
  const std::size_t pauseFrame = pausedAfter / qmtest::kFeedFrameBytes;
  ASSERT_LT(a.lead, pauseFrame) << a;
  ASSERT_LE(a.breaks.size(), 1u) << a;
  if (!a.breaks.empty()) {
    EXPECT_EQ(a.breaks.front(), pauseFrame) << "the only jump is at the pause";
    EXPECT_GT(values[pauseFrame], values[pauseFrame - 1]) << "nothing repeats";
    // Samples fed after the resume are never skipped; one chunk of the
    // feeder may have been on its way while the stream uncorked.
    EXPECT_LE(*feeder.Index(FifoFeeder::CounterFrame(values[pauseFrame])),
              fedAtResume + qmtest::kFeedRate / 100);
  }
}

struct FormatCase {
  const char *name;
  Format format;
};

class PulseWaveInFormats : public PulseWaveIn,
                           public testing::WithParamInterface<FormatCase> {};

TEST_P(PulseWaveInFormats, OpensAndRecordsTheToneConverted) {
  const Format format = GetParam().format;
  FifoFeeder feeder(fifo_, FeedSignal::Sine);
  Capture capture(format, 2, QuarterSecond(format), false);
  ASSERT_EQ(capture.Open(), MMSYSERR_NOERROR);
  capture.QueueAll();
  ASSERT_EQ(waveInStart(capture.Handle()), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return capture.returned.size() == 2; }));
  EXPECT_TRUE(InOrder(capture.returned, 2));
  EXPECT_EQ(capture.returned[0].bytes, QuarterSecond(format));
  EXPECT_EQ(capture.returned[1].bytes, QuarterSecond(format));

  // The tone is at half of full scale: its converted samples must span about
  // that, whatever the format.
  int low = 1 << 16;
  int high = -(1 << 16);
  const std::size_t sampleBytes = format.bits / 8;
  for (std::size_t i = 0; i + sampleBytes <= capture.data.size(); i += sampleBytes) {
    int v;
    if (format.bits == 8) {
      v = (static_cast<unsigned char>(capture.data[i]) - 128) * 256;
    } else {
      std::int16_t s;
      std::memcpy(&s, capture.data.data() + i, sizeof s);
      v = s;
    }
    low = std::min(low, v);
    high = std::max(high, v);
  }
  EXPECT_GT(high, 12000);
  EXPECT_LT(low, -12000);
}

INSTANTIATE_TEST_SUITE_P(
    Real, PulseWaveInFormats,
    testing::Values(FormatCase{"u8_mono_11025", {1, 11025, 8}},
                    FormatCase{"s16_stereo_48000", {2, 48000, 16}},
                    FormatCase{"u8_stereo_22050", {2, 22050, 8}},
                    FormatCase{"s16_mono_8000", {1, 8000, 16}}),
    [](const auto &c) { return std::string(c.param.name); });

TEST_F(PulseWaveIn, TwoCapturesSideBySideBothGetTheirData) {
  FifoFeeder feeder(fifo_, FeedSignal::Counter);
  constexpr Format meter{1, 11025, 8};
  Capture recording(kServerFormat, 4, kQuarterSecond, true);
  Capture level(meter, 4, QuarterSecond(meter), true);
  ASSERT_EQ(recording.Open(), MMSYSERR_NOERROR);
  ASSERT_EQ(level.Open(), MMSYSERR_NOERROR);
  recording.QueueAll();
  level.QueueAll();
  ASSERT_EQ(waveInStart(level.Handle()), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(recording.Handle()), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] {
    return recording.returned.size() >= 8 && level.returned.size() >= 8;
  }));
  waveInStop(recording.Handle());
  waveInStop(level.Handle());
  recording.StopRequeueing();
  level.StopRequeueing();
  QCoreApplication::processEvents();

  EXPECT_TRUE(InOrder(recording.returned, 4));
  EXPECT_TRUE(InOrder(level.returned, 4));
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(recording.returned[i].bytes, kQuarterSecond);
    EXPECT_EQ(level.returned[i].bytes, QuarterSecond(meter));
  }
  const auto a = Analyse(CounterValues(recording.data), feeder);
  EXPECT_LT(a.lead, a.frames) << a;
  EXPECT_TRUE(a.breaks.empty()) << a;
}

TEST_F(PulseWaveIn, AudioWithNoBufferQueuedIsDroppedAndCounted) {
  FifoFeeder feeder(fifo_, FeedSignal::Counter);
  MessageWindow window([](UINT, WPARAM, LPARAM) { return LRESULT(0); });
  std::unique_ptr<WaveInDevice> device;
  ASSERT_EQ(CurrentWaveBackend().OpenWaveIn(Pcm(kServerFormat), window.Handle(), device),
            MMSYSERR_NOERROR);
  auto *pulse = dynamic_cast<platform::pulse::PulseWaveIn *>(device.get());
  ASSERT_NE(pulse, nullptr);
  ASSERT_EQ(device->Start(), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return pulse->DroppedBytes() > 0; }));

  std::vector<char> memory(kQuarterSecond);
  WAVEHDR header{};
  header.lpData = memory.data();
  header.dwBufferLength = kQuarterSecond;
  ASSERT_EQ(device->Prepare(&header), MMSYSERR_NOERROR);
  ASSERT_EQ(device->AddBuffer(&header), MMSYSERR_NOERROR);
  EXPECT_EQ(device->Unprepare(&header), WAVERR_STILLPLAYING);
  ASSERT_EQ(device->Stop(), MMSYSERR_NOERROR);
  ASSERT_EQ(device->Reset(), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(device->Unprepare(&header), MMSYSERR_NOERROR);
  device.reset();
  QCoreApplication::processEvents();
}

TEST_F(PulseWaveIn, OneOutputDeviceOnThePrivateServer) {
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
}

// The cases below need a server of their own or none at all, while this
// process stays connected to the shared one: each runs in a fresh process of
// this program (a death test that is expected to exit with 0).
void InOwnProcess(const std::function<void()> &body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Failures print on stdout; the parent shows only stderr.
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        body();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// Records into three one-second buffers from a server of its own, takes the
// input away with lose() a little into the first buffer, and checks what came
// back.
void CheckLoss(const std::function<void(qmtest::PrivateServer &)> &lose) {
  qmtest::PrivateServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
  FifoFeeder feeder(server.Fifo(), FeedSignal::Counter);
  Capture capture(kServerFormat, 3, 4 * kQuarterSecond, false);
  ASSERT_EQ(capture.Open(), MMSYSERR_NOERROR);
  capture.QueueAll();
  ASSERT_EQ(waveInStart(capture.Handle()), MMSYSERR_NOERROR);
  Pump(400ms);
  lose(server);
  ASSERT_TRUE(PumpUntil([&] { return capture.lostAfter.has_value(); }));
  EXPECT_EQ(*capture.lostAfter, 3u) << "every buffer comes back before the loss";
  ASSERT_EQ(capture.returned.size(), 3u);
  EXPECT_TRUE(InOrder(capture.returned, 3));
  for (const auto &r : capture.returned)
    EXPECT_EQ(r.flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_GT(capture.returned[0].bytes, 0u) << "the first buffer keeps what it got";
  const auto a = Analyse(CounterValues(capture.data), feeder);
  EXPECT_EQ(a.lead, 0u) << a;
  EXPECT_TRUE(a.breaks.empty()) << a;

  WAVEHDR &first = capture.Header(0);
  EXPECT_EQ(waveInAddBuffer(capture.Handle(), &first, sizeof first), MMSYSERR_NODRIVER);
  EXPECT_EQ(waveInStart(capture.Handle()), MMSYSERR_NODRIVER);
  EXPECT_EQ(waveInStop(capture.Handle()), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInReset(capture.Handle()), MMSYSERR_NOERROR);
  capture.Close();
  EXPECT_EQ(capture.returned.size(), 3u);
}

TEST_F(PulseWaveIn, RemovingTheSourceReturnsTheBuffersAndReportsTheLoss) {
  InOwnProcess([] {
    CheckLoss([](qmtest::PrivateServer &server) {
      ASSERT_TRUE(server.Pactl("unload-module module-pipe-source"));
    });
  });
}

TEST_F(PulseWaveIn, AServerThatDiesReturnsTheBuffersAndReportsTheLoss) {
  InOwnProcess([] { CheckLoss([](qmtest::PrivateServer &server) { server.Kill(); }); });
}

TEST_F(PulseWaveIn, NoDeviceWhereNoServerAnswers) {
  const qmtest::ScratchDir scratch;
  const std::string refusing = scratch.File("refusing");
  const std::string silent = scratch.File("silent");
  // A socket that accepts connections and never answers them: the server
  // counts as none once the connection time-out has passed.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(silent.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, silent.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  for (const std::string &socket : {refusing, silent}) {
    SCOPED_TRACE(socket);
    InOwnProcess([&] {
      ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
      EXPECT_EQ(waveOutGetNumDevs(), 0u);
      MessageWindow window([](UINT, WPARAM, LPARAM) { return LRESULT(0); });
      HWAVEIN handle = 0;
      const WAVEFORMATEX format = Pcm(kServerFormat);
      EXPECT_EQ(waveInOpen(&handle, WAVE_MAPPER, &format, window.Handle(), 0,
                           CALLBACK_WINDOW),
                MMSYSERR_NODRIVER);
      EXPECT_EQ(handle, 0u);
    });
  }
  ::close(listener);
}

} // namespace
