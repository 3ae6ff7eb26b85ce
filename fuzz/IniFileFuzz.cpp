// Fuzzes the INI reader and writer. The input is five length-prefixed
// fields (section, key, value, and a second section and key to probe) and
// then the file's text. For every input:
// - a found value has no blanks at its ends and no line break;
// - writing the value into a file of that text succeeds when section, key
//   and value can stand on one line, reads back as the value without its
//   outer blanks, and leaves every other key's value as it was.
#include "platform/IniFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// Names that read back as themselves once written on a line of their own.
bool IsPlainSection(std::string_view s) {
  return !HasLineBreak(s) && s.find(']') == std::string_view::npos && Trim(s) == s;
}

bool IsPlainKey(std::string_view s) {
  return !HasLineBreak(s) && s.find('=') == std::string_view::npos && Trim(s) == s &&
         !s.starts_with(';') && !s.starts_with('[');
}

void Check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

std::string_view TakeField(std::string_view &in, std::size_t maxLength) {
  if (in.empty())
    return {};
  const std::size_t n = std::min<std::size_t>(std::uint8_t(in.front()) % (maxLength + 1),
                                              in.size() - 1);
  const std::string_view field = in.substr(1, n);
  in.remove_prefix(1 + n);
  return field;
}

// A directory of our own for the file under test, in memory where possible
// so that the writer's syncs cost nothing; removed when the run ends.
class ScratchDirectory {
public:
  ScratchDirectory() {
    char dir[] = "/dev/shm/qm-ini-fuzz-XXXXXX";
    char fallback[] = "/tmp/qm-ini-fuzz-XXXXXX";
    const char *made = ::mkdtemp(dir);
    if (made == nullptr)
      made = ::mkdtemp(fallback);
    Check(made != nullptr, "a scratch directory");
    dir_ = made;
    file_ = dir_ + "/t.ini";
  }
  ~ScratchDirectory() {
    ::unlink(file_.c_str());
    ::rmdir(dir_.c_str());
  }
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;
  const std::string &File() const { return file_; }

private:
  std::string dir_;
  std::string file_;
};

const std::string &ScratchFile() {
  static const ScratchDirectory scratch;
  return scratch.File();
}

void WriteText(const std::string &path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Check(fd >= 0, "the scratch file opens");
  Check(::write(fd, text.data(), text.size()) == ssize_t(text.size()),
        "the scratch file is written");
  ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char *>(data), size);
  const std::string_view section = TakeField(in, 12);
  const std::string_view key = TakeField(in, 12);
  const std::string_view value = TakeField(in, 24);
  const std::string_view probeSection = TakeField(in, 12);
  const std::string_view probeKey = TakeField(in, 12);
  const std::string_view text = in;

  const auto found = platform::FindIniValue(text, section, key);
  Check(platform::IniContents(text).ReadString(section, key) == found,
        "the text parsed once gives the value a single look-up gives");
  if (found) {
    Check(Trim(*found) == *found, "a value has no outer blanks");
    Check(!HasLineBreak(*found), "a value has no line break");
  }
  const auto probeBefore = platform::FindIniValue(text, probeSection, probeKey);

  const std::string &path = ScratchFile();
  WriteText(path, text);
  platform::IniFile ini(path);
  const bool written = ini.WriteString(section, key, value);
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    Check(!written, "a line break is refused");
    return 0;
  }
  Check(written, "a writable file takes the value");
  if (!IsPlainSection(section) || !IsPlainKey(key))
    return 0;
  Check(ini.ReadString(section, key) == std::string(Trim(value)),
        "the value reads back");
  if (!(SameName(probeSection, section) && SameName(probeKey, key)))
    Check(ini.ReadString(probeSection, probeKey) == probeBefore,
          "another key keeps its value");
  return 0;
}
