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
#include "support/LogRecorder.h"
#include "support/PrivateServer.h"
#include "support/Pump.h"
#include "support/Shell.h"
#include "support/TestServer.h"
#include "support/WaveCapture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;
using qmtest::FeedSignal;
using qmtest::FifoFeeder;
using qmtest::kServerFormat;
using qmtest::Pcm;
using qmtest::PcmFormat;
using qmtest::Pump;
using qmtest::PumpUntil;
using qmtest::QuarterSecond;
using Capture = qmtest::WaveCapture;

namespace {

constexpr DWORD kQuarterSecond = qmtest::QuarterSecond(qmtest::kServerFormat);

class PulseWaveIn : public testing::Test {
protected:
  void SetUp() override {
    fifo_ = qmtest::TestServerFifo();
    if (fifo_.empty())
      GTEST_SKIP() << qmtest::kNeedsTestServer;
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
  EXPECT_TRUE(capture.InOrder());
  for (std::size_t i = 0; i + 1 < atStop; ++i)
    EXPECT_EQ(capture.returned[i].bytes, kQuarterSecond) << "buffer " << i;
  EXPECT_TRUE(capture.fillerKept) << "only dwBytesRecorded bytes are written";

  const auto a = qmtest::Analyse(qmtest::CounterValues(capture.data.data(), capture.data.size()), feeder);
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

  EXPECT_TRUE(capture.InOrder());
  const auto values = qmtest::CounterValues(capture.data.data(), capture.data.size());
  const auto a = qmtest::Analyse(values, feeder);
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
  PcmFormat format;
};

class PulseWaveInFormats : public PulseWaveIn,
                           public testing::WithParamInterface<FormatCase> {};

TEST_P(PulseWaveInFormats, OpensAndRecordsTheToneConverted) {
  const PcmFormat format = GetParam().format;
  FifoFeeder feeder(fifo_, FeedSignal::Sine);
  Capture capture(format, 2, QuarterSecond(format), false);
  ASSERT_EQ(capture.Open(), MMSYSERR_NOERROR);
  capture.QueueAll();
  ASSERT_EQ(waveInStart(capture.Handle()), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return capture.returned.size() == 2; }));
  EXPECT_TRUE(capture.InOrder());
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
  constexpr PcmFormat meter{1, 11025, 8};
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

  EXPECT_TRUE(recording.InOrder());
  EXPECT_TRUE(level.InOrder());
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(recording.returned[i].bytes, kQuarterSecond);
    EXPECT_EQ(level.returned[i].bytes, QuarterSecond(meter));
  }
  const auto a = qmtest::Analyse(qmtest::CounterValues(recording.data.data(), recording.data.size()), feeder);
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
  const qmtest::LogRecorder log("quillmarsh.pulse=true");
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
  EXPECT_TRUE(capture.InOrder());
  for (const auto &r : capture.returned)
    EXPECT_EQ(r.flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_GT(capture.returned[0].bytes, 0u) << "the first buffer keeps what it got";
  EXPECT_TRUE(log.Holds("quillmarsh.pulse", "the recording input is lost"));
  const auto a = qmtest::Analyse(qmtest::CounterValues(capture.data.data(), capture.data.size()), feeder);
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
  // Below the temporary directory, not the scratch one: a socket's path
  // must fit a socket address wherever the checkout lies.
  const QTemporaryDir sockets;
  ASSERT_TRUE(sockets.isValid());
  const std::string refusing = sockets.filePath("refusing").toStdString();
  const std::string silent = sockets.filePath("silent").toStdString();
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

// The sound server's log is off unless a logging rule asks for it; then a
// server that refuses the connection is in it.
TEST(PulseLog, ARefusedConnectionIsLoggedOnlyWhereARuleAsks) {
  const QTemporaryDir sockets; // short, as a socket address needs
  ASSERT_TRUE(sockets.isValid());
  InOwnProcess([&] {
    ::setenv("PULSE_SERVER",
             ("unix:" + sockets.filePath("refusing").toStdString()).c_str(), 1);
    MessageWindow window([](UINT, WPARAM, LPARAM) { return LRESULT(0); });
    const WAVEFORMATEX format = Pcm(kServerFormat);
    HWAVEIN handle = 0;
    {
      const qmtest::LogRecorder log;
      EXPECT_EQ(waveInOpen(&handle, WAVE_MAPPER, &format, window.Handle(), 0,
                           CALLBACK_WINDOW),
                MMSYSERR_NODRIVER);
      EXPECT_TRUE(log.Lines("quillmarsh.pulse").empty()) << log.Lines()[0].text;
    }
    const qmtest::LogRecorder log("quillmarsh.pulse=true");
    EXPECT_EQ(waveInOpen(&handle, WAVE_MAPPER, &format, window.Handle(), 0,
                         CALLBACK_WINDOW),
              MMSYSERR_NODRIVER);
    EXPECT_TRUE(log.Holds("quillmarsh.pulse", "no sound server answered"));
  });
}

} // namespace

// What the device counts and what it tells of its source, on the server.
TEST_F(PulseWaveIn, CountsWhatItStoredAndTellsTheSourcesMuteAndVolume) {
  struct Case {
    const char *pactl;
    BOOL muted;
    DWORD volume;
  };
  for (const Case &c : {Case{"pactl set-source-mute qm_mic 1", TRUE, 65535},
                        Case{"pactl set-source-mute qm_mic 0 && pactl set-source-volume "
                             "qm_mic 0%",
                             FALSE, 0},
                        Case{"pactl set-source-volume qm_mic 50%", FALSE, 32767},
                        Case{"pactl set-source-volume qm_mic 150%", FALSE, 65535}}) {
    SCOPED_TRACE(c.pactl);
    qmtest::Shell(c.pactl);
    Capture capture(kServerFormat, 4, kQuarterSecond, true);
    ASSERT_EQ(capture.Open(), MMSYSERR_NOERROR);
    WAVEINSOURCE source{};
    ASSERT_EQ(waveInGetSource(capture.Handle(), &source, sizeof source), MMSYSERR_NOERROR);
    EXPECT_EQ(source.fMuted, c.muted);
    EXPECT_NEAR(double(source.dwVolume), double(c.volume), 1.0);
  }
  qmtest::Shell("pactl set-source-mute qm_mic 0 && pactl set-source-volume qm_mic 100%");

  FifoFeeder feeder(fifo_, FeedSignal::Counter);
  Capture capture(kServerFormat, 4, kQuarterSecond, true);
  ASSERT_EQ(capture.Open(), MMSYSERR_NOERROR);
  capture.QueueAll();
  ASSERT_EQ(waveInStart(capture.Handle()), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return capture.returned.size() >= 3; }));
  ASSERT_EQ(waveInStop(capture.Handle()), MMSYSERR_NOERROR);
  QCoreApplication::processEvents();
  WAVEINSTATUS status{};
  ASSERT_EQ(waveInGetStatus(capture.Handle(), &status, sizeof status), MMSYSERR_NOERROR);
  std::uint64_t stored = 0;
  for (const auto &b : capture.returned)
    stored += b.bytes;
  EXPECT_EQ(status.cbCaptured, stored);
  EXPECT_EQ(status.dwHoles, 0u);
  EXPECT_EQ(waveInGetStatus(capture.Handle(), &status, 3), MMSYSERR_INVALPARAM);
}
