// The mixer on the sound server: the volume mapping, and, against the
// private test server, the line tree, volumes, choosing the program's
// recording input (never the server's default source) and the change events,
// through the calls and through the mixer component as the main window uses
// it.
#include "platform/pulse/PulseMixer.h"

#include "mixer/AMixer.h"
#include "platform/Mixer.h"
#include "platform/pulse/InputChoice.h"
#include "support/PrivateServer.h"
#include "support/Shell.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace platform;
using qmtest::Shell;

namespace {

constexpr std::uint32_t kVolumeNorm = 0x10000; // the server's 100 %

TEST(PulseMixerVolume, EveryMixerValueReadsBackAsWritten) {
  std::uint32_t previous = 0;
  for (DWORD value = 0; value <= 65535; ++value) {
    const std::uint32_t volume = pulse::MixerToVolume(value);
    ASSERT_EQ(pulse::VolumeToMixer(volume), value);
    ASSERT_LE(volume, kVolumeNorm);
    if (value > 0) {
      ASSERT_GT(volume, previous);
    }
    previous = volume;
  }
  EXPECT_EQ(pulse::MixerToVolume(0), 0u);
  EXPECT_EQ(pulse::MixerToVolume(65535), kVolumeNorm);
  EXPECT_EQ(pulse::VolumeToMixer(kVolumeNorm / 2), 32768u);
  EXPECT_EQ(pulse::VolumeToMixer(kVolumeNorm * 3 / 2), 65535u) << "louder than 100 %";
}

// The microphone's first channel as the server has it.
std::uint32_t RawMicVolume() {
  const std::string shown = Shell("pactl get-source-volume qm_mic");
  const auto at = shown.find("front-left: ");
  return at == std::string::npos
             ? 0
             : std::uint32_t(std::stoul(shown.substr(at + std::string("front-left: ").size())));
}

// Runs the event loop until done holds or a few seconds pass.
bool WaitFor(const std::function<bool()> &done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 5000)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// Runs the event loop until nothing arrived for a while.
void Settle(const int &counter) {
  int seen = -1;
  while (seen != counter) {
    seen = counter;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 400) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
  }
}

class PulseMixerServer : public testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr)
      GTEST_SKIP() << "needs the private sound server (PULSE_SERVER)";
    InstallMixerBackend(nullptr);
    pulse::ChooseInput({});
    Shell("pactl set-default-source qm_mic");
    Shell("pactl set-source-volume qm_mic 100%");
  }
  void TearDown() override {
    pulse::ChooseInput({});
    if (std::getenv("PULSE_SERVER") != nullptr) {
      // Later tests on the server listen to the monitor at its full volume.
      Shell("pactl set-default-source qm_mic");
      Shell("pactl set-source-volume qm_mic 100%");
      Shell("pactl set-source-volume qm_out.monitor 100%");
    }
  }

  struct Lines {
    std::vector<MIXERLINE> sources;
    std::vector<MIXERCONTROL> volumes;
    MIXERCONTROL mux{};
  };

  static Lines ReadLines(HMIXER h) {
    Lines lines;
    MIXERLINE dest{};
    dest.cbStruct = sizeof dest;
    dest.dwDestination = 1;
    EXPECT_EQ(mixerGetLineInfoA(h, &dest, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_NOERROR);
    EXPECT_STREQ(dest.szName, "Recording");
    for (DWORD s = 0; s < dest.cConnections; ++s) {
      MIXERLINE line{};
      line.cbStruct = sizeof line;
      line.dwDestination = 1;
      line.dwSource = s;
      EXPECT_EQ(mixerGetLineInfoA(h, &line, MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
      lines.sources.push_back(line);
      MIXERCONTROL control{};
      MIXERLINECONTROLS q{sizeof q, line.dwLineID, {0}, 1, sizeof control, &control};
      EXPECT_EQ(line.cControls, 1u) << "a volume and no mute";
      EXPECT_EQ(mixerGetLineControlsA(h, &q, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
      lines.volumes.push_back(control);
    }
    MIXERLINECONTROLS q{sizeof q, dest.dwLineID, {0}, 1, sizeof(MIXERCONTROL), &lines.mux};
    EXPECT_EQ(dest.cControls, 1u);
    EXPECT_EQ(mixerGetLineControlsA(h, &q, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
    return lines;
  }

  static int IndexOf(const Lines &lines, const std::string &name) {
    for (std::size_t i = 0; i < lines.sources.size(); ++i)
      if (lines.sources[i].szName == name)
        return int(i);
    return -1;
  }

  static std::vector<DWORD> Values(HMIXER h, const MIXERCONTROL &c, DWORD channels) {
    std::vector<MIXERCONTROLDETAILS_UNSIGNED> raw(channels * std::max<DWORD>(c.cMultipleItems, 1));
    MIXERCONTROLDETAILS d{sizeof d, c.dwControlID, channels, c.cMultipleItems,
                          sizeof(MIXERCONTROLDETAILS_UNSIGNED), raw.data()};
    EXPECT_EQ(mixerGetControlDetailsA(h, &d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    std::vector<DWORD> values;
    for (auto v : raw)
      values.push_back(v.dwValue);
    return values;
  }

  static MMRESULT Write(HMIXER h, const MIXERCONTROL &c, DWORD channels,
                        std::vector<DWORD> values) {
    std::vector<MIXERCONTROLDETAILS_UNSIGNED> raw;
    for (DWORD v : values)
      raw.push_back({v});
    MIXERCONTROLDETAILS d{sizeof d, c.dwControlID, channels, c.cMultipleItems,
                          sizeof(MIXERCONTROLDETAILS_UNSIGNED), raw.data()};
    return mixerSetControlDetails(h, &d, MIXER_SETCONTROLDETAILSF_VALUE);
  }
};

TEST_F(PulseMixerServer, TheServerIsDeviceZeroWithPlaybackAndRecording) {
  ASSERT_EQ(mixerGetNumDevs(), 1u);
  MIXERCAPS caps{};
  ASSERT_EQ(mixerGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STRNE(caps.szPname, "");
  EXPECT_EQ(caps.cDestinations, 2u);
  EXPECT_EQ(mixerGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);

  HMIXER h = 0;
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, 0), MMSYSERR_NOERROR);
  MIXERLINE playback{};
  playback.cbStruct = sizeof playback;
  ASSERT_EQ(mixerGetLineInfoA(h, &playback, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_NOERROR);
  EXPECT_STREQ(playback.szName, "Playback");
  EXPECT_EQ(playback.cControls, 2u) << "the default sink's volume and mute";

  const Lines lines = ReadLines(h);
  ASSERT_EQ(lines.sources.size(), 2u);
  EXPECT_STREQ(lines.sources[0].szName, "Microphone") << "the default source first";
  EXPECT_STREQ(lines.sources[1].szName, "Monitor of Output");
  EXPECT_EQ(lines.volumes[0].fdwControl & MIXERCONTROL_CONTROLF_UNIFORM, 0u)
      << "a stereo source's volume is not uniform";
  EXPECT_EQ(lines.sources[0].cChannels, 2u);

  EXPECT_EQ(lines.mux.dwControlType, MIXERCONTROL_CONTROLTYPE_MUX);
  ASSERT_EQ(lines.mux.cMultipleItems, 2u);
  std::vector<MIXERCONTROLDETAILS_LISTTEXT> texts(2);
  MIXERCONTROLDETAILS d{sizeof d, lines.mux.dwControlID, 1, 2,
                        sizeof(MIXERCONTROLDETAILS_LISTTEXT), texts.data()};
  ASSERT_EQ(mixerGetControlDetailsA(h, &d, MIXER_GETCONTROLDETAILSF_LISTTEXT),
            MMSYSERR_NOERROR);
  EXPECT_EQ(texts[0].dwParam1, lines.sources[0].dwLineID);
  EXPECT_EQ(texts[1].dwParam1, lines.sources[1].dwLineID);
  EXPECT_STREQ(texts[1].szName, "Monitor of Output");
  EXPECT_EQ(Values(h, lines.mux, 1), (std::vector<DWORD>{1, 0}));
  mixerClose(h);
}

TEST_F(PulseMixerServer, VolumesReadBackAsWrittenAndMatchTheServer) {
  HMIXER h = 0;
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, 0), MMSYSERR_NOERROR);
  const Lines lines = ReadLines(h);
  const MIXERCONTROL &mic = lines.volumes.at(0);
  for (DWORD value : {0u, 1u, 2u, 255u, 12345u, 30000u, 32767u, 32768u, 50000u,
                      65534u, 65535u}) {
    ASSERT_EQ(Write(h, mic, 2, {value, 65535 - value}), MMSYSERR_NOERROR);
    EXPECT_EQ(Values(h, mic, 2), (std::vector<DWORD>{value, 65535 - value})) << value;
  }
  ASSERT_EQ(Write(h, mic, 1, {30000}), MMSYSERR_NOERROR) << "one value for both";
  EXPECT_EQ(Values(h, mic, 2), (std::vector<DWORD>{30000, 30000}));
  // Writes go out without waiting for the server, so another client may
  // see the volume a moment later.
  std::string shown;
  EXPECT_TRUE(WaitFor([&] {
    shown = Shell("pactl get-source-volume qm_mic");
    return shown.find(std::to_string(pulse::MixerToVolume(30000)) + " /") != std::string::npos;
  })) << shown;
  Shell("pactl set-source-volume qm_mic 25%");
  // The mixer's copy learns of another client's change from the server's
  // event, which may come a moment after pactl has returned.
  EXPECT_TRUE(WaitFor([&] { return Values(h, mic, 2) == std::vector<DWORD>{16384, 16384}; }))
      << Values(h, mic, 2)[0];
  mixerClose(h);
}

std::string ChosenSource() { return pulse::ChosenInput().source; }

TEST_F(PulseMixerServer, WritingTheMuxChoosesTheProgramsInputAndLeavesTheDefault) {
  HMIXER h = 0;
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, 0), MMSYSERR_NOERROR);
  const Lines before = ReadLines(h);
  const int monitor = IndexOf(before, "Monitor of Output");
  ASSERT_EQ(monitor, 1);
  ASSERT_EQ(Write(h, before.mux, 1, {0, 1}), MMSYSERR_NOERROR);
  EXPECT_EQ(ChosenSource(), "qm_out.monitor");
  EXPECT_EQ(pulse::ChosenInput().name, "Monitor of Output");
  EXPECT_EQ(Shell("pactl get-default-source"), "qm_mic");
  const Lines after = ReadLines(h);
  ASSERT_EQ(after.sources.size(), before.sources.size());
  for (std::size_t i = 0; i < after.sources.size(); ++i)
    EXPECT_EQ(after.sources[i].dwLineID, before.sources[i].dwLineID);
  EXPECT_EQ(Values(h, after.mux, 1), (std::vector<DWORD>{0, 1}));
  EXPECT_EQ(Write(h, after.mux, 1, {0, 0}), MIXERR_INVALVALUE);
  EXPECT_EQ(Write(h, after.mux, 1, {1, 1}), MIXERR_INVALVALUE);
  EXPECT_EQ(ChosenSource(), "qm_out.monitor");
  mixerClose(h);

  // The choice is the program's: a new open keeps the default first and
  // shows the choice selected.
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, 0), MMSYSERR_NOERROR);
  const Lines reopened = ReadLines(h);
  EXPECT_STREQ(reopened.sources.at(0).szName, "Microphone");
  EXPECT_EQ(Values(h, reopened.mux, 1), (std::vector<DWORD>{0, 1}));

  // The default source's line follows the default, wherever it moves.
  ASSERT_EQ(Write(h, reopened.mux, 1, {1, 0}), MMSYSERR_NOERROR);
  EXPECT_EQ(ChosenSource(), "");
  Shell("pactl set-default-source qm_out.monitor");
  EXPECT_TRUE(WaitFor([&] { return Values(h, reopened.mux, 1) == std::vector<DWORD>{0, 1}; }))
      << "the server's event brings the new default";
  EXPECT_EQ(ChosenSource(), "");
  mixerClose(h);
}

TEST_F(PulseMixerServer, OutsideChangesPostTheAffectedControl) {
  std::vector<std::pair<WPARAM, LPARAM>> got;
  int count = 0;
  MessageWindow window([&](UINT msg, WPARAM w, LPARAM l) {
    ++count;
    if (msg == MM_MIXM_CONTROL_CHANGE)
      got.emplace_back(w, l);
    return LRESULT(0);
  });
  HMIXER h = 0;
  ASSERT_EQ(mixerOpen(&h, 0, window.Handle(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  const Lines lines = ReadLines(h);
  const auto has = [&](LPARAM id) {
    return std::find(got.begin(), got.end(), std::pair<WPARAM, LPARAM>{h, id}) != got.end();
  };
  Shell("pactl set-source-volume qm_mic 40%");
  EXPECT_TRUE(WaitFor([&] { return has(lines.volumes[0].dwControlID); }));
  EXPECT_FALSE(has(lines.mux.dwControlID)) << "the selection did not change";
  got.clear();
  Shell("pactl set-default-source qm_out.monitor");
  EXPECT_TRUE(WaitFor([&] { return has(lines.mux.dwControlID); }));
  got.clear();
  Shell("pactl set-sink-mute qm_out 1");
  EXPECT_TRUE(WaitFor([&] { return has(pulse::kPlaybackMuteId); }));
  Shell("pactl set-sink-mute qm_out 0");
  Settle(count);
  mixerClose(h);
  const int closed = count;
  Shell("pactl set-source-volume qm_mic 45%");
  Settle(count);
  EXPECT_EQ(count, closed) << "nothing after the close";
}

TEST_F(PulseMixerServer, TheComponentListsTheSourcesAndSelectsTheChosenLine) {
  qm::TAudioMixer mixer;
  ASSERT_EQ(mixer.DeviceCount(), 1);
  ASSERT_EQ(mixer.MixerId(), 0);
  auto *recording = mixer.Destinations()->Item(1);
  ASSERT_NE(recording, nullptr);
  ASSERT_EQ(recording->Connections.Count(), 2);
  EXPECT_STREQ(recording->Connections.Item(0)->LineInfo.szName, "Microphone");
  EXPECT_STREQ(recording->Connections.Item(1)->LineInfo.szName, "Monitor of Output");

  // What moving the track bar does: volume for both channels, select 1.
  EXPECT_TRUE(mixer.SetLineVolume(1, 1, 20000, 20000, 1));
  EXPECT_EQ(ChosenSource(), "qm_out.monitor");
  EXPECT_EQ(Shell("pactl get-default-source"), "qm_mic");
  int left = 0, right = 0, mute = 0;
  bool stereo = false, volumeDisabled = true, muteDisabled = true, isSelect = false;
  ASSERT_TRUE(mixer.GetLineVolume(1, 1, left, right, mute, stereo, volumeDisabled,
                                  muteDisabled, isSelect));
  EXPECT_EQ(left, 20000);
  EXPECT_EQ(right, 20000);
  EXPECT_TRUE(stereo);
  EXPECT_FALSE(volumeDisabled);
  EXPECT_EQ(mute, 1);
  EXPECT_TRUE(isSelect);
  ASSERT_TRUE(mixer.GetLineVolume(1, 0, left, right, mute, stereo, volumeDisabled,
                                  muteDisabled, isSelect));
  EXPECT_EQ(mute, 0);
  EXPECT_TRUE(mixer.SetLineVolume(1, 0, -1, -1, 1));
  EXPECT_EQ(ChosenSource(), "") << "the default's line follows the default";
}

// A second sink, as plugging in a headset adds one, and with it the monitor
// source "qm_extra.monitor".
class ExtraSink {
public:
  ExtraSink() = default;
  ExtraSink(const ExtraSink &) = delete;
  ExtraSink &operator=(const ExtraSink &) = delete;
  ~ExtraSink() { Unload(); }
  void Load() {
    module_ = Shell("pactl load-module module-null-sink sink_name=qm_extra "
                    "sink_properties=device.description=Headset");
  }
  void Unload() {
    if (!module_.empty())
      Shell("pactl unload-module " + module_);
    module_.clear();
  }

private:
  std::string module_;
};

TEST_F(PulseMixerServer, LinesKeepTheirPlacesAndASourceThatComesLaterJoinsTheEnd) {
  enum Step { kLoad, kUnload };
  struct Case {
    const char *name;
    bool loadedBefore;
    std::vector<Step> after;
    int gone; // the line whose source is gone at the end, -1 for none
  };
  const Case cases[] = {
      {"a sink loaded after opening", false, {kLoad}, -1},
      {"a sink loaded before opening and unloaded after", true, {kUnload}, 2},
      {"a sink unloaded after opening and loaded again", true, {kUnload, kLoad}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Shell("pactl set-default-source qm_mic");
    ExtraSink extra;
    if (c.loadedBefore)
      extra.Load();
    qm::TAudioMixer mixer;
    int lineChanges = 0;
    mixer.SetOnLineChange([&](QObject *, int, int) { ++lineChanges; });
    const HMIXER h = mixer.MixerHandle();
    const Lines opened = ReadLines(h);
    ASSERT_EQ(mixer.Destinations()->Item(1)->Connections.Count(), int(opened.sources.size()));
    for (Step step : c.after) {
      step == kLoad ? extra.Load() : extra.Unload();
      // The device learns of it from the server's events.
      const bool active = step == kLoad;
      EXPECT_TRUE(WaitFor([&] {
        const Lines now = ReadLines(h);
        return now.sources.size() == 3 &&
               ((now.sources[2].fdwLine & MIXERLINE_LINEF_ACTIVE) != 0) == active;
      }));
    }
    const Lines now = ReadLines(h);
    ASSERT_EQ(now.sources.size(), 3u);
    for (std::size_t i = 0; i < opened.sources.size(); ++i)
      EXPECT_EQ(now.sources[i].dwLineID, opened.sources[i].dwLineID);
    EXPECT_STREQ(now.sources[2].szName, "Monitor of Headset");
    EXPECT_EQ(now.mux.cMultipleItems, 3u);
    // The component took the added line at the end of its connections.
    EXPECT_TRUE(WaitFor([&] { return mixer.Destinations()->Item(1)->Connections.Count() == 3; }));
    EXPECT_EQ(lineChanges, c.loadedBefore ? 0 : 1);

    // What moving the track bar does.
    mixer.SetLineVolume(1, 2, 20000, 20000, 1);
    EXPECT_EQ(ChosenSource(), "qm_extra.monitor");
    EXPECT_EQ(Shell("pactl get-default-source"), "qm_mic");
    int left = 0, right = 0, mute = 0;
    bool stereo = false, volumeDisabled = false, muteDisabled = false, isSelect = false;
    ASSERT_TRUE(mixer.GetLineVolume(1, 2, left, right, mute, stereo, volumeDisabled,
                                    muteDisabled, isSelect));
    EXPECT_TRUE(isSelect);
    EXPECT_EQ(mute, 1);
    if (c.gone < 0) {
      EXPECT_EQ(left, 20000);
      continue;
    }
    // A gone line keeps the volume it had last, refuses a new one, and is
    // chosen all the same: a recording then refuses rather than takes
    // another input.
    EXPECT_EQ(left, 65535);
    EXPECT_EQ(now.sources[2].fdwLine & MIXERLINE_LINEF_ACTIVE, 0u);
    EXPECT_NE(now.volumes[2].fdwControl & MIXERCONTROL_CONTROLF_DISABLED, 0u);
    EXPECT_EQ(Write(h, now.volumes[2], 1, {5000}), MMSYSERR_ERROR);
    EXPECT_EQ(pulse::ChosenInput().name, "Monitor of Headset");
  }
}

TEST_F(PulseMixerServer, AnOutsideVolumeChangeIsFollowedAndTheWriteBackChainEnds) {
  qm::TAudioMixer mixer;
  // The main window's handlers in small: the shown line is the microphone,
  // the position follows what is read and a moved position is written back.
  int position = 0;
  int events = 0;
  int writes = 0;
  const auto showLine = [&] {
    int left = 0, right = 0, mute = 0;
    bool stereo, volumeDisabled, muteDisabled, isSelect;
    mixer.GetLineVolume(1, 0, left, right, mute, stereo, volumeDisabled, muteDisabled,
                        isSelect);
    if (std::max(left, 0) == position)
      return;
    position = std::max(left, 0);
    ++writes;
    mixer.SetLineVolume(1, 0, position, position, 1);
  };
  mixer.SetOnControlChange([&](QObject *, int, int) {
    ++events;
    showLine();
  });
  showLine();
  EXPECT_EQ(position, 65535);
  Settle(events);
  writes = 0;
  Shell("pactl set-source-volume qm_mic 30%");
  EXPECT_TRUE(WaitFor([&] { return position != 65535; }));
  Settle(events);
  EXPECT_EQ(position, int(pulse::VolumeToMixer(RawMicVolume())));
  EXPECT_EQ(writes, 1) << "one write back, then the value read equals the position";
  EXPECT_NE(Shell("pactl get-source-volume qm_mic").find(" 30% "), std::string::npos);
}

// Steps as fast as a held key gives them: each write goes out unanswered,
// and no answer to a question asked before a later write moves the value
// back, so the handlers never write an older value again.
TEST_F(PulseMixerServer, QuickStepsAreNeverUndoneByOlderAnswers) {
  // PipeWire's server applies a volume after it has acknowledged it, and at
  // this pace now and then answers with one older than it acknowledged;
  // steps 1 ms apart or more, as a held key gives them, never met one.
  if (Shell("pactl info").find("on PipeWire") != std::string::npos)
    GTEST_SKIP() << "PipeWire answers with older volumes at 0.1 ms a step";
  qm::TAudioMixer mixer;
  int written = 65535;
  int readBack = 0;
  int older = 0;
  const auto read = [&] {
    int left = 0, right = 0, mute = 0;
    bool stereo, volumeDisabled, muteDisabled, isSelect;
    mixer.GetLineVolume(1, 0, left, right, mute, stereo, volumeDisabled, muteDisabled,
                        isSelect);
    return left;
  };
  mixer.SetOnControlChange([&](QObject *, int, int) {
    ++readBack;
    if (read() != written)
      ++older;
  });
  for (int step = 0; step < 200; ++step) {
    written = 20000 + 7 * step;
    ASSERT_TRUE(mixer.SetLineVolume(1, 0, written, written, 1));
    // About a round trip between steps, so that questions asked after one
    // write are answered after the next.
    QThread::usleep(100);
    if (step % 4 == 0)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  Settle(readBack);
  EXPECT_EQ(older, 0) << "of " << readBack << " notifications";
  EXPECT_EQ(read(), written);
  EXPECT_EQ(RawMicVolume(), pulse::MixerToVolume(DWORD(written)));
}

// The server restarted (here: killed and started again on the same socket)
// under an open mixer: it connects again by itself, its lines are those of
// the same sources, and the track bar's handlers set and follow the volume
// again. In a process of its own, since it needs a server of its own.
void RestartUnderAnOpenMixer() {
  qmtest::PrivateServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
  qm::TAudioMixer mixer;
  ASSERT_EQ(mixer.DeviceCount(), 1);
  int position = -1;
  const auto showLine = [&] {
    int left = 0, right = 0, mute = 0;
    bool stereo, volumeDisabled, muteDisabled, isSelect;
    mixer.GetLineVolume(1, 0, left, right, mute, stereo, volumeDisabled,
                        muteDisabled, isSelect);
    if (std::max(left, 0) == position)
      return;
    position = std::max(left, 0);
    mixer.SetLineVolume(1, 0, position, position, 1);
  };
  mixer.SetOnControlChange([&](QObject *, int, int) { showLine(); });
  showLine();
  ASSERT_EQ(position, 65535);

  ASSERT_TRUE(server.Restart()) << server.Error();
  ASSERT_TRUE(server.Pactl("set-source-volume qm_mic 30%"));
  EXPECT_TRUE(WaitFor([&] { return position != 65535; }));
  EXPECT_EQ(position, int(pulse::VolumeToMixer(RawMicVolume())));
  const auto recording = mixer.Destinations()->Item(1);
  ASSERT_EQ(recording->Connections.Count(), 2) << "the same lines";
  EXPECT_STREQ(recording->Connections.Item(0)->LineInfo.szName, "Microphone");

  EXPECT_TRUE(mixer.SetLineVolume(1, 0, 32768, 32768, 1));
  EXPECT_TRUE(WaitFor([&] { return RawMicVolume() == pulse::MixerToVolume(32768); }));
  EXPECT_EQ(Shell("pactl get-default-source"), "qm_mic");
}

TEST(PulseMixerRestart, TheMixerConnectsAgainAndFollowsAndSetsTheVolume) {
  if (std::getenv("PULSE_SERVER") == nullptr)
    GTEST_SKIP() << "needs the private sound server (PULSE_SERVER)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        RestartUnderAnOpenMixer();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
