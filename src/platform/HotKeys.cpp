// The global atom table, and the choice of the service that carries each
// hot key.
#include "platform/HotKeys.h"

#include "platform/HotKeyBackend.h"

#include <QGuiApplication>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
namespace {

// ---- Atoms ----------------------------------------------------------------

constexpr std::size_t kAtomCount = 0x10000 - MAXINTATOM;
constexpr std::size_t kMaxAtomName = 255;

struct AtomEntry {
  std::string name;
  int references;
};

struct AtomTable {
  std::mutex mutex;
  // Entry i stands for atom 0xC000 + i, so a deleted entry is emptied in place; erasing it would
  // renumber the atoms after it.
  std::vector<std::optional<AtomEntry>> entries;
};

AtomTable &atoms() {
  static AtomTable t;
  return t;
}

bool SameName(std::string_view a, std::string_view b) {
  // The bytes are taken as unsigned because std::tolower is undefined for negative values other
  // than EOF.
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

// ---- The service of each key ----------------------------------------------

using KeyOf = std::pair<HWND, int>;

// Hot keys are registered and released on the GUI thread only.
std::map<KeyOf, HotKeyName> &names() {
  // Unregistering leaves the name here, so a key registered again under the same window and id
  // keeps it.
  static std::map<KeyOf, HotKeyName> n;
  return n;
}
std::map<KeyOf, HotKeyBackend *> &carriers() {
  // Holds a key from its successful Register, even while it is still Pending, until
  // UnregisterHotKey. The back ends are not owned here.
  static std::map<KeyOf, HotKeyBackend *> c;
  return c;
}

bool &lastTaken() {
  static bool taken = false;
  return taken;
}

// A Wayland session, also for a program on XWayland: there an X11 grab hears
// keys only while one of the session's X11 windows has the focus.
bool WaylandSession() {
  if (QGuiApplication::platformName().startsWith("wayland"))
    return true;
  // On XWayland Qt's platform name is not a Wayland one, so the environment has to tell.
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         qgetenv("XDG_SESSION_TYPE") == "wayland";
}

// The services to try, in order.
std::vector<HotKeyBackend *> Candidates() {
  std::vector<HotKeyBackend *> order;
  if (WaylandSession())
    order = {PortalHotKeys(), X11HotKeys()};
  else
    order = {X11HotKeys(), PortalHotKeys()};
  std::erase(order, nullptr);
  return order;
}

} // namespace

ATOM GlobalAddAtomA(std::string_view name) {
  if (name.empty() || name.size() > kMaxAtomName)
    return 0;
  auto &t = atoms();
  std::lock_guard lock(t.mutex);
  // The whole table is searched before a free slot is taken; otherwise a name stored behind a
  // freed slot would get a second atom.
  for (std::size_t i = 0; i < t.entries.size(); ++i)
    if (t.entries[i] && SameName(t.entries[i]->name, name)) {
      ++t.entries[i]->references;
      return ATOM(MAXINTATOM + i);
    }
  // The lowest freed slot goes first: with 0xC000 deleted and 0xC001 in use, the next new name
  // gets 0xC000. The table grows only when no slot is free, up to 0x4000 entries, the last being
  // atom 0xFFFF.
  auto slot = std::ranges::find_if(
      t.entries, [](const auto &e) { return !e.has_value(); });
  if (slot == t.entries.end()) {
    if (t.entries.size() == kAtomCount)
      return 0;
    slot = t.entries.emplace(t.entries.end());
  }
  *slot = AtomEntry{std::string(name), 1};
  return ATOM(MAXINTATOM + (slot - t.entries.begin()));
}

ATOM GlobalDeleteAtom(ATOM atom) {
  auto &t = atoms();
  std::lock_guard lock(t.mutex);
  if (atom < MAXINTATOM)
    return atom;
  const std::size_t i = atom - MAXINTATOM;
  if (i >= t.entries.size() || !t.entries[i])
    return atom;
  if (--t.entries[i]->references == 0)
    t.entries[i].reset();
  return 0;
}

void NameHotKey(HWND hwnd, int id, HotKeyName name) {
  names()[{hwnd, id}] = std::move(name);
}

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  lastTaken() = false;
  if (carriers().contains({hwnd, id}))
    return FALSE;
  const auto named = names().find({hwnd, id});
  const HotKeyName name = named != names().end() ? named->second : HotKeyName{};
  for (HotKeyBackend *backend : Candidates()) {
    if (backend->Register(hwnd, id, modifiers, vk, name)) {
      carriers()[{hwnd, id}] = backend;
      lastTaken() = false;
      return TRUE;
    }
    // One back end reporting the key as taken is enough, even if the next fails for another
    // reason; a later success clears the flag again.
    lastTaken() = lastTaken() || backend->Taken();
  }
  return FALSE;
}

bool HotKeyTakenByAnotherClient() { return lastTaken(); }

BOOL UnregisterHotKey(HWND hwnd, int id) {
  const auto it = carriers().find({hwnd, id});
  if (it == carriers().end())
    return FALSE;
  HotKeyBackend *backend = it->second;
  // The entry goes before the back end is asked, so the key counts as Off here even when
  // Unregister returns FALSE. The pointer is copied first because erasing invalidates the
  // iterator.
  carriers().erase(it);
  return backend->Unregister(hwnd, id);
}

HotKeyState QueryHotKey(HWND hwnd, int id, std::string *trigger) {
  // Cleared up front so that a key without a carrier does not leave the caller's old text in
  // place.
  if (trigger)
    trigger->clear();
  const auto it = carriers().find({hwnd, id});
  return it == carriers().end() ? HotKeyState::Off
                                : it->second->State(hwnd, id, trigger);
}

bool HotKeyServiceAvailable() { return !Candidates().empty(); }

} // namespace platform
