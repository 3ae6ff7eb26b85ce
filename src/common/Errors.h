// The program's error types. An error raised inside a command ends it and is
// shown by the standard error report with its text; each type carries the
// message of the failure it stands for.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace qm {

class Error : public std::runtime_error {
public:
  explicit Error(const std::string &message) : std::runtime_error(message) {}
};

// Replaces the first %s of a message with a path.
inline std::string FormatMessage(std::string_view message, std::string_view arg) {
  const auto at = message.find("%s");
  if (at == std::string_view::npos)
    return std::string(message);
  std::string text;
  text.reserve(message.size() + arg.size());
  text.append(message.substr(0, at)).append(arg).append(message.substr(at + 2));
  return text;
}

// A file that cannot be created: "Cannot create file %s".
class EFCreateError : public Error {
public:
  explicit EFCreateError(std::string_view path)
      : Error(FormatMessage("Cannot create file %s", path)) {}
};

// A file that cannot be opened: "Cannot open file %s".
class EFOpenError : public Error {
public:
  explicit EFOpenError(std::string_view path)
      : Error(FormatMessage("Cannot open file %s", path)) {}
};

// A file that cannot be read to its end: "Cannot read file %s".
class EReadError : public Error {
public:
  explicit EReadError(std::string_view path)
      : Error(FormatMessage("Cannot read file %s", path)) {}
};

// A read or write that a stream could not complete.
class EStreamError : public Error {
public:
  using Error::Error;
};

// A settings write that the system refuses: "Unable to write to %s".
class EIniFileException : public Error {
public:
  explicit EIniFileException(std::string_view path)
      : Error(FormatMessage("Unable to write to %s", path)) {}
};

// A directory that cannot be made: "Unable to create directory".
class EInOutError : public Error {
public:
  using Error::Error;
};

} // namespace qm
