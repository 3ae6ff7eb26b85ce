/*
 * Feeds small hand-made PCM buffers to the peak functions and compares the results with exact
 * numbers. The helpers build the two inputs, a wave format and the raw bytes. Eight and sixteen
 * bit samples are measured on one scale where 32768 is full, and 24 bits give 0. The later tests
 * cover peaks per block, per channel with their mix, in decibels, and as a poorer format would
 * carry them.
 */
#include "platform/PcmPeak.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace platform;

namespace {

// The derived fields have to agree with each other: 16-bit stereo gives a block of 2 * 16 / 8 = 4
// bytes and 32000 bytes a second.
WAVEFORMATEX Format(int channels, int bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = 8000;
  f.wBitsPerSample = WORD(bits);
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * 8000u;
  return f;
}

std::vector<std::byte> Samples16(const std::vector<std::int16_t> &values) {
  std::vector<std::byte> out(values.size() * 2);
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// Takes ints so that a case can list unsigned 8-bit samples from 0 to 255, where 128 is the
// centre.
std::vector<std::byte> Samples8(const std::vector<int> &values) {
  std::vector<std::byte> out;
  for (const int v : values)
    out.push_back(std::byte(v));
  return out;
}

} // namespace

TEST(PcmPeak, TakesTheLargestMagnitudeOnASixteenBitScale) {
  struct Case {
    const char *what;
    std::vector<std::byte> data;
    WAVEFORMATEX format;
    PcmChannel channel;
    int peak;
  };
  // An 8-bit sample counts as its distance from 128 times 256, so 255 gives 127 * 256 = 32512 and
  // 0 gives 32768. The part-frame case holds 6 bytes against a frame of 4, so 30000 is never
  // looked at.
  const std::vector<Case> cases{
      {"16-bit silence", Samples16({0, 0, 0, 0}), Format(1, 16), PcmChannel::All, 0},
      {"16-bit lowest value", Samples16({5, -32768, 7}), Format(1, 16), PcmChannel::All,
       32768},
      {"16-bit stereo, both", Samples16({100, -2000, 300, 50}), Format(2, 16),
       PcmChannel::All, 2000},
      {"16-bit stereo, first", Samples16({100, -2000, 300, 50}), Format(2, 16),
       PcmChannel::First, 300},
      {"16-bit stereo, second", Samples16({100, -2000, 300, 50}), Format(2, 16),
       PcmChannel::Second, 2000},
      {"a part frame at the end is left out", Samples16({10, 20, 30000}), Format(2, 16),
       PcmChannel::All, 20},
      {"8-bit centre is silence", Samples8({128, 128}), Format(1, 8), PcmChannel::All, 0},
      {"8-bit lowest value", Samples8({128, 0}), Format(1, 8), PcmChannel::All, 32768},
      {"8-bit highest value", Samples8({255, 128}), Format(1, 8), PcmChannel::All, 32512},
      {"24-bit is no format of ours", Samples16({1000, 1000, 1000}), Format(1, 24),
       PcmChannel::All, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PcmPeak(c.data, c.format, c.channel), c.peak) << c.what;
}

TEST(PcmPeak, GivesEachBlocksPeakInOnePass) {
  const auto data = Samples16({1, -2, 3, 400, -500, 6, 7000});
  // The -1 filling shows which slots were written: seven samples in blocks of three make three
  // blocks, and the rest must stay untouched.
  std::vector<int> peaks(8, -1);
  EXPECT_EQ(PcmBlockPeaks(data, Format(1, 16), 3, peaks), 3u);
  EXPECT_EQ(peaks[0], 3);
  EXPECT_EQ(peaks[1], 500);
  EXPECT_EQ(peaks[2], 7000) << "the last block is shorter";
  EXPECT_EQ(peaks[3], -1);

  std::vector<int> two(2, -1);
  EXPECT_EQ(PcmBlockPeaks(data, Format(1, 16), 3, two), 2u) << "no room for more";
  EXPECT_EQ(PcmBlockPeaks(data, Format(1, 16), 0, two), 0u);
}

TEST(PcmPeak, DbfsOfAPeak) {
  EXPECT_DOUBLE_EQ(PeakDbfs(kPcmFullScale), 0.0);
  EXPECT_NEAR(PeakDbfs(kPcmFullScale / 2), -6.02, 0.01);
  EXPECT_NEAR(PeakDbfs(33), -59.9, 0.1);
  // Zero has no logarithm, so silence gets a fixed floor.
  EXPECT_DOUBLE_EQ(PeakDbfs(0), -200.0);
}

TEST(PcmPeak, ABlocksPeaksForEachChannelAndTheirMixInOnePass) {
  struct Case {
    const char *what;
    std::vector<std::byte> data;
    WAVEFORMATEX format;
    TAudioPeak peak;
  };
  // The peak lists first channel, second channel, mix. The mix is averaged frame by frame: 16384
  // with 0 gives 8192, 16384 with -16384 gives 0.
  const std::vector<Case> cases = {
      {"mono: all three alike", Samples16({100, -16384}), Format(1, 16), {16384, 16384, 16384}},
      {"8-bit mono", Samples8({128, 0}), Format(1, 8), {32768, 32768, 32768}},
      {"stereo: each channel apart", Samples16({16384, 0, 0, -8192}), Format(2, 16),
       {16384, 8192, 8192}},
      {"the mix of opposite channels cancels", Samples16({16384, -16384}), Format(2, 16),
       {16384, 16384, 0}},
      {"half a frame counts for nothing", Samples16({16384}), Format(2, 16), {0, 0, 0}},
      {"24 bits are no format of ours", Samples8({1, 2, 3}), Format(1, 24), {0, 0, 0}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PeakOf(c.data, c.format), c.peak) << c.what;
}

TEST(PcmPeak, APeakAsAnotherFormatHearsIt) {
  const TAudioPeak stereo16{20000, 300, 10150};
  EXPECT_EQ(PeakAsHeardIn(stereo16, Format(2, 16)), stereo16);
  EXPECT_EQ(PeakAsHeardIn(stereo16, Format(1, 16)), (TAudioPeak{10150, 10150, 10150}))
      << "one channel hears the mix";
  // 10150 / 256 is 39.6, cut to 39 steps, and 39 * 256 = 9984.
  EXPECT_EQ(PeakAsHeardIn(stereo16, Format(1, 8)), (TAudioPeak{9984, 9984, 9984}))
      << "8 bits in whole steps of 256";
  EXPECT_EQ(PeakAsHeardIn({32768, 255, 0}, Format(2, 8)), (TAudioPeak{32768, 0, 0}));
}
