// The program's windows, built and wired in one place: the entry point, the
// benchmarks and the widget tests all start the program's windows through
// it, so that they run the same wiring.
//
// The order matters. The main window comes first and becomes the
// application's main window; then the About box, the rename dialog (on the
// main window's list) and the settings dialog, which loads the settings and
// sets the main menu's check marks, so it needs the main window's menu.
// Last, the main window is handed the three dialogs. They are destroyed in
// the reverse order (the members' order below), the dialogs before the
// window that owns them.
#pragma once

#include "app/AboutFrm.h"
#include "app/MainFrm.h"
#include "app/RenameFrm.h"
#include "settings/SetFrm.h"

#include <memory>

namespace qm {

struct ProgramWindows {
  // Builds the dialogs around main. The entry point makes the main window
  // itself first, to learn whether this start is the one instance before the
  // rest is built.
  explicit ProgramWindows(std::unique_ptr<TMainForm> main = std::make_unique<TMainForm>());
  ProgramWindows(const ProgramWindows &) = delete;
  ProgramWindows &operator=(const ProgramWindows &) = delete;

  std::unique_ptr<TMainForm> MainForm;
  std::unique_ptr<TAboutForm> AboutForm;
  std::unique_ptr<TRenameForm> RenameForm;
  std::unique_ptr<TSetForm> SetForm;
};

} // namespace qm
