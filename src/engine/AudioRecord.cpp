#include "engine/AudioRecord.h"

#include "common/Errors.h"
#include "platform/Application.h"
#include "platform/ErrorReport.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/TickCount.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace qm {
namespace {

using namespace platform;

constexpr std::array<int, 8> kSampleRates{8000,  11025, 22050, 32000,
                                          38000, 44100, 48000, 96000};

// Asked before an existing WAV file is replaced ("The target file exists
// already; overwrite it?"). The program's users know it in Chinese; the
// source holds it in UTF-8, the text encoding of this platform's message
// boxes.
constexpr const char *kOverwriteQuestion = "目标文件已经存在，要覆盖吗？";

constexpr std::int32_t Flag(bool value) { return value ? -1 : 0; }

std::span<const std::byte> Bytes(const void *data, std::int64_t count) {
  return {static_cast<const std::byte *>(data), std::size_t(count)};
}

void PutU32(std::byte *at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    at[i] = std::byte((v >> (8 * i)) & 0xFF);
}

void PutU16(std::byte *at, std::uint16_t v) {
  at[0] = std::byte(v & 0xFF);
  at[1] = std::byte(v >> 8);
}

void SeekTo(TStream &s, std::int64_t offset, TSeekOrigin origin) {
  const std::int64_t expected = origin == TSeekOrigin::End ? s.Size() + offset : offset;
  if (s.Seek(offset, origin) != expected)
    throw EStreamError("Stream seek error");
}

// Both size fields of the header, from the file's present size; raises when
// the file refuses. Past 4 GiB (hours of recording) the fields hold the most
// they can, the data size in whole frames, rather than a count wrapped round
// to seconds: a reader then takes the audio up to the end of the file.
void WriteWavSizes(TStream &file, WORD blockAlign) {
  constexpr std::int64_t kMaxField = 0xFFFFFFFF;
  const std::int64_t size = file.Size();
  std::array<std::byte, 4> field{};
  SeekTo(file, 4, TSeekOrigin::Beginning);
  PutU32(field.data(), std::uint32_t(std::min(size - 8, kMaxField)));
  file.WriteBuffer(field);
  SeekTo(file, 40, TSeekOrigin::Beginning);
  PutU32(field.data(),
         std::uint32_t(std::min(size - 44, kMaxField - kMaxField % blockAlign)));
  file.WriteBuffer(field);
  SeekTo(file, 0, TSeekOrigin::End);
}

// The encoder examines its writes; here a failed one ends the recording.
void CheckEncoded(int code) {
  if (code == kEncoderInternalError)
    throw EStreamError("Stream write error");
  if (code != 0)
    throw Error("MP3 encoder error " + std::to_string(code));
}

void CheckWritten(int code) {
  if (code != platform::SOUNDFILE_OK)
    throw EStreamError("Stream write error");
}

std::string MessageOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

} // namespace

int SampleRateHz(TSamplesPerSec rate) { return kSampleRates[std::size_t(rate)]; }

bool BringWavSizesUpToDate(std::string_view path) {
  try {
    TFileStream file(path, TFileStream::Open::Existing);
    std::array<std::byte, 44> h{};
    file.ReadBuffer(h);
    const auto is = [&](std::size_t at, const char *text) {
      return std::memcmp(&h[at], text, 4) == 0;
    };
    const WORD blockAlign = WORD(std::to_integer<unsigned>(h[32]) |
                                 std::to_integer<unsigned>(h[33]) << 8);
    if (!is(0, "RIFF") || !is(8, "WAVE") || !is(12, "fmt ") || !is(36, "data") ||
        blockAlign == 0)
      return false;
    WriteWavSizes(file, blockAlign);
    file.Flush();
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

TAudioRecord::TAudioRecord(QObject *Owner)
    : QObject(Owner),
      Window_(new MessageWindow(
          [this](UINT Msg, WPARAM wParam, LPARAM lParam) {
            return WndProc(Msg, wParam, lParam);
          },
          this)) {
  BuildFormat(2, 44100, 16);
}

TAudioRecord::~TAudioRecord() {
  RunHandler([this] { StopRecord(); });
}

void TAudioRecord::SetRecBufferSize(std::int32_t value) {
  // Without a buffer nothing would be captured at all.
  RecBufferSize_ = std::clamp(value, 1, 8);
}

void TAudioRecord::SetRecChannels(LMODE value) {
  if (value == RecChannels_)
    return;
  RecChannels_ = value;
  BuildFormat(value == LMODE::MONO ? 1 : 2, int(WaveFormat_.nSamplesPerSec),
              WaveFormat_.wBitsPerSample);
}

TSamplesPerSec TAudioRecord::RecSamplesPerSec() const {
  const auto it = std::find(kSampleRates.begin(), kSampleRates.end(),
                            int(WaveFormat_.nSamplesPerSec));
  return TSamplesPerSec(it - kSampleRates.begin());
}

void TAudioRecord::SetRecSamplesPerSec(TSamplesPerSec value) {
  if (value == RecSamplesPerSec())
    return;
  BuildFormat(WaveFormat_.nChannels, SampleRateHz(value), WaveFormat_.wBitsPerSample);
}

TBitsperSample TAudioRecord::RecBitsperSample() const {
  return WaveFormat_.wBitsPerSample == 16 ? TBitsperSample::bs16Bit
                                          : TBitsperSample::bs8Bit;
}

void TAudioRecord::SetRecBitsperSample(TBitsperSample value) {
  if (value == RecBitsperSample())
    return;
  BuildFormat(WaveFormat_.nChannels, int(WaveFormat_.nSamplesPerSec),
              value == TBitsperSample::bs16Bit ? 16 : 8);
}

LBITRATE TAudioRecord::Mp3BitRate() const {
  for (int i = 0; i <= int(LBITRATE::b320); ++i)
    if (BitRateKbps(LBITRATE(i)) == Mp3BitRateKbps_)
      return LBITRATE(i);
  return LBITRATE::b128;
}

LMAXBITRATE TAudioRecord::Mp3MaxBitRate() const {
  for (int i = 0; i <= int(LMAXBITRATE::m320); ++i)
    if (MaxBitRateKbps(LMAXBITRATE(i)) == Mp3MaxBitRateKbps_)
      return LMAXBITRATE(i);
  return LMAXBITRATE::m320;
}

void TAudioRecord::SetEncBufferSize(std::int32_t value) {
  EncBufferSize_ = std::clamp(value, 0, 5);
}

void TAudioRecord::SetOpusBitRate(std::int32_t value) {
  OpusBitRate_ = std::clamp(value, kMinOpusBitRate, kMaxOpusBitRate);
}

void TAudioRecord::SetOutType(TOutType value) {
  // The open output belongs to the type it was opened for.
  if (!Active_)
    OutType_ = value;
}

void TAudioRecord::BuildFormat(int Channels, int Rate, int Bits) {
  WaveFormat_.wFormatTag = WAVE_FORMAT_PCM;
  WaveFormat_.nChannels = WORD(Channels);
  WaveFormat_.nSamplesPerSec = DWORD(Rate);
  WaveFormat_.nBlockAlign = WORD(Channels * (Bits / 8));
  WaveFormat_.nAvgBytesPerSec = WaveFormat_.nBlockAlign * DWORD(Rate);
  WaveFormat_.wBitsPerSample = WORD(Bits);
  WaveFormat_.cbSize = 0;
}

void TAudioRecord::StartRecord() {
  if (Active_ || WaveIn_ != 0 || Stopping_)
    return;
  LastError_.clear();
  Accumulation_.Clear();
  Accumulated_ = 0;

  switch (OutType_) {
  case TOutType::WAVFileStream: {
    const std::string path = FileName_ + ".wav";
    if (!ConfirmOverwrite(path))
      return;
    WAVFile_ = std::make_unique<TFileStream>(path);
    // A medium that is full (or a quota used up) refuses the start rather
    // than a recording that would hold nothing.
    if (WriteWavHeader() != 0) {
      AbandonStart({});
      throw EStreamError("Stream write error");
    }
    break;
  }
  case TOutType::Mp3Buffer:
    if (!SetupEncoder())
      return;
    break;
  case TOutType::Mp3MemoryStream:
    Mp3TagBytes_ = 0;
    Mp3Memory_ = std::make_unique<TMemoryStream>();
    if (!SetupEncoder())
      return;
    break;
  case TOutType::Mp3FileStream: {
    // Lower case: the name the recordings list shows; on this file system
    // ".Mp3" would be another, unlisted file.
    const std::string path = FileName_ + ".mp3";
    if (!ConfirmOverwrite(path))
      return;
    Mp3File_ = std::make_unique<TFileStream>(path);
    // The first MP3 data comes a second from now; whether the medium takes
    // any is tried at once, so that a full one refuses the start.
    if (!ProbeMedium(*Mp3File_)) {
      AbandonStart({});
      throw EStreamError("Stream write error");
    }
    const std::vector<std::byte> tag = Id3v2Tag(Tags_);
    Mp3TagBytes_ = std::int64_t(tag.size());
    try {
      Mp3File_->WriteBuffer(tag);
    } catch (const std::exception &e) {
      AbandonStart(e.what());
      return;
    }
    if (!SetupEncoder())
      return;
    Mp3Sync_ = std::make_unique<platform::BackgroundSync>(Mp3File_->Handle());
    break;
  }
  case TOutType::FlacFileStream:
  case TOutType::OpusFileStream: {
    const std::string path = SoundFilePath();
    if (!ConfirmOverwrite(path))
      return;
    if (!CreateSoundFile(path))
      return;
    break;
  }
  case TOutType::WAVBuffer:
    break;
  }

  try {
    BufSize_ = WaveFormat_.nAvgBytesPerSec;
    const MMRESULT opened = waveInOpen(&WaveIn_, 0, &WaveFormat_, Window_->Handle(),
                                       0, CALLBACK_WINDOW | WAVE_MAPPED);
    if (opened != MMSYSERR_NOERROR) {
      WaveIn_ = 0;
      if (opened == WAVERR_INPUTGONE) {
        char text[MAXERRORLENGTH];
        waveInGetErrorTextA(opened, text, sizeof text);
        AbandonStart(text);
      } else {
        AbandonStart("Cannot open the recording input (error " +
                     std::to_string(opened) + ")");
      }
      return;
    }
    for (int i = 0; i < RecBufferSize_; ++i) {
      auto buffer = std::make_unique<TBuffer>();
      buffer->Data.resize(BufSize_);
      WAVEHDR *header = &buffer->Header;
      header->lpData = buffer->Data.data();
      header->dwBufferLength = BufSize_;
      header->dwBytesRecorded = 0;
      header->dwUser = 0;
      header->dwFlags = 0;
      header->dwLoops = 0;
      Buffers_.push_back(std::move(buffer));
      waveInPrepareHeader(WaveIn_, header, sizeof(WAVEHDR));
      waveInAddBuffer(WaveIn_, header, sizeof(WAVEHDR));
      Queue_.push_back(header);
    }
    Health_.Start(WaveFormat_, GetTickCount());
    waveInStart(WaveIn_);
    Active_ = true;
    ++Recording_;
    // The source's state as the recording begins: muted or silenced on the
    // server, it would record nothing but silence.
    WAVEINSOURCE source{};
    if (waveInGetSource(WaveIn_, &source, sizeof source) == MMSYSERR_NOERROR)
      Health_.SetSource(source.fMuted != FALSE, source.dwVolume == 0);
  } catch (...) {
    AbandonStart({});
    throw;
  }
}

bool TAudioRecord::ConfirmOverwrite(const std::string &Path) const {
  return !FileExists(Path) ||
         MessageBoxA(nullptr, kOverwriteQuestion, ApplicationTitle(),
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool TAudioRecord::SetupEncoder() {
  // The encoder reads 16-bit samples; anything else would come out as noise.
  if (WaveFormat_.wBitsPerSample != 16) {
    AbandonStart("MP3 output needs 16-bit samples");
    return false;
  }
  BE_CONFIG &c = EncoderConfig();
  c = BE_CONFIG{};
  c.dwConfig = BE_CONFIG_LAME;
  c.dwStructVersion = 1;
  c.dwStructSize = sizeof(BE_CONFIG);
  c.dwSampleRate = WaveFormat_.nSamplesPerSec;
  c.dwReSampleRate = WaveFormat_.nSamplesPerSec;
  c.nMode = LONG(RecChannels_);
  c.dwBitrate = DWORD(Mp3BitRateKbps_);
  c.dwMaxBitrate = DWORD(Mp3MaxBitRateKbps_);
  c.nPreset = LONG(Mp3Quality_);
  c.dwMpegVersion = 0;
  c.dwPsyModel = 0;
  c.dwEmphasis = 0;
  c.bPrivate = Flag(Mp3Private_);
  c.bCRC = Flag(Mp3CRC_);
  c.bCopyright = Flag(Mp3CopyRight_);
  c.bOriginal = Flag(Mp3Original_);
  c.bWriteVBRHeader = Flag(Mp3WriteVBRHeader_);
  c.bEnableVBR = Flag(Mp3EnableVBR_);
  c.nVBRQuality = LONG(Mp3VBRQuality_);
  SetEncoderBlockAlign(WaveFormat_.nBlockAlign);
  // A recording the encoder cannot take would only write an empty file.
  if (const int code = InitEncoder(); code != 0) {
    AbandonStart("The MP3 encoder does not accept this format (" +
                 std::to_string(WaveFormat_.nSamplesPerSec) + " Hz, error " +
                 std::to_string(code) + ")");
    return false;
  }
  return true;
}

std::string TAudioRecord::SoundFilePath() const {
  return FileName_ + (OutType_ == TOutType::FlacFileStream ? ".flac" : ".opus");
}

// The FLAC or Opus file with its header and tags; a format the codec refuses
// starts nothing.
bool TAudioRecord::CreateSoundFile(const std::string &Path) {
  const bool flac = OutType_ == TOutType::FlacFileStream;
  const char *kind = flac ? "FLAC" : "Opus";
  if (WaveFormat_.wBitsPerSample != 16) {
    AbandonStart(std::string(kind) + " output needs 16-bit samples");
    return false;
  }
  // The encoder's first data may come seconds from now: the medium is
  // tried at once, as for MP3.
  bool takes = false;
  {
    TFileStream probe(Path);
    takes = ProbeMedium(probe);
  }
  if (!takes) {
    DeleteFileA(Path);
    throw EStreamError("Stream write error");
  }
  platform::SoundFileParams params;
  params.format = flac ? platform::SoundFileFormat::Flac : platform::SoundFileFormat::Opus;
  params.rate = int(WaveFormat_.nSamplesPerSec);
  params.channels = WaveFormat_.nChannels;
  params.bitRateKbps = OpusBitRate_;
  SoundFile_ = std::make_unique<platform::SoundFileWriter>();
  const int code =
      SoundFile_->Create(Path, params, {Tags_.Title, Tags_.Date, Tags_.Encoder});
  if (code == platform::SOUNDFILE_OK)
    return true;
  const std::string why = SoundFile_->ErrorText();
  if (code == platform::SOUNDFILE_CANNOT_CREATE) {
    SoundFile_.reset();
    throw EFCreateError(Path);
  }
  // The writer created the file, which AbandonStart removes.
  AbandonStart(code == platform::SOUNDFILE_FORMAT_REFUSED
                   ? std::string("The ") + kind + " encoder does not accept this format (" +
                         std::to_string(params.rate) + " Hz, " +
                         std::to_string(params.channels) + " channels: " + why + ")"
                   : why);
  return false;
}

// A start that failed leaves nothing behind: no device, no buffers, no
// encoder stream, and no output file, since it holds no audio.
void TAudioRecord::AbandonStart(std::string Why) {
  if (WaveIn_ != 0) {
    waveInReset(WaveIn_);
    ReleaseDevice();
  }
  Buffers_.clear();
  Queue_.clear();
  if (OutType_ == TOutType::Mp3Buffer || OutType_ == TOutType::Mp3MemoryStream ||
      OutType_ == TOutType::Mp3FileStream) {
    try {
      FinishEncoder();
    } catch (...) {
      // Nothing was encoded; the stream is released all the same.
    }
  }
  Mp3Sync_.reset();
  for (auto *file : {&WAVFile_, &Mp3File_}) {
    if (*file) {
      const std::string path = (*file)->FileName();
      file->reset();
      DeleteFileA(path);
    }
  }
  if (SoundFile_) {
    SoundFile_.reset();
    DeleteFileA(SoundFilePath());
  }
  Mp3Memory_.reset();
  LastError_ = std::move(Why);
}

// Writes one block of the medium as the output's first write would, puts it
// on the medium, then takes it away again. A medium with room for less than
// a second is left to the write error during the recording.
bool TAudioRecord::ProbeMedium(TFileStream &File) {
  static constexpr std::array<std::byte, 4096> kProbe{};
  try {
    File.WriteBuffer(kProbe);
    File.Flush();
    File.Truncate(0);
    SeekTo(File, 0, TSeekOrigin::Beginning);
    return true;
  } catch (...) {
    return false;
  }
}

int TAudioRecord::WriteWavHeader() {
  try {
    std::array<std::byte, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    PutU32(&h[4], 0);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    PutU32(&h[16], 16);
    PutU16(&h[20], WAVE_FORMAT_PCM);
    PutU16(&h[22], WaveFormat_.nChannels);
    PutU32(&h[24], WaveFormat_.nSamplesPerSec);
    PutU32(&h[28], WaveFormat_.nAvgBytesPerSec);
    PutU16(&h[32], WaveFormat_.nBlockAlign);
    PutU16(&h[34], WaveFormat_.wBitsPerSample);
    std::memcpy(&h[36], "data", 4);
    PutU32(&h[40], 0);
    WAVFile_->WriteBuffer(h);
    WAVFile_->Flush();
    return 0;
  } catch (...) {
    return 1;
  }
}

int TAudioRecord::FinishWavHeader() {
  try {
    WriteWavSizes(*WAVFile_, WaveFormat_.nBlockAlign);
    return 0;
  } catch (...) {
    return 1;
  }
}

LRESULT TAudioRecord::WndProc(UINT Msg, WPARAM, LPARAM lParam) {
  if (Msg == WM_QUERYENDSESSION)
    return 1;
  if (Msg == MM_WIM_DATA)
    BufferDone(reinterpret_cast<WAVEHDR *>(lParam));
  else if (Msg == MM_WIM_LOST)
    InputLost();
  return 0;
}

TAudioRecord::TBuffer *TAudioRecord::FindBuffer(const WAVEHDR *Header) {
  for (auto &b : Buffers_)
    if (&b->Header == Header)
      return b.get();
  return nullptr;
}

void TAudioRecord::BufferDone(WAVEHDR *Header) {
  // Idle: the buffer was released by StopRecord. A buffer that is not done
  // was already delivered by StopRecord or by an earlier message.
  if (!Active_ || Stopping_ || FindBuffer(Header) == nullptr ||
      (Header->dwFlags & WHDR_DONE) == 0)
    return;
  const std::uint64_t recording = Recording_;
  waveInUnprepareHeader(WaveIn_, Header, sizeof(WAVEHDR));
  std::erase(Queue_, Header);
  if (Header->dwBytesRecorded > 0) {
    Examine(Header);
    try {
      Deliver(Header->lpData, int(Header->dwBytesRecorded));
    } catch (...) {
      Abort(std::current_exception());
      return;
    }
    // The event handler may have stopped the recording, freeing the buffer.
    if (!Active_ || Recording_ != recording)
      return;
  }
  std::memset(Header->lpData, 0, BufSize_);
  Header->dwBufferLength = BufSize_;
  Header->dwBytesRecorded = 0;
  Header->dwUser = 0;
  Header->dwFlags = 0;
  Header->dwLoops = 0;
  waveInPrepareHeader(WaveIn_, Header, sizeof(WAVEHDR));
  waveInAddBuffer(WaveIn_, Header, sizeof(WAVEHDR));
  Queue_.push_back(Header);
}

void TAudioRecord::Examine(const WAVEHDR *Header) {
  Health_.Add(Bytes(Header->lpData, Header->dwBytesRecorded), GetTickCount(),
              HealthAnalysis_);
}

void TAudioRecord::UpdateHealth() {
  if (!Active_ || isPause_ || WaveIn_ == 0 || !HealthAnalysis_)
    return;
  WAVEINSTATUS status{};
  if (waveInGetStatus(WaveIn_, &status, sizeof status) == MMSYSERR_NOERROR)
    Health_.Observe(GetTickCount(), status);
}

void TAudioRecord::RaiseData(void *Data, std::int64_t Count) {
  if (OnData)
    OnData(Data, std::int32_t(Count));
}

void TAudioRecord::Deliver(char *Data, int Count) {
  switch (OutType_) {
  case TOutType::WAVBuffer:
    RaiseData(Data, Count);
    break;
  case TOutType::WAVFileStream:
    WAVFile_->WriteBuffer(Bytes(Data, Count));
    // The audio reaches the medium before the header counts it, so a
    // recording cut off by a crash or a power loss is still a valid file of
    // everything written.
    WAVFile_->Flush();
    WriteWavSizes(*WAVFile_, WaveFormat_.nBlockAlign);
    RaiseData(nullptr, WAVFile_->Size());
    break;
  case TOutType::Mp3Buffer: {
    void *out = Data;
    int produced = Count;
    EncodeToOutputBuffer(out, produced);
    RaiseData(out, produced);
    break;
  }
  case TOutType::Mp3MemoryStream:
    EncodeIntoTarget(*Mp3Memory_, Data, Count);
    RaiseData(Mp3Memory_.get(), Mp3Memory_->Size());
    break;
  case TOutType::Mp3FileStream:
    EncodeIntoTarget(*Mp3File_, Data, Count);
    // As for WAV: what is encoded reaches the medium with its buffer, so a
    // crash or a power loss loses at most the buffer being filled. The sync
    // runs on a thread of its own, so that a slow medium never holds up the
    // window; a sync that failed ends the recording at the next buffer.
    if (Mp3Sync_->Failed())
      throw EStreamError("Stream write error");
    Mp3Sync_->Request();
    RaiseData(nullptr, Mp3File_->Size());
    break;
  case TOutType::FlacFileStream:
  case TOutType::OpusFileStream:
    // Capture buffers hold whole 16-bit frames. What the codec gives out
    // reaches the medium with its buffer, as WAV data does.
    CheckWritten(SoundFile_->Write(
        {reinterpret_cast<const std::int16_t *>(Data), std::size_t(Count) / 2}));
    CheckWritten(SoundFile_->Sync());
    RaiseData(nullptr, SoundFile_->Size());
    break;
  }
}

void TAudioRecord::EncodeIntoTarget(TStream &Target, const char *Data, int Count) {
  if (EncBufferSize_ == 0) {
    CheckEncoded(EncodeBuffer(Data, Count, Target));
    return;
  }
  Accumulation_.WriteBuffer(Bytes(Data, Count));
  ++Accumulated_;
  if (Accumulated_ > EncBufferSize_)
    EncodeGathered(Target);
}

void TAudioRecord::EncodeGathered(TStream &Target) {
  Accumulated_ = 0;
  Accumulation_.Seek(0, TSeekOrigin::Beginning);
  const int code = EncodeStream(Accumulation_, Target);
  Accumulation_.Clear();
  CheckEncoded(code);
}

void TAudioRecord::PauseRecord() {
  if (!Active_ || isPause_ || Stopping_)
    return;
  // The buffer being filled comes back with what it holds.
  UpdateHealth();
  waveInStop(WaveIn_);
  isPause_ = true;
  Health_.Pause(GetTickCount());
}

void TAudioRecord::ResumeRecord() {
  if (!Active_ || !isPause_ || Stopping_)
    return;
  WAVEINSTATUS status{};
  waveInGetStatus(WaveIn_, &status, sizeof status);
  Health_.Resume(GetTickCount(), status.cbCaptured);
  waveInStart(WaveIn_);
  isPause_ = false;
}

// Every buffer that holds audio not yet delivered (completions whose message
// still waits, and the one the stop cut short), in the order the device
// filled them.
void TAudioRecord::DeliverPending() {
  while (!Queue_.empty()) {
    WAVEHDR *header = Queue_.front();
    Queue_.pop_front();
    if ((header->dwFlags & WHDR_DONE) && header->dwBytesRecorded > 0) {
      waveInUnprepareHeader(WaveIn_, header, sizeof(WAVEHDR));
      header->dwFlags &= ~WHDR_DONE;
      Examine(header);
      Deliver(header->lpData, int(header->dwBytesRecorded));
    }
  }
}

// The syncs asked for so far are over before the file is finished and closed.
void TAudioRecord::FinishMp3Sync() {
  if (!Mp3Sync_)
    return;
  const bool synced = Mp3Sync_->Finish();
  Mp3Sync_.reset();
  if (!synced)
    throw EStreamError("Stream write error");
}

void TAudioRecord::ReleaseDevice() {
  // Unprepared while the device is still open, so the calls reach it.
  for (auto &b : Buffers_)
    waveInUnprepareHeader(WaveIn_, &b->Header, sizeof(WAVEHDR));
  waveInClose(WaveIn_);
  WaveIn_ = 0;
  Buffers_.clear();
  Queue_.clear();
}

void TAudioRecord::StopRecord() {
  if (!Active_ || WaveIn_ == 0 || Stopping_)
    return;
  std::exception_ptr error;
  const auto attempt = [&](const std::function<void()> &step) {
    try {
      step();
    } catch (...) {
      if (!error)
        error = std::current_exception();
    }
  };
  Stopping_ = true;
  waveInStop(WaveIn_);
  waveInReset(WaveIn_);
  attempt([this] { DeliverPending(); });
  ReleaseDevice();
  Active_ = false;
  isPause_ = false;
  FinishOutput(attempt);
  Stopping_ = false;
  if (error)
    std::rethrow_exception(error);
}

void TAudioRecord::FinishOutput(
    const std::function<void(const std::function<void()> &)> &Attempt) {
  switch (OutType_) {
  case TOutType::WAVFileStream:
    FinishWavHeader();
    WAVFile_.reset();
    break;
  case TOutType::Mp3Buffer:
    Attempt([] { FinishEncoder(); });
    break;
  case TOutType::Mp3MemoryStream:
    Attempt([this] { EncodeGathered(*Mp3Memory_); });
    Attempt([this] { FinishEncoder(Mp3Memory_.get()); });
    // With a VBR header asked for, the stream began with an empty one.
    Attempt([this] { CheckEncoded(WriteVBRHeader(*Mp3Memory_, Mp3TagBytes_)); });
    Attempt([this] { RaiseData(Mp3Memory_.get(), Mp3Memory_->Size()); });
    Mp3Memory_.reset();
    break;
  case TOutType::Mp3FileStream:
    Attempt([this] { FinishMp3Sync(); });
    Attempt([this] { EncodeGathered(*Mp3File_); });
    Attempt([this] { FinishEncoder(Mp3File_.get()); });
    // The stream, and its empty tag frame, begin after the ID3v2 tag.
    Attempt([this] { CheckEncoded(WriteVBRHeader(*Mp3File_, Mp3TagBytes_)); });
    Attempt([this] { RaiseData(nullptr, Mp3File_->Size()); });
    Mp3File_.reset();
    break;
  case TOutType::FlacFileStream:
  case TOutType::OpusFileStream: {
    // The file's last size is taken once it is closed, finished or not.
    Attempt([this] { CheckWritten(SoundFile_->Close()); });
    SoundFile_.reset();
    Attempt([this] { RaiseData(nullptr, FileSize(SoundFilePath()).value_or(0)); });
    break;
  }
  case TOutType::WAVBuffer:
    break;
  }
}

// A delivery failed (the disk is full, the medium gone): one report, and the
// recording ends with what was written instead of failing on every buffer.
void TAudioRecord::Abort(std::exception_ptr Error) {
  Stopping_ = true;
  waveInStop(WaveIn_);
  waveInReset(WaveIn_);
  ReleaseDevice();
  Active_ = false;
  isPause_ = false;
  // Later failures are the same failure; the first is the one reported.
  FinishOutput([](const std::function<void()> &step) {
    try {
      step();
    } catch (...) {
    }
  });
  Stopping_ = false;
  EndedByItself(MessageOf(Error));
}

void TAudioRecord::InputLost() {
  if (!Active_ || Stopping_)
    return;
  try {
    StopRecord();
  } catch (...) {
    // The lost input is what the user has to hear of.
  }
  EndedByItself("The recording input was lost");
}

// The owner hears of the end before the report opens: the report's modal
// loop runs the owner's timers and commands, which must find this recording
// over, neither counting the time the report stays open nor taking a
// recording started meanwhile for this one.
void TAudioRecord::EndedByItself(std::string Why) {
  LastError_ = Why;
  std::exception_ptr raised;
  try {
    if (OnAbort)
      OnAbort();
  } catch (...) {
    // The report of the recording's own error comes first all the same.
    raised = std::current_exception();
  }
  ShowErrorReport(Why);
  if (raised)
    std::rethrow_exception(raised);
}

} // namespace qm
