/*
 * Runs TAudioMixer against a scripted sound card and checks what it reads from and writes to the
 * card's mixer tree. A test describes devices, destinations, sources and controls, installs them,
 * and only then creates the mixer, whose constructor opens device 0. Lines are addressed by
 * destination and connection index; on the typical card destination 1 is the recording side, and
 * connection -1 is the destination line itself. The card logs its calls and can be told to fail
 * some, so the tests can check control values, retries, and calls that must not happen.
 */
#include "mixer/AMixer.h"

#include "platform/virtual/VirtualMixer.h"
#include "support/MixerNodes.h"
#include "support/Services.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::virtualcard;
using qm::TAudioMixer;
using qmtest::Control;
using qmtest::Line;
using qmtest::List;

namespace {

// Given explicitly so that the tests can look these controls up in the card's values and log.
constexpr DWORD kMuxId = 50;
constexpr DWORD kMicVolumeId = 60;
constexpr DWORD kCdMuteId = 70;

// A card as most have it: playback, and recording with a single-select
// list over a microphone (stereo), a line input (uniform) and a CD input
// with a mute control of its own.
VirtualMixerDevice TypicalCard() {
  VirtualMixerDevice d;
  d.name = "Typical Card";
  MixerLineNode playback =
      Line("Playback", 2,
           {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, {40000, 41000}),
            Control(MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLF_UNIFORM, {0})});
  // The list names its sources by line id, 100 to 102, and its values {0, 1, 0} mean that Line In
  // is selected at first.
  MixerLineNode recording =
      Line("Recording", 2,
           {List(MIXERCONTROL_CONTROLTYPE_MUX, MIXERCONTROL_CONTROLF_UNIFORM,
                 {100, 101, 102}, {0, 1, 0}, kMuxId)});
  recording.sources = {
      Line("Microphone", 2,
           {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, {1000, 2000}, kMicVolumeId)},
           100),
      Line("Line In", 2,
           {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLF_UNIFORM, {3000})},
           101),
      Line("CD Audio", 2,
           {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, {5000, 6000}),
            Control(MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLF_UNIFORM, {1},
                    kCdMuteId)},
           102)};
  d.tree.destinations = {playback, recording};
  return d;
}

// No test expects -7, so a field that still holds it was not written. -1 would not do as the
// filler, because GetLineVolume answers -1 for a missing volume or mute.
struct Volume {
  bool exists = false;
  int Left = -7, Right = -7, Mute = -7;
  bool Stereo = false, VolumeDisabled = false, MuteDisabled = false, IsSelect = false;
};

Volume Read(TAudioMixer &mixer, int destination, int connection) {
  Volume v;
  v.exists = mixer.GetLineVolume(destination, connection, v.Left, v.Right, v.Mute,
                                 v.Stereo, v.VolumeDisabled, v.MuteDisabled,
                                 v.IsSelect);
  return v;
}

// Install hands the card over and keeps a reference for scripting failures and reading the log; it
// must run before the mixer is created. A loop that installs a new card for each case should use
// only the reference of that round.
class AMixer : public testing::Test {
protected:
  VirtualMixer &Install(std::vector<VirtualMixerDevice> devices) {
    auto card = std::make_unique<VirtualMixer>(std::move(devices));
    VirtualMixer &ref = *card;
    InstallMixerBackend(std::move(card));
    return ref;
  }
  const qmtest::ReplacedServices services_;

  // Counts the logged calls of one kind; a controlId of 0 stands for any control.
  static int Calls(const VirtualMixer &card, MixerCall call, DWORD controlId = 0) {
    return static_cast<int>(std::count_if(
        card.Log().begin(), card.Log().end(), [&](const MixerCallRecord &r) {
          return r.call == call && (controlId == 0 || r.controlId == controlId);
        }));
  }
};

// Destinations() is an empty list and not null, so an item can be asked for even with nothing
// open. Choosing device 0 is turned down before the card is asked to open anything.
TEST_F(AMixer, WithoutADeviceNothingIsOpenAndEveryLineIsMissing) {
  VirtualMixer &card = Install({});
  TAudioMixer mixer;
  EXPECT_EQ(mixer.DeviceCount(), 0);
  EXPECT_EQ(mixer.MixerId(), -1);
  ASSERT_NE(mixer.Destinations(), nullptr);
  EXPECT_EQ(mixer.Destinations()->Item(1), nullptr);
  EXPECT_FALSE(Read(mixer, 1, 0).exists);
  EXPECT_FALSE(Read(mixer, 1, -1).exists);
  EXPECT_FALSE(mixer.SetLineVolume(1, 0, 100, 100, 1));
  mixer.SetMixerId(0);
  EXPECT_EQ(mixer.MixerId(), -1);
  EXPECT_EQ(Calls(card, MixerCall::Open), 0);
}

// The device itself opens normally; only index 1, where the recording side is looked for, has
// nothing, and both the read and the write report that by returning false.
TEST_F(AMixer, ADeviceWithOneDestinationHasNoRecordingDestination) {
  VirtualMixerDevice d;
  d.tree.destinations = {Line("Playback", 2, {})};
  Install({d});
  TAudioMixer mixer;
  EXPECT_EQ(mixer.MixerId(), 0);
  EXPECT_NE(mixer.Destinations()->Item(0), nullptr);
  EXPECT_EQ(mixer.Destinations()->Item(1), nullptr);
  EXPECT_FALSE(Read(mixer, 1, -1).exists);
  EXPECT_FALSE(mixer.SetLineVolume(1, -1, 5, 5, 1));
}

TEST_F(AMixer, OpensDeviceZeroAndReadsTheTreeInTheDevicesOrder) {
  Install({TypicalCard()});
  TAudioMixer mixer;
  EXPECT_EQ(mixer.DeviceCount(), 1);
  EXPECT_EQ(mixer.MixerId(), 0);
  EXPECT_EQ(mixer.NumberOfLine(), 2);
  auto *recording = mixer.Destinations()->Item(1);
  ASSERT_NE(recording, nullptr);
  EXPECT_STREQ(recording->LineInfo.szName, "Recording");
  ASSERT_EQ(recording->Connections.Count(), 3);
  EXPECT_STREQ(recording->Connections.Item(0)->LineInfo.szName, "Microphone");
  EXPECT_STREQ(recording->Connections.Item(2)->LineInfo.szName, "CD Audio");
  EXPECT_EQ(recording->Connections.Item(3), nullptr);
  EXPECT_EQ(recording->Connections.Item(-1), nullptr);
  EXPECT_EQ(recording->Connections.Item(2)->Controls.Count(), 2);
  EXPECT_EQ(recording->Controls.Item(0)->dwControlID, kMuxId);
  EXPECT_EQ(recording->Controls.Item(1), nullptr);
}

// Of these numbers only 1 has a name; the others show the number itself. 65535 is the largest WORD
// and must print unsigned, not as -1.
TEST_F(AMixer, TheManufacturerTextAndTheDeviceProperties) {
  struct Case {
    WORD mid;
    const char *text;
  };
  for (const Case c : {Case{1, "Microsoft"}, Case{2, "2 = Unknown"},
                       Case{0, "0 = Unknown"}, Case{65535, "65535 = Unknown"}}) {
    VirtualMixerDevice d = TypicalCard();
    d.mid = c.mid;
    d.pid = 77;
    d.driverVersion = 0x0502;
    Install({d});
    TAudioMixer mixer;
    EXPECT_EQ(mixer.Manufacturer(), c.text) << c.mid;
    EXPECT_EQ(mixer.ProductId(), 77);
    EXPECT_EQ(mixer.DriverVersion(), 0x0502u);
    EXPECT_EQ(mixer.ProductName(), "Typical Card");
  }
}

TEST_F(AMixer, AnIndexOutsideTheDevicesChangesNothing) {
  VirtualMixerDevice other = TypicalCard();
  other.name = "Other Card";
  VirtualMixer &card = Install({TypicalCard(), other});
  TAudioMixer mixer;
  card.ClearLog();
  // 2 is the first index past the two devices. A refused index leaves the open device alone: not
  // even a close may be logged.
  for (int id : {5, 2, -1}) {
    mixer.SetMixerId(id);
    EXPECT_EQ(mixer.MixerId(), 0);
    EXPECT_EQ(mixer.ProductName(), "Typical Card");
    EXPECT_NE(mixer.Destinations()->Item(1), nullptr);
  }
  EXPECT_TRUE(card.Log().empty());

  mixer.SetMixerId(1);
  EXPECT_EQ(mixer.MixerId(), 1);
  EXPECT_EQ(mixer.ProductName(), "Other Card");
  // The switch closes the old device, so only one is open at a time.
  EXPECT_EQ(card.OpenCount(0), 0);
  EXPECT_EQ(card.OpenCount(1), 1);
  // Writing the open index closes and opens again.
  card.ClearLog();
  mixer.SetMixerId(1);
  ASSERT_GE(card.Log().size(), 2u);
  EXPECT_EQ(card.Log()[0].call, MixerCall::Close);
  EXPECT_EQ(card.Log()[1].call, MixerCall::Open);
  EXPECT_EQ(card.OpenCount(1), 1);
}

// The first two tries ask for notifications, the third does without. One failure therefore still
// gives a mixer with events, while two give one that reads its lines but reports no changes.
TEST_F(AMixer, TheOpenIsTriedTwiceWithNotificationsThenWithout) {
  struct Case {
    int failures;
    bool notifies;
  };
  for (const Case c : {Case{1, true}, Case{2, false}}) {
    VirtualMixer &card = Install({TypicalCard()});
    card.Fail(MixerCall::Open, MMSYSERR_ALLOCATED, {}, c.failures);
    TAudioMixer mixer;
    int changes = 0;
    mixer.SetOnControlChange([&](QObject *, int, int) { ++changes; });
    EXPECT_EQ(mixer.MixerId(), 0);
    ASSERT_EQ(Calls(card, MixerCall::Open), c.failures + 1);
    EXPECT_EQ(card.Log()[1].flags, CALLBACK_WINDOW);
    // The opens begin at entry 1 of the log, so 1 + failures is the one that worked: entry 2 after
    // one failure, entry 3 after two.
    EXPECT_EQ(card.Log()[1 + c.failures].callback != 0, c.notifies);
    EXPECT_EQ(mixer.Destinations()->Item(1)->Connections.Count(), 3);
    card.PostChange(0, MM_MIXM_CONTROL_CHANGE, kMuxId);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, c.notifies ? 1 : 0);
  }
}

// Device 0 has been closed by the time the tries for device 1 run out, so nothing is left open.
// The tree is emptied, while name and manufacturer stay those of the device that was open last,
// not those of device 1 with its mid of 9.
TEST_F(AMixer, WhenEveryOpenFailsTheMixerIsClosedAndKeepsTheLastProperties) {
  VirtualMixerDevice other = TypicalCard();
  other.name = "Other Card";
  other.mid = 9;
  VirtualMixer &card = Install({TypicalCard(), other});
  TAudioMixer mixer;
  card.Fail(MixerCall::Open, MMSYSERR_NODRIVER);
  mixer.SetMixerId(1);
  EXPECT_EQ(Calls(card, MixerCall::Open), 4); // the first open, then three tries
  EXPECT_EQ(mixer.MixerId(), -1);
  ASSERT_NE(mixer.Destinations(), nullptr);
  EXPECT_EQ(mixer.Destinations()->Count(), 0);
  EXPECT_EQ(mixer.ProductName(), "Typical Card");
  EXPECT_EQ(mixer.Manufacturer(), "Microsoft");
  EXPECT_FALSE(Read(mixer, 1, 0).exists);
  EXPECT_EQ(card.OpenCount(0), 0);
}

// Indexes count the lines that could be read, not the device's own numbers: with destination 0
// failing, Recording is 0 and Third is 1; with source 1 failing, CD Audio is connection 1. A
// failed control query keeps the line but without controls. The microphone still reads as
// unselected, since that comes from the recording destination's list.
TEST_F(AMixer, FailedLineQueriesLeaveLinesOutAndFailedControlQueriesLeaveThemEmpty) {
  VirtualMixerDevice d = TypicalCard();
  d.tree.destinations.push_back(Line("Third", 1, {}));
  VirtualMixer &card = Install({d});
  card.Fail(MixerCall::GetLineInfo, MMSYSERR_ERROR, [](const MixerCallRecord &r) {
    return r.flags == MIXER_GETLINEINFOF_DESTINATION && r.destination == 0;
  });
  card.Fail(MixerCall::GetLineInfo, MIXERR_INVALLINE, [](const MixerCallRecord &r) {
    return r.flags == MIXER_GETLINEINFOF_SOURCE && r.destination == 1 && r.source == 1;
  });
  card.Fail(MixerCall::GetLineControls, MMSYSERR_ERROR,
            [](const MixerCallRecord &r) { return r.lineId == 100; });
  TAudioMixer mixer;
  // Destination 0 is left out: the recording destination moves up.
  auto *recording = mixer.Destinations()->Item(0);
  ASSERT_NE(recording, nullptr);
  EXPECT_STREQ(recording->LineInfo.szName, "Recording");
  EXPECT_STREQ(mixer.Destinations()->Item(1)->LineInfo.szName, "Third");
  EXPECT_EQ(mixer.Destinations()->Item(2), nullptr);
  ASSERT_EQ(recording->Connections.Count(), 2);
  EXPECT_STREQ(recording->Connections.Item(1)->LineInfo.szName, "CD Audio");
  EXPECT_EQ(recording->Connections.Item(0)->Controls.Count(), 0);
  const Volume mic = Read(mixer, 0, 0);
  EXPECT_TRUE(mic.exists);
  EXPECT_EQ(mic.Left, -1);
  EXPECT_TRUE(mic.VolumeDisabled);
  EXPECT_EQ(mic.Mute, 0) << "its selection entry still reads";
  EXPECT_TRUE(mic.IsSelect);
}

// Left and right are the first two values, or one value twice if the control is uniform or the
// line has a single channel. Stereo says whether they were read separately and does not simply
// follow the channel count, as the uniform case on a 2-channel line shows. A disabled control is
// still read: 7 and 8 come back with VolumeDisabled set.
TEST_F(AMixer, ReadsUniformAndNonUniformVolumes) {
  struct Case {
    const char *what;
    DWORD flags;
    DWORD lineChannels;
    std::vector<DWORD> values;
    int left, right;
    bool stereo, disabled;
  };
  const std::vector<Case> cases = {
      {"uniform stereo", MIXERCONTROL_CONTROLF_UNIFORM, 2, {3000}, 3000, 3000, false, false},
      {"two channels", 0, 2, {1000, 2000}, 1000, 2000, true, false},
      {"mono line", 0, 1, {4000}, 4000, 4000, false, false},
      {"disabled", MIXERCONTROL_CONTROLF_DISABLED, 2, {7, 8}, 7, 8, true, true},
      {"four channels", 0, 4, {1, 2, 3, 4}, 1, 2, true, false},
  };
  for (const Case &c : cases) {
    VirtualMixerDevice d;
    MixerLineNode rec = Line("Recording", 2, {});
    rec.sources = {Line("In", c.lineChannels,
                        {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, c.flags, c.values)})};
    d.tree.destinations = {Line("Playback", 2, {}), rec};
    Install({d});
    TAudioMixer mixer;
    const Volume v = Read(mixer, 1, 0);
    EXPECT_TRUE(v.exists) << c.what;
    EXPECT_EQ(v.Left, c.left) << c.what;
    EXPECT_EQ(v.Right, c.right) << c.what;
    EXPECT_EQ(v.Stereo, c.stereo) << c.what;
    EXPECT_EQ(v.VolumeDisabled, c.disabled) << c.what;
    EXPECT_EQ(v.Mute, -1) << c.what << ": no mute control, no list";
    EXPECT_TRUE(v.MuteDisabled) << c.what;
    EXPECT_FALSE(v.IsSelect) << c.what;
  }
}

// Control 10 is passed over unread for its flag and 11 fails, so 12 supplies the 21 and 22; 13 has
// no effect though it would read as well.
TEST_F(AMixer, TheFirstVolumeControlThatReadsCounts) {
  VirtualMixerDevice d;
  MixerLineNode rec = Line("Recording", 2, {});
  rec.sources = {Line("In", 2,
                      {Control(MIXERCONTROL_CONTROLTYPE_VOLUME,
                               MIXERCONTROL_CONTROLF_MULTIPLE, {1, 1}, 10),
                       Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, {11, 12}, 11),
                       Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, {21, 22}, 12),
                       Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, {31, 32}, 13)})};
  d.tree.destinations = {Line("Playback", 2, {}), rec};
  VirtualMixer &card = Install({d});
  card.Fail(MixerCall::GetControlDetails, MMSYSERR_ERROR,
            [](const MixerCallRecord &r) { return r.controlId == 11; });
  TAudioMixer mixer;
  const Volume v = Read(mixer, 1, 0);
  EXPECT_EQ(v.Left, 21);
  EXPECT_EQ(v.Right, 22);
  EXPECT_EQ(Calls(card, MixerCall::GetControlDetails, 10), 0) << "multiple-item skipped";
}

TEST_F(AMixer, DestinationAndSourceIndexesOutOfRange) {
  Install({TypicalCard()});
  TAudioMixer mixer;
  // Each pair is just outside the range: destination 2 of 0 to 1, destination -1, connection 3 of
  // 0 to 2, and connection -2, one below the -1 that means the destination line.
  for (auto [dest, conn] : {std::pair{2, -1}, std::pair{-1, -1}, std::pair{1, 3},
                            std::pair{1, -2}}) {
    Volume v = Read(mixer, dest, conn);
    EXPECT_FALSE(v.exists) << dest << "," << conn;
    EXPECT_EQ(v.Left, -1) << "outputs are preset before the lookup";
    EXPECT_FALSE(mixer.SetLineVolume(dest, conn, 1, 1, 1));
  }
  // Connection -1 is the destination line itself.
  const Volume playback = Read(mixer, 0, -1);
  EXPECT_TRUE(playback.exists);
  EXPECT_EQ(playback.Left, 40000);
  EXPECT_EQ(playback.Right, 41000);
  EXPECT_EQ(playback.Mute, 0);
  EXPECT_FALSE(playback.MuteDisabled);
}

// In a write, -1 leaves the value alone for Left and Mute, but for Right it means the same as
// Left. With Left at -1 the Right value is ignored, so the 5 is not written, and the call still
// returns true.
TEST_F(AMixer, SettingVolumeWithRightMinusOneWritesBothChannels) {
  VirtualMixer &card = Install({TypicalCard()});
  TAudioMixer mixer;
  EXPECT_TRUE(mixer.SetLineVolume(1, 0, 30000, -1, -1));
  EXPECT_EQ(card.Values(0, kMicVolumeId), (std::vector<DWORD>{30000, 30000}));
  EXPECT_TRUE(mixer.SetLineVolume(1, 0, 100, 200, -1));
  EXPECT_EQ(card.Values(0, kMicVolumeId), (std::vector<DWORD>{100, 200}));
  const Volume v = Read(mixer, 1, 0);
  EXPECT_EQ(v.Left, 100);
  EXPECT_EQ(v.Right, 200);
  // Left -1 and Mute -1 write nothing at all.
  card.ClearLog();
  EXPECT_TRUE(mixer.SetLineVolume(1, 0, -1, 5, -1));
  EXPECT_EQ(Calls(card, MixerCall::SetControlDetails), 0);
  EXPECT_EQ(card.Values(0, kMicVolumeId), (std::vector<DWORD>{100, 200}));
}

// For a line without a mute control, Mute carries the selection and 1 means selected. In a MUX,
// selecting the microphone clears the others, {0, 1, 0} to {1, 0, 0}; in a MIXER they stay, {0, 1,
// 1} to {1, 1, 1}.
TEST_F(AMixer, SelectingASourceInSingleAndMultipleSelectLists) {
  struct Case {
    DWORD type;
    std::vector<DWORD> before;
    std::vector<DWORD> after;
  };
  for (const Case &c : {Case{MIXERCONTROL_CONTROLTYPE_MUX, {0, 1, 0}, {1, 0, 0}},
                        Case{MIXERCONTROL_CONTROLTYPE_MIXER, {0, 1, 1}, {1, 1, 1}}}) {
    VirtualMixerDevice d = TypicalCard();
    d.tree.destinations[1].controls = {
        List(c.type, MIXERCONTROL_CONTROLF_UNIFORM, {100, 101, 102}, c.before, kMuxId)};
    VirtualMixer &card = Install({d});
    TAudioMixer mixer;
    EXPECT_EQ(Read(mixer, 1, 0).Mute, 0);
    EXPECT_TRUE(mixer.SetLineVolume(1, 0, 9000, 9000, 1));
    EXPECT_EQ(card.Values(0, kMuxId), c.after) << std::hex << c.type;
    EXPECT_EQ(card.Values(0, kMicVolumeId), (std::vector<DWORD>{9000, 9000}));
    const Volume v = Read(mixer, 1, 0);
    EXPECT_EQ(v.Mute, 1);
    EXPECT_TRUE(v.IsSelect);
    EXPECT_FALSE(v.MuteDisabled);
  }
}

// Reading and writing search differently. Reading Line In, id 101, passes list 40, which lacks it,
// and ends at 41. Writing stops at the first MIXER or MUX list, 41, although 40 and 42 do name the
// microphone. The call returns true even so, so its result does not tell whether a source was
// selected.
TEST_F(AMixer, OnlyTheFirstMixerOrMuxListIsWrittenAndADisabledListSaysSo) {
  VirtualMixerDevice d = TypicalCard();
  d.tree.destinations[1].controls = {
      List(0x70010000, MIXERCONTROL_CONTROLF_UNIFORM, {100}, {0}, 40),
      List(MIXERCONTROL_CONTROLTYPE_MUX,
           MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_DISABLED, {101, 102},
           {1, 0}, 41),
      List(MIXERCONTROL_CONTROLTYPE_MUX, MIXERCONTROL_CONTROLF_UNIFORM, {100, 101},
           {0, 1}, 42)};
  VirtualMixer &card = Install({d});
  TAudioMixer mixer;
  // Reading takes the first list of any kind that names the line.
  const Volume lineIn = Read(mixer, 1, 1);
  EXPECT_EQ(lineIn.Mute, 1);
  EXPECT_TRUE(lineIn.MuteDisabled);
  EXPECT_TRUE(mixer.SetLineVolume(1, 0, -1, -1, 1));
  // The microphone is not in list 41, the first MUX: nothing is written.
  EXPECT_EQ(card.Values(0, 40), (std::vector<DWORD>{0}));
  EXPECT_EQ(card.Values(0, 42), (std::vector<DWORD>{0, 1}));
  EXPECT_EQ(Calls(card, MixerCall::SetControlDetails), 0);
}

// Without the uniform flag the list has a value for each item and channel: 3 items on a 2-channel
// line make 6. Selecting the microphone clears the two 1s that Line In had, as in the uniform MUX.
TEST_F(AMixer, ANonUniformListIsSearchedOverAllItsEntries) {
  VirtualMixerDevice d = TypicalCard();
  d.tree.destinations[1].controls = {
      List(MIXERCONTROL_CONTROLTYPE_MUX, 0, {100, 101, 102}, {0, 0, 1, 1, 0, 0}, kMuxId)};
  VirtualMixer &card = Install({d});
  TAudioMixer mixer;
  EXPECT_EQ(Read(mixer, 1, 1).Mute, 1);
  const Volume cd = Read(mixer, 1, 2);
  EXPECT_EQ(cd.Mute, 1) << "own mute control";
  // The microphone is the first item; Line In the second.
  EXPECT_EQ(Read(mixer, 1, 0).Mute, 0);
  EXPECT_TRUE(mixer.SetLineVolume(1, 0, -1, -1, 1));
  EXPECT_EQ(card.Values(0, kMuxId), (std::vector<DWORD>{0, 1, 0, 0, 0, 0}));
}

// Here Mute is a real mute and 1 means silent, which IsSelect being false tells the caller; for
// the microphone the same 1 would mean selected. Writing Mute 0 therefore unmutes the CD and must
// not touch the list, where Line In stays selected.
TEST_F(AMixer, ASourceWithItsOwnMuteControlLeavesTheListAlone) {
  VirtualMixer &card = Install({TypicalCard()});
  TAudioMixer mixer;
  card.ClearLog();
  const Volume cd = Read(mixer, 1, 2);
  EXPECT_EQ(cd.Mute, 1);
  EXPECT_FALSE(cd.IsSelect);
  EXPECT_FALSE(cd.MuteDisabled);
  EXPECT_EQ(cd.Left, 5000);
  EXPECT_EQ(Calls(card, MixerCall::GetControlDetails, kMuxId), 0);

  EXPECT_TRUE(mixer.SetLineVolume(1, 2, 10, 20, 0));
  EXPECT_EQ(card.Values(0, kCdMuteId), (std::vector<DWORD>{0}));
  EXPECT_EQ(card.Values(0, kMuxId), (std::vector<DWORD>{0, 1, 0}));
  EXPECT_EQ(Calls(card, MixerCall::GetControlDetails, kMuxId), 0);
}

// A missing volume control does not stop the selection: the 1234 is dropped, and the list gets the
// only write.
TEST_F(AMixer, ALineWithoutVolumeControlReadsMinusOneAndStillSelects) {
  VirtualMixerDevice d = TypicalCard();
  d.tree.destinations[1].sources[0].controls.clear();
  VirtualMixer &card = Install({d});
  TAudioMixer mixer;
  const Volume v = Read(mixer, 1, 0);
  EXPECT_TRUE(v.exists);
  EXPECT_EQ(v.Left, -1);
  EXPECT_EQ(v.Right, -1);
  EXPECT_TRUE(v.VolumeDisabled);
  card.ClearLog();
  EXPECT_TRUE(mixer.SetLineVolume(1, 0, 1234, 1234, 1));
  ASSERT_EQ(Calls(card, MixerCall::SetControlDetails), 1);
  EXPECT_EQ(Calls(card, MixerCall::SetControlDetails, kMuxId), 1);
  EXPECT_EQ(card.Values(0, kMuxId), (std::vector<DWORD>{1, 0, 0}));

  // The destination itself has neither volume nor mute: nothing is written.
  card.ClearLog();
  EXPECT_TRUE(mixer.SetLineVolume(1, -1, 1234, 1234, 1));
  EXPECT_EQ(Calls(card, MixerCall::SetControlDetails), 0);
}

// Posted changes wait in the event queue: the handlers run inside processEvents, not inside
// PostChange. Since the mixer's own writes are reported as well, a handler that writes a volume
// back will be called again for its own change.
TEST_F(AMixer, ChangeNotificationsReachTheEventsOnTheOwnersThread) {
  VirtualMixer &card = Install({TypicalCard()});
  TAudioMixer mixer;
  struct Event {
    QObject *sender;
    int handle, id;
    bool line;
  };
  std::vector<Event> events;
  mixer.SetOnControlChange(
      [&](QObject *s, int h, int id) { events.push_back({s, h, id, false}); });
  mixer.SetOnLineChange(
      [&](QObject *s, int h, int id) { events.push_back({s, h, id, true}); });
  card.PostChange(0, MM_MIXM_CONTROL_CHANGE, kMicVolumeId);
  card.PostChange(0, MM_MIXM_LINE_CHANGE, 100);
  EXPECT_TRUE(events.empty());
  QCoreApplication::processEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].sender, &mixer);
  EXPECT_EQ(events[0].handle, int(mixer.MixerHandle()));
  EXPECT_EQ(events[0].id, int(kMicVolumeId));
  EXPECT_FALSE(events[0].line);
  EXPECT_EQ(events[1].id, 100);
  EXPECT_TRUE(events[1].line);

  // The device reports the component's own writes too.
  events.clear();
  mixer.SetLineVolume(1, 0, 5, 5, -1);
  QCoreApplication::processEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, int(kMicVolumeId));
}

TEST_F(AMixer, TheDestructorAndTheParentClose) {
  VirtualMixer &card = Install({TypicalCard()});
  {
    TAudioMixer mixer;
    EXPECT_EQ(card.OpenCount(0), 1);
  }
  EXPECT_EQ(card.OpenCount(0), 0);
  auto owner = std::make_unique<QObject>();
  // The parent deletes it, so it must not be deleted by hand; after owner.reset() this pointer is
  // dangling.
  auto *owned = new TAudioMixer(owner.get());
  EXPECT_EQ(owned->parent(), owner.get());
  EXPECT_EQ(card.OpenCount(0), 1);
  owner.reset();
  EXPECT_EQ(card.OpenCount(0), 0);
}

} // namespace
