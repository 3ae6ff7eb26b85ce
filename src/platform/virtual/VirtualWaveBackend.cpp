/*
 * Simulates recording hardware in memory, on a clock that moves when VirtualSoundCard::Advance or
 * Skip is called. Open hands out a Capture that shares ownership of the card, while the card lists
 * it by raw pointer until its destruction. A clock step goes from the card to its captures;
 * Advance makes them generate frames, copy them into the queued headers and post full ones to the
 * callback window. The card's mutex guards the captures' state as well as its own, and it is not
 * recursive, so code running under it must not call a method that locks.
 */
#include "platform/virtual/VirtualWaveBackend.h"

#include "platform/Messages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>

namespace platform::virtualcard {

struct VirtualSoundCard::Capture final : WaveInDevice {
  Capture(std::shared_ptr<VirtualSoundCard> c, const WAVEFORMATEX &f, HWND cb)
      : card(std::move(c)), format(f), callback(cb) {}

  ~Capture() override {
    // The guard lets go at the end of this body, before the member card gives up its share, so the
    // mutex still exists when it is unlocked.
    std::lock_guard lock(card->mutex_);
    card->calls_.push_back({"close", MMSYSERR_NOERROR, nullptr, std::nullopt});
    // The card holds plain pointers; one left behind would make the next Advance call a destroyed
    // capture.
    std::erase(card->captures_, this);
  }

  MMRESULT Prepare(WAVEHDR *header) override {
    std::lock_guard lock(card->mutex_);
    header->dwFlags |= WHDR_PREPARED;
    return Logged("prepare", MMSYSERR_NOERROR, header);
  }

  MMRESULT Unprepare(WAVEHDR *header) override {
    std::lock_guard lock(card->mutex_);
    if (header->dwFlags & WHDR_INQUEUE)
      return Logged("unprepare", WAVERR_STILLPLAYING, header);
    header->dwFlags &= ~WHDR_PREPARED;
    return Logged("unprepare", MMSYSERR_NOERROR, header);
  }

  MMRESULT AddBuffer(WAVEHDR *header) override {
    std::lock_guard lock(card->mutex_);
    if ((header->dwFlags & WHDR_PREPARED) == 0)
      return Logged("add", WAVERR_UNPREPARED, header);
    if (header->dwFlags & WHDR_INQUEUE)
      return Logged("add", WAVERR_STILLPLAYING, header);
    if (lost)
      return Logged("add", MMSYSERR_NODRIVER, header);
    // Clearing WHDR_DONE and the byte count lets a returned header be queued again without another
    // Prepare.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    queue.push_back(header);
    return Logged("add", MMSYSERR_NOERROR, header);
  }

  MMRESULT Start() override {
    std::lock_guard lock(card->mutex_);
    if (lost)
      return Logged("start", MMSYSERR_NODRIVER);
    running = true;
    return Logged("start", MMSYSERR_NOERROR);
  }

  MMRESULT Stop() override {
    std::lock_guard lock(card->mutex_);
    running = false;
    frameOffset = 0;
    // A partly filled front buffer goes back with the bytes it has. Untouched buffers stay queued
    // for the next Start, whereas Reset returns them all.
    if (!queue.empty() && queue.front()->dwBytesRecorded > 0)
      CompleteFront();
    return Logged("stop", MMSYSERR_NOERROR);
  }

  MMRESULT Reset() override {
    std::lock_guard lock(card->mutex_);
    running = false;
    frameOffset = 0;
    ReturnAll();
    return Logged("reset", MMSYSERR_NOERROR);
  }

  MMRESULT GetStatus(WAVEINSTATUS &status) override {
    std::lock_guard lock(card->mutex_);
    status = {captured, dropped, holeBytes, holes};
    // Neither query is logged: they change nothing, and a recorder asks for
    // the status many times a second.
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetSource(WAVEINSOURCE &state) override {
    std::lock_guard lock(card->mutex_);
    if (lost)
      return MMSYSERR_NODRIVER;
    state = card->source_;
    return MMSYSERR_NOERROR;
  }

  // Called with the card's lock held.
  void Skip(std::uint32_t ms, bool reported) {
    if (!running)
      return;
    // At 8000 Hz with 4-byte frames, a reported skip of 10 ms adds 320 bytes and one hole.
    // Reported or not, produced jumps by 80 frames with nothing written, which shows as a gap in
    // Signal::Counter.
    runningMs += ms;
    const std::uint64_t target = runningMs * format.nSamplesPerSec / 1000;
    if (reported) {
      holeBytes += (target - produced) * format.nBlockAlign;
      ++holes;
    }
    produced = target;
    frameOffset = 0;
  }

  // Called with the card's lock held.
  void Lose() {
    lost = true;
    running = false;
    // Returning the buffers first puts their MM_WIM_DATA messages ahead of MM_WIM_LOST.
    ReturnAll();
    card->calls_.push_back({"lost", MMSYSERR_NOERROR, nullptr, std::nullopt});
    PostMessage(callback, MM_WIM_LOST, 0, 0);
  }

  void Advance(std::uint32_t ms) {
    if (!running)
      return;
    runningMs += ms;
    // Working from the total running time keeps fractions of a frame from being lost between
    // calls: at 44100 Hz, ten steps of 1 ms end at frame 441, while adding 44 per step would end
    // at 440.
    const std::uint64_t target = runningMs * format.nSamplesPerSec / 1000;
    const std::size_t frameBytes = format.nBlockAlign;
    // Room for one frame of 16-bit stereo, so nBlockAlign must not exceed 4.
    std::array<std::byte, 4> frame{};
    while (produced < target) {
      if (queue.empty()) {
        // The card counts a split frame as a whole one, the capture leaves out its bytes already
        // stored. With 4-byte frames, 3 frames due and 2 bytes of the first written, that is 3
        // frames and 10 bytes.
        card->dropped_ += target - produced;
        dropped += (target - produced) * frameBytes - frameOffset;
        produced = target;
        frameOffset = 0;
        break;
      }
      WAVEHDR *h = queue.front();
      MakeFrame(produced, frame);
      const std::size_t space = h->dwBufferLength - h->dwBytesRecorded;
      // A frame may straddle two buffers: with 4-byte frames and a 6-byte buffer, frame 1 puts 2
      // bytes at the end and the next pass writes the other 2 into the following buffer. MakeFrame
      // gives the same bytes again because produced has not moved.
      const std::size_t n = std::min(frameBytes - frameOffset, space);
      std::memcpy(h->lpData + h->dwBytesRecorded, frame.data() + frameOffset, n);
      h->dwBytesRecorded += DWORD(n);
      captured += n;
      frameOffset += n;
      if (frameOffset == frameBytes) {
        frameOffset = 0;
        ++produced;
      }
      if (h->dwBytesRecorded == h->dwBufferLength)
        CompleteFront();
    }
  }

  void MakeFrame(std::uint64_t index, std::array<std::byte, 4> &frame) const {
    const bool eight = format.wBitsPerSample == 8;
    switch (card->signal_) {
    case Signal::Counter:
      for (std::size_t i = 0; i < format.nBlockAlign; ++i)
        frame[i] = std::byte((index >> (8 * i)) & 0xFF);
      return;
    case Signal::Silence:
      frame.fill(eight ? std::byte{0x80} : std::byte{0});
      return;
    case Signal::Square: {
      // The fraction of the current period picks the level: 1000 Hz at 8000 samples a second makes
      // frames 0 to 3 high and 4 to 7 low.
      const bool high = std::fmod(double(index) * card->frequency_ / format.nSamplesPerSec,
                                  1.0) < 0.5;
      for (int c = 0; c < format.nChannels; ++c) {
        if (eight) {
          frame[c] = std::byte(high ? 255 : 0);
        } else {
          const auto s = std::uint16_t(high ? std::int16_t(32767) : std::int16_t(-32768));
          frame[2 * c] = std::byte(s & 0xFF);
          frame[2 * c + 1] = std::byte(s >> 8);
        }
      }
      return;
    }
    case Signal::Sine: {
      const double v = 0.5 * std::sin(2 * std::numbers::pi * card->frequency_ *
                                      double(index) / format.nSamplesPerSec);
      for (int c = 0; c < format.nChannels; ++c) {
        if (eight) {
          // 8-bit samples are unsigned around 128, so half scale spans 64 to 192.
          frame[c] = std::byte(128 + int(std::lround(v * 127)));
        } else {
          const auto s = std::uint16_t(std::int16_t(std::lround(v * 32767)));
          frame[2 * c] = std::byte(s & 0xFF);
          frame[2 * c + 1] = std::byte(s >> 8);
        }
      }
      return;
    }
    }
  }

  // Needs a non-empty queue. The flags change before the message is posted, so its receiver can
  // unprepare the header or add it again.
  void CompleteFront() {
    WAVEHDR *h = queue.front();
    queue.pop_front();
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    PostMessage(callback, MM_WIM_DATA, 0, reinterpret_cast<LPARAM>(h));
  }

  void ReturnAll() {
    while (!queue.empty())
      CompleteFront();
  }

  // Needs the card's lock. The log keeps the header's address, not its contents at the time of the
  // call.
  MMRESULT Logged(const char *name, MMRESULT result,
                  const WAVEHDR *header = nullptr) {
    card->calls_.push_back({name, result, header, std::nullopt});
    return result;
  }

  std::shared_ptr<VirtualSoundCard> card;
  WAVEFORMATEX format;
  HWND callback;
  // Oldest first. The headers belong to the caller and must stay valid until they are returned.
  std::deque<WAVEHDR *> queue;
  bool running = false;
  bool lost = false;
  // Time counts only while running, so a pause between Stop and Start leaves no gap in the frame
  // numbers.
  std::uint64_t runningMs = 0;
  std::uint64_t produced = 0;  // frames begun since the open
  std::size_t frameOffset = 0; // bytes of frame `produced` already written
  std::uint64_t captured = 0;   // bytes stored into buffers
  std::uint64_t dropped = 0;    // bytes that found no buffer
  std::uint64_t holeBytes = 0;
  DWORD holes = 0;
};

void VirtualSoundCard::SetWaveOutDeviceCount(UINT count) {
  std::lock_guard lock(mutex_);
  waveOutDevices_ = count;
}

void VirtualSoundCard::SetSignal(Signal signal, double frequencyHz) {
  std::lock_guard lock(mutex_);
  signal_ = signal;
  frequency_ = frequencyHz;
}

void VirtualSoundCard::RefuseOpen(MMRESULT code) {
  std::lock_guard lock(mutex_);
  refuse_ = code;
}

void VirtualSoundCard::Advance(std::uint32_t ms) {
  std::lock_guard lock(mutex_);
  for (Capture *c : captures_)
    c->Advance(ms);
}

void VirtualSoundCard::SetSource(bool muted, DWORD volume) {
  std::lock_guard lock(mutex_);
  source_ = {muted ? TRUE : FALSE, volume};
}

void VirtualSoundCard::Skip(std::uint32_t ms, bool reported) {
  std::lock_guard lock(mutex_);
  for (Capture *c : captures_)
    c->Skip(ms, reported);
}

void VirtualSoundCard::LoseInput() {
  std::lock_guard lock(mutex_);
  for (Capture *c : captures_)
    c->Lose();
}

std::vector<WaveCall> VirtualSoundCard::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> VirtualSoundCard::CallNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto &c : calls_)
    names.push_back(c.name);
  return names;
}

void VirtualSoundCard::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

int VirtualSoundCard::OpenCount() const {
  std::lock_guard lock(mutex_);
  return int(captures_.size());
}

std::uint64_t VirtualSoundCard::DroppedFrames() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// Reverses Signal::Counter: the bytes 02 01 give 0x0102, which is 258. The span should cover
// exactly one frame, since further bytes would be read as higher digits; an empty one gives 0.
std::uint64_t VirtualSoundCard::CounterAt(std::span<const std::byte> frame) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < frame.size() && i < 8; ++i)
    value |= std::uint64_t(frame[i]) << (8 * i);
  return value;
}

UINT VirtualSoundCard::WaveOutDeviceCount() const {
  std::lock_guard lock(mutex_);
  return waveOutDevices_;
}

// Refused attempts are logged too, and they leave device untouched. self must be the shared
// pointer to this card, because the capture keeps it.
MMRESULT VirtualSoundCard::Open(const WAVEFORMATEX &format, HWND callback,
                                std::unique_ptr<WaveInDevice> &device,
                                const std::shared_ptr<VirtualSoundCard> &self) {
  std::lock_guard lock(mutex_);
  calls_.push_back({"open", refuse_, nullptr, format, callback});
  if (refuse_ != MMSYSERR_NOERROR)
    return refuse_;
  auto capture = std::make_unique<Capture>(self, format, callback);
  // The pointer stays valid after the move below, which hands over ownership without relocating
  // the capture.
  captures_.push_back(capture.get());
  device = std::move(capture);
  return MMSYSERR_NOERROR;
}

UINT VirtualWaveBackend::WaveOutDeviceCount() {
  return card_->WaveOutDeviceCount();
}

MMRESULT VirtualWaveBackend::OpenWaveIn(const WAVEFORMATEX &format, HWND callback,
                                        std::unique_ptr<WaveInDevice> &device) {
  return card_->Open(format, callback, device, card_);
}

std::shared_ptr<VirtualSoundCard> InstallVirtualSoundCard() {
  auto card = std::make_shared<VirtualSoundCard>();
  InstallWaveBackend(std::make_unique<VirtualWaveBackend>(card));
  return card;
}

} // namespace platform::virtualcard
