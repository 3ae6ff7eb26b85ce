/*
 * Drives a shell script that starts and stops a sound server in a directory made for this object.
 * The constructor creates the directory and calls Start, which learns the server's address, FIFO
 * and process id from the script's output. A failure is kept in error_, which Running tests.
 * Restart uses the same directory again.
 */
#include "support/PrivateServer.h"

#include <cstdio>
#include <cstdlib>

#include <signal.h>
#include <unistd.h>

namespace qmtest {
namespace {

// An inner quote closes the string, adds an escaped quote and opens the string again: it's becomes
// 'it'\''s'.
std::string Quoted(const std::string &text) {
  std::string quoted = "'";
  for (const char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

const std::string &Script() {
  static const std::string script = std::string(QM_SCRIPTS_DIR) + "/pulse-server.sh";
  return script;
}

} // namespace

PrivateServer::PrivateServer() {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/qm-pulse-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real name. On failure dir_ stays
  // empty, which tells the destructor that there is nothing to stop.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = "cannot create a directory for the private sound server";
    return;
  }
  dir_ = pattern;
  Start();
}

void PrivateServer::Start() {
  error_.clear();
  const std::string command = Quoted(Script()) + " start " + Quoted(dir_) + " 2>&1";
  FILE *out = ::popen(command.c_str(), "r");
  if (out == nullptr) {
    error_ = "cannot run " + Script();
    return;
  }
  std::string output;
  char line[512];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::string text(line);
    output += text;
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    // Gives the text after "key=" when the line starts with it, otherwise an empty string.
    // QM_PULSE_PID=123 thus sets pid_ to 123, while unrelated lines only go into output for the
    // error message.
    const auto value = [&](const std::string &key) {
      return text.rfind(key + "=", 0) == 0 ? text.substr(key.size() + 1) : std::string();
    };
    if (const auto v = value("PULSE_SERVER"); !v.empty())
      address_ = v;
    if (const auto v = value("QM_TEST_FIFO"); !v.empty())
      fifo_ = v;
    if (const auto v = value("QM_PULSE_PID"); !v.empty())
      pid_ = std::atoi(v.c_str());
  }
  if (::pclose(out) != 0 || address_.empty() || fifo_.empty() || pid_ <= 0)
    error_ = "the private sound server did not start: " + output;
}

bool PrivateServer::Restart() {
  Kill();
  // Signal 0 only asks whether the process still exists. The wait ends after 100 rounds of 50 ms,
  // 5 seconds.
  for (int i = 0; i < 100 && pid_ > 0 && ::kill(pid_, 0) == 0; ++i)
    ::usleep(50'000);
  // A killed server leaves its FIFO behind, which the new one would refuse.
  ::unlink(fifo_.c_str());
  Start();
  return Running();
}

PrivateServer::~PrivateServer() {
  if (dir_.empty())
    return;
  const std::string command = Quoted(Script()) + " stop " + Quoted(dir_) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "could not stop the private sound server in %s\n", dir_.c_str());
}

void PrivateServer::Kill() {
  if (pid_ > 0)
    ::kill(pid_, SIGKILL);
}

// The arguments go to the shell unquoted, so that it splits them into words.
bool PrivateServer::Pactl(const std::string &arguments) const {
  const std::string command = "PULSE_SERVER=" + Quoted(address_) + " pactl " +
                              arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

} // namespace qmtest
