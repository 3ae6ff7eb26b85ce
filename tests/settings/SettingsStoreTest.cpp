/*
 * Checks how the settings record is turned into an ini file beside the executable and back again.
 * The fixture sets an executable path in a scratch directory, from which the code under test
 * derives the file name. Reading tests put text under [Options] and look at the resulting record,
 * where a missing or unusable number or flag shows up as its default. Writing tests compare the
 * file's bytes, since key order, line ends and foreign lines all matter. Failed writes must raise
 * EIniFileException and leave a file made of whole lines.
 */
#include "settings/SettingsStore.h"

#include "common/Errors.h"
#include "platform/Module.h"
#include "support/FileSizeLimit.h"
#include "support/Scratch.h"
#include "support/Services.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace qm;
namespace fs = std::filesystem;

namespace {

// The executable lives in a scratch directory whose name and the
// executable's own carry capitals.
class SettingsStore : public testing::Test {
protected:
  // The order matters: the services take their path from binDir_, which keeps its trailing slash
  // so that file names can simply be appended to it.
  void SetUp() override {
    binDir_ = dir_.File("Quill Bin/");
    fs::create_directory(binDir_);
    services_.emplace(qmtest::Services{.executablePath = binDir_ + "QuillMarsh.Bin"});
  }

  // Spelled out here instead of calling SettingsFileName, so a wrongly derived name makes the
  // tests fail instead of being followed by them.
  std::string IniPath() const { return binDir_ + "quillmarsh.ini"; }

  // The odd SavePath shows whether reading really fills the record: even without a file it must be
  // replaced by the default.
  TRecorderSettings Read() {
    TRecorderSettings s = DefaultSettings();
    s.SavePath = "untouched";
    ReadSettingsFile(s);
    return s;
  }

  // Takes bare key lines and adds the section header. Keys left out of the text come back with
  // their default values.
  TRecorderSettings Loaded(std::string_view options) {
    qmtest::WriteFile(IniPath(), "[Options]\r\n" + std::string(options));
    return Read();
  }

  qmtest::ScratchDir dir_;
  std::string binDir_;
  // A test may point the executable elsewhere; the end of the test puts it back.
  std::optional<qmtest::ReplacedServices> services_;
};

TEST(SettingsDefaults, FollowTheTable) {
  const TRecorderSettings d = DefaultSettings();
  EXPECT_TRUE(d.OutputMp3);
  EXPECT_FALSE(d.OutputWav);
  EXPECT_FALSE(d.AutoStop);
  EXPECT_EQ(d.AutoStopTime, 60);
  EXPECT_EQ(d.Frequency, 1);
  EXPECT_FALSE(d.ChannelsMono);
  EXPECT_TRUE(d.ChannelsStereo);
  EXPECT_FALSE(d.Bits8Bits);
  EXPECT_TRUE(d.Bits16Bits);
  EXPECT_TRUE(d.Cbr);
  // A position in the dialog's list, not a rate, as are Frequency and the other list settings.
  // OpusBitRate, in contrast, is the number the dialog's spin box shows.
  EXPECT_EQ(d.BitRate, 5);
  EXPECT_FALSE(d.Vbr);
  EXPECT_EQ(d.MaxBitRate, 0);
  EXPECT_EQ(d.VbrQuality, 4);
  EXPECT_FALSE(d.WriteVbrHeader);
  EXPECT_EQ(d.SamplingRate, 1);
  EXPECT_EQ(d.Mode, 0);
  EXPECT_EQ(d.Quality, 0);
  EXPECT_FALSE(d.Copyright);
  EXPECT_FALSE(d.Original);
  EXPECT_FALSE(d.Private);
  EXPECT_TRUE(d.Crc);
  EXPECT_FALSE(d.OutputFlac);
  EXPECT_FALSE(d.OutputOpus);
  EXPECT_EQ(d.OpusBitRate, 96);
  EXPECT_FALSE(d.NameByDate);
  EXPECT_EQ(d.NameTemplate, "%Y-%m-%d %H-%M-%S");
  // Compares with the global record, so nothing run earlier in the same process may have changed
  // it, and HOME must be what it was when that record was set up, because SavePath depends on it.
  EXPECT_EQ(Settings, d) << "the program's record starts as the defaults";
}

// Points HOME and the XDG configuration at a scratch directory while it
// lives.
class ScratchHome {
public:
  explicit ScratchHome(const std::string &home) {
    Save("HOME", home);
    Save("XDG_CONFIG_HOME", home + "/.config");
  }
  ~ScratchHome() {
    // A variable that was not set before is removed again, not left behind as an empty string.
    for (const auto &[name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }
  // A copy would restore the environment a second time, when the first of the two is destroyed and
  // again with the other.
  ScratchHome(const ScratchHome &) = delete;
  ScratchHome &operator=(const ScratchHome &) = delete;

private:
  void Save(const std::string &name, const std::string &value) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid after the variable changes. A null pointer is kept as an empty
    // optional, which is how the destructor knows to unset the variable.
    const char *old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SettingsDefaults, SavePathIsTheDocumentsDirectoryWithASlash) {
  qmtest::ScratchDir dir;
  const std::string home = dir.File("home");
  fs::create_directories(home + "/.config");
  ScratchHome scratchHome(home);
  // The Documents directory does not exist here, so the default path is given without checking for
  // it or creating it.
  EXPECT_EQ(DefaultSettings().SavePath, home + "/Documents/") << "no XDG entry";
  fs::create_directories(home + "/Papers");
  qmtest::WriteFile(home + "/.config/user-dirs.dirs",
                    "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  // The same call now gives another answer within one process, so the directory is looked up on
  // each call and not remembered. The $HOME in the entry is expanded.
  EXPECT_EQ(DefaultSettings().SavePath, home + "/Papers/");
}

TEST_F(SettingsStore, FileNameLowerCasesOnlyTheExecutablesName) {
  // The directory "Quill Bin" keeps its capitals; just the last part of the path is put in lower
  // case.
  EXPECT_EQ(SettingsFileName(), binDir_ + "quillmarsh.ini");
  platform::SetExecutablePath(binDir_ + "Rec.Tar.EXE");
  // Only the last extension is replaced, so "Rec.Tar.EXE" gives "rec.tar.ini". A name without an
  // extension, as in the next case, simply gets ".ini" added.
  EXPECT_EQ(SettingsFileName(), binDir_ + "rec.tar.ini");
  platform::SetExecutablePath(binDir_ + "REC");
  EXPECT_EQ(SettingsFileName(), binDir_ + "rec.ini");
}

TEST_F(SettingsStore, NoFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(Read(), DefaultSettings());
  EXPECT_TRUE(fs::is_empty(binDir_));
}

TEST_F(SettingsStore, FirstSaveWritesTheSectionWithAllKeysInOrder) {
  TRecorderSettings s = DefaultSettings();
  s.SavePath = "/home/me/Takes/";
  // A list with no selection is stored as -1, so negative numbers must survive the round trip.
  s.BitRate = -1;
  s.OutputMp3 = false;
  WriteSettingsFile(s);
  // The exact bytes are compared: lines end in \r\n, flags are 0 or 1, and the keys for FLAC, Opus
  // and naming come after crc. Both format flags of the first pair stay 0 here, because neither
  // FLAC nor Opus is chosen.
  EXPECT_EQ(qmtest::ReadFile(IniPath()),
            "[Options]\r\noutputmp3=0\r\noutputwav=0\r\nsavepath=/home/me/Takes/\r\n"
            "autostop=0\r\nautostoptime=60\r\nfrequency=1\r\nchannels_mono=0\r\n"
            "channels_stereo=1\r\nbits_8bits=0\r\nbits_16bits=1\r\ncbr=1\r\n"
            "bitrate=-1\r\nvbr=0\r\nmaxbitrate=0\r\nvbrquality=4\r\n"
            "writevbrheader=0\r\nsamplingrate=1\r\nmode=0\r\nquality=0\r\n"
            "copyright=0\r\noriginal=0\r\nprivate=0\r\ncrc=1\r\n"
            "outputflac=0\r\noutputopus=0\r\nopusbitrate=96\r\nnamebydate=0\r\n"
            "nametemplate=%Y-%m-%d %H-%M-%S\r\n");
  EXPECT_EQ(Read(), s);
}

TEST_F(SettingsStore, ValuesReadByTheReadingRules) {
  // A value that cannot be read shows up as the key's default, 60 for autostoptime and 5 for
  // bitrate. The whole text must be a number: leading blanks and a sign directly before the digits
  // are accepted, while "12abc", "1.5" and "- 1" are not.
  const struct {
    const char *line;
    std::int32_t TRecorderSettings::*field;
    // Hexadecimal starts with 0x, 0X or $ and may fill all 32 bits, so $FFFFFFFF reads as -1 and
    // $100000000 no longer fits. Decimal must stay in the signed range: 2147483647 is kept and
    // 2147483648 gives the default. The smallest value is written as -2147483647 - 1 because
    // 2147483648 does not fit an int.
    std::int32_t expected;
  } numbers[] = {
      {"autostoptime=abc", &TRecorderSettings::AutoStopTime, 60},
      {"bitrate=0x3", &TRecorderSettings::BitRate, 3},
      {"bitrate=0XA", &TRecorderSettings::BitRate, 10},
      {"bitrate=12abc", &TRecorderSettings::BitRate, 5},
      {"bitrate=$10", &TRecorderSettings::BitRate, 16},
      {"bitrate=$", &TRecorderSettings::BitRate, 5},
      {"bitrate=0x", &TRecorderSettings::BitRate, 5},
      {"bitrate=-0x2", &TRecorderSettings::BitRate, -2},
      {"bitrate=0x-2", &TRecorderSettings::BitRate, 5},
      {"bitrate=$FFFFFFFF", &TRecorderSettings::BitRate, -1},
      {"bitrate=$100000000", &TRecorderSettings::BitRate, 5},
      {"autostoptime=  7", &TRecorderSettings::AutoStopTime, 7},
      {"autostoptime=+7", &TRecorderSettings::AutoStopTime, 7},
      {"autostoptime=-1", &TRecorderSettings::AutoStopTime, -1},
      {"autostoptime=- 1", &TRecorderSettings::AutoStopTime, 60},
      {"autostoptime=99999", &TRecorderSettings::AutoStopTime, 99999},
      {"autostoptime=2147483647", &TRecorderSettings::AutoStopTime, 2147483647},
      {"autostoptime=2147483648", &TRecorderSettings::AutoStopTime, 60},
      {"autostoptime=-2147483648", &TRecorderSettings::AutoStopTime, -2147483647 - 1},
      {"autostoptime=-2147483649", &TRecorderSettings::AutoStopTime, 60},
      {"autostoptime=1.5", &TRecorderSettings::AutoStopTime, 60},
      {"autostoptime=", &TRecorderSettings::AutoStopTime, 60},
  };
  for (const auto &c : numbers)
    EXPECT_EQ(Loaded(std::string(c.line) + "\r\n").*c.field, c.expected) << c.line;

  const struct {
    const char *line;
    bool TRecorderSettings::*field;
    bool expected;
  } flags[] = {
      {"crc=7", &TRecorderSettings::Crc, true},
      {"crc=0", &TRecorderSettings::Crc, false},
      {"crc=-1", &TRecorderSettings::Crc, true},
      {"copyright=0x10", &TRecorderSettings::Copyright, true},
      {"crc=yes", &TRecorderSettings::Crc, true},
      {"copyright=true", &TRecorderSettings::Copyright, false},
      {"outputmp3=", &TRecorderSettings::OutputMp3, true},
  };
  for (const auto &c : flags)
    EXPECT_EQ(Loaded(std::string(c.line) + "\r\n").*c.field, c.expected) << c.line;
}

TEST_F(SettingsStore, SavePathEmptyWhenPresentButEmptyAndClippedWhenLong) {
  // A key that is present but empty counts as a value; the default path is used only when the key
  // is absent, as in the next check.
  EXPECT_EQ(Loaded("savepath=\r\n").SavePath, "");
  EXPECT_EQ(Loaded("outputmp3=0\r\n").SavePath, DefaultSettings().SavePath);
  EXPECT_EQ(Loaded("savepath= /my takes/ \r\n").SavePath, "/my takes/");
  const std::string longPath = "/" + std::string(2100, 'a');
  // The path has 2101 bytes and is cut to 2047.
  EXPECT_EQ(Loaded("savepath=" + longPath + "\r\n").SavePath, longPath.substr(0, 2047));
  // A character of two bytes across the limit is not cut in half.
  const std::string accented = "/" + std::string(2045, 'a') + "\xC3\xA9" + "b";
  // The slash and the letters fill 2046 bytes, so the two bytes of the accented character would be
  // numbers 2047 and 2048. Since just the first would fit, both are dropped and the result has
  // 2046 bytes.
  EXPECT_EQ(Loaded("savepath=" + accented + "\r\n").SavePath, accented.substr(0, 2046));
}

TEST_F(SettingsStore, PairsLoadAsTheFileSaysThem) {
  // Reading does not settle contradictions within a pair: both set or both clear is passed on as
  // it stands.
  TRecorderSettings s = Loaded("outputmp3=0\r\noutputwav=0\r\ncbr=1\r\nvbr=1\r\n"
                               "channels_mono=1\r\nchannels_stereo=1\r\n"
                               "bits_8bits=0\r\nbits_16bits=0\r\n");
  EXPECT_FALSE(s.OutputMp3);
  EXPECT_FALSE(s.OutputWav);
  EXPECT_TRUE(s.Cbr);
  EXPECT_TRUE(s.Vbr);
  EXPECT_TRUE(s.ChannelsMono);
  EXPECT_TRUE(s.ChannelsStereo);
  EXPECT_FALSE(s.Bits8Bits);
  EXPECT_FALSE(s.Bits16Bits);
}

TEST_F(SettingsStore, HandEditedFileKeepsEverythingButTheValues) {
  // The three kinds of line end, the odd capitals, the blanks around the key and value and the
  // missing final line end are all deliberate. Section and key names must match regardless of
  // case.
  qmtest::WriteFile(IniPath(), "; my recorder\n"
                               "[Window]\r\n"
                               "crc=0\r\n"
                               "\r\n"
                               "[OPTIONS]\r"
                               "  BitRate = 7 \n"
                               "; keep this\r\n"
                               "other=x\r\n"
                               "\r\n"
                               "[Later]\n"
                               "mode=3");
  TRecorderSettings s = Read();
  EXPECT_EQ(s.BitRate, 7);
  EXPECT_EQ(s.Mode, 0) << "only section Options is read";
  EXPECT_TRUE(s.Crc) << "only section Options is read";
  s.BitRate = 2;
  WriteSettingsFile(s);
  // The existing key keeps its place and its spelling, but its line is rewritten without blanks
  // and with \r\n. Missing keys go after the section's last line that is not blank, ahead of the
  // empty line before [Later]. Other lines keep their bytes, including the lone \r after
  // [OPTIONS].
  EXPECT_EQ(qmtest::ReadFile(IniPath()),
            "; my recorder\n"
            "[Window]\r\n"
            "crc=0\r\n"
            "\r\n"
            "[OPTIONS]\r"
            "BitRate=2\r\n"
            "; keep this\r\n"
            "other=x\r\n"
            "outputmp3=1\r\noutputwav=0\r\nsavepath=" +
                s.SavePath +
                "\r\n"
                "autostop=0\r\nautostoptime=60\r\nfrequency=1\r\nchannels_mono=0\r\n"
                "channels_stereo=1\r\nbits_8bits=0\r\nbits_16bits=1\r\ncbr=1\r\n"
                "vbr=0\r\nmaxbitrate=0\r\nvbrquality=4\r\n"
                "writevbrheader=0\r\nsamplingrate=1\r\nmode=0\r\nquality=0\r\n"
                "copyright=0\r\noriginal=0\r\nprivate=0\r\ncrc=1\r\n"
                "outputflac=0\r\noutputopus=0\r\nopusbitrate=96\r\nnamebydate=0\r\n"
                "nametemplate=%Y-%m-%d %H-%M-%S\r\n"
                "\r\n"
                "[Later]\n"
                "mode=3");
  EXPECT_EQ(Read(), s);
}

TEST_F(SettingsStore, ReadOnlyFileIsRefusedAndStaysAsItWas) {
  const std::string before = "[Options]\r\ncrc=0\r\n";
  qmtest::WriteFile(IniPath(), before);
  ::chmod(IniPath().c_str(), 0444);
  try {
    WriteSettingsFile(DefaultSettings());
    FAIL() << "the write was not refused";
  } catch (const EIniFileException &e) {
    // The message ends without a full stop, and the dialog's box shows it with one added.
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + IniPath());
  }
  EXPECT_EQ(qmtest::ReadFile(IniPath()), before);
}

TEST_F(SettingsStore, RefusalInTheMiddleKeepsTheKeysWrittenBefore) {
  TRecorderSettings s = DefaultSettings();
  s.SavePath = "/takes/";
  // The contents expected after the failure: every key up to vbr, in writing order, and no part of
  // the next line.
  const std::string upToVbr = "[Options]\r\noutputmp3=1\r\noutputwav=0\r\n"
                              "savepath=/takes/\r\nautostop=0\r\nautostoptime=60\r\n"
                              "frequency=1\r\nchannels_mono=0\r\nchannels_stereo=1\r\n"
                              "bits_8bits=0\r\nbits_16bits=1\r\ncbr=1\r\nbitrate=5\r\n"
                              "vbr=0\r\n";
  {
    // "maxbitrate=0\r\n" no longer fits.
    qmtest::FileSizeLimit limit(upToVbr.size() + 5);
    EXPECT_THROW(WriteSettingsFile(s), EIniFileException);
  }
  EXPECT_EQ(qmtest::ReadFile(IniPath()), upToVbr);
  // The executable is a path and not a real file, so the one entry in the directory is the
  // settings file.
  EXPECT_EQ(std::distance(fs::directory_iterator(binDir_), {}), 1)
      << "no temporary file left behind";
}

} // namespace

// Exactly one format: a set FLAC or Opus key wins over the two of the first
// versions (Opus over FLAC, as WAV over MP3), and a file without them reads
// as it always did, both or neither flag included.
TEST_F(SettingsStore, FlacOrOpusWinsAndAFileWithoutTheirKeysReadsAsBefore) {
  // FLAC or Opus clears the flags of the other formats, even an MP3 flag that is on merely by
  // default. In the last case "abc" is unreadable, so outputflac falls back to off and MP3 keeps
  // its default.
  const struct {
    const char *file;
    bool mp3, wav, flac, opus;
  } cases[] = {
      {"outputmp3=1\r\noutputwav=0\r\n", true, false, false, false},
      {"outputmp3=0\r\noutputwav=1\r\n", false, true, false, false},
      {"outputmp3=1\r\noutputwav=1\r\n", true, true, false, false},
      {"outputmp3=0\r\noutputwav=0\r\n", false, false, false, false},
      {"outputmp3=1\r\noutputwav=0\r\noutputflac=1\r\n", false, false, true, false},
      {"outputmp3=0\r\noutputwav=1\r\noutputopus=1\r\n", false, false, false, true},
      {"outputflac=1\r\noutputopus=1\r\n", false, false, false, true},
      {"outputmp3=0\r\noutputwav=1\r\noutputflac=0\r\noutputopus=0\r\n", false, true,
       false, false},
      {"outputflac=abc\r\n", true, false, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const TRecorderSettings s = Loaded(c.file);
    EXPECT_EQ(s.OutputMp3, c.mp3);
    EXPECT_EQ(s.OutputWav, c.wav);
    EXPECT_EQ(s.OutputFlac, c.flac);
    EXPECT_EQ(s.OutputOpus, c.opus);
  }
}

TEST_F(SettingsStore, WithFlacOrOpusChosenTheFileHoldsMp3ForAnOlderCopy) {
  // The second pass writes over the first pass's file, so outputflac also has to go back from 1 to
  // 0.
  for (const bool flac : {true, false}) {
    SCOPED_TRACE(flac ? "FLAC" : "Opus");
    TRecorderSettings s = DefaultSettings();
    s.OutputMp3 = false;
    s.OutputWav = false;
    s.OutputFlac = flac;
    s.OutputOpus = !flac;
    WriteSettingsFile(s);
    const std::string file = qmtest::ReadFile(IniPath());
    // The \r\n in front ties the match to the start of a line. The file says MP3 although the
    // record has that flag off, and reading restores the record because the FLAC or Opus key wins.
    EXPECT_NE(file.find("\r\noutputmp3=1\r\noutputwav=0\r\n"), std::string::npos);
    EXPECT_NE(file.find(flac ? "outputflac=1\r\noutputopus=0\r\n"
                             : "outputflac=0\r\noutputopus=1\r\n"),
              std::string::npos);
    EXPECT_EQ(Read(), s) << "read back, the record is the one written";
  }
}

TEST_F(SettingsStore, LaterKeysFollowTheReadingRules) {
  EXPECT_EQ(Loaded("opusbitrate=128\r\n").OpusBitRate, 128);
  // The store sets no upper limit here; it is the dialog's spin box that shows 500 as 256.
  EXPECT_EQ(Loaded("opusbitrate=500\r\n").OpusBitRate, 500) << "kept as read";
  EXPECT_EQ(Loaded("opusbitrate=fast\r\n").OpusBitRate, 96);
  EXPECT_TRUE(Loaded("namebydate=1\r\n").NameByDate);
  EXPECT_FALSE(Loaded("namebydate=x\r\n").NameByDate);
  EXPECT_EQ(Loaded("nametemplate=Take %H.%M\r\n").NameTemplate, "Take %H.%M");
  // An empty pattern is kept as empty, whereas leaving the key out, as in the last check, gives
  // the default pattern.
  EXPECT_EQ(Loaded("nametemplate=\r\n").NameTemplate, "") << "present but empty";
  EXPECT_EQ(Loaded("autostop=1\r\n").NameTemplate, "%Y-%m-%d %H-%M-%S");
}
