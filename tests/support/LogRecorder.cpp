/*
 * Installs a Qt message handler that appends each message to a list under a lock. Lines copies
 * from that list under the same lock, and Holds searches such a copy. The handler finds its
 * recorder through one global pointer, so only one recorder may live at a time.
 */
#include "support/LogRecorder.h"

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>

namespace qmtest {
namespace {

// The one recorder that Qt's message handler, a plain function, reaches.
std::atomic<LogRecorder *> current{nullptr};

} // namespace

LogRecorder::LogRecorder(const QString &rules) : rules_(!rules.isEmpty()) {
  if (rules_)
    QLoggingCategory::setFilterRules(rules);
  // Set before the handler goes in, so that its first message already finds the recorder.
  current = this;
  previous_ = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext &context, const QString &text) {
        LogRecorder *self = current;
        if (self == nullptr)
          return;
        std::lock_guard lock(self->mutex_);
        self->lines_.push_back(
            {context.category != nullptr ? context.category : "", text.toStdString()});
      });
}

// The previous handler returns first, so new messages stop coming here before the pointer is
// cleared.
LogRecorder::~LogRecorder() {
  qInstallMessageHandler(previous_);
  current = nullptr;
  if (rules_)
    QLoggingCategory::setFilterRules({});
}

std::vector<LogLine> LogRecorder::Lines(const std::string &category) const {
  std::lock_guard lock(mutex_);
  if (category.empty())
    return lines_;
  std::vector<LogLine> lines;
  std::ranges::copy_if(lines_, std::back_inserter(lines),
                       [&](const LogLine &l) { return l.category == category; });
  return lines;
}

bool LogRecorder::Holds(const std::string &category, const std::string &text) const {
  const std::vector<LogLine> lines = Lines(category);
  return std::ranges::any_of(
      lines, [&](const LogLine &l) { return l.text.find(text) != std::string::npos; });
}

} // namespace qmtest
