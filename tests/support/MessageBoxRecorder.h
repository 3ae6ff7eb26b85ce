// Answers every message box in code while it lives and keeps what was asked.
#pragma once

#include "platform/MessageBox.h"

#include <deque>
#include <vector>

namespace qmtest {

class MessageBoxRecorder {
public:
  // Boxes are answered from answers in order, then with defaultAnswer.
  explicit MessageBoxRecorder(int defaultAnswer = platform::IDOK);
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder &) = delete;
  MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

  void Answer(int answer) { answers_.push_back(answer); }
  const std::vector<platform::MessageBoxRequest> &Boxes() const { return boxes_; }

private:
  int defaultAnswer_;
  std::deque<int> answers_;
  std::vector<platform::MessageBoxRequest> boxes_;
};

} // namespace qmtest
