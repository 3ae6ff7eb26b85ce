// The meter pack: its wave input on the virtual card (defaults, start, stop,
// close, refusals, a lost input), the level's scale, movement and drawing,
// its changes on the X display, and the whole chain on the private sound
// server fed with a tone.
#include "platform/meter/MMConnector.h"
#include "platform/meter/MMDesigner.h"
#include "platform/meter/MMLevel.h"
#include "platform/meter/MMWaveIn.h"

#include "platform/virtual/VirtualWaveBackend.h"
#include "support/FifoFeeder.h"
#include "support/Pump.h"
#include "support/ScreenPixels.h"
#include "support/Services.h"
#include "support/TestServer.h"
#include "support/WaveCapture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace platform;
using namespace platform::virtualcard;
using namespace std::chrono_literals;
using qmtest::Pump;
using qmtest::PumpUntil;

namespace {

WAVEFORMATEX Pcm(WORD channels, WORD bits) {
  const WORD align = WORD(channels * (bits / 8));
  return {WAVE_FORMAT_PCM, channels, 11025, align * 11025u, align, bits, 0};
}

std::vector<std::byte> Frames16(std::initializer_list<std::int16_t> samples) {
  std::vector<std::byte> bytes;
  for (std::int16_t s : samples) {
    bytes.push_back(std::byte(std::uint16_t(s) & 0xFF));
    bytes.push_back(std::byte(std::uint16_t(s) >> 8));
  }
  return bytes;
}

std::vector<std::byte> Frames8(std::initializer_list<int> samples) {
  std::vector<std::byte> bytes;
  for (int s : samples)
    bytes.push_back(std::byte(s));
  return bytes;
}

// The pack as the main window puts it together.
struct Chain {
  Chain() {
    input.SetOutput(&connector);
    connector.SetInput(&input);
    connector.SetLevel1(&level);
    connector.SetEnterIdle(false);
  }
  TMMWaveIn input;
  TMMConnector connector;
  TMMLevel level;
};

class MeterOnVirtualCard : public testing::Test {
protected:
  const qmtest::ReplacedServices services_;
  std::shared_ptr<VirtualSoundCard> card_ = InstallVirtualSoundCard();
};

TEST_F(MeterOnVirtualCard, TheInputOpensWithItsDefaultsAndStartsOnce) {
  Chain chain;
  EXPECT_EQ(chain.input.DeviceID(), 0u);
  EXPECT_EQ(chain.input.Channels(), 1);
  EXPECT_EQ(chain.input.BitsPerSample(), 8);
  EXPECT_EQ(chain.input.SampleRate(), 11025u);
  EXPECT_EQ(chain.input.BufferSize(), 551u) << "50 ms";
  EXPECT_FALSE(chain.input.IsOpen());

  chain.input.Start();
  chain.input.Start();
  EXPECT_TRUE(chain.input.IsStarted());
  const auto calls = card_->Calls();
  ASSERT_FALSE(calls.empty());
  ASSERT_TRUE(calls[0].format.has_value());
  EXPECT_EQ(calls[0].format->nChannels, 1);
  EXPECT_EQ(calls[0].format->wBitsPerSample, 8);
  EXPECT_EQ(calls[0].format->nSamplesPerSec, 11025u);
  const auto names = card_->CallNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "open"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "start"), 1);

  chain.input.Stop();
  EXPECT_TRUE(chain.input.IsOpen()) << "stop keeps the device open";
  EXPECT_EQ(card_->OpenCount(), 1);
  chain.input.Close();
  chain.input.Close();
  EXPECT_FALSE(chain.input.IsOpen());
  EXPECT_EQ(card_->OpenCount(), 0);
  chain.input.Start();
  EXPECT_EQ(card_->OpenCount(), 1) << "start opens a closed input again";
}

TEST_F(MeterOnVirtualCard, ATonePassesTheChainAndSilenceShowsNothing) {
  Chain chain;
  card_->SetSignal(Signal::Sine, 440);
  chain.input.Start();
  card_->Advance(200);
  QCoreApplication::processEvents();
  EXPECT_EQ(chain.input.BuffersDelivered(), 4u);
  chain.level.Step();
  EXPECT_GT(chain.level.Level(), 80) << "a sine at half of full scale is -6 dB";
  EXPECT_EQ(chain.level.Peak(), chain.level.Level());

  card_->SetSignal(Signal::Silence);
  for (int i = 0; i < 60; ++i) {
    card_->Advance(TMMLevel::kStepMs);
    QCoreApplication::processEvents();
    chain.level.Step();
  }
  EXPECT_EQ(chain.level.Level(), 0);
  EXPECT_GT(chain.input.BuffersDelivered(), 20u) << "the buffers go round";
}

TEST_F(MeterOnVirtualCard, WhileStoppedNothingArrivesAndTheMeterComesToRest) {
  Chain chain;
  card_->SetSignal(Signal::Sine, 440);
  chain.input.Start();
  card_->Advance(100);
  QCoreApplication::processEvents();
  chain.input.Stop();
  QCoreApplication::processEvents(); // the buffer the stop cut short
  const auto delivered = chain.input.BuffersDelivered();
  EXPECT_TRUE(chain.level.Moving());
  for (int i = 0; i < 200 && chain.level.Moving(); ++i) {
    card_->Advance(TMMLevel::kStepMs);
    QCoreApplication::processEvents();
    chain.level.Step();
  }
  EXPECT_EQ(chain.input.BuffersDelivered(), delivered);
  EXPECT_FALSE(chain.level.Moving()) << "no timer runs once all is at rest";
  EXPECT_EQ(chain.level.Level(), 0);
  EXPECT_EQ(chain.level.Peak(), 0);

  // Resuming moves it again.
  chain.input.Start();
  card_->Advance(100);
  QCoreApplication::processEvents();
  EXPECT_GT(chain.input.BuffersDelivered(), delivered);
  EXPECT_TRUE(chain.level.Moving());
}

TEST_F(MeterOnVirtualCard, ARefusedOpenRaisesAndALostInputCloses) {
  Chain chain;
  card_->RefuseOpen(MMSYSERR_ALLOCATED);
  try {
    chain.input.Start();
    ADD_FAILURE() << "no error raised";
  } catch (const EMMWaveInError &e) {
    EXPECT_STREQ(e.what(), "The sound input device is in use");
  }
  EXPECT_FALSE(chain.input.IsOpen());
  card_->RefuseOpen(MMSYSERR_NOERROR);
  chain.input.Start();
  EXPECT_TRUE(chain.input.IsStarted());

  card_->LoseInput();
  QCoreApplication::processEvents();
  EXPECT_FALSE(chain.input.IsOpen());
  EXPECT_EQ(card_->OpenCount(), 0);
  chain.input.Start();
  EXPECT_TRUE(chain.input.IsStarted());
}

TEST_F(MeterOnVirtualCard, WithEnterIdleTheLevelIsFedFromTheEventLoop) {
  TMMConnector connector;
  TMMLevel level;
  connector.SetLevel1(&level);
  EXPECT_TRUE(connector.EnterIdle());
  connector.Process(Frames8({255, 0}), Pcm(1, 8));
  level.Step();
  EXPECT_EQ(level.Level(), 0);
  QCoreApplication::processEvents();
  level.Step();
  EXPECT_EQ(level.Level(), 100);
  // A meter that went away is no longer fed.
  auto gone = std::make_unique<TMMLevel>();
  connector.SetLevel1(gone.get());
  connector.Process(Frames8({255}), Pcm(1, 8));
  gone.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(connector.Level1(), nullptr);
}

TEST(MeterLevel, PeakOnTheScaleForEachChannelChoice) {
  struct Case {
    const char *what;
    std::vector<std::byte> data;
    WAVEFORMATEX format;
    TMMChannel channel;
    double percent;
  };
  const double half = (20 * std::log10(0.5) + 60) / 60 * 100; // about 89.97
  const std::vector<Case> cases = {
      {"8-bit silence", Frames8({128, 128}), Pcm(1, 8), chBoth, 0},
      {"8-bit full scale", Frames8({128, 0}), Pcm(1, 8), chBoth, 100},
      {"8-bit one step", Frames8({129}), Pcm(1, 8), chBoth, (20 * std::log10(1 / 128.0) + 60) / 60 * 100},
      {"16-bit half scale", Frames16({16384, -100}), Pcm(1, 16), chBoth, half},
      {"16-bit most negative", Frames16({-32768}), Pcm(1, 16), chBoth, 100},
      {"below -60 dB", Frames16({30}), Pcm(1, 16), chBoth, 0},
      {"left of stereo", Frames16({0, 16384}), Pcm(2, 16), chLeft, 0},
      {"right of stereo", Frames16({0, 16384}), Pcm(2, 16), chRight, half},
      {"both of stereo", Frames16({16384, 0}), Pcm(2, 16), chBoth, half},
      {"right of mono", Frames16({16384}), Pcm(1, 16), chRight, half},
      {"half a frame", Frames16({16384}), Pcm(2, 16), chBoth, 0},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(TMMLevel::PeakPercent(c.data, c.format, c.channel), c.percent, 1e-9)
        << c.what;
}

TEST(MeterLevel, TheBarStepsUpAtOnceDecaysAndThePeakMarkHoldsThenFalls) {
  TMMLevel level;
  level.Decay = 6;
  level.PeakSpeed = 1;
  const WAVEFORMATEX mono = Pcm(1, 8);
  level.Process(Frames8({0}), mono);
  level.Step();
  EXPECT_EQ(level.Level(), 100);
  // A quiet input: the bar falls by Decay per step down to it.
  const auto quiet = Frames8({144}); // -18 dB: 70 %
  const double quietPercent = TMMLevel::PeakPercent(quiet, mono, chBoth);
  std::vector<double> bar;
  for (int i = 0; i < 8; ++i) {
    level.Process(quiet, mono);
    level.Step();
    bar.push_back(level.Level());
  }
  EXPECT_EQ(bar[0], 94);
  EXPECT_EQ(bar[1], 88);
  EXPECT_EQ(bar[4], 70);
  EXPECT_NEAR(bar[7], quietPercent, 0.01) << "the level is kept to 0.01 %";
  EXPECT_EQ(level.Peak(), 100) << "the mark holds for a while";
  for (int i = 0; i < 40; ++i) {
    level.Process(quiet, mono);
    level.Step();
  }
  EXPECT_LT(level.Peak(), 100);
  EXPECT_GT(level.Peak(), quietPercent) << "it falls PeakSpeed per step";

  level.DecayMode = dmNone;
  level.Process(Frames8({0}), mono);
  level.Step();
  level.Process(quiet, mono);
  level.Step();
  EXPECT_NEAR(level.Level(), quietPercent, 0.01) << "without decay the bar follows at once";
}

// A steady tone's blocks peak a hair apart, and a block shorter than its
// period peaks lower still; none of that changes the drawn bar, so the
// meter's timer stops and stays stopped. What does change the bar wakes it.
TEST(MeterLevel, ASteadyToneWhosePeaksDifferByAHairLetsTheTimerStop) {
  TMMLevel level;
  level.resize(408, 18);
  const WAVEFORMATEX mono = Pcm(1, 16);
  const auto high = Frames16({16384});
  const auto hair = Frames16({16383});
  const auto part = Frames16({9000}); // a few segments lower
  // A step's time is over once this has passed.
  const auto nextStep = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(TMMLevel::kStepMs + 5));
  };
  level.Process(high, mono);
  level.Step();
  EXPECT_FALSE(level.Moving());

  for (int i = 0; i < 4; ++i) {
    level.Process(hair, mono);
    level.Process(part, mono);
    level.Process(hair, mono);
    EXPECT_FALSE(level.Moving()) << "the step's other blocks hide the short one";
    nextStep();
  }

  // A step that heard only the short block wakes the meter; its next step
  // shows the tone again, the mark held a hair above the bar, and it rests.
  level.Process(part, mono);
  nextStep();
  level.Process(hair, mono);
  EXPECT_TRUE(level.Moving());
  level.Step();
  EXPECT_FALSE(level.Moving()) << "the bar and the mark draw the tone's segments";
  EXPECT_EQ(level.Level(), TMMLevel::PeakPercent(hair, mono, chBoth));
  EXPECT_EQ(level.Peak(), level.Level());

  // The tone ending shows once a step's time has passed, and the bar falls.
  const auto silence = Frames16({0});
  level.Process(silence, mono);
  nextStep();
  level.Process(silence, mono);
  EXPECT_TRUE(level.Moving());
  for (int i = 0; i < 200 && level.Moving(); ++i) {
    level.Process(silence, mono);
    level.Step();
  }
  EXPECT_FALSE(level.Moving());
  EXPECT_EQ(level.Level(), 0);
  EXPECT_EQ(level.Peak(), 0);
  // A louder block wakes it at once.
  level.Process(high, mono);
  EXPECT_TRUE(level.Moving());
}

TEST(MeterLevel, DrawnWithItsColoursPointsAndBevel) {
  TMMLevel level;
  level.Bar1Color = Qt::green;     // lime
  level.Bar2Color = Qt::yellow;
  level.Inactive1Color = Qt::darkGreen;
  level.Inactive2Color = Qt::darkYellow; // olive
  level.Point2 = 75;
  level.Bevel.BorderColor = Qt::gray;
  level.resize(408, 18);
  // The bar starts inside the bevels (1 + 1), the border (2) and the border
  // space (2); it is drawn in segments of three pixels and a gap.
  const auto at = [&](const QImage &image, double percent) {
    const int segment = int(percent / 100 * (408 - 12)) / 4;
    return image.pixelColor(6 + segment * 4 + 1, 9);
  };
  QImage dark = level.grab().toImage();
  EXPECT_EQ(at(dark, 25), QColor(Qt::darkGreen));
  EXPECT_EQ(at(dark, 60), QColor(Qt::darkYellow));
  EXPECT_EQ(at(dark, 90), QColor(Qt::darkRed));
  EXPECT_EQ(dark.pixelColor(5, 9), QColor(Qt::black)) << "the border space";
  EXPECT_EQ(dark.pixelColor(2, 9), QColor(Qt::gray)) << "the border";

  level.Process(Frames8({0}), Pcm(1, 8));
  level.Step();
  QImage lit = level.grab().toImage();
  EXPECT_EQ(at(lit, 25), QColor(Qt::green));
  EXPECT_EQ(at(lit, 60), QColor(Qt::yellow));
  EXPECT_EQ(at(lit, 90), QColor(Qt::red));
}

TEST(MeterDesigner, KeepsItsSettingsAndDoesNothingElse) {
  QObject owner;
  auto *designer = new TMMDesigner(&owner);
  designer->SetUpdate(false);
  EXPECT_FALSE(designer->Update());
  EXPECT_EQ(designer->RuntimeHeight(), -1);
}

// On the X display the meter's changes go onto the screen without a
// repaint; the screen, read back from the server, must show at every step
// what the meter paints.
class MeterOnScreen : public testing::Test {
protected:
  static constexpr QRect kPlace{10, 10, 208, 18};

  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "needs the X11 display";
    top_.resize(260, 40);
    level_ = new TMMLevel(&top_);
    level_->setGeometry(kPlace);
    level_->Point2 = 75;
    top_.show();
    ASSERT_TRUE(PumpUntil([&] { return top_.windowHandle()->isExposed(); }, 5s));
    Pump(50ms);
    level_->installEventFilter(&paints_);
  }

  QImage OnScreen() const { return qmtest::ScreenPixels(top_, kPlace); }
  // What the meter paints now (a paint of its own, left out of the count).
  QImage Painted() {
    paints_.Counting = false;
    QImage image = level_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    paints_.Counting = true;
    image.setDevicePixelRatio(1);
    return image;
  }

  // Feeds a block and takes steps, comparing the screen after each.
  void Steps(std::initializer_list<std::int16_t> block, int steps, const char *what) {
    for (int i = 0; i < steps; ++i) {
      level_->Process(Frames16(block), Pcm(1, 16));
      level_->Step();
      QCoreApplication::processEvents();
      ASSERT_EQ(OnScreen(), Painted()) << what << ", step " << i;
    }
  }

  // The meter's paints on its window.
  struct PaintCount : QObject {
    int Paints = 0;
    bool Counting = true;
    bool eventFilter(QObject *, QEvent *event) override {
      Paints += Counting && event->type() == QEvent::Paint;
      return false;
    }
  };

  QWidget top_;
  TMMLevel *level_ = nullptr;
  PaintCount paints_;
};

TEST_F(MeterOnScreen, EveryStepShowsWhatThePaintWouldWithoutARepaint) {
  Steps({20000, -20000}, 3, "loud");
  Steps({0}, 40, "silence: the bar falls, the peak mark holds, then falls");
  Steps({3000}, 10, "quieter");
  Steps({32767}, 2, "full scale");
  Steps({600}, 30, "falling to a low level");
  EXPECT_EQ(paints_.Paints, 0) << "the changes were copied, not painted";
}

TEST_F(MeterOnScreen, AnExposeOrACoverPaintsTheBarItShowsNow) {
  Steps({30000}, 3, "loud");
  // An expose puts the backing store's picture back: the meter repaints.
  qmtest::ExposeWindow(top_);
  ASSERT_TRUE(PumpUntil([&] { return paints_.Paints > 0; }, 3s));
  EXPECT_EQ(OnScreen(), Painted()) << "after the expose";
  Steps({0}, 30, "falling after the expose");

  // Partly covered, it repaints as any widget, and the cover stays on top.
  QWidget cover(&top_);
  cover.setGeometry(kPlace.x() + 100, 0, 20, 40);
  cover.show();
  Pump(30ms);
  const int before = paints_.Paints;
  level_->Process(Frames16({30000}), Pcm(1, 16));
  level_->Step();
  EXPECT_TRUE(PumpUntil([&] { return paints_.Paints > before; }, 3s)) << "repainted";
  cover.hide();
  Pump(30ms);
  EXPECT_EQ(OnScreen(), Painted()) << "uncovered again";
  Steps({0}, 20, "copied again once uncovered");
}

// The chain on the private sound server: the tone fed into its microphone.
class MeterOnServer : public testing::Test {
protected:
  void SetUp() override {
    fifo_ = qmtest::TestServerFifo();
    if (fifo_.empty())
      GTEST_SKIP() << qmtest::kNeedsTestServer;
    InstallWaveBackend(nullptr);
  }

  std::string fifo_;
};

TEST_F(MeterOnServer, ShowsTheFedToneAndStandsStillWhenStopped) {
  Chain chain;
  {
    qmtest::FifoFeeder tone(fifo_, qmtest::FeedSignal::Sine, 0, 1000);
    chain.input.Start();
    PumpUntil([&] { return chain.level.Level() > 80; }, 3000ms);
    EXPECT_GT(chain.level.Level(), 80) << "a tone at -6 dB";
    chain.input.Stop();
  }
  // The bar falls at once; the peak mark holds half a second, then falls.
  PumpUntil([&] { return !chain.level.Moving(); }, 5000ms);
  EXPECT_FALSE(chain.level.Moving());
  EXPECT_EQ(chain.level.Level(), 0);
  const auto stopped = chain.input.BuffersDelivered();
  Pump(300ms);
  EXPECT_EQ(chain.input.BuffersDelivered(), stopped) << "nothing while stopped";

  chain.input.Close();
}

TEST_F(MeterOnServer, SilenceShowsNothing) {
  // The source reads its FIFO only while something records, so the tone an
  // earlier test left there is taken out before the silence goes in.
  qmtest::DrainMicrophone();
  qmtest::FifoFeeder silence(fifo_, qmtest::FeedSignal::Sine, 0, 0.0);
  Chain chain;
  chain.input.Start();
  PumpUntil([&] { return chain.input.BuffersDelivered() > 20; }, 3000ms);
  EXPECT_GT(chain.input.BuffersDelivered(), 20u);
  EXPECT_EQ(chain.level.Level(), 0);
  EXPECT_EQ(chain.level.Peak(), 0);
}

} // namespace
