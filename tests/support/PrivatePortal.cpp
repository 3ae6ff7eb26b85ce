/*
 * Runs a D-Bus daemon and a mock portal as child processes, so that tests can use global shortcuts
 * apart from the desktop's own. The constructor starts the bus and learns its address, StartPortal
 * puts the portal on it, and the portal's log file in the temporary directory tells Calls what
 * arrived. Control goes the other way, sending the test's commands over the bus. Setup failures
 * are kept in error_ rather than thrown.
 */
#include "support/PrivatePortal.h"

#include "support/WaitFor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>

namespace qmtest {
namespace {

const QString kControl = "org.quillmarsh.MockPortal";

} // namespace

// Under /tmp itself, so that the bus socket's name stays within the limit of
// a Unix socket path whatever TMPDIR or the build tree's path is.
PrivatePortal::PrivatePortal() : dir_("/tmp/qm-bus.XXXXXX") {
  if (!dir_.isValid()) {
    error_ = "no temporary directory";
    return;
  }
  bus_ = std::make_unique<QProcess>();
  bus_->start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1",
                              "--address=unix:path=" + dir_.filePath("bus")});
  if (!bus_->waitForStarted(5000)) {
    error_ = "dbus-daemon did not start: " + bus_->errorString();
    return;
  }
  // The daemon prints its address once it listens, so waiting for a whole line also waits for the
  // bus to be usable.
  const QDeadlineTimer deadline(5000);
  while (!bus_->canReadLine() && !deadline.hasExpired())
    bus_->waitForReadyRead(100);
  address_ = QString::fromUtf8(bus_->readLine()).trimmed();
  if (address_.isEmpty())
    error_ = "dbus-daemon gave no address: " + QString::fromUtf8(bus_->readAllStandardError());
}

// The portal goes before the bus it is connected to. bus_ is null when the temporary directory
// could not be made.
PrivatePortal::~PrivatePortal() {
  StopPortal();
  QDBusConnection::disconnectFromBus("qmtest-portal-control");
  if (bus_ && bus_->state() != QProcess::NotRunning) {
    bus_->terminate();
    if (!bus_->waitForFinished(3000))
      bus_->kill();
    bus_->waitForFinished(3000);
  }
}

// Replaces a portal that still runs and deletes its log, so Calls reports only what the new one
// got.
bool PrivatePortal::StartPortal(const QStringList &options) {
  StopPortal();
  QFile::remove(dir_.filePath("calls.log"));
  portal_ = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
  portal_->setProcessEnvironment(env);
  portal_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  portal_->start(QM_MOCK_PORTAL, QStringList{"--log", dir_.filePath("calls.log")} + options);
  const QDeadlineTimer deadline(5000);
  // Also ends when the portal exits early, as it does on an unknown option; the line read is then
  // not "ready" and the result is false.
  while (!portal_->canReadLine() && !deadline.hasExpired() &&
         portal_->state() != QProcess::NotRunning)
    portal_->waitForReadyRead(100);
  return portal_->readLine().trimmed() == "ready";
}

void PrivatePortal::StopPortal() {
  if (!portal_ || portal_->state() == QProcess::NotRunning)
    return;
  portal_->terminate();
  // Three seconds to end by itself, then it is killed; the second wait collects the process.
  if (!portal_->waitForFinished(3000))
    portal_->kill();
  portal_->waitForFinished(3000);
}

QStringList PrivatePortal::Calls() const {
  QFile f(dir_.filePath("calls.log"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return {};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Rereads the whole log on each check, so a call logged before this one started counts as well.
bool PrivatePortal::WaitForCall(const QString &prefix, int ms) const {
  return WaitFor(
      [&] {
        const QStringList calls = Calls();
        return std::ranges::any_of(calls, [&](const QString &l) { return l.startsWith(prefix); });
      },
      ms);
}

bool PrivatePortal::Activate(const QString &id) { return Control("Activate", {id}); }

bool PrivatePortal::ChangeTrigger(const QString &id, const QString &trigger) {
  return Control("ChangeTrigger", {id, trigger});
}

// Blocks for up to three seconds; an error reply or a timeout gives false. The connection stays
// open under its name until the destructor drops it.
bool PrivatePortal::Control(const QString &method, const QStringList &args) {
  QDBusConnection bus = QDBusConnection::connectToBus(address_, "qmtest-portal-control");
  QDBusMessage call = QDBusMessage::createMethodCall(
      "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kControl, method);
  for (const QString &a : args)
    call << a;
  return bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}

} // namespace qmtest
