// The window system the program asks Qt for: X11 where a display is
// reachable, unless the user chose one.
#include "platform/Application.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(PreferX11, AnXDisplayIsTakenUnlessTheUserChoseAPlatform) {
  struct Case {
    const char *what;
    const char *display;  // DISPLAY, null for unset
    const char *platform; // QT_QPA_PLATFORM before, null for unset
    std::vector<std::string> arguments;
    const char *expected; // QT_QPA_PLATFORM after, null for unset
  };
  const Case cases[] = {
      {"XWayland beside Wayland", ":1", nullptr, {}, "xcb"},
      {"the user's variable", ":1", "wayland", {}, "wayland"},
      {"the user's -platform", ":1", nullptr, {"-platform", "wayland"}, nullptr},
      {"the user's --platform", ":1", nullptr, {"--platform", "offscreen"}, nullptr},
      {"no X display", nullptr, nullptr, {}, nullptr},
      {"an empty DISPLAY", "", nullptr, {}, nullptr},
  };
  const QByteArray savedDisplay = qgetenv("DISPLAY");
  const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.display ? qputenv("DISPLAY", c.display) : qunsetenv("DISPLAY");
    c.platform ? qputenv("QT_QPA_PLATFORM", c.platform) : qunsetenv("QT_QPA_PLATFORM");
    std::vector<char *> argv;
    std::vector<std::string> args = c.arguments;
    for (auto &a : args)
      argv.push_back(a.data());
    platform::PreferX11(argv);
    if (c.expected)
      EXPECT_EQ(qgetenv("QT_QPA_PLATFORM").toStdString(), c.expected);
    else
      EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
  }
  qputenv("DISPLAY", savedDisplay);
  qputenv("QT_QPA_PLATFORM", savedPlatform);
}

} // namespace
