// The MP3 encoder's BladeEnc-style interface: a configuration record in the
// LAME layout and four stream functions, implemented on libmp3lame.
//
// Sizes: beInitStream reports the samples per chunk (all channels counted,
// one MPEG frame per channel) and a minimum output size that holds the
// output of such a chunk, and of a flush. A call may pass more samples: it
// writes at most 1.25 x (samples per channel) + 7200 bytes, and one whose
// bound exceeds 32 x the minimum output size is refused with
// BE_ERR_BUFFER_TOO_SMALL, so an output buffer of 32 x the minimum output
// size is never overrun (at 48000 Hz that admits over four seconds per call).
//
// Only the MPEG audio rates (8000 to 48000 Hz) are accepted; the encoder
// never resamples on its own, since the recorder writes the capture rate as
// both input and output rate.
//
// The tag frame: with bWriteVBRHeader set, a stream's first output begins
// with an empty frame that holds the place of a Xing (VBR) or Info (CBR)
// frame. Once the stream is flushed, beGetInfoTag gives the finished frame,
// of the same size, for the caller to write over the empty one; a decoder
// then knows the exact length (and the encoder's delay and padding).
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>

namespace platform {

using BE_ERR = DWORD;
using HBE_STREAM = std::uintptr_t; // 0 names no stream

constexpr BE_ERR BE_ERR_SUCCESSFUL = 0x00000000;
constexpr BE_ERR BE_ERR_INVALID_FORMAT = 0x00000001;
constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 0x00000002;
constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 0x00000003;
constexpr BE_ERR BE_ERR_INVALID_HANDLE = 0x00000004;
constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 0x00000005;

constexpr DWORD BE_CONFIG_MP3 = 0;
constexpr DWORD BE_CONFIG_LAME = 256;

constexpr LONG BE_MP3_MODE_STEREO = 0;
constexpr LONG BE_MP3_MODE_JSTEREO = 1;
constexpr LONG BE_MP3_MODE_DUALCHANNEL = 2;
constexpr LONG BE_MP3_MODE_MONO = 3;

constexpr LONG LQP_NORMAL_QUALITY = 0;
constexpr LONG LQP_LOW_QUALITY = 1;
constexpr LONG LQP_HIGH_QUALITY = 2;
constexpr LONG LQP_VOICE_QUALITY = 3;

// The LAME layout (LHV1), 332 bytes, every field 32 bits.
struct BE_CONFIG {
  DWORD dwConfig;        // BE_CONFIG_LAME
  DWORD dwStructVersion; // 1
  DWORD dwStructSize;    // sizeof(BE_CONFIG)
  DWORD dwSampleRate;
  DWORD dwReSampleRate; // output rate; 0 or the same rate: no resampling
  LONG nMode;           // BE_MP3_MODE_*
  DWORD dwBitrate;      // kbps; the minimum under VBR
  DWORD dwMaxBitrate;   // kbps, VBR only
  LONG nPreset;         // LQP_*
  DWORD dwMpegVersion;  // follows from the rate here
  DWORD dwPsyModel;     // not used by this encoder
  DWORD dwEmphasis;     // 0 none, 1 50/15 us, 3 CCITT J.17
  BOOL bPrivate;
  BOOL bCRC;
  BOOL bCopyright;
  BOOL bOriginal;
  BOOL bWriteVBRHeader;
  BOOL bEnableVBR;
  LONG nVBRQuality; // 0 best to 9
  BYTE btReserved[256];
};
static_assert(sizeof(BE_CONFIG) == 332);
static_assert(offsetof(BE_CONFIG, dwSampleRate) == 12);
static_assert(offsetof(BE_CONFIG, nMode) == 20);
static_assert(offsetof(BE_CONFIG, nPreset) == 32);
static_assert(offsetof(BE_CONFIG, dwEmphasis) == 44);
static_assert(offsetof(BE_CONFIG, bPrivate) == 48);
static_assert(offsetof(BE_CONFIG, bWriteVBRHeader) == 64);
static_assert(offsetof(BE_CONFIG, nVBRQuality) == 72);
static_assert(offsetof(BE_CONFIG, btReserved) == 76);

// On success *dwSamples is the samples per chunk, *dwBufferSize the minimum
// output size and *phbeStream the new stream.
BE_ERR beInitStream(BE_CONFIG *pbeConfig, DWORD *dwSamples, DWORD *dwBufferSize,
                    HBE_STREAM *phbeStream);
// nSamples counts all channels (interleaved); an odd sample of a stereo
// stream is ignored.
BE_ERR beEncodeChunk(HBE_STREAM hbeStream, DWORD nSamples, std::int16_t *pSamples,
                     BYTE *pOutput, DWORD *pdwOutput);
// Flushes the last frames; pOutput holds the minimum output size.
BE_ERR beDeinitStream(HBE_STREAM hbeStream, BYTE *pOutput, DWORD *pdwOutput);
BE_ERR beCloseStream(HBE_STREAM hbeStream);
// After beDeinitStream and before beCloseStream: the finished tag frame of a
// stream opened with bWriteVBRHeader into pOutput, which holds the minimum
// output size; *pdwOutput is 0 for a stream without one.
BE_ERR beGetInfoTag(HBE_STREAM hbeStream, BYTE *pOutput, DWORD *pdwOutput);

// The table through which the program calls the encoder, bound to the
// functions above; a test may put others in and must put these back.
struct BladeEncFunctions {
  BE_ERR (*beInitStream)(BE_CONFIG *, DWORD *, DWORD *, HBE_STREAM *);
  BE_ERR (*beEncodeChunk)(HBE_STREAM, DWORD, std::int16_t *, BYTE *, DWORD *);
  BE_ERR (*beDeinitStream)(HBE_STREAM, BYTE *, DWORD *);
  BE_ERR (*beCloseStream)(HBE_STREAM);
  BE_ERR (*beGetInfoTag)(HBE_STREAM, BYTE *, DWORD *);
};
BladeEncFunctions &BladeEncTable();
constexpr BladeEncFunctions LameBladeEnc{beInitStream, beEncodeChunk, beDeinitStream,
                                         beCloseStream, beGetInfoTag};

} // namespace platform
