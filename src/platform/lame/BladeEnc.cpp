/*
 * Runs libmp3lame encoders behind handles. beInitStream checks the record, configures an encoder
 * and files it in one process-wide table; the other stream calls look the handle up there and work
 * on what it names. One mutex is held through the encoding too, so calls on different streams wait
 * for one another. A stream goes through chunks, flush, tag and close in that order, and flushing
 * leaves it open. Sizes, counts and handles are written out only on success.
 */
#include "platform/lame/BladeEnc.h"

#include "platform/HandleTable.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace platform {
namespace {

constexpr std::array<DWORD, 9> kMpegRates{8000,  11025, 12000, 16000, 22050,
                                          24000, 32000, 44100, 48000};

bool MpegRate(DWORD rate) {
  return std::find(kMpegRates.begin(), kMpegRates.end(), rate) != kMpegRates.end();
}

// lame's documented worst case for one encoding call.
DWORD OutputBound(DWORD framesPerChannel) {
  // Adding 3 before the division rounds the quarter up: 1152 samples give 1440 + 7200 = 8640
  // bytes.
  return (5 * framesPerChannel + 3) / 4 + 7200;
}

// Frees the encoder with its Stream, also when beInitStream fails after lame_init.
struct LameClose {
  void operator()(lame_global_flags *gfp) const { lame_close(gfp); }
};

struct Stream {
  std::unique_ptr<lame_global_flags, LameClose> lame;
  int channels = 2;
  // Output room for one MPEG frame per channel, fixed at init; flush and tag calls take pOutput to
  // be this large.
  DWORD minimumOutput = 0;
};

struct Streams {
  std::mutex mutex;
  HandleTable<HBE_STREAM, Stream> open; // under the mutex
};

Streams &streams() {
  static Streams s;
  return s;
}

// Only stores settings; lame_init_params must follow to check and apply them. False means an
// unknown mode or preset, or a VBR quality outside 0 to 9.
bool Configure(lame_global_flags *gfp, const BE_CONFIG &c) {
  const int channels = c.nMode == BE_MP3_MODE_MONO ? 1 : 2;
  lame_set_in_samplerate(gfp, int(c.dwSampleRate));
  // Left at 0, lame would choose the output rate itself and might resample, so 0 is replaced by
  // the input rate.
  lame_set_out_samplerate(gfp, int(c.dwReSampleRate == 0 ? c.dwSampleRate
                                                         : c.dwReSampleRate));
  lame_set_num_channels(gfp, channels);
  switch (c.nMode) {
  case BE_MP3_MODE_STEREO:
  // lame does not encode dual channel; plain stereo also codes the two
  // channels independently.
  case BE_MP3_MODE_DUALCHANNEL:
    lame_set_mode(gfp, STEREO);
    break;
  case BE_MP3_MODE_JSTEREO:
    lame_set_mode(gfp, JOINT_STEREO);
    break;
  case BE_MP3_MODE_MONO:
    lame_set_mode(gfp, MONO);
    break;
  default:
    return false;
  }
  switch (c.nPreset) {
  case LQP_NORMAL_QUALITY:
    lame_set_quality(gfp, 5);
    break;
  case LQP_LOW_QUALITY:
    lame_set_quality(gfp, 7);
    break;
  case LQP_HIGH_QUALITY:
    lame_set_quality(gfp, 2);
    break;
  case LQP_VOICE_QUALITY:
    // Speech needs little above 12 kHz; the bits go to the voice band.
    lame_set_quality(gfp, 5);
    lame_set_lowpassfreq(gfp, 12000);
    break;
  default:
    return false;
  }
  if (c.bEnableVBR) {
    if (c.nVBRQuality < 0 || c.nVBRQuality > 9)
      return false;
    lame_set_VBR(gfp, vbr_default);
    lame_set_VBR_q(gfp, c.nVBRQuality);
    lame_set_VBR_min_bitrate_kbps(gfp, int(c.dwBitrate));
    lame_set_VBR_max_bitrate_kbps(gfp, int(c.dwMaxBitrate));
  } else {
    lame_set_VBR(gfp, vbr_off);
    lame_set_brate(gfp, int(c.dwBitrate));
  }
  lame_set_emphasis(gfp, int(c.dwEmphasis));
  lame_set_extension(gfp, c.bPrivate ? 1 : 0);
  lame_set_error_protection(gfp, c.bCRC ? 1 : 0);
  lame_set_copyright(gfp, c.bCopyright ? 1 : 0);
  lame_set_original(gfp, c.bOriginal ? 1 : 0);
  // lame then puts the empty tag frame first; beGetInfoTag finishes it.
  lame_set_bWriteVbrTag(gfp, c.bWriteVBRHeader ? 1 : 0);
  return true;
}

} // namespace

// A modifiable copy of LameBladeEnc, shared by all callers; replacing an entry takes no lock.
BladeEncFunctions &BladeEncTable() {
  static BladeEncFunctions table = LameBladeEnc;
  return table;
}

BE_ERR beInitStream(BE_CONFIG *pbeConfig, DWORD *dwSamples, DWORD *dwBufferSize,
                    HBE_STREAM *phbeStream) {
  if (pbeConfig == nullptr || dwSamples == nullptr || dwBufferSize == nullptr ||
      phbeStream == nullptr)
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  const BE_CONFIG &c = *pbeConfig;
  if (c.dwConfig != BE_CONFIG_LAME || c.dwStructSize != sizeof(BE_CONFIG))
    return BE_ERR_INVALID_FORMAT;
  if (!MpegRate(c.dwSampleRate) ||
      (c.dwReSampleRate != 0 && c.dwReSampleRate != c.dwSampleRate))
    return BE_ERR_INVALID_FORMAT_PARAMETERS;

  auto stream = std::make_unique<Stream>();
  stream->lame.reset(lame_init());
  if (!stream->lame)
    return BE_ERR_NO_MORE_HANDLES;
  // The frame size read below is settled only once lame_init_params has succeeded.
  if (!Configure(stream->lame.get(), c) || lame_init_params(stream->lame.get()) < 0)
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  stream->channels = lame_get_num_channels(stream->lame.get());
  // 1152 samples from 32000 Hz up, 576 below. Stereo at 44100 Hz thus reports 2304 samples and
  // 8640 bytes.
  const auto frameSize = DWORD(lame_get_framesize(stream->lame.get()));
  stream->minimumOutput = OutputBound(frameSize);

  // Locked only now: until it is added to the table, no other call can reach the new encoder.
  std::lock_guard lock(streams().mutex);
  *dwSamples = frameSize * DWORD(stream->channels);
  *dwBufferSize = stream->minimumOutput;
  *phbeStream = streams().open.Add(std::move(stream));
  return BE_ERR_SUCCESSFUL;
}

BE_ERR beEncodeChunk(HBE_STREAM hbeStream, DWORD nSamples, std::int16_t *pSamples,
                     BYTE *pOutput, DWORD *pdwOutput) {
  std::lock_guard lock(streams().mutex);
  Stream *s = streams().open.Find(hbeStream);
  if (s == nullptr)
    return BE_ERR_INVALID_HANDLE;
  const DWORD frames = nSamples / DWORD(s->channels);
  const DWORD bound = OutputBound(frames);
  // The caller's buffer size is not a parameter, so it is taken to be 32 x the minimum. With a
  // minimum of 8640 the limit is 276480 bytes: 215424 samples per channel just reach it, one more
  // is refused.
  if (bound > 32 * s->minimumOutput)
    return BE_ERR_BUFFER_TOO_SMALL;
  // A mono stream passes its one channel as both left and right. The result is a byte count, and 0
  // is normal while lame is still gathering a frame.
  const int n =
      s->channels == 2
          ? lame_encode_buffer_interleaved(s->lame.get(), pSamples, int(frames),
                                           pOutput, int(bound))
          : lame_encode_buffer(s->lame.get(), pSamples, pSamples, int(frames),
                               pOutput, int(bound));
  if (n < 0)
    return n == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
  *pdwOutput = DWORD(n);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR beDeinitStream(HBE_STREAM hbeStream, BYTE *pOutput, DWORD *pdwOutput) {
  std::lock_guard lock(streams().mutex);
  Stream *s = streams().open.Find(hbeStream);
  if (s == nullptr)
    return BE_ERR_INVALID_HANDLE;
  // lame wants at least 7200 bytes for a flush, which OutputBound's constant part already
  // provides.
  const int n = lame_encode_flush(s->lame.get(), pOutput, int(s->minimumOutput));
  if (n < 0)
    return BE_ERR_BUFFER_TOO_SMALL;
  *pdwOutput = DWORD(n);
  return BE_ERR_SUCCESSFUL;
}

BE_ERR beCloseStream(HBE_STREAM hbeStream) {
  std::lock_guard lock(streams().mutex);
  // Nothing is flushed here: frames lame still holds are lost unless beDeinitStream ran first.
  return streams().open.Remove(hbeStream) ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_HANDLE;
}

BE_ERR beGetInfoTag(HBE_STREAM hbeStream, BYTE *pOutput, DWORD *pdwOutput) {
  std::lock_guard lock(streams().mutex);
  Stream *s = streams().open.Find(hbeStream);
  if (s == nullptr)
    return BE_ERR_INVALID_HANDLE;
  // 0 without a tag; more than the room when the room is short.
  const std::size_t n = lame_get_lametag_frame(s->lame.get(), pOutput, s->minimumOutput);
  if (n > s->minimumOutput)
    return BE_ERR_BUFFER_TOO_SMALL;
  *pdwOutput = DWORD(n);
  return BE_ERR_SUCCESSFUL;
}

} // namespace platform
