// The hot keys through the desktop portal, on a private session bus with the
// stand-in portal. The tests run on the offscreen platform, where there is no
// X11 display, so the portal is the one service that can carry hot keys.
#include "platform/HotKeys.h"

#include "platform/Messages.h"
#include "support/PrivatePortal.h"
#include "support/Pump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// One message as the window's handler got it; got_ keeps them in order of arrival.
struct Received {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// One hot key under both of its identities: id is what the window's calls and messages use, while
// name is what the portal binds and what Activate takes.
struct Key {
  int id;
  UINT vk;
  const char *name;
  const char *description;
};
const Key kKeys[] = {
    {11, VK_F5, "record", "Start recording"},
    {12, VK_F6, "pause", "Pause or resume recording"},
    {13, VK_F7, "stop", "Stop recording"},
};

class PortalHotKeys : public testing::Test {
protected:
  // One bus for the whole program: the session bus is looked up once.
  static void SetUpTestSuite() {
    // The address must be in the environment before the first test touches the hot keys, because a
    // session bus that has been looked up already would not notice a later change.
    bus_ = new qmtest::PrivatePortal;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().toUtf8());
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(bus_->Address().isEmpty()) << bus_->Error().toStdString();
    window_ = std::make_unique<MessageWindow>([this](UINT m, WPARAM w, LPARAM l) {
      got_.push_back({m, w, l});
      return LRESULT(0);
    });
  }

  void TearDown() override {
    // The keys are released while their window and the portal still exist, so the next test starts
    // with none registered. The result is ignored because a test may have released them itself.
    for (const Key &k : kKeys)
      UnregisterHotKey(window_->Handle(), k.id);
    bus_->StopPortal();
  }

  HWND Window() const { return window_->Handle(); }

  void RegisterAll() {
    for (const Key &k : kKeys) {
      // The name and description travel to the portal in the BindShortcuts call, so they are set
      // before the key is registered.
      NameHotKey(Window(), k.id, {k.name, k.description});
      // TRUE means only that the request is under way. The portal's answer comes later through the
      // event loop and moves the key from Pending to Active or Refused.
      EXPECT_EQ(RegisterHotKey(Window(), k.id, 0, k.vk), TRUE) << k.name;
    }
  }

  // Waits until no key is Pending any more.
  bool Answered() {
    // The portal's answers are handled only while events are pumped. The result is false if a key
    // is still Pending after five seconds.
    return qmtest::PumpUntil(
        [&] {
          for (const Key &k : kKeys)
            if (QueryHotKey(Window(), k.id) == HotKeyState::Pending)
              return false;
          return true;
        },
        5s);
  }

  // The number of messages msg for key id once the first has come: a state
  // is set before its message is posted, so Answered can see the state
  // before the window has the message.
  int CountOnceCome(UINT msg, WPARAM id) {
    // A timeout needs no check of its own: Count then returns 0 and the caller's comparison fails.
    qmtest::PumpUntil([&] { return Count(msg, id) > 0; }, 5s);
    return Count(msg, id);
  }

  // Counts over everything received since got_ was last cleared, so a test that expects a second
  // message compares with 2, not 1.
  int Count(UINT msg, WPARAM id) const {
    int n = 0;
    for (const Received &r : got_)
      n += r.msg == msg && r.wParam == id;
    return n;
  }

  static qmtest::PrivatePortal *bus_;
  std::unique_ptr<MessageWindow> window_;
  std::vector<Received> got_;
};
qmtest::PrivatePortal *PortalHotKeys::bus_ = nullptr;

// Runs first, before any portal has answered in this program.
TEST_F(PortalHotKeys, WithoutAPortalOnTheBusRegisteringFails) {
  // The bus itself is running here; only the portal has not been started on it.
  EXPECT_FALSE(HotKeyServiceAvailable());
  EXPECT_EQ(RegisterHotKey(Window(), kKeys[0].id, 0, VK_F5), FALSE);
  EXPECT_EQ(QueryHotKey(Window(), kKeys[0].id), HotKeyState::Off);
}

TEST_F(PortalHotKeys, TheThreeKeysAreBoundInOneSessionAndEachPressPostsItsHotKey) {
  ASSERT_TRUE(bus_->StartPortal());
  EXPECT_TRUE(HotKeyServiceAvailable());
  RegisterAll();
  // Checked before any events are pumped, while the portal's answer cannot have been handled yet.
  EXPECT_EQ(QueryHotKey(Window(), kKeys[0].id), HotKeyState::Pending);
  ASSERT_TRUE(Answered());

  const QStringList calls = bus_->Calls();
  // One CreateSession and one BindShortcuts for each of the three keys; a session per key would
  // give more calls.
  ASSERT_EQ(calls.size(), 4) << calls.join('\n').toStdString();
  EXPECT_TRUE(calls[0].startsWith("CreateSession handle_token=quillmarsh"));
  // The session's handle is the second word of the first BindShortcuts call. Expecting it in all
  // three calls proves that they share one session.
  const QString session = calls[1].section(' ', 1, 1);
  for (int i = 0; i < 3; ++i) {
    const Key &k = kKeys[i];
    // The function key's number is its distance from VK_F1 plus one: VK_F5 gives 5, so the
    // preferred trigger is "F5".
    EXPECT_EQ(calls[i + 1], QString("BindShortcuts %1 id=%2 description=%3 preferred_trigger=%4")
                                .arg(session, k.name, k.description,
                                     QString("F%1").arg(k.vk - VK_F1 + 1)));
    std::string trigger;
    EXPECT_EQ(QueryHotKey(Window(), k.id, &trigger), HotKeyState::Active) << k.name;
    EXPECT_EQ(trigger, "F" + std::to_string(k.vk - VK_F1 + 1));
    EXPECT_EQ(CountOnceCome(WM_HOTKEYSTATE, WPARAM(k.id)), 1) << k.name;
  }

  for (const Key &k : kKeys) {
    // Each press is waited for before the next one is made, so the last message in got_ belongs to
    // the last key, F7.
    ASSERT_TRUE(bus_->Activate(k.name));
    ASSERT_TRUE(qmtest::PumpUntil([&] { return Count(WM_HOTKEY, WPARAM(k.id)) == 1; }, 5s))
        << k.name;
  }
  const Received &last = got_.back();
  // The virtual key sits in the high word and the modifiers in the low word, which is zero here.
  EXPECT_EQ(last.lParam, LPARAM(VK_F7 << 16)) << "the key and no modifiers, as a grab posts";

  // Releasing the keys closes the session.
  for (const Key &k : kKeys)
    EXPECT_EQ(UnregisterHotKey(Window(), k.id), TRUE);
  EXPECT_TRUE(bus_->WaitForCall("Close " + session));
  ASSERT_TRUE(bus_->Activate("record"));
  // A message that must not come cannot be waited for, so events are pumped for a fixed time. The
  // count stays at the 1 left by the earlier press.
  qmtest::Pump(200ms);
  EXPECT_EQ(Count(WM_HOTKEY, WPARAM(kKeys[0].id)), 1) << "a released key posts nothing";
}

TEST_F(PortalHotKeys, TheTriggerTheUserChoseIsReportedAndFollowed) {
  ASSERT_TRUE(bus_->StartPortal({"--assign", "record=Ctrl+Alt+R"}));
  RegisterAll();
  ASSERT_TRUE(Answered());
  std::string trigger;
  EXPECT_EQ(QueryHotKey(Window(), kKeys[0].id, &trigger), HotKeyState::Active);
  EXPECT_EQ(trigger, "Ctrl+Alt+R");

  ASSERT_TRUE(bus_->ChangeTrigger("pause", "Shift+F9"));
  // The first state message came from the binding; the second one announces the changed trigger.
  ASSERT_TRUE(qmtest::PumpUntil([&] { return Count(WM_HOTKEYSTATE, WPARAM(kKeys[1].id)) == 2; }, 5s));
  EXPECT_EQ(QueryHotKey(Window(), kKeys[1].id, &trigger), HotKeyState::Active);
  EXPECT_EQ(trigger, "Shift+F9");
}

struct Refusal {
  const char *what;
  QStringList options;
  HotKeyState record, pause, stop;
};

TEST_F(PortalHotKeys, AKeyThePortalOrTheUserRefusesIsRefusedAndTheWindowIsTold) {
  const Refusal cases[] = {
      {"the session refused", {"--refuse-session"},
       HotKeyState::Refused, HotKeyState::Refused, HotKeyState::Refused},
      {"the binding cancelled", {"--refuse-bind"},
       HotKeyState::Refused, HotKeyState::Refused, HotKeyState::Refused},
      {"one key left out", {"--leave", "pause"},
       HotKeyState::Active, HotKeyState::Refused, HotKeyState::Active},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    // The counts below expect exactly one state message per key, so those of the previous case
    // must go.
    got_.clear();
    ASSERT_TRUE(bus_->StartPortal(c.options));
    RegisterAll();
    ASSERT_TRUE(Answered());
    EXPECT_EQ(QueryHotKey(Window(), kKeys[0].id), c.record);
    EXPECT_EQ(QueryHotKey(Window(), kKeys[1].id), c.pause);
    EXPECT_EQ(QueryHotKey(Window(), kKeys[2].id), c.stop);
    for (const Key &k : kKeys)
      EXPECT_EQ(CountOnceCome(WM_HOTKEYSTATE, WPARAM(k.id)), 1) << k.name;
    // Released at the end of each case, so the next RegisterAll asks the newly started portal from
    // the beginning.
    for (const Key &k : kKeys)
      UnregisterHotKey(Window(), k.id);
  }
}

// A key registered again after a refusal asks anew, in a new session.
TEST_F(PortalHotKeys, AKeyRegisteredAgainIsBoundInANewSession) {
  ASSERT_TRUE(bus_->StartPortal({"--leave", "stop"}));
  RegisterAll();
  ASSERT_TRUE(Answered());
  ASSERT_EQ(QueryHotKey(Window(), kKeys[2].id), HotKeyState::Refused);

  // The portal is started anew without the option that left the key out, while the other two keys
  // stay registered. Those are expected to be Active at the end as well.
  ASSERT_TRUE(bus_->StartPortal());
  EXPECT_EQ(UnregisterHotKey(Window(), kKeys[2].id), TRUE);
  NameHotKey(Window(), kKeys[2].id, {kKeys[2].name, kKeys[2].description});
  EXPECT_EQ(RegisterHotKey(Window(), kKeys[2].id, 0, VK_F7), TRUE);
  ASSERT_TRUE(Answered());
  EXPECT_EQ(QueryHotKey(Window(), kKeys[2].id), HotKeyState::Active);
  EXPECT_EQ(QueryHotKey(Window(), kKeys[0].id), HotKeyState::Active);
  ASSERT_TRUE(bus_->Activate("stop"));
  EXPECT_TRUE(qmtest::PumpUntil([&] { return Count(WM_HOTKEY, WPARAM(kKeys[2].id)) == 1; }, 5s));
}

} // namespace
