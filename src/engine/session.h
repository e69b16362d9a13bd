#pragma once
// The measuring session: every decision around one measurement that is not
// about widgets. The page's Start/Stop/Reset buttons and `varnaby-cli
// measure` both call this unit, so what a referee sees and what the command
// prints follow the same rules.
//
// The pieces, in the order a measurement meets them:
//
//   CompatiblePageAndDevMode   does the chosen device suit the page's mode
//                              (with its hybrid mode and channel count)?
//   HybridSelectorItems,       the hybrid box: which items it lists, which one
//   HybridItemOfClass,         a league class selects, and what the chosen
//   UpdateHybrid               text means (HybridMode, HybridChannels).
//   MeasureLimitFromText, CountDownOf, StartChannelCount, PowerLimitFromText,
//   AvgPeriodFromText, BluetoothBlockOf, StartReferenceValue, PlanHybridItems
//                              the start parameters, each from the texts the
//                              page's boxes hold (never from a widget).
//   FinalizeMeasure            the end of a run: end states per mode, the
//                              "RESULT" records, the All Around SPL mean, the
//                              tone-counter class check and the messages to
//                              show, returned as data (nothing is shown here).
//   ResetChannels              the channel state changes of a reset.
//
// Stop reasons (TMeasureEngine::StopReason) are the values of TStopReason.
// srDeviceFailed is ours: a run that ended because its device failed is
// never a result.
//
// All of it runs on the user-interface thread (or the command line's only
// thread) while no measurement thread is running, except ResetChannels,
// which may run during a measurement exactly as the Reset button allows.

#include "core/types.h"
#include "engine/engine.h"
#include "engine/enginestate.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class TRecDev;

enum TStopReason : int {
  srNormal = 0,        // ran to its limit, or stopped without a limit
  srMixerFailed = 1,   // the capture volume could not be set at Start
  srPremature = 2,     // stopped before the limit (Stop, event window, RealSPL)
  srClosing = 3,       // the station is being closed (Ctrl+F4)
  srMixerChanged = 4,  // the master volume changed while measuring
  srIncompatible = 5,  // the device does not suit the page
  srDeviceFailed = 6,  // the device failed (open error, unplugged, silent)
};

constexpr int kNoMeasureLimit = 2147483647;

// What the fit rules need to know of a Tamsel unit: its sensor counts.
// Counts of a missing unit are all 0.
struct TTamselSensorCounts {
  int spl = 0;
  int rta = 0;
  int power = 0;
};

// ---------------------------------------------------------------------------
// Device and mode fit

// True when device model `dev` (with the Tamsel unit's counts when it is
// dmTAMSEL) suits a page of active mode `mode` measuring `channels`
// channels with hybrid mode `hybrid`. Asking the user is the page's part.
bool CompatiblePageAndDevMode(TPageMode mode, TDevMode dev, const TTamselSensorCounts& tamsel, int channels,
                              THybridMode hybrid);

// ---------------------------------------------------------------------------
// Hybrid box

// The box shows only on pages of these active modes.
bool HybridSelectorShown(TPageMode active);
// The items of the box ("none" first), for the page's device.
QStringList HybridSelectorItems(TPageMode active, TDevMode dev, const TTamselSensorCounts& tamsel);
// The item a league class with hybrid mode `hm` selects.
QString HybridItemOfClass(THybridMode hm);
// `wanted` when the box lists it, else "none".
QString HybridSelection(const QStringList& items, const QString& wanted);
// The tone-counter check box shows on these pages.
bool PeakCounterShown(TPageMode active);

struct THybridChoice {
  THybridMode mode = hmNONE;
  int channels = 0;  // HybridChannels
};
// HybridMode and HybridChannels from the box's text; `shownChannels` is the
// page's channel count now shown.
THybridChoice UpdateHybrid(TPageMode active, bool boxShown, const QString& text, const TTamselSensorCounts& tamsel,
                           int shownChannels);

// ---------------------------------------------------------------------------
// Start parameters

// The measure-period text as seconds; anything that is not a positive whole
// number ("none", "abc", "0") is no limit.
int MeasureLimitFromText(const QString& text);
// Count-down seconds of a page (by the page's own Mode).
int CountDownOf(TPageMode pageMode);
// The channel count of the run: min(channel index + 1, AvailChannels), 1
// without a selection (index < 0); twice HybridChannels for hmWIND_SPL.
int StartChannelCount(int channelIndex, int availChannels, THybridMode hybrid, int hybridChannels);
// A power-limit box as watts; -1 when it is not a whole number.
int PowerLimitFromText(const QString& text);
// The AVG period box as a whole number; 1 when it is not.
int AvgPeriodFromText(const QString& text);
// A whole number from a box, or `fallback`.
int WholeNumberOr(const QString& text, int fallback);
// The channel timers count down only when asked to and a limit is set.
bool CountDownDisplay(bool countDownChecked, int limit);

// The Bluetooth meter's block settings for the mode: sample rate and FFT
// size; {0, 0} for modes that leave them alone.
struct TBluetoothBlock {
  int sampleRate = 0;
  int fftSize = 0;
};
TBluetoothBlock BluetoothBlockOf(TPageMode active);

// The reference value channel row `row` measures with. Unlike the plain
// look-up it reports failure (no device record for a device model, a row
// beyond the calibration grid, a value that is not a number) instead of
// giving 0, so Start can refuse to measure against a wrong reference.
// No device (dmNONE) measures against 0.
bool StartReferenceValue(const TRecDev* rec, TDevMode dev, int row, TPageMode mode, double* value, QString* error);

// Clears the out-of-class and out-of-frequency flags of every channel (Start).
void ClearStartFlags(TMeasureEngine& engine);

// Hybrid items of a run (the thread's AddHybridItem takes each).
struct THybridItemPlan {
  int panel = 0;
  THybridMode mode = hmNONE;
  int octaveIndex = 0;
  int fMin = 10;
  int fMax = 22000;
  int ampMin = 0;
  int ampMax = 0;
};
// The SQL hybrid's boxes as texts, with the two amplitude lists.
struct THybridSqlBoxes {
  QString freqMin;           // "" = default 10
  QString freqMax;           // "" = default 22000
  QString ampMin;            // "" = first entry of ampMinItems
  QString ampMax;            // "" = first entry of ampMaxItems
  QStringList ampMinItems;
  QStringList ampMaxItems;
  int topOctavesIndex = 0;
};
struct THybridPlan {
  std::vector<THybridItemPlan> items;
  // The SQL hybrid's values after the swaps; the boxes show them when a
  // swap took place.
  bool freqReset = false;
  bool ampReset = false;
  int fMin = 10, fMax = 22000, ampMin = 0, ampMax = 0;
};
THybridPlan PlanHybridItems(THybridMode hybrid, int hybridChannels, const THybridSqlBoxes& sql);
// Whether channel panel `channel` carries the power sensor of a hybrid power
// pairing (its wave view then shows the power lamp): the panels of the
// items PlanHybridItems makes for SPL/RTA/SQL + PWR.
bool HybridPowerLampShown(THybridMode hybrid, int hybridChannels, int channel);

// ---------------------------------------------------------------------------
// The end of a measurement

struct TSessionMessage {
  QString key;    // catalogue key ("CSTR_MEASURING_TERMINATED"), empty for a plain text
  QString text;   // the text to show (English; the page shows the catalogue's for `key`)
  QString detail; // a second line (the device's error), may be empty
  bool plainTitle = true;  // "QUELMAR", else "QUELMAR v2.9.5"
  bool error = false;      // error icon, else warning
};

// The first line of the device-failure message (the device's error follows).
QString DeviceFailedText();

struct TFinalizeInput {
  int shownChannels = 1;
  // False when Start gave up before the thread ran: then nothing is
  // recorded, no message is given here, and StopReason is cleared.
  bool threadRan = true;
  // The tone counter: checked on a page that shows it; its required count
  // and each channel's good peaks after its last run.
  bool peakCounterChecked = false;
  int requiredPeaks = 0;
  std::array<int, 4> goodPeaks{};
  // The event window runs: measures are created per channel.
  bool eventActive = false;
  // The thread's error, when it ended on one.
  QString deviceError;
};

struct TFinalizeOutcome {
  int stopReason = srNormal;              // StopReason after finalising
  std::vector<TSessionMessage> messages;  // to show, in order
  bool resetChannels = false;             // run ResetChannels after the messages
  std::array<bool, 4> redLevel{};         // master level painted red
  std::array<bool, 4> blankMaster{};      // master level shown blank (-1)
  std::array<bool, 4> resulted{};         // "RESULT" was recorded for the channel
  std::vector<int> measureChannels;       // CreateMeasurePerChannel for these
  bool eventStopNotice = false;           // tell the event window it stopped
};

// Finalises the states of the page's channels after a run (or after a
// Start that gave up). Reads and settles engine.StopReason, applies the end
// states and "RESULT" records through ApplyChannelState, and returns what
// the front end must show. A device failure ends every channel breaking
// and records nothing.
TFinalizeOutcome FinalizeMeasure(TMeasureEngine& engine, TPageState& page, const TFinalizeInput& in);

// ---------------------------------------------------------------------------
// Reset

struct TResetInput {
  int shownChannels = 1;
  bool countDownChecked = false;
  QString measurePeriodText;   // the period box
  QString windUnit;            // pmWind: the measure unit (suffix " " + unit)
};
// The channel-state changes of a reset: running values cleared, power
// overflow -1, ResultFinal rfNormal, level suffix, each shown channel's
// timer start value. Returns the timer values of channels 0..3.
std::array<unsigned, 4> ResetChannels(TMeasureEngine& engine, TPageState& page, const TResetInput& in);
