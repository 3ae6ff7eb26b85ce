/*
 * Feeds qm::CheckProblems a request with the captured frame count and a decoded length, and checks
 * when the difference counts as a problem for WAV and for MP3.
 */
#include "app/RecordingCheck.h"

#include "platform/SoundCheck.h"

#include <gtest/gtest.h>

using qm::TCheckRequest;
using qm::TRecordingCheck;

// The decoded length against the captured one: WAV within 50 ms, MP3 within
// 50 ms beside the encoder's delay and padding (which only lengthen it).
TEST(RecordingCheck, TheLengthMustMatchTheAudioCaptured) {
  struct Case {
    bool mp3;
    std::int64_t decodedFrames;
    bool problem;
  };
  constexpr std::int64_t kCaptured = 44100 * 3;
  // Integer division makes this 44 frames, so 50 * ms is 2200, just inside the true 50 ms of 2205
  // frames, and 60 * ms is 2640, clearly outside.
  const std::int64_t ms = 441 / 10;
  for (const Case &c : {
           Case{false, kCaptured, false},
           Case{false, kCaptured - 50 * ms + 1, false},
           Case{false, kCaptured - 60 * ms, true},
           Case{false, kCaptured + 60 * ms, true},
           Case{true, kCaptured + TRecordingCheck::kMp3PaddingFrames, false},
           Case{true, kCaptured + TRecordingCheck::kMp3PaddingFrames + 60 * ms, true},
           Case{true, kCaptured - 60 * ms, true},
       }) {
    TCheckRequest request{"/r/Untitled.x", c.mp3, {}};
    request.Health.Frames = kCaptured;
    request.Health.Rate = 44100;
    platform::TDecodedLength decoded;
    decoded.Opened = true;
    decoded.Rate = 44100;
    decoded.Frames = std::uint64_t(c.decodedFrames);
    EXPECT_EQ(!qm::CheckProblems(request, decoded).empty(), c.problem)
        << c.mp3 << " " << c.decodedFrames - kCaptured;
  }
  TCheckRequest request{"/r/Untitled.wav", false, {}};
  // A decoded length left at its defaults stands for a file that did not open; that must give one
  // problem, with no second one about the length.
  const auto gone = qm::CheckProblems(request, platform::TDecodedLength{});
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0], "it does not open as sound: the file is damaged or gone");
}
