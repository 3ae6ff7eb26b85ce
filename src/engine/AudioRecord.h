// AudioRecord: the recorder component. It captures PCM from the wave input
// in a ring of one-second buffers and turns every filled buffer into output:
// raw PCM for an event, a WAV file, MP3 (for an event, in memory or in a
// file) through the encoder stream, or a FLAC or Ogg Opus file. Completed
// buffers arrive as messages at a hidden window, so everything runs on the
// thread that created it.
#pragma once

#include "common/Streams.h"
#include "engine/Id3Tag.h"
#include "engine/Lame_Enc.h"
#include "engine/RecordingHealth.h"
#include "platform/BackgroundSync.h"
#include "platform/Messages.h"
#include "platform/SoundFileWriter.h"
#include "platform/WaveIn.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class TSamplesPerSec : std::int32_t { s8K, s11K, s22K, s32K, s38K, s44K, s48K, s96K };
enum class TBitsperSample : std::int32_t { bs8Bit, bs16Bit };
enum class TOutType : std::int32_t {
  WAVBuffer,
  WAVFileStream,
  Mp3Buffer,
  Mp3MemoryStream,
  Mp3FileStream,
  FlacFileStream,
  OpusFileStream
};

constexpr int kMinOpusBitRate = 32;
constexpr int kMaxOpusBitRate = 256;

using TWaveInEvent = std::function<void(void *Data, std::int32_t Count)>;
using TNotifyEvent = std::function<void()>;

int SampleRateHz(TSamplesPerSec rate);

// Brings both size fields of a WAV file as this recorder writes it up to the
// data the file holds, as after a buffer appended: for a recording that a
// crash or a power loss cut off before its header caught up. False when the
// file is no such WAV or cannot be written.
bool BringWavSizesUpToDate(std::string_view path);

class TAudioRecord : public QObject {
public:
  explicit TAudioRecord(QObject *Owner);
  ~TAudioRecord() override;
  TAudioRecord(const TAudioRecord &) = delete;
  TAudioRecord &operator=(const TAudioRecord &) = delete;

  // Raises EFCreateError when the output file cannot be created, and
  // EStreamError when the medium takes nothing (full, or a quota used up);
  // no file is then left. Any other
  // refusal (the input cannot be opened, the encoder refuses the format)
  // leaves the component idle and says why in LastError.
  void StartRecord();
  void StopRecord();
  void PauseRecord();
  void ResumeRecord();

  bool Active() const { return Active_; }
  bool isPause() const { return isPause_; }
  // Why the latest StartRecord did not start, or why the latest recording
  // ended by itself; empty otherwise (also when the user kept a file).
  const std::string &LastError() const { return LastError_; }

  // One filled buffer, or the end of MP3 memory and file output.
  TWaveInEvent OnData;
  // The recording ended by itself (a write error, the input lost): the output
  // is finished with what was written and Active is false; the error is
  // reported once the handler returns. Not raised by StopRecord.
  TNotifyEvent OnAbort;

  std::int32_t RecBufferSize() const { return RecBufferSize_; }
  void SetRecBufferSize(std::int32_t value);
  LMODE RecChannels() const { return RecChannels_; }
  void SetRecChannels(LMODE value);
  TSamplesPerSec RecSamplesPerSec() const;
  void SetRecSamplesPerSec(TSamplesPerSec value);
  TBitsperSample RecBitsperSample() const;
  void SetRecBitsperSample(TBitsperSample value);
  lQUALITY Mp3Quality() const { return Mp3Quality_; }
  void SetMp3Quality(lQUALITY value) { Mp3Quality_ = value; }
  LBITRATE Mp3BitRate() const;
  void SetMp3BitRate(LBITRATE value) { Mp3BitRateKbps_ = BitRateKbps(value); }
  LMAXBITRATE Mp3MaxBitRate() const;
  void SetMp3MaxBitRate(LMAXBITRATE value) { Mp3MaxBitRateKbps_ = MaxBitRateKbps(value); }
  bool Mp3Private() const { return Mp3Private_; }
  void SetMp3Private(bool value) { Mp3Private_ = value; }
  bool Mp3CRC() const { return Mp3CRC_; }
  void SetMp3CRC(bool value) { Mp3CRC_ = value; }
  bool Mp3CopyRight() const { return Mp3CopyRight_; }
  void SetMp3CopyRight(bool value) { Mp3CopyRight_ = value; }
  bool Mp3Original() const { return Mp3Original_; }
  void SetMp3Original(bool value) { Mp3Original_ = value; }
  bool Mp3WriteVBRHeader() const { return Mp3WriteVBRHeader_; }
  void SetMp3WriteVBRHeader(bool value) { Mp3WriteVBRHeader_ = value; }
  bool Mp3EnableVBR() const { return Mp3EnableVBR_; }
  void SetMp3EnableVBR(bool value) { Mp3EnableVBR_ = value; }
  LVBRQUALITY Mp3VBRQuality() const { return Mp3VBRQuality_; }
  void SetMp3VBRQuality(LVBRQUALITY value) { Mp3VBRQuality_ = value; }
  std::int32_t EncBufferSize() const { return EncBufferSize_; }
  void SetEncBufferSize(std::int32_t value);
  TOutType OutType() const { return OutType_; }
  void SetOutType(TOutType value);
  const std::string &FileName() const { return FileName_; }
  void SetFileName(std::string value) { FileName_ = std::move(value); }
  // kbit/s for all channels, 32 to 256; Opus records at 48000 Hz only.
  std::int32_t OpusBitRate() const { return OpusBitRate_; }
  void SetOpusBitRate(std::int32_t value);
  // Written into a file when its recording starts: an ID3v2 tag before the
  // MP3 stream, Vorbis comments in FLAC and Opus.
  const TRecordingTags &Tags() const { return Tags_; }
  void SetTags(TRecordingTags value) { Tags_ = std::move(value); }

  const platform::WAVEFORMATEX &WaveFormat() const { return WaveFormat_; }

  // The health of the recording in progress, or of the last one once it
  // ended. The buffers are looked at as they arrive; gaps are measured when
  // the owner calls UpdateHealth, as often as it wants them told (the main
  // window does on its 100 ms timer, which runs anyway).
  const TRecordingHealth &Health() const { return Health_; }
  TRecordingHealth &Health() { return Health_; }
  void UpdateHealth();
  // With false, the buffers are only counted, not looked at (for measuring
  // what the analysis costs).
  bool HealthAnalysis() const { return HealthAnalysis_; }
  void SetHealthAnalysis(bool value) { HealthAnalysis_ = value; }

private:
  struct TBuffer {
    std::vector<char> Data;
    platform::WAVEHDR Header{};
  };

  platform::LRESULT WndProc(platform::UINT Msg, platform::WPARAM wParam,
                            platform::LPARAM lParam);
  void BufferDone(platform::WAVEHDR *Header);
  void InputLost();
  void Deliver(char *Data, int Count);
  void EncodeIntoTarget(TStream &Target, const char *Data, int Count);
  void EncodeGathered(TStream &Target);
  void DeliverPending();
  void ReleaseDevice();
  void FinishMp3Sync();
  void FinishOutput(const std::function<void(const std::function<void()> &)> &Attempt);
  void Abort(std::exception_ptr Error);
  void EndedByItself(std::string Why);
  void AbandonStart(std::string Why);
  bool ConfirmOverwrite(const std::string &Path) const;
  bool SetupEncoder();
  bool CreateSoundFile(const std::string &Path);
  std::string SoundFilePath() const;
  static bool ProbeMedium(TFileStream &File);
  int WriteWavHeader();
  int FinishWavHeader();
  void BuildFormat(int Channels, int Rate, int Bits);
  TBuffer *FindBuffer(const platform::WAVEHDR *Header);
  void RaiseData(void *Data, std::int64_t Count);
  void Examine(const platform::WAVEHDR *Header);

  platform::MessageWindow *Window_; // a child of this object
  platform::WAVEFORMATEX WaveFormat_{};
  platform::HWAVEIN WaveIn_ = 0;
  platform::DWORD BufSize_ = 0;
  std::vector<std::unique_ptr<TBuffer>> Buffers_;
  // The buffers handed to the device, in the order it fills them.
  std::deque<platform::WAVEHDR *> Queue_;
  std::unique_ptr<TFileStream> WAVFile_;
  std::unique_ptr<TFileStream> Mp3File_;
  // Puts the MP3 file's data on the medium buffer by buffer, off this
  // thread; gone before the file closes.
  std::unique_ptr<platform::BackgroundSync> Mp3Sync_;
  std::unique_ptr<TMemoryStream> Mp3Memory_;
  std::unique_ptr<platform::SoundFileWriter> SoundFile_;
  TMemoryStream Accumulation_;
  int Accumulated_ = 0;
  std::uint64_t Recording_ = 0; // counts the recordings started
  bool Stopping_ = false;
  std::string LastError_;

  bool Active_ = false;
  bool isPause_ = false;
  std::int32_t RecBufferSize_ = 4;
  LMODE RecChannels_ = LMODE::STEREO;
  lQUALITY Mp3Quality_ = lQUALITY::NORMAL;
  int Mp3BitRateKbps_ = 128;
  int Mp3MaxBitRateKbps_ = 320;
  bool Mp3Private_ = false;
  bool Mp3CRC_ = true;
  bool Mp3CopyRight_ = false;
  bool Mp3Original_ = false;
  bool Mp3WriteVBRHeader_ = false;
  bool Mp3EnableVBR_ = false;
  LVBRQUALITY Mp3VBRQuality_ = LVBRQUALITY::v4;
  std::int32_t EncBufferSize_ = 0;
  TOutType OutType_ = TOutType::WAVBuffer;
  std::string FileName_;
  std::int32_t OpusBitRate_ = 96;
  TRecordingTags Tags_;
  std::int64_t Mp3TagBytes_ = 0; // the ID3v2 tag before the MP3 stream
  TRecordingHealth Health_;
  bool HealthAnalysis_ = true;
};

} // namespace qm
