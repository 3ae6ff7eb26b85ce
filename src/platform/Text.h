// The program keeps its texts (paths, names, messages) as UTF-8 in
// std::string; Qt's widgets and files take QString. These are the one pair
// of conversions between the two.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace platform {

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

inline std::string ToStdString(const QString &text) { return text.toUtf8().toStdString(); }

} // namespace platform
