// Streams: a byte stream with a position, over a file or over memory. Read and
// Write move what they can and say how much; ReadBuffer and WriteBuffer move
// all of it or raise qm::EStreamError.
#pragma once

#include "platform/Files.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
public:
  virtual ~TStream() = default;

  virtual std::int64_t Read(std::span<std::byte> buffer) = 0;
  virtual std::int64_t Write(std::span<const std::byte> data) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t Size() = 0;

  std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void ReadBuffer(std::span<std::byte> buffer);
  void WriteBuffer(std::span<const std::byte> data);
};

// A file created for writing (and reading back), replacing an existing one,
// or an existing file opened as it is for reading and writing.
class TFileStream final : public TStream {
public:
  enum class Open { CreateReplace, Existing };

  // Raises EFCreateError when the file cannot be created, EFOpenError when
  // an existing one cannot be opened.
  explicit TFileStream(std::string_view path, Open how = Open::CreateReplace);

  std::int64_t Read(std::span<std::byte> buffer) override;
  std::int64_t Write(std::span<const std::byte> data) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override;

  const std::string &FileName() const { return path_; }

  // Puts what was written, and the file's size, on the medium.
  void Flush();
  // The file ends at size; the position stays unless it lies beyond.
  void Truncate(std::int64_t size);
  // The open file, for a background sync of it (platform::BackgroundSync).
  const platform::FileHandle &Handle() const { return file_; }

private:
  std::string path_;
  platform::FileHandle file_;
  std::int64_t position_ = 0;
};

class TMemoryStream final : public TStream {
public:
  std::int64_t Read(std::span<std::byte> buffer) override;
  std::int64_t Write(std::span<const std::byte> data) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return std::int64_t(data_.size()); }

  // Empties the stream and moves to its start.
  void Clear();
  std::byte *Memory() { return data_.data(); }
  // Bytes added are zero; the position stays unless it lies beyond the end.
  void SetSize(std::int64_t size);

private:
  std::vector<std::byte> data_;
  std::int64_t position_ = 0;
};

} // namespace qm
