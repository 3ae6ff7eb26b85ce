// The seam between the wave calls and what implements them: the sound server
// (PulseAudio, the default) or the virtual sound card that tests install.
#pragma once

#include "platform/PcmPeak.h"
#include "platform/Types.h"
#include "platform/WaveIn.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// One open capture. The calls mirror the wave-input calls of the same names
// and keep their contract:
// - AddBuffer needs a prepared header; it clears WHDR_DONE and
//   dwBytesRecorded, sets WHDR_INQUEUE and appends the buffer to the queue.
//   While a header is queued only the device touches it.
// - The device fills queued buffers in queue order; a full buffer loses
//   WHDR_INQUEUE, gains WHDR_DONE and is posted as MM_WIM_DATA (lParam the
//   header) to the callback window. Audio arriving while no buffer is queued
//   is dropped (and counted by the device).
// - Stop pauses capture. The buffer being filled, if it holds any bytes, is
//   returned done with dwBytesRecorded set before Stop returns; the empty
//   buffers stay queued. Start resumes into them.
// - Reset stops and returns every queued buffer done, in queue order, each
//   with what it holds (possibly nothing).
// - Unprepare refuses a queued header with WAVERR_STILLPLAYING.
// - When the input is lost (the source went away, the server failed), every
//   queued buffer is returned as by Reset and then MM_WIM_LOST is posted.
// - GetStatus counts what the device stored and what it lost since the open;
//   GetSource tells the state of the source it records from.
// - Destroying the device (waveInClose) ends the capture; nothing is posted
//   afterwards.
class WaveInDevice {
public:
  virtual ~WaveInDevice() = default;
  virtual MMRESULT Prepare(WAVEHDR *header) = 0;
  virtual MMRESULT Unprepare(WAVEHDR *header) = 0;
  virtual MMRESULT AddBuffer(WAVEHDR *header) = 0;
  virtual MMRESULT Start() = 0;
  virtual MMRESULT Stop() = 0;
  virtual MMRESULT Reset() = 0;
  virtual MMRESULT GetStatus(WAVEINSTATUS &status) = 0;
  virtual MMRESULT GetSource(WAVEINSOURCE &source) = 0;
};

// What a level meter needs of the default input: the peak of each block of
// audio as it arrives, with neither buffers nor messages. Called on the
// capture's own thread (or the owner's, for a back end without one), never
// at once from inside Start or Stop.
class WaveInListener {
public:
  virtual ~WaveInListener() = default;
  // A block just heard: its peak as a capture in the listener's format would
  // have had it, and its length in that format's frames.
  virtual void Heard(const TAudioPeak &peak, std::uint64_t frames) = 0;
  // The input went away; nothing more is heard. Possibly from inside a call
  // on the device, so the device is not to be destroyed from here.
  virtual void Lost() = 0;
};

// An open listening of the default input: Start and Stop as for a capture;
// destroying it ends the listening, and nothing is heard afterwards.
class WaveInListenDevice {
public:
  virtual ~WaveInListenDevice() = default;
  virtual MMRESULT Start() = 0;
  virtual MMRESULT Stop() = 0;
};

class WaveBackend {
public:
  virtual ~WaveBackend() = default;
  virtual UINT WaveOutDeviceCount() = 0;
  // Opens a capture on format whose completions go to callback as
  // MM_WIM_DATA; on success device holds it.
  virtual MMRESULT OpenWaveIn(const WAVEFORMATEX &format, HWND callback,
                              std::unique_ptr<WaveInDevice> &device) = 0;
  // The name of the input the next capture opens on, for messages; empty
  // when that is simply the default one.
  virtual std::string ChosenInputName() { return {}; }
  // Opens a listening in format for listener, which must outlive the device.
  // This default runs a capture of its own (OpenWaveIn) with a few short
  // buffers; a back end may instead listen in on a capture of the same input
  // that is already running in this process.
  virtual MMRESULT OpenListener(const WAVEFORMATEX &format, WaveInListener &listener,
                                std::unique_ptr<WaveInListenDevice> &device);
};

WaveBackend &CurrentWaveBackend();

// Tests install the virtual sound card; null returns to the sound server.
void InstallWaveBackend(std::unique_ptr<WaveBackend> backend);

} // namespace platform
