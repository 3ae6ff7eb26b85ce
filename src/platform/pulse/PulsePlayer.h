// Playback of a sound file on the sound server: libsndfile decodes it (WAV,
// and MP3 through mpg123) into a playback stream on the default sink. The
// stream's write callback reads the file on the main loop's thread, so the
// caller never waits for the sound; pause corks the stream, resume uncorks
// it, stop drops what is buffered and ends.
//
// One object per caller, used from one thread (the user-interface thread).
// Progress may be read at any time: the loop's thread keeps it in atomics.
#pragma once

#include <cstdint>
#include <memory>

namespace platform::pulse {

// The file's sample rate and channel count; false when libsndfile cannot
// decode it.
bool ReadSoundInfo(const char *path, int &rate, int &channels);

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
