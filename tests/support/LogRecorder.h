// Keeps what the program logs through Qt (qDebug, qWarning, qCWarning ...)
// while it lives, from any thread, with each message's category; the
// messages are not printed. Logging rules given to it hold for its lifetime,
// as QT_LOGGING_RULES would set them, and are dropped afterwards.
#pragma once

#include <QString>

#include <mutex>
#include <string>
#include <vector>

namespace qmtest {

struct LogLine {
  std::string category;
  std::string text;
};

class LogRecorder {
public:
  // rules as for QLoggingCategory::setFilterRules, e.g.
  // "quillmarsh.pulse=true"; empty leaves the categories' defaults.
  explicit LogRecorder(const QString &rules = {});
  ~LogRecorder();
  LogRecorder(const LogRecorder &) = delete;
  LogRecorder &operator=(const LogRecorder &) = delete;

  // Every message so far, in order; with a category, only that one's.
  std::vector<LogLine> Lines(const std::string &category = {}) const;
  // True when a message of category holds text.
  bool Holds(const std::string &category, const std::string &text) const;

private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  QtMessageHandler previous_;
  bool rules_;
};

} // namespace qmtest
