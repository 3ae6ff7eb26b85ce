// A compressed sound file written while it records: FLAC (16 bits, level 5)
// or Ogg Opus, through libsndfile. The caller hands over interleaved 16-bit
// frames buffer by buffer; each Write passes on to the file all that the codec
// can give out so far (FLAC keeps back less than one block of 4096 frames,
// Opus less than a page of 100 ms and one 20 ms packet), and Sync has it put
// on the medium from a thread of its own (the caller goes on at once; a sync
// that failed is told by the next Sync or by Close), so a file cut off by a
// crash decodes up to the last buffer written, less that remainder. Close finishes the stream (the FLAC stream
// header's length and checksum, the Opus end of stream).
//
// The tags are written with the stream's header, before the first frame:
// Vorbis comments TITLE, DATE and the encoder (libsndfile adds its own name
// to the last).
//
// Results are codes: 0 success, otherwise one of the codes below; ErrorText
// says what the library reported. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

enum class SoundFileFormat { Flac, Opus };

struct SoundFileTags {
  std::string title;
  std::string date;
  std::string encoder;
};

struct SoundFileParams {
  SoundFileFormat format = SoundFileFormat::Flac;
  int rate = 44100;
  int channels = 2;
  // Opus only: the target in kbit/s for all channels together.
  int bitRateKbps = 96;
};

constexpr int SOUNDFILE_OK = 0;
constexpr int SOUNDFILE_CANNOT_CREATE = 1; // the file cannot be created
constexpr int SOUNDFILE_FORMAT_REFUSED = 2; // the codec refuses rate or channels
constexpr int SOUNDFILE_WRITE_FAILED = 3;   // the file refused a write
constexpr int SOUNDFILE_NOT_OPEN = 4;

class SoundFileWriter {
public:
  SoundFileWriter();
  // Closes an open file as Close does.
  ~SoundFileWriter();
  SoundFileWriter(const SoundFileWriter &) = delete;
  SoundFileWriter &operator=(const SoundFileWriter &) = delete;

  // Creates the file (replacing one of the name) and writes the stream's
  // header with the tags. On failure nothing stays open; a file it created
  // is left for the caller to remove.
  int Create(std::string_view path, const SoundFileParams &params, const SoundFileTags &tags);
  // samples holds whole interleaved frames of the channels given at Create.
  int Write(std::span<const std::int16_t> samples);
  // Asks for what was written, and the file's size, to reach the medium.
  int Sync();
  // Finishes the stream and closes the file; afterwards the writer is closed
  // whatever the result.
  int Close();

  bool IsOpen() const;
  // The file's size in bytes now; -1 when closed.
  std::int64_t Size() const;
  const std::string &ErrorText() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
