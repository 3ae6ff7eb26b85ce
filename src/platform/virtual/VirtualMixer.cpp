/*
 * Keeps mixer devices in memory and answers mixer calls from their line trees, with a log and
 * scripted failures around the calls. VirtualMixer and the Device objects it opens share one
 * State, which holds the trees, the failure rules, the log and the open handles. A backend call
 * first goes through Enter, which logs it and may refuse it; the tree helpers then do the work,
 * and Leave writes their outcome into the record Enter made. Value changes are announced through
 * State::Post. No lock is taken, so callers must keep calls from overlapping.
 */
#include "platform/virtual/VirtualMixer.h"

#include "platform/Messages.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

namespace platform::virtualcard {

struct VirtualMixer::State {
  // A negative count never runs out. A rule whose count has reached 0 stays in the list but is
  // passed over.
  struct FailRule {
    MixerCall call;
    MMRESULT code;
    Rule when;
    int count;
  };
  struct OpenHandle {
    UINT device;
    HMIXER handle;
    HWND callback;
  };

  std::vector<VirtualMixerDevice> devices;
  std::vector<FailRule> rules;
  std::vector<MixerCallRecord> log;
  std::vector<OpenHandle> open;

  // Logs the call and gives the code it must fail with, or NOERROR.
  MMRESULT Enter(MixerCallRecord record) {
    MMRESULT result = MMSYSERR_NOERROR;
    // The first rule that fits wins, in the order added. With a rule of count 2 followed by an
    // unlimited one for the same call, the first two calls get the first code and later ones the
    // second.
    for (auto &rule : rules) {
      if (rule.call != record.call || rule.count == 0 ||
          (rule.when && !rule.when(record)))
        continue;
      if (rule.count > 0)
        --rule.count;
      result = rule.code;
      break;
    }
    record.result = result;
    log.push_back(std::move(record));
    return result;
  }

  // The real outcome of a call that Enter let through.
  MMRESULT Leave(MMRESULT result) {
    // Relies on the last record being this call's own, so nothing may log between Enter and Leave.
    // A call that succeeds can skip Leave, since Enter has already recorded MMSYSERR_NOERROR.
    log.back().result = result;
    return result;
  }

  // Bypasses Enter, so notifications leave no trace in the log. The mixer handle travels as wParam
  // and the line or control id as lParam.
  void Post(UINT device, UINT msg, DWORD id) const {
    for (const auto &h : open)
      if (h.device == device && h.callback != 0)
        PostMessage(h.callback, msg, h.handle, LPARAM(id));
  }
};

namespace {

// Works in two passes: every id already set is collected first, so that a number handed out early
// can't clash with one set further on. Controls with ids 0, 2, 0 end up as 1, 2, 3.
void AssignIds(MixerTree &tree) {
  std::set<DWORD> taken;
  auto collect = [&](const MixerLineNode &line, auto &self) -> void {
    for (const auto &c : line.controls)
      if (c.id != 0)
        taken.insert(c.id);
    for (const auto &s : line.sources)
      self(s, self);
  };
  for (const auto &d : tree.destinations)
    collect(d, collect);
  DWORD next = 1;
  auto assign = [&](MixerLineNode &line, auto &self) -> void {
    for (auto &c : line.controls) {
      if (c.id == 0) {
        while (taken.contains(next))
          ++next;
        c.id = next++;
      }
      // One value per channel and item: 2 channels with 3 items need 6. Missing ones are filled
      // with 0, and a longer list is left as it is.
      const std::size_t size = std::size_t(ControlChannels(line, c)) * ControlItems(c);
      if (c.values.size() < size)
        c.values.resize(size, 0);
    }
    for (auto &s : line.sources)
      self(s, self);
  };
  for (DWORD d = 0; d < tree.destinations.size(); ++d) {
    auto &dest = tree.destinations[d];
    // Destination 1 becomes 0xFFFF0001 and its source 2 becomes 0x00010002. The first source of
    // destination 0 works out as 0, so 0 is also a real line id.
    if (dest.id == 0)
      dest.id = 0xFFFF0000u + d;
    for (DWORD s = 0; s < dest.sources.size(); ++s)
      if (dest.sources[s].id == 0)
        dest.sources[s].id = (d << 16) | s;
    assign(dest, assign);
  }
}

// Depth first, a line's own controls before those of its sources. The pointer goes into the tree
// and lasts only until the controls or lines around it are added or removed.
MixerControlNode *FindControl(MixerLineNode &line, DWORD id) {
  for (auto &c : line.controls)
    if (c.id == id)
      return &c;
  for (auto &s : line.sources)
    if (auto *c = FindControl(s, id))
      return c;
  return nullptr;
}

MixerControlNode *FindControl(MixerTree &tree, DWORD id) {
  for (auto &d : tree.destinations)
    if (auto *c = FindControl(d, id))
      return c;
  return nullptr;
}

class Device final : public MixerDevice {
public:
  Device(std::shared_ptr<VirtualMixer::State> state, UINT id, HMIXER handle)
      : state_(std::move(state)), id_(id), handle_(handle) {}

  ~Device() override {
    // The result is ignored: a rule for Close shows in the log and uses up its count, but the
    // handle is still removed.
    state_->Enter({.call = MixerCall::Close, .device = id_});
    std::erase_if(state_->open, [&](const auto &h) { return h.handle == handle_; });
  }

  MMRESULT GetLineInfo(MIXERLINE &line, DWORD flags) override {
    if (const MMRESULT r = state_->Enter({.call = MixerCall::GetLineInfo,
                                          .device = id_,
                                          .flags = flags,
                                          .destination = line.dwDestination,
                                          .source = line.dwSource,
                                          .lineId = line.dwLineID});
        r != MMSYSERR_NOERROR)
      return r;
    return state_->Leave(TreeLineInfo(Tree(), line, flags));
  }

  MMRESULT GetLineControls(MIXERLINECONTROLS &controls, DWORD flags) override {
    // The control id is logged only when flags is exactly MIXER_GETLINECONTROLSF_ONEBYID;
    // otherwise the record keeps 0.
    if (const MMRESULT r = state_->Enter(
            {.call = MixerCall::GetLineControls,
             .device = id_,
             .flags = flags,
             .lineId = controls.dwLineID,
             .controlId = flags == MIXER_GETLINECONTROLSF_ONEBYID ? controls.dwControlID
                                                                  : 0});
        r != MMSYSERR_NOERROR)
      return r;
    return state_->Leave(TreeLineControls(Tree(), controls, flags));
  }

  MMRESULT GetControlDetails(MIXERCONTROLDETAILS &details, DWORD flags) override {
    if (const MMRESULT r = state_->Enter({.call = MixerCall::GetControlDetails,
                                          .device = id_,
                                          .flags = flags,
                                          .controlId = details.dwControlID});
        r != MMSYSERR_NOERROR)
      return r;
    return state_->Leave(TreeControlDetails(Tree(), details, flags));
  }

  MMRESULT SetControlDetails(const MIXERCONTROLDETAILS &details,
                             DWORD flags) override {
    // The values are copied before Enter, so the log shows what was to be written even when the
    // call is refused. paDetails must hold count entries: 2 channels with cMultipleItems 0 make 2,
    // with 3 they make 6.
    const auto *in = static_cast<const MIXERCONTROLDETAILS_UNSIGNED *>(details.paDetails);
    std::vector<DWORD> given;
    const std::size_t count =
        std::size_t(details.cChannels) * std::max<DWORD>(details.cMultipleItems, 1);
    for (std::size_t i = 0; i < count; ++i)
      given.push_back(in[i].dwValue);
    if (const MMRESULT r = state_->Enter({.call = MixerCall::SetControlDetails,
                                          .device = id_,
                                          .flags = flags,
                                          .controlId = details.dwControlID,
                                          .values = std::move(given)});
        r != MMSYSERR_NOERROR)
      return r;
    MixerWrite write;
    if (const MMRESULT r = TreeCheckWrite(Tree(), details, flags, write);
        r != MMSYSERR_NOERROR)
      return state_->Leave(r);
    // Reached only after TreeCheckWrite has accepted the write, so a refused one changes nothing
    // and posts nothing. The handle that wrote is notified too, if it has a window.
    FindControl(Tree(), write.control->id)->values = std::move(write.values);
    state_->Post(id_, MM_MIXM_CONTROL_CHANGE, details.dwControlID);
    return MMSYSERR_NOERROR;
  }

private:
  // Needs no range check: Open has checked the id, and the device list keeps its size after
  // construction.
  MixerTree &Tree() { return state_->devices[id_].tree; }

  // Shared ownership lets a Device outlive the VirtualMixer that opened it.
  std::shared_ptr<VirtualMixer::State> state_;
  UINT id_;
  HMIXER handle_;
};

} // namespace

VirtualMixer::VirtualMixer(std::vector<VirtualMixerDevice> devices)
    : state_(std::make_shared<State>()) {
  state_->devices = std::move(devices);
  // Runs once, here. A control added later through Tree() gets neither an id nor sized values by
  // itself.
  for (auto &d : state_->devices)
    AssignIds(d.tree);
}

VirtualMixer::~VirtualMixer() = default;

UINT VirtualMixer::DeviceCount() {
  // A rule for GetNumDevs only marks the record; the count is returned regardless.
  state_->Enter({.call = MixerCall::GetNumDevs});
  return static_cast<UINT>(state_->devices.size());
}

MMRESULT VirtualMixer::GetDevCaps(UINT id, MIXERCAPS &caps) {
  if (const MMRESULT r = state_->Enter({.call = MixerCall::GetDevCaps, .device = id});
      r != MMSYSERR_NOERROR)
    return r;
  if (id >= state_->devices.size())
    return state_->Leave(MMSYSERR_BADDEVICEID);
  const auto &d = state_->devices[id];
  caps = MIXERCAPS{};
  caps.wMid = d.mid;
  caps.wPid = d.pid;
  caps.vDriverVersion = d.driverVersion;
  // Leaves room for the terminating zero, which the cleared caps already supply.
  const std::size_t length = std::min<std::size_t>(d.name.size(), MAXPNAMELEN - 1);
  std::copy_n(d.name.begin(), length, caps.szPname);
  caps.cDestinations = static_cast<DWORD>(d.tree.destinations.size());
  return MMSYSERR_NOERROR;
}

MMRESULT VirtualMixer::Open(UINT id, HWND callback, HMIXER handle,
                            std::unique_ptr<MixerDevice> &device) {
  if (const MMRESULT r = state_->Enter({.call = MixerCall::Open,
                                        .device = id,
                                        .flags = callback != 0 ? CALLBACK_WINDOW : 0,
                                        .callback = callback});
      r != MMSYSERR_NOERROR)
    return r;
  if (id >= state_->devices.size())
    return state_->Leave(MMSYSERR_BADDEVICEID);
  // Registered only once nothing can refuse the call, so a failed open doesn't count in OpenCount
  // and leaves device untouched.
  state_->open.push_back({id, handle, callback});
  device = std::make_unique<Device>(state_, id, handle);
  return MMSYSERR_NOERROR;
}

void VirtualMixer::Fail(MixerCall call, MMRESULT code, Rule when, int count) {
  state_->rules.push_back({call, code, std::move(when), count});
}

const std::vector<MixerCallRecord> &VirtualMixer::Log() const { return state_->log; }

void VirtualMixer::ClearLog() { state_->log.clear(); }

MixerTree &VirtualMixer::Tree(UINT device) { return state_->devices.at(device).tree; }

DWORD VirtualMixer::LineId(UINT device, DWORD destination, int source) const {
  const auto &dest = state_->devices.at(device).tree.destinations.at(destination);
  // A negative source means the destination line itself. Indexes out of range throw
  // std::out_of_range.
  return source < 0 ? dest.id : dest.sources.at(std::size_t(source)).id;
}

DWORD VirtualMixer::ControlId(UINT device, DWORD destination, int source,
                              std::size_t index) const {
  const auto &dest = state_->devices.at(device).tree.destinations.at(destination);
  const auto &line = source < 0 ? dest : dest.sources.at(std::size_t(source));
  return line.controls.at(index).id;
}

std::vector<DWORD> VirtualMixer::Values(UINT device, DWORD controlId) const {
  const MixerControlNode *c = FindControl(state_->devices.at(device).tree, controlId);
  if (c == nullptr)
    throw std::out_of_range("no such control");
  return c->values;
}

void VirtualMixer::SetValues(UINT device, DWORD controlId, std::vector<DWORD> values) {
  MixerControlNode *c = FindControl(state_->devices.at(device).tree, controlId);
  if (c == nullptr)
    throw std::out_of_range("no such control");
  // Replaces the whole list, so the caller supplies a value for every channel and item. Unlike a
  // write through a Device, this isn't logged and no rule can refuse it.
  c->values = std::move(values);
  state_->Post(device, MM_MIXM_CONTROL_CHANGE, controlId);
}

void VirtualMixer::PostChange(UINT device, UINT msg, DWORD id) {
  state_->Post(device, msg, id);
}

int VirtualMixer::OpenCount(UINT device) const {
  // Handles opened without a callback window count as well.
  return static_cast<int>(std::count_if(state_->open.begin(), state_->open.end(),
                                        [&](const auto &h) { return h.device == device; }));
}

} // namespace platform::virtualcard
