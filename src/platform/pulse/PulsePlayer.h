// Playback of a sound file on the sound server: a SoundDecoder decodes it
// into a playback stream on the default sink. The stream's write callback
// reads the file on the main loop's thread, so the caller never waits for the
// sound; pause corks the stream, resume uncorks it, stop drops what is
// buffered and ends.
//
// One object per caller, used from one thread (the user-interface thread).
// Progress may be read at any time: the loop's thread keeps it in atomics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform::pulse {

// A sound file decoded from its beginning to its real end into interleaved
// float frames: libsndfile for WAV, libmpg123 for MP3. libsndfile would stop
// an MP3 at the decoder's length estimate, which without a Xing or Info frame
// comes from the first frame's bit rate and cuts a VBR file short.
class SoundDecoder {
public:
  // Null when the file cannot be decoded.
  static std::unique_ptr<SoundDecoder> Open(const char *path);

  virtual ~SoundDecoder() = default;
  SoundDecoder(const SoundDecoder &) = delete;
  SoundDecoder &operator=(const SoundDecoder &) = delete;

  int Rate() const { return rate_; }
  int Channels() const { return channels_; }
  // The frames of the whole file; 0 when unknown. An MP3's header need not
  // tell it, so the MP3 is scanned frame by frame (without decoding) here.
  virtual std::uint64_t Length() = 0;
  // Decodes up to frames frames into out (frames x Channels() floats) and
  // says how many came; 0 at the end.
  virtual std::size_t Read(float *out, std::size_t frames) = 0;

protected:
  SoundDecoder(int rate, int channels) : rate_(rate), channels_(channels) {}

private:
  const int rate_;
  const int channels_;
};

// The file's sample rate and channel count; false when it cannot be decoded.
bool ReadSoundInfo(const char *path, int &rate, int &channels);
// The milliseconds of sound in the file; none when it cannot be decoded.
std::optional<std::uint64_t> ReadSoundDurationMs(const char *path);

enum class PlayState {
  Idle,    // nothing loaded (never played, stopped, or the file failed)
  Playing,
  Paused,
  Ended,   // the file played to its end, or the server ended the stream
};

struct PlayProgress {
  PlayState state = PlayState::Idle;
  std::uint64_t positionMs = 0;  // what has been heard so far
  std::uint64_t durationMs = 0;  // 0 when the file does not tell
  float peak = 0;                // 0 to 1, of the latest samples sent
};

class PulsePlayer {
public:
  PulsePlayer();
  ~PulsePlayer();
  PulsePlayer(const PulsePlayer &) = delete;
  PulsePlayer &operator=(const PulsePlayer &) = delete;

  // Stops what plays, then plays path from its beginning. False, with
  // nothing playing, when the file cannot be decoded or no server answers
  // (that waits for the connection time-out).
  bool Play(const char *path);
  void Pause();
  void Resume();
  void Stop();

  PlayProgress Progress() const;

private:
  class Playback;
  std::unique_ptr<Playback> playback_;
};

} // namespace platform::pulse
