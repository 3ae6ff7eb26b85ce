#include "platform/SoundFileWriter.h"

#include "platform/BackgroundSync.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// FLAC's level 5 on libsndfile's scale of 0 to 1 (libFLAC's 0 to 8).
constexpr double kFlacLevel = 5.0 / 8.0;
// A page is put out once it spans this much audio: the part of a recording
// that a crash can take beyond the capture buffer being filled. Shorter pages
// cost about 30 bytes each.
constexpr double kOpusPageMs = 100.0;

// libsndfile's Opus writer takes its bit rate as a "compression level" q:
// per channel (1 - q) x 250000 + 6000 bit/s, truncated to whole bits. Half a
// bit more keeps the truncation from landing one below.
double OpusLevel(int kbps, int channels) {
  const double perChannel = kbps * 1000.0 / channels;
  return 1.0 - (perChannel - 6000.0 + 0.5) / 250000.0;
}

} // namespace

struct SoundFileWriter::Impl {
  SNDFILE *file = nullptr;
  int fd = -1;
  // Gone before the descriptor closes.
  std::unique_ptr<BackgroundSync> sync;
  int channels = 0;
  std::string error;

  int Fail(int code, std::string text) {
    error = std::move(text);
    return code;
  }
  std::string LibraryError() const { return sf_strerror(file); }
};

SoundFileWriter::SoundFileWriter() : impl_(std::make_unique<Impl>()) {}

SoundFileWriter::~SoundFileWriter() { Close(); }

bool SoundFileWriter::IsOpen() const { return impl_->file != nullptr; }

const std::string &SoundFileWriter::ErrorText() const { return impl_->error; }

int SoundFileWriter::Create(std::string_view path, const SoundFileParams &params,
                            const SoundFileTags &tags) {
  Close();
  Impl &d = *impl_;
  d.error.clear();
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    return d.Fail(SOUNDFILE_CANNOT_CREATE, std::strerror(errno));

  SF_INFO info{};
  info.samplerate = params.rate;
  info.channels = params.channels;
  info.format = params.format == SoundFileFormat::Flac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_16)
                                                     : (SF_FORMAT_OGG | SF_FORMAT_OPUS);
  // The descriptor stays ours, so that what closing writes can be put on
  // the medium too.
  d.file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (d.file == nullptr) {
    ::close(fd);
    return d.Fail(SOUNDFILE_FORMAT_REFUSED, sf_strerror(nullptr));
  }
  d.fd = fd;
  d.channels = params.channels;

  if (params.format == SoundFileFormat::Flac) {
    double level = kFlacLevel;
    sf_command(d.file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  } else {
    double level = OpusLevel(params.bitRateKbps, params.channels);
    double pageMs = kOpusPageMs;
    // The page length's command reports nothing either way.
    sf_command(d.file, SFC_SET_OGG_PAGE_LATENCY, &pageMs, sizeof pageMs);
    if (sf_command(d.file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE) {
      const std::string why = "the Opus encoder refuses " +
                              std::to_string(params.bitRateKbps) + " kbit/s";
      Close();
      return d.Fail(SOUNDFILE_FORMAT_REFUSED, why);
    }
  }
  const std::pair<int, const std::string *> strings[] = {
      {SF_STR_TITLE, &tags.title}, {SF_STR_DATE, &tags.date}, {SF_STR_SOFTWARE, &tags.encoder}};
  for (const auto &[type, text] : strings)
    if (!text->empty())
      sf_set_string(d.file, type, text->c_str());
  // The header and tags now, not with the first frames: a recording cut off
  // before its first buffer is a valid, empty file that names itself.
  sf_command(d.file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  if (sf_error(d.file) != SF_ERR_NO_ERROR) {
    const std::string why = d.LibraryError();
    Close();
    return d.Fail(SOUNDFILE_WRITE_FAILED, why);
  }
  return SOUNDFILE_OK;
}

int SoundFileWriter::Write(std::span<const std::int16_t> samples) {
  Impl &d = *impl_;
  if (d.file == nullptr)
    return d.Fail(SOUNDFILE_NOT_OPEN, "not open");
  const auto frames = static_cast<sf_count_t>(samples.size() / std::size_t(d.channels));
  if (frames == 0)
    return SOUNDFILE_OK;
  // The Opus writer does not look at its page writes' results; the library's
  // error state does.
  if (sf_writef_short(d.file, samples.data(), frames) != frames ||
      sf_error(d.file) != SF_ERR_NO_ERROR)
    return d.Fail(SOUNDFILE_WRITE_FAILED, d.LibraryError());
  return SOUNDFILE_OK;
}

int SoundFileWriter::Sync() {
  Impl &d = *impl_;
  if (d.file == nullptr)
    return d.Fail(SOUNDFILE_NOT_OPEN, "not open");
  if (!d.sync)
    d.sync = std::make_unique<BackgroundSync>(d.fd);
  if (d.sync->Failed())
    return d.Fail(SOUNDFILE_WRITE_FAILED, std::strerror(d.sync->Error()));
  d.sync->Request();
  return SOUNDFILE_OK;
}

int SoundFileWriter::Close() {
  Impl &d = *impl_;
  if (d.file == nullptr)
    return SOUNDFILE_OK;
  // Closing writes the codec's last frames and the finished header.
  const bool failedBefore = sf_error(d.file) != SF_ERR_NO_ERROR;
  const std::string before = failedBefore ? d.LibraryError() : std::string();
  const bool syncedBefore = !d.sync || d.sync->Finish();
  const int syncedBeforeError = d.sync ? d.sync->Error() : 0;
  d.sync.reset();
  const int closed = sf_close(d.file);
  d.file = nullptr;
  const bool synced = ::fdatasync(d.fd) == 0;
  const int syncError = errno;
  ::close(d.fd);
  d.fd = -1;
  if (failedBefore)
    return d.Fail(SOUNDFILE_WRITE_FAILED, before);
  if (closed != 0)
    return d.Fail(SOUNDFILE_WRITE_FAILED, sf_error_number(closed));
  if (!syncedBefore)
    return d.Fail(SOUNDFILE_WRITE_FAILED, std::strerror(syncedBeforeError));
  if (!synced)
    return d.Fail(SOUNDFILE_WRITE_FAILED, std::strerror(syncError));
  return SOUNDFILE_OK;
}

std::int64_t SoundFileWriter::Size() const {
  struct stat st{};
  if (impl_->fd < 0 || ::fstat(impl_->fd, &st) != 0)
    return -1;
  return st.st_size;
}

} // namespace platform
