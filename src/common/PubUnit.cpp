/*
 * Small helpers for sorting list rows, cutting texts, wording sizes and times, choosing folders
 * and asking the system simple questions. They keep no state between calls except SortAscending,
 * which sets the sign of the list comparison. Several build on each other: CompareListItems
 * converts its rows and hands over to CompareListTexts, FileSizeText leaves the wording to
 * SizeText, and BrowseForFolder opens where NearestExistingFolder says.
 */
#include "common/PubUnit.h"

#include <cstdio>

#include "platform/Files.h"
#include "platform/Shell.h"
#include "platform/Version.h"
#include "platform/WaveOut.h"

#include <QDir>
#include <QTreeWidgetItem>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace qm {

bool SortAscending = false;

namespace {

// Bytes from 0x80 up pass unchanged, so accented UTF-8 letters still differ by case.
unsigned char AsciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The first differing byte decides; when one text begins the other, the shorter sorts first, "ab"
// before "abc".
int CompareTextNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = AsciiLower(static_cast<unsigned char>(a[i]));
    const unsigned char cb = AsciiLower(static_cast<unsigned char>(b[i]));
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Positions and counts are in bytes, as in the 8-bit texts they stem from.
std::size_t ClampCount(std::size_t available, int count) {
  // The sign is tested before the cast: -1 as std::size_t would be huge and select the whole text.
  return count <= 0 ? 0 : std::min(available, static_cast<std::size_t>(count));
}

bool IsBlankOrControl(char c) {
  // As signed char, the bytes of non-ASCII letters would be negative and be trimmed as blanks.
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' || u == 0x7F;
}

std::string TwoDigits(std::int64_t n) {
  // Pads a single digit only: 7 becomes "07", while 100 hours stay "100".
  std::string digits(n < 10 ? 1 : 0, '0');
  digits += std::to_string(n);
  return digits;
}

} // namespace

int CompareListItems(const QTreeWidgetItem &a, const QTreeWidgetItem &b,
                     int column) {
  // Column 0 is the caption and column k sub-item k - 1; in the tree widget
  // both are simply the text of column k.
  const QByteArray ta = a.text(column).toUtf8();
  const QByteArray tb = b.text(column).toUtf8();
  return CompareListTexts(std::string_view(ta.constData(), std::size_t(ta.size())),
                          std::string_view(tb.constData(), std::size_t(tb.size())));
}

int CompareListTexts(std::string_view a, std::string_view b) {
  const int result = CompareTextNoCase(a, b);
  // Negation keeps 0 as 0, so equal texts tie in both directions.
  return SortAscending ? result : -result;
}

std::string LeftText(std::string_view text, int count) {
  return std::string(text.substr(0, ClampCount(text.size(), count)));
}

std::string RightText(std::string_view text, int count) {
  const std::size_t n = ClampCount(text.size(), count);
  return std::string(text.substr(text.size() - n));
}

std::string MidText(std::string_view text, int start, int count) {
  // A start below 1 counts as 1 without shortening the count: from "abcdef", start 0 and count 2
  // give "ab", start 3 and count 2 give "cd".
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
  if (from >= text.size())
    return {};
  return std::string(text.substr(from, ClampCount(text.size() - from, count)));
}

std::string FileSizeText(std::string_view path) {
  // A name that is no file (one typed into the open dialog) shows as an
  // empty file, "0Byte".
  std::int64_t size = 0;
  if (platform::FileExists(path)) {
    auto file = platform::FileHandle::Open(path, platform::FileHandle::Mode::Read);
    if (file.IsOpen())
      size = file.Size().value_or(0);
  }
  return SizeText(size);
}

// The whole 64-bit size: a recording of 2 GiB or more keeps its true size
// rather than the low 32 bits.
std::string SizeText(std::int64_t bytes) {
  // The division drops the remainder, so 2047 bytes show as "1KB".
  if (bytes >= 1024)
    return std::to_string(bytes / 1024) + "KB";
  return std::to_string(bytes) + "Byte";
}

std::string BrowseForFolder(QWidget *owner, std::string_view title,
                            std::string_view startFolder) {
  // Zeroed, so that a cancelled dialog, which writes nothing here, yields an empty path.
  std::array<char, platform::MAX_PATH> buffer{};
  // info holds bare pointers into titleText and start, so both strings must outlive the dialog
  // call.
  const std::string titleText(title);
  const std::string start = NearestExistingFolder(startFolder);
  const platform::BROWSEINFOA info{owner, nullptr, nullptr, titleText.c_str(), 0,
                                   start.c_str()};
  // The item list is released when it goes out of scope, after the path has
  // been read from it.
  if (const platform::LPITEMIDLIST idl = platform::SHBrowseForFolderA(info))
    platform::SHGetPathFromIDListA(idl.get(), buffer.data());

  std::string_view path(buffer.data());
  while (!path.empty() && IsBlankOrControl(path.front()))
    path.remove_prefix(1);
  while (!path.empty() && IsBlankOrControl(path.back()))
    path.remove_suffix(1);
  return std::string(path);
}

std::string NearestExistingFolder(std::string_view path) {
  std::filesystem::path folder(path);
  if (!folder.is_absolute())
    return QDir::homePath().toStdString();
  folder = folder.lexically_normal();
  // A closing "/" costs one extra round: with only /music present, "/music/new/" becomes
  // "/music/new", then "/music". The root has no relative path, which ends the climb.
  while (!platform::DirectoryExists(folder.string()) && folder.has_relative_path())
    folder = folder.parent_path();
  std::string text = folder.string();
  // The length test keeps the root itself as "/".
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return text;
}

std::string SecondsText(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", double(ms) / 1000.0);
  return text;
}

std::string MsToTimeText(int ms) {
  // No caller passes a negative duration; one shows as its length with a
  // leading "-" rather than as digits with signs inside.
  const std::string sign = ms < 0 ? "-" : "";
  // Widened before the negation, because the smallest int has no positive counterpart in int.
  const std::int64_t total = ms < 0 ? -static_cast<std::int64_t>(ms) : ms;
  // Each unit is taken from the remainder of the next larger one: 3723004 ms gives 1 h, 2 min, 3 s
  // and 4 ms, shown as "01:02:03.004".
  const std::int64_t hours = total / 3600000;
  const std::int64_t minutes = (total % 3600000) / 60000;
  const std::int64_t seconds = (total % 60000) / 1000;
  const std::int64_t millis = total % 1000;
  std::string millisText = std::to_string(millis);
  if (millis < 10)
    millisText = "00" + millisText;
  else if (millis < 100)
    millisText = "0" + millisText;
  return sign + TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" +
         TwoDigits(seconds) + "." + millisText;
}

void AppendTwoLines(std::string_view path, std::string_view first,
                    std::string_view second) {
  auto file = platform::FileHandle::Open(path, platform::FileHandle::Mode::Append);
  if (!file.IsOpen())
    return;
  std::string lines;
  lines.reserve(first.size() + second.size() + 4);
  lines.append(first).append("\r\n").append(second).append("\r\n");
  file.Write(std::as_bytes(std::span(lines.data(), lines.size())));
  file.Flush();
  file.Close();
}

void DeleteFileIfExists(std::string_view path) {
  if (platform::FileExists(path))
    platform::DeleteFileA(path);
}

bool WaveOutPresent() { return platform::waveOutGetNumDevs() > 0; }

std::string OSVersionName() {
  platform::OSVERSIONINFOA info{};
  // The Win32 convention: the caller states the record's size before the call.
  info.dwOSVersionInfoSize = sizeof(platform::OSVERSIONINFOA);
  if (!platform::GetVersionExA(&info))
    return "Unknown Platform";
  // The platform family is settled first, because version numbers are only meaningful within it.
  switch (info.dwPlatformId) {
  case platform::VER_PLATFORM_WIN32s:
    return "3.11";
  case platform::VER_PLATFORM_WIN32_WINDOWS:
    switch (info.dwMinorVersion) {
    case 0:
      return "95";
    case 10:
      // The second character decides, so a text such as " A" gives "98SE".
      return info.szCSDVersion[1] == 'A' ? "98SE" : "98";
    case 90:
      return "ME";
    default:
      return "Unknown Version";
    }
  case platform::VER_PLATFORM_WIN32_NT:
    if (info.dwMajorVersion == 3 || info.dwMajorVersion == 4)
      return "NT";
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 0)
      return "2000";
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 1)
      return "XP";
    // Any other NT version, 5.2 or 6.0 for example, ends here.
    return "Unknown Version";
  default:
    return "Unknown Platform";
  }
}

} // namespace qm
