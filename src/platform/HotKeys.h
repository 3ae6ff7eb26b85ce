// System-wide hot keys and the global atom table that names them.
//
// Atoms are process-wide: a string atom is a number from 0xC000 up that
// stands for a name (compared without regard to case) and is counted, so
// adding a name twice gives the same atom and it lives until deleted as often.
//
// A registered hot key reaches the program whichever window has the focus;
// each press posts WM_HOTKEY to the registering window with the id in wParam
// and the modifiers and virtual key in lParam. Two services can carry it,
// chosen at run time:
// - on an X11 session, a grab of the key on the X11 root window (also with
//   Num Lock and Caps Lock held); registering fails where another client
//   holds the key;
// - on a Wayland session, where an X11 grab sees keys only while an X11
//   window has the focus, and where the X11 grab fails, the desktop portal's
//   global shortcuts. The desktop answers later and may let the user choose
//   another key: registering then gives TRUE with the key Pending, and
//   WM_HOTKEYSTATE tells the window when the key became Active (with the
//   trigger the desktop assigned) or was Refused.
// Where neither is there (the offscreen platform without a portal),
// registering fails.
#pragma once

#include "platform/Messages.h"
#include "platform/Types.h"

#include <string>
#include <string_view>

namespace platform {

using ATOM = WORD;

// The first string atom.
constexpr ATOM MAXINTATOM = 0xC000;

constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_WIN = 0x0008;

constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F5 = 0x74;
constexpr UINT VK_F6 = 0x75;
constexpr UINT VK_F7 = 0x76;
constexpr UINT VK_F24 = 0x87;

// Posted to a window whose hot key changed its state or trigger; wParam is
// the id. QueryHotKey tells the new state.
constexpr UINT WM_HOTKEYSTATE = WM_USER + 0x110;

enum class HotKeyState {
  Off,     // not registered
  Pending, // asked for; the desktop has not answered yet
  Active,  // presses reach the window
  Refused, // the desktop refused it, or the user declined it
};

// How a desktop that lists the program's global shortcuts to the user names
// a hot key: a stable id and what it does.
struct HotKeyName {
  std::string id;
  std::string description;
};

// 0 when the name is empty, longer than 255 characters, or the table is full.
ATOM GlobalAddAtomA(std::string_view name);

// 0 on success; the atom itself when no such atom exists.
ATOM GlobalDeleteAtom(ATOM atom);

// Keys: VK_F1 to VK_F24, '0' to '9' and 'A' to 'Z'. FALSE when the window
// already has a hot key with this id, the combination is taken (here or by
// another client), the key is unknown, or there is no X11 display.
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);

// Whether the latest RegisterHotKey failed because another client holds the
// key (the X server refused the grab), rather than for any other reason.
bool HotKeyTakenByAnotherClient();

// Whether the latest RegisterHotKey failed because another client holds the
// key (the X server refused the grab), rather than for any other reason.
bool HotKeyTakenByAnotherClient();

// FALSE when the window has no hot key with this id.
BOOL UnregisterHotKey(HWND hwnd, int id);

// Gives the hot key of this window and id its name; call before registering.
// An X11 grab needs none; the portal shows it to the user.
void NameHotKey(HWND hwnd, int id, HotKeyName name);

// The key's state; with trigger, the key that the desktop assigned as it
// describes it ("F5", or another the user chose), empty where it assigned
// none or the key is grabbed as registered.
HotKeyState QueryHotKey(HWND hwnd, int id, std::string *trigger = nullptr);

// Whether some service can carry hot keys in this session at all.
bool HotKeyServiceAvailable();

} // namespace platform
