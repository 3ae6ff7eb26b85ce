// The main of every GoogleTest program: a headless application object, so
// widgets, timers and posted messages work as in the program.
#include "platform/Application.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty()
                                 ? QByteArray("offscreen")
                                 : qgetenv("QT_QPA_PLATFORM"));
  platform::Application app(argc, argv);
  return RUN_ALL_TESTS();
}
