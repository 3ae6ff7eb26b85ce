// The count of wave output devices: the sinks of the sound server, 0 when no
// server answers.
#pragma once

#include "platform/Types.h"

namespace platform {

UINT waveOutGetNumDevs();

} // namespace platform
