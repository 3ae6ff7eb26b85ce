/*
 * Drives a listening device from opening to closing and passes the peaks it hears to a meter's
 * inbox. Start opens the device if needed and picks the inbox; after that, Heard shares only the
 * atomic frame count and inbox pointer with the owner's thread. Stop and Close both tell the inbox
 * that the input has ended. A lost device also ends in Close, at once or through the event queue.
 */
#include "platform/meter/MMWaveIn.h"

#include "platform/meter/MMConnector.h"
#include "platform/meter/MMLevel.h"

#include <QThread>

#include <algorithm>

namespace platform {
namespace {

constexpr DWORD kBufferMs = 50;

std::string ErrorText(MMRESULT Result) {
  if (Result == WAVERR_BADFORMAT)
    return "The sound input does not support the level meter's format";
  char text[MAXERRORLENGTH];
  waveInGetErrorTextA(Result, text, sizeof text);
  return text;
}

} // namespace

TMMWaveIn::TMMWaveIn(QObject *AOwner) : QObject(AOwner) {}

TMMWaveIn::~TMMWaveIn() { Close(); }

TMMConnector *TMMWaveIn::Output() const { return FOutput; }
void TMMWaveIn::SetOutput(TMMConnector *Value) { FOutput = Value; }

WAVEFORMATEX TMMWaveIn::Format() const {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = FChannels;
  f.nSamplesPerSec = FSampleRate;
  f.wBitsPerSample = FBitsPerSample;
  f.nBlockAlign = WORD(FChannels * (FBitsPerSample / 8));
  f.nAvgBytesPerSec = f.nBlockAlign * FSampleRate;
  return f;
}

DWORD TMMWaveIn::BufferSize() const {
  const WAVEFORMATEX f = Format();
  // Integer division drops the part frame: 11025 * 50 / 1000 gives 551 frames, so 551 bytes in
  // 8-bit mono or 2204 in 16-bit stereo.
  const DWORD frames = std::max<DWORD>(1, f.nSamplesPerSec * kBufferMs / 1000);
  return frames * std::max<DWORD>(1, f.nBlockAlign);
}

std::uint64_t TMMWaveIn::BuffersDelivered() const {
  const WAVEFORMATEX f = FFormat.nBlockAlign != 0 ? FFormat : Format();
  const DWORD frames = BufferSize() / std::max<DWORD>(1, f.nBlockAlign);
  return FFramesHeard.load() / std::max<DWORD>(1, frames);
}

void TMMWaveIn::Open() {
  if (IsOpen())
    return;
  FFormat = Format();
  // Counted up before the device can report a loss, so that a close still queued for an earlier
  // opening no longer matches.
  ++FGeneration;
  FInDeviceCall = true;
  const MMRESULT opened = CurrentWaveBackend().OpenListener(FFormat, FListener, FDevice);
  FInDeviceCall = false;
  if (opened != MMSYSERR_NOERROR) {
    FDevice.reset();
    throw EMMWaveInError(ErrorText(opened));
  }
}

void TMMWaveIn::Start() {
  Open();
  if (FStarted)
    return;
  // Stored before the device starts, so that the first block finds its inbox; without an output it
  // is null and only frames are counted.
  FInbox.store(FOutput != nullptr ? FOutput->Inbox() : nullptr);
  FInDeviceCall = true;
  const MMRESULT r = FDevice->Start();
  FInDeviceCall = false;
  if (r != MMSYSERR_NOERROR)
    throw EMMWaveInError(ErrorText(r));
  FStarted = true;
  if (const auto inbox = FInbox.load())
    inbox->InputStarted();
}

void TMMWaveIn::Stop() {
  if (!FStarted)
    return;
  FInDeviceCall = true;
  FDevice->Stop();
  FInDeviceCall = false;
  FStarted = false;
  TellInputEnded();
}

void TMMWaveIn::Close() {
  if (!IsOpen())
    return;
  FDevice.reset();
  FStarted = false;
  TellInputEnded();
}

// The meter lets its bar fall once nothing more comes.
void TMMWaveIn::TellInputEnded() {
  if (const auto inbox = FInbox.load())
    inbox->InputEnded();
}

void TMMWaveIn::Listener::Heard(const TAudioPeak &peak, std::uint64_t frames) {
  Owner.FFramesHeard += frames;
  if (const auto inbox = Owner.FInbox.load())
    inbox->Put(peak);
}

void TMMWaveIn::Listener::Lost() { Owner.Lost(); }

// From the capture's thread, or from inside a call on the device: closed on
// this object's thread once that call is over.
void TMMWaveIn::Lost() {
  // Close destroys the device, which must not happen while a call on it is still running, nor from
  // the capture's thread.
  if (QThread::currentThread() == thread() && !FInDeviceCall) {
    Close();
    return;
  }
  // A loss of an earlier opening leaves a later one open.
  QMetaObject::invokeMethod(
      this, [this, generation = FGeneration.load()] {
        if (generation == FGeneration.load())
          Close();
      },
      Qt::QueuedConnection);
}

} // namespace platform
