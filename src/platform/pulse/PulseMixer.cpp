#include "platform/pulse/PulseMixer.h"

#include "platform/Messages.h"
#include "platform/pulse/InputChoice.h"
#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseLog.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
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

// How often an open device looks whether its connection still works, and
// connects again once the server is back.
constexpr int kWatchMs = 500;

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
  std::uint32_t index = 0;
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

SinkInfo ReadSink(const pa_sink_info &i) {
  return {i.index, i.name != nullptr ? i.name : "", i.volume, i.mute != 0};
}

ServerInfo ReadServer(const pa_server_info &i) {
  ServerInfo s;
  s.name = i.server_name != nullptr ? i.server_name : "";
  s.version = i.server_version != nullptr ? i.server_version : "";
  s.defaultSource = i.default_source_name != nullptr ? i.default_source_name : "";
  s.defaultSink = i.default_sink_name != nullptr ? i.default_sink_name : "";
  return s;
}

struct ServerQuery {
  Context *context;
  ServerInfo result{};
  bool ok = false;
};

void OnServerInfo(pa_context *, const pa_server_info *i, void *userdata) {
  auto *q = static_cast<ServerQuery *>(userdata);
  if (i != nullptr) {
    q->result = ReadServer(*i);
    q->ok = true;
  }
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

// The controls of a tree by id, for telling which ones a change moved.
void CollectControls(const MixerLineNode &line,
                     std::map<DWORD, const MixerControlNode *> &out) {
  for (const auto &c : line.controls)
    out[c.id] = &c;
  for (const auto &s : line.sources)
    CollectControls(s, out);
}

bool SameControl(const MixerControlNode &a, const MixerControlNode &b) {
  return a.flags == b.flags && a.items == b.items && a.values == b.values;
}

// One open device, served from a copy of the server's state: the sources,
// the sinks and the defaults, filled when it connects and kept current from
// the server's change events on the loop's thread. Reads take only the
// copy's own lock; writes are sent without waiting for the answer and
// change the copy at once. The answer to a question asked before the last
// write to the same object is stale and leaves that object's values alone,
// so that a value written is never replaced by an older one (which would
// move the caller's control back and start the write-back over).
//
// When the connection fails the device connects again (each try limited as
// every connection is) and takes the lines back by source and port name;
// sources that come later get lines at the end.
//
// Locks: the loop's lock, then mutex_, never the other way round. The
// context and the watch timer belong to the owner's thread.
class Device final : public MixerDevice {
public:
  Device(HWND callback, HMIXER handle) : callback_(callback), handle_(handle) {
    watch_.setInterval(kWatchMs);
    QObject::connect(&watch_, &QTimer::timeout, [this] { Watch(); });
  }

  ~Device() override {
    watch_.stop();
    Unbind();
  }
  Device(const Device &) = delete;
  Device &operator=(const Device &) = delete;

  // Blocks up to the connection and answer limits.
  MMRESULT Init() {
    if (!Bind())
      return MMSYSERR_ERROR;
    watch_.start();
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetLineInfo(MIXERLINE &line, DWORD flags) override {
    std::lock_guard lock(mutex_);
    return TreeLineInfo(tree_, line, flags);
  }

  MMRESULT GetLineControls(MIXERLINECONTROLS &controls, DWORD flags) override {
    std::lock_guard lock(mutex_);
    return TreeLineControls(tree_, controls, flags);
  }

  MMRESULT GetControlDetails(MIXERCONTROLDETAILS &details, DWORD flags) override {
    std::lock_guard lock(mutex_);
    return TreeControlDetails(tree_, details, flags);
  }

  MMRESULT SetControlDetails(const MIXERCONTROLDETAILS &details,
                             DWORD flags) override {
    if (!context_)
      return MMSYSERR_ERROR;
    Context::Lock loop(*context_);
    std::lock_guard lock(mutex_);
    MixerWrite write;
    if (const MMRESULT r = TreeCheckWrite(tree_, details, flags, write);
        r != MMSYSERR_NOERROR)
      return r;
    if (!context_->IsReady())
      return MMSYSERR_ERROR;
    const DWORD id = write.control->id;
    pa_context *c = context_->Handle();
    MMRESULT result = MMSYSERR_NOERROR;
    if (id == kPlaybackVolumeId || id == kPlaybackMuteId) {
      SinkInfo *sink = DefaultSink();
      if (sink == nullptr)
        return MMSYSERR_ERROR;
      if (id == kPlaybackVolumeId) {
        const pa_cvolume volume = ServerVolume(write.values);
        result = Send(pa_context_set_sink_volume_by_name(c, sink->name.c_str(), &volume,
                                                         Context::LogRefusal, nullptr),
                      "a change of the output's volume");
        sink->volume = volume;
      } else {
        result = Send(pa_context_set_sink_mute_by_name(c, sink->name.c_str(),
                                                       write.values[0] != 0,
                                                       Context::LogRefusal, nullptr),
                      "a change of the output's mute");
        sink->mute = write.values[0] != 0;
      }
      Wrote("sink:" + sink->name);
    } else if (id == kRecordingMuxId) {
      result = Select(write.values);
    } else {
      const Line *line = LineOf(id - kSourceVolumeBase);
      if (line == nullptr)
        return MIXERR_INVALCONTROL;
      SourceInfo *source = SourceNamed(line->key.source);
      if (!line->present || source == nullptr)
        return MMSYSERR_ERROR;
      const pa_cvolume volume = ServerVolume(write.values);
      result = Send(pa_context_set_source_volume_by_name(c, source->name.c_str(), &volume,
                                                         Context::LogRefusal, nullptr),
                    "a change of an input's volume");
      source->volume = volume;
      Wrote("source:" + source->name);
    }
    Changed();
    return result;
  }

private:
  // A source line; its id is its place plus one. last is its source as it
  // was when the line was last present.
  struct Line {
    LineKey key;
    DWORD id;
    bool present;
    SourceInfo last;
  };

  // A question to the server whose answer calls back: it carries the write
  // count at the time it was asked, and is cancelled with the connection.
  struct Request {
    Device *self;
    std::uint64_t asked;
    pa_operation *op = nullptr;
  };

  // Owner's thread. Connects (or takes the working shared connection),
  // subscribes to the events and fills the copy; false when the server does
  // not answer in time.
  bool Bind() {
    auto context = Context::Get();
    if (!context)
      return false;
    // context outlives the lock: letting go of the connection below may end
    // it, which must not happen while its lock is held.
    Context::Lock loop(*context);
    if (!context->IsReady())
      return false;
    context_ = context;
    subscriber_ = context_->AddSubscriber(
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                            PA_SUBSCRIPTION_MASK_SINK |
                                            PA_SUBSCRIPTION_MASK_SERVER),
        [this](pa_subscription_event_type_t type, std::uint32_t index) {
          OnEvent(type, index);
        });
    // The three questions go out together and are waited for together.
    {
      std::lock_guard lock(mutex_);
      fresh_ = Fill{};
    }
    filled_ = false;
    filling_ = 3;
    pa_context *c = context_->Handle();
    Ask([&](Request &r) { return pa_context_get_server_info(c, OnServerFill, &r); });
    Ask([&](Request &r) { return pa_context_get_source_info_list(c, OnSourceFill, &r); });
    Ask([&](Request &r) { return pa_context_get_sink_info_list(c, OnSinkFill, &r); });
    context_->WaitUntil([this] { return filling_ == 0; }, "the mixer's look at the server");
    if (!filled_) {
      UnbindLocked();
      return false;
    }
    return true;
  }

  // Owner's thread: lets go of the connection and forgets what was asked.
  void Unbind() {
    if (!context_)
      return;
    // As in Bind, the connection outlives its lock.
    const std::shared_ptr<Context> context = context_;
    Context::Lock loop(*context);
    UnbindLocked();
  }

  // Loop lock held; the caller keeps the connection alive.
  void UnbindLocked() {
    if (subscriber_ != 0)
      context_->RemoveSubscriber(subscriber_);
    subscriber_ = 0;
    for (Request &r : requests_)
      if (r.op != nullptr) {
        pa_operation_cancel(r.op);
        pa_operation_unref(r.op);
      }
    requests_.clear();
    filling_ = 0;
    context_.reset();
  }

  // Owner's thread, from the timer: a failed connection is let go, its
  // sources counted gone, and a new one tried.
  void Watch() {
    if (context_) {
      Context::Lock loop(*context_);
      if (context_->IsReady())
        return;
    }
    if (context_) {
      Unbind();
      std::lock_guard lock(mutex_);
      sources_.clear();
      sinks_.clear();
      Changed();
    }
    Bind();
  }

  // Loop lock held. Sends a question whose callback takes the Request.
  template <class Send> void Ask(Send send) {
    requests_.push_back({this, writes_});
    Request &r = requests_.back();
    r.op = send(r);
    if (r.op == nullptr)
      requests_.pop_back();
  }

  // Loop lock held: the question has its whole answer.
  void Done(Request *r) {
    const auto it = std::find_if(requests_.begin(), requests_.end(),
                                 [r](const Request &q) { return &q == r; });
    if (it == requests_.end())
      return;
    if (it->op != nullptr)
      pa_operation_unref(it->op);
    requests_.erase(it);
  }

  // Loop lock held. A write whose answer nobody waits for; what names it in
  // the log.
  MMRESULT Send(pa_operation *op, const char *what) {
    if (op == nullptr) {
      qCWarning(lcPulse, "the connection refused %s: %s", what, context_->LastError());
      return MMSYSERR_ERROR;
    }
    pa_operation_unref(op);
    return MMSYSERR_NOERROR;
  }

  // Both locks held: answers to questions asked before now are stale for
  // this object.
  void Wrote(const std::string &object) { lastWrite_[object] = ++writes_; }
  bool Stale(const std::string &object, std::uint64_t asked) const {
    const auto it = lastWrite_.find(object);
    return it != lastWrite_.end() && it->second > asked;
  }

  // The answers of the first look, gathered before they replace the copy.
  struct Fill {
    ServerInfo server;
    std::map<std::uint32_t, SourceInfo> sources;
    std::map<std::uint32_t, SinkInfo> sinks;
    bool ok = true;
  };

  static void OnServerFill(pa_context *, const pa_server_info *i, void *userdata) {
    auto *r = static_cast<Request *>(userdata);
    Device *self = r->self;
    {
      std::lock_guard lock(self->mutex_);
      if (i != nullptr)
        self->fresh_.server = ReadServer(*i);
      else
        self->fresh_.ok = false;
    }
    self->Filled(r);
  }

  static void OnSourceFill(pa_context *, const pa_source_info *i, int eol,
                           void *userdata) {
    auto *r = static_cast<Request *>(userdata);
    Device *self = r->self;
    std::unique_lock lock(self->mutex_);
    if (eol == 0 && i != nullptr) {
      self->fresh_.sources[i->index] = ReadSource(*i);
      return;
    }
    if (eol < 0)
      self->fresh_.ok = false;
    lock.unlock();
    self->Filled(r);
  }

  static void OnSinkFill(pa_context *, const pa_sink_info *i, int eol, void *userdata) {
    auto *r = static_cast<Request *>(userdata);
    Device *self = r->self;
    std::unique_lock lock(self->mutex_);
    if (eol == 0 && i != nullptr) {
      self->fresh_.sinks[i->index] = ReadSink(*i);
      return;
    }
    if (eol < 0)
      self->fresh_.ok = false;
    lock.unlock();
    self->Filled(r);
  }

  // Loop lock held. The last answer of the first look replaces the copy,
  // here on the loop's thread: the answers to events come after it.
  void Filled(Request *r) {
    Done(r);
    if (--filling_ == 0) {
      std::lock_guard lock(mutex_);
      if (fresh_.ok) {
        server_ = std::move(fresh_.server);
        sources_ = std::move(fresh_.sources);
        sinks_ = std::move(fresh_.sinks);
        Changed();
        filled_ = true;
      }
    }
    context_->Signal();
  }

  // Change events, on the loop's thread with the loop lock held: the
  // object's new state is asked for; a removed one leaves the copy at once.
  void OnEvent(pa_subscription_event_type_t type, std::uint32_t index) {
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    pa_context *c = context_->Handle();
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
      std::lock_guard lock(mutex_);
      if (facility == PA_SUBSCRIPTION_EVENT_SOURCE)
        sources_.erase(index);
      else if (facility == PA_SUBSCRIPTION_EVENT_SINK)
        sinks_.erase(index);
      Changed();
      return;
    }
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE)
      Ask([&](Request &r) {
        return pa_context_get_source_info_by_index(c, index, OnSourceEvent, &r);
      });
    else if (facility == PA_SUBSCRIPTION_EVENT_SINK)
      Ask([&](Request &r) {
        return pa_context_get_sink_info_by_index(c, index, OnSinkEvent, &r);
      });
    else if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
      Ask([&](Request &r) { return pa_context_get_server_info(c, OnServerEvent, &r); });
  }

  static void OnSourceEvent(pa_context *, const pa_source_info *i, int eol,
                            void *userdata) {
    auto *r = static_cast<Request *>(userdata);
    Device *self = r->self;
    if (eol == 0 && i != nullptr) {
      std::lock_guard lock(self->mutex_);
      SourceInfo fresh = ReadSource(*i);
      const auto it = self->sources_.find(i->index);
      if (it != self->sources_.end() && self->Stale("source:" + fresh.name, r->asked)) {
        fresh.volume = it->second.volume;
        fresh.activePort = it->second.activePort;
      }
      self->sources_[i->index] = std::move(fresh);
      self->Changed();
      return;
    }
    self->Done(r);
  }

  static void OnSinkEvent(pa_context *, const pa_sink_info *i, int eol, void *userdata) {
    auto *r = static_cast<Request *>(userdata);
    Device *self = r->self;
    if (eol == 0 && i != nullptr) {
      std::lock_guard lock(self->mutex_);
      SinkInfo fresh = ReadSink(*i);
      const auto it = self->sinks_.find(i->index);
      if (it != self->sinks_.end() && self->Stale("sink:" + fresh.name, r->asked)) {
        fresh.volume = it->second.volume;
        fresh.mute = it->second.mute;
      }
      self->sinks_[i->index] = std::move(fresh);
      self->Changed();
      return;
    }
    self->Done(r);
  }

  static void OnServerEvent(pa_context *, const pa_server_info *i, void *userdata) {
    auto *r = static_cast<Request *>(userdata);
    Device *self = r->self;
    if (i != nullptr) {
      std::lock_guard lock(self->mutex_);
      self->server_ = ReadServer(*i);
      self->Changed();
    }
    self->Done(r);
  }

  // mutex_ held. The copy changed: the lines and the tree follow, and each
  // control whose values or state moved is posted, as is a line list that
  // grew.
  void Changed() {
    const std::size_t lines = lines_.size();
    UpdateLines();
    MixerTree before = std::move(tree_);
    BuildTree();
    if (callback_ == 0 || before.destinations.empty())
      return;
    if (lines_.size() != lines)
      PostMessage(callback_, MM_MIXM_LINE_CHANGE, handle_, LPARAM(kRecordingLineId));
    std::map<DWORD, const MixerControlNode *> old;
    std::map<DWORD, const MixerControlNode *> now;
    for (const auto &d : before.destinations)
      CollectControls(d, old);
    for (const auto &d : tree_.destinations)
      CollectControls(d, now);
    for (const auto &[id, control] : now) {
      const auto it = old.find(id);
      if (it == old.end() || !SameControl(*it->second, *control))
        PostMessage(callback_, MM_MIXM_CONTROL_CHANGE, handle_, LPARAM(id));
    }
  }

  std::vector<LineKey> CurrentKeys() const {
    std::vector<LineKey> keys;
    for (const auto &[index, s] : sources_) {
      if (s.ports.empty())
        keys.push_back({s.name, ""});
      for (const auto &p : s.ports)
        keys.push_back({s.name, p.name});
    }
    return keys;
  }

  LineKey DefaultKey() const {
    if (const SourceInfo *s = SourceNamed(server_.defaultSource))
      return {s->name, s->ports.empty() ? "" : s->activePort};
    return {};
  }

  // The first look fixes the lines, the default one first; lines keep their
  // place and id from then on. A source or port that comes later is added
  // at the end; the line of one that is gone stays where it is until the
  // same one is back.
  void UpdateLines() {
    const std::vector<LineKey> keys = CurrentKeys();
    if (lines_.empty() && !keys.empty()) {
      const LineKey first = DefaultKey();
      if (std::find(keys.begin(), keys.end(), first) != keys.end())
        lines_.push_back({first, 1, false, {}});
    }
    for (const auto &k : keys)
      if (std::none_of(lines_.begin(), lines_.end(),
                       [&](const Line &l) { return l.key == k; }))
        lines_.push_back({k, DWORD(lines_.size() + 1), false, {}});
    for (auto &line : lines_) {
      line.present = std::find(keys.begin(), keys.end(), line.key) != keys.end();
      if (line.present)
        line.last = *SourceNamed(line.key.source);
    }
  }

  SourceInfo *SourceNamed(const std::string &name) {
    for (auto &[index, s] : sources_)
      if (s.name == name)
        return &s;
    return nullptr;
  }
  const SourceInfo *SourceNamed(const std::string &name) const {
    return const_cast<Device *>(this)->SourceNamed(name);
  }

  SinkInfo *DefaultSink() {
    for (auto &[index, s] : sinks_)
      if (s.name == server_.defaultSink)
        return &s;
    return nullptr;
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
    if (const SinkInfo *sink = DefaultSink()) {
      playback.channels = sink->volume.channels;
      playback.controls.push_back(VolumeControl(kPlaybackVolumeId, sink->volume));
      MixerControlNode mute;
      mute.id = kPlaybackMuteId;
      mute.type = MIXERCONTROL_CONTROLTYPE_MUTE;
      mute.flags = MIXERCONTROL_CONTROLF_UNIFORM;
      mute.name = "Mute";
      mute.maximum = 1;
      mute.values = {sink->mute ? 1u : 0u};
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

  // Both locks held. The selected entry of the MUX becomes the program's
  // recording input; the server's default source is left alone. The line of
  // the current default source follows the default; any other names its
  // source, also one that is gone, so that a recording refuses rather than
  // takes another input. A port line makes its port the source's active one.
  MMRESULT Select(const std::vector<DWORD> &values) {
    // A single-select list: exactly one entry.
    if (std::count_if(values.begin(), values.end(), [](DWORD v) { return v != 0; }) != 1)
      return MIXERR_INVALVALUE;
    const auto it = std::find_if(values.begin(), values.end(),
                                 [](DWORD v) { return v != 0; });
    const Line &line = lines_.at(std::size_t(it - values.begin()));
    const LineKey &key = line.key;
    SourceInfo *source = line.present ? SourceNamed(key.source) : nullptr;
    if (source != nullptr && !key.port.empty() && source->activePort != key.port) {
      if (Send(pa_context_set_source_port_by_name(context_->Handle(), key.source.c_str(),
                                                  key.port.c_str(), Context::LogRefusal,
                                                  nullptr),
               "a change of an input's port") != MMSYSERR_NOERROR)
        return MMSYSERR_ERROR;
      source->activePort = key.port;
      Wrote("source:" + key.source);
    }
    const bool follow = source != nullptr && server_.defaultSource == key.source;
    ChooseInput({follow ? std::string() : key.source, key.port,
                 LineName(line.last, key.port)});
    return MMSYSERR_NOERROR;
  }

  HWND callback_;
  HMIXER handle_;
  QTimer watch_;
  // The owner's thread changes these; the loop's thread reads them while
  // the loop lock is held.
  std::shared_ptr<Context> context_;
  int subscriber_ = 0;
  // Loop lock.
  std::list<Request> requests_;
  int filling_ = 0;
  bool filled_ = false;
  // mutex_ for everything below.
  mutable std::mutex mutex_;
  Fill fresh_;
  ServerInfo server_;
  std::map<std::uint32_t, SourceInfo> sources_; // by server index
  std::map<std::uint32_t, SinkInfo> sinks_;
  std::vector<Line> lines_;
  MixerTree tree_;
  std::uint64_t writes_ = 0;
  std::map<std::string, std::uint64_t> lastWrite_;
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
  ServerQuery server{context.get()};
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
  if (!Context::Get())
    return MMSYSERR_NODRIVER;
  auto opened = std::make_unique<Device>(callback, handle);
  if (const MMRESULT r = opened->Init(); r != MMSYSERR_NOERROR)
    return r;
  device = std::move(opened);
  return MMSYSERR_NOERROR;
}

} // namespace platform::pulse
