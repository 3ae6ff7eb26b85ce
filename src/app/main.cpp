// The program's entry point: one instance per user, and only where there is
// a sound output; then the windows in their order and the message loop.
#include "app/AboutFrm.h"
#include "app/MainFrm.h"
#include "app/RenameFrm.h"
#include "common/PubUnit.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "settings/SetFrm.h"

int main(int argc, char **argv) {
  platform::Application application(argc, argv);

  if (const auto running = platform::FindWindowA(qm::MainWindowClassName)) {
    running->PostMessage(qm::RestoreMessageId, 0, 0);
    return 0;
  }

  if (!qm::WaveOutPresent()) {
    platform::MessageBoxA(nullptr,
                          "You can't use the software since you haven't the "
                          "system of sound card in your computer.",
                          "Quillmarsh",
                          platform::MB_ICONWARNING | platform::MB_OK);
    return 0;
  }

  platform::SetApplicationTitle("Quillmarsh");
  // The settings dialog loads the settings and sets the main menu's check
  // marks, so it comes after the main window.
  qm::TMainForm MainForm;
  platform::SetMainWindow(&MainForm);
  qm::TAboutForm AboutForm(&MainForm);
  qm::TRenameForm RenameForm(&MainForm, *MainForm.ListView);
  qm::TSetForm SetForm(&MainForm, MainForm.SettingsMenuItems());
  MainForm.SetAboutForm(&AboutForm);
  MainForm.SetRenameForm(&RenameForm);
  MainForm.SetSetForm(&SetForm);

  MainForm.show();
  application.exec();
  return 0;
}
