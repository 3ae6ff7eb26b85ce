// INI files with the platform's profile semantics: section and key names
// compare without regard to case; a written key replaces the line where it
// stands, a new key is appended to its section, a new section to the file.
// Every call reads or writes the file itself: each write is on disk (through
// a temporary file and a rename) before the call returns. Lines are written
// with CR LF and read with any line end; lines the writer does not touch keep
// their bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class IniFile {
public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string &FileName() const { return path_; }

  // The value, blanks around it removed; nullopt when file, section or key is
  // missing.
  std::optional<std::string> ReadString(std::string_view section,
                                        std::string_view key) const;

  // False when the system refuses the write (a file that is not writable, a
  // directory without write access; a file without any write permission bit
  // counts as not writable for every user), and for a name or value with a
  // line break, which one line cannot hold; the file is then unchanged.
  bool WriteString(std::string_view section, std::string_view key,
                   std::string_view value);

private:
  std::string path_;
};

// Parses INI text into the value of one key, as ReadString does; for tests and
// fuzzing of the reader without a file.
std::optional<std::string> FindIniValue(std::string_view text,
                                        std::string_view section,
                                        std::string_view key);

} // namespace platform
