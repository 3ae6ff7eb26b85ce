// Limits the size of any file this process writes while the object lives, a
// stand-in for a full disk: a write past the limit fails (EFBIG). SIGXFSZ is
// ignored meanwhile so that the refusal reaches the writer as an error.
#pragma once

#include <sys/resource.h>

namespace qmtest {

class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

} // namespace qmtest
