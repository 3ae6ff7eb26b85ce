#include "platform/pulse/PulsePlayer.h"

#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseLog.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

struct Mpg123Deleter {
  void operator()(mpg123_handle *handle) const { mpg123_delete(handle); }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

// The frames a second handle on the file reads to its end: the length of a
// file whose header does not tell it.
std::uint64_t CountFrames(const std::string &path) {
  SF_INFO info{};
  SoundFile file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file || info.channels <= 0)
    return 0;
  std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
  std::uint64_t frames = 0;
  for (sf_count_t got; (got = sf_readf_float(file.get(), block.data(), 4096)) > 0;)
    frames += static_cast<std::uint64_t>(got);
  return frames;
}

// WAV, and whatever else libsndfile reads that is not MPEG.
class SndfileDecoder final : public SoundDecoder {
public:
  SndfileDecoder(SoundFile file, const SF_INFO &info, std::string path)
      : SoundDecoder(info.samplerate, info.channels), file_(std::move(file)),
        path_(std::move(path)),
        frames_(info.frames > 0 && info.frames < SF_COUNT_MAX
                    ? static_cast<std::uint64_t>(info.frames)
                    : 0),
        known_(info.frames >= 0 && info.frames < SF_COUNT_MAX) {}

  // A FLAC file cut off by a crash never had its length written into its
  // header; it is counted once, on another handle, so that the playback's
  // place stays where it is.
  std::uint64_t Length() override {
    if (!known_) {
      frames_ = CountFrames(path_);
      known_ = true;
    }
    return frames_;
  }

  std::size_t Read(float *out, std::size_t frames) override {
    const sf_count_t got =
        sf_readf_float(file_.get(), out, static_cast<sf_count_t>(frames));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

private:
  SoundFile file_;
  const std::string path_;
  std::uint64_t frames_;
  bool known_;
};

// Reads frame after frame until the decoder reports the end of the file,
// whatever length the first frame suggested.
class Mp3Decoder final : public SoundDecoder {
public:
  Mp3Decoder(Mpg123Handle handle, int rate, int channels)
      : SoundDecoder(rate, channels), handle_(std::move(handle)) {}

  // Counts the frames: without a Xing or Info frame the decoder's own length
  // is an estimate from the first frame's bit rate.
  std::uint64_t Length() override {
    if (mpg123_scan(handle_.get()) != MPG123_OK)
      return 0;
    const off_t samples = mpg123_length(handle_.get());
    return samples > 0 ? static_cast<std::uint64_t>(samples) : 0;
  }

  std::size_t Read(float *out, std::size_t frames) override {
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(Channels());
    const std::size_t wanted = frames * frameBytes;
    auto *bytes = reinterpret_cast<unsigned char *>(out);
    std::size_t done = 0;
    while (!ended_ && done < wanted) {
      std::size_t got = 0;
      const int result = mpg123_read(handle_.get(), bytes + done, wanted - done, &got);
      done += got;
      // A damaged frame is skipped inside the decoder; anything it reports
      // besides a format note ends the file (MPG123_DONE at its end).
      if (result != MPG123_NEW_FORMAT && (result != MPG123_OK || got == 0))
        ended_ = true;
    }
    return done / frameBytes;
  }

private:
  Mpg123Handle handle_;
  bool ended_ = false;
};

std::unique_ptr<SoundDecoder> OpenMp3(const char *path) {
#if MPG123_API_VERSION < 46
  // Older libraries need this once before the first handle.
  static const int initialised = mpg123_init();
  if (initialised != MPG123_OK)
    return nullptr;
#endif
  int error = MPG123_OK;
  Mpg123Handle handle(mpg123_new(nullptr, &error));
  if (!handle)
    return nullptr;
  mpg123_handle *mh = handle.get();
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Float at the file's own rate and channel count, as the playback stream
  // takes it.
  const long *rates = nullptr;
  std::size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  mpg123_format_none(mh);
  for (std::size_t i = 0; i < rateCount; ++i)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_open(mh, path) != MPG123_OK ||
      mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK ||
      encoding != MPG123_ENC_FLOAT_32 || rate <= 0 || channels <= 0)
    return nullptr;
  // The playback stream is made for the first frame's format; a later frame
  // must not change what the decoder hands it.
  mpg123_format_none(mh);
  if (mpg123_format(mh, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
    return nullptr;
  return std::make_unique<Mp3Decoder>(std::move(handle), static_cast<int>(rate),
                                      channels);
}

} // namespace

std::unique_ptr<SoundDecoder> SoundDecoder::Open(const char *path) {
  if (path == nullptr)
    return nullptr;
  // libsndfile tells the kind from the content, whatever the name says.
  SF_INFO info{};
  SoundFile file(sf_open(path, SFM_READ, &info));
  if (!file || info.samplerate <= 0 || info.channels <= 0)
    return nullptr;
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
    file.reset();
    return OpenMp3(path);
  }
  return std::make_unique<SndfileDecoder>(std::move(file), info, path);
}

bool ReadSoundInfo(const char *path, int &rate, int &channels) {
  const auto decoder = SoundDecoder::Open(path);
  rate = decoder ? decoder->Rate() : 0;
  channels = decoder ? decoder->Channels() : 0;
  return decoder != nullptr;
}

std::optional<std::uint64_t> ReadSoundDurationMs(const char *path) {
  const auto decoder = SoundDecoder::Open(path);
  if (!decoder)
    return std::nullopt;
  return decoder->Length() * 1000 / static_cast<std::uint64_t>(decoder->Rate());
}

// One file on one stream, from Play to Stop. The loop's thread runs the
// callbacks with the loop locked; the caller's thread touches the stream only
// under the same lock, so the two never meet inside libpulse.
class PulsePlayer::Playback {
public:
  Playback(std::shared_ptr<Context> context, std::unique_ptr<SoundDecoder> decoder)
      : context_(std::move(context)), decoder_(std::move(decoder)),
        channels_(decoder_->Channels()), rate_(decoder_->Rate()),
        durationMs_(decoder_->Length() * 1000 / static_cast<std::uint64_t>(rate_)) {}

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
    if (stream_ == nullptr) {
      qCWarning(lcPulse, "no playback stream could be made: %s", context_->LastError());
      return false;
    }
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
                                   nullptr) < 0) {
      qCWarning(lcPulse, "the connection refused the playback stream: %s",
                context_->LastError());
      return false;
    }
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
    if (pa_operation *op =
            pa_stream_cork(stream_, cork ? 1 : 0, Context::LogStreamRefusal, nullptr))
      pa_operation_unref(op);
    else
      qCWarning(lcPulse, "the connection refused a %s of the playback stream: %s",
                cork ? "pause" : "resume", context_->LastError());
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
      qCWarning(lcPulse, "the server ended the playback stream: %s",
                self->context_->LastError());
      self->state_ = PlayState::Ended;
      self->peak_ = 0;
      break;
    default:
      break;
    }
  }

  // The position is taken again at every write request as well as at every
  // timing update: the automatic updates come ever further apart (up to
  // 1.5 s), and the display between them would stand still.
  static void OnWrite(pa_stream *stream, size_t nbytes, void *userdata) {
    auto *self = static_cast<Playback *>(userdata);
    self->Feed(nbytes);
    self->TakePosition(stream);
  }

  static void OnLatency(pa_stream *stream, void *userdata) {
    static_cast<Playback *>(userdata)->TakePosition(stream);
  }

  // Loop's thread, lock held: the time played, interpolated from the
  // latest timing information.
  void TakePosition(pa_stream *stream) {
    pa_usec_t played = 0;
    if (state_ != PlayState::Ended && pa_stream_get_time(stream, &played) == 0)
      playedUs_ = played;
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
      const size_t frames = size / frameBytes;
      const size_t got =
          frames > 0 ? decoder_->Read(static_cast<float *>(data), frames) : 0;
      if (got == 0) {
        pa_stream_cancel_write(stream_);
        atEnd_ = true;
        drain_ = pa_stream_drain(stream_, OnDrained, this);
        return;
      }
      const size_t bytes = got * frameBytes;
      NotePeak(std::span(static_cast<const float *>(data),
                         got * static_cast<size_t>(channels_)));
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
  // The server asks for the next data within the 100 ms it keeps.
  Context::Prompt prompt_{*context_};
  std::unique_ptr<SoundDecoder> decoder_; // loop's thread once started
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
  auto decoder = SoundDecoder::Open(path);
  if (!decoder)
    return false;
  auto context = Context::Get();
  if (!context)
    return false;
  auto playback = std::make_unique<Playback>(std::move(context), std::move(decoder));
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
