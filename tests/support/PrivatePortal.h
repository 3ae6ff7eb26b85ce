// A private session bus (dbus-daemon) with the stand-in desktop portal on it,
// for the tests of the portal hot keys. The bus runs while the object lives;
// the portal can be started and stopped on it with the options of
// qm_mock_portal, and driven from the test.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace qmtest {

class PrivatePortal {
public:
  PrivatePortal();
  ~PrivatePortal();
  PrivatePortal(const PrivatePortal &) = delete;
  PrivatePortal &operator=(const PrivatePortal &) = delete;

  // Empty when the bus could not be started; Error() says why.
  const QString &Address() const { return address_; }
  const QString &Error() const { return error_; }

  // (Re)starts the portal with these options; false when it did not come up.
  bool StartPortal(const QStringList &options = {});
  void StopPortal();

  // The calls the portal got, a line each, since it was started.
  QStringList Calls() const;
  // Waits until a call line starting with prefix has come.
  bool WaitForCall(const QString &prefix, int ms = 5000) const;

  // The user presses the shortcut id; changes its key to trigger.
  bool Activate(const QString &id);
  bool ChangeTrigger(const QString &id, const QString &trigger);

private:
  bool Control(const QString &method, const QStringList &args);

  QTemporaryDir dir_;
  std::unique_ptr<QProcess> bus_;
  std::unique_ptr<QProcess> portal_;
  QString address_;
  QString error_;
};

} // namespace qmtest
