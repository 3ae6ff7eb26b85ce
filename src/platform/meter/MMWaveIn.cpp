#include "platform/meter/MMWaveIn.h"

#include "platform/meter/MMConnector.h"

#include <algorithm>
#include <span>

namespace platform {
namespace {

constexpr int kBufferCount = 4;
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
  const DWORD frames = std::max<DWORD>(1, f.nSamplesPerSec * kBufferMs / 1000);
  return frames * std::max<DWORD>(1, f.nBlockAlign);
}

void TMMWaveIn::Open() {
  if (IsOpen())
    return;
  FFormat = Format();
  const std::uint64_t generation = ++FGeneration;
  FWindow = new MessageWindow(
      [this, generation](UINT Msg, WPARAM wParam, LPARAM lParam) {
        return generation == FGeneration ? WindowProc(Msg, wParam, lParam) : 0;
      },
      this);
  HWAVEIN handle = 0;
  const MMRESULT opened =
      waveInOpen(&handle, DeviceID(), &FFormat, FWindow->Handle(), 0, CALLBACK_WINDOW);
  if (opened != MMSYSERR_NOERROR) {
    DropWindow();
    throw EMMWaveInError(ErrorText(opened));
  }
  FHandle = handle;
  FBuffers.clear();
  for (int i = 0; i < kBufferCount; ++i) {
    auto buffer = std::make_unique<Buffer>();
    buffer->Data.resize(BufferSize());
    buffer->Header.lpData = buffer->Data.data();
    buffer->Header.dwBufferLength = static_cast<DWORD>(buffer->Data.size());
    MMRESULT r = waveInPrepareHeader(FHandle, &buffer->Header, sizeof(WAVEHDR));
    if (r == MMSYSERR_NOERROR)
      r = waveInAddBuffer(FHandle, &buffer->Header, sizeof(WAVEHDR));
    FBuffers.push_back(std::move(buffer));
    if (r != MMSYSERR_NOERROR) {
      CloseDevice();
      throw EMMWaveInError(ErrorText(r));
    }
  }
}

void TMMWaveIn::Start() {
  Open();
  if (FStarted)
    return;
  const MMRESULT r = waveInStart(FHandle);
  if (r != MMSYSERR_NOERROR)
    throw EMMWaveInError(ErrorText(r));
  FStarted = true;
}

void TMMWaveIn::Stop() {
  if (!FStarted)
    return;
  waveInStop(FHandle);
  FStarted = false;
}

void TMMWaveIn::Close() {
  if (IsOpen())
    CloseDevice();
}

void TMMWaveIn::CloseDevice() {
  waveInReset(FHandle);
  for (auto &buffer : FBuffers)
    if ((buffer->Header.dwFlags & WHDR_PREPARED) != 0)
      waveInUnprepareHeader(FHandle, &buffer->Header, sizeof(WAVEHDR));
  waveInClose(FHandle);
  FHandle = 0;
  FStarted = false;
  DropWindow();
  FBuffers.clear();
}

void TMMWaveIn::DropWindow() {
  ++FGeneration;
  FWindow->deleteLater();
  FWindow = nullptr;
}

LRESULT TMMWaveIn::WindowProc(UINT Msg, WPARAM, LPARAM lParam) {
  if (Msg == MM_WIM_DATA)
    BufferDone(reinterpret_cast<WAVEHDR *>(lParam));
  else if (Msg == MM_WIM_LOST)
    Close();
  return 0;
}

void TMMWaveIn::BufferDone(WAVEHDR *Header) {
  const bool ours = std::any_of(FBuffers.begin(), FBuffers.end(),
                                [&](const auto &b) { return &b->Header == Header; });
  if (!ours || !IsOpen())
    return;
  if (Header->dwBytesRecorded > 0) {
    ++FDelivered;
    if (FOutput != nullptr)
      FOutput->Process(std::as_bytes(std::span(Header->lpData, Header->dwBytesRecorded)),
                       FFormat);
  }
  waveInAddBuffer(FHandle, Header, sizeof(WAVEHDR));
}

} // namespace platform
