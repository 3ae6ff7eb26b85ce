// The end of the session as the program hears of it: SIGTERM (shutdown, a
// kill), SIGHUP (a closed terminal, a logout), SIGINT (Ctrl+C) and the
// session manager's request to save before the session ends. Each reaches
// the handler on the event loop's thread, never inside a signal handler, so
// the handler may finish a recording and write files as a close does.
#pragma once

#include <functional>

namespace platform {

// Installs handler for those ends of the session (a second call replaces
// it); needs the application object.
void OnSessionEnd(std::function<void()> handler);

} // namespace platform
