// The platform services a test may replace, in one record, and the guard
// that installs such a record and gives the system its own services back.
//
// A field left empty keeps the system's service. Message boxes are not in
// the record: a MessageBoxRecorder answers them for as long as it lives.
#pragma once

#include "platform/FileDialogs.h"
#include "platform/MixerBackend.h"
#include "platform/Player.h"
#include "platform/Shell.h"
#include "platform/TickCount.h"
#include "platform/Version.h"
#include "platform/WaveBackend.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qmtest {

struct Services {
  // Each field has an initializer, so that a record may name only the
  // services it replaces.
  std::string executablePath{}; // where the program's own files are looked for
  platform::ShellHandler shell{};
  platform::FolderBrowserHandler folderBrowser{};
  platform::FileDialogHandler fileDialogs{};
  std::function<platform::DWORD()> tickCount{};
  std::optional<platform::OSVERSIONINFOA> version{};
  const platform::PlayerLibrary *player = nullptr;
  std::unique_ptr<platform::WaveBackend> wave{};
  std::unique_ptr<platform::MixerBackend> mixer{};
};

// Installs services for its lifetime. At its end every service of the record
// is the system's again, also one that the test replaced meanwhile through
// the platform's own Set or Install call, so that no test leaves a fake
// behind for the next, whichever way it ends.
class ReplacedServices {
public:
  explicit ReplacedServices(Services services = {});
  ~ReplacedServices();
  ReplacedServices(const ReplacedServices &) = delete;
  ReplacedServices &operator=(const ReplacedServices &) = delete;
};

} // namespace qmtest
