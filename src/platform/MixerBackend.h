// The seam between the mixer calls and what implements them: the sound server
// (PulseAudio, the default) or the virtual sound card that tests install.
//
// Both describe a device as a MixerTree; the shared functions below answer
// the line, control and detail queries from a tree and check writes, so that
// every back end fills the records and refuses bad calls the same way.
#pragma once

#include "platform/Mixer.h"
#include "platform/Types.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct MixerListEntry {
  DWORD param1 = 0;
  DWORD param2 = 0;
  std::string name;
};

struct MixerControlNode {
  DWORD id = 0;
  DWORD type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  DWORD flags = 0;
  DWORD items = 0; // cMultipleItems of a MIXERCONTROL_CONTROLF_MULTIPLE control
  std::string name;
  DWORD minimum = 0;
  DWORD maximum = 65535;
  // Channels times items entries (see Mixer.h for the order); missing
  // entries read as 0.
  std::vector<DWORD> values;
  std::vector<MixerListEntry> texts; // one per item
};

struct MixerLineNode {
  DWORD id = 0;
  DWORD componentType = 0;
  DWORD channels = 2;
  DWORD flags = MIXERLINE_LINEF_ACTIVE;
  std::string shortName;
  std::string name;
  std::vector<MixerControlNode> controls;
  std::vector<MixerLineNode> sources; // of a destination line
};

struct MixerTree {
  std::vector<MixerLineNode> destinations;
};

// Channels of a control's values: 1 when uniform, else the line's.
DWORD ControlChannels(const MixerLineNode &line, const MixerControlNode &control);
// Items of a control's values: its item count when it has several, else 1.
DWORD ControlItems(const MixerControlNode &control);

MMRESULT TreeLineInfo(const MixerTree &tree, MIXERLINE &line, DWORD flags);
MMRESULT TreeLineControls(const MixerTree &tree, MIXERLINECONTROLS &controls,
                          DWORD flags);
MMRESULT TreeControlDetails(const MixerTree &tree, MIXERCONTROLDETAILS &details,
                            DWORD flags);

// A checked write: the control it addresses, its line, and the values in the
// control's full layout (a one-channel write of a several-channel control
// sets every channel).
struct MixerWrite {
  const MixerLineNode *line = nullptr;
  const MixerControlNode *control = nullptr;
  std::vector<DWORD> values;
};
MMRESULT TreeCheckWrite(const MixerTree &tree, const MIXERCONTROLDETAILS &details,
                        DWORD flags, MixerWrite &write);

// One open device. The calls mirror the mixer calls of the same names and
// keep their contract; the records' sizes are already checked.
class MixerDevice {
public:
  virtual ~MixerDevice() = default;
  virtual MMRESULT GetLineInfo(MIXERLINE &line, DWORD flags) = 0;
  virtual MMRESULT GetLineControls(MIXERLINECONTROLS &controls, DWORD flags) = 0;
  virtual MMRESULT GetControlDetails(MIXERCONTROLDETAILS &details, DWORD flags) = 0;
  virtual MMRESULT SetControlDetails(const MIXERCONTROLDETAILS &details,
                                     DWORD flags) = 0;
};

class MixerBackend {
public:
  virtual ~MixerBackend() = default;
  virtual UINT DeviceCount() = 0;
  virtual MMRESULT GetDevCaps(UINT id, MIXERCAPS &caps) = 0;
  // Opens device id. With callback not 0, changes are posted there as
  // MM_MIXM_* messages with handle in wParam until the device is destroyed.
  virtual MMRESULT Open(UINT id, HWND callback, HMIXER handle,
                        std::unique_ptr<MixerDevice> &device) = 0;
};

MixerBackend &CurrentMixerBackend();

// Tests install the virtual sound card; null returns to the sound server.
void InstallMixerBackend(std::unique_ptr<MixerBackend> backend);

} // namespace platform
