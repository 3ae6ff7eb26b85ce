// The virtual sound card's mixer: devices whose line trees a test builds
// (lines, controls of any type, flags, channels, items, list texts, values),
// that log every call, fail any call the test names, and post change
// messages on request. Writing a control posts MM_MIXM_CONTROL_CHANGE to
// every device opened with a callback window, as a real mixer does.
#pragma once

#include "platform/MixerBackend.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::virtualcard {

struct VirtualMixerDevice {
  WORD mid = MM_MICROSOFT;
  WORD pid = 0;
  UINT driverVersion = 0x0100;
  std::string name = "Virtual Mixer";
  // Lines and controls with id 0 get one when the mixer is made: destination
  // d 0xFFFF0000 + d, its source s (d << 16) | s, controls from 1 up.
  MixerTree tree;
};

enum class MixerCall {
  GetNumDevs,
  GetDevCaps,
  Open,
  Close,
  GetLineInfo,
  GetLineControls,
  GetControlDetails,
  SetControlDetails,
};

// One call as the device saw it; the fields that the call does not name
// stay 0.
struct MixerCallRecord {
  MixerCall call = MixerCall::GetNumDevs;
  UINT device = 0;
  DWORD flags = 0;
  HWND callback = 0;
  DWORD destination = 0;
  DWORD source = 0;
  DWORD lineId = 0;
  DWORD controlId = 0;
  std::vector<DWORD> values{}; // what a SetControlDetails wrote
  MMRESULT result = MMSYSERR_NOERROR;
};

class VirtualMixer final : public MixerBackend {
public:
  explicit VirtualMixer(std::vector<VirtualMixerDevice> devices = {});
  ~VirtualMixer() override;

  UINT DeviceCount() override;
  MMRESULT GetDevCaps(UINT id, MIXERCAPS &caps) override;
  MMRESULT Open(UINT id, HWND callback, HMIXER handle,
                std::unique_ptr<MixerDevice> &device) override;

  // The calls of that kind for which when (no rule: every one) holds fail
  // with code: the next count of them, or all of them when count is negative.
  using Rule = std::function<bool(const MixerCallRecord &)>;
  void Fail(MixerCall call, MMRESULT code, Rule when = {}, int count = -1);

  const std::vector<MixerCallRecord> &Log() const;
  void ClearLog();

  // The tree of a device, for the ids it was given and for changes in place.
  MixerTree &Tree(UINT device);
  DWORD LineId(UINT device, DWORD destination, int source = -1) const;
  DWORD ControlId(UINT device, DWORD destination, int source,
                  std::size_t index) const;

  std::vector<DWORD> Values(UINT device, DWORD controlId) const;
  // Another program changes a control: stores the values and posts the change.
  void SetValues(UINT device, DWORD controlId, std::vector<DWORD> values);
  // Posts msg (MM_MIXM_LINE_CHANGE or MM_MIXM_CONTROL_CHANGE) with id to
  // every open handle of the device that has a callback window.
  void PostChange(UINT device, UINT msg, DWORD id);
  // Open handles of a device.
  int OpenCount(UINT device) const;

  struct State;

private:
  std::shared_ptr<State> state_;
};

} // namespace platform::virtualcard
