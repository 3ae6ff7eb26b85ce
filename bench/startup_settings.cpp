// The built program's start with a settings file of 20 MB (the [Options]
// keys and 20 MB of other lines, as a file an editor or another tool has
// grown), beside its start with a settings file of the usual size in the
// same run: the time from the start of the process until its main window is
// shown on an X server (the one in DISPLAY, else an Xvfb started for the
// run), with the sound server in PULSE_SERVER or a private one. Five starts
// of each, alternating; prints the median and the slowest.
#include "SoundBench.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

template <class T> struct Free {
  void operator()(T *p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, Free<T>>;

// The program's main window once it is mapped: a top-level window named
// Quillmarsh that is viewable.
xcb_window_t ShownMainWindow(xcb_connection_t *c, xcb_window_t root) {
  Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)};
  if (!tree)
    return XCB_WINDOW_NONE;
  const xcb_window_t *w = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    Reply<xcb_get_window_attributes_reply_t> a{
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w[i]), nullptr)};
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE)
      continue;
    Reply<xcb_get_property_reply_t> name{xcb_get_property_reply(
        c, xcb_get_property(c, 0, w[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr)};
    if (name && std::string(static_cast<const char *>(xcb_get_property_value(name.get())),
                            std::size_t(xcb_get_property_value_length(name.get()))) ==
                    "Quillmarsh")
      return w[i];
  }
  return XCB_WINDOW_NONE;
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  Reply<xcb_intern_atom_reply_t> r{xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr)};
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// What a window manager sends for the close box.
void Close(xcb_connection_t *c, xcb_window_t w) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = w;
  e.type = Atom(c, "WM_PROTOCOLS");
  e.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
  xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
  xcb_flush(c);
}

// Seconds from the start of the program in bin until its window shows; -1
// when it does not within 120 s. The program is closed again.
double TimeToWindow(xcb_connection_t *c, xcb_window_t root, const std::string &bin,
                    const std::string &run) {
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  const auto start = Clock::now();
  const pid_t program = qmbench::Spawn({bin + "/quillmarsh"});
  if (program <= 0)
    return -1;
  xcb_window_t w = XCB_WINDOW_NONE;
  while ((w = ShownMainWindow(c, root)) == XCB_WINDOW_NONE &&
         Clock::now() - start < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (w != XCB_WINDOW_NONE)
    Close(c, w);
  else
    ::kill(-program, SIGKILL);
  qmbench::Wait(program);
  return w != XCB_WINDOW_NONE ? seconds : -1;
}

// A copy of the program in dir/bin with the given settings file.
std::string Install(const std::string &dir, const std::string &settings) {
  const std::string bin = dir + "/bin";
  fs::create_directories(bin);
  fs::create_directories(dir + "/run");
  fs::permissions(dir + "/run", fs::perms::owner_all);
  fs::copy_file(QM_PROGRAM, bin + "/quillmarsh", fs::copy_options::overwrite_existing);
  std::ofstream(bin + "/quillmarsh.ini", std::ios::binary) << settings;
  return bin;
}

std::string Report(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  char text[96];
  std::snprintf(text, sizeof text, "median %.3f s, slowest %.3f s", times[times.size() / 2],
                times.back());
  return text;
}

} // namespace

int main() {
  const qmbench::ToneSource source;
  const qmbench::RunDirectory dir;
  const qmbench::Display display;
  if (!qmbench::Ready(source, dir) || !display.Ready()) {
    std::fprintf(stderr, "startup_settings: needs an X display and a sound server\n");
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("HOME", dir.Path().c_str(), 1);

  const std::string options = "[Options]\r\nsavepath=" + dir.Path() +
                              "/rec/\r\noutputmp3=1\r\noutputwav=0\r\nautostop=0\r\n"
                              "autostoptime=60\r\nbitrate=5\r\n";
  std::string large = options + "[History]\r\n";
  large.reserve(20 * 1024 * 1024 + 64);
  for (int n = 0; large.size() < 20u * 1024 * 1024; ++n)
    large += "take" + std::to_string(n) + "=" + std::string(40, 'x') + "\r\n";
  const std::string usual = Install(dir.Path() + "/usual", options);
  const std::string grown = Install(dir.Path() + "/grown", large);

  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "startup_settings: cannot connect to the X display\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::vector<double> usualTimes, grownTimes;
  for (int i = 0; i < 5; ++i) {
    usualTimes.push_back(TimeToWindow(c, root, usual, dir.Path() + "/usual/run"));
    grownTimes.push_back(TimeToWindow(c, root, grown, dir.Path() + "/grown/run"));
  }
  xcb_disconnect(c);
  if (std::ranges::count(usualTimes, -1.0) + std::ranges::count(grownTimes, -1.0) > 0) {
    std::fprintf(stderr, "startup_settings: a start showed no window\n");
    return 1;
  }
  std::printf("Start to a shown main window, 5 starts each (goal with 20 MB: under 0.5 s)\n");
  std::printf("  settings file of %zu bytes: %s\n", options.size(), Report(usualTimes).c_str());
  std::printf("  settings file of %zu bytes: %s\n", large.size(), Report(grownTimes).c_str());
  return 0;
}
