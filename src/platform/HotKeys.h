// System-wide hot keys and the global atom table that names them.
//
// Atoms are process-wide: a string atom is a number from 0xC000 up that
// stands for a name (compared without regard to case) and is counted, so
// adding a name twice gives the same atom and it lives until deleted as often.
//
// A registered hot key is grabbed on the X11 root window (also with Num Lock
// and Caps Lock held), so it reaches the program whichever window has the
// focus; each press posts WM_HOTKEY to the registering window with the id in
// wParam and the modifiers and virtual key in lParam. Where there is no X11
// display (the offscreen platform, Wayland without XWayland) and where another
// client holds the key, registering fails; HotKeyTakenByAnotherClient tells
// the second from the first.
#pragma once

#include "platform/Types.h"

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

// FALSE when the window has no hot key with this id.
BOOL UnregisterHotKey(HWND hwnd, int id);

} // namespace platform
