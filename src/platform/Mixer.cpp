/*
 * Answers mixer calls in two layers. The public calls check pointers and record sizes, then pass
 * the request to the open device that the handle names. The Tree functions do the work common to
 * back ends: they find lines and controls in a MixerTree, check the shape of the request and fill
 * the caller's records. A write is only checked and expanded here into a MixerWrite; applying it
 * is left to the device.
 */
#include "platform/Mixer.h"

#include "platform/HandleTable.h"
#include "platform/MixerBackend.h"
#include "platform/pulse/PulseMixer.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace platform {
namespace {

BackendSlot<MixerBackend> &backends() {
  static BackendSlot<MixerBackend> b;
  return b;
}

// Shared by all the handle calls: mixerOpen adds a device, mixerClose removes it, and the queries
// look it up.
HandleTable<HMIXER, MixerDevice> &openDevices() {
  static HandleTable<HMIXER, MixerDevice> o;
  return o;
}

// Copies text into a fixed field, cut at a character boundary so that a
// UTF-8 sequence is never left half, always zero-terminated.
template <std::size_t N> void CopyName(char (&field)[N], std::string_view text) {
  // One byte is kept for the terminator. If the text is cut and the first byte left out is a
  // continuation byte, the cut moves back to the start of that character. With N = 16 and a
  // two-byte character at bytes 14 and 15, length goes from 15 to 14 and the whole character is
  // dropped. A text that fits is not shortened.
  std::size_t length = std::min(text.size(), N - 1);
  while (length > 0 && length < text.size() &&
         (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    --length;
  // Clearing the whole field supplies the terminator and leaves no old bytes behind the name.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), length);
}

// Points into the searched tree, so it is valid only while that tree is unchanged. A null line
// means no match, and source has a meaning only when isSource is set.
struct FoundLine {
  const MixerLineNode *line = nullptr;
  DWORD destination = 0;
  DWORD source = 0;
  bool isSource = false;
};

// Checks each destination before its sources, and the first match wins, so identifiers must be
// unique across both levels for a line to be reachable by its own.
FoundLine FindLine(const MixerTree &tree, DWORD lineId) {
  for (DWORD d = 0; d < tree.destinations.size(); ++d) {
    const auto &dest = tree.destinations[d];
    if (dest.id == lineId)
      return {&dest, d, 0, false};
    for (DWORD s = 0; s < dest.sources.size(); ++s)
      if (dest.sources[s].id == lineId)
        return {&dest.sources[s], d, s, true};
  }
  return {};
}

struct FoundControl {
  const MixerLineNode *line = nullptr;
  const MixerControlNode *control = nullptr;
};

// Searches the line's own controls first, then its sources in depth. The line returned is the one
// that holds the control, not the one the search began with, because the channel count is taken
// from it.
FoundControl FindControl(const MixerLineNode &line, DWORD controlId) {
  for (const auto &control : line.controls)
    if (control.id == controlId)
      return {&line, &control};
  for (const auto &source : line.sources)
    if (auto found = FindControl(source, controlId); found.control != nullptr)
      return found;
  return {};
}

FoundControl FindControl(const MixerTree &tree, DWORD controlId) {
  for (const auto &dest : tree.destinations)
    if (auto found = FindControl(dest, controlId); found.control != nullptr)
      return found;
  return {};
}

// The caller's record is both query and answer. The indexes in found are copies, so they survive
// the clearing of out.
void FillLine(MIXERLINE &out, const FoundLine &found) {
  const MixerLineNode &line = *found.line;
  const DWORD cbStruct = out.cbStruct;
  out = MIXERLINE{};
  out.cbStruct = cbStruct;
  out.dwDestination = found.destination;
  out.dwSource = found.source;
  out.dwLineID = line.id;
  // The source flag follows from the position in the tree, so a node's own flags need not carry
  // it.
  out.fdwLine = line.flags | (found.isSource ? MIXERLINE_LINEF_SOURCE : 0);
  out.dwComponentType = line.componentType;
  out.cChannels = line.channels;
  out.cConnections = found.isSource ? 0 : static_cast<DWORD>(line.sources.size());
  out.cControls = static_cast<DWORD>(line.controls.size());
  // Without a short name the full name is used, cut to the 15 bytes that fit.
  CopyName(out.szShortName, line.shortName.empty() ? line.name : line.shortName);
  CopyName(out.szName, line.name);
}

void FillControl(MIXERCONTROL &out, const MixerControlNode &control) {
  out = MIXERCONTROL{};
  out.cbStruct = sizeof(MIXERCONTROL);
  out.dwControlID = control.id;
  out.dwControlType = control.type;
  out.fdwControl = control.flags;
  // A control with a single value reports 0 items here, although ControlItems counts it as 1 for
  // the loops. FindDetailsTarget expects the same 0 back from the caller.
  out.cMultipleItems =
      (control.flags & MIXERCONTROL_CONTROLF_MULTIPLE) != 0 ? control.items : 0;
  CopyName(out.szShortName, control.name);
  CopyName(out.szName, control.name);
  out.Bounds.dwMinimum = control.minimum;
  out.Bounds.dwMaximum = control.maximum;
  // Counts the steps between the bounds, not the values: 0 to 65535 gives 65535, and 0 to 1 gives
  // 1.
  out.Metrics.cSteps = control.maximum - control.minimum;
}

// The control a details record addresses, with the layout of its values.
struct DetailsTarget {
  const MixerLineNode *line = nullptr;
  const MixerControlNode *control = nullptr;
  // The control's full channel count, which may be more than the record asks for; it is needed to
  // step through the stored values.
  DWORD channels = 0;
  DWORD items = 0;
};

// The shape the record asks for must be the control's: one channel or all
// of them, and exactly its items.
MMRESULT FindDetailsTarget(const MixerTree &tree, const MIXERCONTROLDETAILS &details,
                           DetailsTarget &target) {
  const FoundControl found = FindControl(tree, details.dwControlID);
  if (found.control == nullptr)
    return MIXERR_INVALCONTROL;
  // A control with two channels accepts a record of 1 or 2 channels and refuses 0 or 3; a uniform
  // control accepts only 1.
  const DWORD channels = ControlChannels(*found.line, *found.control);
  if (details.cChannels != 1 && details.cChannels != channels)
    return MMSYSERR_INVALPARAM;
  const bool multiple =
      (found.control->flags & MIXERCONTROL_CONTROLF_MULTIPLE) != 0;
  if (details.cMultipleItems != (multiple ? found.control->items : 0))
    return MMSYSERR_INVALPARAM;
  target = {found.line, found.control, channels, ControlItems(*found.control)};
  return MMSYSERR_NOERROR;
}

// Lets a tree leave its values short or empty without a read past the end.
DWORD ValueAt(const MixerControlNode &control, std::size_t index) {
  return index < control.values.size() ? control.values[index] : 0;
}

} // namespace

DWORD ControlChannels(const MixerLineNode &line, const MixerControlNode &control) {
  return (control.flags & MIXERCONTROL_CONTROLF_UNIFORM) != 0 ? 1 : line.channels;
}

DWORD ControlItems(const MixerControlNode &control) {
  return (control.flags & MIXERCONTROL_CONTROLF_MULTIPLE) != 0 ? control.items : 1;
}

MMRESULT TreeLineInfo(const MixerTree &tree, MIXERLINE &line, DWORD flags) {
  // The flags are compared whole, so an extra bit set beside a known query gives
  // MMSYSERR_INVALFLAG.
  switch (flags) {
  case MIXER_GETLINEINFOF_DESTINATION:
    if (line.dwDestination >= tree.destinations.size())
      return MIXERR_INVALLINE;
    FillLine(line, {&tree.destinations[line.dwDestination], line.dwDestination,
                    0, false});
    return MMSYSERR_NOERROR;
  case MIXER_GETLINEINFOF_SOURCE: {
    if (line.dwDestination >= tree.destinations.size())
      return MIXERR_INVALLINE;
    const auto &dest = tree.destinations[line.dwDestination];
    if (line.dwSource >= dest.sources.size())
      return MIXERR_INVALLINE;
    FillLine(line, {&dest.sources[line.dwSource], line.dwDestination,
                    line.dwSource, true});
    return MMSYSERR_NOERROR;
  }
  case MIXER_GETLINEINFOF_LINEID: {
    const FoundLine found = FindLine(tree, line.dwLineID);
    if (found.line == nullptr)
      return MIXERR_INVALLINE;
    FillLine(line, found);
    return MMSYSERR_NOERROR;
  }
  default:
    return MMSYSERR_INVALFLAG;
  }
}

MMRESULT TreeLineControls(const MixerTree &tree, MIXERLINECONTROLS &controls,
                          DWORD flags) {
  switch (flags) {
  case MIXER_GETLINECONTROLSF_ALL: {
    const FoundLine found = FindLine(tree, controls.dwLineID);
    if (found.line == nullptr)
      return MIXERR_INVALLINE;
    // The count must match exactly, so callers first read cControls from the line's information.
    // On a mismatch nothing is written to the array.
    if (controls.cControls != found.line->controls.size())
      return MMSYSERR_INVALPARAM;
    for (DWORD i = 0; i < controls.cControls; ++i)
      FillControl(controls.pamxctrl[i], found.line->controls[i]);
    return MMSYSERR_NOERROR;
  }
  // The whole tree is searched, so the dwLineID passed in is ignored and then overwritten with the
  // line that holds the control.
  case MIXER_GETLINECONTROLSF_ONEBYID: {
    const FoundControl found = FindControl(tree, controls.dwControlID);
    if (found.control == nullptr)
      return MIXERR_INVALCONTROL;
    if (controls.cControls != 1)
      return MMSYSERR_INVALPARAM;
    controls.dwLineID = found.line->id;
    FillControl(controls.pamxctrl[0], *found.control);
    return MMSYSERR_NOERROR;
  }
  // dwControlType shares its storage with dwControlID in a union; this flag decides how it is
  // read. If a line has several controls of the type, the first is returned.
  case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
    const FoundLine found = FindLine(tree, controls.dwLineID);
    if (found.line == nullptr)
      return MIXERR_INVALLINE;
    if (controls.cControls != 1)
      return MMSYSERR_INVALPARAM;
    const auto &list = found.line->controls;
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto &c) {
      return c.type == controls.dwControlType;
    });
    if (it == list.end())
      return MIXERR_INVALCONTROL;
    FillControl(controls.pamxctrl[0], *it);
    return MMSYSERR_NOERROR;
  }
  default:
    return MMSYSERR_INVALFLAG;
  }
}

MMRESULT TreeControlDetails(const MixerTree &tree, MIXERCONTROLDETAILS &details,
                            DWORD flags) {
  if (flags != MIXER_GETCONTROLDETAILSF_VALUE &&
      flags != MIXER_GETCONTROLDETAILSF_LISTTEXT)
    return MMSYSERR_INVALFLAG;
  DetailsTarget target;
  if (const MMRESULT r = FindDetailsTarget(tree, details, target); r != MMSYSERR_NOERROR)
    return r;
  const MixerControlNode &control = *target.control;
  const DWORD channels = target.channels;
  const DWORD items = target.items;
  // Either 1 or the full channel count, as FindDetailsTarget has made sure.
  const DWORD asked = details.cChannels;
  if (flags == MIXER_GETCONTROLDETAILSF_LISTTEXT) {
    // Only controls with several items have list texts.
    if ((control.flags & MIXERCONTROL_CONTROLF_MULTIPLE) == 0)
      return MIXERR_INVALCONTROL;
    auto *out = static_cast<MIXERCONTROLDETAILS_LISTTEXT *>(details.paDetails);
    for (DWORD item = 0; item < items; ++item)
      for (DWORD channel = 0; channel < asked; ++channel) {
        auto &entry = out[item * asked + channel];
        // Cleared first, so an item without a text gives an empty name and zero parameters rather
        // than what the buffer held.
        entry = MIXERCONTROLDETAILS_LISTTEXT{};
        if (item < control.texts.size()) {
          entry.dwParam1 = control.texts[item].param1;
          entry.dwParam2 = control.texts[item].param2;
          CopyName(entry.szName, control.texts[item].name);
        }
      }
    return MMSYSERR_NOERROR;
  }
  // The two sides use different strides: the caller's buffer is packed by the channels asked for,
  // the stored values by all channels. For three items of two channels read as one channel, out[2]
  // takes values[4], the first channel of the third item.
  auto *out = static_cast<MIXERCONTROLDETAILS_UNSIGNED *>(details.paDetails);
  for (DWORD item = 0; item < items; ++item)
    for (DWORD channel = 0; channel < asked; ++channel)
      out[item * asked + channel].dwValue =
          ValueAt(control, std::size_t(item) * channels + channel);
  return MMSYSERR_NOERROR;
}

// Changes nothing in the tree. On success write points into the tree, which must therefore stay
// alive and unchanged until the write has been carried out.
MMRESULT TreeCheckWrite(const MixerTree &tree, const MIXERCONTROLDETAILS &details,
                        DWORD flags, MixerWrite &write) {
  if (flags != MIXER_SETCONTROLDETAILSF_VALUE)
    return MMSYSERR_INVALFLAG;
  DetailsTarget target;
  if (const MMRESULT r = FindDetailsTarget(tree, details, target); r != MMSYSERR_NOERROR)
    return r;
  const MixerControlNode &control = *target.control;
  const DWORD channels = target.channels;
  const DWORD items = target.items;
  const DWORD given = details.cChannels;
  const auto *in = static_cast<const MIXERCONTROLDETAILS_UNSIGNED *>(details.paDetails);
  // Sized for the full layout even when the caller gives one channel, so a device never has to
  // expand values itself. For a control of two channels, a single 500 becomes {500, 500}, while
  // 500 and 300 are kept as {500, 300}.
  std::vector<DWORD> values(std::size_t(channels) * items);
  for (DWORD item = 0; item < items; ++item)
    for (DWORD channel = 0; channel < channels; ++channel)
      values[std::size_t(item) * channels + channel] =
          in[item * given + (given == 1 ? 0 : channel)].dwValue;
  // List entries are selection states; anything else must lie in the
  // control's bounds.
  if ((control.type & MIXERCONTROL_CT_CLASS_MASK) != MIXERCONTROL_CT_CLASS_LIST &&
      std::any_of(values.begin(), values.end(), [&](DWORD v) {
        // Both bounds are allowed values. One value outside them refuses the whole write, so no
        // channel is set alone.
        return v < control.minimum || v > control.maximum;
      }))
    return MIXERR_INVALVALUE;
  // Filled only after the last check, so a refused call leaves write as it was.
  write.line = target.line;
  write.control = target.control;
  write.values = std::move(values);
  return MMSYSERR_NOERROR;
}

MixerBackend &CurrentMixerBackend() {
  return backends().Current<pulse::PulseMixerBackend>();
}

void InstallMixerBackend(std::unique_ptr<MixerBackend> backend) {
  backends().Install(std::move(backend));
}

UINT mixerGetNumDevs() { return CurrentMixerBackend().DeviceCount(); }

MMRESULT mixerOpen(HMIXER *phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR,
                   DWORD fdwOpen) {
  if (phmx == nullptr)
    return MMSYSERR_INVALPARAM;
  // Only these two values are accepted; CALLBACK_WINDOW combined with another bit is refused.
  if (fdwOpen != 0 && fdwOpen != CALLBACK_WINDOW)
    return MMSYSERR_INVALFLAG;
  if (fdwOpen == CALLBACK_WINDOW && dwCallback == 0)
    return MMSYSERR_INVALPARAM;
  // Without CALLBACK_WINDOW, dwCallback is ignored and the back end gets 0, which turns
  // notifications off.
  const HWND callback = fdwOpen == CALLBACK_WINDOW ? static_cast<HWND>(dwCallback) : 0;
  // The device is told its handle before it is added: its notifications
  // carry it.
  std::unique_ptr<MixerDevice> device;
  // The handle announced here must be the one Add returns below, so no other device may be added
  // in between. When opening fails, nothing is added and *phmx is left untouched.
  const MMRESULT result = CurrentMixerBackend().Open(
      uMxId, callback, openDevices().NextHandle(), device);
  if (result != MMSYSERR_NOERROR)
    return result;
  *phmx = openDevices().Add(std::move(device));
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER hmx) {
  return openDevices().Remove(hmx) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetDevCapsA(UINT uMxId, MIXERCAPS *pmxcaps, UINT cbmxcaps) {
  // Takes a device number rather than a handle, so capabilities can be read before a mixer is
  // opened.
  if (pmxcaps == nullptr || cbmxcaps != sizeof(MIXERCAPS))
    return MMSYSERR_INVALPARAM;
  return CurrentMixerBackend().GetDevCaps(uMxId, *pmxcaps);
}

MMRESULT mixerGetLineInfoA(HMIXER hmx, MIXERLINE *pmxl, DWORD fdwInfo) {
  // The null test must come first, as the size is read through the pointer. The size must match
  // exactly because FillLine overwrites the complete record.
  if (pmxl == nullptr || pmxl->cbStruct != sizeof(MIXERLINE))
    return MMSYSERR_INVALPARAM;
  return openDevices().With(
      hmx, [&](MixerDevice &d) { return d.GetLineInfo(*pmxl, fdwInfo); });
}

MMRESULT mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLS *pmxlc,
                               DWORD fdwControls) {
  // A null array is accepted with a count of 0. The tree functions then write nothing: the query
  // for all controls succeeds only for a line that has none, and the single-control queries demand
  // a count of 1.
  if (pmxlc == nullptr || pmxlc->cbStruct != sizeof(MIXERLINECONTROLS) ||
      pmxlc->cbmxctrl != sizeof(MIXERCONTROL) ||
      (pmxlc->cControls > 0 && pmxlc->pamxctrl == nullptr))
    return MMSYSERR_INVALPARAM;
  return openDevices().With(
      hmx, [&](MixerDevice &d) { return d.GetLineControls(*pmxlc, fdwControls); });
}

namespace {

// Checks the size of one entry, not the length of the buffer. The caller must provide cChannels
// entries for each item, or just cChannels for a control with a single value.
MMRESULT CheckDetails(const MIXERCONTROLDETAILS *details, DWORD entrySize) {
  if (details == nullptr || details->cbStruct != sizeof(MIXERCONTROLDETAILS) ||
      details->paDetails == nullptr || details->cbDetails != entrySize)
    return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS *pmxcd,
                                 DWORD fdwDetails) {
  // List texts use entries of 72 bytes and values entries of 4. An unknown flag is measured as a
  // value query here and is left for the device to refuse.
  const DWORD entrySize = fdwDetails == MIXER_GETCONTROLDETAILSF_LISTTEXT
                              ? sizeof(MIXERCONTROLDETAILS_LISTTEXT)
                              : sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  if (const MMRESULT r = CheckDetails(pmxcd, entrySize); r != MMSYSERR_NOERROR)
    return r;
  return openDevices().With(
      hmx, [&](MixerDevice &d) { return d.GetControlDetails(*pmxcd, fdwDetails); });
}

MMRESULT mixerSetControlDetails(HMIXER hmx, const MIXERCONTROLDETAILS *pmxcd,
                                DWORD fdwDetails) {
  // Writes carry values only, so the entry size is fixed. MIXERCONTROLDETAILS_BOOLEAN is also 4
  // bytes and passes the check, after which TreeCheckWrite reads it as an unsigned value.
  if (const MMRESULT r = CheckDetails(pmxcd, sizeof(MIXERCONTROLDETAILS_UNSIGNED));
      r != MMSYSERR_NOERROR)
    return r;
  return openDevices().With(
      hmx, [&](MixerDevice &d) { return d.SetControlDetails(*pmxcd, fdwDetails); });
}

} // namespace platform
