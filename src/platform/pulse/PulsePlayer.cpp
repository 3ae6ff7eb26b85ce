#include "platform/pulse/PulsePlayer.h"

#include "platform/pulse/PulseContext.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <utility>

namespace platform::pulse {
namespace {

// About 100 ms in the server's buffer: pause and stop are heard at once and
// the display's level follows the sound closely, yet a busy moment of the
// loop's thread does not starve the stream.
constexpr std::uint64_t kTargetLatencyUs = 100'000;

struct SoundFileCloser {
  void operator()(SNDFILE *file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

SoundFile OpenSoundFile(const char *path, SF_INFO &info) {
  info = SF_INFO{};
  if (path == nullptr)
    return nullptr;
  SoundFile file(sf_open(path, SFM_READ, &info));
  if (file && (info.samplerate <= 0 || info.channels <= 0))
    file.reset();
  return file;
}

} // namespace

bool ReadSoundInfo(const char *path, int &rate, int &channels) {
  SF_INFO info;
  const bool decodable = OpenSoundFile(path, info) != nullptr;
  rate = decodable ? info.samplerate : 0;
  channels = decodable ? info.channels : 0;
  return decodable;
}

// One file on one stream, from Play to Stop. The loop's thread runs the
// callbacks with the loop locked; the caller's thread touches the stream only
// under the same lock, so the two never meet inside libpulse.
class PulsePlayer::Playback {
public:
  Playback(std::shared_ptr<Context> context, SoundFile file, const SF_INFO &info)
      : context_(std::move(context)), file_(std::move(file)),
        channels_(info.channels), rate_(info.samplerate),
        durationMs_(info.frames > 0 && info.frames < SF_COUNT_MAX
                        ? static_cast<std::uint64_t>(info.frames) * 1000 /
                              static_cast<std::uint64_t>(info.samplerate)
                        : 0) {}

  ~Playback() {
    Context::Lock lock(*context_);
    if (drain_ != nullptr) {
      pa_operation_cancel(drain_);
      pa_operation_unref(drain_);
    }
    if (stream_ != nullptr) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
  }

  Playback(const Playback &) = delete;
  Playback &operator=(const Playback &) = delete;

  bool Start() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rate_),
                        static_cast<std::uint8_t>(channels_)};
    if (channels_ > static_cast<int>(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec))
      return false;
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

    Context::Lock lock(*context_);
    if (!context_->IsReady())
      return false;
    stream_ = pa_stream_new(context_->Handle(), "Playback", &spec, &map);
    if (stream_ == nullptr)
      return false;
    pa_stream_set_state_callback(stream_, OnState, this);
    pa_stream_set_write_callback(stream_, OnWrite, this);
    pa_stream_set_latency_update_callback(stream_, OnLatency, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
        PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr,
                                   nullptr) < 0)
      return false;
    state_ = PlayState::Playing;
    return true;
  }

  void Pause() {
    Context::Lock lock(*context_);
    if (state_ != PlayState::Playing)
      return;
    state_ = PlayState::Paused;
    Cork(true);
  }

  void Resume() {
    Context::Lock lock(*context_);
    if (state_ != PlayState::Paused)
      return;
    state_ = PlayState::Playing;
    Cork(false);
  }

  PlayProgress Progress() const {
    return {state_.load(), playedUs_.load() / 1000, durationMs_, peak_.load()};
  }

private:
  // Lock held. A stream still being set up cannot be corked yet; OnState
  // corks it once it is ready.
  void Cork(bool cork) {
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
      return;
    if (pa_operation *op = pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr))
      pa_operation_unref(op);
  }

  static void OnState(pa_stream *stream, void *userdata) {
    auto *self = static_cast<Playback *>(userdata);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      if (self->state_ == PlayState::Paused)
        self->Cork(true);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      self->state_ = PlayState::Ended;
      self->peak_ = 0;
      break;
    default:
      break;
    }
  }

  static void OnWrite(pa_stream *, size_t nbytes, void *userdata) {
    static_cast<Playback *>(userdata)->Feed(nbytes);
  }

  static void OnLatency(pa_stream *stream, void *userdata) {
    auto *self = static_cast<Playback *>(userdata);
    pa_usec_t played = 0;
    if (self->state_ != PlayState::Ended &&
        pa_stream_get_time(stream, &played) == 0)
      self->playedUs_ = played;
  }

  static void OnDrained(pa_stream *, int success, void *userdata) {
    auto *self = static_cast<Playback *>(userdata);
    pa_operation_unref(self->drain_);
    self->drain_ = nullptr;
    if (success == 0)
      return;
    self->playedUs_ = self->framesSent_ * 1'000'000 / static_cast<std::uint64_t>(self->rate_);
    self->peak_ = 0;
    self->state_ = PlayState::Ended;
  }

  // Loop's thread: decode as much as the server asks for straight into its
  // buffer. At the end of the file, let the buffered rest play out.
  void Feed(size_t nbytes) {
    const size_t frameBytes = sizeof(float) * static_cast<size_t>(channels_);
    while (!atEnd_ && nbytes >= frameBytes) {
      void *data = nullptr;
      size_t size = nbytes;
      if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr)
        return;
      const auto frames = static_cast<sf_count_t>(size / frameBytes);
      const sf_count_t got =
          frames > 0 ? sf_readf_float(file_.get(), static_cast<float *>(data), frames) : 0;
      if (got <= 0) {
        pa_stream_cancel_write(stream_);
        atEnd_ = true;
        drain_ = pa_stream_drain(stream_, OnDrained, this);
        return;
      }
      const size_t bytes = static_cast<size_t>(got) * frameBytes;
      NotePeak(std::span(static_cast<const float *>(data),
                         static_cast<size_t>(got) * static_cast<size_t>(channels_)));
      if (pa_stream_write(stream_, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return;
      framesSent_ += static_cast<std::uint64_t>(got);
      nbytes -= std::min(nbytes, bytes);
    }
  }

  void NotePeak(std::span<const float> samples) {
    float peak = 0;
    for (const float s : samples)
      peak = std::max(peak, std::fabs(s));
    peak_ = std::min(peak, 1.0f);
  }

  std::shared_ptr<Context> context_;
  SoundFile file_;
  const int channels_;
  const int rate_;
  const std::uint64_t durationMs_;
  pa_stream *stream_ = nullptr;
  pa_operation *drain_ = nullptr; // loop's thread and destructor, lock held
  bool atEnd_ = false;            // loop's thread
  std::uint64_t framesSent_ = 0;  // loop's thread

  std::atomic<PlayState> state_{PlayState::Idle};
  std::atomic<std::uint64_t> playedUs_{0};
  std::atomic<float> peak_{0};
};

PulsePlayer::PulsePlayer() = default;
PulsePlayer::~PulsePlayer() = default;

bool PulsePlayer::Play(const char *path) {
  Stop();
  SF_INFO info;
  SoundFile file = OpenSoundFile(path, info);
  if (!file)
    return false;
  auto context = Context::Get();
  if (!context)
    return false;
  auto playback = std::make_unique<Playback>(std::move(context), std::move(file), info);
  if (!playback->Start())
    return false;
  playback_ = std::move(playback);
  return true;
}

void PulsePlayer::Pause() {
  if (playback_)
    playback_->Pause();
}

void PulsePlayer::Resume() {
  if (playback_)
    playback_->Resume();
}

void PulsePlayer::Stop() { playback_.reset(); }

PlayProgress PulsePlayer::Progress() const {
  return playback_ ? playback_->Progress() : PlayProgress{};
}

} // namespace platform::pulse
