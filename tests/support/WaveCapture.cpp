/*
 * Records through the wave-input calls and checks the result against a fed counter. Open comes
 * first, then QueueAll and waveInStart. Returned buffers arrive as window messages, so OnMessage
 * runs only while events are processed; it logs each buffer, appends its bytes to data and may
 * queue it again. CounterValues and Analyse then turn those bytes into a verdict on lost or
 * repeated frames.
 */
#include "support/WaveCapture.h"

#include "support/Pump.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <thread>

using namespace platform;

namespace qmtest {
namespace {

// Fills the buffers before recording, so that OnMessage can notice writes past the recorded bytes.
constexpr char kFiller = static_cast<char>(0xA5);

} // namespace

WAVEFORMATEX Pcm(PcmFormat f) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = f.channels;
  w.nSamplesPerSec = f.rate;
  w.wBitsPerSample = f.bits;
  w.nBlockAlign = static_cast<WORD>(f.channels * f.bits / 8);
  w.nAvgBytesPerSec = w.nBlockAlign * f.rate;
  return w;
}

// window_ is the last member declared, so all that its handler touches is built before it and
// destroyed after it.
WaveCapture::WaveCapture(PcmFormat format, int buffers, DWORD bufferBytes, bool requeue)
    : format_(format), requeue_(requeue),
      memory_(buffers, std::vector<char>(bufferBytes, kFiller)), headers_(buffers),
      window_([this](UINT msg, WPARAM, LPARAM lParam) {
        OnMessage(msg, reinterpret_cast<WAVEHDR *>(lParam));
        return LRESULT(0);
      }) {}

WaveCapture::~WaveCapture() { Close(); }

MMRESULT WaveCapture::Open() {
  const WAVEFORMATEX format = Pcm(format_);
  const MMRESULT result =
      waveInOpen(&handle_, WAVE_MAPPER, &format, window_.Handle(), 0, CALLBACK_WINDOW);
  if (result != MMSYSERR_NOERROR)
    handle_ = 0;
  return result;
}

void WaveCapture::QueueAll() {
  for (std::size_t i = 0; i < headers_.size(); ++i) {
    WAVEHDR &h = headers_[i];
    h = {};
    h.lpData = memory_[i].data();
    h.dwBufferLength = static_cast<DWORD>(memory_[i].size());
    waveInPrepareHeader(handle_, &h, sizeof h);
    waveInAddBuffer(handle_, &h, sizeof h);
  }
}

void WaveCapture::Close() {
  if (handle_ == 0)
    return;
  // The reset hands back buffers still queued; without this, their messages would queue them again
  // during the close.
  requeue_ = false;
  waveInReset(handle_);
  for (WAVEHDR &h : headers_)
    waveInUnprepareHeader(handle_, &h, sizeof h);
  waveInClose(handle_);
  handle_ = 0;
  // Delivers messages already posted while the headers they point to still exist.
  QCoreApplication::processEvents();
}

// With 3 buffers the indexes must run 0, 1, 2, 0, 1 and so on. An empty record counts as in order.
bool WaveCapture::InOrder() const {
  for (std::size_t i = 0; i < returned.size(); ++i)
    if (returned[i].index != i % headers_.size())
      return false;
  return true;
}

void WaveCapture::OnMessage(UINT msg, WAVEHDR *h) {
  if (msg == MM_WIM_LOST) {
    lostAfter = returned.size();
    return;
  }
  if (msg != MM_WIM_DATA)
    return;
  // The headers lie in one vector that is never resized, so the pointer difference is the buffer's
  // index.
  returned.push_back(
      {static_cast<std::size_t>(h - headers_.data()), h->dwBytesRecorded, h->dwFlags});
  data.insert(data.end(), h->lpData, h->lpData + h->dwBytesRecorded);
  fillerKept &= std::all_of(h->lpData + h->dwBytesRecorded, h->lpData + h->dwBufferLength,
                            [](char c) { return c == kFiller; });
  if (!requeue_)
    return;
  // Without a fresh fill, bytes of the previous recording would look like a write past the end
  // next time.
  std::fill(h->lpData, h->lpData + h->dwBufferLength, kFiller);
  waveInAddBuffer(handle_, h, sizeof *h);
}

// An incomplete frame at the end is dropped.
std::vector<std::uint32_t> CounterValues(const char *bytes, std::size_t size) {
  std::vector<std::uint32_t> values(size / kFeedFrameBytes);
  for (std::size_t i = 0; i < values.size(); ++i) {
    FeedFrame f;
    std::memcpy(&f, bytes + i * kFeedFrameBytes, sizeof f);
    values[i] = FifoFeeder::CounterValue(f);
  }
  return values;
}

CounterAnalysis Analyse(const std::vector<std::uint32_t> &values, const FifoFeeder &feeder) {
  CounterAnalysis a;
  a.frames = values.size();
  while (a.lead < values.size() && !feeder.Index(FifoFeeder::CounterFrame(values[a.lead])))
    ++a.lead;
  // No frame came from this feeder: lead equals frames, and first and last stay 0.
  if (a.lead == values.size())
    return a;
  // Each value is compared with its neighbour only, so one gap gives one break: 7, 8, 10, 11 lists
  // just index 2.
  for (std::size_t i = a.lead + 1; i < values.size(); ++i)
    if (values[i] != values[i - 1] + 1)
      a.breaks.push_back(i);
  a.first = *feeder.Index(FifoFeeder::CounterFrame(values[a.lead]));
  // Uses the counter's advance, not the number of frames, so skipped ones count: 7, 8, 10, 11 with
  // first 40 gives last 44.
  a.last = a.first + (values.back() - values[a.lead]);
  return a;
}

std::ostream &operator<<(std::ostream &out, const CounterAnalysis &a) {
  out << a.frames << " frames, " << a.lead << " before the first fed one";
  if (a.lead < a.frames)
    out << ", fed frames " << a.first << " to " << a.last;
  if (!a.breaks.empty())
    out << ", first break at frame " << a.breaks.front();
  return out;
}

void DrainMicrophone() {
  WaveCapture capture(kServerFormat, 2, QuarterSecond(kServerFormat), true);
  if (capture.Open() != MMSYSERR_NOERROR)
    return;
  capture.QueueAll();
  waveInStart(capture.Handle());
  // The FIFO holds a fraction of a second; it is empty once a while passes
  // with nothing new.
  std::size_t seen = 0;
  // A round is shorter than the quarter second a buffer holds, so the stop is there to bring back
  // a partly filled one. The first round may yield nothing yet and does not end the loop; 50
  // rounds bound it.
  for (int round = 0; round < 50; ++round) {
    Pump(std::chrono::milliseconds(150));
    waveInStop(capture.Handle());
    waveInStart(capture.Handle());
    QCoreApplication::processEvents();
    if (capture.data.size() == seen && round > 0)
      break;
    seen = capture.data.size();
  }
}

} // namespace qmtest
