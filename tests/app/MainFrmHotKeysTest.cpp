// The main window's hot keys: the note in status panel 1 on the keys that do
// not work, the retry at Record, and, where the desktop portal carries them,
// the keys the desktop assigned as the Record, Pause and Stop menu items'
// shortcuts. The stand-in portal runs on a private session bus. On the
// offscreen platform no X11 grab is there, so the portal carries the keys;
// the same tests run on the X display too (HotKeysRealTest's way), where the
// X11 grabs carry them and another client can hold one.
#include "app/MainWindowFixture.h"
#include "support/PrivatePortal.h"
#include "support/Pump.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QToolButton>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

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
  EXPECT_EQ(Note(), "Hot keys F5, F6 and F7 are not available on this desktop");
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
       "F6 was refused by the desktop"},
      {"the binding cancelled", {"--refuse-bind"}, "Record", QKeySequence(Qt::Key_F5),
       "F5, F6 and F7 were refused by the desktop"},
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

// This test's own X connection, whose grab of a key holds it against the
// program's.
class OtherClient {
public:
  OtherClient() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~OtherClient() { xcb_disconnect(c_); }
  OtherClient(const OtherClient &) = delete;
  OtherClient &operator=(const OtherClient &) = delete;

  bool Grab(xcb_keysym_t sym) {
    code_ = KeyCode(sym);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error{
        xcb_request_check(c_, xcb_grab_key_checked(c_, 0, root_, XCB_MOD_MASK_ANY, code_,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
        &std::free};
    return !error;
  }
  void Release() {
    xcb_ungrab_key(c_, code_, root_, XCB_MOD_MASK_ANY);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

private:
  xcb_keycode_t KeyCode(xcb_keysym_t sym) {
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c_);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, sym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
  }

  xcb_connection_t *c_;
  xcb_window_t root_;
  xcb_keycode_t code_ = 0;
};

// A key another client holds is named while no recording runs, and taken at
// the next Record once the other client has let it go.
TEST_F(MainFrmHotKeys, OnX11AKeyAnotherProgramHoldsIsNamedAndTakenAtTheNextRecord) {
  if (!OnX11())
    GTEST_SKIP() << "needs an X display (DISPLAY) and the xcb platform";
  constexpr xcb_keysym_t XK_F6 = 0xFFC3;
  OtherClient other;
  ASSERT_TRUE(other.Grab(XK_F6));
  CreateWindows();
  EXPECT_EQ(Note(), "F6 is in use by another program");

  other.Release();
  MainForm->RecordBtn->click();
  MainForm->StopBtn->click();
  EXPECT_EQ(Note(), "");
}

} // namespace
