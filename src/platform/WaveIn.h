// Wave input: the capture calls and records the recorder and the level meter
// use. A device is opened on a PCM format; buffers are prepared and queued;
// each buffer the device has filled (or that Stop or Reset returns) is marked
// done and reported as MM_WIM_DATA to the callback window, lParam the
// buffer's header, in queue order.
#pragma once

#include "platform/Messages.h"
#include "platform/Types.h"

#include <cstdint>

namespace platform {

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr DWORD CALLBACK_WINDOW = 0x00010000;
constexpr DWORD WAVE_MAPPED = 0x0004;

// Posted to the callback window after the input was lost and every queued
// buffer returned; wParam and lParam are 0.
constexpr UINT MM_WIM_LOST = WM_USER + 0x100;

constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;
// The input the program chose is not there (unplugged, its device removed):
// nothing else is opened in its place. waveInGetErrorTextA names it.
constexpr MMRESULT WAVERR_INPUTGONE = 40;

constexpr UINT MAXERRORLENGTH = 256;

constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

struct WAVEHDR {
  char *lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR *lpNext;
  DWORD_PTR reserved;
};

// What an open capture has taken from its source since it opened, and what
// it lost: audio that found no queued buffer, and the holes the sound server
// reported in the stream (audio it never sent). Counts only grow.
struct WAVEINSTATUS {
  std::uint64_t cbCaptured; // bytes stored into buffers
  std::uint64_t cbDropped;  // bytes that arrived while no buffer was queued
  std::uint64_t cbHoles;    // bytes the server left out of the stream
  DWORD dwHoles;            // reported holes
};

// The state of the source a capture records from, as the server has it.
struct WAVEINSOURCE {
  BOOL fMuted;
  // The loudest channel's volume, 0 (silent) to 65535 (the source's normal
  // level); louder settings read 65535.
  DWORD dwVolume;
};

// An open wave input; 0 names none.
using HWAVEIN = std::uintptr_t;

// dwCallback is the HWND of the callback window when fdwOpen has
// CALLBACK_WINDOW.
MMRESULT waveInOpen(HWAVEIN *phwi, UINT uDeviceID, const WAVEFORMATEX *pwfx,
                    DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR *pwh, UINT cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR *pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR *pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInStop(HWAVEIN hwi);
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInClose(HWAVEIN hwi);
// The text for a result of the calls above, cut to cchText bytes with its
// terminating zero.
MMRESULT waveInGetErrorTextA(MMRESULT mmrError, char *pszText, UINT cchText);
// Reads the counts at once, without asking the sound server.
MMRESULT waveInGetStatus(HWAVEIN hwi, WAVEINSTATUS *pws, UINT cbws);
// Asks the sound server (waiting at most about 2 s); a source it cannot tell
// of gives MMSYSERR_ERROR.
MMRESULT waveInGetSource(HWAVEIN hwi, WAVEINSOURCE *pws, UINT cbws);

} // namespace platform
