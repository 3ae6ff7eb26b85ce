/*
 * Answers the wave services from the sound server: outputs are counted here by a blocking query,
 * while recording and listening go straight to the classes that own the streams.
 */
#include "platform/pulse/PulseWaveBackend.h"

#include "platform/pulse/InputChoice.h"
#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseWaveIn.h"

namespace platform::pulse {
namespace {

struct SinkCount {
  Context *context;
  UINT count = 0;
};

// Runs once per sink with eol 0, then once more with eol set and no sink, so two sinks make three
// calls and count 2; only that last call wakes the waiter.
void OnSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata) {
  auto *result = static_cast<SinkCount *>(userdata);
  if (eol < 0 || eol > 0) { // error or end of list
    result->context->Signal();
    return;
  }
  if (info != nullptr)
    ++result->count;
}

} // namespace

UINT PulseWaveBackend::WaveOutDeviceCount() {
  const auto context = Context::Get();
  if (!context)
    return 0;
  // Declared after context, so the lock is released before the reference to its context goes.
  Context::Lock lock(*context);
  SinkCount result{context.get()};
  if (!context->Complete(
          pa_context_get_sink_info_list(context->Handle(), OnSinkInfo, &result),
          "the list of outputs"))
    return 0;
  return result.count;
}

MMRESULT PulseWaveBackend::OpenWaveIn(const WAVEFORMATEX &format, HWND callback,
                                      std::unique_ptr<WaveInDevice> &device) {
  return PulseWaveIn::Open(format, callback, device);
}

std::string PulseWaveBackend::ChosenInputName() { return ChosenInput().name; }

MMRESULT PulseWaveBackend::OpenListener(const WAVEFORMATEX &format, WaveInListener &listener,
                                        std::unique_ptr<WaveInListenDevice> &device) {
  return PulseListener::Open(format, listener, device);
}

} // namespace platform::pulse
