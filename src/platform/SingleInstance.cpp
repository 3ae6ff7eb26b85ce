#include "platform/SingleInstance.h"

#include "platform/Messages.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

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

// In the user's runtime directory (private to the user) when there is one,
// else in the temporary directory under a name that carries the user id.
QString SocketPath(std::string_view className) {
  const QString name = QString::fromUtf8(className.data(), qsizetype(className.size()));
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
    return runtime + "/" + name + ".instance";
  return QDir::tempPath() + "/" + name + "-" + QString::number(getuid()) +
         ".instance";
}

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

} // namespace

std::unique_ptr<ForeignWindow> FindWindowA(std::string_view className) {
  auto socket = Connect(SocketPath(className));
  if (!socket)
    return nullptr;
  return std::make_unique<SocketWindow>(std::move(socket));
}

WindowClass::WindowClass(std::string_view className, HWND target,
                         UINT acceptedMessage)
    : server_(std::make_unique<QLocalServer>()) {
  const QString path = SocketPath(className);
  // Listening would put a new socket in place of an existing one, so a live
  // instance is asked first; only a socket nobody answers on is removed.
  if (Connect(path))
    return;
  QLocalServer::removeServer(path);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path))
    return;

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

WindowClass::~WindowClass() = default;

bool WindowClass::Serving() const { return server_->isListening(); }

} // namespace platform
