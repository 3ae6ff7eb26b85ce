#include "platform/ErrorReport.h"

#include "platform/MessageBox.h"

namespace platform {

std::string ErrorReportText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
    text += '.';
  return text;
}

void ShowErrorReport(std::string_view message) {
  ShowError(nullptr, ErrorReportText(message));
}

void ReportCurrentException() noexcept {
  try {
    try {
      throw;
    } catch (const std::exception &e) {
      ShowErrorReport(e.what());
    } catch (...) {
      ShowErrorReport("Unknown error");
    }
  } catch (...) {
    // The report itself failed (no memory for the box); nothing is left to
    // tell the user with, and the handler must not pass the error on.
  }
}

} // namespace platform
