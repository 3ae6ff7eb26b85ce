/*
 * Decodes a finished recording on a worker thread and compares the result with what the capture
 * counted. Each check has its own worker, which decodes, collects the problems and posts them to
 * the object's thread, where the worker is removed and the callback runs. The worker list is
 * touched only by the object's methods, not by the threads, so it has no lock.
 */
#include "app/RecordingCheck.h"

#include "common/PubUnit.h"
#include "platform/SoundCheck.h"

#include <algorithm>
#include <cstdio>

namespace qm {
namespace {

std::string FileNameOf(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// An empty list means no problem was found. Gaps and silence are reported even when the file does
// not open, as they come from the capture's own figures.
std::vector<std::string> CheckProblems(const TCheckRequest &request,
                                       const platform::TDecodedLength &decoded) {
  std::vector<std::string> problems;
  const THealthSummary &h = request.Health;
  if (!decoded.Opened) {
    problems.push_back("it does not open as sound: the file is damaged or gone");
  } else if (decoded.Rate > 0 && h.Rate > 0) {
    // Compared in time: a decoder may give another rate than the recording's.
    const std::int64_t got = std::int64_t(decoded.Frames * 1000 / std::uint64_t(decoded.Rate));
    const std::int64_t captured = h.CapturedMs();
    // Padding widens only the upper limit, so an MP3 may run longer by it but gets no extra
    // allowance for being short.
    const std::int64_t padding =
        request.Mp3 ? TRecordingCheck::kMp3PaddingFrames * 1000 / decoded.Rate : 0;
    if (got < captured - TRecordingCheck::kToleranceMs ||
        got > captured + padding + TRecordingCheck::kToleranceMs)
      problems.push_back("it holds " + SecondsText(got) + " of audio, but " +
                         SecondsText(captured) + " were recorded");
  }
  if (h.Gaps > 0)
    problems.push_back(std::to_string(h.Gaps) + " gap(s) while recording: " +
                       SecondsText(h.GapMs) + " of audio never arrived");
  if (h.Silent())
    problems.push_back("it holds only silence (nothing above -60 dBFS)");
  return problems;
}

std::string CheckMessage(const TCheckResult &result) {
  std::string text = "The check of " + FileNameOf(result.Request.Path) +
                     " after recording found a problem:";
  for (const std::string &p : result.Problems)
    text += "\n- " + p;
  return text;
}

struct TRecordingCheck::Worker {
  std::jthread Thread;
};

TRecordingCheck::TRecordingCheck(QObject *parent) : QObject(parent) {}

TRecordingCheck::~TRecordingCheck() { Cancel(); }

void TRecordingCheck::Check(TCheckRequest request) {
  auto worker = std::make_unique<Worker>();
  Worker *w = worker.get();
  Workers.push_back(std::move(worker));
  // The worker is listed before its thread starts, so the queued result can find it. The list
  // holds pointers, so w stays valid when the list grows.
  w->Thread = std::jthread([this, w, request = std::move(request)](std::stop_token stop) {
    const platform::TDecodedLength decoded = platform::DecodeSoundFile(request.Path, stop);
    if (decoded.Cancelled)
      return;
    TCheckResult result{request, CheckProblems(request, decoded)};
    // Queued to this object's thread; dropped there when the check was
    // cancelled meanwhile.
    QMetaObject::invokeMethod(
        this, [this, w, result = std::move(result)] { Finished(w, result); },
        Qt::QueuedConnection);
  });
}

void TRecordingCheck::Cancel() {
  // All threads are asked to stop before the first is joined, so their waits overlap. Clearing the
  // list joins them, which blocks the caller.
  for (auto &w : Workers)
    w->Thread.request_stop();
  // Each thread ends at its next block of audio.
  Workers.clear();
}

void TRecordingCheck::Finished(Worker *worker, TCheckResult result) {
  const auto it = std::find_if(Workers.begin(), Workers.end(),
                               [&](const auto &w) { return w.get() == worker; });
  // The pointer is only compared, as its worker may already be destroyed.
  if (it == Workers.end())
    return;
  // Erasing joins the thread, which has already posted its result. Removal comes before the
  // callback, so a callback that starts or cancels checks meets a list without this worker.
  Workers.erase(it);
  if (OnChecked)
    OnChecked(result);
}

} // namespace qm
