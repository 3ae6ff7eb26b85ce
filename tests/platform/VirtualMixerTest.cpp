#include "platform/Mixer.h"
#include "platform/MixerBackend.h"
#include "platform/virtual/VirtualMixer.h"
#include "support/Services.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::virtualcard;

namespace {

// The type is left at the node's default, which the tests read back as a volume control with a
// maximum of 65535.
MixerControlNode Volume(DWORD flags, std::vector<DWORD> values, DWORD id) {
  MixerControlNode c;
  c.id = id;
  c.flags = flags;
  c.values = std::move(values);
  return c;
}

// Builds one list item per line id. The id goes in as the first member of the item's text and
// comes back as dwParam1, so a caller can tell which source an item selects. The MULTIPLE flag is
// added here, so passing 0 gives a list with that flag alone.
MixerControlNode Mux(DWORD flags, std::vector<DWORD> lineIds, DWORD id) {
  MixerControlNode c;
  c.id = id;
  c.type = MIXERCONTROL_CONTROLTYPE_MUX;
  c.flags = flags | MIXERCONTROL_CONTROLF_MULTIPLE;
  c.items = static_cast<DWORD>(lineIds.size());
  for (DWORD l : lineIds)
    c.texts.push_back({l, 0, "entry " + std::to_string(l)});
  // An item is either off (0) or on (1).
  c.maximum = 1;
  return c;
}

// Playback without controls; recording (stereo) with a uniform MUX (id 1)
// and a non-uniform one (id 2) over two sources: a stereo volume (id 3)
// and a uniform one (id 4).
VirtualMixerDevice Card() {
  VirtualMixerDevice d;
  d.name = "Card";
  MixerLineNode playback;
  playback.name = "Playback";
  MixerLineNode recording;
  recording.name = "Recording";
  recording.controls = {Mux(MIXERCONTROL_CONTROLF_UNIFORM, {7, 8}, 1), Mux(0, {7, 8}, 2)};
  MixerLineNode mic;
  mic.id = 7;
  mic.name = "Microphone";
  // One value per channel: 10 for the first, 20 for the second.
  mic.controls = {Volume(0, {10, 20}, 3)};
  MixerLineNode line;
  line.id = 8;
  line.name = "Line";
  // A uniform control shares one value between the channels, so its list has a single entry.
  line.controls = {Volume(MIXERCONTROL_CONTROLF_UNIFORM, {30}, 4)};
  // The position here is the source index that callers use: the microphone is source 0, the line
  // input source 1.
  recording.sources = {mic, line};
  d.tree.destinations = {playback, recording};
  return d;
}

class VirtualMixerCalls : public testing::Test {
protected:
  // As a member it is built before SetUp and destroyed after TearDown, so it spans both the
  // installing of the card and the closing of the handle.
  const qmtest::ReplacedServices services_;

  void SetUp() override {
    auto card = std::make_unique<VirtualMixer>(std::vector{Card()});
    // The pointer has to be taken before the move below, which leaves the local unique_ptr empty.
    card_ = card.get();
    InstallMixerBackend(std::move(card));
    ASSERT_EQ(mixerOpen(&handle_, 0, 0, 0, 0), MMSYSERR_NOERROR);
  }
  void TearDown() override { mixerClose(handle_); }

  // Writes the size field itself, so tests can reset the record with {} between calls. A test of a
  // wrong size has to call mixerGetLineInfoA directly.
  MMRESULT Line(MIXERLINE &line, DWORD flags) {
    line.cbStruct = sizeof(MIXERLINE);
    return mixerGetLineInfoA(handle_, &line, flags);
  }

  // Makes room for channels times items, counting 0 items as one: Read(2, 2, 2, v) passes four
  // records, Read(3, 2, 0, v) two. The output is refilled even when the call fails, so its content
  // means something only after a successful result.
  MMRESULT Read(DWORD id, DWORD channels, DWORD items, std::vector<DWORD> &values) {
    std::vector<MIXERCONTROLDETAILS_UNSIGNED> raw(channels * (items ? items : 1));
    MIXERCONTROLDETAILS d{sizeof(MIXERCONTROLDETAILS), id, channels, items,
                          sizeof(MIXERCONTROLDETAILS_UNSIGNED), raw.data()};
    const MMRESULT r = mixerGetControlDetailsA(handle_, &d, MIXER_GETCONTROLDETAILSF_VALUE);
    values.clear();
    for (auto v : raw)
      values.push_back(v.dwValue);
    return r;
  }

  // The array is as long as the given list, so the caller must supply channels times items
  // numbers, or one per channel when items is 0.
  MMRESULT Write(DWORD id, DWORD channels, DWORD items, std::vector<DWORD> values) {
    std::vector<MIXERCONTROLDETAILS_UNSIGNED> raw;
    for (DWORD v : values)
      raw.push_back({v});
    MIXERCONTROLDETAILS d{sizeof(MIXERCONTROLDETAILS), id, channels, items,
                          sizeof(MIXERCONTROLDETAILS_UNSIGNED), raw.data()};
    return mixerSetControlDetails(handle_, &d, MIXER_SETCONTROLDETAILSF_VALUE);
  }

  // Does not own the card; the backend slot does after SetUp.
  VirtualMixer *card_ = nullptr;
  HMIXER handle_ = 0;
};

TEST_F(VirtualMixerCalls, LinesByDestinationSourceAndId) {
  MIXERLINE line{};
  line.dwDestination = 1;
  ASSERT_EQ(Line(line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_NOERROR);
  EXPECT_STREQ(line.szName, "Recording");
  // The tree gives this destination no id of its own; 0xFFFF0001 is the id expected for
  // destination 1.
  EXPECT_EQ(line.dwLineID, 0xFFFF0001u);
  EXPECT_EQ(line.cConnections, 2u);
  EXPECT_EQ(line.cControls, 2u);
  EXPECT_EQ(line.fdwLine & MIXERLINE_LINEF_SOURCE, 0u);

  line = {};
  line.dwDestination = 1;
  line.dwSource = 1;
  ASSERT_EQ(Line(line, MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
  EXPECT_STREQ(line.szName, "Line");
  EXPECT_EQ(line.dwLineID, 8u);
  EXPECT_NE(line.fdwLine & MIXERLINE_LINEF_SOURCE, 0u);
  EXPECT_EQ(line.cConnections, 0u);

  line = {};
  line.dwLineID = 7;
  ASSERT_EQ(Line(line, MIXER_GETLINEINFOF_LINEID), MMSYSERR_NOERROR);
  EXPECT_STREQ(line.szName, "Microphone");
  EXPECT_EQ(line.dwDestination, 1u);
  EXPECT_EQ(line.dwSource, 0u);

  struct Bad {
    DWORD flags, destination, source, lineId;
    MMRESULT result;
  };
  // The cases in turn: one past the last destination, a source of a destination that has none, one
  // past the last source, an id that is not in the tree, and an unknown query flag.
  for (const Bad b : {Bad{MIXER_GETLINEINFOF_DESTINATION, 2, 0, 0, MIXERR_INVALLINE},
                      Bad{MIXER_GETLINEINFOF_SOURCE, 0, 0, 0, MIXERR_INVALLINE},
                      Bad{MIXER_GETLINEINFOF_SOURCE, 1, 2, 0, MIXERR_INVALLINE},
                      Bad{MIXER_GETLINEINFOF_LINEID, 0, 0, 99, MIXERR_INVALLINE},
                      Bad{9, 0, 0, 0, MMSYSERR_INVALFLAG}}) {
    line = {};
    line.dwDestination = b.destination;
    line.dwSource = b.source;
    line.dwLineID = b.lineId;
    EXPECT_EQ(Line(line, b.flags), b.result) << b.flags << " " << b.destination;
  }
  line = {};
  // Set by hand and passed directly, because Line would overwrite it with the right size.
  line.cbStruct = 164;
  EXPECT_EQ(mixerGetLineInfoA(handle_, &line, 0), MMSYSERR_INVALPARAM);
}

TEST_F(VirtualMixerCalls, LongNamesAreCutWithoutSplittingACharacter) {
  // 62 ASCII bytes and then a two-byte character would end on byte 64.
  card_->Tree(0).destinations[0].name = std::string(62, 'a') + "\xC3\xA9z";
  MIXERLINE line{};
  ASSERT_EQ(Line(line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_NOERROR);
  // The field has 64 bytes including the terminator, so 63 are usable. Byte 63 would be the first
  // half of the two-byte character, so the whole character goes and 62 remain.
  EXPECT_EQ(std::string(line.szName), std::string(62, 'a'));
  // The short name field has 16 bytes, one of them for the terminator.
  EXPECT_EQ(std::strlen(line.szShortName), 15u);
}

TEST_F(VirtualMixerCalls, ControlsAllByIdAndByType) {
  std::vector<MIXERCONTROL> records(2);
  MIXERLINECONTROLS q{sizeof(MIXERLINECONTROLS), 0xFFFF0001, {0}, 2, sizeof(MIXERCONTROL),
                      records.data()};
  ASSERT_EQ(mixerGetLineControlsA(handle_, &q, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
  EXPECT_EQ(records[0].dwControlID, 1u);
  EXPECT_EQ(records[0].cMultipleItems, 2u);
  // Control 2 was built with flags 0, so MULTIPLE is the one flag left and UNIFORM must be absent.
  EXPECT_EQ(records[1].fdwControl, MIXERCONTROL_CONTROLF_MULTIPLE);
  // The count must match the line's two controls; asking for all with room for one is refused
  // rather than cut short.
  q.cControls = 1;
  EXPECT_EQ(mixerGetLineControlsA(handle_, &q, MIXER_GETLINECONTROLSF_ALL),
            MMSYSERR_INVALPARAM);

  q.dwControlID = 4;
  // A query by control id takes no line from the caller. It finds the line and writes it back,
  // here 8 for control 4.
  q.dwLineID = 0;
  ASSERT_EQ(mixerGetLineControlsA(handle_, &q, MIXER_GETLINECONTROLSF_ONEBYID),
            MMSYSERR_NOERROR);
  EXPECT_EQ(q.dwLineID, 8u);
  EXPECT_EQ(records[0].dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(records[0].Bounds.dwMaximum, 65535u);

  q.dwLineID = 7;
  q.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
  EXPECT_EQ(mixerGetLineControlsA(handle_, &q, MIXER_GETLINECONTROLSF_ONEBYTYPE),
            MIXERR_INVALCONTROL);
  // The same query has just failed with MIXERR_INVALCONTROL, so the different result shows that
  // the record size is checked before the control is looked up.
  q.cbmxctrl = 144;
  EXPECT_EQ(mixerGetLineControlsA(handle_, &q, MIXER_GETLINECONTROLSF_ONEBYTYPE),
            MMSYSERR_INVALPARAM);
}

TEST_F(VirtualMixerCalls, ValuesReadAndWrittenPerChannelAndItem) {
  std::vector<DWORD> v;
  ASSERT_EQ(Read(3, 2, 0, v), MMSYSERR_NOERROR);
  EXPECT_EQ(v, (std::vector<DWORD>{10, 20}));
  ASSERT_EQ(Read(3, 1, 0, v), MMSYSERR_NOERROR) << "one channel reads the first";
  EXPECT_EQ(v, (std::vector<DWORD>{10}));
  EXPECT_EQ(Read(4, 2, 0, v), MMSYSERR_INVALPARAM) << "a uniform control has one";
  EXPECT_EQ(Read(1, 1, 0, v), MMSYSERR_INVALPARAM) << "a list has its items";
  // The list has two items, so a count of three is refused.
  EXPECT_EQ(Read(1, 1, 3, v), MMSYSERR_INVALPARAM);
  EXPECT_EQ(Read(99, 1, 0, v), MIXERR_INVALCONTROL);

  ASSERT_EQ(Write(3, 1, 0, {500}), MMSYSERR_NOERROR);
  EXPECT_EQ(card_->Values(0, 3), (std::vector<DWORD>{500, 500}));
  // 65536 is one above the maximum. The first channel's value would be valid by itself, but the
  // write is all or nothing, so both channels keep 500.
  EXPECT_EQ(Write(3, 2, 0, {1, 65536}), MIXERR_INVALVALUE);
  EXPECT_EQ(card_->Values(0, 3), (std::vector<DWORD>{500, 500}));

  // The non-uniform list: item after item, each with both channels.
  ASSERT_EQ(Write(2, 2, 2, {0, 1, 1, 0}), MMSYSERR_NOERROR);
  ASSERT_EQ(Read(2, 2, 2, v), MMSYSERR_NOERROR);
  EXPECT_EQ(v, (std::vector<DWORD>{0, 1, 1, 0}));
  // Reading one channel of the list takes the first value of each item: from {0, 1} and {1, 0}
  // come 0 and 1.
  ASSERT_EQ(Read(2, 1, 2, v), MMSYSERR_NOERROR);
  EXPECT_EQ(v, (std::vector<DWORD>{0, 1}));

  std::vector<MIXERCONTROLDETAILS_LISTTEXT> texts(4);
  MIXERCONTROLDETAILS d{sizeof(MIXERCONTROLDETAILS), 2, 2, 2,
                        sizeof(MIXERCONTROLDETAILS_LISTTEXT), texts.data()};
  ASSERT_EQ(mixerGetControlDetailsA(handle_, &d, MIXER_GETCONTROLDETAILSF_LISTTEXT),
            MMSYSERR_NOERROR);
  EXPECT_EQ(texts[1].dwParam1, 7u);
  EXPECT_EQ(texts[2].dwParam1, 8u);
  EXPECT_STREQ(texts[3].szName, "entry 8");
  d.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  EXPECT_EQ(mixerGetControlDetailsA(handle_, &d, MIXER_GETCONTROLDETAILSF_LISTTEXT),
            MMSYSERR_INVALPARAM);
  // A volume has no items and therefore no texts to return, although the record size is right.
  d = {sizeof(MIXERCONTROLDETAILS), 3, 1, 0, sizeof(MIXERCONTROLDETAILS_LISTTEXT),
       texts.data()};
  EXPECT_EQ(mixerGetControlDetailsA(handle_, &d, MIXER_GETCONTROLDETAILSF_LISTTEXT),
            MIXERR_INVALCONTROL);
}

TEST_F(VirtualMixerCalls, OpenCloseAndHandles) {
  HMIXER other = 0;
  EXPECT_EQ(mixerOpen(&other, 1, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(mixerOpen(&other, 0, 0, 0, 0x8), MMSYSERR_INVALFLAG);
  // Asking for window messages without giving a window is refused.
  EXPECT_EQ(mixerOpen(&other, 0, 0, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
  EXPECT_EQ(mixerOpen(nullptr, 0, 0, 0, 0), MMSYSERR_INVALPARAM);
  ASSERT_EQ(mixerOpen(&other, 0, 0, 0, 0), MMSYSERR_NOERROR);
  EXPECT_NE(other, handle_);
  // The fixture's own handle counts too, hence 2.
  EXPECT_EQ(card_->OpenCount(0), 2);
  EXPECT_EQ(mixerClose(other), MMSYSERR_NOERROR);
  EXPECT_EQ(mixerClose(other), MMSYSERR_INVALHANDLE);
  MIXERLINE line{};
  // Flag value 0 asks by destination. It still works through the fixture's handle, so closing one
  // handle leaves the others of the same device open.
  EXPECT_EQ(Line(line, 0), MMSYSERR_NOERROR);
  line.cbStruct = sizeof(MIXERLINE);
  EXPECT_EQ(mixerGetLineInfoA(other, &line, 0), MMSYSERR_INVALHANDLE);
  // A stale handle never reaches a newer device.
  HMIXER newer = 0;
  ASSERT_EQ(mixerOpen(&newer, 0, 0, 0, 0), MMSYSERR_NOERROR);
  EXPECT_NE(newer, other);
  mixerClose(newer);

  MIXERCAPS caps{};
  EXPECT_EQ(mixerGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Card");
  EXPECT_EQ(caps.cDestinations, 2u);
  EXPECT_EQ(mixerGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(mixerGetDevCapsA(0, &caps, 40), MMSYSERR_INVALPARAM);
}

TEST_F(VirtualMixerCalls, FailuresAreCountedAndEveryCallIsLogged) {
  // Drops the fixture's mixerOpen from the log, so entry 0 is the first Read below.
  card_->ClearLog();
  // The filter limits the failure to control 3 and the last argument to one call. Reading control
  // 4 in between does not match, so it succeeds.
  card_->Fail(MixerCall::GetControlDetails, MMSYSERR_NOMEM,
              [](const MixerCallRecord &r) { return r.controlId == 3; }, 1);
  std::vector<DWORD> v;
  EXPECT_EQ(Read(3, 2, 0, v), MMSYSERR_NOMEM);
  EXPECT_EQ(Read(4, 1, 0, v), MMSYSERR_NOERROR);
  EXPECT_EQ(Read(3, 2, 0, v), MMSYSERR_NOERROR) << "only the next one failed";
  EXPECT_EQ(Write(4, 1, 0, {77}), MMSYSERR_NOERROR);
  ASSERT_EQ(card_->Log().size(), 4u);
  EXPECT_EQ(card_->Log()[0].result, MMSYSERR_NOMEM);
  EXPECT_EQ(card_->Log()[1].controlId, 4u);
  EXPECT_EQ(card_->Log()[3].call, MixerCall::SetControlDetails);
  EXPECT_EQ(card_->Log()[3].values, (std::vector<DWORD>{77}));
  // A refused write must be logged with its error as well.
  EXPECT_EQ(Write(4, 1, 0, {70000}), MIXERR_INVALVALUE);
  EXPECT_EQ(card_->Log().back().result, MIXERR_INVALVALUE);
}

TEST_F(VirtualMixerCalls, ChangesArePostedToEveryHandleWithACallback) {
  std::vector<std::pair<WPARAM, LPARAM>> got;
  // The callback writes to got, which is declared first so that it outlives the window.
  MessageWindow window([&](UINT msg, WPARAM w, LPARAM l) {
    if (msg == MM_MIXM_CONTROL_CHANGE)
      got.emplace_back(w, l);
    return LRESULT(0);
  });
  HMIXER notified = 0;
  // The fixture's handle was opened without a callback, so each change gives exactly one message,
  // carrying this handle and the control id.
  ASSERT_EQ(mixerOpen(&notified, 0, window.Handle(), 0, CALLBACK_WINDOW),
            MMSYSERR_NOERROR);
  ASSERT_EQ(Write(3, 2, 0, {1, 2}), MMSYSERR_NOERROR); // through the other handle
  // Changes the card directly instead of through a handle; this must notify as well.
  card_->SetValues(0, 4, {9});
  // The messages are posted, not sent, so the callback runs when events are processed.
  QCoreApplication::processEvents();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<WPARAM, LPARAM>{notified, 3}));
  EXPECT_EQ(got[1], (std::pair<WPARAM, LPARAM>{notified, 4}));
  mixerClose(notified);
  // With the callback's handle closed, a further change must not reach the window.
  card_->PostChange(0, MM_MIXM_CONTROL_CHANGE, 4);
  QCoreApplication::processEvents();
  EXPECT_EQ(got.size(), 2u);
}

} // namespace
