// A stand-in for the desktop portal's global shortcuts on a private session
// bus, for the tests of the portal hot keys. It owns
// org.freedesktop.portal.Desktop, answers CreateSession, BindShortcuts,
// ListShortcuts and a session's Close as a desktop does, and writes each call
// it gets as a line to the log file. A test drives it through its own
// interface, org.quillmarsh.MockPortal on the same object:
//   Activate(s id)              emits Activated and Deactivated for id
//   ChangeTrigger(s id, s text) emits ShortcutsChanged with a new trigger
//
//   qm_mock_portal --log FILE [--refuse-bind] [--refuse-session]
//                  [--assign ID=TRIGGER]... [--leave ID]...
// --refuse-bind answers the binding with "cancelled by the user",
// --refuse-session the session; --assign reports another trigger than the
// preferred one for ID (the user chose it); --leave binds every shortcut
// but ID. Prints "ready" on standard output once it owns the name.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

// One entry of the shortcut lists that go over the bus. The two operators below must write and
// read the fields in the same order, as a structure of a string and a property map.
struct Shortcut {
  QString id;
  QVariantMap properties;
};
using Shortcuts = QList<Shortcut>;

QDBusArgument &operator<<(QDBusArgument &a, const Shortcut &s) {
  a.beginStructure();
  a << s.id << s.properties;
  a.endStructure();
  return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, Shortcut &s) {
  a.beginStructure();
  a >> s.id >> s.properties;
  a.endStructure();
  return a;
}

} // namespace

Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(Shortcuts)

namespace {

const QString kPath = "/org/freedesktop/portal/desktop";
const QString kShortcuts = "org.freedesktop.portal.GlobalShortcuts";

// Filled from the command line. assigned maps a shortcut id to the trigger reported for it, and
// left holds the ids that a binding leaves out.
struct Options {
  QString log;
  bool refuseBind = false;
  bool refuseSession = false;
  QMap<QString, QString> assigned;
  QStringList left;
};

// Every message under the portal's path arrives in handleMessage, which sorts by interface and
// member. Portal methods answer in two steps: Reply returns a request path at once, and Respond
// later emits the result as a signal on that path. session_ and bound_ carry the state from one
// call to the next.
class MockPortal final : public QDBusVirtualObject {
public:
  MockPortal(QDBusConnection bus, Options options)
      : bus_(std::move(bus)), options_(std::move(options)) {}

  QString introspect(const QString &) const override { return {}; }

  bool handleMessage(const QDBusMessage &m, const QDBusConnection &) override {
    const QString member = m.member();
    // Any property read gets the unsigned value 1, whatever interface and property it names.
    if (m.interface() == "org.freedesktop.DBus.Properties" && member == "Get") {
      Reply(m, {QVariant::fromValue(QDBusVariant(uint(1)))});
      return true;
    }
    if (m.interface() == "org.freedesktop.portal.Session" && member == "Close") {
      Log("Close session=" + m.path());
      // Closing some other session is logged and answered too, but leaves the current one in
      // place.
      if (m.path() == session_)
        session_.clear();
      Reply(m, {});
      return true;
    }
    if (m.interface() == "org.quillmarsh.MockPortal")
      return Control(m);
    if (m.interface() != kShortcuts || m.path() != kPath)
      return false;

    // The three portal methods take their options map as the last argument, so one cast serves
    // them all. The call must carry at least one argument.
    const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().constLast());
    // The path is built from the caller's bus name and its handle_token, so a client can work it
    // out and subscribe to the Response before it calls.
    const QString request = RequestPath(m.service(), options.value("handle_token").toString());
    if (member == "CreateSession") {
      Log("CreateSession handle_token=" + options.value("handle_token").toString() +
          " session_handle_token=" + options.value("session_handle_token").toString());
      Reply(m, {QVariant::fromValue(QDBusObjectPath(request))});
      const QString session =
          SessionPath(m.service(), options.value("session_handle_token").toString());
      // A refused session gets code 2 and no results, and session_ keeps its former value.
      if (options_.refuseSession) {
        Respond(request, 2, {});
      } else {
        session_ = session;
        Respond(request, 0, {{"session_handle", session}});
      }
      return true;
    }
    if (member == "BindShortcuts") {
      const QString session = m.arguments().at(0).value<QDBusObjectPath>().path();
      const auto asked = qdbus_cast<Shortcuts>(m.arguments().at(1));
      Reply(m, {QVariant::fromValue(QDBusObjectPath(request))});
      Shortcuts bound;
      // Each shortcut asked for is logged, also one that is then left out, so the log shows the
      // request and the response shows the outcome.
      for (const Shortcut &s : asked) {
        const QString preferred = s.properties.value("preferred_trigger").toString();
        Log("BindShortcuts session=" + session + " id=" + s.id +
            " description=" + s.properties.value("description").toString() +
            " preferred_trigger=" + preferred);
        if (options_.left.contains(s.id))
          continue;
        // The preferred trigger is echoed unless an assignment exists: with "--assign rec=F9", the
        // shortcut rec is reported with F9 whatever it preferred.
        bound.append({s.id,
                      {{"description", s.properties.value("description")},
                       {"trigger_description", options_.assigned.value(s.id, preferred)}}});
      }
      bound_ = bound;
      // A binding for a session other than the current one is answered like a refusal by the user:
      // code 1 and no results.
      if (options_.refuseBind || session != session_)
        Respond(request, 1, {});
      else
        Respond(request, 0, {{"shortcuts", QVariant::fromValue(bound)}});
      return true;
    }
    if (member == "ListShortcuts") {
      Log("ListShortcuts");
      Reply(m, {QVariant::fromValue(QDBusObjectPath(request))});
      Respond(request, 0, {{"shortcuts", QVariant::fromValue(bound_)}});
      return true;
    }
    return false;
  }

private:
  // The test's own interface. The replies go out after the signals, so a caller that has its reply
  // knows the signals were sent. A missing argument reads as an empty string.
  bool Control(const QDBusMessage &m) {
    const QString id = m.arguments().value(0).toString();
    if (m.member() == "Activate") {
      Log("Activate id=" + id);
      const qulonglong now = qulonglong(QDateTime::currentMSecsSinceEpoch());
      // A press and its release, both with the same timestamp. The id is not checked against the
      // bound shortcuts, so a test can also send one that was never bound.
      for (const char *signal : {"Activated", "Deactivated"}) {
        QDBusMessage s = QDBusMessage::createSignal(kPath, kShortcuts, signal);
        // An object path may not be empty on D-Bus, so "/" stands in when there is no session.
        s << QVariant::fromValue(QDBusObjectPath(session_.isEmpty() ? "/" : session_)) << id
          << now << QVariantMap();
        bus_.send(s);
      }
      Reply(m, {});
      return true;
    }
    if (m.member() == "ChangeTrigger") {
      const QString trigger = m.arguments().value(1).toString();
      Log("ChangeTrigger id=" + id + " trigger=" + trigger);
      QDBusMessage s = QDBusMessage::createSignal(kPath, kShortcuts, "ShortcutsChanged");
      // The signal carries a list, here with just the one shortcut and its new trigger text.
      Shortcuts changed{{id, {{"trigger_description", trigger}}}};
      s << QVariant::fromValue(QDBusObjectPath(session_.isEmpty() ? "/" : session_))
        << QVariant::fromValue(changed);
      bus_.send(s);
      Reply(m, {});
      return true;
    }
    return false;
  }

  // Turns a unique bus name into a path element, which may hold neither colon nor dot: ":1.42"
  // becomes "1_42".
  static QString Sender(QString unique) {
    unique.remove(0, 1);
    unique.replace('.', '_');
    return unique;
  }
  static QString RequestPath(const QString &sender, const QString &token) {
    return kPath + "/request/" + Sender(sender) + "/" + token;
  }
  static QString SessionPath(const QString &sender, const QString &token) {
    return kPath + "/session/" + Sender(sender) + "/" + token;
  }

  void Reply(const QDBusMessage &m, const QList<QVariant> &values) {
    bus_.send(m.createReply(values));
  }

  // The answer comes a little after the call's reply, as from a desktop.
  void Respond(const QString &request, uint code, const QVariantMap &results) {
    // The lambda copies its arguments because the caller's locals are gone when the timer fires.
    // It needs the event loop running and this object still alive.
    QTimer::singleShot(20, [this, request, code, results] {
      QDBusMessage s =
          QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
      s << code << results;
      bus_.send(s);
    });
  }

  // The file is opened and closed for each line, so another process can read the line as soon as
  // this returns. If the file cannot be opened, the line is dropped.
  void Log(const QString &line) {
    QFile f(options_.log);
    if (f.open(QIODevice::Append | QIODevice::Text))
      f.write((line + "\n").toUtf8());
  }

  QDBusConnection bus_;
  Options options_;
  QString session_;
  Shortcuts bound_;
};

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Qt can put these types into messages only once they are registered, so this comes before the
  // object is served.
  qDBusRegisterMetaType<Shortcut>();
  qDBusRegisterMetaType<Shortcuts>();

  Options options;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString &a = args[i];
    // Empty when the option is the last argument.
    const QString value = i + 1 < args.size() ? args[i + 1] : QString();
    if (a == "--log") {
      options.log = value;
      ++i;
    } else if (a == "--refuse-bind") {
      options.refuseBind = true;
    } else if (a == "--refuse-session") {
      options.refuseSession = true;
    } else if (a == "--assign") {
      // Splits at the first equals sign only, so "rec=A=B" gives the id rec and the trigger "A=B".
      options.assigned.insert(value.section('=', 0, 0), value.section('=', 1));
      ++i;
    } else if (a == "--leave") {
      options.left.append(value);
      ++i;
    } else {
      std::fprintf(stderr, "qm_mock_portal: unknown argument %s\n", qPrintable(a));
      return 2;
    }
  }

  QDBusConnection bus = QDBusConnection::sessionBus();
  MockPortal portal(bus, options);
  // SubPath also brings in messages for paths below kPath, which a session's Close needs. The
  // object is registered before the name, so a client that sees the name finds the object there.
  if (!bus.registerVirtualObject(kPath, &portal, QDBusConnection::SubPath) ||
      !bus.registerService("org.freedesktop.portal.Desktop")) {
    std::fprintf(stderr, "qm_mock_portal: cannot serve on the session bus: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  std::printf("ready\n");
  // Standard output to a pipe is buffered, so without the flush a parent waiting for this line
  // would not get it while the loop runs.
  std::fflush(stdout);
  return app.exec();
}
