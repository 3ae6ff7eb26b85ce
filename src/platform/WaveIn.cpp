#include "platform/WaveIn.h"

#include "platform/HandleTable.h"
#include "platform/WaveBackend.h"
#include "platform/pulse/PulseWaveBackend.h"

#include <utility>

namespace platform {
namespace {

BackendSlot<WaveBackend> &backends() {
  static BackendSlot<WaveBackend> b;
  return b;
}

HandleTable<HWAVEIN, WaveInDevice> &openDevices() {
  static HandleTable<HWAVEIN, WaveInDevice> o;
  return o;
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
  return backends().Current<pulse::PulseWaveBackend>();
}

void InstallWaveBackend(std::unique_ptr<WaveBackend> backend) {
  backends().Install(std::move(backend));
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
  *phwi = openDevices().Add(std::move(device));
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR *pwh, UINT cbwh) {
  if (pwh == nullptr || cbwh != sizeof(WAVEHDR))
    return MMSYSERR_INVALPARAM;
  return openDevices().With(hwi, [&](WaveInDevice &d) { return d.Prepare(pwh); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR *pwh, UINT cbwh) {
  if (pwh == nullptr || cbwh != sizeof(WAVEHDR))
    return MMSYSERR_INVALPARAM;
  return openDevices().With(hwi, [&](WaveInDevice &d) { return d.Unprepare(pwh); });
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR *pwh, UINT cbwh) {
  if (pwh == nullptr || cbwh != sizeof(WAVEHDR))
    return MMSYSERR_INVALPARAM;
  return openDevices().With(hwi, [&](WaveInDevice &d) { return d.AddBuffer(pwh); });
}

MMRESULT waveInStart(HWAVEIN hwi) {
  return openDevices().With(hwi, [](WaveInDevice &d) { return d.Start(); });
}

MMRESULT waveInStop(HWAVEIN hwi) {
  return openDevices().With(hwi, [](WaveInDevice &d) { return d.Stop(); });
}

MMRESULT waveInReset(HWAVEIN hwi) {
  return openDevices().With(hwi, [](WaveInDevice &d) { return d.Reset(); });
}

MMRESULT waveInClose(HWAVEIN hwi) {
  return openDevices().Remove(hwi) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

} // namespace platform
