// The recorder's health on a real sound server: the private server that the
// test command starts, its microphone fed through the FIFO.
#include "engine/AudioRecord.h"
#include "platform/TickCount.h"
#include "support/FifoFeeder.h"
#include "support/Pump.h"
#include "support/Scratch.h"
#include "support/TestServer.h"
#include "support/WaveCapture.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using qm::THealthState;
using qm::TOutType;
using qmtest::FeedSignal;
using qmtest::FifoFeeder;

namespace {

// Records while a feeder plays a signal into the FIFO and a timer has the health looked at every
// 100 ms. Those ticks need a running event loop, so the tests wait with Pump and not by sleeping.
class RecordingHealthRealServer : public testing::Test {
protected:
  void SetUp() override {
    fifo_ = qmtest::TestServerFifo();
    if (fifo_.empty())
      GTEST_SKIP() << qmtest::kNeedsTestServer;
    qmtest::DrainMicrophone();
    recorder_.SetRecBufferSize(8);
    recorder_.SetOutType(TOutType::WAVFileStream);
    recorder_.SetFileName(dir_.File("take"));
    // As the main window does with its timer.
    looks_.setInterval(100);
    QObject::connect(&looks_, &QTimer::timeout, [this] { recorder_.UpdateHealth(); });
    looks_.start();
  }

  void Start() {
    recorder_.StartRecord();
    ASSERT_TRUE(recorder_.Active()) << recorder_.LastError();
  }

  THealthState Now() const { return recorder_.Health().State(platform::GetTickCount()); }

  std::string fifo_;
  qmtest::ScratchDir dir_;
  qm::TAudioRecord recorder_{nullptr};
  // Declared after recorder_, so it is destroyed first and no tick can reach a dead recorder.
  QTimer looks_;
};

TEST_F(RecordingHealthRealServer, AFullScaleSquareWaveClips) {
  FifoFeeder feeder(fifo_, FeedSignal::Square, 0, 441);
  Start();
  ASSERT_TRUE(qmtest::PumpUntil([&] { return Now().Summary.ClippedBlocks > 0; }, 5s))
      << feeder.Error();
  EXPECT_TRUE(Now().Clipping);
  recorder_.StopRecord();
  // The peak stays in the summary, so it can still be read after the stop.
  EXPECT_GE(recorder_.Health().Summary().PeakLevel, qm::TRecordingHealth::kClipLevel);
}

TEST_F(RecordingHealthRealServer, ASilentFeedHasNoSignalAfterFiveSeconds) {
  FifoFeeder feeder(fifo_, FeedSignal::Silence);
  Start();
  qmtest::Pump(3500ms);
  EXPECT_FALSE(Now().NoSignal) << "not before 5 s";
  // Without this the check above would also pass if no audio had been looked at.
  EXPECT_TRUE(Now().Summary.Analysed) << feeder.Error();
  ASSERT_TRUE(qmtest::PumpUntil([&] { return Now().NoSignal; }, 5s));
  // Quiet counts from the start of the recording, not from the moment the 5 s were up.
  EXPECT_EQ(Now().QuietSinceMs, 0);
  recorder_.StopRecord();
  EXPECT_TRUE(recorder_.Health().Summary().Silent());
}

TEST_F(RecordingHealthRealServer, TheServerStoppedForTwoSecondsIsAGapOfAboutTwoSeconds) {
  const pid_t pid = qmtest::TestServerPid();
  if (pid == 0)
    GTEST_SKIP() << qmtest::kNeedsServerPid;
  FifoFeeder feeder(fifo_, FeedSignal::Sine);
  Start();
  qmtest::Pump(1500ms);
  EXPECT_EQ(Now().Summary.Gaps, 0) << feeder.Error();
  {
    // Holds the server process for the length of this block; leaving the block lets it go on.
    const qmtest::Suspended server(pid);
    // The event loop goes on: the gap shows while the server stands still.
    qmtest::Pump(2000ms);
    EXPECT_EQ(Now().Summary.Gaps, 1) << "shown during the stall";
  }
  // Gives late audio time to arrive; it may shorten the gap but must not add a second one.
  qmtest::Pump(2000ms);
  recorder_.StopRecord();
  const qm::THealthSummary s = recorder_.Health().Summary();
  EXPECT_EQ(s.Gaps, 1);
  // The FIFO keeps a little of what was fed meanwhile, which comes late.
  EXPECT_GT(s.GapMs, 1300) << s.GapMs;
  // The stall is 2000 ms: the lower bound allows for late audio, the upper for delays in timing
  // and delivery.
  EXPECT_LT(s.GapMs, 2400) << s.GapMs;
  EXPECT_FALSE(s.Silent());
}

TEST_F(RecordingHealthRealServer, ANormalToneShowsNothing) {
  FifoFeeder feeder(fifo_, FeedSignal::Sine);
  Start();
  qmtest::Pump(3500ms);
  // Taken before StopRecord, so that it shows the state while recording.
  const THealthState s = Now();
  recorder_.StopRecord();
  // The checks below that nothing was found mean something only if audio was looked at.
  EXPECT_TRUE(s.Summary.Analysed) << feeder.Error();
  EXPECT_FALSE(s.Clipping);
  EXPECT_EQ(s.Summary.ClippedBlocks, 0u);
  EXPECT_FALSE(s.NoSignal);
  EXPECT_EQ(s.Summary.Gaps, 0);
  EXPECT_FALSE(s.Summary.SourceMuted);
  EXPECT_FALSE(s.Summary.SourceVolumeZero);
  EXPECT_FALSE(recorder_.Health().Summary().Silent());
}

} // namespace
