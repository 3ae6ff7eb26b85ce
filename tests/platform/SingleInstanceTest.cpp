#include "platform/SingleInstance.h"

#include "platform/Messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <cstring>

#include <vector>

using namespace platform;

namespace {

constexpr UINT kRestore = 0x1400;
constexpr char kClass[] = "QuillmarshTestClass";

// A socket file at path as another process makes one: listening, as a
// running instance's, or closed at once, as one left by a crashed instance.
class RawSocket {
public:
  RawSocket(const QString &path, bool listening)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd_ < 0 || std::size_t(name.size()) >= sizeof address.sun_path)
      return;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
          (!listening || ::listen(fd_, 4) == 0);
    if (!listening)
      Close();
  }
  ~RawSocket() { Close(); }
  RawSocket(const RawSocket &) = delete;
  RawSocket &operator=(const RawSocket &) = delete;

  bool Ok() const { return ok_; }

  // The message numbers that connections made to it since the last call
  // have sent.
  std::vector<std::uint64_t> Messages() {
    std::vector<std::uint64_t> got;
    while (fd_ >= 0) {
      const int peer = ::accept(fd_, nullptr, nullptr);
      if (peer < 0)
        break;
      std::uint64_t msg = 0;
      if (::read(peer, &msg, sizeof msg) == sizeof msg)
        got.push_back(msg);
      ::close(peer);
    }
    return got;
  }

private:
  void Close() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

  int fd_;
  bool ok_ = false;
};

// Each test has a runtime directory of its own, so that no socket of the
// user's is seen or touched; it also stands in for the temporary directory
// when a test takes the runtime directory away.
class SingleInstance : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    saved_ = qgetenv("XDG_RUNTIME_DIR");
    savedTemp_ = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
  }
  void TearDown() override {
    qputenv("XDG_RUNTIME_DIR", saved_);
    qputenv("TMPDIR", savedTemp_);
  }

  void Pump() {
    const QDeadlineTimer deadline(300);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
  }

  QString SocketPath() const {
    return runtime_.path() + "/" + kClass + ".instance";
  }

  // Where the socket's directory goes without a runtime directory.
  QString TempSocketDirectory() const {
    return runtime_.path() + "/" + kClass + "-" + QString::number(::getuid());
  }

  QTemporaryDir runtime_;
  QByteArray saved_;
  QByteArray savedTemp_;
  std::vector<UINT> got_;
  MessageWindow window_{[this](UINT m, WPARAM w, LPARAM l) {
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(l, 0);
    got_.push_back(m);
    return LRESULT(0);
  }};
};

TEST_F(SingleInstance, WithoutARunningInstanceNothingIsFound) {
  EXPECT_EQ(FindWindowA(kClass), nullptr);
}

TEST_F(SingleInstance, TheRunningInstanceReceivesOnlyItsOneMessage) {
  WindowClass serving(kClass, window_.Handle(), kRestore);
  ASSERT_TRUE(serving.Serving());
  EXPECT_EQ(FindWindowA("AnotherClass"), nullptr);

  // Another process would do this; the server answers in this event loop,
  // which runs while the tests pump it.
  for (const UINT msg : {kRestore, UINT(0x0010), kRestore}) {
    auto other = FindWindowA(kClass);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->PostMessage(msg, 7, -7), TRUE);
    Pump();
  }
  EXPECT_EQ(got_, (std::vector<UINT>{kRestore, kRestore}))
      << "the other message is ignored and parameters become 0";

  // Bytes that are not one whole message are ignored too.
  for (const QByteArray &junk : {QByteArray("hello"), QByteArray(200, '\x00')}) {
    QLocalSocket raw;
    raw.connectToServer(SocketPath());
    ASSERT_TRUE(raw.waitForConnected(1000));
    raw.write(junk);
    raw.waitForBytesWritten(1000);
    Pump();
  }
  EXPECT_EQ(got_.size(), 2u);
}

TEST_F(SingleInstance, ASocketLeftBehindIsReplacedAndALiveOneIsKept) {
  ASSERT_TRUE(RawSocket(SocketPath(), false).Ok());
  ASSERT_TRUE(QFile::exists(SocketPath()));
  {
    WindowClass serving(kClass, window_.Handle(), kRestore);
    EXPECT_TRUE(serving.Serving());
    auto other = FindWindowA(kClass);
    ASSERT_NE(other, nullptr);
    other->PostMessage(kRestore, 0, 0);
    Pump();
    EXPECT_EQ(got_.size(), 1u);

    WindowClass second(kClass, window_.Handle(), kRestore);
    EXPECT_FALSE(second.Serving()) << "the live instance keeps its socket";
    EXPECT_NE(FindWindowA(kClass), nullptr);
  }
  EXPECT_EQ(FindWindowA(kClass), nullptr) << "gone with its window class";
}

// A start checks for a running instance before its window claims the
// socket; another start may claim it in between. That one stays the running
// instance: the late start does not serve, knows that the instance it finds
// is not itself, and hands over to it.
TEST_F(SingleInstance, AnInstanceThatClaimsBetweenTheCheckAndTheClaimStaysTheOne) {
  {
    WindowClass own(kClass, window_.Handle(), kRestore);
    ASSERT_TRUE(own.Serving());
    EXPECT_TRUE(ServedHere(kClass));
    EXPECT_FALSE(ServedHere("AnotherClass"));
    EXPECT_NE(FindWindowA(kClass), nullptr) << "which is this process itself";
  }
  EXPECT_FALSE(ServedHere(kClass));

  ASSERT_EQ(FindWindowA(kClass), nullptr);
  RawSocket first(SocketPath(), true);
  ASSERT_TRUE(first.Ok());
  WindowClass late(kClass, window_.Handle(), kRestore);
  EXPECT_FALSE(late.Serving());
  EXPECT_FALSE(ServedHere(kClass));
  const auto running = FindWindowA(kClass);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->PostMessage(kRestore, 0, 0), TRUE);
  EXPECT_EQ(first.Messages(), (std::vector<std::uint64_t>{kRestore}));
}

// Without a runtime directory the socket is in a directory of the user's own
// in the temporary directory. A socket there that is not the user's (root
// could make one) is neither a running instance to hand over to nor one to
// replace, whether it listens or not; the process then runs unserved.
TEST_F(SingleInstance, AnotherUsersSocketIsNeitherFoundNorReplaced) {
  qunsetenv("XDG_RUNTIME_DIR");
  qputenv("TMPDIR", runtime_.path().toUtf8());
  const QString socket = TempSocketDirectory() + "/" + kClass + ".instance";
  ASSERT_EQ(::mkdir(QFile::encodeName(TempSocketDirectory()).constData(), 0700), 0);
  const QByteArray path = QFile::encodeName(socket);
  for (const bool listening : {true, false}) {
    SCOPED_TRACE(listening ? "listening" : "left behind");
    RawSocket foreign(socket, listening);
    ASSERT_TRUE(foreign.Ok());
    if (::chown(path.constData(), ::getuid() + 1, ::getgid()) != 0)
      GTEST_SKIP() << "giving the socket another owner needs root";
    struct stat before {};
    ASSERT_EQ(::lstat(path.constData(), &before), 0);

    EXPECT_EQ(FindWindowA(kClass), nullptr);
    {
      WindowClass own(kClass, window_.Handle(), kRestore);
      EXPECT_FALSE(own.Serving());
      EXPECT_FALSE(ServedHere(kClass));
    }
    struct stat after {};
    ASSERT_EQ(::lstat(path.constData(), &after), 0) << "the socket is still there";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    ASSERT_EQ(::unlink(path.constData()), 0);
  }
}

TEST_F(SingleInstance, TheSocketIsTheUsersAlone) {
  WindowClass serving(kClass, window_.Handle(), kRestore);
  ASSERT_TRUE(serving.Serving());
  const QFile::Permissions p = QFile::permissions(SocketPath());
  EXPECT_FALSE(p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                    QFile::WriteOther));
}

// Without a runtime directory: the user's own directory is made when missing
// (the user's alone) and used; one that is not safe is never used, so the
// program neither hands over to a socket in it nor serves one there, and it
// can say why.
TEST_F(SingleInstance, WithoutARuntimeDirectoryOnlyAPrivateDirectoryOfTheUsersIsUsed) {
  qunsetenv("XDG_RUNTIME_DIR");
  qputenv("TMPDIR", runtime_.path().toUtf8());
  const QString directory = TempSocketDirectory();
  const QByteArray d = QFile::encodeName(directory);
  {
    EXPECT_EQ(InstanceDetectionProblem(kClass), "");
    WindowClass serving(kClass, window_.Handle(), kRestore);
    ASSERT_TRUE(serving.Serving());
    struct stat st {};
    ASSERT_EQ(::lstat(d.constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_NE(FindWindowA(kClass), nullptr) << "found by a second start";
  }
  ASSERT_EQ(::rmdir(d.constData()), 0);

  const QByteArray elsewhere = QFile::encodeName(runtime_.path() + "/elsewhere");
  const struct {
    const char *what;
    std::function<bool()> make; // false: this user cannot arrange it
    std::string problem;
  } cases[] = {
      {"open to other users",
       [&] { return ::mkdir(d.constData(), 0755) == 0 && ::chmod(d.constData(), 0755) == 0; },
       " is open to other users"},
      {"a link to a directory of the user's",
       [&] {
         return ::mkdir(elsewhere.constData(), 0700) == 0 &&
                ::symlink(elsewhere.constData(), d.constData()) == 0;
       },
       " is not a folder"},
      {"a file", [&] { return ::close(::creat(d.constData(), 0600)) == 0; },
       " is not a folder"},
      {"another user's",
       [&] {
         return ::mkdir(d.constData(), 0700) == 0 &&
                ::chown(d.constData(), ::getuid() + 1, ::getgid()) == 0;
       },
       " belongs to another user"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.make())
      GTEST_SKIP() << "giving a directory to another user needs root";
    // Another start serving there would be handed over to.
    RawSocket planted(directory + "/" + kClass + ".instance", true);
    EXPECT_EQ(InstanceDetectionProblem(kClass), directory.toStdString() + c.problem);
    EXPECT_EQ(FindWindowA(kClass), nullptr) << "never handed over to";
    {
      WindowClass own(kClass, window_.Handle(), kRestore);
      EXPECT_FALSE(own.Serving());
      EXPECT_FALSE(ServedHere(kClass));
    }
    std::filesystem::remove_all(std::filesystem::path(d.toStdString()));
    std::filesystem::remove_all(std::filesystem::path(elsewhere.toStdString()));
  }
}

} // namespace
