/*
 * Registers a callback that stores each request, then takes the oldest queued answer or the
 * default. It captures this, so the destructor replaces it.
 */
#include "support/MessageBoxRecorder.h"

namespace qmtest {

MessageBoxRecorder::MessageBoxRecorder(int defaultAnswer)
    : defaultAnswer_(defaultAnswer) {
  platform::SetMessageBoxAnswerer([this](const platform::MessageBoxRequest &r) {
    boxes_.push_back(r);
    if (answers_.empty())
      return defaultAnswer_;
    const int a = answers_.front();
    answers_.pop_front();
    return a;
  });
}

MessageBoxRecorder::~MessageBoxRecorder() { platform::SetMessageBoxAnswerer({}); }

} // namespace qmtest
