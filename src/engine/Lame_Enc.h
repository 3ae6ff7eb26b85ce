// Lame_Enc: the MP3 encoder stream. One stream for the whole program, opened
// when an MP3 recording starts and finished when it stops; captured 16-bit
// PCM goes through it in chunks of the size the encoder asks for. Results
// are codes: 0 success, the encoder's own code, or 9 for an error inside.
#pragma once

#include "common/Streams.h"
#include "platform/lame/BladeEnc.h"

#include <cstdint>

namespace qm {

enum class LMODE : std::int32_t { STEREO, JSTEREO, DUALCHANNEL, MONO };
enum class LBITRATE : std::int32_t { b32, b48, b64, b96, b128, b160, b192, b224, b256, b320 };
enum class LMAXBITRATE : std::int32_t { m160, m192, m224, m256, m320 };
enum class lQUALITY : std::int32_t { NORMAL, LOW, HIGH, VOICE };
enum class LVBRQUALITY : std::int32_t { v0, v1, v2, v3, v4, v5, v6, v7, v8, v9 };

int BitRateKbps(LBITRATE rate);
int MaxBitRateKbps(LMAXBITRATE rate);

constexpr int kEncoderInternalError = 9;

// The configuration record the next InitEncoder passes to the encoder, and
// the bytes per sample frame of the PCM that will be fed (4 for 16-bit
// stereo, 2 for 16-bit mono).
platform::BE_CONFIG &EncoderConfig();
void SetEncoderBlockAlign(int blockAlign);

int InitEncoder();
// Encodes the whole source, placed at its start, into target at its
// position.
int EncodeStream(TStream &source, TStream &target);
int EncodeBuffer(const void *data, int count, TStream &target);
// Encodes count bytes at data in one call; data and count then name the
// encoder's output, valid until the next encoding call.
void EncodeToOutputBuffer(void *&data, int &count);
// Flushes the encoder into target (when given), closes the stream and frees
// its buffers; the result is beCloseStream's. A stream opened with
// bWriteVBRHeader keeps its finished tag frame for WriteVBRHeader.
int FinishEncoder(TStream *target = nullptr);
// Writes the tag frame that the latest FinishEncoder kept over the empty one
// that the stream's output began with, at offset start of target (where the
// stream began), then moves to target's end; writes nothing when no tag was
// kept. 0, or 9 when target refuses.
int WriteVBRHeader(TStream &target, std::int64_t start = 0);

} // namespace qm
