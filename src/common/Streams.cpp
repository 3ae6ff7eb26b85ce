/*
 * Implements byte streams over a file and over a growable block of memory. Each stream tracks its
 * own position_, which Read and Write advance by the bytes moved and Seek sets through the shared
 * Resolve. ReadBuffer and WriteBuffer rest on the virtual Read and Write and turn a short count
 * into an exception. For files, position_ mirrors the handle's own position, so both must move
 * together.
 */
#include "common/Streams.h"

#include "common/Errors.h"

#include <algorithm>
#include <cstring>

namespace qm {
namespace {

// Gives an absolute target without checking its range; the Seek methods refuse a negative one.
// From the end, size 100 and offset -44 give 56.
std::int64_t Resolve(std::int64_t offset, TSeekOrigin origin,
                     std::int64_t position, std::int64_t size) {
  switch (origin) {
  case TSeekOrigin::Beginning:
    return offset;
  case TSeekOrigin::Current:
    return position + offset;
  case TSeekOrigin::End:
    return size + offset;
  }
  return position;
}

} // namespace

void TStream::ReadBuffer(std::span<std::byte> buffer) {
  // Bytes that did arrive are consumed: the position has already advanced when this raises.
  if (Read(buffer) != std::int64_t(buffer.size()))
    throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(std::span<const std::byte> data) {
  if (Write(data) != std::int64_t(data.size()))
    throw EStreamError("Stream write error");
}

TFileStream::TFileStream(std::string_view path, Open how)
    : path_(path),
      file_(platform::FileHandle::Open(path, how == Open::Existing
                                                 ? platform::FileHandle::Mode::ReadWrite
                                                 : platform::FileHandle::Mode::CreateReplace)) {
  // No stream exists without an open file, so the other methods do not test for one.
  if (file_.IsOpen())
    return;
  if (how == Open::Existing)
    throw EFOpenError(path);
  throw EFCreateError(path);
}

std::int64_t TFileStream::Read(std::span<std::byte> buffer) {
  const std::int64_t n = file_.Read(buffer);
  if (n < 0)
    throw EStreamError("Stream read error");
  position_ += n;
  return n;
}

std::int64_t TFileStream::Write(std::span<const std::byte> data) {
  const std::int64_t n = file_.Write(data);
  // After a failed write the file's position is not known any more.
  if (n < 0)
    throw EStreamError("Stream write error");
  position_ += n;
  return n;
}

void TFileStream::Flush() {
  if (!file_.Flush())
    throw EStreamError("Stream write error");
}

void TFileStream::Truncate(std::int64_t size) {
  if (!file_.Truncate(size))
    throw EStreamError("Stream write error");
  if (position_ > size && file_.Seek(size))
    position_ = size;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  // Position() comes this way and is answered without touching the file.
  if (origin == TSeekOrigin::Current && offset == 0)
    return position_;
  const std::int64_t target = Resolve(offset, origin, position_, Size());
  // A refused seek raises nothing; callers notice it by comparing the returned position with the
  // one they wanted.
  if (target >= 0 && file_.Seek(target))
    position_ = target;
  return position_;
}

std::int64_t TFileStream::Size() { return file_.Size().value_or(0); }

std::int64_t TMemoryStream::Read(std::span<std::byte> buffer) {
  // Seek may leave the position beyond the end, where the lower bound makes this 0 instead of
  // negative.
  const std::int64_t n =
      std::clamp<std::int64_t>(Size() - position_, 0, std::int64_t(buffer.size()));
  if (n > 0)
    std::memcpy(buffer.data(), data_.data() + position_, std::size_t(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(std::span<const std::byte> data) {
  if (data.empty())
    return 0;
  const std::int64_t end = position_ + std::int64_t(data.size());
  // Growing zero-fills any gap: 2 bytes written at position 6 of a 4-byte stream make 8, with
  // bytes 4 and 5 zero. It can also move the data, invalidating pointers from Memory().
  if (end > Size())
    data_.resize(std::size_t(end));
  std::memcpy(data_.data() + position_, data.data(), data.size());
  position_ = end;
  return std::int64_t(data.size());
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const std::int64_t target = Resolve(offset, origin, position_, Size());
  if (target >= 0)
    position_ = target;
  return position_;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::SetSize(std::int64_t size) {
  // A negative size counts as 0; cast directly, it would become enormous.
  data_.resize(std::size_t(std::max<std::int64_t>(size, 0)));
  position_ = std::min(position_, Size());
}

} // namespace qm
