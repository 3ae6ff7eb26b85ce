// Builders for the mixer trees that tests hand to a virtual mixer device.
#pragma once

#include "platform/MixerBackend.h"

#include <string>
#include <vector>

namespace qmtest {

// A control; a mute control's maximum is 1.
platform::MixerControlNode Control(platform::DWORD type, platform::DWORD flags,
                                   std::vector<platform::DWORD> values,
                                   platform::DWORD id = 0);
// A mixer or mux list with one item per line id, each named "line <id>".
platform::MixerControlNode List(platform::DWORD type, platform::DWORD flags,
                                std::vector<platform::DWORD> lineIds,
                                std::vector<platform::DWORD> values,
                                platform::DWORD id = 0);
platform::MixerLineNode Line(std::string name, platform::DWORD channels,
                             std::vector<platform::MixerControlNode> controls,
                             platform::DWORD id = 0);

} // namespace qmtest
