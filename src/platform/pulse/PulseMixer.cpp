#include "platform/pulse/PulseMixer.h"

#include "platform/Messages.h"
#include "platform/pulse/InputChoice.h"
#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::pulse {

std::uint32_t MixerToVolume(DWORD value) {
  const std::uint64_t v = std::min<DWORD>(value, 65535);
  return static_cast<std::uint32_t>((v * PA_VOLUME_NORM + 32767) / 65535);
}

DWORD VolumeToMixer(std::uint32_t volume) {
  if (volume >= PA_VOLUME_NORM)
    return 65535;
  return static_cast<DWORD>((std::uint64_t(volume) * 65535 + PA_VOLUME_NORM / 2) /
                            PA_VOLUME_NORM);
}

namespace {

constexpr DWORD kPlaybackLineId = 0xFFFF0000;
constexpr DWORD kRecordingLineId = 0xFFFF0001;

struct PortInfo {
  std::string name;
  std::string description;
};

struct SourceInfo {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  bool monitor = false;
  pa_cvolume volume{};
  std::vector<PortInfo> ports;
  std::string activePort;
};

struct SinkInfo {
  std::string name;
  pa_cvolume volume{};
  bool mute = false;
};

struct ServerInfo {
  std::string name;
  std::string version;
  std::string defaultSource;
  std::string defaultSink;
};

// What one refresh learns from the server.
struct Snapshot {
  ServerInfo server;
  std::vector<SourceInfo> sources; // by server index
  bool hasSink = false;
  SinkInfo sink;
};

template <class T> struct Query {
  Context *context;
  T result{};
  bool ok = false;
};

SourceInfo ReadSource(const pa_source_info &i) {
  SourceInfo s;
  s.index = i.index;
  s.name = i.name != nullptr ? i.name : "";
  s.description = i.description != nullptr ? i.description : s.name;
  s.monitor = i.monitor_of_sink != PA_INVALID_INDEX;
  s.volume = i.volume;
  for (std::uint32_t p = 0; p < i.n_ports; ++p)
    s.ports.push_back({i.ports[p]->name, i.ports[p]->description != nullptr
                                             ? i.ports[p]->description
                                             : i.ports[p]->name});
  if (i.active_port != nullptr)
    s.activePort = i.active_port->name;
  return s;
}

void OnServerInfo(pa_context *, const pa_server_info *i, void *userdata) {
  auto *q = static_cast<Query<ServerInfo> *>(userdata);
  if (i != nullptr) {
    q->result.name = i->server_name != nullptr ? i->server_name : "";
    q->result.version = i->server_version != nullptr ? i->server_version : "";
    q->result.defaultSource = i->default_source_name != nullptr ? i->default_source_name : "";
    q->result.defaultSink = i->default_sink_name != nullptr ? i->default_sink_name : "";
    q->ok = true;
  }
  q->context->Signal();
}

void OnSourceList(pa_context *, const pa_source_info *i, int eol, void *userdata) {
  auto *q = static_cast<Query<std::vector<SourceInfo>> *>(userdata);
  if (eol < 0) { // error
    q->ok = false;
    q->context->Signal();
    return;
  }
  if (eol > 0) { // end of list
    q->ok = true;
    q->context->Signal();
    return;
  }
  if (i != nullptr)
    q->result.push_back(ReadSource(*i));
}

void OnSinkInfo(pa_context *, const pa_sink_info *i, int eol, void *userdata) {
  auto *q = static_cast<Query<SinkInfo> *>(userdata);
  if (eol != 0) { // error (no such sink) or end
    q->context->Signal();
    return;
  }
  if (i != nullptr) {
    q->result.name = i->name;
    q->result.volume = i->volume;
    q->result.mute = i->mute != 0;
    q->ok = true;
  }
}

void OnSuccess(pa_context *, int success, void *userdata) {
  auto *q = static_cast<Query<int> *>(userdata);
  q->ok = success != 0;
  q->context->Signal();
}

// The server's version "16.1" as major in the high byte, minor in the low.
UINT VersionNumber(const std::string &text) {
  unsigned major = 0;
  unsigned minor = 0;
  if (std::sscanf(text.c_str(), "%u.%u", &major, &minor) < 1)
    return 0;
  return ((major & 0xFF) << 8) | (minor & 0xFF);
}

std::vector<DWORD> MixerValues(const pa_cvolume &volume) {
  std::vector<DWORD> values;
  for (std::uint8_t c = 0; c < volume.channels; ++c)
    values.push_back(VolumeToMixer(volume.values[c]));
  return values;
}

pa_cvolume ServerVolume(const std::vector<DWORD> &values) {
  pa_cvolume volume{};
  volume.channels = static_cast<std::uint8_t>(std::min<std::size_t>(values.size(), PA_CHANNELS_MAX));
  for (std::uint8_t c = 0; c < volume.channels; ++c)
    volume.values[c] = MixerToVolume(values[c]);
  return volume;
}

MixerControlNode VolumeControl(DWORD id, const pa_cvolume &volume) {
  MixerControlNode c;
  c.id = id;
  c.type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  c.flags = volume.channels == 1 ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
  c.name = "Volume";
  c.values = MixerValues(volume);
  return c;
}

struct LineKey {
  std::string source;
  std::string port; // empty for a source without ports
  auto operator<=>(const LineKey &) const = default;
};

bool PostIf(HWND callback, HMIXER handle, DWORD id) {
  return callback != 0 &&
         PostMessage(callback, MM_MIXM_CONTROL_CHANGE, handle, LPARAM(id)) == TRUE;
}

class Device final : public MixerDevice {
public:
  Device(std::shared_ptr<Context> context, HWND callback, HMIXER handle)
      : context_(std::move(context)), callback_(callback), handle_(handle) {}

  ~Device() override {
    Context::Lock lock(*context_);
    if (subscriber_ != 0)
      context_->RemoveSubscriber(subscriber_);
    for (pa_operation *op : pending_) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
    }
  }

  MMRESULT Init() {
    Context::Lock lock(*context_);
    if (callback_ != 0)
      subscriber_ = context_->AddSubscriber(
          static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                              PA_SUBSCRIPTION_MASK_SINK |
                                              PA_SUBSCRIPTION_MASK_SERVER),
          [this](pa_subscription_event_type_t type, std::uint32_t index) {
            OnEvent(type, index);
          });
    if (!Refresh())
      return MMSYSERR_ERROR;
    // What the change events compare against.
    seenDefaultSource_ = snapshot_.server.defaultSource;
    seenDefaultSink_ = snapshot_.server.defaultSink;
    for (const auto &s : snapshot_.sources)
      seenSources_[s.index] = {s.volume, s.activePort};
    if (snapshot_.hasSink)
      seenSink_ = {snapshot_.sink.volume, snapshot_.sink.mute};
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetLineInfo(MIXERLINE &line, DWORD flags) override {
    Context::Lock lock(*context_);
    return Refresh() ? TreeLineInfo(tree_, line, flags) : MMSYSERR_ERROR;
  }

  MMRESULT GetLineControls(MIXERLINECONTROLS &controls, DWORD flags) override {
    Context::Lock lock(*context_);
    return Refresh() ? TreeLineControls(tree_, controls, flags) : MMSYSERR_ERROR;
  }

  MMRESULT GetControlDetails(MIXERCONTROLDETAILS &details, DWORD flags) override {
    Context::Lock lock(*context_);
    return Refresh() ? TreeControlDetails(tree_, details, flags) : MMSYSERR_ERROR;
  }

  MMRESULT SetControlDetails(const MIXERCONTROLDETAILS &details,
                             DWORD flags) override {
    Context::Lock lock(*context_);
    if (!Refresh())
      return MMSYSERR_ERROR;
    MixerWrite write;
    if (const MMRESULT r = TreeCheckWrite(tree_, details, flags, write);
        r != MMSYSERR_NOERROR)
      return r;
    const DWORD id = write.control->id;
    pa_context *c = context_->Handle();
    if (id == kPlaybackVolumeId) {
      const pa_cvolume volume = ServerVolume(write.values);
      return Run(pa_context_set_sink_volume_by_name(
                     c, snapshot_.server.defaultSink.c_str(), &volume, OnSuccess, &success_),
                 "a change of the output's volume");
    }
    if (id == kPlaybackMuteId)
      return Run(pa_context_set_sink_mute_by_name(c, snapshot_.server.defaultSink.c_str(),
                                                  write.values[0] != 0, OnSuccess,
                                                  &success_),
                 "a change of the output's mute");
    if (id == kRecordingMuxId)
      return Select(write.values);
    const Line *line = LineOf(id - kSourceVolumeBase);
    if (line == nullptr)
      return MIXERR_INVALCONTROL;
    if (!line->present)
      return MMSYSERR_ERROR;
    const pa_cvolume volume = ServerVolume(write.values);
    return Run(pa_context_set_source_volume_by_name(c, line->key.source.c_str(), &volume,
                                                    OnSuccess, &success_),
               "a change of an input's volume");
  }

private:
  struct SeenSource {
    pa_cvolume volume;
    std::string activePort;
  };
  struct SeenSink {
    pa_cvolume volume;
    bool mute;
  };
  // A source line; its id is its place plus one. last is its source as it
  // was when the line was last present.
  struct Line {
    LineKey key;
    DWORD id;
    bool present;
    SourceInfo last;
  };

  // Needs the lock. Reads the server's state and rebuilds the tree.
  bool Refresh() {
    if (!context_->IsReady())
      return false;
    pa_context *c = context_->Handle();
    Query<ServerInfo> server{context_.get()};
    Query<std::vector<SourceInfo>> sources{context_.get()};
    pa_operation *serverOp = pa_context_get_server_info(c, OnServerInfo, &server);
    pa_operation *sourcesOp = pa_context_get_source_info_list(c, OnSourceList, &sources);
    const bool serverDone = context_->Complete(serverOp, "the server's information");
    const bool sourcesDone = context_->Complete(sourcesOp, "the list of inputs");
    if (serverDone && !server.ok)
      qCWarning(lcPulse, "the server refused its information: %s", context_->LastError());
    if (sourcesDone && !sources.ok)
      qCWarning(lcPulse, "the server refused the list of inputs: %s",
                context_->LastError());
    if (!serverDone || !sourcesDone || !server.ok || !sources.ok)
      return false;
    Query<SinkInfo> sink{context_.get()};
    if (!server.result.defaultSink.empty() &&
        !context_->Complete(pa_context_get_sink_info_by_name(
                                c, server.result.defaultSink.c_str(), OnSinkInfo, &sink),
                            "the default output's information"))
      return false;
    snapshot_.server = std::move(server.result);
    snapshot_.sources = std::move(sources.result);
    std::sort(snapshot_.sources.begin(), snapshot_.sources.end(),
              [](const auto &a, const auto &b) { return a.index < b.index; });
    snapshot_.hasSink = sink.ok;
    snapshot_.sink = std::move(sink.result);
    UpdateLines();
    BuildTree();
    return true;
  }

  std::vector<LineKey> CurrentKeys() const {
    std::vector<LineKey> keys;
    for (const auto &s : snapshot_.sources) {
      if (s.ports.empty())
        keys.push_back({s.name, ""});
      for (const auto &p : s.ports)
        keys.push_back({s.name, p.name});
    }
    return keys;
  }

  LineKey DefaultKey() const {
    for (const auto &s : snapshot_.sources)
      if (s.name == snapshot_.server.defaultSource)
        return {s.name, s.ports.empty() ? "" : s.activePort};
    return {};
  }

  // The first refresh fixes the lines, the default one first. Later ones
  // neither drop nor add a line: callers keep the line count and the
  // selection list's items from their first look. A line whose source or
  // port is gone stays where it is until the same one is back.
  void UpdateLines() {
    const std::vector<LineKey> keys = CurrentKeys();
    if (!opened_) {
      opened_ = true;
      std::vector<LineKey> order;
      const LineKey first = DefaultKey();
      if (std::find(keys.begin(), keys.end(), first) != keys.end())
        order.push_back(first);
      for (const auto &k : keys)
        if (k != first)
          order.push_back(k);
      for (auto &k : order)
        lines_.push_back({std::move(k), DWORD(lines_.size() + 1), false, {}});
    }
    for (auto &line : lines_) {
      line.present = std::find(keys.begin(), keys.end(), line.key) != keys.end();
      if (line.present)
        line.last = *SourceNamed(line.key.source);
    }
  }

  // The line of the program's chosen input: the default source's while it
  // follows the default.
  LineKey SelectedKey() const {
    const InputChoice choice = ChosenInput();
    if (choice.source.empty())
      return DefaultKey();
    if (const SourceInfo *s = SourceNamed(choice.source))
      return {s->name, s->ports.empty() ? "" : s->activePort};
    return {choice.source, choice.port};
  }

  const SourceInfo *SourceNamed(const std::string &name) const {
    for (const auto &s : snapshot_.sources)
      if (s.name == name)
        return &s;
    return nullptr;
  }

  static std::string LineName(const SourceInfo &source, const std::string &port) {
    for (const auto &p : source.ports)
      if (p.name == port)
        return source.description + ": " + p.description;
    return source.description;
  }

  static std::string ShortName(const SourceInfo &source, const std::string &port) {
    for (const auto &p : source.ports)
      if (p.name == port)
        return p.description;
    return source.description;
  }

  void BuildTree() {
    tree_.destinations.clear();
    MixerLineNode playback;
    playback.id = kPlaybackLineId;
    playback.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    playback.name = "Playback";
    if (snapshot_.hasSink) {
      playback.channels = snapshot_.sink.volume.channels;
      playback.controls.push_back(VolumeControl(kPlaybackVolumeId, snapshot_.sink.volume));
      MixerControlNode mute;
      mute.id = kPlaybackMuteId;
      mute.type = MIXERCONTROL_CONTROLTYPE_MUTE;
      mute.flags = MIXERCONTROL_CONTROLF_UNIFORM;
      mute.name = "Mute";
      mute.maximum = 1;
      mute.values = {snapshot_.sink.mute ? 1u : 0u};
      playback.controls.push_back(std::move(mute));
    }
    tree_.destinations.push_back(std::move(playback));

    MixerLineNode recording;
    recording.id = kRecordingLineId;
    recording.componentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    recording.channels = 1;
    recording.name = "Recording";
    MixerControlNode mux;
    mux.id = kRecordingMuxId;
    mux.type = MIXERCONTROL_CONTROLTYPE_MUX;
    mux.flags = MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
    mux.name = "Recording Source";
    mux.maximum = 1;
    const LineKey selected = SelectedKey();
    for (const auto &[key, id, present, source] : lines_) {
      MixerLineNode line;
      line.id = id;
      line.componentType = source.monitor ? MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT
                                          : MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
      line.channels = source.volume.channels;
      line.name = LineName(source, key.port);
      line.shortName = ShortName(source, key.port);
      MixerControlNode volume = VolumeControl(kSourceVolumeBase + id, source.volume);
      if (!present) {
        line.flags &= ~MIXERLINE_LINEF_ACTIVE;
        volume.flags |= MIXERCONTROL_CONTROLF_DISABLED;
      }
      line.controls.push_back(std::move(volume));
      mux.texts.push_back({id, 0, line.name});
      mux.values.push_back(key == selected ? 1 : 0);
      recording.sources.push_back(std::move(line));
    }
    mux.items = static_cast<DWORD>(mux.texts.size());
    if (mux.items > 0)
      recording.controls.push_back(std::move(mux));
    tree_.destinations.push_back(std::move(recording));
  }

  const Line *LineOf(DWORD lineId) const {
    return lineId >= 1 && lineId <= lines_.size() ? &lines_[lineId - 1] : nullptr;
  }

  // Needs the lock; waits for a change the server acknowledges. what names
  // the change in the log.
  MMRESULT Run(pa_operation *op, const char *what) {
    success_ = {context_.get()};
    if (!context_->Complete(op, what))
      return MMSYSERR_ERROR;
    if (!success_.ok) {
      qCWarning(lcPulse, "the server refused %s: %s", what, context_->LastError());
      return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
  }

  // The selected entry of the MUX becomes the program's recording input; the
  // server's default source is left alone. The line of the current default
  // source follows the default; any other names its source, also one that
  // is gone, so that a recording refuses rather than takes another input.
  // A port line makes its port the source's active one.
  MMRESULT Select(const std::vector<DWORD> &values) {
    // A single-select list: exactly one entry.
    if (std::count_if(values.begin(), values.end(), [](DWORD v) { return v != 0; }) != 1)
      return MIXERR_INVALVALUE;
    const auto it = std::find_if(values.begin(), values.end(),
                                 [](DWORD v) { return v != 0; });
    const Line &line = lines_.at(std::size_t(it - values.begin()));
    const LineKey &key = line.key;
    if (line.present && !key.port.empty() &&
        SourceNamed(key.source)->activePort != key.port &&
        Run(pa_context_set_source_port_by_name(context_->Handle(), key.source.c_str(),
                                               key.port.c_str(), OnSuccess,
                                               &success_),
            "a change of an input's port") != MMSYSERR_NOERROR)
      return MMSYSERR_ERROR;
    const bool follow = line.present && snapshot_.server.defaultSource == key.source;
    ChooseInput({follow ? std::string() : key.source, key.port,
                 LineName(line.last, key.port)});
    BuildTree();
    return MMSYSERR_NOERROR;
  }

  // Change events, on the loop's thread with the lock held. Each asks the
  // server for the object's state and posts the controls whose values moved.
  void OnEvent(pa_subscription_event_type_t type, std::uint32_t index) {
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    pa_context *c = context_->Handle();
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
      if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
        Track(pa_context_get_source_info_by_index(c, index, OnSourceEvent, this));
        return;
      }
      if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
        seenSources_.erase(index);
      // A source came or went: the selection list changed.
      PostIf(callback_, handle_, kRecordingMuxId);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK &&
               kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
      Track(pa_context_get_sink_info_by_index(c, index, OnSinkEvent, this));
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      Track(pa_context_get_server_info(c, OnServerEvent, this));
    }
  }

  void Track(pa_operation *op) {
    std::erase_if(pending_, [](pa_operation *p) {
      if (pa_operation_get_state(p) == PA_OPERATION_RUNNING)
        return false;
      pa_operation_unref(p);
      return true;
    });
    if (op != nullptr)
      pending_.push_back(op);
    else
      qCWarning(lcPulse, "the connection refused a look at a changed object: %s",
                context_->LastError());
  }

  static void OnSourceEvent(pa_context *, const pa_source_info *i, int eol,
                            void *userdata) {
    if (eol != 0 || i == nullptr) // error (gone meanwhile) or end
      return;
    auto *self = static_cast<Device *>(userdata);
    const auto it = self->seenSources_.find(i->index);
    const bool known = it != self->seenSources_.end();
    const std::string port = i->active_port != nullptr ? i->active_port->name : "";
    if (!known || !pa_cvolume_equal(&it->second.volume, &i->volume))
      for (const auto &line : self->lines_)
        if (line.key.source == i->name)
          PostIf(self->callback_, self->handle_, kSourceVolumeBase + line.id);
    if (known && it->second.activePort != port &&
        self->seenDefaultSource_ == i->name)
      PostIf(self->callback_, self->handle_, kRecordingMuxId);
    self->seenSources_[i->index] = {i->volume, port};
  }

  static void OnSinkEvent(pa_context *, const pa_sink_info *i, int eol,
                          void *userdata) {
    if (eol != 0 || i == nullptr)
      return;
    auto *self = static_cast<Device *>(userdata);
    if (self->seenDefaultSink_ != i->name)
      return;
    const bool mute = i->mute != 0;
    if (!self->seenSink_ || !pa_cvolume_equal(&self->seenSink_->volume, &i->volume))
      PostIf(self->callback_, self->handle_, kPlaybackVolumeId);
    if (!self->seenSink_ || self->seenSink_->mute != mute)
      PostIf(self->callback_, self->handle_, kPlaybackMuteId);
    self->seenSink_ = SeenSink{i->volume, mute};
  }

  static void OnServerEvent(pa_context *, const pa_server_info *i, void *userdata) {
    if (i == nullptr)
      return;
    auto *self = static_cast<Device *>(userdata);
    const std::string source = i->default_source_name != nullptr ? i->default_source_name : "";
    const std::string sink = i->default_sink_name != nullptr ? i->default_sink_name : "";
    if (source != self->seenDefaultSource_)
      PostIf(self->callback_, self->handle_, kRecordingMuxId);
    if (sink != self->seenDefaultSink_) {
      self->seenSink_.reset();
      PostIf(self->callback_, self->handle_, kPlaybackVolumeId);
      PostIf(self->callback_, self->handle_, kPlaybackMuteId);
    }
    self->seenDefaultSource_ = source;
    self->seenDefaultSink_ = sink;
  }

  std::shared_ptr<Context> context_;
  HWND callback_;
  HMIXER handle_;
  int subscriber_ = 0;
  // Everything below is guarded by the loop's lock.
  Snapshot snapshot_;
  MixerTree tree_;
  bool opened_ = false;
  std::vector<Line> lines_;
  Query<int> success_{nullptr};
  std::vector<pa_operation *> pending_;
  std::string seenDefaultSource_;
  std::string seenDefaultSink_;
  std::map<std::uint32_t, SeenSource> seenSources_;
  std::optional<SeenSink> seenSink_;
};

} // namespace

UINT PulseMixerBackend::DeviceCount() { return Context::Get() ? 1 : 0; }

MMRESULT PulseMixerBackend::GetDevCaps(UINT id, MIXERCAPS &caps) {
  if (id != 0)
    return MMSYSERR_BADDEVICEID;
  const auto context = Context::Get();
  if (!context)
    return MMSYSERR_NODRIVER;
  Context::Lock lock(*context);
  Query<ServerInfo> server{context.get()};
  if (!context->Complete(
          pa_context_get_server_info(context->Handle(), OnServerInfo, &server),
          "the server's information"))
    return MMSYSERR_ERROR;
  if (!server.ok) {
    qCWarning(lcPulse, "the server refused its information: %s", context->LastError());
    return MMSYSERR_ERROR;
  }
  caps = MIXERCAPS{};
  caps.vDriverVersion = VersionNumber(server.result.version);
  const std::size_t length =
      std::min<std::size_t>(server.result.name.size(), MAXPNAMELEN - 1);
  std::memcpy(caps.szPname, server.result.name.data(), length);
  caps.cDestinations = 2;
  return MMSYSERR_NOERROR;
}

MMRESULT PulseMixerBackend::Open(UINT id, HWND callback, HMIXER handle,
                                 std::unique_ptr<MixerDevice> &device) {
  if (id != 0)
    return MMSYSERR_BADDEVICEID;
  auto context = Context::Get();
  if (!context)
    return MMSYSERR_NODRIVER;
  auto opened = std::make_unique<Device>(std::move(context), callback, handle);
  if (const MMRESULT r = opened->Init(); r != MMSYSERR_NOERROR)
    return r;
  device = std::move(opened);
  return MMSYSERR_NOERROR;
}

} // namespace platform::pulse
