// INI files with the platform's profile semantics: section and key names
// compare without regard to case; a written key replaces the line where it
// stands, a new key is appended to its section, a new section to the file.
// Every call reads or writes the file itself: each write is on disk (through
// a temporary file and a rename) before the call returns. Lines are written
// with CR LF and read with any line end; lines the writer does not touch keep
// their bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <unordered_map>
#include <vector>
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

// A file's keys read once and parsed, for reading many of them: each
// ReadString finds what IniFile::ReadString would have found at the time of
// the read, without reading and parsing the whole file again per key.
class IniContents {
public:
  // The contents of the file at path; none when it is missing or cannot be
  // read to its end.
  static IniContents Read(const std::string &path);
  // The contents of INI text.
  explicit IniContents(std::string_view text);

  std::optional<std::string> ReadString(std::string_view section,
                                        std::string_view key) const;

private:
  struct Key {
    std::string_view name;
    std::string_view value;
  };
  struct NameHash {
    std::size_t operator()(std::string_view name) const;
  };
  struct SameName {
    bool operator()(std::string_view a, std::string_view b) const;
  };

  IniContents() = default;
  explicit IniContents(std::unique_ptr<const std::string> text);

  // The text the names and values below point into.
  std::unique_ptr<const std::string> text_;
  // The keys of the first section of each name, in their order; a later
  // section of the same name is not read, as the reader has it.
  std::unordered_map<std::string_view, std::vector<Key>, NameHash, SameName> sections_;
};

// Parses INI text into the value of one key, as ReadString does; for tests and
// fuzzing of the reader without a file.
std::optional<std::string> FindIniValue(std::string_view text,
                                        std::string_view section,
                                        std::string_view key);

} // namespace platform
