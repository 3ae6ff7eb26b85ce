/*
 * Swaps platform services for a test's own and resets them afterwards. The guard keeps no record
 * of what it installed.
 */
#include "support/Services.h"

#include "platform/Module.h"

#include <utility>

namespace qmtest {

ReplacedServices::ReplacedServices(Services s) {
  if (!s.executablePath.empty())
    platform::SetExecutablePath(s.executablePath);
  if (s.shell)
    platform::SetShellHandler(std::move(s.shell));
  if (s.folderBrowser)
    platform::SetFolderBrowserHandler(std::move(s.folderBrowser));
  if (s.fileDialogs)
    platform::SetFileDialogHandler(std::move(s.fileDialogs));
  if (s.tickCount)
    platform::SetTickCountSource(std::move(s.tickCount));
  if (s.version)
    platform::SetReportedVersion(s.version);
  // The record only points to the player library, whereas the wave and mixer backends are moved
  // out of it with their ownership.
  if (s.player != nullptr)
    platform::InstallPlayerLibrary(s.player);
  if (s.wave)
    platform::InstallWaveBackend(std::move(s.wave));
  if (s.mixer)
    platform::InstallMixerBackend(std::move(s.mixer));
}

// Resets all services unconditionally, in reverse order of installation. Guards therefore do not
// nest: when an inner one ends, the outer one's services are gone too.
ReplacedServices::~ReplacedServices() {
  platform::InstallMixerBackend(nullptr);
  platform::InstallWaveBackend(nullptr);
  platform::InstallPlayerLibrary(nullptr);
  platform::SetReportedVersion(std::nullopt);
  platform::SetTickCountSource({});
  platform::SetFileDialogHandler({});
  platform::SetFolderBrowserHandler({});
  platform::SetShellHandler({});
  platform::SetExecutablePath("");
}

} // namespace qmtest
