// Replies and errors of xcb, which the caller frees with free(): held by a
// unique_ptr so that every way out frees them. Internal to the X11 back end.
#pragma once

#include <cstdlib>
#include <memory>

namespace platform {

template <class T> struct XcbFree {
  void operator()(T *p) const { std::free(p); }
};
template <class T> using XcbReply = std::unique_ptr<T, XcbFree<T>>;

} // namespace platform
