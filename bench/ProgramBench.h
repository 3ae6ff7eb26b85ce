// The whole program for the benchmarks that drive it: the main window and its
// dialogs as the entry point creates them and wires them together.
#pragma once

#include "app/AboutFrm.h"
#include "app/MainFrm.h"
#include "app/RenameFrm.h"
#include "platform/Application.h"
#include "settings/SetFrm.h"

namespace qmbench {

struct Program {
  qm::TMainForm MainForm;
  qm::TAboutForm AboutForm{&MainForm};
  qm::TRenameForm RenameForm{&MainForm, *MainForm.ListView};
  qm::TSetForm SetForm{&MainForm, MainForm.SettingsMenuItems()};

  Program() {
    platform::SetMainWindow(&MainForm);
    MainForm.SetAboutForm(&AboutForm);
    MainForm.SetRenameForm(&RenameForm);
    MainForm.SetSetForm(&SetForm);
  }
};

} // namespace qmbench
