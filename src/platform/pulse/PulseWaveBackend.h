// The wave services on the sound server.
#pragma once

#include "platform/WaveBackend.h"

namespace platform::pulse {

class PulseWaveBackend final : public WaveBackend {
public:
  // Blocks up to the connection time-out; 0 without a server.
  UINT WaveOutDeviceCount() override;
  MMRESULT OpenWaveIn(const WAVEFORMATEX &format, HWND callback,
                      std::unique_ptr<WaveInDevice> &device) override;
  std::string ChosenInputName() override;
  // Listens in on a running capture of this process where there is one.
  MMRESULT OpenListener(const WAVEFORMATEX &format, WaveInListener &listener,
                        std::unique_ptr<WaveInListenDevice> &device) override;
};

} // namespace platform::pulse
