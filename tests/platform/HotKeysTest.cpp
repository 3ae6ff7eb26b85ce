/*
 * Checks the counted global atoms and the hot keys that are grabbed on an X display. One hot key
 * test runs only away from X11, while the fixture's tests are skipped unless the platform is xcb
 * and DISPLAY is set. There xdotool types a key, the X server delivers the grabbed press, and the
 * window's handler stores the message in got_ while WaitForMessages runs the event loop. A second
 * X client takes keys first to provoke refusals, or afterwards to prove that a key was released.
 * The fixture's tests use the ids 1 to 3, which TearDown releases.
 */
#include "platform/HotKeys.h"

#include "platform/Messages.h"
#include "support/LogRecorder.h"
#include "support/OtherXClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

// ---- Atoms ------------------------------------------------------------------

TEST(GlobalAtoms, ANameIsOneCountedAtomWhateverItsCase) {
  const ATOM a = GlobalAddAtomA("TestHotkeyAtom");
  // Atoms made from strings start at 0xC000; a failed add returns 0 and would fall below that.
  ASSERT_GE(a, 0xC000);
  EXPECT_EQ(GlobalAddAtomA("testhotkeyATOM"), a);
  EXPECT_NE(GlobalAddAtomA("OtherTestAtom"), a);

  // Added twice, so the first delete leaves it in the table.
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  // The count goes from 2 to 1 with the delete above and back to 2 here. Two more deletes bring it
  // to 0, and the next one returns the atom itself, which signals failure.
  EXPECT_EQ(GlobalAddAtomA("TestHotkeyAtom"), a);
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalDeleteAtom(a), a) << "gone after the last delete";
}

TEST(GlobalAtoms, RefusesEmptyAndOverlongNamesAndUnknownAtoms) {
  EXPECT_EQ(GlobalAddAtomA(""), 0);
  // 255 characters is the longest name accepted, so both sides of the limit are tried.
  EXPECT_EQ(GlobalAddAtomA(std::string(256, 'x')), 0);
  EXPECT_NE(GlobalAddAtomA(std::string(255, 'y')), 0);
  // The first value lies in the range of string atoms but was not added; the second lies below
  // that range. Both come back unchanged, as failures.
  EXPECT_EQ(GlobalDeleteAtom(0xFFF0), 0xFFF0);
  EXPECT_EQ(GlobalDeleteAtom(0x1234), 0x1234);
}

// ---- Hot keys ---------------------------------------------------------------

bool OnX11() { return QGuiApplication::platformName() == "xcb"; }

TEST(HotKeys, WithoutAnX11DisplayRegisteringFailsSilently) {
  if (OnX11())
    GTEST_SKIP() << "runs on a platform without X11";
  MessageWindow window([](UINT, WPARAM, LPARAM) { return LRESULT(0); });
  EXPECT_EQ(RegisterHotKey(window.Handle(), 1, 0, VK_F5), FALSE);
  EXPECT_EQ(UnregisterHotKey(window.Handle(), 1), FALSE);
}

// Runs xdotool on the test's display and waits for it.
void XDoTool(const QStringList &args) {
  QProcess p;
  p.start("xdotool", args);
  // A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
  ASSERT_TRUE(p.waitForFinished(10000)) << "xdotool did not end";
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

struct Received {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class RealHotKeys : public testing::Test {
protected:
  void SetUp() override {
    if (!OnX11() || qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs an X display (DISPLAY) and the xcb platform";
    window_ = std::make_unique<MessageWindow>([this](UINT m, WPARAM w, LPARAM l) {
      got_.push_back({m, w, l});
      return LRESULT(0);
    });
  }

  void TearDown() override {
    // TearDown runs even when SetUp skipped the test, and then there is no window.
    if (window_)
      for (const int id : {1, 2, 3})
        UnregisterHotKey(window_->Handle(), id);
  }

  // Lets the press travel through the server and the event loop.
  void WaitForMessages(std::size_t count) {
    // Waits up to five seconds for count messages, then 20 times 10 ms more. With a count of 0
    // only those 200 ms remain, which is how a test shows that nothing arrives.
    QDeadlineTimer deadline(5000);
    while (got_.size() < count && !deadline.hasExpired()) {
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
    // A little longer, to see a message that should not come.
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
  }

  HWND Handle() const { return window_->Handle(); }

  std::unique_ptr<MessageWindow> window_;
  std::vector<Received> got_;
};

TEST_F(RealHotKeys, APressReachesTheWindowWithItsIdWhateverTheLockKeys) {
  ASSERT_EQ(RegisterHotKey(Handle(), 1, 0, VK_F5), TRUE);
  ASSERT_EQ(RegisterHotKey(Handle(), 2, 0, VK_F7), TRUE);

  struct Case {
    const char *lock; // toggled on around the press; null for none
  };
  // X reports Caps Lock and Num Lock as modifiers, so a grab of the bare key alone would miss a
  // press made while one is on. The second press of the lock key turns it off again.
  for (const Case c : {Case{nullptr}, Case{"Caps_Lock"}, Case{"Num_Lock"}}) {
    SCOPED_TRACE(c.lock ? c.lock : "no lock key");
    got_.clear();
    if (c.lock)
      XDoTool({"key", c.lock});
    XDoTool({"key", "F5"});
    if (c.lock)
      XDoTool({"key", c.lock});
    WaitForMessages(1);
    ASSERT_EQ(got_.size(), 1u);
    EXPECT_EQ(got_[0].msg, WM_HOTKEY);
    EXPECT_EQ(got_[0].wParam, WPARAM(1));
    // The low word is 0 even with a lock key on, so lock keys do not show up as modifiers.
    EXPECT_EQ(got_[0].lParam, LPARAM(VK_F5 << 16));
  }

  got_.clear();
  XDoTool({"key", "F7"});
  WaitForMessages(1);
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_EQ(got_[0].wParam, WPARAM(2));

  // With a modifier held the plain hot key does not fire.
  got_.clear();
  XDoTool({"key", "ctrl+F5"});
  WaitForMessages(0);
  EXPECT_TRUE(got_.empty());
}

TEST_F(RealHotKeys, AnIdOrAKeyIsRegisteredOnlyOnce) {
  ASSERT_EQ(RegisterHotKey(Handle(), 1, 0, VK_F5), TRUE);
  EXPECT_EQ(RegisterHotKey(Handle(), 1, 0, VK_F6), FALSE) << "same id";
  EXPECT_EQ(RegisterHotKey(Handle(), 2, 0, VK_F5), FALSE) << "same key";
  EXPECT_EQ(RegisterHotKey(Handle(), 3, MOD_CONTROL, VK_F5), TRUE)
      << "the same key with a modifier is another hot key";
  // Id 2 is still free because its registration above failed, so only the key can be the reason
  // for this refusal.
  EXPECT_EQ(RegisterHotKey(Handle(), 2, 0, 0x01), FALSE) << "no such key";
}

// The other client grabs by X keysym, while RegisterHotKey takes VK_F6; both mean the same key.
constexpr xcb_keysym_t XK_F6 = 0xFFC3;

TEST_F(RealHotKeys, AKeyThatAnotherClientHoldsFailsWithoutAWord) {
  qmtest::OtherXClient other;
  ASSERT_TRUE(other.Grab(XK_F6));

  std::vector<qmtest::LogLine> warnings;
  {
    const qmtest::LogRecorder log;
    EXPECT_EQ(RegisterHotKey(Handle(), 1, 0, VK_F6), FALSE);
    EXPECT_TRUE(HotKeyTakenByAnotherClient());
    EXPECT_EQ(RegisterHotKey(Handle(), 2, 0, VK_F5), TRUE)
        << "the other keys are not affected";
    // The answer concerns the latest registration only: a success clears it, and a key already
    // held by this program does not set it.
    EXPECT_FALSE(HotKeyTakenByAnotherClient());
    EXPECT_EQ(RegisterHotKey(Handle(), 3, 0, VK_F5), FALSE);
    EXPECT_FALSE(HotKeyTakenByAnotherClient()) << "registered here already";
    // The X server's errors can arrive with later events, so the loop runs while the recorder is
    // still listening.
    for (int i = 0; i < 20; ++i)
      QCoreApplication::processEvents();
    warnings = log.Lines();
  }
  EXPECT_TRUE(warnings.empty()) << warnings.front().text;
  EXPECT_EQ(UnregisterHotKey(Handle(), 1), FALSE) << "was never registered";
}

TEST_F(RealHotKeys, AKeyThatAnotherClientHoldsIsLoggedWhereARuleAsks) {
  qmtest::OtherXClient other;
  ASSERT_TRUE(other.Grab(XK_F6));
  // The rule switches the category on; without it the same refusal logs nothing, as the test
  // before shows.
  const qmtest::LogRecorder log("quillmarsh.x11=true");
  EXPECT_EQ(RegisterHotKey(Handle(), 1, 0, VK_F6), FALSE);
  EXPECT_TRUE(log.Holds("quillmarsh.x11", "refused the grab of key 0x75"))
      << (log.Lines().empty() ? "nothing logged" : log.Lines()[0].text);
}

TEST_F(RealHotKeys, UnregisteringReleasesTheKeyToOtherClients) {
  ASSERT_EQ(RegisterHotKey(Handle(), 1, 0, VK_F6), TRUE);
  {
    qmtest::OtherXClient other;
    EXPECT_FALSE(other.Grab(XK_F6)) << "held by the hot key";
  }
  EXPECT_EQ(UnregisterHotKey(Handle(), 1), TRUE);
  EXPECT_EQ(UnregisterHotKey(Handle(), 1), FALSE);
  qmtest::OtherXClient other;
  // The other client now holds F6, so the press below goes to it and must not reach the window.
  EXPECT_TRUE(other.Grab(XK_F6));

  XDoTool({"key", "F6"});
  WaitForMessages(0);
  EXPECT_TRUE(got_.empty());
}

} // namespace
