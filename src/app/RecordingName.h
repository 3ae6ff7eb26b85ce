// The names of new recordings when they are named by the date and time they
// start: a pattern of strftime fields in local time, made into a name that a
// file can hold.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace qm {

// The base name (without extension) that the pattern gives at the time when:
// the characters a file name cannot hold here or on the file systems a
// recording is often copied to (/ \ : * ? " < > |) become "-", control
// characters become blanks, blanks and dots at either end are dropped (a
// leading dot would hide the file), and a name too long for the file system
// is cut at a character's start. Empty when the pattern is empty or makes no
// name: the caller falls back to "Untitled".
std::string NameFromPattern(std::string_view pattern, const std::tm &when);

// The local time now.
std::tm LocalTimeNow();

// The time as a tag's date: ISO 8601, 2026-12-21T15:20:07.
std::string TagDateText(const std::tm &when);

} // namespace qm
