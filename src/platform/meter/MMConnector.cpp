/*
 * Passes captured buffers to the level meter, directly or through the event loop, and hands out
 * that meter's inbox; both ends are held as QPointers, so a deleted one reads as null.
 */
#include "platform/meter/MMConnector.h"

#include "platform/meter/MMLevel.h"
#include "platform/meter/MMWaveIn.h"

#include <QTimer>

#include <vector>

namespace platform {

TMMConnector::TMMConnector(QObject *AOwner) : QObject(AOwner) {}

TMMWaveIn *TMMConnector::Input() const { return FInput; }
void TMMConnector::SetInput(TMMWaveIn *Value) { FInput = Value; }
TMMLevel *TMMConnector::Level1() const { return FLevel1; }
void TMMConnector::SetLevel1(TMMLevel *Value) { FLevel1 = Value; }

std::shared_ptr<TMMPeakInbox> TMMConnector::Inbox() const {
  return FLevel1 != nullptr ? FLevel1->Inbox() : nullptr;
}

void TMMConnector::Process(std::span<const std::byte> Data, const WAVEFORMATEX &Format) {
  if (FLevel1 == nullptr)
    return;
  if (!FEnterIdle) {
    FLevel1->Process(Data, Format);
    return;
  }
  // The buffer goes back to the device at once; the meter gets a copy.
  QTimer::singleShot(0, this, [this, copy = std::vector<std::byte>(Data.begin(), Data.end()),
                               Format] {
    // The meter may have been deleted or replaced since the buffer was queued, so it is looked up
    // again; the copy goes to whichever is set now.
    if (FLevel1 != nullptr)
      FLevel1->Process(copy, Format);
  });
}

} // namespace platform
