#include "platform/Application.h"

#include "platform/ErrorReport.h"

#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <QWidget>

#include <csignal>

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

// The desktop's style, except that a disabled slider is drawn faded: some
// styles draw it exactly as an enabled one, so a control the user cannot
// move looked as if it could be.
class DisabledLookStyle final : public QProxyStyle {
public:
  using QProxyStyle::QProxyStyle;

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                          QPainter *painter, const QWidget *widget) const override {
    if (control != CC_Slider || (option->state & State_Enabled)) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    painter->save();
    painter->setOpacity(0.4);
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    painter->restore();
  }
};

} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {
  setStyle(new DisabledLookStyle(QStyleFactory::create(style()->name())));
  // A file-size limit that a write meets is that write's error (EFBIG), as a
  // full disk is, rather than the end of the program and its recording.
  std::signal(SIGXFSZ, SIG_IGN);
}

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
