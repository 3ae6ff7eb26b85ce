// The main window's recording source: the line list and the volume track bar
// on the mixer's recording destination (destination 1), and the level meter
// fed by a second, small capture of the same input.
#include "app/MainFrm.h"

#include "app/HealthIndicator.h"
#include "common/PubUnit.h"
#include "mixer/AMixer.h"
#include "platform/MessageBox.h"
#include "platform/meter/MMConnector.h"
#include "platform/meter/MMDesigner.h"
#include "platform/meter/MMLevel.h"
#include "platform/meter/MMWaveIn.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QStyle>
#include <QSlider>

#include <algorithm>
#include <cstring>
#include <string>

namespace qm {
namespace {

// The mixer's destination that records.
constexpr int kRecordingDestination = 1;

struct LineVolume {
  bool Read = false;
  int Left = -1;
  int Right = -1;
};

// A source line's volume on the recording destination, the first channel in
// Left (both alike on a mono line).
LineVolume ReadLineVolume(TAudioMixer &mixer, int connection) {
  LineVolume v;
  int Mute = -1;
  bool Stereo = false;
  bool VolumeDisabled = false;
  bool MuteDisabled = false;
  bool IsSelect = false;
  v.Read = mixer.GetLineVolume(kRecordingDestination, connection, v.Left, v.Right, Mute,
                               Stereo, VolumeDisabled, MuteDisabled, IsSelect);
  return v;
}

} // namespace

void TMainForm::ConnectRecordingSource() {
  Mixer = new TAudioMixer(this);
  Mixer->setObjectName("Mixer");
  Mixer->SetOnControlChange([this](QObject *Sender, int MixerH, int ID) {
    MixerControlChange(Sender, MixerH, ID);
  });
  Mixer->SetOnLineChange([this](QObject *, int, int) { MixerLineChange(); });

  // Only a choice made by the user runs the handler; the index set by
  // program does not.
  ComboBoxChangeHandler = connect(ComboBox, &QComboBox::activated, this,
                                  [this] { LineChosen(); });
  // Every change of the position, by program or by the user, runs the
  // handler once the value is applied. A user action that leaves the
  // position where it was changes no value, so it runs the handler itself;
  // so does a press and release of the thumb that did not move it.
  connect(TrackBar, &QSlider::valueChanged, this, [this] { TrackBarChange(); });
  connect(TrackBar, &QSlider::actionTriggered, this, [this] {
    if (TrackBar->sliderPosition() == TrackBar->value())
      TrackBarChange();
  });
  connect(TrackBar, &QSlider::sliderPressed, this,
          [this] { ThumbPressedAt = TrackBar->value(); });
  connect(TrackBar, &QSlider::sliderReleased, this, [this] {
    if (TrackBar->value() == ThumbPressedAt)
      TrackBarChange();
  });

  WaveIn = new platform::TMMWaveIn(this);
  WaveIn->setObjectName("WaveIn");
  MMConnector1 = new platform::TMMConnector(this);
  MMConnector1->setObjectName("MMConnector1");
  MMLevel2 = new platform::TMMLevel(Panel1);
  MMLevel2->setObjectName("MMLevel2");
  MMLevel2->setAccessibleName("Input level");
  MMLevel2->setAccessibleDescription("The level of the input while a recording runs");
  HealthLamps = new THealthIndicator(Panel1);
  HealthLamps->setObjectName("HealthLamps");
  auto *fill = new QHBoxLayout(Panel1);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->setSpacing(0);
  fill->addWidget(MMLevel2, 1);
  fill->addWidget(HealthLamps);

  WaveIn->SetOutput(MMConnector1);
  MMConnector1->SetInput(WaveIn);
  MMConnector1->SetLevel1(MMLevel2);
  MMConnector1->SetEnterIdle(false);

  MMLevel2->Bar1Color = Qt::green;            // lime
  MMLevel2->Bar2Color = Qt::yellow;
  MMLevel2->Inactive1Color = Qt::darkGreen;   // green
  MMLevel2->Inactive2Color = Qt::darkYellow;  // olive
  MMLevel2->Point2 = 75;
  MMLevel2->Channel = platform::chRight;
  MMLevel2->PeakSpeed = 1;
  MMLevel2->DecayMode = platform::dmStepUp;
  MMLevel2->Decay = 6;
  MMLevel2->Tag2 = 0;
  MMLevel2->Bevel.BevelInner = platform::bvLowered;
  MMLevel2->Bevel.BevelOuter = platform::bvRaised;
  MMLevel2->Bevel.BevelWidth = 1;
  MMLevel2->Bevel.BorderLine = false;
  MMLevel2->Bevel.BorderWidth = 2;
  MMLevel2->Bevel.BorderSpace = 2;
  MMLevel2->Bevel.BorderSpaceColor = Qt::black;
  // The border, highlight and shadow keep the system's button colours, which
  // the meter takes from the palette as it draws.

  MMDesigner1 = new platform::TMMDesigner(this);
  MMDesigner1->setObjectName("MMDesigner1");
  MMDesigner1->SetUpdate(false);
  MMDesigner1->SetRuntimeHeight(-1);
}

// The line list, filled once from the recording destination's sources in
// the mixer's order, so that an entry's index is its source index.
void TMainForm::SetUpLineList() {
  if (Mixer->DeviceCount() < 1) {
    disconnect(ComboBoxChangeHandler);
    platform::MessageBoxA(this, "No mixer present in the system !", "Error",
                          platform::MB_OK | platform::MB_ICONERROR);
    return;
  }
  ComboBox->clear();
  // A mixer without a recording destination leaves the list empty.
  const TMixerDestination *recording =
      Mixer->Destinations()->Item(kRecordingDestination);
  if (recording == nullptr)
    return;
  AddLineNames(*recording);
  if (ComboBox->count() > 0) {
    // Setting the index runs no handler; the line's volume is shown here.
    ComboBox->setCurrentIndex(0);
    ComboBoxChange();
  }
}

// Adds the names of the recording destination's sources past those listed,
// so that an entry's index stays its source index.
void TMainForm::AddLineNames(const TMixerDestination &recording) {
  for (int i = ComboBox->count(); i < recording.Connections.Count(); ++i) {
    const char *name = recording.Connections.Item(i)->LineInfo.szName;
    ComboBox->addItem(QString::fromUtf8(
        name, qsizetype(strnlen(name, platform::MIXER_LONG_NAME_CHARS))));
  }
  // The box may cut a long name short; its list shows every name whole,
  // also in a style that does not widen the list to its entries itself.
  QAbstractItemView *lines = ComboBox->view();
  const QFontMetrics metrics(lines->font());
  int widest = 0;
  for (int i = 0; i < ComboBox->count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(ComboBox->itemText(i)));
  lines->setMinimumWidth(widest + 2 * metrics.averageCharWidth() + 2 * lines->frameWidth() +
                         lines->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// The mixer added lines (a device plugged in while the program runs): they
// join the end of the list; the entries there keep their places.
void TMainForm::MixerLineChange() {
  if (Mixer->DeviceCount() < 1)
    return;
  if (const TMixerDestination *recording =
          Mixer->Destinations()->Item(kRecordingDestination))
    AddLineNames(*recording);
}

// Shows the chosen line's volume (the first channel). A line without a
// volume control reads -1, which the track bar takes as 0. Only a moved
// position writes to the mixer, through TrackBarChange.
void TMainForm::ComboBoxChange() {
  TrackBar->setValue(ReadLineVolume(*Mixer, ComboBox->currentIndex()).Left);
}

// The user chose a line: it shows its volume and is the recording source at
// once. A thumb that moves writes both through TrackBarChange; one that stays
// where it is writes them all the same, as a use of the track bar would.
void TMainForm::LineChosen() {
  const int shown = TrackBar->value();
  ComboBoxChange();
  if (TrackBar->value() == shown)
    TrackBarChange();
}

// Both channels take the position; mute 1 selects the line as the recording
// source (or sets the line's own mute where it has one). A failed write is
// not reported.
void TMainForm::TrackBarChange() {
  Mixer->SetLineVolume(kRecordingDestination, ComboBox->currentIndex(),
                       TrackBar->value(), TrackBar->value(), 1);
}

// Any control changed, by this program or another: the track bar follows the
// shown line. A moved thumb writes the value back, which is reported again;
// the chain ends when the value read equals the position.
void TMainForm::MixerControlChange(QObject *, int, int) { ComboBoxChange(); }

// A line without a volume control reads -1, which is no volume of 0.
bool TMainForm::ChosenLineAtVolumeZero() {
  if (Mixer->DeviceCount() < 1 || ComboBox->currentIndex() < 0)
    return false;
  const LineVolume v = ReadLineVolume(*Mixer, ComboBox->currentIndex());
  return v.Read && v.Left == 0 && v.Right == 0;
}

bool TMainForm::MeterSystem() {
  const std::string system = OSVersionName();
  return system == "XP" || system == "2000";
}

void TMainForm::StartMeterInput() { WaveIn->Start(); }

void TMainForm::StopMeterInput() { WaveIn->Stop(); }

void TMainForm::CloseMeterInput() { WaveIn->Close(); }

} // namespace qm
