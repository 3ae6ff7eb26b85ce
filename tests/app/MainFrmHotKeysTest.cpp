// The main window's hot keys where the desktop portal carries them: the keys
// the desktop assigned become the Record, Pause and Stop menu items'
// shortcuts. The stand-in portal runs on a private session bus, and the
// widgets on the offscreen platform, where no X11 grab is there.
#include "app/MainWindowFixture.h"
#include "support/PrivatePortal.h"
#include "support/Pump.h"

#include <QAction>

using namespace std::chrono_literals;

namespace {

// One bus for the whole program: the session bus is looked up once.
qmtest::PrivatePortal *bus = nullptr;

class Bus : public testing::Environment {
public:
  void SetUp() override {
    bus = new qmtest::PrivatePortal;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus->Address().toUtf8());
  }
  void TearDown() override {
    delete bus;
    bus = nullptr;
  }
};
const auto *const kBus = testing::AddGlobalTestEnvironment(new Bus);

class MainFrmHotKeys : public qmtest::MainWindowTest {
protected:
  void TearDown() override {
    MainWindowTest::TearDown();
    bus->StopPortal();
  }
};

struct Assignment {
  const char *what;
  QStringList portal;
  QString recordText;
  QKeySequence recordShortcut;
};

TEST_F(MainFrmHotKeys, TheMenuShowsTheKeysTheDesktopAssigned) {
  ASSERT_FALSE(bus->Address().isEmpty()) << bus->Error().toStdString();
  const Assignment cases[] = {
      {"the keys asked for", {}, "Record", QKeySequence(Qt::Key_F5)},
      {"a key the user chose", {"--assign", "record=Ctrl+Alt+R"}, "Record",
       QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)},
      {"a trigger that names no key", {"--assign", "record=Press the Logo key twice"},
       "Record\tPress the Logo key twice", QKeySequence()},
  };
  for (const Assignment &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bus->StartPortal(c.portal));
    CreateWindows();
    // Until the desktop's answer has reached the menu.
    qmtest::PumpUntil(
        [&] {
          return MainForm->M_Record->text() == c.recordText &&
                 MainForm->M_Record->shortcut() == c.recordShortcut &&
                 bus->WaitForCall("BindShortcuts", 0);
        },
        5s);
    qmtest::Pump(100ms);
    EXPECT_EQ(MainForm->M_Record->text(), c.recordText);
    EXPECT_EQ(MainForm->M_Record->shortcut(), c.recordShortcut);
    EXPECT_EQ(MainForm->M_Pause->shortcut(), QKeySequence(Qt::Key_F6));
    MainForm->close();
    DestroyWindows();
  }
}

} // namespace
