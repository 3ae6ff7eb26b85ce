// PubUnit: the small free functions the windows share. Texts are UTF-8;
// positions count from 1, and positions and counts are in bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class QTreeWidgetItem;
class QWidget;

namespace qm {

// The direction of the next list sort; false at program start. Only the
// list's column click changes it, by negating it after each sort.
extern bool SortAscending;

// Compares two rows of the recordings list by a column: 0 the caption (the
// file name, text(0)), k >= 1 sub-item k - 1 (text(k)); case-insensitive for
// ASCII letters, negated unless SortAscending.
int CompareListItems(const QTreeWidgetItem &a, const QTreeWidgetItem &b,
                     int column);
// The same comparison of two columns' texts in UTF-8, for a sort that makes
// each row's text once.
int CompareListTexts(std::string_view a, std::string_view b);

std::string LeftText(std::string_view text, int count);
std::string RightText(std::string_view text, int count);
std::string MidText(std::string_view text, int start, int count);

// "1KB" from 1024 bytes up (whole kilobytes), else "1023Byte"; a name that
// is no file gives "0Byte".
std::string FileSizeText(std::string_view path);
// A size as FileSizeText shows it: "1023Byte", "1KB".
std::string SizeText(std::int64_t bytes);

// The chosen folder, trimmed; empty when cancelled. The browser opens at
// startFolder, or at its nearest parent that exists, or at the home folder
// when startFolder is empty or relative.
std::string BrowseForFolder(QWidget *owner, std::string_view title,
                            std::string_view startFolder = {});

// The folder itself when it exists, else its nearest parent that does,
// without a closing "/"; the home folder for an empty or relative path.
std::string NearestExistingFolder(std::string_view path);

// HH:MM:SS.mmm, hours with at least two digits: 00:01:05.250.
std::string MsToTimeText(int ms);

// Seconds with one decimal: "2.1 s".
std::string SecondsText(std::int64_t ms);

// Appends first CR LF second CR LF, creating the file when missing; a refusal
// is not reported.
void AppendTwoLines(std::string_view path, std::string_view first,
                    std::string_view second);

void DeleteFileIfExists(std::string_view path);

bool WaveOutPresent();

// "XP", "2000", "98SE", ... by the system's version record.
std::string OSVersionName();

} // namespace qm
