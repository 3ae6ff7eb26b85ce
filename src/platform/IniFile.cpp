#include "platform/IniFile.h"

#include "platform/Files.h"

#include <cstddef>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i]))
      return false;
  return true;
}

// One line of the text: its content and the line end that follows it (empty
// for a last line without one), as offsets into the text.
struct Line {
  enum class Kind { Blank, Comment, Section, Key, Other };
  std::size_t begin = 0;
  std::size_t end = 0;    // end of the content
  std::size_t endEol = 0; // end of the line end
  Kind kind = Kind::Other;
  std::string_view name;  // section or key name, trimmed
  std::string_view value; // key value, trimmed
};

Line Classify(std::string_view text, Line line) {
  std::string_view content =
      Trim(text.substr(line.begin, line.end - line.begin));
  // An editor's byte-order mark is not part of the first line's text.
  if (line.begin == 0 && content.starts_with(kByteOrderMark))
    content = Trim(content.substr(kByteOrderMark.size()));
  if (content.empty()) {
    line.kind = Line::Kind::Blank;
  } else if (content.front() == ';') {
    line.kind = Line::Kind::Comment;
  } else if (content.front() == '[') {
    // "[" without a closing "]" is no header; the line is ignored.
    if (const auto close = content.find(']'); close != std::string_view::npos) {
      line.kind = Line::Kind::Section;
      line.name = Trim(content.substr(1, close - 1));
    }
  } else if (const auto eq = content.find('='); eq != std::string_view::npos) {
    line.kind = Line::Kind::Key;
    line.name = Trim(content.substr(0, eq));
    line.value = Trim(content.substr(eq + 1));
  }
  return line;
}

// Calls each with every line in turn; lines end at CR LF, LF or a lone CR.
template <class Each> void ForEachLine(std::string_view text, Each &&each) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    Line line;
    line.begin = pos;
    const auto brk = text.find_first_of("\r\n", pos);
    if (brk == std::string_view::npos) {
      line.end = line.endEol = text.size();
    } else {
      line.end = brk;
      line.endEol = brk + 1;
      if (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n')
        ++line.endEol;
    }
    pos = line.endEol;
    each(Classify(text, line));
  }
}

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  ForEachLine(text, [&](const Line &line) { lines.push_back(line); });
  return lines;
}

// Where a section's lines lie: its header and the index one past its last
// line (the next header or the end).
struct SectionSpan {
  std::size_t header;
  std::size_t end;
};

// The first section of that name; later ones of the same name are not read.
std::optional<SectionSpan> FindSection(const std::vector<Line> &lines,
                                       std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Line::Kind::Section || !SameName(lines[i].name, section))
      continue;
    std::size_t end = i + 1;
    while (end < lines.size() && lines[end].kind != Line::Kind::Section)
      ++end;
    return SectionSpan{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<Line> &lines,
                                   SectionSpan span, std::string_view key) {
  for (std::size_t i = span.header + 1; i < span.end; ++i)
    if (lines[i].kind == Line::Kind::Key && SameName(lines[i].name, key))
      return i;
  return std::nullopt;
}

// A name or value with a line break would split into lines that read back as
// something else (or as other keys); such a write is refused.
bool FitsOnOneLine(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos;
}

// The new text of the file: the key's line replaced where it stands, or
// added after the last non-blank line of its section, or a new section at
// the end. Every other byte stays as it was.
std::string WithValue(std::string_view text, std::string_view section,
                      std::string_view key, std::string_view value) {
  const std::vector<Line> lines = SplitLines(text);
  const auto span = FindSection(lines, section);
  std::string out;
  out.reserve(text.size() + section.size() + key.size() + value.size() + 8);

  const auto appendKeyLine = [&](std::string_view name) {
    out.append(name).append("=").append(value).append(kLineEnd);
  };
  // Text up to and including line i, with a line end added if it had none.
  const auto appendThrough = [&](std::size_t i) {
    out.append(text.substr(0, lines[i].endEol));
    if (lines[i].endEol == lines[i].end)
      out.append(kLineEnd);
  };

  if (!span) {
    if (!lines.empty())
      appendThrough(lines.size() - 1);
    out.append("[").append(section).append("]").append(kLineEnd);
    appendKeyLine(key);
    return out;
  }
  if (const auto at = FindKey(lines, *span, key)) {
    // The name keeps its spelling in the file; only the value changes.
    const Line &line = lines[*at];
    out.append(text.substr(0, line.begin));
    appendKeyLine(line.name);
    out.append(text.substr(line.endEol));
    return out;
  }
  std::size_t last = span->header;
  for (std::size_t i = span->header + 1; i < span->end; ++i)
    if (lines[i].kind != Line::Kind::Blank)
      last = i;
  appendThrough(last);
  appendKeyLine(key);
  out.append(text.substr(lines[last].endEol));
  return out;
}

// The whole file; false when it cannot be opened or read to its end.
bool ReadAll(const std::string &path, std::string &text) {
  FileHandle file = FileHandle::Open(path, FileHandle::Mode::Read);
  text.clear();
  return file.IsOpen() && file.ReadToEnd(text);
}

} // namespace

std::optional<std::string> FindIniValue(std::string_view text,
                                        std::string_view section,
                                        std::string_view key) {
  const std::vector<Line> lines = SplitLines(text);
  const auto span = FindSection(lines, section);
  if (!span)
    return std::nullopt;
  const auto at = FindKey(lines, *span, key);
  if (!at)
    return std::nullopt;
  return std::string(lines[*at].value);
}

std::size_t IniContents::NameHash::operator()(std::string_view name) const {
  std::size_t h = 14695981039346656037u;
  for (const char c : name)
    h = (h ^ std::size_t(static_cast<unsigned char>(AsciiLower(c)))) * 1099511628211u;
  return h;
}

bool IniContents::SameName::operator()(std::string_view a, std::string_view b) const {
  return platform::SameName(a, b);
}

IniContents IniContents::Read(const std::string &path) {
  auto text = std::make_unique<std::string>();
  if (!ReadAll(path, *text))
    return {};
  return IniContents(std::move(text));
}

IniContents::IniContents(std::string_view text)
    : IniContents(std::make_unique<const std::string>(text)) {}

IniContents::IniContents(std::unique_ptr<const std::string> text) : text_(std::move(text)) {
  std::vector<Key> *keys = nullptr; // of the section being read, if it is read
  ForEachLine(*text_, [&](const Line &line) {
    if (line.kind == Line::Kind::Section) {
      const auto [at, first] = sections_.try_emplace(line.name);
      keys = first ? &at->second : nullptr;
    } else if (line.kind == Line::Kind::Key && keys != nullptr) {
      keys->push_back({line.name, line.value});
    }
  });
}

std::optional<std::string> IniContents::ReadString(std::string_view section,
                                                   std::string_view key) const {
  const auto found = sections_.find(section);
  if (found == sections_.end())
    return std::nullopt;
  for (const Key &k : found->second)
    if (platform::SameName(k.name, key))
      return std::string(k.value);
  return std::nullopt;
}

std::optional<std::string> IniFile::ReadString(std::string_view section,
                                               std::string_view key) const {
  std::string text;
  if (!ReadAll(path_, text))
    return std::nullopt;
  return FindIniValue(text, section, key);
}

bool IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
  if (!FitsOnOneLine(section) || !FitsOnOneLine(key) || !FitsOnOneLine(value))
    return false;
  std::string text;
  if (FileExists(path_) && !ReadAll(path_, text))
    return false; // what cannot be read cannot be kept
  return ReplaceFileContents(path_, WithValue(text, section, key, value));
}

} // namespace platform
