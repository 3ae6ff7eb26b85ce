#include "engine/Lame_Enc.h"

#include <array>
#include <cstring>
#include <span>
#include <vector>

namespace qm {
namespace {

using platform::BladeEncTable;
using platform::BYTE;
using platform::DWORD;

constexpr std::array<int, 10> kBitRates{32, 48, 64, 96, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 5> kMaxBitRates{160, 192, 224, 256, 320};

struct EncoderStream {
  platform::BE_CONFIG config{};
  platform::HBE_STREAM handle = 0;
  DWORD samplesPerChunk = 0;
  DWORD minimumOutput = 0;
  int blockAlign = 4;
  int chunkSize = 0;
  // 16-bit samples; present only while a stream is open.
  std::vector<std::int16_t> input;
  std::vector<BYTE> output;
  DWORD outputBytes = 0;
  bool open = false;
  bool writesTag = false; // opened with bWriteVBRHeader
  // The finished tag frame, from FinishEncoder to the next InitEncoder.
  std::vector<BYTE> tag;

  bool Open() const { return open; }
};

EncoderStream &encoder() {
  static EncoderStream e;
  return e;
}

// The loop that EncodeStream and EncodeBuffer share; fill brings the next n
// bytes at offset done into the input buffer and says whether all came.
template <class Fill> int ChunkLoop(std::int64_t total, TStream &target, Fill &&fill) {
  EncoderStream &e = encoder();
  if (!e.Open())
    return kEncoderInternalError;
  try {
    std::int64_t done = 0;
    while (done != total) {
      const auto n = int(std::min<std::int64_t>(e.chunkSize, total - done));
      if (!fill(done, n))
        return kEncoderInternalError;
      DWORD produced = 0;
      const auto code = BladeEncTable().beEncodeChunk(
          e.handle, DWORD(n / 2), e.input.data(), e.output.data(), &produced);
      if (code != platform::BE_ERR_SUCCESSFUL)
        return int(code);
      e.outputBytes = produced;
      const auto out = std::as_bytes(std::span(e.output)).first(produced);
      if (target.Write(out) != std::int64_t(produced))
        return kEncoderInternalError;
      done += n;
    }
    return 0;
  } catch (...) {
    return kEncoderInternalError;
  }
}

std::span<std::byte> InputBytes(int n) {
  return std::as_writable_bytes(std::span(encoder().input)).first(std::size_t(n));
}

} // namespace

int BitRateKbps(LBITRATE rate) { return kBitRates[std::size_t(rate)]; }
int MaxBitRateKbps(LMAXBITRATE rate) { return kMaxBitRates[std::size_t(rate)]; }

platform::BE_CONFIG &EncoderConfig() { return encoder().config; }
void SetEncoderBlockAlign(int blockAlign) { encoder().blockAlign = blockAlign; }

int InitEncoder() {
  EncoderStream &e = encoder();
  e.tag = {};
  e.writesTag = e.config.bWriteVBRHeader != 0;
  try {
    const auto code = BladeEncTable().beInitStream(&e.config, &e.samplesPerChunk,
                                                   &e.minimumOutput, &e.handle);
    if (code != platform::BE_ERR_SUCCESSFUL)
      return int(code);
    // Meant although it looks one factor too large: the encoder reports its
    // samples per chunk counting both channels, and the chunk is that many
    // frames of blockAlign bytes, so a stereo chunk holds twice the samples
    // asked for. The encoder takes such chunks, and the output buffer's
    // margin below is sized for them.
    e.chunkSize = int(e.samplesPerChunk) * e.blockAlign;
    // Bytes, rounded up to whole samples.
    e.input.assign((std::size_t(e.chunkSize) + 1) / 2, 0);
    e.output.assign(32 * std::size_t(e.minimumOutput), 0);
    e.open = true;
    return 0;
  } catch (...) {
    e.input = {};
    e.output = {};
    BladeEncTable().beCloseStream(e.handle);
    e.handle = 0;
    return kEncoderInternalError;
  }
}

int EncodeStream(TStream &source, TStream &target) {
  return ChunkLoop(source.Size(), target, [&](std::int64_t, int n) {
    return source.Read(InputBytes(n)) == n;
  });
}

int EncodeBuffer(const void *data, int count, TStream &target) {
  return ChunkLoop(count, target, [&](std::int64_t done, int n) {
    std::memcpy(InputBytes(n).data(), static_cast<const std::byte *>(data) + done,
                std::size_t(n));
    return true;
  });
}

void EncodeToOutputBuffer(void *&data, int &count) {
  EncoderStream &e = encoder();
  e.outputBytes = 0;
  if (e.Open())
    BladeEncTable().beEncodeChunk(e.handle, DWORD(count / 2),
                                  static_cast<std::int16_t *>(data), e.output.data(),
                                  &e.outputBytes);
  data = e.output.data();
  count = int(e.outputBytes);
}

int FinishEncoder(TStream *target) {
  EncoderStream &e = encoder();
  if (!e.Open())
    return kEncoderInternalError;
  // The buffers, and the library's stream, go whatever happens below; an
  // error still reaches the caller.
  struct Release {
    EncoderStream &e;
    bool closed = false;
    ~Release() {
      if (!closed)
        BladeEncTable().beCloseStream(e.handle);
      e.input = {};
      e.output = {};
      e.handle = 0;
      e.open = false;
    }
  } release{e};
  DWORD flushed = 0;
  BladeEncTable().beDeinitStream(e.handle, e.output.data(), &flushed);
  e.outputBytes = flushed;
  if (target != nullptr)
    target->WriteBuffer(std::as_bytes(std::span(e.output)).first(flushed));
  // The tag counts every frame, so it is finished only after the flush.
  if (e.writesTag) {
    DWORD tagBytes = 0;
    if (BladeEncTable().beGetInfoTag(e.handle, e.output.data(), &tagBytes) ==
        platform::BE_ERR_SUCCESSFUL)
      e.tag.assign(e.output.begin(), e.output.begin() + tagBytes);
  }
  release.closed = true;
  return int(BladeEncTable().beCloseStream(e.handle));
}

int WriteVBRHeader(TStream &target, std::int64_t start) {
  const std::vector<BYTE> &tag = encoder().tag;
  if (tag.empty())
    return 0;
  try {
    if (target.Seek(start, TSeekOrigin::Beginning) != start)
      return kEncoderInternalError;
    const bool whole =
        target.Write(std::as_bytes(std::span(tag))) == std::int64_t(tag.size());
    target.Seek(0, TSeekOrigin::End);
    return whole ? 0 : kEncoderInternalError;
  } catch (...) {
    return kEncoderInternalError;
  }
}

} // namespace qm
