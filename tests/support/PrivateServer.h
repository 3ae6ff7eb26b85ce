// A private sound server of one's own (scripts/pulse-server.sh) for the cases
// that stop it or take its microphone away, and for benchmarks run without
// one. It never touches the session's server.
#pragma once

#include <string>

namespace qmtest {

class PrivateServer {
public:
  // Starts a server in a fresh directory below the temporary directory (kept
  // short: the server's socket path must fit a socket address); Error() tells
  // why it did not start.
  PrivateServer();
  // Stops the server and removes its directory.
  ~PrivateServer();
  PrivateServer(const PrivateServer &) = delete;
  PrivateServer &operator=(const PrivateServer &) = delete;

  bool Running() const { return error_.empty(); }
  const std::string &Error() const { return error_; }
  // The value for PULSE_SERVER.
  const std::string &Address() const { return address_; }
  // The FIFO that feeds the microphone "qm_mic".
  const std::string &Fifo() const { return fifo_; }

  // Ends the server at once, as a crash would.
  void Kill();
  // Kills it and starts it again on the same socket and FIFO, as a restart
  // of the user's server does; true when it runs again.
  bool Restart();
  // Runs pactl against this server; true when it succeeded.
  bool Pactl(const std::string &arguments) const;

private:
  void Start();

  std::string dir_;
  std::string address_;
  std::string fifo_;
  int pid_ = 0;
  std::string error_;
};

} // namespace qmtest
