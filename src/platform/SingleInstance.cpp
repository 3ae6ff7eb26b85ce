#include "platform/SingleInstance.h"

#include "platform/Messages.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace platform {
namespace {

// One message on the wire: number, wParam, lParam.
struct WireMessage {
  std::uint64_t msg;
  std::uint64_t wParam;
  std::int64_t lParam;
};
constexpr qint64 kWireSize = sizeof(WireMessage);
constexpr int kConnectTimeoutMs = 1000;

struct SocketPlace {
  QString path;        // empty when there is no safe place
  std::string problem; // why not
};

// In the user's runtime directory (private to the user) when there is one,
// else in a directory of the user's own in the temporary directory, made
// when missing. Anyone may make files there: a directory of the name that
// another user owns, that others may enter, or that is a link could hold a
// socket of theirs or see ours replaced, so it is never used.
SocketPlace PlaceOf(std::string_view className) {
  const QString name = ToQString(className);
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
    return {runtime + "/" + name + ".instance", {}};
  const QString directory = QDir::tempPath() + "/" + name + "-" + QString::number(getuid());
  const QByteArray d = QFile::encodeName(directory);
  const std::string shown = directory.toStdString();
  if (::mkdir(d.constData(), S_IRWXU) != 0 && errno != EEXIST)
    return {{}, shown + " cannot be made"};
  struct stat status {};
  if (::lstat(d.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
    return {{}, shown + " is not a folder"};
  if (status.st_uid != ::getuid())
    return {{}, shown + " belongs to another user"};
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return {{}, shown + " is open to other users"};
  return {directory + "/" + name + ".instance", {}};
}

QString SocketPath(std::string_view className) { return PlaceOf(className).path; }

class SocketWindow final : public ForeignWindow {
public:
  explicit SocketWindow(std::unique_ptr<QLocalSocket> socket)
      : socket_(std::move(socket)) {}

  BOOL PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    const WireMessage m{msg, wParam, lParam};
    if (socket_->write(reinterpret_cast<const char *>(&m), kWireSize) != kWireSize)
      return FALSE;
    const bool written = socket_->waitForBytesWritten(kConnectTimeoutMs);
    socket_->disconnectFromServer();
    return written ? TRUE : FALSE;
  }

private:
  std::unique_ptr<QLocalSocket> socket_;
};

std::unique_ptr<QLocalSocket> Connect(const QString &path) {
  auto socket = std::make_unique<QLocalSocket>();
  socket->connectToServer(path);
  if (!socket->waitForConnected(kConnectTimeoutMs))
    return nullptr;
  return socket;
}

// Whether path is a socket this user made. Anyone may make a file in the
// temporary directory under the name; another user's socket there is no
// instance of this user's, and neither it nor a file that is no socket is
// this user's to replace.
bool OwnSocket(const QString &path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 &&
         S_ISSOCK(status.st_mode) && status.st_uid == ::getuid();
}

// A socket listening at path, or -1. bind() fails while any file has the
// name, so of two processes that claim it at the same time only one gets it.
// The mode the socket has before bind() is the socket file's: the user's
// alone.
int Listen(const QString &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  if (std::size_t(name.size()) >= sizeof address.sun_path)
    return -1;
  std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
      ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
    if (::listen(fd, SOMAXCONN) == 0)
      return fd;
    ::unlink(name.constData());
  }
  ::close(fd);
  return -1;
}

// The class names this process serves, once for each WindowClass.
std::multiset<std::string> &Served() {
  static std::multiset<std::string> served;
  return served;
}

} // namespace

bool ServedHere(std::string_view className) {
  return Served().contains(std::string(className));
}

std::string InstanceDetectionProblem(std::string_view className) {
  return PlaceOf(className).problem;
}

std::unique_ptr<ForeignWindow> FindWindowA(std::string_view className) {
  const QString path = SocketPath(className);
  auto socket = !path.isEmpty() && OwnSocket(path) ? Connect(path) : nullptr;
  if (!socket)
    return nullptr;
  return std::make_unique<SocketWindow>(std::move(socket));
}

WindowClass::WindowClass(std::string_view className, HWND target,
                         UINT acceptedMessage)
    : className_(className), server_(std::make_unique<QLocalServer>()) {
  const QString path = SocketPath(className);
  if (path.isEmpty())
    return;
  int fd = Listen(path);
  // The name is taken: by a live instance, which keeps it, by the socket of
  // one that did not end cleanly, which nobody answers on, or by a file not
  // this user's socket, which stays and leaves this process unserved.
  if (fd < 0 && OwnSocket(path) && !Connect(path)) {
    QLocalServer::removeServer(path);
    fd = Listen(path);
  }
  if (fd < 0)
    return;
  if (!server_->listen(fd)) {
    ::close(fd);
    return;
  }
  Served().insert(className_);

  QLocalServer *server = server_.get();
  QObject::connect(server, &QLocalServer::newConnection, server, [=] {
    while (QLocalSocket *peer = server->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer,
                       &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [=] {
        if (peer->bytesAvailable() < kWireSize)
          return;
        WireMessage m{};
        const bool exact = peer->read(reinterpret_cast<char *>(&m), kWireSize) ==
                               kWireSize &&
                           peer->bytesAvailable() == 0;
        QObject::disconnect(peer, &QLocalSocket::readyRead, nullptr, nullptr);
        peer->disconnectFromServer();
        if (exact && m.msg == acceptedMessage)
          platform::PostMessage(target, acceptedMessage, 0, 0);
      });
    }
  });
}

WindowClass::~WindowClass() {
  if (Serving())
    Served().erase(Served().find(className_));
}

bool WindowClass::Serving() const { return server_->isListening(); }

} // namespace platform
