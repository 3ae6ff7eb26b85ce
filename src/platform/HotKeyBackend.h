// The services that can carry system-wide hot keys, behind the functions of
// HotKeys.h, which choose among them at run time. Only the platform layer
// sees this header.
#pragma once

#include "platform/HotKeys.h"

#include <string>

namespace platform {

class HotKeyBackend {
public:
  virtual ~HotKeyBackend() = default;

  // As RegisterHotKey; a back end that answers later (the portal) gives TRUE
  // with the key Pending and posts WM_HOTKEYSTATE once it knows.
  virtual BOOL Register(HWND hwnd, int id, UINT modifiers, UINT vk,
                        const HotKeyName &name) = 0;
  virtual BOOL Unregister(HWND hwnd, int id) = 0;
  // Whether the latest Register failed because another client holds the key.
  virtual bool Taken() const { return false; }
  virtual HotKeyState State(HWND hwnd, int id, std::string *trigger) const = 0;
};

// Each is owned by the application object and lives as long as it; null where
// the service is not there (no X11 connection; no session bus, or no portal
// answering on it). Both are for the GUI thread only.
HotKeyBackend *X11HotKeys();
HotKeyBackend *PortalHotKeys();

} // namespace platform
