// Hot keys as passive key grabs on the X11 root window.
#include "platform/HotKeyBackend.h"

#include "platform/Messages.h"
#include "platform/x11/XcbReply.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
namespace {

// Every hot key that could not be had, and why, as warnings of the category
// "quillmarsh.x11". Off unless asked for, e.g. with
// QT_LOGGING_RULES="quillmarsh.x11=true": a refused key is no error of the
// program's, but a user's report of a dead hot key can carry the reason.
Q_LOGGING_CATEGORY(lcX11, "quillmarsh.x11", QtCriticalMsg)

struct KeySymbolsDeleter {
  void operator()(xcb_key_symbols_t *p) const { xcb_key_symbols_free(p); }
};

constexpr xcb_keysym_t XK_F1 = 0xFFBE;
constexpr xcb_keysym_t XK_Num_Lock = 0xFF7F;
constexpr xcb_keysym_t XK_a = 0x0061;

// The modifiers a hot key can ask for. Masking an event's state with this drops Caps Lock, Num
// Lock and the mouse buttons before the comparison.
constexpr std::uint16_t kModifierMask = XCB_MOD_MASK_SHIFT |
                                        XCB_MOD_MASK_CONTROL |
                                        XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Digits have the same code in both systems, while letters go to the lower-case symbol: 'C' (0x43)
// becomes 0x63. VK_F5 lies 4 above VK_F1 and becomes 0xFFC2. Other keys give no value, and
// Register turns them down.
std::optional<xcb_keysym_t> KeySymOf(UINT vk) {
  if (vk >= VK_F1 && vk <= VK_F24)
    return XK_F1 + (vk - VK_F1);
  if (vk >= '0' && vk <= '9')
    return vk;
  if (vk >= 'A' && vk <= 'Z')
    return XK_a + (vk - 'A');
  return std::nullopt;
}

// Flags without an X11 counterpart are dropped, so two registrations that differ only in those get
// the same mask and count as the same key.
std::uint16_t XModifiersOf(UINT modifiers) {
  std::uint16_t mask = 0;
  if (modifiers & MOD_ALT)
    mask |= XCB_MOD_MASK_1;
  if (modifiers & MOD_CONTROL)
    mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & MOD_SHIFT)
    mask |= XCB_MOD_MASK_SHIFT;
  if (modifiers & MOD_WIN)
    mask |= XCB_MOD_MASK_4;
  return mask;
}

// One registered key with the keycodes and lock combinations it was grabbed with. Ungrab goes by
// these stored lists, so it releases the same grabs even if the keyboard mapping has changed
// since.
struct HotKey {
  HWND hwnd;
  int id;
  UINT modifiers;
  UINT vk;
  std::uint16_t mask;
  std::vector<xcb_keycode_t> codes;
  std::vector<std::uint16_t> locks;
};

// Lives as a child of the application object, so it goes with the X11
// connection it filters.
class Grabber final : public QObject,
                      public QAbstractNativeEventFilter,
                      public HotKeyBackend {
public:
  Grabber(xcb_connection_t *connection, xcb_window_t root)
      : QObject(qApp), connection_(connection), root_(root) {
    qApp->installNativeEventFilter(this);
  }

  // Null where the application has no X11 connection.
  static Grabber *Instance() {
    // The pointer clears itself when the application object deletes its child, so a later call
    // builds a new Grabber. A failed attempt is not remembered either, and the next call tries
    // again.
    static QPointer<Grabber> instance;
    if (instance)
      return instance;
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = gui != nullptr ? gui->nativeInterface<QNativeInterface::QX11Application>()
                               : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
      qCWarning(lcX11, "no hot keys: the application has no X11 connection");
      return nullptr;
    }
    xcb_connection_t *c = x11->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen == nullptr) {
      qCWarning(lcX11, "no hot keys: the X server offers no screen");
      return nullptr;
    }
    instance = new Grabber(c, screen->root);
    return instance;
  }

  BOOL Register(HWND hwnd, int id, UINT modifiers, UINT vk,
               const HotKeyName &) override {
    // Cleared first, so that a failure for another reason, such as an unknown key or a duplicate,
    // is not reported as taken.
    taken_ = false;
    const auto sym = KeySymOf(vk);
    if (!sym) {
      qCWarning(lcX11, "hot key %d: virtual key 0x%X has no X11 key symbol", id, vk);
      return FALSE;
    }
    const std::uint16_t mask = XModifiersOf(modifiers);
    // The X server would not reveal a clash within this program, as a client may repeat its own
    // grab. Two entries on one key would also share its grabs, and unregistering one would silence
    // the other.
    for (const HotKey &k : keys_)
      if ((k.hwnd == hwnd && k.id == id) || (k.mask == mask && k.vk == vk)) {
        qCWarning(lcX11, "hot key %d: the id or key 0x%X (modifiers 0x%X) is registered "
                         "already", id, vk, modifiers);
        return FALSE;
      }

    HotKey key{hwnd, id, modifiers, vk, mask, KeyCodes(*sym), LockVariants()};
    if (key.codes.empty()) {
      qCWarning(lcX11, "hot key %d: no key of the keyboard gives key 0x%X", id, vk);
      return FALSE;
    }

    // Checked requests bring a refusal back here instead of into the event
    // queue, where it would be printed as an X error.
    std::vector<xcb_void_cookie_t> cookies;
    // One request per keycode and lock combination: a key with 2 keycodes and 4 combinations takes
    // 8. They are all sent before the first answer is awaited, which saves a round trip for each.
    for (const xcb_keycode_t code : key.codes)
      for (const std::uint16_t lock : key.locks)
        cookies.push_back(xcb_grab_key_checked(
            connection_, 0, root_, std::uint16_t(mask | lock), code,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool granted = true;
    // The loop goes on after a refusal so that every cookie is checked; only the first error is
    // logged.
    for (const xcb_void_cookie_t cookie : cookies)
      if (XcbReply<xcb_generic_error_t> error{
              xcb_request_check(connection_, cookie)}) {
        if (granted)
          qCWarning(lcX11, "hot key %d: the X server refused the grab of key 0x%X "
                           "(modifiers 0x%X), X error %d; another client may hold it",
                    id, vk, modifiers, int(error->error_code));
        granted = false;
      }
    // It is all or nothing: with some combinations missing, the hot key would work or fail
    // depending on the lock keys, so those already granted are released.
    if (!granted) {
      Ungrab(key);
      taken_ = true;
      return FALSE;
    }
    keys_.push_back(std::move(key));
    return TRUE;
  }

  BOOL Unregister(HWND hwnd, int id) override {
    const auto it = std::ranges::find_if(
        keys_, [&](const HotKey &k) { return k.hwnd == hwnd && k.id == id; });
    if (it == keys_.end())
      return FALSE;
    Ungrab(*it);
    keys_.erase(it);
    return TRUE;
  }

  bool Taken() const override { return taken_; }

  HotKeyState State(HWND hwnd, int id, std::string *) const override {
    return std::ranges::any_of(keys_,
                               [&](const HotKey &k) { return k.hwnd == hwnd && k.id == id; })
               ? HotKeyState::Active
               : HotKeyState::Off;
  }

  bool nativeEventFilter(const QByteArray &eventType, void *message,
                         qintptr *) override {
    if (eventType != "xcb_generic_event_t")
      return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const auto kind = event->response_type & 0x7F;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
      return false;
    const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
    // The grabs are made on the root window with owner_events off, so their events name the root.
    // Key events for other windows pass on to Qt.
    if (press->event != root_)
      return false;
    for (const HotKey &k : keys_) {
      if ((press->state & kModifierMask) != k.mask ||
          std::ranges::find(k.codes, press->detail) == k.codes.end())
        continue;
      // The message carries the modifiers as registered in the low word and the virtual key in the
      // high word: Ctrl+Shift+A gives 0x00410006. A release posts nothing but is swallowed as
      // well, so Qt does not see half a keystroke.
      if (kind == XCB_KEY_PRESS)
        PostMessage(k.hwnd, WM_HOTKEY, WPARAM(k.id),
                    LPARAM((k.vk << 16) | (k.modifiers & 0xFFFF)));
      return true;
    }
    return false;
  }

private:
  std::vector<xcb_keycode_t> KeyCodes(xcb_keysym_t sym) const {
    std::vector<xcb_keycode_t> codes;
    // A table built anew for each call reflects the current keyboard mapping.
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols{
        xcb_key_symbols_alloc(connection_)};
    if (!symbols)
      return codes;
    XcbReply<xcb_keycode_t> found{
        xcb_key_symbols_get_keycode(symbols.get(), sym)};
    // The list may be null and otherwise ends with XCB_NO_SYMBOL. Repeated keycodes are left out,
    // as each would only be grabbed again.
    for (const xcb_keycode_t *c = found.get(); c && *c != XCB_NO_SYMBOL; ++c)
      if (std::ranges::find(codes, *c) == codes.end())
        codes.push_back(*c);
    return codes;
  }

  // The modifier bit that Num Lock sets, 0 when the keyboard has none.
  std::uint16_t NumLockMask() const {
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping{
        xcb_get_modifier_mapping_reply(
            connection_, xcb_get_modifier_mapping(connection_), nullptr)};
    if (!mapping)
      return 0;
    const std::vector<xcb_keycode_t> numLock = KeyCodes(XK_Num_Lock);
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    // The reply is a flat table of 8 rows, one per modifier, with 0 in unused slots. With 4
    // keycodes per modifier, a match at position 17 lies in row 4 and gives the mask 16.
    for (int modifier = 0; modifier < 8; ++modifier)
      for (int i = 0; i < perModifier; ++i)
        if (const xcb_keycode_t code = codes[modifier * perModifier + i];
            code != 0 && std::ranges::find(numLock, code) != numLock.end())
          return std::uint16_t(1u << modifier);
    return 0;
  }

  // The lock keys must not stop a hot key, so each is grabbed in every
  // combination of them.
  std::vector<std::uint16_t> LockVariants() const {
    const std::uint16_t num = NumLockMask();
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    // Without this test a missing Num Lock would repeat the first two entries. With Num Lock on 16
    // and Caps Lock on 2, the variants are 0, 2, 16 and 18.
    if (num != 0 && num != XCB_MOD_MASK_LOCK) {
      variants.push_back(num);
      variants.push_back(std::uint16_t(num | XCB_MOD_MASK_LOCK));
    }
    return variants;
  }

  void Ungrab(const HotKey &key) {
    // Releases only this client's grabs; one that another client holds stays.
    for (const xcb_keycode_t code : key.codes)
      for (const std::uint16_t lock : key.locks)
        xcb_ungrab_key(connection_, code, root_, std::uint16_t(key.mask | lock));
    // No reply is awaited here, so without the flush the requests could sit in the client's buffer
    // while the key stays grabbed.
    xcb_flush(connection_);
  }

  xcb_connection_t *connection_;
  xcb_window_t root_;
  std::vector<HotKey> keys_;
  // The latest Register failed because the X server refused a grab.
  bool taken_ = false;
};

} // namespace

// May be null. The object belongs to the application object, so callers must not delete it or keep
// it beyond the application's life.
HotKeyBackend *X11HotKeys() { return Grabber::Instance(); }

} // namespace platform
