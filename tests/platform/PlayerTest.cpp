/*
 * Checks the player's calls and its decoder with tone files made on the spot. The first tests need
 * no sound server: they read rates, channels and lengths, try files that cannot be decoded, and
 * follow the display's life. The later ones play through a private server and listen to what comes
 * out, with Monitor recording the sink and Rms and DominantFrequency telling silence from sound
 * and one tone from another. Files often hold a low tone and then a higher one, so the frequency
 * heard tells the place in the file. Playing needs pvInitMp3 first, and pvFreeMp3 ends it.
 */
#include "platform/Player.h"
#include "platform/lame/BladeEnc.h"
#include "platform/pulse/PulsePlayer.h"
#include "support/Scratch.h"
#include "support/SoundFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <span>
#include <string>
#include <filesystem>
#include <vector>

using namespace platform;

namespace {

constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int kOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS;

struct Tone {
  double freq;
  double seconds;
};

// A file of tones one after the other, at half of full scale.
void WriteTones(const std::string &path, int format, int rate, int channels,
                std::initializer_list<Tone> tones) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A fatal assertion leaves this helper but not the test that called it; the test then goes on
  // without the file.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> frames;
  // The phase runs on from one tone to the next, so the wave has no jump, and no click, where they
  // join.
  double phase = 0;
  for (const Tone &tone : tones) {
    const auto count = static_cast<int>(tone.seconds * rate);
    for (int i = 0; i < count; ++i) {
      // Each channel gets the same value, so mixing the channels down to one keeps the tone's
      // level.
      for (int c = 0; c < channels; ++c)
        frames.push_back(static_cast<float>(0.5 * std::sin(phase)));
      phase += 2 * std::numbers::pi * tone.freq / rate;
    }
  }
  // The vector counts single samples while sf_writef_float wants frames, hence the division by
  // channels.
  sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size()) / channels);
  sf_close(file);
}

void WriteTone(const std::string &path, int format, int rate, int channels,
               double freq, double seconds) {
  WriteTones(path, format, rate, channels, {{freq, seconds}});
}

// Tones at half of full scale as a VBR MP3 without a tag frame, through the
// encoder's own functions. Its first frame's bit rate does not tell the
// length: only a reader that goes through every frame finds its end.
void WriteTaglessVbrTones(const std::string &path, int rate, std::initializer_list<Tone> tones) {
  BE_CONFIG config{};
  config.dwConfig = BE_CONFIG_LAME;
  config.dwStructVersion = 1;
  config.dwStructSize = sizeof(BE_CONFIG);
  config.dwSampleRate = DWORD(rate);
  config.dwReSampleRate = DWORD(rate);
  config.nMode = BE_MP3_MODE_JSTEREO;
  // The wide span from 32 to 320 lets the bit rate differ from frame to frame, which is what makes
  // a length worked out from one frame wrong.
  config.dwBitrate = 32;
  config.dwMaxBitrate = 320;
  config.bEnableVBR = -1;
  config.nVBRQuality = 4;
  // Both are filled in by beInitStream: samples is how many values one chunk takes, both channels
  // counted together, and minimum is the size the output buffer needs at least.
  DWORD samples = 0, minimum = 0;
  HBE_STREAM stream = 0;
  ASSERT_EQ(beInitStream(&config, &samples, &minimum, &stream), BE_ERR_SUCCESSFUL);
  std::vector<std::int16_t> pcm;
  double phase = 0;
  for (const Tone &tone : tones) {
    for (int i = 0; i < static_cast<int>(tone.seconds * rate); ++i) {
      // 16384 is half of 32768, the same level as in WriteTones.
      const auto v = static_cast<std::int16_t>(std::lround(16384 * std::sin(phase)));
      pcm.insert(pcm.end(), {v, v});
      phase += 2 * std::numbers::pi * tone.freq / rate;
    }
  }
  std::vector<BYTE> out(32 * std::size_t(minimum));
  std::string mp3;
  for (std::size_t at = 0; at < pcm.size(); at += samples) {
    // The last chunk holds what is left and may be shorter than samples.
    const auto n = DWORD(std::min<std::size_t>(samples, pcm.size() - at));
    // The encoder may hold sound back, so a chunk can produce few bytes or none; just the bytes
    // reported are appended.
    DWORD produced = 0;
    ASSERT_EQ(beEncodeChunk(stream, n, pcm.data() + at, out.data(), &produced),
              BE_ERR_SUCCESSFUL);
    mp3.append(reinterpret_cast<const char *>(out.data()), produced);
  }
  // Deinit hands out the frames the encoder still holds. It has to come before the close, and
  // without it the file would lack its end.
  DWORD flushed = 0;
  ASSERT_EQ(beDeinitStream(stream, out.data(), &flushed), BE_ERR_SUCCESSFUL);
  mp3.append(reinterpret_cast<const char *>(out.data()), flushed);
  ASSERT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL);
  qmtest::WriteFile(path, mp3);
}

// The undecodable files, written into dir; a real WAV and MP3 give the
// first bytes of the truncated ones.
std::vector<std::string> WriteUndecodableFiles(const qmtest::ScratchDir &dir) {
  WriteTone(dir.File("whole.wav"), kWav, 44100, 1, 440, 0.5);
  WriteTone(dir.File("whole.mp3"), kMp3, 44100, 1, 440, 0.5);
  // Both cuts fall inside the first structure a reader needs. A plain WAV header takes 44 bytes,
  // and the smallest standard MPEG-1 Layer III frame at 44100 Hz takes 104.
  const std::pair<const char *, std::string> files[] = {
      {"cut.wav", qmtest::ReadFile(dir.File("whole.wav")).substr(0, 30)},
      {"cut.mp3", qmtest::ReadFile(dir.File("whole.mp3")).substr(0, 100)},
      {"text.mp3", "Shopping: bread, milk, and a new microphone cable.\n"},
      {"empty.wav", ""},
  };
  std::vector<std::string> paths;
  for (const auto &[name, content] : files) {
    qmtest::WriteFile(dir.File(name), content);
    paths.push_back(dir.File(name));
  }
  // Named but never written, so opening it fails. The two whole files stay in dir and are not on
  // the list.
  paths.push_back(dir.File("missing.wav"));
  return paths;
}

TEST(Player, InfoGivesTheSampleRateOfEveryRecordedKind) {
  qmtest::ScratchDir dir;
  const struct {
    const char *name;
    int format, rate, channels;
  } cases[] = {
      {"a.wav", kWav, 8000, 1},  {"b.wav", kWav, 22050, 2},
      {"c.wav", kWav, 48000, 2}, {"d.mp3", kMp3, 44100, 2},
      {"e.mp3", kMp3, 32000, 1}, {"f.mp3", kMp3, 22050, 1},
      {"g.flac", kFlac, 22050, 1}, {"h.flac", kFlac, 48000, 2},
      {"i.opus", kOpus, 48000, 2}, {"j.opus", kOpus, 48000, 1},
  };
  for (const auto &c : cases) {
    WriteTone(dir.File(c.name), c.format, c.rate, c.channels, 440, 0.3);
    // Neither -1 is a possible answer, so a value the call leaves unset shows up as a failure.
    int freq = -1;
    int channels = -1;
    EXPECT_EQ(pvGetMp3Info(dir.File(c.name).c_str(), &freq, &channels), TRUE) << c.name;
    EXPECT_EQ(freq, c.rate) << c.name;
    EXPECT_EQ(channels, c.channels) << c.name;
  }
}

// A FLAC file cut off by a crash holds no length in its header; its length
// is what it decodes to.
TEST(Player, AFlacFileWithoutItsLengthIsCountedToItsEnd) {
  qmtest::ScratchDir dir;
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = kFlac;
  SNDFILE *file = sf_open(dir.File("open.flac").c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  // One second of stereo: 44100 frames of two samples each. The loop writes it three times, for
  // 3000 ms.
  const std::vector<short> second(2 * 44100, 1000);
  for (int i = 0; i < 3; ++i)
    sf_writef_short(file, second.data(), 44100);
  // What a crash would leave: the frames so far, the header not finished.
  std::filesystem::copy_file(dir.File("open.flac"), dir.File("cut.flac"));
  // Closing completes the header and writes the last block, so the copy had to be taken before it.
  sf_close(file);
  const auto finished = SoundDurationMs(dir.File("open.flac"));
  const auto cut = SoundDurationMs(dir.File("cut.flac"));
  ASSERT_TRUE(finished && cut);
  EXPECT_EQ(*finished, 3000u);
  // The encoder works in blocks, and the frames of an unfinished one are missing from the copy.
  // 4096 * 1000 / 44100 is 92 in whole numbers, so the length must be above 2907 ms. With 32 whole
  // blocks, 131072 of the 132300 frames, it would be about 2972 ms.
  EXPECT_GT(*cut, 3000u - 4096 * 1000 / 44100 - 1) << "less than one block short";
  EXPECT_LE(*cut, 3000u);
}

TEST(Player, ATaglessVbrMp3IsDecodedToItsLastFrame) {
  qmtest::ScratchDir dir;
  const std::string path = dir.File("vbr.mp3");
  WriteTaglessVbrTones(path, 44100, {{440, 1.0}, {880, 2.0}});
  // lame's delay and padding add less than three frames of 1152 samples.
  const sf_count_t least = 3 * 44100;
  const sf_count_t most = least + 3 * 1152;

  // This checks the test file itself: a reader that comes out short here proves that the file is
  // hard enough for the checks that follow.
  const qmtest::DecodedSound estimate = qmtest::DecodeSound(path);
  ASSERT_TRUE(estimate.opened);
  ASSERT_LT(sf_count_t(estimate.Frames()), least)
      << "the file misleads a reader that trusts the estimate";

  int freq = 0;
  int channels = 0;
  EXPECT_EQ(pvGetMp3Info(path.c_str(), &freq, &channels), TRUE);
  EXPECT_EQ(freq, 44100);
  EXPECT_EQ(channels, 2);

  const auto decoder = pulse::SoundDecoder::Open(path.c_str());
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->Rate(), 44100);
  EXPECT_EQ(decoder->Channels(), 2);
  // Asked before anything is read, then compared with the frames counted in the loop. The length
  // must be known without playing the file through.
  const std::uint64_t length = decoder->Length();
  std::vector<float> frames(4096 * 2);
  std::uint64_t decoded = 0;
  double lastSecondPeak = 0;
  while (const std::size_t n = decoder->Read(frames.data(), 4096)) {
    decoded += n;
    // decoded already includes this block of at most 4096 frames, so a block that passes the test
    // began after frame 88200 and lies wholly in the last second.
    if (decoded > 2 * 44100 + 4096)
      for (std::size_t i = 0; i < n * 2; ++i)
        lastSecondPeak = std::max(lastSecondPeak, double(std::fabs(frames[i])));
  }
  EXPECT_GE(decoded, std::uint64_t(least));
  EXPECT_LE(decoded, std::uint64_t(most));
  EXPECT_EQ(length, decoded) << "the length is the frames the file holds";
  // The tone was written with a peak of 0.5; 0.4 leaves room for what lossy coding changes.
  EXPECT_GT(lastSecondPeak, 0.4) << "the end is the tone, not silence";
  EXPECT_EQ(decoder->Read(frames.data(), 4096), 0u) << "the end stays the end";
}

TEST(Player, AnUndecodableFileGivesNoInfoAndDoesNotPlay) {
  qmtest::ScratchDir dir;
  QWidget area;
  // Without this call pvPlayMp3 gives FALSE for lack of preparation, and the check below would say
  // nothing about the files.
  pvInitMp3(ModuleInstance(), &area, 271, 47, 32);
  for (const std::string &path : WriteUndecodableFiles(dir)) {
    int freq = -1;
    int channels = -1;
    EXPECT_EQ(pvGetMp3Info(path.c_str(), &freq, &channels), FALSE) << path;
    // A failed call still writes both results, as 0, so a caller does not go on with old values.
    EXPECT_EQ(freq, 0) << path;
    EXPECT_EQ(channels, 0) << path;
    EXPECT_EQ(pvPlayMp3(path.c_str()), FALSE) << path;
  }
  pvFreeMp3();
}

// Pause, resume, stop and free succeed with no init before them, and free may be called twice. The
// fixture below relies on this when it skips a test.
TEST(Player, CallsWithNothingPlayingAreHarmless) {
  EXPECT_EQ(pvPauseMp3(), TRUE);
  EXPECT_EQ(pvResumeMp3(), TRUE);
  EXPECT_EQ(pvStopMp3(), TRUE);
  EXPECT_EQ(pvFreeMp3(), TRUE);
  EXPECT_EQ(pvFreeMp3(), TRUE);
  EXPECT_EQ(pvPlayMp3("/nowhere/a.wav"), FALSE) << "not prepared";
  EXPECT_EQ(pvGetMp3Info(nullptr, nullptr, nullptr), FALSE);
}

TEST(Player, TheDisplayLivesInTheAreaFromInitToFree) {
  QWidget area;
  auto displays = [&] { return area.findChildren<QWidget *>("PlayerDisplay").size(); };
  // The second round shows that init works again after free and that no display is left over from
  // the first.
  for (int round = 0; round < 2; ++round) {
    pvInitMp3(ModuleInstance(), &area, 271, 47, 32);
    ASSERT_EQ(displays(), 1) << round;
    EXPECT_EQ(area.findChild<QWidget *>("PlayerDisplay")->geometry(), QRect(0, 0, 271, 47));
    pvFreeMp3();
    EXPECT_EQ(displays(), 0) << round;
  }
  {
    // Qt deletes a widget's children with it, so the display is gone before pvFreeMp3 runs, and
    // that call must not touch it again.
    QWidget gone;
    pvInitMp3(ModuleInstance(), &gone, 100, 20, 32);
  }
  EXPECT_EQ(pvFreeMp3(), TRUE) << "the area went before the library was freed";
}

// ---- Against the private sound server ----

constexpr int kMonitorRate = 44100;
using Samples = std::vector<std::int16_t>;

// An empty span gives 0, which counts as silent; WaitFor therefore checks for an empty piece
// before it asks its question.
double Rms(std::span<const std::int16_t> s) {
  double sum = 0;
  for (const auto v : s)
    sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

// A sine at half of full scale has an RMS of 16384 / 1.414, about 11585, if no volume setting
// lowers it. The gap from 30 to 2000 belongs to neither side, so a piece with a trace of sound at
// its edge passes for neither silence nor tone.
bool Silent(const Samples &s) { return Rms(s) < 30; }
bool Sounding(const Samples &s) { return Rms(s) > 2000; }

// The frequency (to 1 Hz, from 100 to 3000 Hz) where a Hann-windowed
// spectrum of s peaks.
int DominantFrequency(const Samples &s) {
  const auto n = s.size();
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = s[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1)));
  int best = 0;
  // Below any real power, so the first frequency is taken at once. Digital silence therefore gives
  // 100, and callers check for sound separately.
  double bestPower = -1;
  for (int f = 100; f <= 3000; ++f) {
    const double w = 2 * std::numbers::pi * f / kMonitorRate;
    const double k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (const double v : x) {
      // Goertzel's recurrence: one pass over the samples gives the power at a single frequency,
      // with two values of state. The cost is 2901 passes, so s should stay short, a few hundred
      // milliseconds.
      const double s0 = v + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

// Records what reaches the null sink's monitor, as it arrives.
class Monitor {
public:
  // The format asked for has to match Samples and kMonitorRate, or the frequencies come out wrong.
  // Raw output has no header, so the first byte already belongs to a sample.
  Monitor() {
    parec_.start("parec", {"--device=qm_out.monitor", "--format=s16le",
                           "--rate=44100", "--channels=1", "--latency-msec=20", "--raw"});
    EXPECT_TRUE(parec_.waitForStarted(5000)) << "parec";
  }
  ~Monitor() {
    // The process is ended and waited for here, before parec_ is destroyed, as a QProcess should
    // not be destroyed while it runs.
    parec_.kill();
    parec_.waitForFinished(5000);
  }
  Monitor(const Monitor &) = delete;
  Monitor &operator=(const Monitor &) = delete;

  // The next ms milliseconds of sound. The application's events go on
  // meanwhile, so the display keeps drawing.
  Samples Next(int ms) {
    // The samples are worked out first and doubled last, which keeps the count even: 100 ms is
    // 4410 samples, 8820 bytes.
    const auto bytes = static_cast<qsizetype>(kMonitorRate) * ms / 1000 * 2;
    QElapsedTimer waited;
    waited.start();
    while (pending_.size() < bytes && waited.elapsed() < ms + 5000) {
      QCoreApplication::processEvents();
      // The wait is kept to 10 ms so that events are handled often.
      parec_.waitForReadyRead(10);
      pending_.append(parec_.readAllStandardOutput());
    }
    const auto take = std::min(bytes, pending_.size());
    Samples s(static_cast<size_t>(take / 2));
    std::memcpy(s.data(), pending_.constData(), s.size() * 2);
    // Bytes beyond this piece stay for the next call, so pieces follow each other without a gap.
    pending_.remove(0, take);
    return s;
  }

  // Reads 100 ms pieces until one satisfies what; gives it, or an empty piece
  // after the deadline.
  Samples WaitFor(const std::function<bool(const Samples &)> &what, int deadlineMs = 5000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < deadlineMs) {
      // A piece that does not satisfy what is dropped, so after a match the next read starts right
      // behind it.
      Samples piece = Next(100);
      if (!piece.empty() && what(piece))
        return piece;
    }
    return {};
  }

  // Waits for the sound to stop, then checks that it stays stopped.
  void ExpectStaysSilent(const char *when) {
    // Sound from before a stop or pause may still be unread or on its way through the server, so
    // silence is waited for and not expected at once.
    EXPECT_FALSE(WaitFor(Silent).empty()) << when << ": the sound went on";
    EXPECT_TRUE(Silent(Next(600))) << when << ": sound came back";
  }

private:
  QProcess parec_;
  QByteArray pending_;
};

// Gives each test a shown area with a prepared player, and skips it when no server is set.
// TearDown runs after a skip too, and frees a player that was never prepared. It also runs while
// area_ still exists, so the display is taken down before its parent.
class PlayerOnServer : public testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr)
      GTEST_SKIP() << "PULSE_SERVER is not set";
    area_.resize(271, 47);
    area_.show();
    pvInitMp3(ModuleInstance(), &area_, 271, 47, 32);
  }
  void TearDown() override { pvFreeMp3(); }

  std::string DisplayText() {
    auto *display = area_.findChild<QWidget *>("PlayerDisplay");
    // The fallback text keeps a missing display apart from the empty text shown after a stop.
    return display ? display->accessibleName().toStdString() : "(no display)";
  }
  // Pixels of the display's colour in the bottom third, where the bar is.
  int LitBarPixels() {
    const QImage image = area_.grab().toImage();
    int lit = 0;
    // At a height of 47 the search starts at row 47 * 2 / 3 = 31, so the digits above the bar do
    // not count.
    for (int y = image.height() * 2 / 3; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        lit += image.pixelColor(x, y) == QColor(0x40, 0xE0, 0x40);
    return lit;
  }

  qmtest::ScratchDir dir_;
  QWidget area_;
};

TEST_F(PlayerOnServer, EveryRecordedKindArrivesAsTheSameToneAndEnds) {
  const struct {
    const char *name;
    int format, rate, channels;
  } cases[] = {
      {"mono22k.wav", kWav, 22050, 1},
      {"stereo48k.wav", kWav, 48000, 2},
      {"stereo44k.mp3", kMp3, 44100, 2},
      {"mono32k.mp3", kMp3, 32000, 1},
      {"stereo44k.flac", kFlac, 44100, 2},
      {"mono48k.opus", kOpus, 48000, 1},
  };
  Monitor monitor;
  for (const auto &c : cases) {
    WriteTone(dir_.File(c.name), c.format, c.rate, c.channels, 660, 1.5);
    ASSERT_EQ(pvPlayMp3(dir_.File(c.name).c_str()), TRUE) << c.name;
    ASSERT_FALSE(monitor.WaitFor(Sounding).empty()) << c.name << ": no sound";
    // WaitFor has used up the piece where the tone began, so these 300 ms lie inside the 1.5
    // seconds of sound.
    const Samples tone = monitor.Next(300);
    EXPECT_NEAR(DominantFrequency(tone), 660, 5) << c.name;
    EXPECT_TRUE(Sounding(tone)) << c.name;
    // This also lets the next file start from silence; otherwise the end of this one could pass
    // for its beginning.
    monitor.ExpectStaysSilent(c.name);
    EXPECT_EQ(DisplayText(), "00:01.5 / 00:01.5") << c.name << " played to its end";
  }
}

TEST_F(PlayerOnServer, ATaglessVbrMp3PlaysToItsEndAndTheDisplayReachesItsLength) {
  const std::string path = dir_.File("vbr.mp3");
  WriteTaglessVbrTones(path, 44100, {{440, 1.0}, {880, 2.0}});
  Monitor monitor;
  ASSERT_EQ(pvPlayMp3(path.c_str()), TRUE);
  ASSERT_FALSE(monitor.WaitFor([](const Samples &s) {
    return Sounding(s) && std::abs(DominantFrequency(s) - 880) < 20;
  }).empty()) << "the second tone, past the first frame's estimate, never came";
  EXPECT_TRUE(QRegularExpression("^00:0[0-2]\\.\\d / 00:03\\.0$")
                  .match(QString::fromStdString(DisplayText())).hasMatch())
      << "the whole length while playing: " << DisplayText();
  // The second tone goes on for about two seconds; a playback cut at the
  // estimate would have fallen silent long before.
  const Samples later = monitor.Next(1200);
  EXPECT_TRUE(Sounding(Samples(later.end() - 4410, later.end()))) << "cut short";
  monitor.ExpectStaysSilent("at the end");
  EXPECT_EQ(DisplayText(), "00:03.0 / 00:03.0") << "played to its end";
}

TEST_F(PlayerOnServer, PauseHaltsResumeContinuesStopEnds) {
  const std::string path = dir_.File("two tones.wav");
  // The first tone is short and the second long: hearing 880 Hz after a resume means the playback
  // went on, and 440 Hz would mean it began again.
  WriteTones(path, kWav, 44100, 2, {{440, 1.0}, {880, 4.0}});
  Monitor monitor;
  ASSERT_EQ(pvPlayMp3(path.c_str()), TRUE);
  ASSERT_FALSE(monitor.WaitFor([](const Samples &s) {
    return Sounding(s) && std::abs(DominantFrequency(s) - 880) < 20;
  }).empty()) << "the second tone never came";
  monitor.Next(200);
  EXPECT_TRUE(QRegularExpression("^00:0[1-4]\\.\\d / 00:05\\.0$")
                  .match(QString::fromStdString(DisplayText())).hasMatch())
      << DisplayText();
  EXPECT_GT(LitBarPixels(), 0) << "the level bar while playing";

  pvPauseMp3();
  monitor.ExpectStaysSilent("paused");
  EXPECT_TRUE(DisplayText().ends_with("Paused")) << DisplayText();
  EXPECT_EQ(LitBarPixels(), 0) << "the level bar while paused";

  pvResumeMp3();
  const Samples resumed = monitor.WaitFor(Sounding, 2000);
  ASSERT_FALSE(resumed.empty()) << "resume brought no sound";
  EXPECT_NEAR(DominantFrequency(monitor.Next(200)), 880, 5)
      << "resume went on where it was, not from the beginning";

  pvStopMp3();
  monitor.ExpectStaysSilent("stopped");
  // An empty text and not "(no display)": stop clears the display but leaves it in place.
  EXPECT_EQ(DisplayText(), "");
  // After a stop there is nothing to go on with, so this pair must not bring the sound back.
  pvPauseMp3();
  pvResumeMp3();
  EXPECT_TRUE(Silent(monitor.Next(300))) << "resume after stop";
}

TEST_F(PlayerOnServer, PlayRestartsAndFreeEndsThePlaybackForAFreshInit) {
  const std::string path = dir_.File("two tones.mp3");
  WriteTones(path, kMp3, 44100, 1, {{440, 1.0}, {880, 4.0}});
  Monitor monitor;
  ASSERT_EQ(pvPlayMp3(path.c_str()), TRUE);
  ASSERT_FALSE(monitor.WaitFor([](const Samples &s) {
    return Sounding(s) && std::abs(DominantFrequency(s) - 880) < 20;
  }).empty());
  pvPauseMp3();
  monitor.ExpectStaysSilent("paused");
  ASSERT_EQ(pvPlayMp3(path.c_str()), TRUE) << "play while paused";
  ASSERT_FALSE(monitor.WaitFor(Sounding, 2000).empty());
  // The first tone lasts one second, and this reads 200 ms right after the first piece with sound,
  // so a restart is still within 440 Hz.
  EXPECT_NEAR(DominantFrequency(monitor.Next(200)), 440, 5) << "from the beginning";

  pvFreeMp3();
  monitor.ExpectStaysSilent("freed");
  // The area is the same one as before; the fixture's TearDown frees this second init.
  pvInitMp3(ModuleInstance(), &area_, 271, 47, 32);
  ASSERT_EQ(pvPlayMp3(path.c_str()), TRUE) << "after a fresh init";
  EXPECT_FALSE(monitor.WaitFor(Sounding).empty());
}

TEST_F(PlayerOnServer, AnUndecodableFilePlaysNothingAndTheNextFilePlays) {
  Monitor monitor;
  // Shows that the sink is quiet to begin with, so silence after each bad file says something
  // about that file.
  monitor.ExpectStaysSilent("before");
  for (const std::string &path : WriteUndecodableFiles(dir_)) {
    EXPECT_EQ(pvPlayMp3(path.c_str()), FALSE) << path;
    // A refused file must leave nothing behind that a resume could start.
    pvPauseMp3();
    pvResumeMp3();
    EXPECT_TRUE(Silent(monitor.Next(300))) << path;
  }
  // Played without a new init: the failures before it must not have used up the player.
  const std::string good = dir_.File("good.wav");
  WriteTone(good, kWav, 44100, 1, 660, 1.0);
  ASSERT_EQ(pvPlayMp3(good.c_str()), TRUE);
  const Samples tone = monitor.WaitFor(Sounding);
  ASSERT_FALSE(tone.empty());
  EXPECT_NEAR(DominantFrequency(monitor.Next(200)), 660, 5);
}

} // namespace
