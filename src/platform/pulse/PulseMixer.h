// The mixer services on the sound server. Device 0 is the server itself:
// destination 0 "Playback" is the default sink with its volume and mute;
// destination 1 "Recording" has one source line per port of each source (the
// source itself when it has none; monitors too), each with a volume control,
// and one MUX control whose selected entry is the program's own recording
// input (InputChoice): at first, and whenever the line of the current default
// source is selected, the default source and port. The server's default
// source is never changed. The default source comes first, the others by
// server index. The lines are those of the device's first look at the
// server and keep their id and place for as long as it stays open: a source
// or port that comes later gets no line, and the line of one that is gone
// stays, without MIXERLINE_LINEF_ACTIVE, its volume control disabled and
// showing its last values; setting its volume fails with MMSYSERR_ERROR
// until the same source and port are back, and selecting it makes the next
// recording refuse, naming it.
#pragma once

#include "platform/MixerBackend.h"

#include <cstdint>

namespace platform::pulse {

// Mixer values 0 to 65535 span the server's 0 to 100 %. Both directions
// round, so a value written reads back as itself; louder reads as 65535.
std::uint32_t MixerToVolume(DWORD value);
DWORD VolumeToMixer(std::uint32_t volume);

// Control ids of device 0.
constexpr DWORD kPlaybackVolumeId = 1;
constexpr DWORD kPlaybackMuteId = 2;
constexpr DWORD kRecordingMuxId = 3;
// The volume control of the source line with id n is kSourceVolumeBase + n.
constexpr DWORD kSourceVolumeBase = 0x10000;

class PulseMixerBackend final : public MixerBackend {
public:
  // Blocks up to the connection time-out; 0 without a server.
  UINT DeviceCount() override;
  MMRESULT GetDevCaps(UINT id, MIXERCAPS &caps) override;
  MMRESULT Open(UINT id, HWND callback, HMIXER handle,
                std::unique_ptr<MixerDevice> &device) override;
};

} // namespace platform::pulse
