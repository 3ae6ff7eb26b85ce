/*
 * Asks the current wave backend afresh on each call; no count is kept.
 */
#include "platform/WaveOut.h"

#include "platform/WaveBackend.h"

namespace platform {

UINT waveOutGetNumDevs() { return CurrentWaveBackend().WaveOutDeviceCount(); }

} // namespace platform
