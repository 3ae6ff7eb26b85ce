// The seam between the wave calls and what implements them: the sound server
// (PulseAudio, the default) or the virtual sound card that tests install.
#pragma once

#include "platform/Types.h"
#include "platform/WaveIn.h"

#include <memory>

namespace platform {

// One open capture. The calls mirror the wave-input calls of the same names.
class WaveInDevice {
public:
  virtual ~WaveInDevice() = default;
  virtual MMRESULT Prepare(WAVEHDR *header) = 0;
  virtual MMRESULT Unprepare(WAVEHDR *header) = 0;
  virtual MMRESULT AddBuffer(WAVEHDR *header) = 0;
  virtual MMRESULT Start() = 0;
  virtual MMRESULT Stop() = 0;
  virtual MMRESULT Reset() = 0;
};

class WaveBackend {
public:
  virtual ~WaveBackend() = default;
  virtual UINT WaveOutDeviceCount() = 0;
  // Opens a capture on format whose completions go to callback as
  // MM_WIM_DATA; on success device holds it.
  virtual MMRESULT OpenWaveIn(const WAVEFORMATEX &format, HWND callback,
                              std::unique_ptr<WaveInDevice> &device) = 0;
};

WaveBackend &CurrentWaveBackend();

// Tests install the virtual sound card; null returns to the sound server.
void InstallWaveBackend(std::unique_ptr<WaveBackend> backend);

} // namespace platform
