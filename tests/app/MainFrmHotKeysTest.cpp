// The main window's hot keys where the desktop portal carries them: the keys
// the desktop assigned as the Record, Pause and Stop menu items' shortcuts,
// and the note in status panel 1 on the keys it refused or, with no portal,
// on there being no service for hot keys at all. The stand-in portal runs on
// a private session bus, and the widgets on the offscreen platform, where no
// X11 grab is there. (The X11 side is MainFrmTest's.)
#include "app/MainWindowFixture.h"
#include "support/PrivatePortal.h"
#include "support/Pump.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>


using namespace std::chrono_literals;

namespace {

bool OnX11() { return QGuiApplication::platformName() == "xcb"; }

// One bus for the whole program: the session bus is looked up once.
qmtest::PrivatePortal *bus = nullptr;

class Bus : public testing::Environment {
public:
  void SetUp() override { bus = new qmtest::PrivatePortal; }
  void TearDown() override {
    delete bus;
    bus = nullptr;
  }
};
const auto *const kBus = testing::AddGlobalTestEnvironment(new Bus);

class MainFrmHotKeys : public qmtest::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_FALSE(bus->Address().isEmpty()) << bus->Error().toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus->Address().toUtf8());
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    bus->StopPortal();
  }

  std::string Note() const { return MainForm->StatusPanels[1]->text().toStdString(); }

  // Until the desktop's answer to the binding has reached the window.
  void WaitForTheDesktop(const std::function<bool()> &done) {
    qmtest::PumpUntil([&] { return bus->WaitForCall("BindShortcuts", 0) && done(); }, 5s);
    qmtest::Pump(100ms);
  }
};

// Runs first, before any portal has answered in this program.
TEST_F(MainFrmHotKeys, WithNoServiceForHotKeysPanelOneSaysSo) {
  if (OnX11())
    GTEST_SKIP() << "for a platform without X11";
  CreateWindows();
  EXPECT_EQ(Note(), "No hot keys on this desktop");
}

struct Assignment {
  const char *what;
  QStringList portal;
  QString recordText;
  QKeySequence recordShortcut;
  std::string note;
};

TEST_F(MainFrmHotKeys, ThroughThePortalTheMenuAndPanelOneShowWhatTheDesktopAnswered) {
  if (OnX11())
    GTEST_SKIP() << "for a platform without X11, where the portal carries the keys";
  const Assignment cases[] = {
      {"the keys asked for", {}, "Record", QKeySequence(Qt::Key_F5), ""},
      {"a key the user chose", {"--assign", "record=Ctrl+Alt+R"}, "Record",
       QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R), ""},
      {"a trigger that names no key", {"--assign", "record=Press the Logo key twice"},
       "Record\tPress the Logo key twice", QKeySequence(), ""},
      {"one key left out", {"--leave", "pause"}, "Record", QKeySequence(Qt::Key_F5),
       "F6 refused by the desktop"},
      {"the binding cancelled", {"--refuse-bind"}, "Record", QKeySequence(Qt::Key_F5),
       "F5, F6 and F7 refused by the desktop"},
  };
  for (const Assignment &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bus->StartPortal(c.portal));
    CreateWindows();
    WaitForTheDesktop([&] {
      return MainForm->M_Record->text() == c.recordText &&
             MainForm->M_Record->shortcut() == c.recordShortcut && Note() == c.note;
    });
    EXPECT_EQ(MainForm->M_Record->text(), c.recordText);
    EXPECT_EQ(MainForm->M_Record->shortcut(), c.recordShortcut);
    EXPECT_EQ(MainForm->M_Pause->shortcut(), QKeySequence(Qt::Key_F6));
    EXPECT_EQ(Note(), c.note);
    MainForm->close();
    DestroyWindows();
  }
}

} // namespace
