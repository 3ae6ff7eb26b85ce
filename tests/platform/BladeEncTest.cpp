/*
 * Runs sine tones through the encoder's calls and judges the MP3 bytes that come back, by walking
 * their frame headers and by decoding them. Config fills the record, Tone makes the samples, and
 * Encode takes one stream from beInitStream through the chunks and the flush to beCloseStream.
 * FramesInStream and Frequency then measure the length and pitch of the result. The tests of
 * buffer sizes, refusals and closed handles call the functions themselves, because Encode expects
 * success at each step.
 */
#include "platform/lame/BladeEnc.h"

#include "support/Mp3Frames.h"
#include "support/Scratch.h"
#include "support/SoundFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using namespace platform;

namespace {

// The record starts zeroed, so CRC, VBR, the header flag and the other switches are off until a
// test sets them. Both rates get the same value, which asks for no resampling.
BE_CONFIG Config(DWORD rate, LONG mode, DWORD kbps) {
  BE_CONFIG c{};
  c.dwConfig = BE_CONFIG_LAME;
  c.dwStructVersion = 1;
  c.dwStructSize = sizeof(BE_CONFIG);
  c.dwSampleRate = rate;
  c.dwReSampleRate = rate;
  c.nMode = mode;
  c.dwBitrate = kbps;
  c.dwMaxBitrate = 320;
  c.nPreset = LQP_NORMAL_QUALITY;
  c.nVBRQuality = 4;
  return c;
}

// Each channel gets the same value, interleaved, so channel 0 alone is enough to judge the decoded
// sound. The frame count is cut to a whole number: 0.5 s at 44100 Hz in stereo gives 22050 frames,
// or 44100 values.
std::vector<std::int16_t> Tone(double hz, DWORD rate, int channels, double seconds) {
  std::vector<std::int16_t> pcm;
  const auto frames = std::size_t(seconds * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = std::int16_t(
        std::lround(12000 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    for (int c = 0; c < channels; ++c)
      pcm.push_back(v);
  }
  return pcm;
}

// Encodes pcm through the four functions in chunks of twice the samples the
// stream asks for, into an output buffer of 32 x its minimum output size.
// With tag, the stream's finished tag frame is taken before the close.
std::string Encode(BE_CONFIG config, std::vector<std::int16_t> pcm,
                   std::string *tag = nullptr) {
  DWORD samples = 0, minimum = 0;
  HBE_STREAM stream = 0;
  EXPECT_EQ(beInitStream(&config, &samples, &minimum, &stream), BE_ERR_SUCCESSFUL);
  std::vector<BYTE> out(32 * std::size_t(minimum));
  std::string mp3;
  // Both at and samples count values over all channels. With 2304 samples per chunk, 3 s of 44100
  // Hz stereo is 264600 values: 57 steps of 4608 and a last one of 1944, which is why n is capped
  // at what remains.
  for (std::size_t at = 0; at < pcm.size(); at += 2 * samples) {
    const auto n = DWORD(std::min<std::size_t>(2 * samples, pcm.size() - at));
    DWORD produced = 0;
    EXPECT_EQ(beEncodeChunk(stream, n, pcm.data() + at, out.data(), &produced),
              BE_ERR_SUCCESSFUL);
    mp3.append(reinterpret_cast<const char *>(out.data()), produced);
  }
  // The encoder still holds back audio after the last chunk, and without this flush the stream
  // would end short. The bytes must be appended before the tag is fetched, since beGetInfoTag
  // writes into the same buffer.
  DWORD flushed = 0;
  EXPECT_EQ(beDeinitStream(stream, out.data(), &flushed), BE_ERR_SUCCESSFUL);
  mp3.append(reinterpret_cast<const char *>(out.data()), flushed);
  if (tag != nullptr) {
    DWORD tagBytes = 0;
    EXPECT_EQ(beGetInfoTag(stream, out.data(), &tagBytes), BE_ERR_SUCCESSFUL);
    tag->assign(reinterpret_cast<const char *>(out.data()), tagBytes);
  }
  EXPECT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL);
  return mp3;
}

// The samples per channel the stream's frames hold, walking the frame
// headers (a decoder only estimates the length of VBR without a tag frame).
double FramesInStream(const std::string &mp3) {
  // The walk stops where no frame header is found. Stray bytes or a cut frame at the end leave at
  // short of the size and fail the check below.
  double samples = 0;
  std::size_t at = 0;
  while (const auto frame = qmtest::Mp3FrameAt(mp3, at)) {
    at += frame->bytes;
    samples += frame->samples;
  }
  EXPECT_EQ(at, mp3.size()) << "the stream is whole frames";
  return samples;
}

// Rising zero crossings of channel 0 per second, over the middle second.
double Frequency(const qmtest::DecodedSound &d) {
  // One rising crossing is one cycle, so the count over rate frames is the pitch in Hz. For a clip
  // of about 3 s the window starts near 1 s, clear of the encoder's delay and the padding. The
  // clip must be longer than one second, as the loop also reads the frame after the window.
  const std::size_t frames = d.samples.size() / std::size_t(d.channels);
  const std::size_t from = frames / 2 - std::size_t(d.rate) / 2;
  int rising = 0;
  for (std::size_t i = from; i < from + std::size_t(d.rate); ++i)
    rising += d.samples[i * d.channels] < 0 && d.samples[(i + 1) * d.channels] >= 0;
  return rising;
}

} // namespace

TEST(BladeEnc, ToneSurvivesTheRoundTripThroughTheFourFunctions) {
  struct Case {
    const char *what;
    BE_CONFIG config;
    int channels;
    double hz;
  } cases[] = {
      {"CBR 128 stereo 44100", Config(44100, BE_MP3_MODE_STEREO, 128), 2, 1000},
      {"VBR joint stereo 48000", Config(48000, BE_MP3_MODE_JSTEREO, 128), 2, 440},
      {"CBR 64 mono 22050", Config(22050, BE_MP3_MODE_MONO, 64), 1, 700},
  };
  // Config has no parameter for VBR, so the second case is switched here by its index. Any nonzero
  // BOOL counts as true; -1 is used throughout these tests.
  cases[1].config.bEnableVBR = -1;
  qmtest::ScratchDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const DWORD rate = c.config.dwSampleRate;
    const std::string mp3 = Encode(c.config, Tone(c.hz, rate, c.channels, 3.0));
    const std::string path = dir.File("tone.mp3");
    qmtest::WriteFile(path, mp3);
    const qmtest::DecodedSound d = qmtest::DecodeSound(path);
    ASSERT_TRUE(d.opened);
    EXPECT_EQ(d.rate, int(rate));
    EXPECT_EQ(d.channels, c.channels);
    const double frames = FramesInStream(mp3);
    // The encoder's delay and padding add less than 3 frames.
    EXPECT_GE(frames, 3.0 * rate);
    // At 44100 Hz the 3 s are 132300 samples per channel, so the stream may hold up to 135756.
    EXPECT_LE(frames, 3.0 * rate + 3 * 1152);
    EXPECT_NEAR(Frequency(d), c.hz, c.hz * 0.01);
    // Size follows from the bit rate for CBR alone: 128 kbit/s over 3 s is 48000 bytes. The 5%
    // allows 45600 to 50400, which leaves room for the extra frames of delay and padding.
    if (!c.config.bEnableVBR) {
      const double kbps = double(mp3.size()) * 8 / 3.0 / 1000;
      EXPECT_NEAR(kbps, double(c.config.dwBitrate), c.config.dwBitrate * 0.05);
    }
  }
}

// Each switch is set in at least one case and clear in another, so a header bit that is stuck or
// swapped with its neighbour shows up. The mode values are those of the MPEG header: 0 stereo, 1
// joint stereo, 3 mono; dual channel has a value of its own, 2, which must not appear.
TEST(BladeEnc, HeaderBitsFollowTheConfiguration) {
  struct Case {
    const char *what;
    LONG mode;
    BOOL crc, priv, copyright, original;
    int modeBits; // channel mode in the frame header
  } cases[] = {
      {"plain stereo", BE_MP3_MODE_STEREO, 0, 0, 0, 0, 0},
      {"CRC, private", BE_MP3_MODE_JSTEREO, -1, -1, 0, 0, 1},
      {"copyright, original", BE_MP3_MODE_STEREO, 0, 0, -1, -1, 0},
      {"dual channel is coded as stereo", BE_MP3_MODE_DUALCHANNEL, 0, 0, 0, 0, 0},
      {"mono", BE_MP3_MODE_MONO, -1, 0, -1, 0, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    BE_CONFIG config = Config(44100, c.mode, 128);
    config.bCRC = c.crc;
    config.bPrivate = c.priv;
    config.bCopyright = c.copyright;
    config.bOriginal = c.original;
    const int channels = c.mode == BE_MP3_MODE_MONO ? 1 : 2;
    const std::string mp3 = Encode(config, Tone(500, 44100, channels, 0.5));
    const auto frame = qmtest::Mp3FrameAt(mp3, 0);
    ASSERT_TRUE(frame) << "the stream begins with a frame header";
    EXPECT_EQ(frame->crc, c.crc != 0) << "protection bit clear with CRC";
    EXPECT_EQ(frame->privateBit, c.priv != 0);
    EXPECT_EQ(frame->copyright, c.copyright != 0);
    EXPECT_EQ(frame->original, c.original != 0);
    EXPECT_EQ(frame->mode, c.modeBits);
  }
}

// The tag frame, written over the empty frame the stream began with, tells
// a decoder the exact length; without the flag there is neither.
TEST(BladeEnc, TheTagFrameAskedForFinishesTheEmptyFirstFrame) {
  const struct {
    const char *what;
    BOOL vbr, header;
    DWORD kbps;     // at 32 kbit/s a CBR frame has no room for a tag
    const char *id; // of the tag frame; none when empty
  } cases[] = {
      {"VBR", -1, -1, 32, "Xing"},
      {"CBR", 0, -1, 128, "Info"},
      {"VBR, no header asked for", -1, 0, 32, ""},
  };
  qmtest::ScratchDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    BE_CONFIG config = Config(44100, BE_MP3_MODE_JSTEREO, c.kbps);
    config.bEnableVBR = c.vbr;
    config.bWriteVBRHeader = c.header;
    std::string tag;
    std::string mp3 = Encode(config, Tone(500, 44100, 2, 3.0), &tag);
    // A 128 kbit/s frame at 44100 Hz takes 144 * 128000 / 44100 = 417 bytes, rounded down. Encode
    // returns the stream as it was produced, so neither tag name may be in it yet.
    const std::string first = mp3.substr(0, 417);
    EXPECT_EQ(first.find("Xing"), std::string::npos);
    EXPECT_EQ(first.find("Info"), std::string::npos);
    // With no header asked for, fetching the tag still succeeds, as Encode checks, but yields zero
    // bytes.
    if (*c.id == 0) {
      EXPECT_TRUE(tag.empty());
      continue;
    }
    ASSERT_FALSE(tag.empty());
    EXPECT_NE(tag.find(c.id), std::string::npos);
    ASSERT_LT(tag.size(), mp3.size());
    // The tag overwrites exactly as many bytes as it is long, so the audio frames after it keep
    // their places.
    mp3.replace(0, tag.size(), tag);
    const std::string path = dir.File("tagged.mp3");
    qmtest::WriteFile(path, mp3);
    const qmtest::DecodedSound sound = qmtest::DecodeSound(path);
    ASSERT_TRUE(sound.opened);
    // Exactly 132300 frames are expected here, where the untagged streams of the round trip are
    // allowed up to three frames more.
    EXPECT_EQ(sound.statedFrames, 3 * 44100) << "the encoder's delay and padding are known too";
    EXPECT_EQ(sound.samples.size(), std::size_t(3 * 44100 * 2)) << "all of it is read";
  }
}

TEST(BladeEnc, SizesLetTwiceTheChunkAndOneSecondFitIn32TimesTheMinimum) {
  struct Case {
    DWORD rate;
    LONG mode;
    DWORD samples; // reported per chunk, all channels
  } cases[] = {
      {48000, BE_MP3_MODE_STEREO, 2304},
      {44100, BE_MP3_MODE_MONO, 1152},
      {22050, BE_MP3_MODE_STEREO, 1152},
      {8000, BE_MP3_MODE_MONO, 576},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rate);
    BE_CONFIG config = Config(c.rate, c.mode, 32);
    DWORD samples = 0, minimum = 0;
    HBE_STREAM stream = 0;
    ASSERT_EQ(beInitStream(&config, &samples, &minimum, &stream), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(samples, c.samples);
    const int channels = c.mode == BE_MP3_MODE_MONO ? 1 : 2;
    // lame's worst case for one call: 1.25 x samples per channel + 7200.
    EXPECT_GE(32.0 * minimum, 1.25 * c.rate + 7200) << "one second";
    // The worst case counts samples per channel while samples covers all channels, hence the
    // division. For 48000 Hz stereo it is 1.25 * 1152 + 7200 = 8640 bytes.
    EXPECT_GE(double(minimum), 1.25 * samples / channels + 7200) << "one chunk";
    std::vector<BYTE> out(32 * std::size_t(minimum));
    auto second = Tone(300, c.rate, channels, 1.0);
    DWORD produced = 0;
    EXPECT_EQ(beEncodeChunk(stream, DWORD(second.size()), second.data(), out.data(),
                            &produced),
              BE_ERR_SUCCESSFUL);
    // beEncodeChunk is not told how large out is. 300000 samples per channel could need 1.25 *
    // 300000 + 7200 = 382200 bytes, more than out holds as long as minimum is below 11944; if
    // minimum grows past that, this input must grow too.
    std::vector<std::int16_t> tooMuch(300000 * std::size_t(channels));
    EXPECT_EQ(beEncodeChunk(stream, DWORD(tooMuch.size()), tooMuch.data(), out.data(),
                            &produced),
              BE_ERR_BUFFER_TOO_SMALL)
        << "a call that could overrun the buffer is refused";
    // A refused chunk must leave the stream usable enough to be closed normally.
    EXPECT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL);
  }
}

TEST(BladeEnc, RatesAndRecordsTheEncoderCannotTakeAreRefused) {
  struct Case {
    const char *what;
    BE_CONFIG config;
  } cases[] = {
      {"38000 Hz", Config(38000, BE_MP3_MODE_STEREO, 128)},
      {"96000 Hz", Config(96000, BE_MP3_MODE_STEREO, 128)},
      {"resampling", Config(44100, BE_MP3_MODE_STEREO, 128)},
      {"old record layout", Config(44100, BE_MP3_MODE_STEREO, 128)},
      {"unknown mode", Config(44100, 7, 128)},
      {"unknown preset", Config(44100, BE_MP3_MODE_STEREO, 128)},
  };
  // These cases begin as a configuration other tests encode with, and one field is spoiled in
  // each, so that field alone explains the refusal. The indices depend on the order of the table.
  // 44100 and 22050 Hz are each accepted alone; only their difference is refused here.
  cases[2].config.dwReSampleRate = 22050;
  cases[3].config.dwConfig = BE_CONFIG_MP3;
  cases[5].config.nPreset = 11;
  for (auto &c : cases) {
    DWORD samples = 0, minimum = 0;
    HBE_STREAM stream = 0;
    // Any error code will do, but the handle must stay 0 so that a caller is not left with
    // something that looks like a stream.
    EXPECT_NE(beInitStream(&c.config, &samples, &minimum, &stream), BE_ERR_SUCCESSFUL)
        << c.what;
    EXPECT_EQ(stream, 0u) << c.what;
  }
}

// The old handle value is kept after the close and given to three functions in turn. Each must
// recognise it as dead, including a second close, rather than touch a stream that is gone.
TEST(BladeEnc, ACalledOffStreamIsAnInvalidHandle) {
  BE_CONFIG config = Config(44100, BE_MP3_MODE_STEREO, 128);
  DWORD samples = 0, minimum = 0, produced = 0;
  HBE_STREAM stream = 0;
  ASSERT_EQ(beInitStream(&config, &samples, &minimum, &stream), BE_ERR_SUCCESSFUL);
  ASSERT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL);
  std::vector<BYTE> out(32 * std::size_t(minimum));
  std::int16_t pcm[4] = {};
  EXPECT_EQ(beEncodeChunk(stream, 4, pcm, out.data(), &produced), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(beDeinitStream(stream, out.data(), &produced), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(beCloseStream(stream), BE_ERR_INVALID_HANDLE);
}
