// The main window's recording control: the output-format and automatic-stop
// menu items, which save the settings through the settings dialog.
#include "app/MainFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>

namespace qm {
namespace {

// A checkable menu item turns its own check mark before it reports the
// click; these handlers set the marks themselves, so that turn is undone.
void ConnectToggleItem(QAction *item, TMainForm *form,
                       void (TMainForm::*handler)()) {
  QObject::connect(item, &QAction::triggered, form, [=](bool checked) {
    item->setChecked(!checked);
    (form->*handler)();
  });
}

} // namespace

void TMainForm::ConnectRecordingControl() {
  ConnectToggleItem(M_MP3, this, &TMainForm::M_MP3Click);
  ConnectToggleItem(M_WAV, this, &TMainForm::M_WAVClick);
  ConnectToggleItem(M_AutoStop, this, &TMainForm::M_AutoStopClick);
}

void TMainForm::M_MP3Click() {
  const bool mp3 = SetForm->rbtn_MP3->isChecked();
  const bool wav = SetForm->rbtn_WAV->isChecked();
  M_MP3->setChecked(!M_MP3->isChecked());
  M_WAV->setChecked(!M_WAV->isChecked());
  TSetForm::SetRadioChecked(SetForm->rbtn_MP3, M_MP3->isChecked());
  TSetForm::SetRadioChecked(SetForm->rbtn_WAV, M_WAV->isChecked());
  try {
    SetForm->SaveSettings();
  } catch (...) {
    // Not saved: the marks go on mirroring Settings, and the dialog shows
    // the choice it held before.
    M_MP3->setChecked(Settings.OutputMp3);
    M_WAV->setChecked(Settings.OutputWav);
    TSetForm::SetRadioChecked(SetForm->rbtn_MP3, mp3);
    TSetForm::SetRadioChecked(SetForm->rbtn_WAV, wav);
    throw;
  }
}

void TMainForm::M_WAVClick() { M_MP3Click(); }

void TMainForm::M_AutoStopClick() {
  const bool autoStop = SetForm->chk_AutoStop->isChecked();
  M_AutoStop->setChecked(!M_AutoStop->isChecked());
  SetForm->chk_AutoStop->setChecked(M_AutoStop->isChecked());
  try {
    SetForm->SaveSettings();
  } catch (...) {
    M_AutoStop->setChecked(Settings.AutoStop);
    SetForm->chk_AutoStop->setChecked(autoStop);
    throw;
  }
}

} // namespace qm
