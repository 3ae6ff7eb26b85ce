// Puts a file's data on the medium from a thread of its own, so that a slow
// medium (a USB stick, a network share, a disk spinning up) never holds up
// the thread that writes the file, which goes on at once.
//
// Each Request asks for everything written to the file so far, followed by
// small patches written over the file once that data is on the medium: a
// header that counts the data is thereby never written before the data it
// counts. Requests made while a sync runs are taken together by the next
// one, whose patches are those of the latest request (the sizes a header
// holds only grow). Nothing here throws; a failure is kept and reported by
// Failed and Finish.
#pragma once

#include "platform/Files.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class BackgroundSync {
public:
  struct Patch {
    std::int64_t Offset = 0;
    std::array<std::byte, 4> Bytes{};
  };

  // The file must stay open while this lives.
  explicit BackgroundSync(const FileHandle &file);
  // The same for an open descriptor of this layer's own.
  explicit BackgroundSync(int fd);
  // Waits for the sync that runs, if any, and drops the rest.
  ~BackgroundSync();
  BackgroundSync(const BackgroundSync &) = delete;
  BackgroundSync &operator=(const BackgroundSync &) = delete;

  void Request(std::vector<Patch> after = {});
  // Waits until every request so far is done; false when any sync or patch
  // failed since construction.
  bool Finish();
  bool Failed() const { return failed_.load(); }
  // The system's error number of the first failure; 0 without one.
  int Error() const { return error_.load(); }

private:
  void Run();

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t requested_ = 0;
  std::uint64_t completed_ = 0;
  std::vector<Patch> patches_;
  bool ending_ = false;
  std::atomic<bool> failed_{false};
  std::atomic<int> error_{0};
  std::thread thread_;
};

} // namespace platform
