// The log of the sound server back ends (capture, mixer, playback): every
// request the server refuses or leaves unanswered, every stream it loses and
// every connection it refuses, as warnings of the category
// "quillmarsh.pulse". Off unless asked for, e.g. with
// QT_LOGGING_RULES="quillmarsh.pulse=true", so that a user's report of a
// silent failure can carry what the server said.
#pragma once

#include <QLoggingCategory>

namespace platform::pulse {

Q_DECLARE_LOGGING_CATEGORY(lcPulse)

} // namespace platform::pulse
