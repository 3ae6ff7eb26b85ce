// A test's own connection to the X server, for tests of the built program
// on a real display: it finds the program's windows, plays the part of a
// window manager where one is needed, and has a window of its own that can
// hold the focus; xdotool presses keys as a user would.
#pragma once

#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qmtest {

template <class T> struct Free {
  void operator()(T *p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, Free<T>>;

class XClient {
public:
  XClient() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~XClient() { xcb_disconnect(c_); }
  XClient(const XClient &) = delete;
  XClient &operator=(const XClient &) = delete;

  bool Ok() const { return xcb_connection_has_error(c_) == 0; }

  xcb_atom_t Atom(const char *name) {
    Reply<xcb_intern_atom_reply_t> r{xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name),
        nullptr)};
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  }

  std::string Name(xcb_window_t w) { return Text(w, XCB_ATOM_WM_NAME); }

  std::string Text(xcb_window_t w, xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> r{xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, property, XCB_ATOM_ANY, 0, 256), nullptr)};
    if (!r)
      return {};
    return std::string(static_cast<const char *>(xcb_get_property_value(r.get())),
                       std::size_t(xcb_get_property_value_length(r.get())));
  }

  std::vector<xcb_atom_t> Atoms(xcb_window_t w, const char *property) {
    Reply<xcb_get_property_reply_t> r{xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, Atom(property), XCB_ATOM_ATOM, 0, 64),
        nullptr)};
    if (!r || r->format != 32)
      return {};
    const auto *a = static_cast<const xcb_atom_t *>(xcb_get_property_value(r.get()));
    return {a, a + xcb_get_property_value_length(r.get()) / 4};
  }

  bool Viewable(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> r{xcb_get_window_attributes_reply(
        c_, xcb_get_window_attributes(c_, w), nullptr)};
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // Top-level windows bottom to top.
  std::vector<xcb_window_t> Stack() {
    Reply<xcb_query_tree_reply_t> r{
        xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr)};
    if (!r)
      return {};
    const xcb_window_t *w = xcb_query_tree_children(r.get());
    return {w, w + xcb_query_tree_children_length(r.get())};
  }

  // Windows named name of the given window type (the program's main window
  // is "normal", a message box a "dialog"); unmapped ones too unless
  // viewableOnly.
  std::vector<xcb_window_t> Windows(const std::string &name, const char *type,
                                    bool viewableOnly) {
    std::vector<xcb_window_t> found;
    const xcb_atom_t wanted = Atom(type);
    for (const xcb_window_t w : Stack()) {
      if (Name(w) != name || (viewableOnly && !Viewable(w)))
        continue;
      const auto types = Atoms(w, "_NET_WM_WINDOW_TYPE");
      if (!types.empty() && types.front() == wanted)
        found.push_back(w);
    }
    return found;
  }

  std::optional<xcb_window_t> MainWindow(bool viewableOnly = true) {
    const auto w = Windows("Quillmarsh", "_NET_WM_WINDOW_TYPE_NORMAL", viewableOnly);
    if (w.size() != 1)
      return std::nullopt;
    return w.front();
  }

  bool Above(xcb_window_t upper, xcb_window_t lower) {
    const auto s = Stack();
    const auto u = std::find(s.begin(), s.end(), upper);
    const auto l = std::find(s.begin(), s.end(), lower);
    return u != s.end() && l != s.end() && u > l;
  }

  // Iconifies a window as a window manager does: unmapped, WM_STATE Iconic.
  void Iconify(xcb_window_t w) {
    const xcb_atom_t wmState = Atom("WM_STATE");
    const std::uint32_t state[2] = {3, XCB_WINDOW_NONE};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, wmState, wmState, 32, 2, state);
    xcb_unmap_window(c_, w);
    xcb_flush(c_);
  }

  // What a window manager sends when the user clicks the close box.
  void Close(xcb_window_t w) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = Atom("WM_PROTOCOLS");
    e.data.data32[0] = Atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
    xcb_flush(c_);
  }

  // A window of this client's, mapped on top at x, y and given the focus.
  xcb_window_t OwnWindow(int x, int y) {
    own_ = xcb_generate_id(c_);
    const std::uint32_t values[2] = {
        0xFFFFFF, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, own_, root_, std::int16_t(x),
                      std::int16_t(y), 420, 360, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(c_, own_);
    xcb_flush(c_);
    WaitFor([&] { return Viewable(own_); });
    Focus();
    return own_;
  }

  void Focus() {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, own_, XCB_CURRENT_TIME);
    xcb_flush(c_);
  }

  xcb_keycode_t KeyCode(xcb_keysym_t sym) {
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c_);
    Reply<xcb_keycode_t> codes{xcb_key_symbols_get_keycode(symbols, sym)};
    xcb_key_symbols_free(symbols);
    return codes ? codes.get()[0] : 0;
  }

  // Key codes pressed in this client's own window since the last call,
  // waiting until at least `expected` have come, and a little beyond to see
  // one that should not come.
  std::vector<xcb_keycode_t> PressesInOwnWindow(std::size_t expected = 0) {
    std::vector<xcb_keycode_t> codes;
    const auto take = [&] {
      xcb_flush(c_);
      while (Reply<xcb_generic_event_t> e{xcb_poll_for_event(c_)})
        if ((e->response_type & 0x7F) == XCB_KEY_PRESS)
          codes.push_back(reinterpret_cast<xcb_key_press_event_t *>(e.get())->detail);
      return codes.size() >= expected;
    };
    WaitFor(take, 5000);
    QThread::msleep(200);
    take();
    return codes;
  }

  // Grabs a key on the root window before anybody else.
  bool GrabKey(xcb_keysym_t sym) {
    Reply<xcb_generic_error_t> error{xcb_request_check(
        c_, xcb_grab_key_checked(c_, 0, root_, 0, KeyCode(sym),
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))};
    return !error;
  }

private:
  xcb_connection_t *c_;
  xcb_window_t root_;
  xcb_window_t own_ = XCB_WINDOW_NONE;
};

constexpr xcb_keysym_t XK_F5 = 0xFFC2;
constexpr xcb_keysym_t XK_F6 = 0xFFC3;
constexpr xcb_keysym_t XK_F8 = 0xFFC5;

inline void XDoTool(const QStringList &args) {
  QProcess p;
  p.start("xdotool", args);
  ASSERT_TRUE(p.waitForFinished(10000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// The program's main window once it is shown; XCB_WINDOW_NONE, and a
// failure, when it does not come.
inline xcb_window_t WaitForMainWindow(XClient &x) {
  std::optional<xcb_window_t> w;
  EXPECT_TRUE(WaitFor([&] { return (w = x.MainWindow()).has_value(); }))
      << "the main window did not appear";
  return w.value_or(XCB_WINDOW_NONE);
}

// Closes the program with its close box and expects exit code 0.
inline void CloseAndExpectExitZero(XClient &x, QProcess &p, xcb_window_t w) {
  x.Close(w);
  ASSERT_TRUE(p.waitForFinished(10000)) << "did not end after its close";
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

} // namespace qmtest
