// RecordingCheck: the check of a recording after Stop has finished and listed
// it. Off the user-interface thread the file is decoded from its start to its
// end (RecordingCheck never touches a widget); its length is compared with
// the audio the recorder captured, and what the recording's health says
// (gaps, nothing but silence) is added. The findings come back on the thread
// that asked, through OnChecked. During a close, Cancel stops every check at
// once and drops its findings, so that nothing delays the close.
#pragma once

#include "engine/RecordingHealth.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {
struct TDecodedLength;
}

namespace qm {

struct TCheckRequest {
  std::string Path;
  bool Mp3 = false; // decoded length holds the encoder's delay and padding
  THealthSummary Health;
};

struct TCheckResult {
  TCheckRequest Request;
  // Each a sentence part, "it does not decode"; empty when all is well.
  std::vector<std::string> Problems;
};

// What a decoded file and the recording's health come to.
std::vector<std::string> CheckProblems(const TCheckRequest &request,
                                       const platform::TDecodedLength &decoded);

// The one message that names the problems of a checked recording.
std::string CheckMessage(const TCheckResult &result);

class TRecordingCheck final : public QObject {
public:
  // Within this much the decoded length counts as the captured one.
  static constexpr std::int64_t kToleranceMs = 50;
  // MP3 frames the encoder may add before and after the audio (its delay
  // and the padding of the last frames), beyond the tolerance.
  static constexpr std::int64_t kMp3PaddingFrames = 3 * 1152;

  explicit TRecordingCheck(QObject *parent = nullptr);
  ~TRecordingCheck() override;

  void Check(TCheckRequest request);
  void Cancel();
  // Checks started and not yet reported.
  int Running() const { return int(Workers.size()); }

  std::function<void(const TCheckResult &)> OnChecked;

private:
  struct Worker;
  void Finished(Worker *worker, TCheckResult result);

  std::vector<std::unique_ptr<Worker>> Workers;
};

} // namespace qm
