/*
 * Drives TAudioRecord through whole recordings on a virtual sound card and checks the events, card
 * calls and files that result. A typical test sets the properties, starts, lets Run move the
 * card's clock and handle the completions, then stops and reads the file back. Calling Advance
 * alone leaves completions waiting, which shows what a stop does with audio not yet delivered. A
 * counter signal proves that no frame is lost or repeated; a sine tone serves the lossy codecs,
 * where pitch and length are compared. RecorderHealth adds a tick count that can run on while the
 * card stalls.
 */
#include "engine/AudioRecord.h"

#include "common/Errors.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/TickCount.h"
#include "platform/virtual/VirtualWaveBackend.h"
#include "support/Bytes.h"
#include "support/MessageBoxRecorder.h"
#include "support/FileSizeLimit.h"
#include "support/Mp3Frames.h"
#include "support/Scratch.h"
#include "support/Services.h"
#include "support/SoundFile.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace qm;
using namespace platform;
using namespace platform::virtualcard;
using qmtest::Le16;
using qmtest::Le32;

namespace {

constexpr const char *kOverwriteQuestion = "目标文件已经存在，要覆盖吗？";

// The header of a WAV file too large to read whole.
std::string Head(const std::string &path) {
  // The string has 44 bytes whatever the file holds, so a short or unreadable file leaves zeros,
  // which the size checks then refuse.
  std::string head(44, '\0');
  std::ifstream(path, std::ios::binary).read(head.data(), 44);
  return head;
}

// The two size fields agree with the file's length.
void ExpectFinishedHeader(const std::string &wav) {
  // Keeps the reads below within the string. A failure ends only this helper, not the test that
  // called it. A file of 529244 bytes must state 529236 at offset 4 and 529200 at offset 40.
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
}

// The first MPEG-1 Layer III frame of mp3; empty when it does not begin
// with one.
std::string FirstFrame(const std::string &mp3) {
  // A frame of another MPEG version counts as none, so callers need to test only for an empty
  // result.
  const auto frame = qmtest::Mp3FrameAt(mp3, 0);
  return frame && frame->mpeg1 ? mp3.substr(0, frame->bytes) : std::string();
}

// One OnData call. For a file output data is null and count is the file's size so far; for a raw
// buffer they are the captured bytes and their number. Tests that need the bytes read them inside
// the handler and not from here.
struct DataEvent {
  void *data;
  std::int32_t count;
};

// One recorder on a virtual card, with message boxes answered Yes. Tests that need more from an
// event replace OnData or OnAbort; events_ and aborts_ then stay as they are unless the
// replacement fills them.
class Recorder : public testing::Test {
protected:
  void SetUp() override {
    SetApplicationTitle("Quillmarsh");
    rec_->OnData = [this](void *d, std::int32_t c) { events_.push_back({d, c}); };
    rec_->OnAbort = [this] { ++aborts_; };
  }
  // The recorder goes first, while the card and the members its handlers write to still exist. A
  // recording still running is finished here.
  void TearDown() override { rec_.reset(); }

  // The card's clock moves and the completions are handled.
  void Run(std::uint32_t ms) {
    // Advance alone leaves the completions queued; processEvents hands them to the recorder. A
    // full buffer needs both to reach the file.
    card_->Advance(ms);
    QCoreApplication::processEvents();
  }

  // Each call uses the same name. A file left by an earlier round brings up the overwrite
  // question, which boxes_ answers with Yes. A failed start ends only this helper, so the caller
  // goes on.
  void StartWav() {
    rec_->SetOutType(TOutType::WAVFileStream);
    rec_->SetFileName(Base());
    rec_->StartRecord();
    ASSERT_TRUE(rec_->Active());
  }

  std::string Base() const { return dir_.File("Untitled"); }
  std::string Wav() const { return qmtest::ReadFile(Base() + ".wav"); }

  // Names must match exactly, and the count covers the calls recorded since the last ClearCalls.
  int Count(const char *call) const {
    int n = 0;
    for (const auto &c : card_->CallNames())
      n += c == call;
    return n;
  }

  // Declared before card_, so it is built before the card is installed and destroyed after the
  // card's pointer is gone.
  const qmtest::ReplacedServices services_;
  std::shared_ptr<VirtualSoundCard> card_ = InstallVirtualSoundCard();
  qmtest::ScratchDir dir_;
  qmtest::MessageBoxRecorder boxes_{IDYES};
  std::vector<DataEvent> events_;
  int aborts_ = 0;
  std::unique_ptr<TAudioRecord> rec_ = std::make_unique<TAudioRecord>(nullptr);
};

} // namespace

TEST_F(Recorder, ANewComponentHoldsTheDefaultsAndClampsItsCounts) {
  TAudioRecord r(nullptr);
  EXPECT_FALSE(r.Active());
  EXPECT_FALSE(r.isPause());
  EXPECT_EQ(r.RecBufferSize(), 4);
  EXPECT_EQ(r.RecChannels(), LMODE::STEREO);
  EXPECT_EQ(r.RecSamplesPerSec(), TSamplesPerSec::s44K);
  EXPECT_EQ(r.RecBitsperSample(), TBitsperSample::bs16Bit);
  EXPECT_EQ(r.Mp3Quality(), lQUALITY::NORMAL);
  EXPECT_EQ(r.Mp3BitRate(), LBITRATE::b128);
  EXPECT_EQ(r.Mp3MaxBitRate(), LMAXBITRATE::m320);
  EXPECT_FALSE(r.Mp3Private());
  EXPECT_TRUE(r.Mp3CRC());
  EXPECT_FALSE(r.Mp3CopyRight());
  EXPECT_FALSE(r.Mp3Original());
  EXPECT_FALSE(r.Mp3WriteVBRHeader());
  EXPECT_FALSE(r.Mp3EnableVBR());
  EXPECT_EQ(r.Mp3VBRQuality(), LVBRQUALITY::v4);
  EXPECT_EQ(r.EncBufferSize(), 0);
  EXPECT_EQ(r.OutType(), TOutType::WAVBuffer);
  EXPECT_EQ(r.FileName(), "");
  const WAVEFORMATEX &f = r.WaveFormat();
  // The format is filled in before any start: 2 channels of 2 bytes make 4 bytes a frame, and
  // 44100 of them 176400 bytes a second.
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);

  // Values out of range are clamped without an error: 20 buffers become 8, and 9 encoder buffers
  // become 5.
  r.SetRecBufferSize(20);
  EXPECT_EQ(r.RecBufferSize(), 8);
  r.SetEncBufferSize(9);
  EXPECT_EQ(r.EncBufferSize(), 5);
  r.SetMp3BitRate(LBITRATE::b32);
  EXPECT_EQ(r.Mp3BitRate(), LBITRATE::b32);
  r.SetMp3MaxBitRate(LMAXBITRATE::m192);
  EXPECT_EQ(r.Mp3MaxBitRate(), LMAXBITRATE::m192);
}

TEST_F(Recorder, TheRingHoldsRecBufferSizeBuffersOfOneSecond) {
  rec_->SetRecBufferSize(20);
  rec_->StartRecord();
  // Each "add" queues one buffer at the start. The 20 asked for become 8, and each holds 44100
  // frames of 4 bytes.
  EXPECT_EQ(Count("add"), 8);
  const auto calls = card_->Calls();
  for (const auto &c : calls) {
    if (c.name == "add") {
      EXPECT_EQ(c.header->dwBufferLength, 176400u);
    }
  }
}

TEST_F(Recorder, CaptureFormatAndBufferSizeFollowTheProperties) {
  struct Case {
    LMODE mode;
    TSamplesPerSec rate;
    TBitsperSample bits;
    WORD channels, blockAlign;
    // The buffer is one second of the row's format, as in 38000 * 4 = 152000. Joint stereo and
    // dual channel capture two channels, just as plain stereo does.
    DWORD hz, buffer;
  } cases[] = {
      {LMODE::STEREO, TSamplesPerSec::s38K, TBitsperSample::bs16Bit, 2, 4, 38000, 152000},
      {LMODE::JSTEREO, TSamplesPerSec::s96K, TBitsperSample::bs16Bit, 2, 4, 96000, 384000},
      {LMODE::MONO, TSamplesPerSec::s44K, TBitsperSample::bs16Bit, 1, 2, 44100, 88200},
      {LMODE::DUALCHANNEL, TSamplesPerSec::s22K, TBitsperSample::bs8Bit, 2, 2, 22050, 44100},
      {LMODE::MONO, TSamplesPerSec::s8K, TBitsperSample::bs8Bit, 1, 1, 8000, 8000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hz);
    // Makes calls[0] below this row's open and calls[1] its first prepare.
    card_->ClearCalls();
    rec_->SetRecChannels(c.mode);
    rec_->SetRecSamplesPerSec(c.rate);
    rec_->SetRecBitsperSample(c.bits);
    EXPECT_EQ(rec_->RecSamplesPerSec(), c.rate);
    EXPECT_EQ(rec_->RecBitsperSample(), c.bits);
    StartWav();
    const auto calls = card_->Calls();
    ASSERT_TRUE(calls[0].format.has_value());
    const WAVEFORMATEX &f = *calls[0].format;
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, c.hz);
    EXPECT_EQ(f.nBlockAlign, c.blockAlign);
    EXPECT_EQ(f.nAvgBytesPerSec, c.hz * c.blockAlign);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(calls[1].name, "prepare");
    EXPECT_EQ(calls[1].header->dwBufferLength, c.buffer);
    // The clock has not moved, so the file is the header alone, and its fields must repeat the
    // format the card was opened with.
    rec_->StopRecord();
    const std::string wav = Wav();
    ASSERT_EQ(wav.size(), 44u);
    EXPECT_EQ(Le16(wav, 22), c.channels);
    EXPECT_EQ(Le32(wav, 24), c.hz);
    EXPECT_EQ(Le32(wav, 28), c.hz * c.blockAlign);
    EXPECT_EQ(Le16(wav, 32), c.blockAlign);
    EXPECT_EQ(Le16(wav, 34), c.bits == TBitsperSample::bs16Bit ? 16 : 8);
  }
}

TEST_F(Recorder, ARecordingStoppedAtOnceIsTheBareHeader) {
  // No time passes before the stop. The RIFF size is then 44 - 8 = 36 and the data size 0, no
  // event is raised, and the device is closed again.
  StartWav();
  rec_->StopRecord();
  EXPECT_FALSE(rec_->Active());
  const std::string wav = Wav();
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), 36u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(wav, 16), 16u);
  EXPECT_EQ(Le16(wav, 20), 1);
  EXPECT_EQ(Le16(wav, 22), 2);
  EXPECT_EQ(Le32(wav, 24), 44100u);
  EXPECT_EQ(Le32(wav, 28), 176400u);
  EXPECT_EQ(Le16(wav, 32), 4);
  EXPECT_EQ(Le16(wav, 34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(Le32(wav, 40), 0u);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(card_->OpenCount(), 0);
}

TEST_F(Recorder, TheWavHeaderIsCurrentAfterEveryBuffer) {
  std::vector<std::string> headers;
  rec_->OnData = [&](void *d, std::int32_t c) {
    events_.push_back({d, c});
    // The file is read back inside the event, while the recording goes on, so the new sizes must
    // be in the file before the event is raised.
    headers.push_back(Wav().substr(0, 44));
  };
  StartWav();
  Run(3000);
  ASSERT_EQ(events_.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // After the third second this is 44 + 3 * 176400 = 529244.
    const std::int32_t size = 44 + 176400 * (i + 1);
    EXPECT_EQ(events_[i].data, nullptr);
    EXPECT_EQ(events_[i].count, size);
    EXPECT_EQ(Le32(headers[i], 4), std::uint32_t(size - 8));
    EXPECT_EQ(Le32(headers[i], 40), std::uint32_t(size - 44));
  }
  rec_->StopRecord();
  const std::string wav = Wav();
  EXPECT_EQ(wav.size(), 529244u);
  EXPECT_EQ(Le32(wav, 4), 529236u);
  EXPECT_EQ(Le32(wav, 40), 529200u);
  // Holds whether or not the stop raises an event of its own: the last count heard is the final
  // size.
  EXPECT_EQ(events_.back().count, 529244);
}

// Hours of recording take the file past 4 GiB; a sparse file stands in for
// them. The header's sizes then hold the most they can, the data size in
// whole frames, so that a reader takes the audio up to the end of the file
// instead of the few seconds a wrapped count would leave.
TEST_F(Recorder, PastFourGiBTheWavSizesStayAtTheirLargestValues) {
  const struct {
    LMODE channels;
    TBitsperSample bits;
    // The largest multiple of the frame size that fits in 32 bits: 4-byte frames end at
    // 0xFFFFFFFC, 2-byte frames at 0xFFFFFFFE, and single bytes reach 0xFFFFFFFF.
    std::uint32_t dataSize;
  } cases[] = {
      {LMODE::STEREO, TBitsperSample::bs16Bit, 0xFFFFFFFCu},
      {LMODE::MONO, TBitsperSample::bs16Bit, 0xFFFFFFFEu},
      {LMODE::MONO, TBitsperSample::bs8Bit, 0xFFFFFFFFu},
  };
  const std::string path = Base() + ".wav";
  for (const auto &c : cases) {
    rec_->SetRecChannels(c.channels);
    rec_->SetRecBitsperSample(c.bits);
    SCOPED_TRACE(testing::Message() << "block align " << rec_->WaveFormat().nBlockAlign);
    StartWav();
    Run(1000);
    // Stretches the file under the running recording to 100000 bytes beyond 2^32. The buffer of
    // the next second then has to state sizes that no longer fit; a plain 32-bit count would wrap
    // to a small number.
    ASSERT_EQ(::truncate(path.c_str(), (std::int64_t(1) << 32) + 100000), 0);
    Run(1000);
    const std::string during = Head(path);
    rec_->StopRecord();
    // The header is checked both as the last buffer left it and as the stop left it, since each
    // must keep to the limit.
    for (const std::string &head : {during, Head(path)}) {
      EXPECT_EQ(Le32(head, 4), 0xFFFFFFFFu);
      EXPECT_EQ(Le32(head, 40), c.dataSize);
    }
    DeleteFileA(path);
  }
}

TEST_F(Recorder, APauseDeliversExactlyWhatWasRecorded) {
  StartWav();
  // One whole buffer is delivered by the clock; the other half second sits in a part-filled buffer
  // that the pause has to bring in. It counts 176400 / 2 = 88200 bytes.
  Run(1500);
  rec_->PauseRecord();
  EXPECT_TRUE(rec_->isPause());
  QCoreApplication::processEvents();
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].count, 44 + 176400 + 88200) << "half a second, no filler";
  Run(5000);
  EXPECT_EQ(events_.size(), 2u) << "nothing is captured while paused";
  rec_->ResumeRecord();
  EXPECT_FALSE(rec_->isPause());
  Run(1000);
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[2].count, 44 + 2 * 176400 + 88200);
  rec_->StopRecord();
  ExpectFinishedHeader(Wav());
  // Two and a half seconds of sound: 44 + 352800 + 88200 = 441044 bytes. The five paused seconds
  // add nothing.
  EXPECT_EQ(Wav().size(), 44u + 2 * 176400 + 88200);
}

// The counter signal shows any lost or repeated frame. The last stretch is
// left undelivered (completions waiting, a part buffer) when the stop comes.
TEST_F(Recorder, EveryFrameReachesTheFileOnceThroughPauseResumeAndStop) {
  struct Case {
    LMODE mode;
    TBitsperSample bits;
    int blockAlign;
  } cases[] = {
      {LMODE::STEREO, TBitsperSample::bs16Bit, 4},
      {LMODE::MONO, TBitsperSample::bs16Bit, 2},
      {LMODE::STEREO, TBitsperSample::bs8Bit, 2},
      {LMODE::MONO, TBitsperSample::bs8Bit, 1},
  };
  card_->SetSignal(Signal::Counter);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.blockAlign);
    rec_->SetRecChannels(c.mode);
    rec_->SetRecBitsperSample(c.bits);
    StartWav();
    Run(1300);
    rec_->PauseRecord();
    Run(700);
    rec_->ResumeRecord();
    Run(2250);
    // No time passes between this pause and the resume, yet the 250 ms held in the part buffer
    // must survive and the next frame must follow on without a seam.
    rec_->PauseRecord();
    rec_->ResumeRecord();
    card_->Advance(2400); // two completions wait, a third buffer is part full
    rec_->StopRecord();
    QCoreApplication::processEvents(); // the late messages change nothing

    const std::string wav = Wav();
    ExpectFinishedHeader(wav);
    const std::size_t frames = (wav.size() - 44) / std::size_t(c.blockAlign);
    // The stretches 1300, 2250 and 2400 ms make 5950 ms, or 262395 frames. The 700 ms spent paused
    // are not among them.
    EXPECT_EQ(frames, std::size_t((1300 + 2250 + 2400) * 44100 / 1000));
    // A frame holds only as much of the counter as it has bits: with 1-byte frames it wraps after
    // 256. The expected index is cut to the same width.
    const std::uint64_t mask =
        c.blockAlign == 4 ? 0xFFFFFFFFu : c.blockAlign == 2 ? 0xFFFFu : 0xFFu;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      const auto frame = std::as_bytes(std::span(wav))
                             .subspan(44 + i * std::size_t(c.blockAlign),
                                      std::size_t(c.blockAlign));
      // Each recording must start its count at 0, so frame i holds i. Slips are summed and checked
      // once, since a single lost frame would shift the frames that follow it and flood the
      // output.
      wrong += VirtualSoundCard::CounterAt(frame) != (i & mask);
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(card_->DroppedFrames(), 0u);
  }
}

TEST_F(Recorder, OperationsOutOfTurnChangeNothing) {
  // Before a start the three calls are ignored and do not even reach the card.
  rec_->StopRecord();
  rec_->ResumeRecord();
  rec_->PauseRecord();
  EXPECT_TRUE(card_->CallNames().empty());
  EXPECT_FALSE(rec_->Active());

  rec_->StartRecord();
  const auto afterStart = card_->CallNames();
  rec_->StartRecord();
  rec_->ResumeRecord();
  EXPECT_EQ(card_->CallNames(), afterStart) << "a second start, a resume unpaused";
  rec_->PauseRecord();
  rec_->PauseRecord();
  // A pause stops the card and a resume starts it. Two pauses in a row make one stop, and the two
  // starts counted below are those of StartRecord and the first resume.
  EXPECT_EQ(Count("stop"), 1);
  rec_->ResumeRecord();
  rec_->ResumeRecord();
  EXPECT_EQ(Count("start"), 2);
  // Ignored without an error while recording: the output type stays what it was at the start.
  rec_->SetOutType(TOutType::WAVFileStream);
  EXPECT_EQ(rec_->OutType(), TOutType::WAVBuffer) << "kept while recording";
  rec_->StopRecord();
  rec_->StopRecord();
  EXPECT_EQ(Count("close"), 1);
}

TEST_F(Recorder, RawBuffersAreHandedOverAsCaptured) {
  card_->SetSignal(Signal::Counter);
  std::vector<std::uint64_t> firsts;
  // The first frame of each buffer is decoded here, while its bytes are at hand; the pointers kept
  // in events_ are not followed later.
  rec_->OnData = [&](void *d, std::int32_t c) {
    events_.push_back({d, c});
    firsts.push_back(VirtualSoundCard::CounterAt(
        std::span(static_cast<const std::byte *>(d), 4)));
  };
  rec_->StartRecord();
  Run(2500);
  rec_->StopRecord();
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[0].count, 176400);
  EXPECT_EQ(events_[2].count, 88200);
  // Frame numbers, where the counts above are bytes: the third buffer starts at frame 88200 and,
  // holding only half a second, is 22050 * 4 = 88200 bytes long.
  EXPECT_EQ(firsts, (std::vector<std::uint64_t>{0, 44100, 88200}));
}

TEST_F(Recorder, TheOverwriteQuestionGuardsAnExistingFile) {
  struct Case {
    TOutType type;
    const char *extension;
    int answer;
  } cases[] = {
      {TOutType::WAVFileStream, ".wav", IDNO},
      {TOutType::Mp3FileStream, ".mp3", IDNO},
      {TOutType::WAVFileStream, ".wav", IDYES},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.extension) + std::to_string(c.answer));
    // Takes the place of boxes_ for this row, so that the row's own answer is given.
    qmtest::MessageBoxRecorder boxes(c.answer);
    const std::string path = Base() + c.extension;
    qmtest::WriteFile(path, "keep me");
    card_->ClearCalls();
    rec_->SetOutType(c.type);
    rec_->SetFileName(Base());
    rec_->StartRecord();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kOverwriteQuestion);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Quillmarsh");
    EXPECT_EQ(boxes.Boxes()[0].type, MB_YESNO | MB_ICONQUESTION);
    // A No is the user's choice and not an error: LastError stays empty, the old file keeps its
    // bytes and the card is not touched.
    if (c.answer == IDNO) {
      EXPECT_FALSE(rec_->Active());
      EXPECT_TRUE(rec_->LastError().empty());
      EXPECT_EQ(qmtest::ReadFile(path), "keep me");
      EXPECT_TRUE(card_->CallNames().empty());
    } else {
      EXPECT_TRUE(rec_->Active());
      rec_->StopRecord();
      // After a Yes the old text is gone and only the bare header remains, as the recording was
      // stopped at once.
      EXPECT_EQ(qmtest::ReadFile(path).size(), 44u);
    }
  }
}

TEST_F(Recorder, AFileThatCannotBeCreatedRaisesAndStartsNothing) {
  for (const TOutType type : {TOutType::WAVFileStream, TOutType::Mp3FileStream}) {
    rec_->SetOutType(type);
    rec_->SetFileName(dir_.File("missing/Untitled"));
    const std::string path = dir_.File(type == TOutType::WAVFileStream
                                           ? "missing/Untitled.wav"
                                           : "missing/Untitled.mp3");
    // Caught by hand because the message is checked too: it names the whole path, with the
    // extension the recorder added. The card has not been called by then.
    try {
      rec_->StartRecord();
      ADD_FAILURE() << "no error";
    } catch (const EFCreateError &e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
    }
    EXPECT_FALSE(rec_->Active());
    EXPECT_TRUE(card_->CallNames().empty());
  }
}

// /dev/full refuses every write as a full disk does. The WAV header is the
// first write; a compressed file, whose first data would come a second or
// more later, is tried at once.
TEST_F(Recorder, AMediumThatTakesNothingRefusesTheStartAndLeavesNoFile) {
  const struct {
    TOutType type;
    const char *extension;
  } cases[] = {{TOutType::WAVFileStream, ".wav"},
               {TOutType::Mp3FileStream, ".mp3"},
               {TOutType::FlacFileStream, ".flac"},
               {TOutType::OpusFileStream, ".opus"}};
  for (const auto &[type, extension] : cases) {
    const std::string path = Base() + extension;
    SCOPED_TRACE(path);
    // The link makes the recorder's own file name lead to the device.
    std::filesystem::create_symlink("/dev/full", path);
    rec_->SetOutType(type);
    rec_->SetFileName(Base());
    EXPECT_THROW(rec_->StartRecord(), EStreamError);
    EXPECT_FALSE(rec_->Active());
    EXPECT_TRUE(card_->CallNames().empty()) << "the input is never opened";
    // symlink_status looks at the link itself. Following it would find /dev/full, which exists
    // whether or not the link was removed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)))
        << "nothing is left at the name";
    // No overwrite question comes up either, although the link was there before the start.
    EXPECT_TRUE(boxes_.Boxes().empty()) << "the caller reports the error";
    EXPECT_TRUE(events_.empty());
  }
  // The refusals leave the recorder usable: with the link gone, the same name can be recorded to.
  rec_->SetOutType(TOutType::Mp3FileStream);
  rec_->StartRecord();
  ASSERT_TRUE(rec_->Active());
  EXPECT_EQ(FileSize(Base() + ".mp3"), 0) << "the probe leaves no bytes behind";
  rec_->StopRecord();
}

TEST_F(Recorder, ARefusedInputLeavesTheComponentIdleWithTheReason) {
  card_->RefuseOpen(MMSYSERR_ALLOCATED);
  rec_->SetOutType(TOutType::WAVFileStream);
  rec_->SetFileName(Base());
  // Unlike a file that cannot be created, an input that cannot be opened raises nothing: the start
  // returns, and Active and LastError tell the result.
  EXPECT_NO_THROW(rec_->StartRecord());
  EXPECT_FALSE(rec_->Active());
  EXPECT_EQ(rec_->LastError(), "Cannot open the recording input (error 4)");
  EXPECT_EQ(card_->CallNames(), std::vector<std::string>{"open"});
  EXPECT_FALSE(FileExists(Base() + ".wav")) << "no empty recording is left";
  EXPECT_TRUE(boxes_.Boxes().empty()) << "the owner tells the user";
  EXPECT_TRUE(events_.empty());

  // With the input free again the same settings start, and the success clears the old reason.
  card_->RefuseOpen(MMSYSERR_NOERROR);
  rec_->StartRecord();
  EXPECT_TRUE(rec_->Active());
  EXPECT_TRUE(rec_->LastError().empty());
}

TEST_F(Recorder, AFormatTheEncoderRefusesStartsNothing) {
  // MPEG audio knows neither 38000 nor 96000 Hz. The refusal comes before the card is opened, and
  // the file output leaves no file.
  for (const TSamplesPerSec rate : {TSamplesPerSec::s38K, TSamplesPerSec::s96K}) {
    for (const TOutType type : {TOutType::Mp3FileStream, TOutType::Mp3Buffer}) {
      rec_->SetRecSamplesPerSec(rate);
      rec_->SetOutType(type);
      rec_->SetFileName(Base());
      rec_->StartRecord();
      EXPECT_FALSE(rec_->Active());
      EXPECT_NE(rec_->LastError().find("MP3 encoder"), std::string::npos);
      EXPECT_FALSE(FileExists(Base() + ".mp3"));
      EXPECT_TRUE(card_->CallNames().empty());
    }
  }
  // The output type is still Mp3Buffer from the loop's last round. The rate is now a good one, so
  // the sample size alone stands in the way.
  rec_->SetRecSamplesPerSec(TSamplesPerSec::s44K);
  rec_->SetRecBitsperSample(TBitsperSample::bs8Bit);
  rec_->StartRecord();
  EXPECT_FALSE(rec_->Active()) << "8-bit samples would be encoded as noise";
  EXPECT_EQ(rec_->LastError(), "MP3 output needs 16-bit samples");
}

TEST_F(Recorder, Mp3FileGrowsByBatchesAndEndsWithTheFinalSize) {
  struct Case {
    int encBufferSize;
  } cases[] = {{5}, {0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.encBufferSize);
    events_.clear();
    rec_->SetOutType(TOutType::Mp3FileStream);
    rec_->SetEncBufferSize(c.encBufferSize);
    rec_->SetFileName(Base());
    card_->SetSignal(Signal::Sine, 440);
    rec_->StartRecord();
    ASSERT_TRUE(rec_->Active());
    for (int second = 0; second < 7; ++second)
      Run(1000);
    ASSERT_EQ(events_.size(), 7u);
    for (const auto &e : events_)
      EXPECT_EQ(e.data, nullptr);
    // With 5, the first five buffers are only gathered, so their events repeat one size; the sixth
    // encodes the batch, and the seventh starts gathering again. With 0, each buffer is encoded as
    // it comes and the file grows every second.
    if (c.encBufferSize == 5) {
      for (int i = 1; i < 5; ++i)
        EXPECT_EQ(events_[i].count, events_[0].count) << "gathered only";
      EXPECT_GT(events_[5].count, events_[4].count) << "the sixth buffer encodes";
      EXPECT_EQ(events_[6].count, events_[5].count);
    } else {
      for (int i = 1; i < 7; ++i)
        EXPECT_GT(events_[i].count, events_[i - 1].count);
    }
    rec_->StopRecord();
    // Seven events came from the buffers. The eighth is raised by the stop, after the gathered
    // remainder and the encoder's last frames are in the file.
    ASSERT_EQ(events_.size(), 8u) << "the final size at the stop";
    const auto size = FileSize(Base() + ".mp3");
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(events_.back().count, *size);
    // Seven seconds at 128 kbit/s.
    EXPECT_NEAR(double(*size), 7 * 16000.0, 7 * 16000.0 * 0.05);
    // Looks for a second file whose extension differs only in case, which a case-sensitive file
    // system would keep apart.
    EXPECT_FALSE(FileExists(Base() + ".Mp3"));
  }
}

TEST_F(Recorder, Mp3MemoryStreamAndBufferHandTheirBytesToTheEvent) {
  std::vector<std::int64_t> sizes;
  std::int64_t bufferBytes = 0;
  rec_->OnData = [&](void *d, std::int32_t c) {
    events_.push_back({d, c});
    // With a memory stream the event passes the stream itself and its whole size so far. With
    // Mp3Buffer it passes only the new bytes, so those are added up.
    if (rec_->OutType() == TOutType::Mp3MemoryStream) {
      auto *stream = static_cast<TMemoryStream *>(d);
      EXPECT_EQ(stream->Size(), c);
      sizes.push_back(stream->Size());
    } else {
      bufferBytes += c;
    }
  };
  card_->SetSignal(Signal::Sine, 440);
  rec_->SetOutType(TOutType::Mp3MemoryStream);
  rec_->StartRecord();
  Run(3000);
  rec_->StopRecord();
  // Three buffers and the stop each raise an event, and the last one carries what the encoder had
  // held back.
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_GT(sizes[3], sizes[2]) << "the flushed frames at the stop";
  EXPECT_NEAR(double(sizes[3]), 3 * 16000.0, 3 * 16000.0 * 0.05);

  events_.clear();
  rec_->SetOutType(TOutType::Mp3Buffer);
  rec_->StartRecord();
  Run(3000);
  rec_->StopRecord();
  EXPECT_EQ(events_.size(), 3u) << "no final event without a stream";
  // Three seconds at 128 kbit/s are 48000 bytes. The bound of 32000 leaves room for frames that
  // the encoder still holds back.
  EXPECT_GT(bufferBytes, 2 * 16000);
  EXPECT_FALSE(FileExists(Base() + ".mp3"));
}

// lame begins the stream with an empty tag frame; the finished one written
// over it tells a decoder the exact length, VBR or not.
// An MP3 file begins with its ID3v2 tag; the tag frame written at the stop
// lands after it, over the empty one the stream began with.
TEST_F(Recorder, AVbrHeaderAskedForIsWrittenAndTellsTheRecordedLength) {
  const TRecordingTags tags{"Take 1", "2026-12-21T15:20:07", "Quillmarsh 1.5"};
  // The tag's length is needed to cut it off the file, so that the first MPEG frame stands at
  // offset 0, where FirstFrame looks for it.
  const std::size_t tagBytes = Id3v2Tag(tags).size();
  const struct {
    const char *what;
    TOutType type;
    int encBufferSize;
    bool vbr, header;
    const char *id; // of the first frame; none without a header
  } cases[] = {
      {"VBR file", TOutType::Mp3FileStream, 0, true, true, "Xing"},
      {"VBR memory stream in batches", TOutType::Mp3MemoryStream, 5, true, true, "Xing"},
      {"CBR file in batches", TOutType::Mp3FileStream, 5, false, true, "Info"},
      {"VBR file without a header", TOutType::Mp3FileStream, 0, true, false, nullptr},
      {"VBR memory stream without a header", TOutType::Mp3MemoryStream, 0, true, false,
       nullptr},
  };
  // Three buffers handled by Run and half a second left in the card for the stop: 154350 frames.
  const sf_count_t recorded = 3 * 44100 + 44100 / 2;
  card_->SetSignal(Signal::Sine, 440);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string memory;
    // The bytes are copied afresh at each event. The copy that counts is the one from the stop,
    // when the finished tag frame has replaced the empty one.
    rec_->OnData = [&](void *d, std::int32_t n) {
      if (c.type == TOutType::Mp3MemoryStream)
        memory.assign(reinterpret_cast<const char *>(static_cast<TMemoryStream *>(d)->Memory()),
                      std::size_t(n));
    };
    rec_->SetOutType(c.type);
    rec_->SetEncBufferSize(c.encBufferSize);
    rec_->SetMp3EnableVBR(c.vbr);
    rec_->SetMp3WriteVBRHeader(c.header);
    rec_->SetFileName(Base());
    rec_->SetTags(tags);
    rec_->StartRecord();
    ASSERT_TRUE(rec_->Active());
    Run(3000);
    card_->Advance(500);
    rec_->StopRecord();
    const std::string path = Base() + ".mp3";
    // Saved as a file so that both kinds of output go through the same decoder. A memory stream
    // has no ID3 tag to cut off: its first frame must stand at offset 0 already.
    if (c.type == TOutType::Mp3MemoryStream)
      qmtest::WriteFile(path, memory);
    std::string mp3 = qmtest::ReadFile(path);
    if (c.type == TOutType::Mp3FileStream) {
      ASSERT_EQ(mp3.substr(0, 3), "ID3");
      const qmtest::DecodedSound tagged = qmtest::DecodeSound(path);
      EXPECT_EQ(tagged.title, tags.Title);
      EXPECT_EQ(tagged.date, tags.Date);
      EXPECT_EQ(tagged.software, tags.Encoder);
      mp3.erase(0, tagBytes);
    }
    const std::string first = FirstFrame(mp3);
    ASSERT_FALSE(first.empty());
    // Without a header the first frame is ordinary audio. There is no stated length to compare, so
    // the row ends here.
    if (c.id == nullptr) {
      EXPECT_EQ(first.find("Xing"), std::string::npos);
      EXPECT_EQ(first.find("Info"), std::string::npos);
      continue;
    }
    // The tag frame is marked "Xing" in a VBR stream and "Info" in a CBR stream.
    EXPECT_NE(first.find(c.id), std::string::npos);
    const qmtest::DecodedSound sound = qmtest::DecodeSound(path);
    ASSERT_TRUE(sound.opened);
    // One MPEG-1 Layer III frame holds 1152 samples, and the stated length may be off by that
    // much.
    EXPECT_NEAR(double(sound.statedFrames), double(recorded), 1152);
    EXPECT_EQ(std::int64_t(sound.Frames()), sound.statedFrames)
        << "the whole recording is read";
  }
}

TEST_F(Recorder, DestructionWhileRecordingFinishesTheFile) {
  StartWav();
  Run(1500);
  // The recorder is destroyed with 800 ms in a part-filled buffer, half a second from Run and 300
  // ms from here. They must reach the file: 1.8 s are 317520 bytes.
  card_->Advance(300);
  rec_.reset();
  const std::string wav = Wav();
  ExpectFinishedHeader(wav);
  EXPECT_EQ(wav.size(), 44u + 176400 * 18 / 10);
  EXPECT_EQ(card_->OpenCount(), 0);
}

TEST_F(Recorder, TheMessageWindowAgreesToEndTheSession) {
  rec_->StartRecord();
  const auto calls = card_->Calls();
  ASSERT_NE(calls[0].callback, 0u);
  // The callback given at the open is the recorder's message window. Windows asks each top-level
  // window this before a session ends, and an answer of 0 would hold the end up.
  EXPECT_EQ(SendMessage(calls[0].callback, WM_QUERYENDSESSION, 0, 0), 1);
}

TEST_F(Recorder, TheEncoderConfigurationCarriesTheProperties) {
  // Static because the table holds a plain function pointer: the lambda that fills it can capture
  // nothing.
  static std::vector<std::int32_t> seen;
  // Copies the configuration and then reports an error, so StartRecord gives up right there and no
  // encoder or recording is left to clean up.
  BladeEncTable().beInitStream = [](BE_CONFIG *c, DWORD *, DWORD *, HBE_STREAM *) {
    seen.resize(sizeof(BE_CONFIG) / 4);
    std::memcpy(seen.data(), c, sizeof(BE_CONFIG));
    return BE_ERR_INVALID_FORMAT;
  };
  struct Case {
    const char *what;
    std::function<void(TAudioRecord &)> set;
    // Compared with seen[3] to seen[18], one 32-bit value each. A flag that is set appears as -1
    // and not 1: in the defaults only the CRC flag is on, and its place holds -1.
    std::vector<std::int32_t> from12; // offsets 12 to 72
  } cases[] = {
      {"the defaults",
       [](TAudioRecord &) {},
       {44100, 44100, 0, 128, 320, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 4}},
      {"every flag, mono 48000 VBR",
       [](TAudioRecord &r) {
         r.SetRecChannels(LMODE::MONO);
         r.SetRecSamplesPerSec(TSamplesPerSec::s48K);
         r.SetMp3BitRate(LBITRATE::b64);
         r.SetMp3MaxBitRate(LMAXBITRATE::m224);
         r.SetMp3Quality(lQUALITY::VOICE);
         r.SetMp3Private(true);
         r.SetMp3CRC(false);
         r.SetMp3CopyRight(true);
         r.SetMp3Original(true);
         r.SetMp3WriteVBRHeader(true);
         r.SetMp3EnableVBR(true);
         r.SetMp3VBRQuality(LVBRQUALITY::v9);
       },
       {48000, 48000, 3, 64, 224, 3, 0, 0, 0, -1, 0, -1, -1, -1, -1, 9}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A new recorder for each row, so that the defaults are really untouched and no property
    // carries over.
    TAudioRecord r(nullptr);
    c.set(r);
    r.SetOutType(TOutType::Mp3Buffer);
    r.StartRecord();
    ASSERT_EQ(seen.size(), 83u);
    EXPECT_EQ(seen[0], 256);
    EXPECT_EQ(seen[1], 1);
    // The structure's own size: 83 values of 4 bytes.
    EXPECT_EQ(seen[2], 332);
    EXPECT_EQ(std::vector<std::int32_t>(seen.begin() + 3, seen.begin() + 19), c.from12);
    // The 64 values after the last property must be zero and not leftover memory.
    EXPECT_EQ(std::vector<std::int32_t>(seen.begin() + 19, seen.end()),
              std::vector<std::int32_t>(64, 0));
    EXPECT_FALSE(r.Active());
  }
  // Puts the real encoder back. The table is shared, so later MP3 tests would otherwise get the
  // stub above.
  BladeEncTable() = LameBladeEnc;
}

TEST_F(Recorder, AWriteErrorEndsTheRecordingWithOneReportAndAFinishedFile) {
  {
    // Two buffers and the header take 352844 bytes, so the third buffer breaks off after 47156
    // more. The limit ends with this block, before the file is examined.
    qmtest::FileSizeLimit disk(400000);
    StartWav();
    Run(5000);
  }
  EXPECT_FALSE(rec_->Active());
  EXPECT_EQ(aborts_, 1);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Stream write error.");
  EXPECT_EQ(boxes_.Boxes()[0].type, MB_OK | MB_ICONERROR);
  // The stored reason has no full stop; the message box adds one.
  EXPECT_EQ(rec_->LastError(), "Stream write error");
  const std::string wav = Wav();
  EXPECT_EQ(wav.size(), 400000u);
  ExpectFinishedHeader(wav);
  EXPECT_EQ(card_->OpenCount(), 0);
  // More time and a further stop after the end must bring neither a second report nor a second
  // OnAbort.
  Run(2000);
  rec_->StopRecord();
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(aborts_, 1);
}

TEST_F(Recorder, AWriteErrorInAnMp3FileEndsTheRecordingToo) {
  rec_->SetOutType(TOutType::Mp3FileStream);
  rec_->SetFileName(Base());
  card_->SetSignal(Signal::Sine, 440);
  {
    // At 128 kbit/s about 16000 bytes a second arrive, so the limit falls well within the four
    // seconds.
    qmtest::FileSizeLimit disk(20000);
    rec_->StartRecord();
    Run(4000);
  }
  EXPECT_FALSE(rec_->Active());
  EXPECT_EQ(aborts_, 1);
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(FileSize(Base() + ".mp3"), 20000);
}

TEST_F(Recorder, AnErrorInTheDataEventEndsTheRecordingOnce) {
  // An exception from the owner's handler ends the recording just as a write error does. The
  // handler would throw again at each call, so one OnAbort and one box show that the first throw
  // was the last one reported.
  rec_->OnData = [](void *, std::int32_t) { throw Error("Status bar gone"); };
  StartWav();
  Run(3000);
  EXPECT_FALSE(rec_->Active());
  EXPECT_EQ(aborts_, 1);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Status bar gone.");
  ExpectFinishedHeader(Wav());
}

TEST_F(Recorder, ALostInputEndsTheRecordingKeepingWhatWasCaptured) {
  card_->SetSignal(Signal::Counter);
  StartWav();
  Run(1250);
  card_->LoseInput();
  QCoreApplication::processEvents();
  EXPECT_FALSE(rec_->Active());
  EXPECT_EQ(aborts_, 1);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The recording input was lost.");
  const std::string wav = Wav();
  ExpectFinishedHeader(wav);
  // The quarter second in the part-filled buffer is kept as well: 1.25 s are 220500 bytes.
  EXPECT_EQ(wav.size(), 44u + 176400 * 125 / 100);
  EXPECT_EQ(card_->OpenCount(), 0);
}

// The owner hears of a recording that ended by itself before the report
// opens, with the output already finished: the report's modal loop runs the
// owner's timers and commands, which must find this recording over.
TEST_F(Recorder, TheOwnerHearsOfTheEndBeforeTheReportOpens) {
  const struct {
    const char *name;
    std::function<void()> end;
  } cases[] = {
      {"write error",
       [this] {
         qmtest::FileSizeLimit disk(400000);
         Run(5000);
       }},
      {"input lost",
       [this] {
         Run(1250);
         card_->LoseInput();
         QCoreApplication::processEvents();
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous row's file. Otherwise the overwrite question would add a box and upset
    // the count below.
    DeleteFileA(Base() + ".wav");
    const std::size_t before = boxes_.Boxes().size();
    // Empty means OnAbort was not called at all, which a plain number could not tell from a call
    // with no boxes shown.
    std::optional<std::size_t> boxesAtAbort;
    // The checks run inside the callback, at the very moment the owner hears of the end: the
    // recorder must be idle and the file finished by then, not just after the report.
    rec_->OnAbort = [&] {
      boxesAtAbort = boxes_.Boxes().size();
      EXPECT_FALSE(rec_->Active());
      ExpectFinishedHeader(Wav());
    };
    StartWav();
    c.end();
    ASSERT_TRUE(boxesAtAbort.has_value());
    EXPECT_EQ(*boxesAtAbort, before) << "the report opened first";
    ASSERT_EQ(boxes_.Boxes().size(), before + 1);
    EXPECT_EQ(boxes_.Boxes().back().type, MB_OK | MB_ICONERROR);
  }
}

namespace {

// The counter a decoded 16-bit frame holds (see Signal::Counter).
std::uint64_t CounterOf(const qmtest::DecodedSound &s, std::size_t frame) {
  // A stereo frame carries 32 bits, the low half in the first channel and the high half in the
  // second. Frame 70000 (0x11170) has 0x1170 in the first and 1 in the second.
  const auto sample = [&](int ch) {
    const std::size_t at = frame * std::size_t(s.channels) + std::size_t(ch);
    // The detour over the unsigned 16-bit type keeps a negative sample from spreading its sign
    // over the upper bits.
    return std::uint64_t(std::uint16_t(s.samples[at]));
  };
  return s.channels == 2 ? sample(0) | sample(1) << 16 : sample(0);
}

// Frames whose counter is not their own index (masked to the frame's bits).
std::size_t CounterBreaks(const qmtest::DecodedSound &s) {
  const std::uint64_t mask = s.channels == 2 ? 0xFFFFFFFFu : 0xFFFFu;
  // A sound without frames gives 0 as well, so callers must check the length separately.
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < s.Frames(); ++i)
    wrong += CounterOf(s, i) != (i & mask);
  return wrong;
}

// The first channel's frequency from its rising zero crossings between two
// times.
double ToneHz(const qmtest::DecodedSound &s, double from, double to) {
  const auto first = std::size_t(from * s.rate);
  const auto last = std::min(std::size_t(to * s.rate), s.Frames());
  std::vector<std::size_t> rising;
  // Starts one frame late because each step looks at the frame before it. A crossing counts when
  // the signal goes from below zero to zero or above.
  for (std::size_t i = first + 1; i < last; ++i)
    if (s.samples[(i - 1) * std::size_t(s.channels)] < 0 &&
        s.samples[i * std::size_t(s.channels)] >= 0)
      rising.push_back(i);
  if (rising.size() < 2)
    return 0;
  // n crossings enclose n - 1 periods: 441 crossings spread over 44100 frames at 44100 Hz give 440
  // Hz. With fewer than two there is no period to measure and the result is 0.
  return double(rising.size() - 1) * s.rate / double(rising.back() - rising.front());
}

// The title holds a dash and a letter outside ASCII, so the tags must keep such text intact on the
// way into the file and back.
const TRecordingTags kTags{"Take 1 – ü", "2026-12-21T15:20:07", "Quillmarsh 1.5"};

} // namespace

TEST_F(Recorder, FlacHoldsExactlyTheFedFramesThroughPauseAndStopWithItsTags) {
  const struct {
    LMODE mode;
    TSamplesPerSec rate;
    int channels, hz;
  } cases[] = {
      {LMODE::STEREO, TSamplesPerSec::s44K, 2, 44100},
      {LMODE::MONO, TSamplesPerSec::s22K, 1, 22050},
  };
  card_->SetSignal(Signal::Counter);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.channels);
    events_.clear();
    rec_->SetOutType(TOutType::FlacFileStream);
    rec_->SetRecChannels(c.mode);
    rec_->SetRecSamplesPerSec(c.rate);
    rec_->SetFileName(Base());
    rec_->SetTags(kTags);
    rec_->StartRecord();
    ASSERT_TRUE(rec_->Active());
    Run(1300);
    rec_->PauseRecord();
    Run(700);
    rec_->ResumeRecord();
    Run(2250);
    card_->Advance(1400); // one completion waits, the next buffer is part full
    rec_->StopRecord();

    const std::string path = Base() + ".flac";
    const qmtest::DecodedSound sound = qmtest::DecodeSound(path);
    ASSERT_TRUE(sound.opened);
    EXPECT_EQ(sound.rate, c.hz);
    EXPECT_EQ(sound.channels, c.channels);
    // The 700 ms paused are left out: 4950 ms are 218295 frames at 44100 Hz. At 22050 Hz the half
    // frame is dropped, which gives 109147.
    const std::int64_t recorded = std::int64_t(1300 + 2250 + 1400) * c.hz / 1000;
    EXPECT_EQ(sound.statedFrames, recorded) << "the finished header tells the length";
    EXPECT_EQ(std::int64_t(sound.Frames()), recorded);
    EXPECT_EQ(CounterBreaks(sound), 0u);
    EXPECT_EQ(sound.title, kTags.Title);
    EXPECT_EQ(sound.date, kTags.Date);
    // Only the beginning has to match: further text after the encoder's name is allowed.
    EXPECT_EQ(sound.software.rfind(kTags.Encoder, 0), 0u) << sound.software;
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back().count, FileSize(path).value_or(-1)) << "the final size";
  }
}

TEST_F(Recorder, OpusHoldsTheFedToneForTheRecordedTimeAtItsBitRate) {
  const struct {
    LMODE mode;
    int channels, kbps;
  } cases[] = {{LMODE::STEREO, 2, 96}, {LMODE::MONO, 1, 32}, {LMODE::STEREO, 2, 256}};
  card_->SetSignal(Signal::Sine, 440);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kbps);
    rec_->SetOutType(TOutType::OpusFileStream);
    rec_->SetRecChannels(c.mode);
    // Set for each row because the Opus output refuses the default of 44100 Hz.
    rec_->SetRecSamplesPerSec(TSamplesPerSec::s48K);
    rec_->SetOpusBitRate(c.kbps);
    rec_->SetFileName(Base());
    rec_->SetTags(kTags);
    rec_->StartRecord();
    ASSERT_TRUE(rec_->Active());
    Run(4000);
    card_->Advance(500);
    rec_->StopRecord();

    const std::string path = Base() + ".opus";
    const qmtest::DecodedSound sound = qmtest::DecodeSound(path);
    ASSERT_TRUE(sound.opened);
    EXPECT_EQ(sound.rate, 48000);
    EXPECT_EQ(sound.channels, c.channels);
    // Opus's pre-skip, 80 ms at most, is what a length may be off by.
    EXPECT_NEAR(double(sound.Frames()), 4.5 * 48000, 0.080 * 48000);
    // Measured from 0.5 to 4.0 s, clear of the codec's start and of the last half second that the
    // stop brings in.
    EXPECT_NEAR(ToneHz(sound, 0.5, 4.0), 440.0, 2.0);
    EXPECT_EQ(sound.title, kTags.Title);
    EXPECT_EQ(sound.date, kTags.Date);
    // The encoder spends about the rate asked for, headers and pages aside.
    const double kbps = double(FileSize(path).value_or(0)) * 8 / 4.5 / 1000;
    // The bounds are wide because the rate is a target: 96 kbit/s may come out between 48 and 120.
    EXPECT_LT(kbps, c.kbps * 1.25);
    EXPECT_GT(kbps, c.kbps * 0.5);
  }
  EXPECT_EQ(rec_->OpusBitRate(), 256);
  // Out-of-range rates are moved to the nearest limit and not refused.
  rec_->SetOpusBitRate(8);
  EXPECT_EQ(rec_->OpusBitRate(), kMinOpusBitRate);
  rec_->SetOpusBitRate(1000);
  EXPECT_EQ(rec_->OpusBitRate(), kMaxOpusBitRate);
}

TEST_F(Recorder, AFormatTheFlacOrOpusEncoderRefusesStartsNothingAndLeavesNoFile) {
  const struct {
    const char *what;
    TOutType type;
    TSamplesPerSec rate;
    TBitsperSample bits;
    const char *ext, *reason;
  } cases[] = {
      {"Opus at 44100 Hz", TOutType::OpusFileStream, TSamplesPerSec::s44K,
       TBitsperSample::bs16Bit, ".opus", "The Opus encoder does not accept this format (44100 Hz"},
      {"FLAC in 8 bits", TOutType::FlacFileStream, TSamplesPerSec::s44K,
       TBitsperSample::bs8Bit, ".flac", "FLAC output needs 16-bit samples"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    rec_->SetOutType(c.type);
    rec_->SetRecSamplesPerSec(c.rate);
    rec_->SetRecBitsperSample(c.bits);
    rec_->SetFileName(Base());
    rec_->StartRecord();
    EXPECT_FALSE(rec_->Active());
    // Compares only the beginning of the message, since the Opus text goes on after the rate.
    EXPECT_EQ(rec_->LastError().rfind(c.reason, 0), 0u) << rec_->LastError();
    EXPECT_FALSE(FileExists(Base() + c.ext));
    EXPECT_EQ(card_->OpenCount(), 0);
  }
  // The rate is still 44100 Hz from the last row and the sample size is now right, so just the
  // folder is missing. That raises an exception, where a refused format only sets LastError.
  rec_->SetOutType(TOutType::FlacFileStream);
  rec_->SetRecBitsperSample(TBitsperSample::bs16Bit);
  rec_->SetFileName(dir_.File("missing/Untitled"));
  EXPECT_THROW(rec_->StartRecord(), EFCreateError);
  EXPECT_FALSE(rec_->Active());
}

TEST_F(Recorder, AWriteErrorInAFlacOrOpusFileEndsTheRecordingWithOneReport) {
  for (const TOutType type : {TOutType::FlacFileStream, TOutType::OpusFileStream}) {
    const bool flac = type == TOutType::FlacFileStream;
    SCOPED_TRACE(flac ? "FLAC" : "Opus");
    // Both rounds share one fixture, so each is measured against the counts it started with.
    const std::size_t shown = boxes_.Boxes().size();
    const int aborted = aborts_;
    // FLAC returns the samples unchanged, so the counter can be checked afterwards; Opus is lossy
    // and gets a tone.
    card_->SetSignal(flac ? Signal::Counter : Signal::Sine, 440);
    rec_->SetOutType(type);
    rec_->SetRecSamplesPerSec(flac ? TSamplesPerSec::s44K : TSamplesPerSec::s48K);
    rec_->SetFileName(Base());
    {
      qmtest::FileSizeLimit disk(flac ? 6000 : 30000);
      rec_->StartRecord();
      ASSERT_TRUE(rec_->Active());
      Run(6000);
    }
    EXPECT_FALSE(rec_->Active());
    EXPECT_EQ(aborts_, aborted + 1);
    ASSERT_EQ(boxes_.Boxes().size(), shown + 1);
    EXPECT_EQ(boxes_.Boxes().back().text, "Stream write error.");
    EXPECT_EQ(card_->OpenCount(), 0);
    const qmtest::DecodedSound sound = qmtest::DecodeSound(Base() + (flac ? ".flac" : ".opus"));
    ASSERT_TRUE(sound.opened) << "the file is finished with what was written";
    EXPECT_GT(sound.Frames(), 0u);
    if (flac) {
      // What was kept must be an unbroken run from the first frame on, with nothing missing or
      // damaged before the point where the write failed.
      EXPECT_EQ(CounterBreaks(sound), 0u);
    }
  }
}

namespace {

// The recording that record-until-killed left when it was killed after
// seconds buffers.
std::string KilledRecording(const std::string &format, const std::string &base, int seconds) {
  int out[2];
  if (::pipe(out) != 0)
    return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    const std::string n = std::to_string(seconds);
    ::execl(QM_RECORD_UNTIL_KILLED, QM_RECORD_UNTIL_KILLED, format.c_str(), base.c_str(),
            n.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char c = 0;
  // The line tells that the recording has come far enough, so the kill must wait for it. The
  // parent's own write end is closed above; if the child dies early, the read therefore returns 0
  // instead of waiting for ever.
  while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
    said += c;
  ::close(out[0]);
  ::kill(child, SIGKILL);
  // Waits until the child is gone, so that nothing can still write to the file when the caller
  // opens it.
  int status = 0;
  ::waitpid(child, &status, 0);
  return said;
}

} // namespace

// A crash loses only what the codec still held of the last buffer written:
// less than one block of 4096 frames for FLAC, less than a page of 100 ms
// and a packet for Opus. (The capture buffer being filled, up to a second,
// is lost as for every format.)
TEST_F(Recorder, AKilledFlacOrOpusRecordingDecodesToItsLastWrittenBuffer) {
  constexpr int kSeconds = 3;
  {
    const std::string said = KilledRecording("flac", Base(), kSeconds);
    ASSERT_EQ(said, "recorded\n");
    const qmtest::DecodedSound sound = qmtest::DecodeSound(Base() + ".flac");
    ASSERT_TRUE(sound.opened);
    EXPECT_LE(sound.Frames(), std::size_t(kSeconds * 44100));
    // Of 132300 frames more than 128204 must be there.
    EXPECT_GT(sound.Frames(), std::size_t(kSeconds * 44100 - 4096));
    EXPECT_EQ(CounterBreaks(sound), 0u);
  }
  {
    const std::string said = KilledRecording("opus", Base(), kSeconds);
    ASSERT_EQ(said, "recorded\n");
    const qmtest::DecodedSound sound = qmtest::DecodeSound(Base() + ".opus");
    ASSERT_TRUE(sound.opened);
    EXPECT_LE(sound.Frames(), std::size_t(kSeconds * 48000));
    // The 150 ms cover the page of 100 ms and the packet, with some room: more than 136800 of
    // 144000 frames must be there.
    EXPECT_GT(sound.Frames(), std::size_t((kSeconds - 0.15) * 48000));
    EXPECT_NEAR(ToneHz(sound, 0.5, kSeconds - 0.2), 440.0, 2.0);
  }
}

// The recorder's health follows its buffers and its input: the card's clock
// and the tick count move together, except where the card stalls.
class RecorderHealth : public Recorder {
protected:
  void SetUp() override {
    Recorder::SetUp();
    platform::SetTickCountSource([this] { return tick_; });
  }
  void TearDown() override {
    // The source captures this fixture, so it is taken away before the fixture is destroyed.
    platform::SetTickCountSource({});
    Recorder::TearDown();
  }
  // Moves time in steps of 100 ms, handling the completions and updating the health after each, so
  // ms is in effect rounded up to a full step. When stalled, the tick count goes on but the card
  // skips the time without delivering audio.
  void Play(std::uint32_t ms, bool stalled = false) {
    for (std::uint32_t i = 0; i < ms; i += 100) {
      tick_ += 100;
      if (stalled)
        card_->Skip(100);
      else
        card_->Advance(100);
      QCoreApplication::processEvents();
      rec_->UpdateHealth();
    }
  }
  // Starts away from zero, so that times given relative to the recording's start differ from plain
  // tick values.
  DWORD tick_ = 5000;
};

TEST_F(RecorderHealth, ClippingNoSignalAndGapsShowAsTheyHappen) {
  card_->SetSignal(Signal::Square, 441);
  StartWav();
  Play(1000);
  THealthState s = rec_->Health().State(tick_);
  EXPECT_TRUE(s.Clipping);
  // One second of the square wave has 1000 / 50 = 20 blocks, and each one must count.
  EXPECT_EQ(s.Summary.ClippedBlocks, 20u) << "every 50 ms block of the second";

  card_->SetSignal(Signal::Silence);
  Play(6000);
  s = rec_->Health().State(tick_);
  EXPECT_FALSE(s.Clipping);
  EXPECT_TRUE(s.NoSignal);
  // The silence began one second into the recording. The time is relative to its start, not the
  // tick count, which stood at 6000 by then.
  EXPECT_EQ(s.QuietSinceMs, 1000);
  EXPECT_EQ(s.Summary.Gaps, 0);

  card_->SetSignal(Signal::Sine, 440);
  // The tick count runs two seconds ahead of the audio. The second of sound that follows shows the
  // recorder how much is missing.
  Play(2000, true);
  Play(1000);
  s = rec_->Health().State(tick_);
  EXPECT_EQ(s.Summary.Gaps, 1);
  EXPECT_NEAR(double(s.Summary.GapMs), 2000, 150);
  EXPECT_FALSE(s.NoSignal) << "the tone is heard again";

  rec_->StopRecord();
  const THealthSummary done = rec_->Health().Summary();
  // One second of square wave, six of silence and one of tone are 8 s, or 352800 frames; the
  // missing time is not filled in.
  EXPECT_EQ(done.Frames, 8u * 44100) << "the audio kept: 10 s less the stall";
  EXPECT_EQ(done.Gaps, 1) << "kept after the stop";
}

TEST_F(RecorderHealth, AHoleTheInputReportsIsAGap) {
  card_->SetSignal(Signal::Sine, 440);
  StartWav();
  Play(500);
  // Play is not used for this stretch, so the tick count is moved by hand to keep pace with the
  // card.
  tick_ += 300;
  // Here the input itself reports the hole, and 300 ms are enough to be counted as a gap.
  card_->Skip(300, true);
  Play(500);
  EXPECT_EQ(rec_->Health().Summary().Gaps, 1);
  EXPECT_NEAR(double(rec_->Health().Summary().GapMs), 300, 60);
}

TEST_F(RecorderHealth, TheSourceMutedOrSilencedAtTheStartIsNoted) {
  // Set before the start, because that is when the source's state is noted. Muted at a volume
  // above zero, and later unmuted at zero, each raise one flag alone.
  card_->SetSource(true, 30000);
  StartWav();
  EXPECT_TRUE(rec_->Health().Summary().SourceMuted);
  EXPECT_FALSE(rec_->Health().Summary().SourceVolumeZero);
  rec_->StopRecord();
  card_->SetSource(false, 0);
  // The new recording must begin with a clean summary: the mute noted for the first one may not
  // carry over.
  StartWav();
  EXPECT_FALSE(rec_->Health().Summary().SourceMuted);
  EXPECT_TRUE(rec_->Health().Summary().SourceVolumeZero);
}

TEST_F(RecorderHealth, WithoutTheAnalysisTheBuffersAreOnlyCounted) {
  rec_->SetHealthAnalysis(false);
  card_->SetSignal(Signal::Square, 441);
  StartWav();
  // A clipped signal and a stall would both leave marks if the analysis ran. Without it they stay
  // at zero.
  Play(1000, true);
  Play(2000);
  const THealthSummary s = rec_->Health().Summary();
  EXPECT_FALSE(s.Analysed);
  EXPECT_EQ(s.ClippedBlocks, 0u);
  EXPECT_EQ(s.Gaps, 0);
  // The stalled second brings no audio, so the two seconds after it are all that is counted: 88200
  // frames.
  EXPECT_EQ(s.Frames, 2u * 44100);
}
