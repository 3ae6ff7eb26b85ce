// What each family of device calls keeps: the back end that serves it, and
// the devices it has open, by handle.
#pragma once

#include "platform/Types.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// The back end a test installed, else the default one, made on first use.
template <class Backend> class BackendSlot {
public:
  template <class Default> Backend &Current() {
    std::lock_guard lock(mutex_);
    if (installed_)
      return *installed_;
    if (!default_)
      default_ = std::make_unique<Default>();
    return *default_;
  }

  // Null returns to the default.
  void Install(std::unique_ptr<Backend> backend) {
    std::lock_guard lock(mutex_);
    installed_ = std::move(backend);
  }

private:
  std::mutex mutex_;
  std::unique_ptr<Backend> installed_;
  std::unique_ptr<Backend> default_;
};

// Open devices by handle. Handles are never reused, so a stale handle is
// refused instead of reaching another device. Not locked: the caller keeps
// to one thread or holds its own lock.
template <class Handle, class Device> class HandleTable {
public:
  // The handle the next Add gives.
  Handle NextHandle() const { return next_; }

  Handle Add(std::unique_ptr<Device> device) {
    const Handle handle = next_++;
    devices_.emplace(handle, std::move(device));
    return handle;
  }

  Device *Find(Handle handle) const {
    const auto it = devices_.find(handle);
    return it == devices_.end() ? nullptr : it->second.get();
  }

  // call(device) for an open handle, else MMSYSERR_INVALHANDLE.
  template <class Call> MMRESULT With(Handle handle, Call &&call) const {
    Device *device = Find(handle);
    return device == nullptr ? MMSYSERR_INVALHANDLE : call(*device);
  }

  // False when the handle names no open device.
  bool Remove(Handle handle) { return devices_.erase(handle) == 1; }

private:
  Handle next_ = 1;
  std::map<Handle, std::unique_ptr<Device>> devices_;
};

} // namespace platform
