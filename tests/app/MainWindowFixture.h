// The program's windows as the entry point creates them (ProgramWindows), for
// widget tests:
// the executable's path points into a scratch directory (so the settings
// file and every other file of the program land there), the single-instance
// socket lives in a private runtime directory, the home directory is a
// scratch one too, no session bus is reached, message boxes are answered in
// code, the shell only records what it is asked to open, and the wave input
// and the mixer are the virtual sound card (the mixer with one recording
// line; a test may install another before CreateWindows()), so that a test
// never reaches a real sound server. Whatever service a test replaces, the
// teardown gives it back.
#pragma once

#include "app/AboutFrm.h"
#include "app/MainFrm.h"
#include "app/ProgramWindows.h"
#include "app/RenameFrm.h"
#include "platform/Application.h"
#include "platform/Module.h"
#include "platform/Shell.h"
#include "platform/WaveBackend.h"
#include "platform/virtual/VirtualMixer.h"
#include "platform/virtual/VirtualWaveBackend.h"
#include "settings/SetFrm.h"
#include "support/MessageBoxRecorder.h"
#include "support/Scratch.h"
#include "support/Services.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qmtest {

// A mixer with playback and one recording line, a microphone.
inline platform::virtualcard::VirtualMixerDevice OneLineMixer() {
  platform::MixerControlNode volume;
  volume.values = {30000, 30000};
  platform::MixerLineNode microphone;
  microphone.name = "Microphone";
  microphone.controls = {volume};
  platform::MixerLineNode recording;
  recording.name = "Recording";
  recording.sources = {microphone};
  platform::MixerLineNode playback;
  playback.name = "Playback";
  platform::virtualcard::VirtualMixerDevice device;
  device.tree.destinations = {playback, recording};
  return device;
}

class MainWindowTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    savedHome_ = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(dir_.File("home")));
    // Nor does it reach the desktop's session bus, whose portal would carry
    // the hot keys.
    savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    services_.emplace(Services{
        .executablePath = dir_.File("quillmarsh"),
        .shell =
            [this](const platform::ShellExecuteRequest &r) {
              shell_.push_back(r);
              return std::intptr_t(42);
            },
        .mixer = std::make_unique<platform::virtualcard::VirtualMixer>(
            std::vector{OneLineMixer()}),
    });
    card_ = platform::virtualcard::InstallVirtualSoundCard();
    platform::SetApplicationTitle("Quillmarsh");
  }

  // What a test replaced of the services (with services_ or on its own) is
  // the system's again once the windows are gone.
  void TearDown() override {
    DestroyWindows();
    services_.reset();
    qputenv("HOME", savedHome_);
    qputenv("XDG_RUNTIME_DIR", savedRuntime_);
    if (!savedBus_.isEmpty())
      qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
  }

  // The main window, the About box, the rename dialog and the settings
  // dialog, in this order, as the program builds them.
  void CreateWindows() {
    windows_ = std::make_unique<qm::ProgramWindows>();
    MainForm = windows_->MainForm.get();
    AboutForm = windows_->AboutForm.get();
    RenameForm = windows_->RenameForm.get();
    SetForm = windows_->SetForm.get();
  }

  void DestroyWindows() {
    MainForm = nullptr;
    AboutForm = nullptr;
    RenameForm = nullptr;
    SetForm = nullptr;
    windows_.reset();
  }

  std::string SettingsPath() const { return dir_.File("quillmarsh.ini"); }

  QTemporaryDir runtime_;
  QByteArray savedRuntime_;
  QByteArray savedHome_;
  QByteArray savedBus_;
  ScratchDir dir_;
  MessageBoxRecorder boxes_;
  std::optional<ReplacedServices> services_;
  std::vector<platform::ShellExecuteRequest> shell_;
  std::shared_ptr<platform::virtualcard::VirtualSoundCard> card_;
  std::unique_ptr<qm::ProgramWindows> windows_;
  // The windows of windows_, null while there are none.
  qm::TMainForm *MainForm = nullptr;
  qm::TAboutForm *AboutForm = nullptr;
  qm::TRenameForm *RenameForm = nullptr;
  qm::TSetForm *SetForm = nullptr;
};

} // namespace qmtest
