// The program's entry point: the command line first, then one instance per
// user, and only where there is a sound output; then the windows in their
// order and the message loop.
#include "app/CommandLine.h"
#include "app/MainFrm.h"
#include "app/ProgramWindows.h"
#include "common/PubUnit.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/SessionEnd.h"
#include "platform/SingleInstance.h"

#include <memory>
#include <string>
#include <utility>

namespace {

// The running instance comes to the front, or is restored, in place of this
// start.
bool HandedToRunningInstance() {
  const auto running = platform::FindWindowA(qm::MainWindowClassName);
  if (running)
    running->PostMessage(qm::RestoreMessageId, 0, 0);
  return running != nullptr;
}

} // namespace

int main(int argc, char **argv) {
  // Qt's options are still there; only --help and --version count here.
  const qm::CommandLineRequest early =
      qm::ReadCommandLine(std::span(argv + 1, std::size_t(argc - 1)));
  if (early.kind == qm::CommandLineRequest::Help)
    return qm::Answer(stdout, qm::HelpText(), 0);
  if (early.kind == qm::CommandLineRequest::Version)
    return qm::Answer(stdout, qm::VersionText(), 0);

  // Making the application object takes Qt's own options out of argv.
  platform::Application application(argc, argv);
  const qm::CommandLineRequest rest =
      qm::ReadCommandLine(std::span(argv + 1, std::size_t(argc - 1)));
  if (rest.kind == qm::CommandLineRequest::Unknown)
    return qm::Answer(stderr, qm::UsageText(rest.argument), 2);
  QGuiApplication::setDesktopFileName(QString::fromUtf8(
      qm::ApplicationId.data(), qsizetype(qm::ApplicationId.size())));

  if (HandedToRunningInstance())
    return 0;

  if (!qm::WaveOutPresent()) {
    platform::MessageBoxA(nullptr,
                          "You can't use the software since you haven't the "
                          "system of sound card in your computer.",
                          "Quillmarsh",
                          platform::MB_ICONWARNING | platform::MB_OK);
    return 0;
  }

  platform::SetApplicationTitle("Quillmarsh");
  auto mainForm = std::make_unique<qm::TMainForm>();
  // Another start may have claimed the instance socket since the check
  // above, while this one waited for the sound server; the main window then
  // does not serve it. That start is the one instance: two would each
  // rewrite the list file from their own rows at the close.
  if (!platform::ServedHere(qm::MainWindowClassName) && HandedToRunningInstance())
    return 0;
  const qm::ProgramWindows windows(std::move(mainForm));
  // A signal or the end of the session closes the program as Exit does: the
  // recording is stopped, finished and listed, the list file written.
  // Ending every event loop ends a dialog that was open at the time too.
  bool ending = false;
  platform::OnSessionEnd([&] {
    if (std::exchange(ending, true))
      return;
    windows.MainForm->close();
    QCoreApplication::exit(0);
  });

  windows.MainForm->show();
  // Without a safe place for the instance socket a second start would run
  // as a second instance unseen, and the one closed last would write the
  // list without the other's recordings: the user hears of it.
  if (const std::string problem =
          platform::InstanceDetectionProblem(qm::MainWindowClassName);
      !problem.empty())
    platform::MessageBoxA(windows.MainForm.get(),
                          "Quillmarsh cannot detect a second start of itself: " +
                              problem +
                              ". A second start would run as another copy of the "
                              "program; the one closed last writes the recordings "
                              "list without the other's new recordings.",
                          "Quillmarsh", platform::MB_ICONWARNING | platform::MB_OK);
  application.exec();
  return 0;
}
