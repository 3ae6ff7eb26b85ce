#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace platform {
namespace {

fs::path PathOf(std::string_view p) { return fs::path(std::string(p)); }

// Repeats a read or write of the bytes from done to size until all have
// moved, the file ends or it fails; a signal that cuts a call short is no
// failure. The bytes moved, or -1 when the system reports an error: a read
// that fails must not pass for the end of the file.
template <class Call> std::int64_t MoveAll(std::size_t size, Call &&call) {
  std::size_t done = 0;
  while (done < size) {
    const auto n = call(done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    done += std::size_t(n);
  }
  return std::int64_t(done);
}

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

// Read-only as a user means it: no write permission bits at all refuses the
// write even for a user (such as root) whom access() would let through.
bool Writable(const std::string &path, const struct stat &st) {
  return (st.st_mode & kAnyWrite) != 0 && ::access(path.c_str(), W_OK) == 0;
}

// The file that a replacement writes: a symbolic link is followed, so the
// link stays and its target receives the new text.
std::string TargetOf(std::string_view path) {
  std::error_code ec;
  const auto resolved = fs::canonical(PathOf(path), ec);
  return ec ? std::string(path) : resolved.string();
}

std::string DirectoryOf(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes text beside target under a fresh name, on the medium, with the
// permissions of target when it exists; the name, or empty when refused.
std::string WriteTemporary(const std::string &target, std::string_view text,
                           bool targetExists) {
  static std::atomic<unsigned> counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = target + "." + std::to_string(::getpid()) + "." +
                             std::to_string(++counter) + ".tmp";
    FileHandle file = FileHandle::Open(temp, FileHandle::Mode::CreateNew);
    if (!file.IsOpen()) {
      if (errno == EEXIST)
        continue;
      return {};
    }
    const auto bytes = std::as_bytes(std::span(text));
    const bool ok = (!targetExists || file.TakePermissionsOf(target)) &&
                    file.Write(bytes) == std::int64_t(bytes.size()) &&
                    file.Flush();
    file.Close();
    if (!ok) {
      ::unlink(temp.c_str());
      return {};
    }
    return temp;
  }
  return {};
}

} // namespace

bool FileExists(std::string_view path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(PathOf(path), ec);
}

bool DirectoryExists(std::string_view path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(PathOf(path), ec);
}

bool PathTaken(std::string_view path) {
  std::error_code ec;
  return !path.empty() && fs::exists(fs::symlink_status(PathOf(path), ec));
}

bool ForceDirectories(std::string_view path) {
  if (path.empty())
    return false;
  std::error_code ec;
  fs::create_directories(PathOf(path), ec);
  return DirectoryExists(path);
}

BOOL CopyFileA(std::string_view existing, std::string_view target,
               BOOL failIfExists) {
  std::error_code ec;
  const auto options = failIfExists ? fs::copy_options::none
                                    : fs::copy_options::overwrite_existing;
  return fs::copy_file(PathOf(existing), PathOf(target), options, ec) && !ec
             ? TRUE
             : FALSE;
}

BOOL MoveFileA(std::string_view existing, std::string_view target) {
  // renameat2 with RENAME_NOREPLACE refuses an existing target atomically;
  // a plain rename would silently replace it.
  const std::string from(existing), to(target);
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                     RENAME_NOREPLACE) == 0
             ? TRUE
             : FALSE;
}

BOOL DeleteFileA(std::string_view path) {
  const std::string p(path);
  return ::unlink(p.c_str()) == 0 ? TRUE : FALSE;
}

std::optional<std::int64_t> FileSize(std::string_view path) {
  std::error_code ec;
  const auto size = fs::file_size(PathOf(path), ec);
  if (ec)
    return std::nullopt;
  return static_cast<std::int64_t>(size);
}

FileHandle::~FileHandle() { Close(); }

bool ReplaceFileContents(std::string_view path, std::string_view text) {
  const std::string target = TargetOf(path);
  const std::string dir = DirectoryOf(target);
  struct stat dirStat {};
  if (::stat(dir.c_str(), &dirStat) != 0 || !Writable(dir, dirStat))
    return false;
  // The rename asks only the directory; the file's own permission is asked
  // here, so that a read-only file stays as it is.
  struct stat fileStat {};
  const bool exists = ::stat(target.c_str(), &fileStat) == 0;
  if (exists && (!S_ISREG(fileStat.st_mode) || !Writable(target, fileStat)))
    return false;

  const std::string temp = WriteTemporary(target, text, exists);
  if (temp.empty())
    return false;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename is on the medium once the directory is.
  FileHandle directory = FileHandle::Open(dir, FileHandle::Mode::Read);
  if (directory.IsOpen())
    directory.Flush();
  return true;
}

FileHandle::FileHandle(FileHandle &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle FileHandle::Open(std::string_view path, Mode mode) {
  const std::string p(path);
  int flags = O_CLOEXEC;
  switch (mode) {
  case Mode::Read:
    flags |= O_RDONLY;
    break;
  case Mode::CreateReplace:
    flags |= O_RDWR | O_CREAT | O_TRUNC;
    break;
  case Mode::Append:
    flags |= O_WRONLY | O_CREAT | O_APPEND;
    break;
  case Mode::CreateNew:
    flags |= O_WRONLY | O_CREAT | O_EXCL;
    break;
  case Mode::ReadWrite:
    flags |= O_RDWR;
    break;
  }
  return FileHandle(::open(p.c_str(), flags, 0666));
}

std::int64_t FileHandle::Read(std::span<std::byte> buffer) {
  return MoveAll(buffer.size(), [&](std::size_t done) {
    return ::read(fd_, buffer.data() + done, buffer.size() - done);
  });
}

bool FileHandle::ReadToEnd(std::string &text) {
  std::array<std::byte, 64 * 1024> buffer;
  for (;;) {
    const std::int64_t got = Read(buffer);
    if (got < 0)
      return false;
    text.append(reinterpret_cast<const char *>(buffer.data()), std::size_t(got));
    if (got < std::int64_t(buffer.size()))
      return true;
  }
}

std::int64_t FileHandle::Write(std::span<const std::byte> data) {
  return MoveAll(data.size(), [&](std::size_t done) {
    return ::write(fd_, data.data() + done, data.size() - done);
  });
}

bool FileHandle::Seek(std::int64_t offset) {
  return ::lseek(fd_, offset, SEEK_SET) == offset;
}

std::optional<std::int64_t> FileHandle::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

bool FileHandle::Flush() { return ::fdatasync(fd_) == 0; }

bool FileHandle::Truncate(std::int64_t size) {
  int result;
  do
    result = ::ftruncate(fd_, off_t(size));
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool FileHandle::TryLock() {
  int result;
  do
    result = ::flock(fd_, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool FileHandle::TakePermissionsOf(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0)
    return false;
  // Only a privileged process can give the file to another owner; for anyone
  // else it is theirs already, so a refusal is harmless.
  const int chowned = ::fchown(fd_, st.st_uid, st.st_gid);
  static_cast<void>(chowned);
  return ::fchmod(fd_, st.st_mode & 07777) == 0;
}

void FileHandle::Close() {
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
}

} // namespace platform
