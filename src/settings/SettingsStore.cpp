#include "settings/SettingsStore.h"

#include "common/Errors.h"
#include "platform/IniFile.h"
#include "platform/Module.h"
#include "platform/ProgramFiles.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

namespace qm {
namespace {

constexpr std::string_view kSection = "Options";
constexpr std::size_t kMaxText = 2047;

using Field = std::variant<bool TRecorderSettings::*,
                           std::int32_t TRecorderSettings::*,
                           std::string TRecorderSettings::*>;

struct Key {
  std::string_view name;
  Field field;
};

// The order in which the keys are read and written: those of the first
// versions, then the later ones.
const std::array<Key, 28> kKeys{{
    {"outputmp3", &TRecorderSettings::OutputMp3},
    {"outputwav", &TRecorderSettings::OutputWav},
    {"savepath", &TRecorderSettings::SavePath},
    {"autostop", &TRecorderSettings::AutoStop},
    {"autostoptime", &TRecorderSettings::AutoStopTime},
    {"frequency", &TRecorderSettings::Frequency},
    {"channels_mono", &TRecorderSettings::ChannelsMono},
    {"channels_stereo", &TRecorderSettings::ChannelsStereo},
    {"bits_8bits", &TRecorderSettings::Bits8Bits},
    {"bits_16bits", &TRecorderSettings::Bits16Bits},
    {"cbr", &TRecorderSettings::Cbr},
    {"bitrate", &TRecorderSettings::BitRate},
    {"vbr", &TRecorderSettings::Vbr},
    {"maxbitrate", &TRecorderSettings::MaxBitRate},
    {"vbrquality", &TRecorderSettings::VbrQuality},
    {"writevbrheader", &TRecorderSettings::WriteVbrHeader},
    {"samplingrate", &TRecorderSettings::SamplingRate},
    {"mode", &TRecorderSettings::Mode},
    {"quality", &TRecorderSettings::Quality},
    {"copyright", &TRecorderSettings::Copyright},
    {"original", &TRecorderSettings::Original},
    {"private", &TRecorderSettings::Private},
    {"crc", &TRecorderSettings::Crc},
    {"outputflac", &TRecorderSettings::OutputFlac},
    {"outputopus", &TRecorderSettings::OutputOpus},
    {"opusbitrate", &TRecorderSettings::OpusBitRate},
    {"namebydate", &TRecorderSettings::NameByDate},
    {"nametemplate", &TRecorderSettings::NameTemplate},
}};

// The format an older copy of the program, which knows only these two keys,
// records when FLAC or Opus is chosen.
bool NewFormatChosen(const TRecorderSettings &s) { return s.OutputFlac || s.OutputOpus; }

std::string DocumentsDirectory() {
  QString dir =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (dir.isEmpty())
    dir = QDir::homePath() + "/Documents";
  if (!dir.endsWith('/'))
    dir += '/';
  return dir.toStdString();
}

// A signed 32-bit integer in decimal, or in hexadecimal after "0x", "0X" or
// "$", blanks in front skipped; nullopt unless the whole text is one number
// that fits.
std::optional<std::int32_t> ParseNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  }
  // from_chars would take a sign of its own; the digits must follow directly.
  if (text.empty() || text.front() == '-' || text.front() == '+')
    return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;

  if (base == 16) {
    // Hexadecimal spells the 32 bits themselves: $FFFFFFFF is -1.
    if (magnitude > std::numeric_limits<std::uint32_t>::max())
      return std::nullopt;
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
      bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  const std::uint64_t limit =
      negative ? std::uint64_t(std::numeric_limits<std::int32_t>::max()) + 1
               : std::uint64_t(std::numeric_limits<std::int32_t>::max());
  if (magnitude > limit)
    return std::nullopt;
  return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                  : static_cast<std::int32_t>(magnitude);
}

// At most kMaxText bytes, cut back to the start of a character so the text
// stays valid UTF-8.
std::string ClipText(std::string text) {
  if (text.size() <= kMaxText)
    return text;
  std::size_t cut = kMaxText;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  text.resize(cut);
  return text;
}

std::string FileNameWithIni(std::string_view name) {
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot != std::string_view::npos && dot > 0)
    name = name.substr(0, dot);
  return std::string(name) + ".ini";
}

} // namespace

TRecorderSettings DefaultSettings() {
  TRecorderSettings s;
  s.OutputMp3 = true;
  s.OutputWav = false;
  s.SavePath = DocumentsDirectory();
  s.AutoStop = false;
  s.AutoStopTime = 60;
  s.Frequency = 1;
  s.ChannelsMono = false;
  s.ChannelsStereo = true;
  s.Bits8Bits = false;
  s.Bits16Bits = true;
  s.Cbr = true;
  s.BitRate = 5;
  s.Vbr = false;
  s.MaxBitRate = 0;
  s.VbrQuality = 4;
  s.WriteVbrHeader = false;
  s.SamplingRate = 1;
  s.Mode = 0;
  s.Quality = 0;
  s.Copyright = false;
  s.Original = false;
  s.Private = false;
  s.Crc = true;
  s.OutputFlac = false;
  s.OutputOpus = false;
  s.OpusBitRate = 96;
  s.NameByDate = false;
  s.NameTemplate = "%Y-%m-%d %H-%M-%S";
  return s;
}

std::string SettingsFileName() {
  // Only the file name is lower-cased: on a case-sensitive file system the
  // lower-cased directory would be another one.
  const std::string path = platform::ExecutablePath();
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string lower = QString::fromStdString(name).toLower().toStdString();
  return platform::SettingsDirectory() + FileNameWithIni(lower);
}

void ReadSettingsFile(TRecorderSettings &settings) {
  // Read and parsed once for all the keys: a large file read again per key
  // took half a minute to start.
  const platform::IniContents ini = platform::IniContents::Read(SettingsFileName());
  const TRecorderSettings defaults = DefaultSettings();
  for (const Key &key : kKeys) {
    const std::optional<std::string> value = ini.ReadString(kSection, key.name);
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(settings.*member)>;
          if constexpr (std::is_same_v<T, std::string>) {
            // Present but empty is the empty text; only a missing key
            // falls back to the default.
            settings.*member = value ? ClipText(*value) : defaults.*member;
          } else {
            const auto number = value ? ParseNumber(*value) : std::nullopt;
            if (!number)
              settings.*member = defaults.*member;
            else if constexpr (std::is_same_v<T, bool>)
              settings.*member = *number != 0;
            else
              settings.*member = *number;
          }
        },
        key.field);
  }
  // Exactly one format: the later key wins, as WAV does over MP3 when
  // recording.
  if (settings.OutputOpus)
    settings.OutputFlac = false;
  if (NewFormatChosen(settings)) {
    settings.OutputMp3 = false;
    settings.OutputWav = false;
  }
}

void WriteSettingsFile(const TRecorderSettings &record) {
  TRecorderSettings settings = record;
  if (NewFormatChosen(settings)) {
    settings.OutputMp3 = true;
    settings.OutputWav = false;
  }
  platform::IniFile ini(SettingsFileName());
  for (const Key &key : kKeys) {
    const std::string value = std::visit(
        [&](auto member) -> std::string {
          using T = std::remove_cvref_t<decltype(settings.*member)>;
          if constexpr (std::is_same_v<T, std::string>)
            return settings.*member;
          else if constexpr (std::is_same_v<T, bool>)
            return settings.*member ? "1" : "0";
          else
            return std::to_string(settings.*member);
        },
        key.field);
    // Each key is on disk before the next; a refusal stops here and leaves
    // the keys written so far.
    if (!ini.WriteString(kSection, key.name, value))
      throw EIniFileException(ini.FileName());
  }
}

TRecorderSettings Settings = DefaultSettings();

} // namespace qm
