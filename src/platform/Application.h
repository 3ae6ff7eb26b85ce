// The application object: the title that message boxes take as caption and the
// task bar shows, and the last line of defence of the standard error report.
// It draws with the desktop's style, a disabled slider faded.
#pragma once

#include <QApplication>

#include <string>
#include <string_view>

class QWidget;

namespace platform {

class Application final : public QApplication {
public:
  Application(int &argc, char **argv);

  // Reports an exception that leaves any event handler, then goes on.
  bool notify(QObject *receiver, QEvent *event) override;
};

// The application title; the main window set with SetMainWindow shows it as
// its icon text (the task-bar text), while its caption stays its own.
void SetApplicationTitle(std::string_view title);
std::string ApplicationTitle();
void SetMainWindow(QWidget *window);

} // namespace platform
