/*
 * Checks how an error reaches the user: how its text is closed with a full stop, and that
 * exceptions escaping a window procedure or a Qt slot end in a message box. MessageBoxRecorder
 * collects the boxes, and the throws happen inside processEvents, which delivers the queued work.
 */
#include "platform/Application.h"
#include "platform/ErrorReport.h"
#include "platform/Messages.h"
#include "support/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace platform;

// Only the last byte decides. It must be compared unsigned: 0x90 as a signed char is negative and
// would fall below '.'.
TEST(ErrorReport, FullStopIsAppendedWhenTheLastCodeIsAboveTheFullStop) {
  struct Case {
    const char *message;
    const char *shown;
  } cases[] = {
      {"Cannot create file /x/y.wav", "Cannot create file /x/y.wav."},
      {"Done.", "Done."},
      {"Ends in a dash -", "Ends in a dash -"},  // '-' is below '.'
      {"Ends in a slash /", "Ends in a slash /."}, // '/' is above '.'
      {"Question?", "Question?."},
      {"", ""},
      {"\xE6\x88\x90", "\xE6\x88\x90."}, // UTF-8 bytes count as above '.'
  };
  for (const auto &c : cases)
    EXPECT_EQ(ErrorReportText(c.message), c.shown) << c.message;
}

TEST(ErrorReport, AnExceptionLeavingAWindowProcedureIsShownAndTheLoopGoesOn) {
  SetApplicationTitle("Quillmarsh");
  qmtest::MessageBoxRecorder boxes;
  int after = 0;
  MessageWindow window([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER)
      throw std::runtime_error("Unable to write to /a/b.ini");
    ++after;
    return 0;
  });
  // Both messages are queued before either runs, so after reaches 1 only if the loop outlives the
  // first one's exception.
  PostMessage(window.Handle(), WM_USER, 0, 0);
  PostMessage(window.Handle(), WM_USER + 1, 0, 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Unable to write to /a/b.ini.");
  EXPECT_EQ(boxes.Boxes()[0].caption, "Quillmarsh");
  EXPECT_EQ(boxes.Boxes()[0].type, MB_OK | MB_ICONERROR);
  EXPECT_EQ(after, 1);
}

TEST(ErrorReport, AnExceptionLeavingAQtEventHandlerIsShown) {
  qmtest::MessageBoxRecorder boxes;
  QObject target;
  // Queued, the slot throws during event delivery; a direct call would throw out of setObjectName
  // into the test.
  QObject::connect(&target, &QObject::objectNameChanged, &target,
                   [] { throw std::runtime_error("boom"); },
                   Qt::QueuedConnection);
  target.setObjectName("x");
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "boom.");
}
