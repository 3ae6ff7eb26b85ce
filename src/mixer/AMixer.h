// The audio mixer component: opens one of the system's mixer devices, reads
// its tree of lines once (destinations, the sources connected to each, and
// every line's controls), reads and sets a line's volume and its mute or
// selection state, and passes on the device's change notifications. Source
// lines the device adds later (a device plugged in) join the end of their
// destination's connections before the line change is passed on.
#pragma once

#include "platform/Messages.h"
#include "platform/Mixer.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class TAudioMixer;

// Sender is the component, MixerH the mixer handle, ID the line identifier
// of a line change or the control identifier of a control change.
using TMixerChange = std::function<void(QObject *Sender, int MixerH, int ID)>;

// An ordered list of untyped element pointers. When OnFreeItem is set, Clear
// hands it every element in index order before emptying the list.
class TPointerList {
public:
  using TFreeItem = std::function<void(void *Item)>;

  TPointerList() = default;
  virtual ~TPointerList();
  TPointerList(const TPointerList &) = delete;
  TPointerList &operator=(const TPointerList &) = delete;

  void Add(void *Item);
  // Nothing when Index is outside 0 to Count minus 1.
  void *Item(int Index) const;
  int Count() const;
  void Clear();

  TFreeItem OnFreeItem;

private:
  std::vector<void *> FList;
};

// The controls of one line, in the device's order. The list points into
// ControlRecords and owns nothing.
class TMixerControls {
public:
  TMixerControls(TAudioMixer *AMixer, const platform::MIXERLINE &ALine);
  virtual ~TMixerControls();
  TMixerControls(const TMixerControls &) = delete;
  TMixerControls &operator=(const TMixerControls &) = delete;

  platform::MIXERCONTROL *Item(int Index) const;
  int Count() const;
  // Reads the line's controls again (a list control's item count grows with
  // the lines it lists).
  void Reload(TAudioMixer *AMixer, const platform::MIXERLINE &ALine);

private:
  std::vector<platform::MIXERCONTROL> ControlRecords;
  TPointerList FControls;
};

// One source line.
class TMixerConnection {
public:
  TMixerConnection(TAudioMixer *AMixer, const platform::MIXERLINE &ALine);
  virtual ~TMixerConnection();
  TMixerConnection(const TMixerConnection &) = delete;
  TMixerConnection &operator=(const TMixerConnection &) = delete;

  TAudioMixer *OwnerMixer;
  platform::MIXERLINE LineInfo;
  TMixerControls Controls;
};

// The source lines of one destination in source-index order; owns them.
class TMixerConnections {
public:
  TMixerConnections(TAudioMixer *AMixer, const platform::MIXERLINE &ADestination);
  virtual ~TMixerConnections();
  TMixerConnections(const TMixerConnections &) = delete;
  TMixerConnections &operator=(const TMixerConnections &) = delete;

  TMixerConnection *Item(int Index) const;
  int Count() const;
  // Adds the destination's sources past those already held, in order.
  void AddNew(TAudioMixer *AMixer, const platform::MIXERLINE &ADestination);

  TAudioMixer *OwnerMixer;

private:
  void DoFreeItem(void *Item);

  TPointerList FConnections;
};

// One destination line. Its Connections are built before its Controls and
// destroyed after them.
class TMixerDestination {
public:
  TMixerDestination(TAudioMixer *AMixer, const platform::MIXERLINE &ALine);
  virtual ~TMixerDestination();
  TMixerDestination(const TMixerDestination &) = delete;
  TMixerDestination &operator=(const TMixerDestination &) = delete;

  // The device added source lines: they join the end of Connections, and
  // the controls (the selection list among them) are read again.
  void LinesAdded();

  TAudioMixer *OwnerMixer;
  platform::MIXERLINE LineInfo;
  TMixerConnections Connections;
  TMixerControls Controls;
};

// The destination lines of the open device in destination-index order; owns
// them. Made without a mixer it is empty.
class TMixerDestinations {
public:
  TMixerDestinations();
  explicit TMixerDestinations(TAudioMixer *AMixer);
  virtual ~TMixerDestinations();
  TMixerDestinations(const TMixerDestinations &) = delete;
  TMixerDestinations &operator=(const TMixerDestinations &) = delete;

  TMixerDestination *Item(int Index) const;
  int Count() const;

private:
  void DoFreeItem(void *Item);

  TPointerList FDestinations;
};

class TAudioMixer : public QObject {
public:
  // Counts the devices and opens device 0 when there is one.
  explicit TAudioMixer(QObject *AOwner = nullptr);
  ~TAudioMixer() override;

  int DeviceCount() const { return FDeviceCount; }
  // The line tree of the open device; empty when none is open.
  TMixerDestinations *Destinations() const { return FDestinations.get(); }
  platform::HMIXER MixerHandle() const { return FMixerHandle; }

  // Connection -1 addresses the destination line itself.
  bool GetLineVolume(int Destination, int Connection, int &Left, int &Right,
                     int &Mute, bool &Stereo, bool &VolumeDisabled,
                     bool &MuteDisabled, bool &IsSelect);
  // -1 in Left or Mute leaves that part unchanged; -1 in Right gives the
  // second channel the value of Left.
  bool SetLineVolume(int Destination, int Connection, int Left, int Right, int Mute);

  platform::DWORD DriverVersion() const { return FDriverVersion; }
  platform::WORD ProductId() const { return FProductId; }
  int NumberOfLine() const { return FNumberOfLine; }
  const std::string &Manufacturer() const { return FManufacturer; }
  const std::string &ProductName() const { return FProductName; }
  int MixerId() const { return FMixerId; }
  // Closes the open device and opens device Value; ignored when Value is
  // not a device index.
  void SetMixerId(int Value);
  const TMixerChange &OnLineChange() const { return FOnLineChange; }
  void SetOnLineChange(TMixerChange Value) { FOnLineChange = std::move(Value); }
  const TMixerChange &OnControlChange() const { return FOnControlChange; }
  void SetOnControlChange(TMixerChange Value) { FOnControlChange = std::move(Value); }

private:
  void CloseMixer();
  platform::LRESULT CallbackProc(platform::UINT Msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam);

  platform::MessageWindow *CallbackWindow = nullptr; // a child of this object
  std::unique_ptr<TMixerDestinations> FDestinations;
  int FDeviceCount = 0;
  platform::HMIXER FMixerHandle = 0;
  int FMixerId = -1;
  platform::MIXERCAPS Caps{};
  platform::DWORD FDriverVersion = 0;
  std::string FManufacturer;
  platform::WORD FProductId = 0;
  int FNumberOfLine = 0;
  std::string FProductName;
  TMixerChange FOnLineChange;
  TMixerChange FOnControlChange;
};

} // namespace qm
