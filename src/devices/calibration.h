#pragma once
// Calibration: the built-in calibration text, its loader into the device
// records, the look-ups the measuring code uses (reference value, mixer value,
// frequency correction), the acquisition parameters of each page mode and the
// Magnum correction table.
//
// Everything here runs on the user-interface thread; the measurement thread
// only reads what LoadCalibration left behind, after it finished.

#include "core/types.h"
#include "devices/recdev.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace devices {

// --- acquisition parameters -------------------------------------------------
// The main pair (capture, Tamsel input, FFT length), the Bluetooth meter's
// pair and the serial meter's pair. The configuration page sets the main pair
// to 22050 / 256 for its level meters; SetAcquisitionParams sets them for
// measuring.
extern int AcqSampleRate;
extern int AcqBlockSize;
extern int WirelessSampleRate;
extern int WirelessBlockSize;
extern int LcdSampleRate;
extern int LcdBlockSize;

void SetAcquisitionParams(TPageMode mode);

// --- the calibration text ---------------------------------------------------
// A correction table never holds more pairs than this.
constexpr int kMaxCorrectionPairs = 44100;

// The built-in text, as lines.
const QStringList& InternalCalibrationLines();
// Calibration slot of a section name ("ORMA_U1" 0 ... "TAMSEL_AC_DC" 9),
// compared ignoring case; any other name is slot 0.
int CalibrationSlotOfName(const QString& sectionName);
// Key names of a generation (empty for uvTamsel, which reads nothing).
struct CalibrationKeys {
  QString reference;
  QString mixer;
  QString table;
};
CalibrationKeys CalibrationKeysOf(TUSBVersion generation);

// One section (header line first) into one record's slot, with the values of
// the Windows generation `winKey` ("WIN8" ...). Every row gets the same values.
void LoadDeviceCalibration(const QStringList& sectionLines, TRecDev& rec, int slot, const QString& winKey);
// Every section of `lines` into every record of `list`.
void LoadCalibrationText(const QStringList& lines, RecDevListT& list, const QString& winKey);

// --- pages --------------------------------------------------------------------
// What a measurement page hands to LoadCalibration: its mode, its channel
// count and the bin tables of its channel panels (null where a panel has
// none). The loader sizes and fills the tables.
struct CalibrationPage {
  TPageMode activeMode = pmNone;
  int channelCount = 1;
  std::array<TCorrectionPairs*, 4> accumFFTPairs{};   // per bin: centre frequency and correction
  std::array<TCorrectionPairs*, 4> accumFFTHybrid{};  // per bin of the 16384-point hybrid transform: frequency
};

// Parses the built-in text into every device record, sets the acquisition
// parameters for the page's mode (pmNone without a page) and fills the page's
// bin tables.
void LoadCalibration(CalibrationPage* page);

// --- look-ups -------------------------------------------------------------------
// The reference value a channel (row) of a record measures with in a page mode.
double GetReferenceValue(const TRecDev* rec, int slot, int row, TPageMode mode);
// The capture volume (row 0) of a slot; 50.0 when it cannot be read.
double GetDevMixerValue(const TRecDev* rec, int slot);
// The correction in dB at `freq` Hz for the selected device; 0 without a page
// (no mode) or without a selected device.
double GetCorrection(int row, double freq, std::optional<TPageMode> pageMode);
// The table part of GetCorrection: the correction of one table of a record.
double TableCorrection(const TRecDev& rec, int row, int slot, double freq);
// Binary search for the pairs around x in the first `count` pairs of a table.
void FindBracket(const TCorrectionPairs& pairs, int count, double x, TCorrectionPair* lo, TCorrectionPair* hi);

// --- Magnum corrections ---------------------------------------------------------
// 111 corrections in dB for the whole frequencies 10 ... 120 Hz.
extern std::array<float, 111> MagnumTable;
const QStringList& MagnumLines();
// Fills MagnumTable from the built-in text (once at start-up).
void LoadMagnum();
// Fills MagnumTable from a JSON text (keys "10" ... "120"); false on a parse error.
bool LoadMagnumFromText(const QString& text);
// The Magnum correction of a whole frequency; 0 outside 10 ... 120.
double MagnumCorrection(int freq);
// A page's calibration-type selector changed (item 0 the classic type, item 1
// "Magnum"): the choice is stored as "calibration-type" in the value store,
// except on a league-class page (pmCustom), whose class decides. True when
// item 1 is chosen (the page then shows the Magnum marks where its Magnum
// panel is visible).
bool OnMagnumChange(TPageMode pageMode, int itemIndex);

}  // namespace devices
