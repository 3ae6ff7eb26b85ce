/*
 * Drives the MP3 encoder's stream functions against a fake library, so that chunk sizes, call
 * order and error codes can be checked exactly. The fakes in BladeEncTable share one global
 * FakeEncoder: a test sets its answers, opens the stream, encodes, and compares what the fake
 * recorded with the bytes in the target. Configuration, table and open stream belong to the whole
 * process, so each test starts from a reset and ends with the stream closed. A result of 9 means a
 * short read or write, or no open stream.
 */
#include "engine/Lame_Enc.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qm;
using namespace platform;

namespace {

// An encoder that records what it is given and answers as told: each chunk
// gives samples / 8 bytes of its call number, the tag frame tagBytes 'T's.
struct FakeEncoder {
  // Samples per channel: times the block align it gives the bytes of a chunk, 1152 * 4 = 4608 for
  // stereo.
  DWORD samplesPerChunk = 1152;
  DWORD minimumOutput = 1000;
  BE_ERR initCode = BE_ERR_SUCCESSFUL;
  int failAtChunk = 0; // 1-based; 0 never
  BE_ERR chunkCode = BE_ERR_SUCCESSFUL;
  DWORD flushBytes = 0;
  BE_ERR closeCode = BE_ERR_SUCCESSFUL;
  DWORD tagBytes = 0;

  int inits = 0, deinits = 0, closes = 0;
  std::vector<std::string> calls;
  std::vector<DWORD> chunkSamples;
  std::vector<const std::int16_t *> chunkInputs;
  std::vector<BYTE *> chunkOutputs;
};

FakeEncoder fake;

// A refusal returns before the outputs are set. The handle 77 is what the chunk and tag fakes
// expect back.
BE_ERR FakeInit(BE_CONFIG *, DWORD *samples, DWORD *bufferSize, HBE_STREAM *stream) {
  ++fake.inits;
  fake.calls.push_back("init");
  if (fake.initCode != BE_ERR_SUCCESSFUL)
    return fake.initCode;
  *samples = fake.samplesPerChunk;
  *bufferSize = fake.minimumOutput;
  *stream = 77;
  return BE_ERR_SUCCESSFUL;
}

BE_ERR FakeChunk(HBE_STREAM stream, DWORD samples, std::int16_t *input, BYTE *output,
                 DWORD *produced) {
  EXPECT_EQ(stream, 77u);
  fake.chunkSamples.push_back(samples);
  fake.calls.push_back("chunk");
  fake.chunkInputs.push_back(input);
  fake.chunkOutputs.push_back(output);
  const int call = int(fake.chunkSamples.size());
  // The failing call is already counted and recorded, but it gives no output and leaves *produced
  // alone.
  if (call == fake.failAtChunk)
    return fake.chunkCode;
  *produced = samples / 8;
  std::memset(output, call, *produced);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR FakeDeinit(HBE_STREAM, BYTE *output, DWORD *produced) {
  ++fake.deinits;
  fake.calls.push_back("deinit");
  *produced = fake.flushBytes;
  std::memset(output, 0xF1, fake.flushBytes);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR FakeClose(HBE_STREAM) {
  ++fake.closes;
  fake.calls.push_back("close");
  return fake.closeCode;
}

BE_ERR FakeTag(HBE_STREAM stream, BYTE *output, DWORD *produced) {
  EXPECT_EQ(stream, 77u);
  fake.calls.push_back("tag");
  *produced = fake.tagBytes;
  std::memset(output, 'T', fake.tagBytes);
  return BE_ERR_SUCCESSFUL;
}

// The expected target: samples / 8 bytes of each call's number.
std::string Expected(const std::vector<DWORD> &samples) {
  // Call numbers start at 1 and the division rounds down, as in FakeChunk: {2304, 500} gives 288
  // bytes of 1 and 62 bytes of 2.
  std::string out;
  for (std::size_t i = 0; i < samples.size(); ++i)
    out.append(samples[i] / 8, char(i + 1));
  return out;
}

std::string Text(TMemoryStream &s) {
  return {reinterpret_cast<const char *>(s.Memory()), std::size_t(s.Size())};
}

// Takes fewer bytes than offered.
class ShortStream final : public TStream {
public:
  std::int64_t Read(std::span<std::byte> b) override { return std::int64_t(b.size()) / 2; }
  std::int64_t Write(std::span<const std::byte> d) override {
    return d.empty() ? 0 : std::int64_t(d.size()) - 1;
  }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
  // Large enough that a loop sizing its work by Size() goes on to read, and so meets the short
  // read.
  std::int64_t Size() override { return 100000; }
};

class EncoderStreamTest : public testing::Test {
protected:
  void SetUp() override {
    fake = FakeEncoder{};
    EncoderConfig() = BE_CONFIG{};
    BladeEncTable() = {FakeInit, FakeChunk, FakeDeinit, FakeClose, FakeTag};
  }
  void TearDown() override {
    // The stream has to be closed while the fakes are still in the table; after the swap its
    // handle 77 would go to LameBladeEnc. If a test has closed it already, the error code is
    // ignored here.
    FinishEncoder();
    BladeEncTable() = LameBladeEnc;
  }
  void Open(int blockAlign) {
    SetEncoderBlockAlign(blockAlign);
    ASSERT_EQ(InitEncoder(), 0);
  }
};

} // namespace

// The library counts 16-bit samples over both channels, so a full chunk is 1152 * blockAlign / 2:
// 2304 for stereo, 1152 for mono. A last chunk of 1000 bytes gives 500 samples, one of 3 bytes
// gives 1.
TEST_F(EncoderStreamTest, ChunkLoopsCutTheSourceIntoChunksOfSamplesTimesBlockAlign) {
  struct Case {
    const char *what;
    int blockAlign;
    int bytes;
    std::vector<DWORD> samples; // per library call
  } cases[] = {
      {"stereo, exactly three chunks", 4, 3 * 4608, {2304, 2304, 2304}},
      {"stereo, a short last chunk", 4, 2 * 4608 + 1000, {2304, 2304, 500}},
      {"mono, exactly two chunks", 2, 2 * 2304, {1152, 1152}},
      {"mono, one short chunk", 2, 300, {150}},
      {"an odd byte is dropped", 4, 4608 + 3, {2304, 1}},
      {"an empty source", 4, 0, {}},
  };
  for (const auto &c : cases) {
    for (const bool fromStream : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (fromStream ? " (stream)" : " (buffer)"));
      fake = FakeEncoder{};
      Open(c.blockAlign);
      std::vector<char> pcm(std::size_t(c.bytes), 1);
      TMemoryStream source, target;
      source.Write(std::as_bytes(std::span(pcm)));
      source.Seek(0, TSeekOrigin::Beginning);
      const int result = fromStream ? EncodeStream(source, target)
                                    : EncodeBuffer(pcm.data(), c.bytes, target);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(fake.chunkSamples, c.samples);
      EXPECT_EQ(Text(target), Expected(c.samples));
      // Holds for EncodeBuffer too: it copies each chunk of the caller's data to one buffer before
      // encoding it.
      for (std::size_t i = 1; i < fake.chunkInputs.size(); ++i)
        EXPECT_EQ(fake.chunkInputs[i], fake.chunkInputs[0]) << "one input buffer";
      FinishEncoder();
    }
  }
}

TEST_F(EncoderStreamTest, ALibraryCodeInTheThirdChunkKeepsTheFirstTwo) {
  Open(4);
  fake.failAtChunk = 3;
  fake.chunkCode = BE_ERR_INVALID_HANDLE;
  std::vector<char> pcm(5 * 4608);
  TMemoryStream target;
  EXPECT_EQ(EncodeBuffer(pcm.data(), int(pcm.size()), target),
            int(BE_ERR_INVALID_HANDLE));
  EXPECT_EQ(fake.chunkSamples.size(), 3u) << "the rest is not encoded";
  EXPECT_EQ(Text(target), Expected({2304, 2304}));
}

// On the read side nothing reaches the library. On the write side the first chunk is encoded, then
// the stream takes only 287 of its 288 bytes, which stops the loop before the second.
TEST_F(EncoderStreamTest, AShortReadOrWriteEndsTheLoopWith9) {
  Open(4);
  ShortStream shortStream;
  TMemoryStream target;
  EXPECT_EQ(EncodeStream(shortStream, target), 9);
  EXPECT_TRUE(fake.chunkSamples.empty()) << "a short read is not encoded";
  std::vector<char> pcm(3 * 4608);
  EXPECT_EQ(EncodeBuffer(pcm.data(), int(pcm.size()), shortStream), 9);
  EXPECT_EQ(fake.chunkSamples.size(), 1u);
}

// Data and count go in as the samples and come back as the encoded bytes. One second of 16-bit
// stereo at 44.1 kHz is 176400 bytes or 88200 samples, for which the fake writes 11025 bytes; the
// output buffer has to hold those, not just the 1000 that the fake asks for.
TEST_F(EncoderStreamTest, EncodeToOutputBufferPassesAWholeSecondInOneCall) {
  Open(4);
  std::vector<char> second(176400);
  void *data = second.data();
  int count = int(second.size());
  EncodeToOutputBuffer(data, count);
  ASSERT_EQ(fake.chunkSamples, std::vector<DWORD>{88200});
  EXPECT_EQ(fake.chunkInputs[0], reinterpret_cast<std::int16_t *>(second.data()))
      << "encoded in place, not copied";
  EXPECT_EQ(data, fake.chunkOutputs[0]);
  EXPECT_EQ(count, 88200 / 8);
  EXPECT_EQ(static_cast<const char *>(data)[count - 1], 1);
}

TEST_F(EncoderStreamTest, FinishEncoderWritesExactlyTheFlushedBytes) {
  for (const DWORD flushed : {DWORD(0), DWORD(417)}) {
    fake = FakeEncoder{};
    fake.flushBytes = flushed;
    fake.closeCode = 5;
    Open(4);
    TMemoryStream target;
    target.Write(std::as_bytes(std::span("ab", 2)));
    EXPECT_EQ(FinishEncoder(&target), 5) << "the result is beCloseStream's";
    EXPECT_EQ(Text(target), "ab" + std::string(flushed, '\xF1'));
    EXPECT_EQ(fake.deinits, 1);
    EXPECT_EQ(fake.closes, 1);
  }
  fake = FakeEncoder{};
  fake.flushBytes = 99;
  Open(4);
  EXPECT_EQ(FinishEncoder(), 0);
  EXPECT_EQ(fake.deinits, 1) << "flushed even without a target";
  EXPECT_EQ(fake.closes, 1);
}

// The flush of 10 bytes meets a stream that takes 9, which throws. The library stream must be
// closed before the exception leaves, or later calls would still find it open.
TEST_F(EncoderStreamTest, FinishEncoderFreesTheStreamWhenTheTargetFails) {
  fake.flushBytes = 10;
  Open(4);
  ShortStream shortStream;
  EXPECT_THROW(FinishEncoder(&shortStream), EStreamError);
  EXPECT_EQ(fake.closes, 1) << "the library stream is closed all the same";
  TMemoryStream target;
  EXPECT_EQ(EncodeBuffer("abcd", 4, target), 9) << "the stream is closed";
  EXPECT_TRUE(fake.chunkSamples.empty());
}

// The second case also shows that a stream without the flag does not write
// the tag its predecessor kept.
TEST_F(EncoderStreamTest, TheTagFrameIsTakenOnlyWithTheFlagAndLandsAtTheStart) {
  const struct {
    const char *what;
    BOOL flag;
    std::vector<std::string> calls;
    std::string start; // of the target once the header is written
  } cases[] = {
      {"asked for", -1, {"init", "chunk", "chunk", "deinit", "tag", "close"},
       std::string(40, 'T')},
      {"not asked for", 0, {"init", "chunk", "chunk", "deinit", "close"},
       std::string(40, '\x01')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fake = FakeEncoder{};
    fake.tagBytes = 40;
    fake.flushBytes = 10;
    EncoderConfig().bWriteVBRHeader = c.flag;
    Open(4);
    std::vector<char> pcm(2 * 4608);
    TMemoryStream target;
    ASSERT_EQ(EncodeBuffer(pcm.data(), int(pcm.size()), target), 0);
    ASSERT_EQ(FinishEncoder(&target), 0);
    EXPECT_EQ(fake.calls, c.calls) << "after the flush, before the close";
    const std::string encoded = Expected({2304, 2304}) + std::string(10, '\xF1');
    EXPECT_EQ(Text(target), encoded) << "FinishEncoder leaves the start alone";

    // Replaces the first 40 of 586 bytes (288 + 288 from the chunks, 10 from the flush) and keeps
    // the length. It has to come after FinishEncoder, which fetches the tag.
    EXPECT_EQ(WriteVBRHeader(target), 0);
    EXPECT_EQ(Text(target), c.start + encoded.substr(40));
    EXPECT_EQ(target.Position(), target.Size()) << "back at the end";
  }
}

// The tag outlives the stream: FinishEncoder fetches it before closing, even without a target. The
// short stream then takes 39 of its 40 bytes.
TEST_F(EncoderStreamTest, ATargetThatRefusesTheTagGives9) {
  fake.tagBytes = 40;
  EncoderConfig().bWriteVBRHeader = -1;
  Open(4);
  ASSERT_EQ(FinishEncoder(), 0);
  EXPECT_EQ(fake.calls.back(), "close");
  ShortStream shortStream;
  EXPECT_EQ(WriteVBRHeader(shortStream), 9);
}

// The library's code is passed on, and later calls must see that no stream is open: those with a
// result answer 9, EncodeToOutputBuffer sets its count to 0, and no handle is flushed or closed.
TEST_F(EncoderStreamTest, ARefusedStreamAllocatesNothingAndEncodesNothing) {
  fake.initCode = BE_ERR_INVALID_FORMAT_PARAMETERS;
  SetEncoderBlockAlign(4);
  EXPECT_EQ(InitEncoder(), int(BE_ERR_INVALID_FORMAT_PARAMETERS));
  TMemoryStream target;
  std::vector<char> pcm(4608);
  EXPECT_EQ(EncodeBuffer(pcm.data(), int(pcm.size()), target), 9);
  void *data = pcm.data();
  int count = int(pcm.size());
  EncodeToOutputBuffer(data, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(FinishEncoder(&target), 9);
  EXPECT_TRUE(fake.chunkSamples.empty());
  EXPECT_EQ(fake.deinits + fake.closes, 0);
  EXPECT_EQ(target.Size(), 0);
}
