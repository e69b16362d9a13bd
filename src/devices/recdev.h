#pragma once
// The device records of the catalogue: one TRecDev per measuring input
// (capture endpoint, serial or Bluetooth meter, DAQ board, Tamsel unit), and
// TOtherDevice for audio endpoints that are not meters.

#include "core/types.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// USB generation of a meter: chooses which calibration keys apply.
enum TUSBVersion : uint8_t { uv1, uv2, uv3, uvTamsel };

struct TCorrectionPair {
  double Freq = 0;        // Hz
  double Correction = 0;  // dB
};
using TCorrectionPairs = std::vector<TCorrectionPair>;
struct TFreqMinMax {
  double Min = 0;
  double Max = 0;
};

// Calibration arrays: [channel row 0..3][calibration slot 0..9].
constexpr int kCalRows = 4;
constexpr int kCalSlots = 10;
template <class T>
using TCalGrid = std::array<std::array<T, kCalSlots>, kCalRows>;
using TReferenceValue = TCalGrid<double>;
using TMixerValue = TCalGrid<double>;
using TCorrectionPairsValue = TCalGrid<TCorrectionPairs>;
using TCorrectionPairsCounters = TCalGrid<int32_t>;
using TFreqMinMaxValue = TCalGrid<TFreqMinMax>;
using TChannelIndex = std::array<int32_t, 10>;
using TCalFile = std::array<QString, 10>;

// A byte channel of a meter that delivers sample lines (serial LCD meter,
// Bluetooth meter). The concrete port classes derive from it; a record owns
// its port and destroying the record closes it.
class TMeterPort {
 public:
  virtual ~TMeterPort() = default;
};

class TOtherDevice {
 public:
  virtual ~TOtherDevice() = default;
  QString fullName;   // endpoint description (fixed texts for other kinds)
  QString Driver;     // endpoint identifier
  QString shortName;  // endpoint: device description; other kinds: see the scan
  QString Signature;  // endpoint: hardware identifier ("USB\VID_08BB&PID_2906..."); DAQ: "USB-1208LS"
  QString DSGuid;     // endpoint id (the platform's stable endpoint name)
  TUSBVersion USBVersion = uv1;
};

class TRecDev : public TOtherDevice {
 public:
  TRecDev();
  ~TRecDev() override;
  TRecDev(const TRecDev&) = delete;
  TRecDev& operator=(const TRecDev&) = delete;

  // The capture endpoint id every measuring part uses (the base field is the
  // one of the other-endpoint lists; both hold the same text for endpoints).
  bool rdValid = false;
  int32_t rdType = -1;
  int32_t Index = 0;
  int32_t tamselSensor = 0;  // sensor mask of the running measurement
  int32_t portNum = 0;       // serial: port number; DAQ: board number; Tamsel: unit number
  QString ShowName;          // Tamsel: the unit's name
  QString portName;          // serial: port name; Bluetooth: device name; Tamsel: the unit's port
  QString NumSer;            // Tamsel: serial number
  std::unique_ptr<TMeterPort> LCDPort;
  std::unique_ptr<TMeterPort> BTPort;
  std::array<TDevMode, 4> aMode{dmORMA_U1, dmORMA_U1, dmORMA_U1, dmORMA_U1};
  TReferenceValue referenceValue{};
  TMixerValue mixerValue{};
  TCorrectionPairsValue correctionPairsValue;
  TCorrectionPairsCounters correctionPairsCounters{};
  TFreqMinMaxValue freqMinMaxValue{};
  TChannelIndex channelIndex0{};
  TCalFile calFile0;
  TChannelIndex channelIndex1{};
  TCalFile calFile1;
  int32_t MixerID = -1;
  int32_t DestinationID = -1;
};

using RecDevListT = std::vector<std::unique_ptr<TRecDev>>;
using OtherDevListT = std::vector<std::unique_ptr<TOtherDevice>>;
