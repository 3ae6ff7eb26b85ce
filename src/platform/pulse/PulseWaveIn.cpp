#include "platform/pulse/PulseWaveIn.h"

#include "platform/pulse/InputChoice.h"
#include "platform/pulse/PulseLog.h"

#include <algorithm>
#include <cstring>

namespace platform::pulse {
namespace {

// Small fragments keep the server from sending audio in lumps of seconds,
// which a stop would have to wait for.
constexpr pa_usec_t kFragment = 50 * PA_USEC_PER_MSEC;

// Round trips after the cork that may still bring audio sent before it; the
// server's queue behind a stream is a fragment or two, so a few suffice.
constexpr int kMaxSettleRounds = 8;

// A refusal is only logged: the request has been answered, and what the
// stream does next (delivers, or fails and is lost) tells the rest.
void SignalDone(pa_stream *, int success, void *userdata) {
  auto *context = static_cast<Context *>(userdata);
  if (success == 0)
    qCWarning(lcPulse, "the server refused a request on the recording stream: %s",
              context->LastError());
  context->Signal();
}

} // namespace

MMRESULT PulseWaveIn::Open(const WAVEFORMATEX &format, HWND callback,
                           std::unique_ptr<WaveInDevice> &device) {
  auto context = Context::Get();
  if (!context)
    return MMSYSERR_NODRIVER;
  const pa_sample_spec spec{
      format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE,
      format.nSamplesPerSec, static_cast<std::uint8_t>(format.nChannels)};
  if (pa_sample_spec_valid(&spec) == 0)
    return WAVERR_BADFORMAT;

  // Declared before the lock, so that a refused device is destroyed (which
  // takes the lock) after the lock is released.
  std::unique_ptr<PulseWaveIn> self(new PulseWaveIn(context, callback));
  Context::Lock lock(*context);
  if (!context->IsReady())
    return MMSYSERR_NODRIVER;
  self->stream_ = pa_stream_new(context->Handle(), "Recording", &spec, nullptr);
  if (self->stream_ == nullptr) {
    qCWarning(lcPulse, "no recording stream could be made: %s", context->LastError());
    return MMSYSERR_ERROR;
  }
  pa_stream_set_state_callback(self->stream_, OnState, self.get());
  pa_stream_set_read_callback(self->stream_, OnRead, self.get());

  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec));
  // The source is the one the program chose, or the default one as the
  // stream opens; a recording never moves to another.
  const InputChoice choice = ChosenInput();
  const char *source = choice.source.empty() ? nullptr : choice.source.c_str();
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(self->stream_, source, &attr, flags) < 0) {
    qCWarning(lcPulse, "the connection refused the recording stream: %s",
              context->LastError());
    return MMSYSERR_NODRIVER;
  }
  // A server that no longer answers leaves the stream being created.
  context->WaitUntil(
      [&] { return pa_stream_get_state(self->stream_) != PA_STREAM_CREATING; },
      "the recording stream's set-up");
  if (pa_stream_get_state(self->stream_) != PA_STREAM_READY) {
    qCWarning(lcPulse, "the server refused the recording stream: %s",
              context->LastError());
    return source != nullptr && pa_context_errno(context->Handle()) == PA_ERR_NOENTITY
               ? WAVERR_INPUTGONE
               : MMSYSERR_NODRIVER;
  }
  self->ready_ = true;
  device = std::move(self);
  return MMSYSERR_NOERROR;
}

PulseWaveIn::PulseWaveIn(std::shared_ptr<Context> context, HWND callback)
    : context_(std::move(context)), callback_(callback) {}

PulseWaveIn::~PulseWaveIn() {
  if (stream_ == nullptr)
    return;
  Context::Lock lock(*context_);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  if (pa_stream_get_state(stream_) == PA_STREAM_READY ||
      pa_stream_get_state(stream_) == PA_STREAM_CREATING)
    pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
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
  return MMSYSERR_NOERROR;
}

MMRESULT PulseWaveIn::Stop() {
  Context::Lock lock(*context_);
  if (lost_ || !started_)
    return MMSYSERR_NOERROR;
  started_ = false;
  bool answered = Cork(true);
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
  switch (pa_stream_get_state(stream)) {
  case PA_STREAM_FAILED:
  case PA_STREAM_TERMINATED:
    qCWarning(lcPulse, "the server ended the recording stream: %s",
              self->context_->LastError());
    self->Lose();
    self->context_->Signal();
    break;
  case PA_STREAM_READY:
    self->context_->Signal();
    break;
  default:
    break;
  }
}

void PulseWaveIn::OnRead(pa_stream *, std::size_t, void *userdata) {
  auto *self = static_cast<PulseWaveIn *>(userdata);
  // While stopped, what still arrives waits in the stream for the next Start.
  if (self->started_)
    self->TakeReadable(true);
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
    } else if (keep) {
      holeBytes_ += bytes;
      ++holes_;
    }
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
  ReturnAll();
  PostMessage(callback_, MM_WIM_LOST, 0, 0);
}

} // namespace platform::pulse
