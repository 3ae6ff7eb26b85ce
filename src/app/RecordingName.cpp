#include "app/RecordingName.h"

#include <array>
#include <cstring>

namespace qm {
namespace {

// Room in a file name of 255 bytes for the "-100000" of a taken name and the
// longest extension, ".flac" or ".opus".
constexpr std::size_t kMaxBaseName = 255 - 7 - 5;

bool Control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool Unfit(unsigned char c) { return c != 0 && std::strchr("/\\:*?\"<>|", c) != nullptr; }

bool Trimmed(unsigned char c) { return c == ' ' || c == '.' || c == '\t'; }

} // namespace

std::string NameFromPattern(std::string_view pattern, const std::tm &when) {
  if (pattern.empty())
    return {};
  const std::string format(pattern);
  // A pattern that fills the buffer gives 0, as one that gives nothing does;
  // either way it makes no name.
  std::array<char, 1024> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), format.c_str(), &when);
  std::string name(text.data(), length);
  for (char &c : name) {
    if (Control(static_cast<unsigned char>(c)))
      c = ' ';
    else if (Unfit(static_cast<unsigned char>(c)))
      c = '-';
  }
  std::size_t first = 0;
  while (first < name.size() && Trimmed(static_cast<unsigned char>(name[first])))
    ++first;
  name.erase(0, first);
  if (name.size() > kMaxBaseName) {
    std::size_t cut = kMaxBaseName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut;
    name.resize(cut);
  }
  while (!name.empty() && Trimmed(static_cast<unsigned char>(name.back())))
    name.pop_back();
  return name;
}

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string TagDateText(const std::tm &when) {
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &when);
  return std::string(text.data(), length);
}

} // namespace qm
