#include "platform/pulse/PulseWaveIn.h"

#include "platform/pulse/InputChoice.h"
#include "platform/pulse/PulseLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace platform::pulse {
namespace {

// Small fragments keep the server from sending audio in lumps of seconds,
// which a stop would have to wait for.
constexpr pa_usec_t kFragment = 50 * PA_USEC_PER_MSEC;

// The level meter's own stream asks the server for peaks, as desktop volume
// controls do: each frame is the largest magnitude of each channel over the
// last 1/kPeakRate s (0 to 1), and arrives on its own. The server measures
// them in its own loop, so this process wakes kPeakRate times a second
// instead of once per packet of the source (every 10 ms on a FIFO
// microphone). A frame every 62.5 ms keeps the meter's delay well under
// 100 ms; at 25 a second and more the loop's own wake-ups cost as much again.
constexpr std::uint32_t kPeakRate = 16;

// Round trips after the cork that may still bring audio sent before it; the
// server's queue behind a stream is a fragment or two, so a few suffice.
constexpr int kMaxSettleRounds = 8;

// A refusal is only logged: the request has been answered, and what the
// stream does next (delivers, or fails and is lost) tells the rest.
void SignalDone(pa_stream *, int success, void *userdata) {
  auto *context = static_cast<Context *>(userdata);
  if (success == 0)
    qCWarning(lcPulse, "the server refused a request on a record stream: %s",
              context->LastError());
  context->Signal();
}

pa_sample_spec SpecOf(const WAVEFORMATEX &format) {
  return {format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE,
          format.nSamplesPerSec, static_cast<std::uint8_t>(format.nChannels)};
}

// Every capture and listening of this process, each list in the order
// opened. Taken with a context's lock held, never the other way round.
struct Registry {
  std::mutex guard;
  std::vector<PulseWaveIn *> captures;
  std::vector<PulseListener *> listeners;
};

Registry &Devices() {
  static Registry r;
  return r;
}

// Whether the server sends a stream of peaks at the stream's own rate.
// PipeWire's PulseAudio server sends them at its graph's pace: there the
// peaks cost more than the audio and took twice as long to lift the meter,
// so a meter on it keeps listening to the audio. Lock held.
bool ServerPacesPeaks(Context &context) {
  struct Query {
    Context *context;
    bool pipeWire = true;
  } query{&context};
  const auto onInfo = [](pa_context *, const pa_server_info *i, void *userdata) {
    auto *q = static_cast<Query *>(userdata);
    if (i != nullptr)
      q->pipeWire = i->server_name != nullptr &&
                    std::string_view(i->server_name).find("PipeWire") != std::string_view::npos;
    q->context->Signal();
  };
  return context.Complete(pa_context_get_server_info(context.Handle(), onInfo, &query),
                          "the server's information") &&
         !query.pipeWire;
}

template <class T> void Erase(std::vector<T *> &list, T *item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Makes a record stream, corked, with short fragments (one frame for a
// stream of peaks); lock held. Blocks until it is ready or refused; what
// names the stream in the log. A chosen source that is not there refuses it
// with WAVERR_INPUTGONE.
MMRESULT ConnectRecord(Context &context, const char *name, const char *what,
                       const pa_sample_spec &spec, bool peaks, pa_stream_notify_cb_t onState,
                       pa_stream_request_cb_t onRead, void *userdata, pa_stream *&made) {
  made = nullptr;
  pa_stream *stream = pa_stream_new(context.Handle(), name, &spec, nullptr);
  if (stream == nullptr) {
    qCWarning(lcPulse, "no %s could be made: %s", what, context.LastError());
    return MMSYSERR_ERROR;
  }
  pa_stream_set_state_callback(stream, onState, userdata);
  pa_stream_set_read_callback(stream, onRead, userdata);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(peaks ? pa_frame_size(&spec)
                                                   : pa_usec_to_bytes(kFragment, &spec));
  // The source is the one the program chose, or the default one as the
  // stream opens; a recording never moves to another.
  const InputChoice choice = ChosenInput();
  const char *source = choice.source.empty() ? nullptr : choice.source.c_str();
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
      (peaks ? PA_STREAM_PEAK_DETECT : 0));
  MMRESULT result = MMSYSERR_NODRIVER;
  if (pa_stream_connect_record(stream, source, &attr, flags) < 0) {
    qCWarning(lcPulse, "the connection refused the %s: %s", what, context.LastError());
  } else {
    // A server that no longer answers leaves the stream being created.
    const std::string setUp = std::string("the ") + what + "'s set-up";
    context.WaitUntil([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; },
                      setUp.c_str());
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
      made = stream;
      return MMSYSERR_NOERROR;
    }
    qCWarning(lcPulse, "the server refused the %s: %s", what, context.LastError());
    if (source != nullptr && pa_context_errno(context.Handle()) == PA_ERR_NOENTITY)
      result = WAVERR_INPUTGONE;
  }
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  if (pa_stream_get_state(stream) == PA_STREAM_CREATING)
    pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  return result;
}

// A record stream's state change, on the loop's thread: readiness and an
// end both wake whoever waits on the stream (its set-up, a drain); true when
// the server ended it, which the log says, naming the stream (what). The
// caller then loses the stream; its waiters see that once they run.
bool StreamEnded(pa_stream *stream, Context &context, const char *what) {
  switch (pa_stream_get_state(stream)) {
  case PA_STREAM_FAILED:
  case PA_STREAM_TERMINATED:
    qCWarning(lcPulse, "the server ended the %s: %s", what, context.LastError());
    context.Signal();
    return true;
  case PA_STREAM_READY:
    context.Signal();
    return false;
  default:
    return false;
  }
}

void DisconnectStream(pa_stream *stream) {
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  if (pa_stream_get_state(stream) == PA_STREAM_READY ||
      pa_stream_get_state(stream) == PA_STREAM_CREATING)
    pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

} // namespace

MMRESULT PulseWaveIn::Open(const WAVEFORMATEX &format, HWND callback,
                           std::unique_ptr<WaveInDevice> &device) {
  auto context = Context::Get();
  if (!context)
    return MMSYSERR_NODRIVER;
  const pa_sample_spec spec = SpecOf(format);
  if (pa_sample_spec_valid(&spec) == 0)
    return WAVERR_BADFORMAT;

  // Declared before the lock, so that a refused device is destroyed (which
  // takes the lock) after the lock is released.
  std::unique_ptr<PulseWaveIn> self(new PulseWaveIn(context, callback, format));
  Context::Lock lock(*context);
  if (!context->IsReady())
    return MMSYSERR_NODRIVER;
  if (const MMRESULT r = ConnectRecord(*context, "Recording", "recording stream", spec,
                                       false, OnState, OnRead, self.get(), self->stream_);
      r != MMSYSERR_NOERROR)
    return r;
  self->ready_ = true;
  const std::lock_guard registry(Devices().guard);
  Devices().captures.push_back(self.get());
  device = std::move(self);
  return MMSYSERR_NOERROR;
}

PulseWaveIn::PulseWaveIn(std::shared_ptr<Context> context, HWND callback,
                         const WAVEFORMATEX &format)
    : context_(std::move(context)), callback_(callback), format_(format) {}

PulseWaveIn::~PulseWaveIn() {
  if (stream_ == nullptr)
    return;
  Context::Lock lock(*context_);
  ReleaseListeners();
  {
    const std::lock_guard registry(Devices().guard);
    Erase(Devices().captures, this);
  }
  DisconnectStream(stream_);
}

void PulseWaveIn::TakeListeners() {
  const std::lock_guard registry(Devices().guard);
  for (PulseListener *l : Devices().listeners)
    if (l->context_ == context_ && l->started_ && l->followed_ == nullptr && !l->lost_)
      l->Follow(this);
}

void PulseWaveIn::ReleaseListeners() {
  while (!listeners_.empty())
    listeners_.back()->Unfollow();
}

MMRESULT PulseWaveIn::Prepare(WAVEHDR *header) {
  Context::Lock lock(*context_);
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT PulseWaveIn::Unprepare(WAVEHDR *header) {
  Context::Lock lock(*context_);
  if ((header->dwFlags & WHDR_INQUEUE) != 0)
    return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT PulseWaveIn::AddBuffer(WAVEHDR *header) {
  Context::Lock lock(*context_);
  if ((header->dwFlags & WHDR_PREPARED) == 0)
    return WAVERR_UNPREPARED;
  if ((header->dwFlags & WHDR_INQUEUE) != 0)
    return WAVERR_STILLPLAYING;
  if (header->lpData == nullptr || header->dwBufferLength == 0)
    return MMSYSERR_INVALPARAM;
  if (lost_)
    return MMSYSERR_NODRIVER;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  header->lpNext = nullptr;
  if (tail_ == nullptr)
    head_ = header;
  else
    tail_->lpNext = header;
  tail_ = header;
  return MMSYSERR_NOERROR;
}

MMRESULT PulseWaveIn::Start() {
  Context::Lock lock(*context_);
  if (lost_)
    return MMSYSERR_NODRIVER;
  if (started_)
    return MMSYSERR_NOERROR;
  started_ = true;
  // Audio the server sent after the last stop was recorded before it, so it
  // comes first.
  TakeReadable(true);
  if (!Cork(false)) {
    Lose();
    return MMSYSERR_NODRIVER;
  }
  TakeListeners();
  return MMSYSERR_NOERROR;
}

MMRESULT PulseWaveIn::Stop() {
  Context::Lock lock(*context_);
  if (lost_ || !started_)
    return MMSYSERR_NOERROR;
  bool answered = Drain();
  started_ = false;
  ReleaseListeners();
  answered = answered && Cork(true);
  TakeReadable(true);
  for (int round = 0; answered && round < kMaxSettleRounds && !lost_; ++round) {
    answered = RoundTrip();
    if (!answered)
      break;
    const std::size_t readable = pa_stream_readable_size(stream_);
    if (readable == 0 || readable == static_cast<std::size_t>(-1))
      break;
    TakeReadable(true);
  }
  // What had arrived is kept; the buffers go back with it.
  if (!answered) {
    Lose();
    return MMSYSERR_NOERROR;
  }
  if (head_ != nullptr && head_->dwBytesRecorded > 0)
    Return(PopFront());
  return MMSYSERR_NOERROR;
}

MMRESULT PulseWaveIn::Reset() {
  Context::Lock lock(*context_);
  if (!lost_) {
    started_ = false;
    ReleaseListeners();
    if (Cork(true) &&
        context_->Complete(pa_stream_flush(stream_, SignalDone, context_.get()),
                           "a flush of the recording stream"))
      TakeReadable(false);
    else
      Lose();
  }
  ReturnAll();
  return MMSYSERR_NOERROR;
}

MMRESULT PulseWaveIn::GetStatus(WAVEINSTATUS &status) {
  Context::Lock lock(*context_);
  status = {captured_, dropped_, holeBytes_, holes_};
  return MMSYSERR_NOERROR;
}

MMRESULT PulseWaveIn::GetSource(WAVEINSOURCE &source) {
  struct Query {
    Context *context;
    WAVEINSOURCE state{};
    bool found = false;
  } query{context_.get()};
  Context::Lock lock(*context_);
  if (lost_)
    return MMSYSERR_NODRIVER;
  const std::uint32_t index = pa_stream_get_device_index(stream_);
  if (index == PA_INVALID_INDEX)
    return MMSYSERR_ERROR;
  const auto onInfo = [](pa_context *, const pa_source_info *i, int eol, void *userdata) {
    auto *q = static_cast<Query *>(userdata);
    if (eol != 0 || i == nullptr) {
      q->context->Signal();
      return;
    }
    const pa_volume_t loudest = pa_cvolume_max(&i->volume);
    q->state.fMuted = i->mute != 0 ? TRUE : FALSE;
    q->state.dwVolume = static_cast<DWORD>(
        std::min<std::uint64_t>(65535, std::uint64_t(loudest) * 65535 / PA_VOLUME_NORM));
    q->found = true;
  };
  if (!context_->Complete(
          pa_context_get_source_info_by_index(context_->Handle(), index, onInfo, &query)) ||
      !query.found)
    return MMSYSERR_ERROR;
  source = query.state;
  return MMSYSERR_NOERROR;
}

std::uint64_t PulseWaveIn::DroppedBytes() const {
  Context::Lock lock(*context_);
  return dropped_;
}

void PulseWaveIn::OnState(pa_stream *stream, void *userdata) {
  auto *self = static_cast<PulseWaveIn *>(userdata);
  if (StreamEnded(stream, *self->context_, "recording stream"))
    self->Lose();
}

void PulseWaveIn::OnRead(pa_stream *, std::size_t, void *userdata) {
  auto *self = static_cast<PulseWaveIn *>(userdata);
  // While stopped, what still arrives waits in the stream for the next Start.
  if (self->started_) {
    self->TakeReadable(true);
    // A stop may be waiting for it.
    self->context_->Signal();
  }
}

// What the source had captured when the stop came but the server had not yet
// delivered (in the source's own latency, the server's buffer and, on
// PipeWire, the converter and the graph's current cycle) is still the
// recording's: the stream runs on until it has arrived. A cork at once would
// drop it; on PipeWire at 48 kHz that was the last 60 to 80 ms. False when
// the server leaves the question unanswered.
bool PulseWaveIn::Drain() {
  if (!RoundTrip())
    return false;
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream_, &latency, &negative) < 0 || negative != 0)
    return true;
  const std::uint64_t target =
      taken_ + pa_usec_to_bytes(latency, pa_stream_get_sample_spec(stream_));
  TakeReadable(true);
  // It comes within about the latency and a fragment or two; a source that
  // captures nothing (a pipe no one writes to) sends nothing.
  context_->WaitAtMost([&] { return lost_ || taken_ >= target; },
                       std::chrono::microseconds(latency + 3 * kFragment));
  return true;
}

void PulseWaveIn::TakeReadable(bool keep) {
  for (;;) {
    const void *data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0)
      return;
    // A null pointer with a length is a hole in the stream: nothing to keep,
    // but the recording misses that much.
    if (keep && data != nullptr) {
      Store(static_cast<const char *>(data), bytes);
      if (!listeners_.empty()) {
        const TAudioPeak peak = PeakOf(std::as_bytes(std::span(
                                           static_cast<const char *>(data), bytes)),
                                       format_);
        const std::size_t frames = bytes / std::max<WORD>(1, format_.nBlockAlign);
        for (PulseListener *l : listeners_)
          l->HeardFrom(peak, frames, format_);
      }
    } else if (keep) {
      holeBytes_ += bytes;
      ++holes_;
    }
    taken_ += bytes;
    pa_stream_drop(stream_);
  }
}

void PulseWaveIn::Store(const char *data, std::size_t bytes) {
  while (bytes > 0) {
    if (head_ == nullptr) {
      dropped_ += bytes;
      return;
    }
    WAVEHDR *header = head_;
    const std::size_t n = std::min<std::size_t>(
        bytes, header->dwBufferLength - header->dwBytesRecorded);
    std::memcpy(header->lpData + header->dwBytesRecorded, data, n);
    header->dwBytesRecorded += static_cast<DWORD>(n);
    captured_ += n;
    data += n;
    bytes -= n;
    if (header->dwBytesRecorded == header->dwBufferLength)
      Return(PopFront());
  }
}

WAVEHDR *PulseWaveIn::PopFront() {
  WAVEHDR *header = head_;
  head_ = header->lpNext;
  if (head_ == nullptr)
    tail_ = nullptr;
  header->lpNext = nullptr;
  return header;
}

void PulseWaveIn::Return(WAVEHDR *header) {
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  PostMessage(callback_, MM_WIM_DATA, 0, reinterpret_cast<LPARAM>(header));
}

void PulseWaveIn::ReturnAll() {
  while (head_ != nullptr)
    Return(PopFront());
}

bool PulseWaveIn::Cork(bool cork) {
  return context_->Complete(
      pa_stream_cork(stream_, cork ? 1 : 0, SignalDone, context_.get()),
      cork ? "a pause of the recording stream" : "a start of the recording stream");
}

bool PulseWaveIn::RoundTrip() {
  return context_->Complete(
      pa_stream_update_timing_info(stream_, SignalDone, context_.get()),
      "a round trip on the recording stream");
}

// Also when the server no longer answers: a stream it has stopped serving
// records nothing more, and each further request would only wait again.
void PulseWaveIn::Lose() {
  if (!ready_ || lost_)
    return;
  qCWarning(lcPulse, "the recording input is lost; the queued buffers go back");
  lost_ = true;
  started_ = false;
  ReleaseListeners();
  ReturnAll();
  PostMessage(callback_, MM_WIM_LOST, 0, 0);
}

MMRESULT PulseListener::Open(const WAVEFORMATEX &format, WaveInListener &listener,
                             std::unique_ptr<WaveInListenDevice> &device) {
  auto context = Context::Get();
  if (!context)
    return MMSYSERR_NODRIVER;
  const pa_sample_spec spec = SpecOf(format);
  if (pa_sample_spec_valid(&spec) == 0)
    return WAVERR_BADFORMAT;
  std::unique_ptr<PulseListener> self(new PulseListener(context, format, listener));
  Context::Lock lock(*context);
  if (!context->IsReady())
    return MMSYSERR_NODRIVER;
  // A server that will not measure peaks still serves the meter with audio.
  const pa_sample_spec peakSpec = {PA_SAMPLE_FLOAT32NE, kPeakRate, spec.channels};
  MMRESULT r = MMSYSERR_ERROR;
  if (ServerPacesPeaks(*context))
    r = ConnectRecord(*context, "Level meter", "level meter's stream of peaks", peakSpec,
                      true, OnState, OnRead, self.get(), self->stream_);
  self->peaks_ = r == MMSYSERR_NOERROR;
  if (r != MMSYSERR_NOERROR && r != WAVERR_INPUTGONE && context->IsReady())
    r = ConnectRecord(*context, "Level meter", "level meter's stream", spec, false, OnState,
                      OnRead, self.get(), self->stream_);
  if (r != MMSYSERR_NOERROR)
    return r;
  self->ready_ = true;
  const std::lock_guard registry(Devices().guard);
  Devices().listeners.push_back(self.get());
  device = std::move(self);
  return MMSYSERR_NOERROR;
}

PulseListener::PulseListener(std::shared_ptr<Context> context, const WAVEFORMATEX &format,
                             WaveInListener &listener)
    : context_(std::move(context)), format_(format), listener_(listener) {}

PulseListener::~PulseListener() {
  if (stream_ == nullptr)
    return;
  Context::Lock lock(*context_);
  if (followed_ != nullptr)
    Unfollow();
  {
    const std::lock_guard registry(Devices().guard);
    Erase(Devices().listeners, this);
  }
  DisconnectStream(stream_);
}

MMRESULT PulseListener::Start() {
  Context::Lock lock(*context_);
  if (lost_)
    return MMSYSERR_NODRIVER;
  if (started_)
    return MMSYSERR_NOERROR;
  started_ = true;
  {
    const std::lock_guard registry(Devices().guard);
    for (PulseWaveIn *c : Devices().captures)
      if (c->context_ == context_ && c->started_ && !c->lost_) {
        Follow(c);
        return MMSYSERR_NOERROR;
      }
  }
  if (!context_->Complete(pa_stream_cork(stream_, 0, SignalDone, context_.get()),
                          "a start of the level meter's stream")) {
    Lose();
    return MMSYSERR_NODRIVER;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT PulseListener::Stop() {
  Context::Lock lock(*context_);
  if (lost_ || !started_)
    return MMSYSERR_NOERROR;
  started_ = false;
  if (followed_ != nullptr)
    Unfollow();
  else
    CorkOwn(true);
  return MMSYSERR_NOERROR;
}

// The own stream is corked without waiting for the server's answer: what it
// still sends meanwhile is dropped unheard.
void PulseListener::Follow(PulseWaveIn *capture) {
  followed_ = capture;
  carry_ = 0;
  capture->listeners_.push_back(this);
  CorkOwn(true);
}

// The capture stopped or went: a listening still started goes on with its
// own stream.
void PulseListener::Unfollow() {
  Erase(followed_->listeners_, this);
  followed_ = nullptr;
  if (started_)
    CorkOwn(false);
}

void PulseListener::CorkOwn(bool cork) {
  if (pa_operation *op = pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr))
    pa_operation_unref(op);
}

void PulseListener::HeardFrom(const TAudioPeak &peak, std::size_t frames,
                              const WAVEFORMATEX &format) {
  Tell(peak, frames, std::max<DWORD>(1, format.nSamplesPerSec), carry_);
}

void PulseListener::Tell(const TAudioPeak &peak, std::uint64_t frames, std::uint64_t rate,
                         std::uint64_t &carry) {
  const std::uint64_t total = carry + frames * format_.nSamplesPerSec;
  carry = total % rate;
  listener_.Heard(PeakAsHeardIn(peak, format_), total / rate);
}

void PulseListener::OnState(pa_stream *stream, void *userdata) {
  auto *self = static_cast<PulseListener *>(userdata);
  if (StreamEnded(stream, *self->context_, "level meter's stream"))
    self->Lose();
}

// Only the peak of what arrives is wanted; it is measured in the server's
// own memory block and dropped.
void PulseListener::OnRead(pa_stream *stream, std::size_t, void *userdata) {
  auto *self = static_cast<PulseListener *>(userdata);
  const bool hear = self->started_ && self->followed_ == nullptr;
  for (;;) {
    const void *data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
      return;
    if (hear && data != nullptr) {
      const auto block = std::as_bytes(std::span(static_cast<const char *>(data), bytes));
      if (self->peaks_)
        self->HearPeaks(block);
      else
        self->listener_.Heard(PeakOf(block, self->format_),
                              bytes / std::max<WORD>(1, self->format_.nBlockAlign));
    }
    pa_stream_drop(stream);
  }
}

// Frames of peaks, one float per channel each, read as the peak the
// listener's own format would have shown for the audio they stand for: the
// largest of them, and the frames of that format in their span.
void PulseListener::HearPeaks(std::span<const std::byte> block) {
  const std::size_t channels = format_.nChannels == 2 ? 2 : 1;
  const std::size_t frames = block.size() / (channels * sizeof(float));
  if (frames == 0)
    return;
  const auto scaled = [&](std::size_t at) {
    float v;
    std::memcpy(&v, block.data() + at * sizeof(float), sizeof v);
    // Also a NaN, which the server should never send, reads as silence.
    return v > 0 ? int(std::lround(std::min(1.0F, v) * kPcmFullScale)) : 0;
  };
  TAudioPeak peak;
  for (std::size_t f = 0; f < frames; ++f) {
    const int left = scaled(f * channels);
    const int right = scaled(f * channels + channels - 1);
    peak.Left = std::max(peak.Left, left);
    peak.Right = std::max(peak.Right, right);
    // One channel was mixed down by the server; for two, the mix of
    // channels in phase, which no mix of them exceeds.
    peak.Mono = std::max(peak.Mono, channels == 1 ? left : (left + right) / 2);
  }
  Tell(peak, frames, kPeakRate, peakCarry_);
}

void PulseListener::Lose() {
  if (!ready_ || lost_)
    return;
  lost_ = true;
  started_ = false;
  if (followed_ != nullptr)
    Unfollow();
  listener_.Lost();
}

} // namespace platform::pulse
