// Hot keys as the desktop portal's global shortcuts
// (org.freedesktop.portal.GlobalShortcuts on the session bus), for Wayland
// sessions and wherever an X11 grab is refused.
//
// The portal answers every request later, through a Response signal on a
// request object whose path the caller can know in advance; nothing here
// waits for it. The keys are bound together in one session: a key that is
// registered after the binding, or registered again after a refusal, closes
// the session and binds the whole set in a new one. The desktop may show the
// user a dialog and let them pick other keys: a key is Pending until the
// answer, then Active with the trigger the desktop reports, or Refused.
#include "platform/HotKeyBackend.h"

#include "platform/Messages.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

// Off unless QT_LOGGING_RULES turns it on ("quillmarsh.portal=true").
Q_LOGGING_CATEGORY(lcPortalHotKeys, "quillmarsh.portal", QtCriticalMsg)

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// A request the portal has not answered within this long counts as refused;
// only the binding, which may wait for the user, has no limit.
constexpr int kAnswerMs = 2000;
constexpr int kSessionAnswerMs = 10000;

} // namespace

// One shortcut as the portal's a(sa{sv}) carries it.
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &s) {
  argument.beginStructure();
  argument << s.id << s.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &s) {
  argument.beginStructure();
  argument >> s.id >> s.properties;
  argument.endStructure();
  return argument;
}

} // namespace platform

Q_DECLARE_METATYPE(platform::PortalShortcut)
Q_DECLARE_METATYPE(platform::PortalShortcuts)

namespace platform {
namespace {

// The trigger the program asks for, in the notation of the desktop's
// shortcut settings: modifiers and an XKB key name joined by "+".
QString PreferredTrigger(UINT modifiers, UINT vk) {
  QString trigger;
  if (modifiers & MOD_CONTROL)
    trigger += "CTRL+";
  if (modifiers & MOD_ALT)
    trigger += "ALT+";
  if (modifiers & MOD_SHIFT)
    trigger += "SHIFT+";
  if (modifiers & MOD_WIN)
    trigger += "LOGO+";
  if (vk >= VK_F1 && vk <= VK_F24)
    return trigger + QString("F%1").arg(vk - VK_F1 + 1);
  if (vk >= '0' && vk <= '9')
    return trigger + QChar(char(vk));
  if (vk >= 'A' && vk <= 'Z')
    return trigger + QChar(char(vk - 'A' + 'a'));
  return {};
}

// The session bus only where the session has one: with no address known,
// the bus library would try to start a bus of its own.
bool SessionBusKnown() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo(runtime + "/bus").exists();
}

QString SessionHandleOf(const QVariant &value) {
  if (value.canConvert<QDBusObjectPath>())
    return value.value<QDBusObjectPath>().path();
  return value.toString();
}

// Response(u response, a{sv} results): 0 is success, 1 cancelled by the
// user, 2 ended otherwise.
std::pair<uint, QVariantMap> ResponseOf(const QDBusMessage &answer) {
  const QList<QVariant> args = answer.arguments();
  if (args.size() < 2)
    return {2, {}};
  return {args[0].toUInt(), qdbus_cast<QVariantMap>(args[1])};
}

class Portal final : public QObject, public HotKeyBackend {
  Q_OBJECT
public:
  explicit Portal(QDBusConnection bus) : QObject(qApp), bus_(std::move(bus)) {
    // The slots take the whole message: QtDBus matches typed slot
    // parameters against a signal's signature only for the simplest types.
    bus_.connect(kService, kPath, kShortcuts, "Activated", this,
                 SLOT(OnActivated(QDBusMessage)));
    bus_.connect(kService, kPath, kShortcuts, "ShortcutsChanged", this,
                 SLOT(OnShortcutsChanged(QDBusMessage)));
    bind_.setSingleShot(true);
    // Keys registered one after another go to the portal in one binding.
    connect(&bind_, &QTimer::timeout, this, &Portal::Bind);
    answer_.setSingleShot(true);
    connect(&answer_, &QTimer::timeout, this, [this] {
      qCWarning(lcPortalHotKeys) << "the portal did not answer" << waitingOn_;
      Disconnect();
      waitingOn_.clear();
      RefuseAll();
    });
  }

  ~Portal() override { CloseSession(); }

  // Null without a session bus or where no portal with global shortcuts
  // answers on it.
  static Portal *Instance() {
    static QPointer<Portal> instance;
    static bool unanswered = false;
    if (instance)
      return instance;
    if (unanswered || QCoreApplication::instance() == nullptr || !SessionBusKnown())
      return nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
      return nullptr;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    get << kShortcuts << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kAnswerMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
      qCInfo(lcPortalHotKeys) << "no global shortcuts portal:" << reply.errorName()
                              << reply.errorMessage();
      // A portal that hangs would cost every later try the same wait.
      unanswered = reply.errorName() == "org.freedesktop.DBus.Error.NoReply";
      return nullptr;
    }
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    instance = new Portal(bus);
    return instance;
  }

  BOOL Register(HWND hwnd, int id, UINT modifiers, UINT vk,
                const HotKeyName &name) override {
    const QString trigger = PreferredTrigger(modifiers, vk);
    if (trigger.isEmpty() || Find(hwnd, id) != keys_.end())
      return FALSE;
    QString shortcut = QString::fromStdString(name.id);
    if (shortcut.isEmpty())
      shortcut = trigger;
    keys_.push_back({hwnd, id, modifiers, vk, shortcut,
                     QString::fromStdString(name.description), trigger,
                     HotKeyState::Pending, {}});
    bind_.start(0);
    return TRUE;
  }

  BOOL Unregister(HWND hwnd, int id) override {
    const auto it = Find(hwnd, id);
    if (it == keys_.end())
      return FALSE;
    keys_.erase(it);
    if (keys_.empty()) {
      bind_.stop();
      CloseSession();
    }
    return TRUE;
  }

  HotKeyState State(HWND hwnd, int id, std::string *trigger) const override {
    const auto it = std::ranges::find_if(
        keys_, [&](const Key &k) { return k.hwnd == hwnd && k.id == id; });
    if (it == keys_.end())
      return HotKeyState::Off;
    if (trigger)
      *trigger = it->trigger.toStdString();
    return it->state;
  }

private slots:
  void OnSessionCreated(const QDBusMessage &answer) {
    EndWait();
    const auto [response, results] = ResponseOf(answer);
    const QString session = SessionHandleOf(results.value("session_handle"));
    if (response != 0 || session.isEmpty()) {
      qCWarning(lcPortalHotKeys) << "the portal refused a session, response" << response;
      RefuseAll();
      return;
    }
    session_ = session;
    Bind();
  }

  void OnBound(const QDBusMessage &answer) {
    EndWait();
    const auto [response, results] = ResponseOf(answer);
    if (response != 0) {
      qCWarning(lcPortalHotKeys) << "the shortcuts were not bound, response" << response;
      RefuseAll();
      return;
    }
    const auto bound = qdbus_cast<PortalShortcuts>(results.value("shortcuts"));
    for (Key &k : keys_) {
      if (k.state != HotKeyState::Pending)
        continue;
      const auto it = std::ranges::find_if(
          bound, [&](const PortalShortcut &s) { return s.id == k.shortcut; });
      if (it == bound.end())
        SetState(k, HotKeyState::Refused, {});
      else
        SetState(k, HotKeyState::Active, it->properties.value("trigger_description").toString());
    }
  }

  // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
  void OnActivated(const QDBusMessage &signal) {
    const QList<QVariant> args = signal.arguments();
    if (args.size() < 2 || SessionHandleOf(args[0]) != session_)
      return;
    const QString shortcut = args[1].toString();
    for (const Key &k : keys_)
      if (k.shortcut == shortcut && k.state == HotKeyState::Active)
        PostMessage(k.hwnd, WM_HOTKEY, WPARAM(k.id),
                    LPARAM((k.vk << 16) | (k.modifiers & 0xFFFF)));
  }

  // The user changed a key in the desktop's settings.
  // ShortcutsChanged(o session_handle, a(sa{sv}) shortcuts)
  void OnShortcutsChanged(const QDBusMessage &signal) {
    const QList<QVariant> args = signal.arguments();
    if (args.size() < 2 || SessionHandleOf(args[0]) != session_)
      return;
    const auto shortcuts = qdbus_cast<PortalShortcuts>(args[1]);
    for (Key &k : keys_)
      for (const PortalShortcut &s : shortcuts)
        if (s.id == k.shortcut && k.state == HotKeyState::Active)
          SetState(k, HotKeyState::Active, s.properties.value("trigger_description").toString());
  }

private:
  struct Key {
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT vk;
    QString shortcut;
    QString description;
    QString preferred;
    HotKeyState state;
    QString trigger;
  };

  std::vector<Key>::iterator Find(HWND hwnd, int id) {
    return std::ranges::find_if(keys_,
                                [&](const Key &k) { return k.hwnd == hwnd && k.id == id; });
  }

  void SetState(Key &k, HotKeyState state, const QString &trigger) {
    if (k.state == state && k.trigger == trigger)
      return;
    k.state = state;
    k.trigger = trigger;
    PostMessage(k.hwnd, WM_HOTKEYSTATE, WPARAM(k.id), 0);
  }

  void RefuseAll() {
    for (Key &k : keys_)
      if (k.state == HotKeyState::Pending)
        SetState(k, HotKeyState::Refused, {});
  }

  // The path of the request object for a call made with this token, known
  // before the call so that its Response cannot come unheard.
  QString RequestPath(const QString &token) const {
    QString sender = bus_.baseService().mid(1);
    sender.replace('.', '_');
    return kPath + "/request/" + sender + "/" + token;
  }

  QString NextToken() { return QString("quillmarsh%1").arg(++tokens_); }

  // Calls a portal method whose answer comes as a Response on the request
  // object of handle_token; slot takes the answer.
  void Ask(const QString &method, QList<QVariant> arguments, QVariantMap options,
           const char *slot, int limitMs) {
    const QString token = NextToken();
    options.insert("handle_token", token);
    arguments.append(options);
    waitingOn_ = RequestPath(token);
    slot_ = slot;
    bus_.connect(kService, waitingOn_, kRequest, "Response", this, slot_);
    if (limitMs > 0)
      answer_.start(limitMs);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kAnswerMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher *w) {
              w->deleteLater();
              const QDBusPendingReply<QDBusObjectPath> reply = *w;
              if (reply.isError()) {
                qCWarning(lcPortalHotKeys) << method << "refused:" << reply.error().message();
                EndWait();
                RefuseAll();
                return;
              }
              // An older portal chooses the request path itself.
              const QString handle = reply.value().path();
              if (!waitingOn_.isEmpty() && handle != waitingOn_) {
                Disconnect();
                waitingOn_ = handle;
                bus_.connect(kService, waitingOn_, kRequest, "Response", this, slot_);
              }
            });
  }

  void Disconnect() {
    if (!waitingOn_.isEmpty())
      bus_.disconnect(kService, waitingOn_, kRequest, "Response", this, slot_);
  }

  void EndWait() {
    answer_.stop();
    Disconnect();
    waitingOn_.clear();
  }

  // Binds every key in a session of its own; one earlier binding's session
  // is closed first, since a session is bound once.
  void Bind() {
    if (!waitingOn_.isEmpty()) {
      // The answer in flight is taken first; its handler binds again.
      bind_.start(50);
      return;
    }
    if (std::ranges::none_of(keys_, [](const Key &k) { return k.state == HotKeyState::Pending; }))
      return;
    if (bound_)
      CloseSession();
    if (session_.isEmpty()) {
      Ask("CreateSession", {}, {{"session_handle_token", NextToken()}},
          SLOT(OnSessionCreated(QDBusMessage)), kSessionAnswerMs);
      return;
    }
    PortalShortcuts shortcuts;
    for (const Key &k : keys_)
      shortcuts.append({k.shortcut,
                        {{"description", k.description}, {"preferred_trigger", k.preferred}}});
    bound_ = true;
    // No limit: the desktop may wait for the user to choose.
    Ask("BindShortcuts",
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts),
         QString()},
        {}, SLOT(OnBound(QDBusMessage)), 0);
  }

  void CloseSession() {
    if (session_.isEmpty())
      return;
    // Waited for, briefly, so that a close at the program's exit still
    // reaches the portal.
    const QDBusMessage reply = bus_.call(
        QDBusMessage::createMethodCall(kService, session_, kSession, "Close"),
        QDBus::Block, kAnswerMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
      qCInfo(lcPortalHotKeys) << "closing the session:" << reply.errorMessage();
    session_.clear();
    bound_ = false;
  }

  QDBusConnection bus_;
  std::vector<Key> keys_;
  QString session_;
  bool bound_ = false;
  QTimer bind_;
  QTimer answer_;
  QString waitingOn_;
  const char *slot_ = nullptr;
  int tokens_ = 0;
};

} // namespace

HotKeyBackend *PortalHotKeys() { return Portal::Instance(); }

} // namespace platform

#include "HotKeys-portal.moc"
