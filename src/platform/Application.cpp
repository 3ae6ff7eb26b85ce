#include "platform/Application.h"

#include "platform/ErrorReport.h"

#include <QPointer>
#include <QWidget>

namespace platform {
namespace {

struct TitleState {
  std::string title;
  QPointer<QWidget> mainWindow;
};

TitleState &state() {
  static TitleState s;
  return s;
}

void ShowTitle() {
  auto &s = state();
  if (s.mainWindow)
    s.mainWindow->setWindowIconText(QString::fromStdString(s.title));
}

} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event) {
  bool handled = false;
  RunHandler([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

void SetApplicationTitle(std::string_view title) {
  state().title = title;
  ShowTitle();
}

std::string ApplicationTitle() { return state().title; }

void SetMainWindow(QWidget *window) {
  state().mainWindow = window;
  ShowTitle();
}

} // namespace platform
