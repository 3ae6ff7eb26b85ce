/*
 * One worker thread serves the requests: Request raises a counter and replaces the pending
 * patches, Run syncs and patches with the mutex released, then publishes the count it took, which
 * Finish waits for.
 */
#include "platform/BackgroundSync.h"

#include <cerrno>

#include <unistd.h>

namespace platform {

BackgroundSync::BackgroundSync(const FileHandle &file) : BackgroundSync(file.Descriptor()) {}

// thread_ is declared last, so the members Run uses are initialised before it starts.
BackgroundSync::BackgroundSync(int fd) : fd_(fd), thread_([this] { Run(); }) {}

BackgroundSync::~BackgroundSync() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void BackgroundSync::Request(std::vector<Patch> after) {
  {
    const std::lock_guard lock(mutex_);
    ++requested_;
    patches_ = std::move(after);
  }
  wake_.notify_all();
}

bool BackgroundSync::Finish() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return completed_ == requested_; });
  return !failed_.load();
}

void BackgroundSync::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || completed_ != requested_; });
    if (ending_)
      return;
    // Read before unlocking, so requests made during the sync stay outstanding: taking 3 while
    // requested_ reaches 5 leaves completed_ at 3, and the loop goes round again.
    const std::uint64_t taking = requested_;
    const std::vector<Patch> patches = std::move(patches_);
    patches_.clear();
    lock.unlock();
    bool ok = fd_ >= 0 && ::fdatasync(fd_) == 0;
    // Written at their place, leaving the writer's position alone.
    for (const Patch &p : patches)
      ok = ok && ::pwrite(fd_, p.Bytes.data(), p.Bytes.size(), p.Offset) ==
                     ssize_t(p.Bytes.size());
    if (!ok && !failed_.exchange(true))
      error_.store(fd_ >= 0 ? errno : EBADF);
    lock.lock();
    completed_ = taking;
    done_.notify_all();
  }
}

} // namespace platform
