// File and directory services. Results are codes, as the platform calls they
// stand for give them; the layers above decide what a failure means.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

bool FileExists(std::string_view path);      // a regular file (or its link)
bool DirectoryExists(std::string_view path);
// Anything is at the path: a file of any kind, a directory, or a link, even
// one that points nowhere.
bool PathTaken(std::string_view path);

// Creates the directory with every missing parent; true when it exists
// afterwards.
bool ForceDirectories(std::string_view path);

// Copies; with failIfExists an existing target is refused (never replaced).
BOOL CopyFileA(std::string_view existing, std::string_view target,
               BOOL failIfExists);
// Renames; an existing target is refused.
BOOL MoveFileA(std::string_view existing, std::string_view target);
BOOL DeleteFileA(std::string_view path);

std::optional<std::int64_t> FileSize(std::string_view path);

// Gives the file its new contents as a whole or not at all: the text goes to a
// new file beside it, which reaches the medium and then takes the old one's
// place with its permissions (and owner where allowed). A link is followed
// and stays. False when the system refuses, when the path is no regular file,
// and when the file or its directory is not writable (a file without any write
// permission bit counts as not writable for every user); the file is then as
// it was.
bool ReplaceFileContents(std::string_view path, std::string_view text);

// An open file. Every call reports success or the number of bytes moved
// (fewer than asked at the end of the file, -1 when the system reports an
// error); nothing throws.
class FileHandle {
public:
  // CreateNew refuses a file that exists (errno EEXIST); ReadWrite opens
  // one that exists, as it is.
  enum class Mode { Read, CreateReplace, Append, CreateNew, ReadWrite };

  FileHandle() = default;
  ~FileHandle();
  FileHandle(FileHandle &&other) noexcept;
  FileHandle &operator=(FileHandle &&other) noexcept;
  FileHandle(const FileHandle &) = delete;
  FileHandle &operator=(const FileHandle &) = delete;

  // Append creates a missing file.
  static FileHandle Open(std::string_view path, Mode mode);

  bool IsOpen() const { return fd_ >= 0; }
  std::int64_t Read(std::span<std::byte> buffer);
  // Appends what is left of the file to text; false when a read fails.
  bool ReadToEnd(std::string &text);
  std::int64_t Write(std::span<const std::byte> data);
  bool Seek(std::int64_t offset);   // from the start
  std::optional<std::int64_t> Size() const;
  bool Flush();                     // data and size to the medium
  bool Truncate(std::int64_t size); // the file ends at size
  // Takes the file's lock, which another open of it (in this process or
  // another) cannot take while this handle is open; false when it is taken.
  bool TryLock();
  // For the few helpers of this layer that work on the open file directly
  // (BackgroundSync); -1 when closed.
  int Descriptor() const { return fd_; }
  // The permissions and, where the process may give them, the owner and
  // group of the file at path; false when they cannot be read or set.
  bool TakePermissionsOf(std::string_view path);
  void Close();

private:
  explicit FileHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

} // namespace platform
