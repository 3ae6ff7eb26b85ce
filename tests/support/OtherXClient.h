// Another X client of the display that the tests' program talks to, holding
// its own key grabs on the root window.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace qmtest {

class OtherXClient {
public:
  OtherXClient() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  // The server drops a closed client's grabs only when it gets to the close,
  // which may come after the next test's grab: the grabs are released here
  // and a round trip waits until the server has done so.
  ~OtherXClient() {
    xcb_ungrab_key(c_, XCB_GRAB_ANY, root_, XCB_MOD_MASK_ANY);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    xcb_disconnect(c_);
  }
  OtherXClient(const OtherXClient &) = delete;
  OtherXClient &operator=(const OtherXClient &) = delete;

  // True when the server granted the grab of the key with that keysym.
  bool Grab(xcb_keysym_t sym) {
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c_);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, sym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    xcb_generic_error_t *error = xcb_request_check(
        c_, xcb_grab_key_checked(c_, 0, root_, 0, code, XCB_GRAB_MODE_ASYNC,
                                 XCB_GRAB_MODE_ASYNC));
    std::free(error);
    return code != 0 && error == nullptr;
  }

private:
  xcb_connection_t *c_;
  xcb_window_t root_;
};

} // namespace qmtest
