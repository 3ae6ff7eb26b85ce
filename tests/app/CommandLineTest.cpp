// The command line: what is read from it, and the built program answering
// --help and --version before it needs a display, a sound server or a
// runtime directory, leaving Qt's options to Qt and refusing anything else.
#include "app/CommandLine.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pointers lead into the strings of args, which is not changed after they are taken and lives
// until the call returns. No program name is put in front: the first element is already an
// argument.
qm::CommandLineRequest Read(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  return qm::ReadCommandLine(argv);
}

// Help or version wins even after a stray argument: "--bogus --help" gives Help with an empty
// argument. Only without either is the first stray one reported, so "--bogus -x" names "--bogus".
TEST(CommandLine, TheFirstHelpOrVersionDecidesAndOtherwiseTheFirstStrayArgument) {
  using K = qm::CommandLineRequest::Kind;
  struct Case {
    std::vector<std::string> args;
    K kind;
    std::string argument;
  };
  const Case cases[] = {
      {{}, K::Run, ""},
      {{"--help"}, K::Help, ""},
      {{"-h"}, K::Help, ""},
      {{"--version"}, K::Version, ""},
      {{"--version", "--help"}, K::Version, ""},
      {{"--bogus", "--help"}, K::Help, ""},
      {{"--bogus", "-x"}, K::Unknown, "--bogus"},
      {{"recording.wav"}, K::Unknown, "recording.wav"},
      {{"-help"}, K::Unknown, "-help"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const qm::CommandLineRequest r = Read(c.args);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.argument, c.argument);
  }
}

// The code stays -1 when the program does not finish in time or ends by a crash, so it cannot pass
// for an expected exit code.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// The built program with no display, no sound server and a runtime
// directory that does not exist: whatever needs one of them fails loudly.
Outcome Program(const QStringList &args, bool offscreen) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The environment starts as a copy of the tester's own, whose display settings would otherwise
  // reach the program.
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(name);
  if (offscreen)
    env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("PULSE_SERVER", "unix:/nonexistent/quillmarsh-test/native");
  env.insert("XDG_RUNTIME_DIR", "/nonexistent/quillmarsh-test");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QM_PROGRAM, args);
  Outcome r;
  // Also false when the program could not be started. After a kill the process is waited for, so
  // that it has ended before p is destroyed.
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

TEST(CommandLine, HelpAndVersionAnswerBeforeAnythingStarts) {
  const Outcome help = Program({"--help"}, false);
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: quillmarsh")) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(Program({"-h"}, false).out, help.out);

  // Run without the offscreen platform, like the help calls, so exit code 0 shows that no display
  // was needed.
  const Outcome version = Program({"--version"}, false);
  EXPECT_EQ(version.code, 0);
  // The line break belongs to the comparison: a first line with anything after the version fails.
  EXPECT_TRUE(version.out.starts_with("Quillmarsh " QM_VERSION "\n")) << version.out;
  EXPECT_EQ(version.err, "");
}

TEST(CommandLine, QtTakesItsOwnOptionsAndAnythingElseIsRefused) {
  struct Case {
    QStringList args;
    std::string refused;
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"-platform", "offscreen", "-style", "Fusion", "-session", "s1", "--nonsense"},
       "--nonsense"},
      {{"recording.wav"}, "recording.wav"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.refused);
    // Offscreen, because Qt must start to take its own options. In the second case it takes
    // "offscreen", "Fusion" and "s1" along as their values, which leaves "--nonsense" as the
    // argument refused.
    const Outcome r = Program(c.args, true);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("unknown argument '" + c.refused + "'"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Usage: quillmarsh"), std::string::npos);
  }
}

} // namespace
