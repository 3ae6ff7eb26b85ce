/*
 * Wraps the system mixer API in an owned tree of lines and controls, and reads or writes line
 * states through it. SetMixerId opens a device and builds the tree last, because the tree's
 * constructors query the device through the owner's MixerHandle and NumberOfLine. GetLineVolume
 * and SetLineVolume look a line up in the tree, then exchange values with the device on each call;
 * the tree holds descriptions, not levels. Notifications arrive at CallbackProc through a message
 * window and can extend the tree in place.
 */
#include "mixer/AMixer.h"

#include <cstring>
#include <utility>

namespace qm {

using namespace platform;

namespace {

// A uniform control carries one value for all channels, so a uniform mute on a stereo line takes 1
// entry, not 2. Line must be the line that owns the control: for a selection list that is the
// destination, not the source being looked up.
DWORD ChannelsOf(const MIXERCONTROL &Control, const MIXERLINE &Line) {
  return (Control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) != 0 ? 1 : Line.cChannels;
}

DWORD ItemsOf(const MIXERCONTROL &Control) {
  return (Control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) != 0
             ? Control.cMultipleItems
             : 0;
}

// The record borrows Entries, so the array must outlive the mixer call. EntrySize is the size of
// one entry, not of the whole array.
MIXERCONTROLDETAILS Details(const MIXERCONTROL &Control, DWORD Channels, DWORD Items,
                            DWORD EntrySize, void *Entries) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof(MIXERCONTROLDETAILS);
  d.dwControlID = Control.dwControlID;
  d.cChannels = Channels;
  d.cMultipleItems = Items;
  d.cbDetails = EntrySize;
  d.paDetails = Entries;
  return d;
}

// Entries lie item by item with the channels side by side, at item * Channels + channel: 2
// channels and 3 items make 6 entries, and item 1 holds entries 2 and 3. Items of 0 means a plain
// control with one entry per channel.
bool ReadValues(HMIXER Handle, const MIXERCONTROL &Control, DWORD Channels,
                DWORD Items, std::vector<MIXERCONTROLDETAILS_UNSIGNED> &Values) {
  Values.assign(std::size_t(Channels) * (Items == 0 ? 1 : Items), {});
  MIXERCONTROLDETAILS d = Details(Control, Channels, Items,
                                  sizeof(MIXERCONTROLDETAILS_UNSIGNED), Values.data());
  return mixerGetControlDetailsA(Handle, &d, MIXER_GETCONTROLDETAILSF_VALUE) ==
         MMSYSERR_NOERROR;
}

// Uses the layout of ReadValues, so an index found in Texts names the same item and channel in
// Values.
bool ReadListTexts(HMIXER Handle, const MIXERCONTROL &Control, DWORD Channels,
                   DWORD Items, std::vector<MIXERCONTROLDETAILS_LISTTEXT> &Texts) {
  Texts.assign(std::size_t(Channels) * Items, {});
  MIXERCONTROLDETAILS d = Details(Control, Channels, Items,
                                  sizeof(MIXERCONTROLDETAILS_LISTTEXT), Texts.data());
  return mixerGetControlDetailsA(Handle, &d, MIXER_GETCONTROLDETAILSF_LISTTEXT) ==
         MMSYSERR_NOERROR;
}

void WriteValues(HMIXER Handle, const MIXERCONTROL &Control, DWORD Channels,
                 DWORD Items, std::vector<MIXERCONTROLDETAILS_UNSIGNED> &Values) {
  MIXERCONTROLDETAILS d = Details(Control, Channels, Items,
                                  sizeof(MIXERCONTROLDETAILS_UNSIGNED), Values.data());
  mixerSetControlDetails(Handle, &d, MIXER_SETCONTROLDETAILSF_VALUE);
}

// The entry of a selection list that stands for the line: the last channel
// of each item, item by item over all Channels times Items entries.
int FindListEntry(const std::vector<MIXERCONTROLDETAILS_LISTTEXT> &Texts,
                  DWORD Channels, DWORD LineID) {
  // With 2 channels and 3 items this looks at entries 1, 3 and 5. A match on the second item
  // returns 3, the index into the flat array and not the item number.
  for (std::size_t k = Channels - 1; k < Texts.size(); k += Channels)
    if (Texts[k].dwParam1 == LineID)
      return static_cast<int>(k);
  return -1;
}

bool IsDisabled(const MIXERCONTROL &Control) {
  return (Control.fdwControl & MIXERCONTROL_CONTROLF_DISABLED) != 0;
}

// The line a read or a set addresses: the destination itself when Connection
// is -1, else that source of it. Dest is null when either does not exist.
struct TAddressedLine {
  const TMixerDestination *Dest = nullptr;
  const MIXERLINE *Line = nullptr;
  const TMixerControls *Controls = nullptr;
};

// The pointers lead into the tree and end with it. Callers test Dest alone, since the three are
// set together or not at all.
TAddressedLine FindLine(const TMixerDestinations &Destinations, int Destination,
                        int Connection) {
  const TMixerDestination *Dest = Destinations.Item(Destination);
  if (Dest == nullptr)
    return {};
  if (Connection == -1)
    return {Dest, &Dest->LineInfo, &Dest->Controls};
  const TMixerConnection *Conn = Dest->Connections.Item(Connection);
  if (Conn == nullptr)
    return {};
  return {Dest, &Conn->LineInfo, &Conn->Controls};
}

} // namespace

// TPointerList

TPointerList::~TPointerList() { Clear(); }

void TPointerList::Add(void *Item) { FList.push_back(Item); }

void *TPointerList::Item(int Index) const {
  if (Index < 0 || Index >= Count())
    return nullptr;
  return FList[std::size_t(Index)];
}

int TPointerList::Count() const { return static_cast<int>(FList.size()); }

// OnFreeItem runs while the list still holds its elements, so it must not change the list. Without
// it the elements are left alone, as TMixerControls needs: its pointers lead into a vector, not to
// separate allocations.
void TPointerList::Clear() {
  if (OnFreeItem)
    for (void *Element : FList)
      OnFreeItem(Element);
  FList.clear();
}

// TMixerControls

TMixerControls::TMixerControls(TAudioMixer *AMixer, const MIXERLINE &ALine) {
  Reload(AMixer, ALine);
}

void TMixerControls::Reload(TAudioMixer *AMixer, const MIXERLINE &ALine) {
  // The pointers go first, because the assign below may move or destroy the records they lead to.
  // A pointer taken from Item before a Reload must not be used after it.
  FControls.Clear();
  ControlRecords.assign(ALine.cControls, {});
  MIXERLINECONTROLS Query{};
  Query.cbStruct = sizeof(MIXERLINECONTROLS);
  Query.dwLineID = ALine.dwLineID;
  Query.cControls = ALine.cControls;
  Query.cbmxctrl = sizeof(MIXERCONTROL);
  Query.pamxctrl = ControlRecords.data();
  // When the device refuses, the list stays empty although ControlRecords has its zeroed records,
  // so the line appears to have no controls.
  if (mixerGetLineControlsA(AMixer->MixerHandle(), &Query, MIXER_GETLINECONTROLSF_ALL) !=
      MMSYSERR_NOERROR)
    return;
  for (auto &Record : ControlRecords)
    FControls.Add(&Record);
}

TMixerControls::~TMixerControls() = default;

MIXERCONTROL *TMixerControls::Item(int Index) const {
  return static_cast<MIXERCONTROL *>(FControls.Item(Index));
}

int TMixerControls::Count() const { return FControls.Count(); }

// TMixerConnection

TMixerConnection::TMixerConnection(TAudioMixer *AMixer, const MIXERLINE &ALine)
    : OwnerMixer(AMixer), LineInfo(ALine), Controls(AMixer, LineInfo) {}

TMixerConnection::~TMixerConnection() = default;

// TMixerConnections

TMixerConnections::TMixerConnections(TAudioMixer *AMixer, const MIXERLINE &ADestination)
    : OwnerMixer(AMixer) {
  FConnections.OnFreeItem = [this](void *Item) { DoFreeItem(Item); };
  AddNew(AMixer, ADestination);
}

void TMixerConnections::AddNew(TAudioMixer *AMixer, const MIXERLINE &ADestination) {
  // Starting at Count lets one loop serve both the first fill and later growth: with 3 held and
  // cConnections now 5, sources 3 and 4 are queried, and the existing TMixerConnection objects
  // stay where they are.
  for (DWORD s = DWORD(Count()); s < ADestination.cConnections; ++s) {
    MIXERLINE Line{};
    Line.cbStruct = sizeof(MIXERLINE);
    Line.dwDestination = ADestination.dwDestination;
    Line.dwSource = s;
    if (mixerGetLineInfoA(AMixer->MixerHandle(), &Line, MIXER_GETLINEINFOF_SOURCE) !=
        MMSYSERR_NOERROR)
      continue;
    // The untyped list takes over ownership here; DoFreeItem later restores the type, without
    // which the destructor would not run.
    FConnections.Add(std::make_unique<TMixerConnection>(AMixer, Line).release());
  }
}

// Clearing here runs the callback while this object is still whole; the list's own destructor then
// finds nothing left to free.
TMixerConnections::~TMixerConnections() { FConnections.Clear(); }

void TMixerConnections::DoFreeItem(void *Item) {
  std::default_delete<TMixerConnection>()(static_cast<TMixerConnection *>(Item));
}

TMixerConnection *TMixerConnections::Item(int Index) const {
  return static_cast<TMixerConnection *>(FConnections.Item(Index));
}

int TMixerConnections::Count() const { return FConnections.Count(); }

// TMixerDestination

TMixerDestination::TMixerDestination(TAudioMixer *AMixer, const MIXERLINE &ALine)
    : OwnerMixer(AMixer), LineInfo(ALine), Connections(AMixer, LineInfo),
      Controls(AMixer, LineInfo) {}

TMixerDestination::~TMixerDestination() = default;

// Grows the tree and does not shrink it: when the query fails or the source count has not risen,
// the lines and controls stay as they were.
void TMixerDestination::LinesAdded() {
  MIXERLINE Line{};
  Line.cbStruct = sizeof(MIXERLINE);
  Line.dwDestination = LineInfo.dwDestination;
  if (mixerGetLineInfoA(OwnerMixer->MixerHandle(), &Line,
                        MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR ||
      Line.cConnections <= LineInfo.cConnections)
    return;
  // Replaced first, since AddNew takes the new source count from it and Reload the new control
  // count.
  LineInfo = Line;
  Connections.AddNew(OwnerMixer, LineInfo);
  Controls.Reload(OwnerMixer, LineInfo);
}

// TMixerDestinations

TMixerDestinations::TMixerDestinations() {
  FDestinations.OnFreeItem = [this](void *Item) { DoFreeItem(Item); };
}

// Delegating sets OnFreeItem before the first Add. It also makes the object count as constructed,
// so if building a later destination throws, the destructor still frees the earlier ones.
TMixerDestinations::TMixerDestinations(TAudioMixer *AMixer) : TMixerDestinations() {
  for (int d = 0; d < AMixer->NumberOfLine(); ++d) {
    MIXERLINE Line{};
    Line.cbStruct = sizeof(MIXERLINE);
    Line.dwDestination = DWORD(d);
    if (mixerGetLineInfoA(AMixer->MixerHandle(), &Line,
                          MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR)
      continue;
    FDestinations.Add(std::make_unique<TMixerDestination>(AMixer, Line).release());
  }
}

TMixerDestinations::~TMixerDestinations() { FDestinations.Clear(); }

void TMixerDestinations::DoFreeItem(void *Item) {
  std::default_delete<TMixerDestination>()(static_cast<TMixerDestination *>(Item));
}

TMixerDestination *TMixerDestinations::Item(int Index) const {
  return static_cast<TMixerDestination *>(FDestinations.Item(Index));
}

int TMixerDestinations::Count() const { return FDestinations.Count(); }

// TAudioMixer

TAudioMixer::TAudioMixer(QObject *AOwner) : QObject(AOwner) {
  // Must exist before SetMixerId runs, which passes the window's handle to mixerOpen.
  CallbackWindow = new MessageWindow(
      [this](UINT Msg, WPARAM wParam, LPARAM lParam) {
        return CallbackProc(Msg, wParam, lParam);
      },
      this);
  FDeviceCount = static_cast<int>(mixerGetNumDevs());
  FMixerId = -1;
  if (FDeviceCount < 1) {
    FDestinations = std::make_unique<TMixerDestinations>();
    return;
  }
  SetMixerId(0);
}

// Closes the device before the QObject base deletes its children, so the window that receives the
// notifications outlives the open handle.
TAudioMixer::~TAudioMixer() { CloseMixer(); }

void TAudioMixer::SetMixerId(int Value) {
  // Checked before CloseMixer, so an index out of range leaves the open device and its tree
  // untouched.
  if (Value < 0 || Value >= FDeviceCount)
    return;
  CloseMixer();
  HMIXER Handle = 0;
  MMRESULT Result = mixerOpen(&Handle, UINT(Value), CallbackWindow->Handle(), 0,
                              CALLBACK_WINDOW);
  // Meant: a refused open is tried once more exactly alike before the
  // component does without notifications. A device busy at the first call
  // may open at the second; the repeated call is no copy left by mistake.
  if (Result != MMSYSERR_NOERROR)
    Result = mixerOpen(&Handle, UINT(Value), CallbackWindow->Handle(), 0,
                       CALLBACK_WINDOW);
  // Without notifications the device still serves reads and writes.
  if (Result != MMSYSERR_NOERROR)
    Result = mixerOpen(&Handle, UINT(Value), 0, 0, 0);
  if (Result != MMSYSERR_NOERROR) {
    FMixerId = -1;
    FDestinations = std::make_unique<TMixerDestinations>();
    return;
  }
  FMixerHandle = Handle;
  FMixerId = Value;
  mixerGetDevCapsA(UINT(Value), &Caps, sizeof(MIXERCAPS));
  FManufacturer = Caps.wMid == MM_MICROSOFT ? std::string("Microsoft")
                                            : std::to_string(Caps.wMid) + " = Unknown";
  FDriverVersion = Caps.vDriverVersion;
  FProductId = Caps.wPid;
  FProductName = std::string(Caps.szPname, strnlen(Caps.szPname, MAXPNAMELEN));
  FNumberOfLine = static_cast<int>(Caps.cDestinations);
  FDestinations = std::make_unique<TMixerDestinations>(this);
}

// Can be called with nothing open. It leaves FDestinations null, which the volume methods and
// CallbackProc test for; SetMixerId then puts a tree in place whether or not the open succeeds.
void TAudioMixer::CloseMixer() {
  if (FMixerHandle != 0) {
    mixerClose(FMixerHandle);
    FMixerHandle = 0;
  }
  FMixerId = -1;
  FDestinations.reset();
}

// False means there is no such line. True can still come with gaps: -1 in Left or Mute marks a
// part that no control supplied, and its Disabled flag is then true.
bool TAudioMixer::GetLineVolume(int Destination, int Connection, int &Left,
                                int &Right, int &Mute, bool &Stereo,
                                bool &VolumeDisabled, bool &MuteDisabled,
                                bool &IsSelect) {
  if (!FDestinations)
    return false;
  Stereo = false;
  VolumeDisabled = true;
  MuteDisabled = true;
  IsSelect = false;
  Left = -1;
  Right = -1;
  Mute = -1;

  const auto [Dest, Line, Controls] = FindLine(*FDestinations, Destination, Connection);
  if (Dest == nullptr)
    return false;

  std::vector<MIXERCONTROLDETAILS_UNSIGNED> Values;
  // The first readable control of each kind wins. After a failed read Left or Mute is still -1, so
  // a later control of that kind gets its turn.
  for (int i = 0; i < Controls->Count() && (Left == -1 || Mute == -1); ++i) {
    const MIXERCONTROL &Control = *Controls->Item(i);
    if ((Control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) != 0)
      continue;
    const bool IsVolume =
        Control.dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME && Left == -1;
    const bool IsMute = Control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE && Mute == -1;
    if (!IsVolume && !IsMute)
      continue;
    const DWORD Channels = ChannelsOf(Control, *Line);
    if (!ReadValues(FMixerHandle, Control, Channels, 0, Values))
      continue;
    if (IsVolume) {
      VolumeDisabled = IsDisabled(Control);
      Left = static_cast<int>(Values[0].dwValue);
      // A uniform volume on a stereo line has 1 channel here, so it reports Stereo as false and
      // Right equal to Left.
      if (Channels > 1) {
        Right = static_cast<int>(Values[1].dwValue);
        Stereo = true;
      } else {
        Right = Left;
      }
    } else {
      MuteDisabled = IsDisabled(Control);
      Mute = Values[0].dwValue != 0 ? 1 : 0;
    }
  }
  if (Mute != -1 || Connection == -1)
    return true;

  // A source without its own mute control: its state is its entry in the
  // destination's selection list.
  std::vector<MIXERCONTROLDETAILS_LISTTEXT> Texts;
  for (int i = 0; i < Dest->Controls.Count() && Mute == -1; ++i) {
    const MIXERCONTROL &Control = *Dest->Controls.Item(i);
    if ((Control.dwControlType & MIXERCONTROL_CT_CLASS_MASK) != MIXERCONTROL_CT_CLASS_LIST)
      continue;
    const DWORD Channels = ChannelsOf(Control, Dest->LineInfo);
    const DWORD Items = ItemsOf(Control);
    if (!ReadValues(FMixerHandle, Control, Channels, Items, Values))
      continue;
    if (!ReadListTexts(FMixerHandle, Control, Channels, Items, Texts))
      continue;
    const int k = FindListEntry(Texts, Channels, Line->dwLineID);
    if (k < 0)
      continue;
    // Nonzero here stands for a selected source, the opposite sense to a mute; IsSelect tells the
    // caller which meaning applies. The value is passed on as read, not reduced to 0 or 1.
    Mute = static_cast<int>(Values[std::size_t(k)].dwValue);
    MuteDisabled = IsDisabled(Control);
    IsSelect = true;
  }
  return true;
}

bool TAudioMixer::SetLineVolume(int Destination, int Connection, int Left, int Right,
                                int Mute) {
  if (!FDestinations)
    return false;
  const auto [Dest, Line, Controls] = FindLine(*FDestinations, Destination, Connection);
  if (Dest == nullptr)
    return false;

  // A part given as -1 counts as done from the start, so the loop leaves its control alone. When
  // Left is -1, Right is ignored too.
  bool VolumeDone = Left == -1;
  bool MuteDone = Mute == -1;
  std::vector<MIXERCONTROLDETAILS_UNSIGNED> Values;
  for (int i = 0; i < Controls->Count() && (!VolumeDone || !MuteDone); ++i) {
    const MIXERCONTROL &Control = *Controls->Item(i);
    if ((Control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) != 0)
      continue;
    const bool IsVolume =
        Control.dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME && !VolumeDone;
    const bool IsMute = Control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE && !MuteDone;
    if (!IsVolume && !IsMute)
      continue;
    const DWORD Channels = ChannelsOf(Control, *Line);
    Values.assign(Channels, {});
    if (IsVolume) {
      // Left 100 and Right 50 on four channels give 100, 50, 50, 50; with Right -1 all four get
      // 100.
      const DWORD Second = DWORD(Right == -1 ? Left : Right);
      Values[0].dwValue = DWORD(Left);
      // Channels past the second follow it.
      for (DWORD c = 1; c < Channels; ++c)
        Values[c].dwValue = Second;
      VolumeDone = true;
    } else {
      for (auto &Value : Values)
        Value.dwValue = DWORD(Mute);
      MuteDone = true;
    }
    WriteValues(FMixerHandle, Control, Channels, 0, Values);
  }
  // From here on no mute control has taken the value, so Mute serves as the selection state: 1
  // selects the source and 0 deselects it, the sense GetLineVolume reports with IsSelect.
  if (MuteDone || Connection == -1)
    return true;

  // Select the source in the destination's first MIXER or MUX list.
  for (int i = 0; i < Dest->Controls.Count(); ++i) {
    const MIXERCONTROL &Control = *Dest->Controls.Item(i);
    if (Control.dwControlType != MIXERCONTROL_CONTROLTYPE_MIXER &&
        Control.dwControlType != MIXERCONTROL_CONTROLTYPE_MUX)
      continue;
    const DWORD Channels = ChannelsOf(Control, Dest->LineInfo);
    const DWORD Items = ItemsOf(Control);
    // WriteValues sends the whole array, so the states of the other sources in a MIXER list have
    // to come from this read.
    ReadValues(FMixerHandle, Control, Channels, Items, Values);
    // A single-select list has only one selected entry.
    if (Control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX)
      for (auto &Value : Values)
        Value.dwValue = 0;
    std::vector<MIXERCONTROLDETAILS_LISTTEXT> Texts;
    if (ReadListTexts(FMixerHandle, Control, Channels, Items, Texts)) {
      const int k = FindListEntry(Texts, Channels, Line->dwLineID);
      // If the list does not name the source, nothing is written: the zeros set for a MUX stay in
      // memory and the device keeps its selection.
      if (k >= 0) {
        Values[std::size_t(k)].dwValue = DWORD(Mute);
        WriteValues(FMixerHandle, Control, Channels, Items, Values);
      }
    }
    break;
  }
  return true;
}

// The tree is updated before the handler is called, so a handler that walks Destinations finds the
// new sources. A control change leaves the tree alone, because values are not stored there.
LRESULT TAudioMixer::CallbackProc(UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
  case MM_MIXM_LINE_CHANGE:
    // The identifier of a source line matches no destination, so such a change goes straight to
    // the handler. The cast compares lParam as the unsigned 32-bit number that dwLineID is.
    for (int d = 0; FDestinations && d < FDestinations->Count(); ++d)
      if (FDestinations->Item(d)->LineInfo.dwLineID == DWORD(lParam))
        FDestinations->Item(d)->LinesAdded();
    if (FOnLineChange)
      FOnLineChange(this, static_cast<int>(wParam), static_cast<int>(lParam));
    return 0;
  case MM_MIXM_CONTROL_CHANGE:
    if (FOnControlChange)
      FOnControlChange(this, static_cast<int>(wParam), static_cast<int>(lParam));
    return 0;
  default:
    // What a message window does with any other message.
    return 0;
  }
}

} // namespace qm
