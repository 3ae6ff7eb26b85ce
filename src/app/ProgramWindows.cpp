/*
 * Keeps ownership of all four windows here; the main window and the dialogs know each other only
 * through plain pointers and references.
 */
#include "app/ProgramWindows.h"

#include "platform/Application.h"

#include <utility>

namespace qm {

ProgramWindows::ProgramWindows(std::unique_ptr<TMainForm> main)
    : MainForm(std::move(main)) {
  platform::SetMainWindow(MainForm.get());
  AboutForm = std::make_unique<TAboutForm>(MainForm.get());
  // The list is dereferenced here, so the main window must already have it.
  RenameForm = std::make_unique<TRenameForm>(MainForm.get(), *MainForm->ListView);
  SetForm = std::make_unique<TSetForm>(MainForm.get(), MainForm->SettingsMenuItems());
  MainForm->SetAboutForm(AboutForm.get());
  MainForm->SetRenameForm(RenameForm.get());
  MainForm->SetSetForm(SetForm.get());
}

} // namespace qm
