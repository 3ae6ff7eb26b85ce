// The audio mixer calls and records: devices with destination lines, the
// source lines connected to each destination, and the controls of every line
// (volume, mute, selection lists), read and set as 32-bit values.
//
// Control values are exchanged as one entry per channel and item: a control
// with MIXERCONTROL_CONTROLF_UNIFORM has one channel, any other the line's
// cChannels (a caller may also read or write it as one channel: a read gives
// the first channel, a write sets every channel). Items are laid out item
// after item, each with its channels: entry (item * channels + channel).
// A list control (MUX, MIXER) has cMultipleItems items; its list texts carry
// in dwParam1 the line identifier of the source each entry stands for.
//
// With CALLBACK_WINDOW, changes made by any program arrive at the callback
// window as MM_MIXM_LINE_CHANGE and MM_MIXM_CONTROL_CHANGE, wParam the mixer
// handle, lParam the line or control identifier.
#pragma once

#include "platform/Messages.h"
#include "platform/Types.h"
#include "platform/WaveIn.h"

namespace platform {

// An open mixer; 0 names none.
using HMIXER = std::uintptr_t;

constexpr UINT MAXPNAMELEN = 32;
constexpr UINT MIXER_SHORT_NAME_CHARS = 16;
constexpr UINT MIXER_LONG_NAME_CHARS = 64;

constexpr WORD MM_MICROSOFT = 1;

constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;

constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0;
constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 1;
constexpr DWORD MIXER_GETLINEINFOF_LINEID = 2;

constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 1;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 2;

constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0;
constexpr DWORD MIXER_GETCONTROLDETAILSF_LISTTEXT = 1;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0;

constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x00000001;
constexpr DWORD MIXERLINE_LINEF_SOURCE = 0x80000000;

constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 0x00000004;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 0x00000007;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x00001008;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x0000100A;

constexpr DWORD MIXERCONTROL_CT_CLASS_MASK = 0xF0000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_LIST = 0x70000000;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;

constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001;
constexpr DWORD MIXERCONTROL_CONTROLF_MULTIPLE = 0x00000002;
constexpr DWORD MIXERCONTROL_CONTROLF_DISABLED = 0x80000000;

#pragma pack(push, 1)
struct MIXERCAPS {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion; // major version in the high byte, minor in the low
  char szPname[MAXPNAMELEN];
  DWORD fdwSupport;
  DWORD cDestinations;
};
static_assert(sizeof(MIXERCAPS) == 48);

struct MIXERLINE {
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD dwUser; // 32 bits wide, as the record's stated size asks
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;
  DWORD cControls;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
  struct {
    DWORD dwType;
    DWORD dwDeviceID;
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
  } Target;
};
static_assert(sizeof(MIXERLINE) == 168);

struct MIXERCONTROL {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
  struct {
    DWORD dwMinimum;
    DWORD dwMaximum;
    DWORD dwReserved[4];
  } Bounds;
  struct {
    DWORD cSteps;
    DWORD dwReserved[5];
  } Metrics;
};
static_assert(sizeof(MIXERCONTROL) == 148);

struct MIXERLINECONTROLS {
  DWORD cbStruct;
  DWORD dwLineID;
  union {
    DWORD dwControlID;
    DWORD dwControlType;
  };
  DWORD cControls;
  DWORD cbmxctrl;
  MIXERCONTROL *pamxctrl;
};

struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  DWORD cMultipleItems;
  DWORD cbDetails;
  void *paDetails;
};

struct MIXERCONTROLDETAILS_LISTTEXT {
  DWORD dwParam1;
  DWORD dwParam2;
  char szName[MIXER_LONG_NAME_CHARS];
};
static_assert(sizeof(MIXERCONTROLDETAILS_LISTTEXT) == 72);

struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;
};
static_assert(sizeof(MIXERCONTROLDETAILS_UNSIGNED) == 4);

struct MIXERCONTROLDETAILS_BOOLEAN {
  LONG fValue;
};
static_assert(sizeof(MIXERCONTROLDETAILS_BOOLEAN) == 4);
#pragma pack(pop)

UINT mixerGetNumDevs();
// dwCallback is the HWND of the callback window when fdwOpen has
// CALLBACK_WINDOW; fdwOpen 0 opens without notifications.
MMRESULT mixerOpen(HMIXER *phmx, UINT uMxId, DWORD_PTR dwCallback,
                   DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT mixerClose(HMIXER hmx);
MMRESULT mixerGetDevCapsA(UINT uMxId, MIXERCAPS *pmxcaps, UINT cbmxcaps);
// pmxl->cbStruct must be sizeof(MIXERLINE); the query names the line by
// dwDestination, by dwDestination and dwSource, or by dwLineID.
MMRESULT mixerGetLineInfoA(HMIXER hmx, MIXERLINE *pmxl, DWORD fdwInfo);
MMRESULT mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLS *pmxlc,
                               DWORD fdwControls);
MMRESULT mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS *pmxcd,
                                 DWORD fdwDetails);
MMRESULT mixerSetControlDetails(HMIXER hmx, const MIXERCONTROLDETAILS *pmxcd,
                                DWORD fdwDetails);

} // namespace platform
