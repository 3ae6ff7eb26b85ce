#include "platform/SingleInstance.h"

#include "platform/Messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <vector>

using namespace platform;

namespace {

constexpr UINT kRestore = 0x1400;
constexpr char kClass[] = "QuillmarshTestClass";

// Each test has a runtime directory of its own, so that no socket of the
// user's is seen or touched.
class SingleInstance : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    saved_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
  }
  void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved_); }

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

  QTemporaryDir runtime_;
  QByteArray saved_;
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
  {
    // A crashed instance leaves its socket file without a listener.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(SocketPath());
    ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(SocketPath()));
  }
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

TEST_F(SingleInstance, TheSocketIsTheUsersAlone) {
  WindowClass serving(kClass, window_.Handle(), kRestore);
  ASSERT_TRUE(serving.Serving());
  const QFile::Permissions p = QFile::permissions(SocketPath());
  EXPECT_FALSE(p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                    QFile::WriteOther));
}

} // namespace
