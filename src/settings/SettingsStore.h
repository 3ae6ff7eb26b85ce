// The settings record, its defaults and its INI file beside the executable.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

struct TRecorderSettings {
  bool OutputMp3;
  bool OutputWav;
  std::string SavePath;
  bool AutoStop;
  std::int32_t AutoStopTime;
  std::int32_t Frequency;
  bool ChannelsMono;
  bool ChannelsStereo;
  bool Bits8Bits;
  bool Bits16Bits;
  bool Cbr;
  std::int32_t BitRate;
  bool Vbr;
  std::int32_t MaxBitRate;
  std::int32_t VbrQuality;
  bool WriteVbrHeader;
  std::int32_t SamplingRate;
  std::int32_t Mode;
  std::int32_t Quality;
  bool Copyright;
  bool Original;
  bool Private;
  bool Crc;
  // Beside the 23 keys of the first versions. A set OutputFlac or OutputOpus
  // wins over OutputMp3 and OutputWav, which the file then holds as MP3, so
  // that an older copy of the program records MP3.
  bool OutputFlac;
  bool OutputOpus;
  std::int32_t OpusBitRate; // kbit/s
  bool NameByDate;
  std::string NameTemplate; // strftime fields, local time

  bool operator==(const TRecorderSettings &) const = default;
};

// The defaults; the save path is the user's documents directory, ending in "/".
TRecorderSettings DefaultSettings();

// The settings directory (the executable's own in a portable copy, see
// platform/ProgramFiles.h) followed by the executable's file name
// lower-cased, with the extension replaced by ".ini".
std::string SettingsFileName();

// Reads the keys of section "Options"; missing or unreadable values give
// their defaults. With OutputFlac or OutputOpus set (Opus when both are),
// OutputMp3 and OutputWav read as false. Creates nothing.
void ReadSettingsFile(TRecorderSettings &settings);

// Writes the keys in order, each on disk before the next; a refused write
// raises EIniFileException ("Unable to write to %s") and stops at its key.
// With FLAC or Opus chosen, outputmp3 is written as 1 and outputwav as 0.
void WriteSettingsFile(const TRecorderSettings &settings);

// The one record the program uses.
extern TRecorderSettings Settings;

} // namespace qm
