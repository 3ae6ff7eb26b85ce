// The recorder on a real sound server: the private server that the test
// command starts, its microphone fed through the FIFO with a known signal.
#include "engine/AudioRecord.h"
#include "support/Bytes.h"
#include "support/FifoFeeder.h"
#include "support/Pump.h"
#include "support/Scratch.h"
#include "support/SoundFile.h"
#include "support/TestServer.h"
#include "support/WaveCapture.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;
using qm::TAudioRecord;
using qm::TOutType;
using qm::TSamplesPerSec;
using qmtest::FeedSignal;
using qmtest::FifoFeeder;
using qmtest::kFeedRate;
using qmtest::Le32;

namespace {

// How long call takes while the server process is stopped; it goes on
// afterwards.
std::chrono::steady_clock::duration TimeWithServerStopped(pid_t pid,
                                                          const std::function<void()> &call) {
  const qmtest::Suspended server(pid);
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::steady_clock::now() - start;
}

using qmtest::kNeedsServerPid;

pid_t ServerPid() { return qmtest::TestServerPid(); }

class AudioRecordRealServer : public testing::Test {
protected:
  void SetUp() override {
    fifo_ = qmtest::TestServerFifo();
    if (fifo_.empty())
      GTEST_SKIP() << qmtest::kNeedsTestServer;
    qmtest::DrainMicrophone();
    recorder_.SetRecBufferSize(8);
    recorder_.OnData = [this](void *, std::int32_t count) { lastCount_ = count; };
  }

  // Feeds frames of signal while the recorder runs, then gives the server
  // time to pass the last of them on before the stop.
  void RecordFed(FifoFeeder &feeder, std::uint64_t frames) {
    ASSERT_TRUE(qmtest::PumpUntil([&] { return feeder.FramesWritten() == frames; }))
        << feeder.Error();
    qmtest::Pump(500ms);
    recorder_.StopRecord();
    QCoreApplication::processEvents();
  }

  std::string fifo_;
  qmtest::ScratchDir dir_;
  TAudioRecord recorder_{nullptr};
  std::int32_t lastCount_ = -1;
};

// The recorded WAV file is the header and exactly the fed frames.
void ExpectWavOfFedCounter(const std::string &wav, const FifoFeeder &feeder,
                           std::uint64_t frames) {
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(Le32(wav, 24), kFeedRate);
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
  const auto a = qmtest::Analyse(qmtest::CounterValues(wav.data() + 44, wav.size() - 44),
                                 feeder);
  EXPECT_EQ(a.lead, 0u) << a;
  EXPECT_TRUE(a.breaks.empty()) << a;
  EXPECT_EQ(a.frames, frames) << a;
  EXPECT_EQ(a.first, 0u) << a;
  EXPECT_EQ(a.last, frames - 1) << a << ": nothing is lost at the end";
}

TEST_F(AudioRecordRealServer, AWavRecordingHoldsExactlyWhatWasFed) {
  recorder_.SetOutType(TOutType::WAVFileStream);
  recorder_.SetFileName(dir_.File("take"));
  recorder_.StartRecord();
  ASSERT_TRUE(recorder_.Active()) << recorder_.LastError();
  // Two whole one-second buffers and a part of the third.
  constexpr std::uint64_t kFrames = 2 * kFeedRate + 12345;
  FifoFeeder feeder(fifo_, FeedSignal::Counter, kFrames);
  RecordFed(feeder, kFrames);

  const std::string wav = qmtest::ReadFile(dir_.File("take.wav"));
  ExpectWavOfFedCounter(wav, feeder, kFrames);
  EXPECT_EQ(static_cast<std::size_t>(lastCount_), wav.size());
}

struct Mp3Case {
  const char *name;
  TSamplesPerSec rate;
  int hz;
  bool vbr;
};

class AudioRecordRealServerMp3 : public AudioRecordRealServer,
                                 public testing::WithParamInterface<Mp3Case> {};

// Upward crossings of the left channel through a band around zero, per
// second of the decoded signal, leaving out its first and last tenth of a
// second (encoder delay and padding).
double DominantFrequency(const std::vector<short> &interleaved, int rate) {
  const std::size_t frames = interleaved.size() / 2;
  const std::size_t margin = static_cast<std::size_t>(rate / 10);
  if (frames <= 2 * margin)
    return 0;
  int crossings = 0;
  bool below = interleaved[2 * margin] < 0;
  for (std::size_t i = margin; i < frames - margin; ++i) {
    const short v = interleaved[2 * i];
    if (below && v > 1000) {
      ++crossings;
      below = false;
    } else if (v < -1000) {
      below = true;
    }
  }
  return crossings * static_cast<double>(rate) / static_cast<double>(frames - 2 * margin);
}

// Decodes a stereo MP3 file whole. libsndfile reads a seekable MP3 file only
// up to the length it estimates, and without a VBR header frame it estimates
// a VBR file from its first frames; a stream is read to its end, so the file
// is handed over as one.
std::vector<short> DecodeMp3(const std::string &path, int &rate) {
  std::vector<short> decoded;
  int pipe[2];
  if (::pipe(pipe) != 0)
    return decoded;
  std::thread writer([&, in = qmtest::ReadFile(path), fd = pipe[1]] {
    for (std::size_t at = 0; at < in.size();) {
      const ssize_t n = ::write(fd, in.data() + at, in.size() - at);
      if (n <= 0)
        break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  SF_INFO info{};
  SNDFILE *file = sf_open_fd(pipe[0], SFM_READ, &info, SF_FALSE);
  if (file != nullptr && info.channels == 2) {
    rate = info.samplerate;
    std::vector<short> block(4096 * 2);
    for (sf_count_t n; (n = sf_readf_short(file, block.data(), 4096)) > 0;)
      decoded.insert(decoded.end(), block.begin(), block.begin() + n * 2);
  }
  if (file != nullptr)
    sf_close(file);
  // Whatever was not read is taken, so that the writer always finishes.
  for (char rest[4096]; ::read(pipe[0], rest, sizeof rest) > 0;) {
  }
  ::close(pipe[0]);
  writer.join();
  return decoded;
}

TEST_P(AudioRecordRealServerMp3, DecodesToTheFedToneAndDuration) {
  const Mp3Case c = GetParam();
  recorder_.SetOutType(TOutType::Mp3FileStream);
  recorder_.SetRecSamplesPerSec(c.rate);
  recorder_.SetMp3EnableVBR(c.vbr);
  // A batch every second buffer: batches and the remainder at the stop both
  // reach the file.
  recorder_.SetEncBufferSize(1);
  recorder_.SetFileName(dir_.File("take"));
  recorder_.StartRecord();
  ASSERT_TRUE(recorder_.Active()) << recorder_.LastError();
  constexpr std::uint64_t kFrames = kFeedRate * 5 / 2;
  FifoFeeder feeder(fifo_, FeedSignal::Sine, kFrames, 440.0);
  RecordFed(feeder, kFrames);

  const std::string path = dir_.File("take.mp3");
  EXPECT_EQ(static_cast<std::size_t>(lastCount_), qmtest::ReadFile(path).size());
  int rate = 0;
  const std::vector<short> decoded = DecodeMp3(path, rate);
  EXPECT_EQ(rate, c.hz);

  const double seconds = static_cast<double>(decoded.size() / 2) / c.hz;
  const double fed = static_cast<double>(kFrames) / kFeedRate;
  // The encoder adds its delay and pads the last frame: some 50 ms at most.
  EXPECT_GE(seconds, fed - 0.01);
  EXPECT_LE(seconds, fed + 0.1);
  EXPECT_NEAR(DominantFrequency(decoded, c.hz), 440.0, 5.0);
}

// FLAC is lossless: the decoded file is exactly the fed frames, up to the
// last one before the stop.
TEST_F(AudioRecordRealServer, AFlacRecordingHoldsExactlyWhatWasFed) {
  recorder_.SetOutType(TOutType::FlacFileStream);
  recorder_.SetFileName(dir_.File("take"));
  recorder_.StartRecord();
  ASSERT_TRUE(recorder_.Active()) << recorder_.LastError();
  constexpr std::uint64_t kFrames = 2 * kFeedRate + 12345;
  FifoFeeder feeder(fifo_, FeedSignal::Counter, kFrames);
  RecordFed(feeder, kFrames);

  const std::string path = dir_.File("take.flac");
  const qmtest::DecodedSound sound = qmtest::DecodeSound(path);
  ASSERT_TRUE(sound.opened);
  EXPECT_EQ(sound.rate, int(kFeedRate));
  EXPECT_EQ(sound.statedFrames, std::int64_t(sound.Frames()));
  const auto a = qmtest::Analyse(
      qmtest::CounterValues(reinterpret_cast<const char *>(sound.samples.data()),
                            sound.samples.size() * sizeof(short)),
      feeder);
  EXPECT_EQ(a.lead, 0u) << a;
  EXPECT_TRUE(a.breaks.empty()) << a;
  EXPECT_EQ(a.frames, kFrames) << a;
  EXPECT_EQ(a.last, kFrames - 1) << a << ": nothing is lost at the end";
  EXPECT_EQ(static_cast<std::size_t>(lastCount_), qmtest::ReadFile(path).size());
}

// Opus records at 48000 Hz whatever the source's rate; the server resamples.
TEST_F(AudioRecordRealServer, AnOpusRecordingDecodesToTheFedToneAndDuration) {
  recorder_.SetOutType(TOutType::OpusFileStream);
  recorder_.SetRecSamplesPerSec(TSamplesPerSec::s48K);
  recorder_.SetFileName(dir_.File("take"));
  recorder_.StartRecord();
  ASSERT_TRUE(recorder_.Active()) << recorder_.LastError();
  constexpr std::uint64_t kFrames = kFeedRate * 5 / 2;
  FifoFeeder feeder(fifo_, FeedSignal::Sine, kFrames, 440.0);
  RecordFed(feeder, kFrames);

  const qmtest::DecodedSound sound = qmtest::DecodeSound(dir_.File("take.opus"));
  ASSERT_TRUE(sound.opened);
  EXPECT_EQ(sound.rate, 48000);
  const double seconds = static_cast<double>(sound.Frames()) / 48000;
  const double fed = static_cast<double>(kFrames) / kFeedRate;
  // The pre-skip, at most 80 ms, and the resampler's delay.
  EXPECT_NEAR(seconds, fed, 0.08);
  EXPECT_NEAR(DominantFrequency(sound.samples, 48000), 440.0, 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Real, AudioRecordRealServerMp3,
    testing::Values(Mp3Case{"cbr_48000", TSamplesPerSec::s48K, 48000, false},
                    Mp3Case{"vbr_48000", TSamplesPerSec::s48K, 48000, true},
                    Mp3Case{"cbr_44100", TSamplesPerSec::s44K, 44100, false},
                    Mp3Case{"vbr_44100", TSamplesPerSec::s44K, 44100, true},
                    Mp3Case{"cbr_32000", TSamplesPerSec::s32K, 32000, false},
                    Mp3Case{"vbr_32000", TSamplesPerSec::s32K, 32000, true}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(AudioRecordRealServer, ASecondCaptureBesideTheRecorderLosesNothingEither) {
  constexpr qmtest::PcmFormat kMeter{1, 11025, 8};
  qmtest::WaveCapture meter(kMeter, 4, qmtest::QuarterSecond(kMeter), true);
  ASSERT_EQ(meter.Open(), platform::MMSYSERR_NOERROR);
  meter.QueueAll();
  ASSERT_EQ(platform::waveInStart(meter.Handle()), platform::MMSYSERR_NOERROR);
  recorder_.SetOutType(TOutType::WAVFileStream);
  recorder_.SetFileName(dir_.File("take"));
  recorder_.StartRecord();
  ASSERT_TRUE(recorder_.Active()) << recorder_.LastError();
  constexpr std::uint64_t kFrames = 3 * kFeedRate;
  FifoFeeder feeder(fifo_, FeedSignal::Counter, kFrames);
  RecordFed(feeder, kFrames);
  platform::waveInStop(meter.Handle());
  meter.StopRequeueing();
  QCoreApplication::processEvents();

  ExpectWavOfFedCounter(qmtest::ReadFile(dir_.File("take.wav")), feeder, kFrames);
  EXPECT_TRUE(meter.InOrder());
  // The meter ran all along: the fed three seconds (less what its resampler
  // still held at the stop), in full buffers but for the one its stop cut
  // short.
  EXPECT_GE(meter.data.size(), 29u * 11025 / 10);
  for (std::size_t i = 0; i + 1 < meter.returned.size(); ++i)
    EXPECT_EQ(meter.returned[i].bytes, qmtest::QuarterSecond(kMeter)) << "buffer " << i;
}

// A counter fed in real time all along while another client records the same
// source, so that the source runs before, during and after the recording: the
// recording holds the Record-to-Stop span, and the counter runs unbroken.
TEST_F(AudioRecordRealServer, ARecordingOfARunningSourceHoldsTheRecordToStopSpan) {
  FifoFeeder feeder(fifo_, FeedSignal::Counter);
  QProcess other;
  other.setStandardOutputFile(QProcess::nullDevice());
  other.start("parec", {"--device=qm_mic", "--raw", "--format=s16le", "--rate=44100",
                        "--channels=2", "--latency-msec=50"});
  ASSERT_TRUE(other.waitForStarted(5000)) << "parec";
  // The FIFO flows at the pace it is fed once the source runs.
  qmtest::Pump(1000ms);
  recorder_.SetOutType(TOutType::WAVFileStream);
  recorder_.SetFileName(dir_.File("take"));
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  const std::uint64_t fedAtStart = feeder.FramesWritten();
  recorder_.StartRecord();
  ASSERT_TRUE(recorder_.Active()) << recorder_.LastError();
  qmtest::Pump(3000ms);
  const std::uint64_t fedAtStop = feeder.FramesWritten();
  const auto span = Clock::now() - started;
  recorder_.StopRecord();
  QCoreApplication::processEvents();
  other.kill();
  other.waitForFinished(5000);
  feeder.Stop();

  const std::string wav = qmtest::ReadFile(dir_.File("take.wav"));
  ASSERT_GE(wav.size(), 44u);
  const auto a = qmtest::Analyse(qmtest::CounterValues(wav.data() + 44, wav.size() - 44),
                                 feeder);
  const double spanMs = std::chrono::duration<double, std::milli>(span).count();
  const double heldMs = 1000.0 * double(a.lead + a.frames) / kFeedRate;
  EXPECT_NEAR(heldMs, spanMs, 50.0)
      << a << "; fed from " << fedAtStart << " to " << fedAtStop;
  // What the source delivers lags the feeding by the FIFO's own delay; the
  // recording lags by the same at its start and its end, so the stop cut
  // nothing of what the source had captured.
  const double startLag = double(fedAtStart) - double(a.first);
  const double endLag = double(fedAtStop) - 1 - double(a.last);
  EXPECT_NEAR(startLag, endLag, 50.0 * kFeedRate / 1000) << a;
  EXPECT_EQ(a.lead, 0u) << a;
  EXPECT_TRUE(a.breaks.empty()) << a;
}

// A sound server that stops answering (suspended here) keeps its connection
// open. A start then gives up on it within seconds and records nothing.
TEST_F(AudioRecordRealServer, AStartWithAServerThatNoLongerAnswersIsRefusedInSeconds) {
  const pid_t pid = ServerPid();
  if (pid == 0)
    GTEST_SKIP() << kNeedsServerPid;
  recorder_.SetOutType(TOutType::WAVFileStream);
  recorder_.SetFileName(dir_.File("take"));
  const auto took = TimeWithServerStopped(pid, [&] { recorder_.StartRecord(); });
  QCoreApplication::processEvents();
  EXPECT_LT(took, 5s);
  EXPECT_FALSE(recorder_.Active());
  EXPECT_EQ(recorder_.LastError(), "Cannot open the recording input (error 6)");
}

// A stop then gives up on it within seconds as well and finishes the file
// with what had arrived; the server goes on afterwards.
TEST_F(AudioRecordRealServer, AStopWithAServerThatNoLongerAnswersEndsInSeconds) {
  const pid_t pid = ServerPid();
  if (pid == 0)
    GTEST_SKIP() << kNeedsServerPid;
  recorder_.SetOutType(TOutType::WAVFileStream);
  recorder_.SetFileName(dir_.File("take"));
  recorder_.StartRecord();
  ASSERT_TRUE(recorder_.Active()) << recorder_.LastError();
  constexpr std::uint64_t kFrames = kFeedRate + 5000;
  FifoFeeder feeder(fifo_, FeedSignal::Counter, kFrames);
  ASSERT_TRUE(qmtest::PumpUntil([&] { return feeder.FramesWritten() == kFrames; }))
      << feeder.Error();
  qmtest::Pump(500ms);
  const auto took = TimeWithServerStopped(pid, [&] { recorder_.StopRecord(); });
  QCoreApplication::processEvents();
  EXPECT_LT(took, 5s);
  EXPECT_FALSE(recorder_.Active());
  ExpectWavOfFedCounter(qmtest::ReadFile(dir_.File("take.wav")), feeder, kFrames);
}

} // namespace
