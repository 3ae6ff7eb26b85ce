// The standard error report: an exception that leaves an event handler ends
// that handler and is shown in a modal message box (the text with a full stop
// appended when its last character's code is above '.', the application title
// as caption, an error icon and OK); the program then goes on.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace platform {

// The text the report shows for an error message.
std::string ErrorReportText(std::string_view message);

void ShowErrorReport(std::string_view message);

// Shows the report for the exception being handled (call inside a catch).
void ReportCurrentException() noexcept;

// Runs one event handler; an exception leaving it is reported, not passed on.
template <class F> void RunHandler(F &&handler) noexcept {
  try {
    handler();
  } catch (...) {
    ReportCurrentException();
  }
}

} // namespace platform
