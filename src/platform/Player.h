// The player library: plays a WAV or MP3 file on the sound server and shows
// the position and level in a display area that the caller hands over.
//
// All seven functions are called from the user-interface thread and never
// wait for a playback to end; the sound is produced in the background. They
// return TRUE on success and FALSE otherwise; none of them throws.
//   pvInitMp3    takes the display area (a widget of the caller, its width and
//                height) and prepares the library; a second call replaces the
//                first. depth is the display's colour depth in bits: the
//                display is drawn in whatever the screen has, so it is only
//                accepted.
//   pvGetMp3Info opens the file and gives its sample rate in *freq and its
//                channel count in *channels; a file that cannot be decoded
//                gives 0 in both and FALSE.
//   pvPlayMp3    stops what plays and starts the file from its beginning;
//                needs pvInitMp3. A file that cannot be decoded plays nothing
//                and gives FALSE.
//   pvPauseMp3, pvResumeMp3  halt and continue the playback where it is.
//   pvStopMp3    ends the playback at once, dropping what is still buffered.
//   pvFreeMp3    ends any playback and takes the display back, so that
//                pvInitMp3 may be called again.
// Pause, resume, stop and free are harmless when nothing plays.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace platform {

// A module instance, as the program hands it to a library.
using HINSTANCE = std::uintptr_t;

// The running program's own module instance.
HINSTANCE ModuleInstance();

BOOL pvInitMp3(HINSTANCE instance, QWidget *display, int width, int height,
               int depth);
BOOL pvGetMp3Info(const char *path, int *freq, int *channels);
BOOL pvPlayMp3(const char *path);
BOOL pvPauseMp3();
BOOL pvResumeMp3();
BOOL pvStopMp3();
BOOL pvFreeMp3();

// The player library as its callers bind it: one pointer per function.
struct PlayerLibrary {
  decltype(&platform::pvInitMp3) pvInitMp3;
  decltype(&platform::pvGetMp3Info) pvGetMp3Info;
  decltype(&platform::pvPlayMp3) pvPlayMp3;
  decltype(&platform::pvPauseMp3) pvPauseMp3;
  decltype(&platform::pvResumeMp3) pvResumeMp3;
  decltype(&platform::pvStopMp3) pvStopMp3;
  decltype(&platform::pvFreeMp3) pvFreeMp3;
};

// The milliseconds of sound in a WAV or MP3 file, counted frame by frame
// rather than taken from its header; none when it cannot be decoded.
std::optional<std::uint64_t> SoundDurationMs(std::string_view path);

// The table the program calls through: the functions above unless a test
// installed its own.
const PlayerLibrary &CurrentPlayerLibrary();

// Tests: call these instead; null returns to the functions above.
void InstallPlayerLibrary(const PlayerLibrary *library);

} // namespace platform
