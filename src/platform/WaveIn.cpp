/*
 * Implements the wave-input calls on top of a replaceable back end. waveInOpen checks its
 * arguments, has the current back end open a device and files it in a table; the other device
 * calls find it there by handle and pass the request on. The default listening for a level meter
 * is built here too, from an ordinary capture whose filled buffers come back as window messages,
 * are measured and are queued again. The table and the back end slot are shared by the whole
 * process.
 */
#include "platform/WaveIn.h"

#include "platform/HandleTable.h"
#include "platform/WaveBackend.h"
#include "platform/pulse/PulseWaveBackend.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

// The derived fields must agree with the basic ones: 2 channels of 16 bits at 44100 Hz need
// nBlockAlign 4 and nAvgBytesPerSec 176400. cbSize is not looked at.
bool ValidFormat(const WAVEFORMATEX &f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
         f.nSamplesPerSec > 0 &&
         f.nBlockAlign == f.nChannels * (f.wBitsPerSample / 8) &&
         f.nAvgBytesPerSec == f.nBlockAlign * f.nSamplesPerSec;
}

std::string ErrorText(MMRESULT result) {
  switch (result) {
  case MMSYSERR_NOERROR:
    return "No error";
  case MMSYSERR_BADDEVICEID:
  case MMSYSERR_NODRIVER:
    return "No sound input device is available";
  case MMSYSERR_ALLOCATED:
    return "The sound input device is in use";
  case MMSYSERR_NOMEM:
    return "Not enough memory for the sound input";
  case WAVERR_BADFORMAT:
    return "The sound input does not support this format";
  // The name is asked for when the text is built, so it is the input chosen at that moment, not
  // necessarily the one that failed.
  case WAVERR_INPUTGONE: {
    const std::string name = CurrentWaveBackend().ChosenInputName();
    return "The recording input \"" + (name.empty() ? std::string("default") : name) +
           "\" is not there: plug it in again or choose another in \"Record from\"";
  }
  default:
    return "The sound input device reported error " + std::to_string(result);
  }
}
// A listening made of a capture of its own: a few short buffers go round
// between the device and a hidden window, which hands each filled one's peak
// to the listener on the owner's thread.
class BufferedListenDevice final : public WaveInListenDevice {
public:
  BufferedListenDevice(const WAVEFORMATEX &format, WaveInListener &listener)
      : format_(format), listener_(listener), alive_(std::make_shared<bool>(true)) {
    // The window outlives this object until its deferred deletion, so messages already posted can
    // still reach this handler. The weak pointer lets it notice that and return before it touches
    // any member.
    window_ = new MessageWindow([this, alive = std::weak_ptr<bool>(alive_)](
                                    UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
      if (alive.expired())
        return 0;
      if (msg == MM_WIM_DATA)
        Done(reinterpret_cast<WAVEHDR *>(lParam));
      else if (msg == MM_WIM_LOST)
        listener_.Lost();
      return 0;
    });
  }

  ~BufferedListenDevice() override {
    if (device_) {
      // Reset takes every buffer out of the queue, as Unprepare refuses a queued header. The
      // device must go before buffers_ is freed, because it holds pointers into it; implicit
      // member destruction would free the buffers first.
      device_->Reset();
      for (auto &b : buffers_)
        device_->Unprepare(&b->header);
      device_.reset();
    }
    alive_.reset();
    // Possibly destroyed from inside the window's own message.
    window_->deleteLater();
  }

  // Stops at the first failure and leaves what was done so far to the destructor, which copes with
  // a missing device and with fewer buffers than planned.
  MMRESULT Open(WaveBackend &backend) {
    MMRESULT r = backend.OpenWaveIn(format_, window_->Handle(), device_);
    // At 44100 Hz this gives 44100 * 50 / 1000 = 2205 frames, or 8820 bytes with a block of 4.
    // Rates below 20 Hz would round to 0, hence the minimum of 1.
    const DWORD frames = std::max<DWORD>(1, format_.nSamplesPerSec * kBufferMs / 1000);
    for (int i = 0; i < kBufferCount && r == MMSYSERR_NOERROR; ++i) {
      // Each buffer is allocated on its own, so its header keeps its address while the vector
      // grows; the device and the messages refer to it by that address.
      auto &b = *buffers_.emplace_back(std::make_unique<Buffer>());
      b.data.resize(frames * std::max<DWORD>(1, format_.nBlockAlign));
      b.header.lpData = b.data.data();
      b.header.dwBufferLength = DWORD(b.data.size());
      r = device_->Prepare(&b.header);
      if (r == MMSYSERR_NOERROR)
        r = device_->AddBuffer(&b.header);
    }
    return r;
  }

  // Needs device_, which OpenListener ensures by handing out only a listening whose Open
  // succeeded.
  MMRESULT Start() override { return device_->Start(); }
  MMRESULT Stop() override { return device_->Stop(); }

private:
  static constexpr int kBufferCount = 4;
  static constexpr DWORD kBufferMs = 50;

  struct Buffer {
    std::vector<char> data;
    WAVEHDR header{};
  };

  void Done(WAVEHDR *header) {
    // The pointer from the message is only compared with our own headers here, and is read after
    // it has matched one.
    const bool ours = std::any_of(buffers_.begin(), buffers_.end(),
                                  [&](const auto &b) { return &b->header == header; });
    if (!ours || !device_)
      return;
    // A buffer returned empty, as Reset may do, tells the listener nothing but still goes back
    // into the queue below. For a filled one, 8820 bytes with a block of 4 are reported as 2205
    // frames.
    if (header->dwBytesRecorded > 0) {
      const auto data = std::as_bytes(std::span(header->lpData, header->dwBytesRecorded));
      listener_.Heard(PeakOf(data, format_),
                      header->dwBytesRecorded / std::max<WORD>(1, format_.nBlockAlign));
    }
    device_->AddBuffer(header);
  }

  WAVEFORMATEX format_;
  WaveInListener &listener_;
  std::shared_ptr<bool> alive_;
  MessageWindow *window_ = nullptr;
  std::unique_ptr<WaveInDevice> device_;
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

} // namespace

MMRESULT WaveBackend::OpenListener(const WAVEFORMATEX &format, WaveInListener &listener,
                                   std::unique_ptr<WaveInListenDevice> &device) {
  // Open goes straight to the back end, past the check in waveInOpen, so the format is checked
  // here as well.
  if (!ValidFormat(format))
    return WAVERR_BADFORMAT;
  auto own = std::make_unique<BufferedListenDevice>(format, listener);
  const MMRESULT r = own->Open(*this);
  // On failure the caller's device stays untouched, and own cleans up the partly opened capture as
  // it goes out of scope.
  if (r == MMSYSERR_NOERROR)
    device = std::move(own);
  return r;
}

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
  // Only this bit is tested, so other flags such as WAVE_MAPPED may accompany it and have no
  // effect here.
  if ((fdwOpen & CALLBACK_WINDOW) == 0)
    return MMSYSERR_INVALFLAG;
  if (!ValidFormat(*pwfx))
    return WAVERR_BADFORMAT;
  // The handle is created only after the back end has succeeded; on every error return *phwi keeps
  // its old value.
  std::unique_ptr<WaveInDevice> device;
  const MMRESULT result = CurrentWaveBackend().OpenWaveIn(
      *pwfx, static_cast<HWND>(dwCallback), device);
  if (result != MMSYSERR_NOERROR)
    return result;
  *phwi = openDevices().Add(std::move(device));
  return MMSYSERR_NOERROR;
}

// The size must match WAVEHDR exactly. It is checked before the handle is looked up, so a wrong
// size gives MMSYSERR_INVALPARAM even with an unknown handle.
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

MMRESULT waveInGetStatus(HWAVEIN hwi, WAVEINSTATUS *pws, UINT cbws) {
  if (pws == nullptr || cbws != sizeof(WAVEINSTATUS))
    return MMSYSERR_INVALPARAM;
  return openDevices().With(hwi, [&](WaveInDevice &d) { return d.GetStatus(*pws); });
}

MMRESULT waveInGetSource(HWAVEIN hwi, WAVEINSOURCE *pws, UINT cbws) {
  if (pws == nullptr || cbws != sizeof(WAVEINSOURCE))
    return MMSYSERR_INVALPARAM;
  return openDevices().With(hwi, [&](WaveInDevice &d) { return d.GetSource(*pws); });
}

// Does not reset the device first: a caller that wants its queued buffers reported back calls
// waveInReset before this.
MMRESULT waveInClose(HWAVEIN hwi) {
  return openDevices().Remove(hwi) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInGetErrorTextA(MMRESULT mmrError, char *pszText, UINT cchText) {
  if (pszText == nullptr || cchText == 0)
    return MMSYSERR_INVALPARAM;
  const std::string text = ErrorText(mmrError);
  // One byte is kept for the terminating zero: with cchText 5, "No error" becomes "No e". A
  // cchText of 0 was refused above, as the unsigned subtraction would wrap to a huge length.
  const std::size_t length = std::min<std::size_t>(text.size(), cchText - 1);
  std::memcpy(pszText, text.data(), length);
  pszText[length] = '\0';
  return MMSYSERR_NOERROR;
}

} // namespace platform
