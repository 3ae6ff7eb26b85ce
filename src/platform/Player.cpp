#include "platform/Player.h"

#include "platform/pulse/PulsePlayer.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

// Set by the linker at the first byte of the executable's image.
extern "C" const char __executable_start;

namespace platform {
namespace {

using pulse::PlayProgress;
using pulse::PlayState;

// The level bar spans this many decibels below full scale.
constexpr double kLevelRangeDb = 60.0;
constexpr int kRefreshMs = 50;

std::string TimeText(std::uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu.%llu",
                static_cast<unsigned long long>(ms / 60000),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms / 100 % 10));
  return text;
}

// The text line of the display: the position, the length when the file
// tells it, and "Paused" while paused; empty while nothing is loaded.
std::string DisplayText(const PlayProgress &progress) {
  if (progress.state == PlayState::Idle)
    return {};
  std::string text = TimeText(progress.positionMs);
  if (progress.durationMs > 0)
    text += " / " + TimeText(progress.durationMs);
  if (progress.state == PlayState::Paused)
    text += "  Paused";
  return text;
}

// 0 to 1 along the bar; the bar shows sound only while it is heard.
double LevelFraction(const PlayProgress &progress) {
  if (progress.state != PlayState::Playing || progress.peak <= 0)
    return 0;
  const double db = 20.0 * std::log10(progress.peak);
  return std::clamp((db + kLevelRangeDb) / kLevelRangeDb, 0.0, 1.0);
}

// Drawn over the caller's display area, which keeps its own background and
// frame. The text line is also the widget's accessible name, so that screen
// readers and tests can read the position.
class PlayerDisplay final : public QWidget {
public:
  PlayerDisplay(QWidget *area, int width, int height,
                const pulse::PulsePlayer &player)
      : QWidget(area), player_(player) {
    setObjectName("PlayerDisplay");
    setGeometry(0, 0, width, height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &PlayerDisplay::Refresh);
    timer->start(kRefreshMs);
    show();
  }

private:
  void Refresh() {
    const PlayProgress progress = player_.Progress();
    const auto text = QString::fromStdString(DisplayText(progress));
    const double level = LevelFraction(progress);
    if (text == text_ && level == level_)
      return;
    if (text != text_)
      setAccessibleName(text);
    text_ = text;
    level_ = level;
    update();
  }

  void paintEvent(QPaintEvent *) override {
    if (text_.isEmpty())
      return;
    QPainter painter(this);
    const QRect inner = rect().adjusted(4, 3, -4, -4);
    painter.setPen(QColor(0x40, 0xE0, 0x40));
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, text_);
    const QRect track(inner.left(), inner.bottom() - 7, inner.width(), 8);
    painter.fillRect(track, QColor(0x10, 0x30, 0x10));
    const int lit = static_cast<int>(std::lround(track.width() * level_));
    if (lit > 0)
      painter.fillRect(QRect(track.left(), track.top(), lit, track.height()),
                       QColor(0x40, 0xE0, 0x40));
  }

  const pulse::PulsePlayer &player_;
  QString text_;
  double level_ = 0;
};

struct Library {
  std::unique_ptr<pulse::PulsePlayer> player;
  QPointer<PlayerDisplay> display;
};

Library &TheLibrary() {
  static Library library;
  return library;
}

const PlayerLibrary kPlayerLibrary{pvInitMp3,   pvGetMp3Info, pvPlayMp3,
                                   pvPauseMp3,  pvResumeMp3,  pvStopMp3,
                                   pvFreeMp3};
const PlayerLibrary *installed = nullptr;

} // namespace

HINSTANCE ModuleInstance() {
  return reinterpret_cast<HINSTANCE>(&__executable_start);
}

BOOL pvInitMp3(HINSTANCE, QWidget *display, int width, int height, int) {
  pvFreeMp3();
  Library &library = TheLibrary();
  library.player = std::make_unique<pulse::PulsePlayer>();
  if (display != nullptr)
    library.display = new PlayerDisplay(display, width, height, *library.player);
  return TRUE;
}

BOOL pvGetMp3Info(const char *path, int *freq, int *channels) {
  int rate = 0;
  int count = 0;
  const bool decodable = pulse::ReadSoundInfo(path, rate, count);
  if (freq != nullptr)
    *freq = rate;
  if (channels != nullptr)
    *channels = count;
  return decodable ? TRUE : FALSE;
}

BOOL pvPlayMp3(const char *path) {
  Library &library = TheLibrary();
  return library.player && library.player->Play(path) ? TRUE : FALSE;
}

BOOL pvPauseMp3() {
  if (auto &player = TheLibrary().player)
    player->Pause();
  return TRUE;
}

BOOL pvResumeMp3() {
  if (auto &player = TheLibrary().player)
    player->Resume();
  return TRUE;
}

BOOL pvStopMp3() {
  if (auto &player = TheLibrary().player)
    player->Stop();
  return TRUE;
}

BOOL pvFreeMp3() {
  Library &library = TheLibrary();
  // The display reads the player, so it goes first. The caller may already
  // have destroyed the area, and the display with it.
  delete library.display.data();
  library.player.reset();
  return TRUE;
}

const PlayerLibrary &CurrentPlayerLibrary() {
  return installed != nullptr ? *installed : kPlayerLibrary;
}

void InstallPlayerLibrary(const PlayerLibrary *library) { installed = library; }

std::optional<std::uint64_t> SoundDurationMs(std::string_view path) {
  return pulse::ReadSoundDurationMs(std::string(path).c_str());
}

} // namespace platform
