#include "platform/WaveIn.h"

#include "platform/WaveBackend.h"
#include "platform/pulse/PulseWaveBackend.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct Backends {
  std::mutex mutex;
  std::unique_ptr<WaveBackend> installed;
  std::unique_ptr<WaveBackend> pulse;
};

Backends &backends() {
  static Backends b;
  return b;
}

// Open devices by handle. Handles are never reused, so a stale handle is
// refused instead of reaching another device.
struct OpenDevices {
  HWAVEIN next = 1;
  std::map<HWAVEIN, std::unique_ptr<WaveInDevice>> devices;
};

OpenDevices &openDevices() {
  static OpenDevices o;
  return o;
}

WaveInDevice *Find(HWAVEIN hwi) {
  const auto it = openDevices().devices.find(hwi);
  return it == openDevices().devices.end() ? nullptr : it->second.get();
}

template <class F> MMRESULT WithDevice(HWAVEIN hwi, F &&call) {
  WaveInDevice *device = Find(hwi);
  return device == nullptr ? MMSYSERR_INVALHANDLE : call(*device);
}

bool ValidFormat(const WAVEFORMATEX &f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
         f.nSamplesPerSec > 0 &&
         f.nBlockAlign == f.nChannels * (f.wBitsPerSample / 8) &&
         f.nAvgBytesPerSec == f.nBlockAlign * f.nSamplesPerSec;
}

} // namespace

WaveBackend &CurrentWaveBackend() {
  auto &b = backends();
  std::lock_guard lock(b.mutex);
  if (b.installed)
    return *b.installed;
  if (!b.pulse)
    b.pulse = std::make_unique<pulse::PulseWaveBackend>();
  return *b.pulse;
}

void InstallWaveBackend(std::unique_ptr<WaveBackend> backend) {
  auto &b = backends();
  std::lock_guard lock(b.mutex);
  b.installed = std::move(backend);
}

MMRESULT waveInOpen(HWAVEIN *phwi, UINT uDeviceID, const WAVEFORMATEX *pwfx,
                    DWORD_PTR dwCallback, DWORD_PTR, DWORD fdwOpen) {
  if (phwi == nullptr || pwfx == nullptr)
    return MMSYSERR_INVALPARAM;
  // Device 0 and the mapper both name the default source.
  if (uDeviceID != 0 && uDeviceID != WAVE_MAPPER)
    return MMSYSERR_BADDEVICEID;
  if ((fdwOpen & CALLBACK_WINDOW) == 0)
    return MMSYSERR_INVALFLAG;
  if (!ValidFormat(*pwfx))
    return WAVERR_BADFORMAT;
  std::unique_ptr<WaveInDevice> device;
  const MMRESULT result = CurrentWaveBackend().OpenWaveIn(
      *pwfx, static_cast<HWND>(dwCallback), device);
  if (result != MMSYSERR_NOERROR)
    return result;
  const HWAVEIN handle = openDevices().next++;
  openDevices().devices.emplace(handle, std::move(device));
  *phwi = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR *pwh, UINT cbwh) {
  if (pwh == nullptr || cbwh != sizeof(WAVEHDR))
    return MMSYSERR_INVALPARAM;
  return WithDevice(hwi, [&](WaveInDevice &d) { return d.Prepare(pwh); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR *pwh, UINT cbwh) {
  if (pwh == nullptr || cbwh != sizeof(WAVEHDR))
    return MMSYSERR_INVALPARAM;
  return WithDevice(hwi, [&](WaveInDevice &d) { return d.Unprepare(pwh); });
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR *pwh, UINT cbwh) {
  if (pwh == nullptr || cbwh != sizeof(WAVEHDR))
    return MMSYSERR_INVALPARAM;
  return WithDevice(hwi, [&](WaveInDevice &d) { return d.AddBuffer(pwh); });
}

MMRESULT waveInStart(HWAVEIN hwi) {
  return WithDevice(hwi, [](WaveInDevice &d) { return d.Start(); });
}

MMRESULT waveInStop(HWAVEIN hwi) {
  return WithDevice(hwi, [](WaveInDevice &d) { return d.Stop(); });
}

MMRESULT waveInReset(HWAVEIN hwi) {
  return WithDevice(hwi, [](WaveInDevice &d) { return d.Reset(); });
}

MMRESULT waveInClose(HWAVEIN hwi) {
  const auto it = openDevices().devices.find(hwi);
  if (it == openDevices().devices.end())
    return MMSYSERR_INVALHANDLE;
  openDevices().devices.erase(it);
  return MMSYSERR_NOERROR;
}

} // namespace platform
