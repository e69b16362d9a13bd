#pragma once
// The rules of a measuring page that need no window: how many channel panels
// a page gets for a device, which device suits which mode, the option lists
// of the spectrum ranges and how stored values are read back into them, and
// how typed option text turns into numbers. The page widgets only apply what
// these functions decide, so the rules can be checked without a screen.

#include "core/types.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace pages {

// Sensor counts of a Tamsel unit (zero for any other device).
struct SensorCounts {
  int spl = 0;
  int rta = 0;
  int acdc = 0;
};

// Channel panels a page is built with (`AvailChannels`). `leaguePage`: the
// page is a league page (Mode pmCustom); `mode` is the page's own mode.
int AvailChannelsFor(bool leaguePage, TPageMode mode, TDevMode dev, const SensorCounts& s);
// On a Tamsel league page the class's kind narrows the count again.
int LeagueChannelsForClass(TPageMode classMode, TDevMode dev, const SensorCounts& s, int avail);
// The channel-count box may be changed (`SecondChannelEnabled`).
bool SecondChannelAllowed(TPageMode mode, TDevMode dev, const SensorCounts& s);
// Whether a page of `mode` can measure with the device (`CompatiblePageAndDevMode`
// without its question); `n` channels asked for.
bool PageFitsDevice(TPageMode mode, TDevMode dev, const SensorCounts& s, int n = 1, THybridMode hybrid = hmNONE);
// The launcher's SPL-family modes (btnCommonCreate opens these).
bool IsCommonCreateMode(TPageMode mode);
// The minimal-level choices of the configuration panel while a Tamsel unit
// measures a page of this mode: RTA sensors read lower levels than the SPL
// sensors, so the RTA and SQL pages offer lower floors ("none" always last).
QStringList TamselMinimalLevelChoices(TPageMode mode);
// Pages with channel panels and the options strip.
bool HasChannelPanels(TPageMode mode);

// Channel names of a mode ("Kickpanel", "Headrest", "Windshield" on All Around SPL).
QString ChannelCaption(TPageMode activeMode, int channel);

// --- spectrum ranges --------------------------------------------------------

// A frequency list from lo to hi: 10-Hz steps; a span of 200 Hz or more steps
// by 10 up to 100 Hz, by 100 up to 1000 Hz and by 1000 above, the last value
// possibly overshooting hi by less than one step.
QList<int> FrequencyList(int lo, int hi);
// Levels from `lowest` to 200 dB in steps of 10.
QList<int> LevelList(int lowest);

struct RangeDefaults {
  int levelLowest = 80;  // first entry of the level list
  int levelMin = 100;
  int levelMax = 180;
  int freqLo = 10;       // frequency list bounds
  int freqHi = 120;
  int freqMin = 10;
  int freqMax = 120;
};
// `minimalLevel`: the configured minimal level (0 for "none"); `sqlLo`, `sqlHi`:
// the page's SQL frequency limits.
RangeDefaults RangeDefaultsFor(TPageMode activeMode, int minimalLevel, int sqlLo = 10, int sqlHi = 22000);

// One min/max pair chosen from a list: a stored value is kept inside the
// list's bounds and taken to the nearest entry; a minimum at or above the
// maximum goes back to the first entry.
struct RangeChoice {
  int minIndex = 0;
  int maxIndex = 0;
};
RangeChoice ChooseRange(const QList<int>& list, int wantMin, int wantMax);
// Index of the entry nearest to v (the list is ascending).
int NearestIndex(const QList<int>& list, int v);

// --- option texts -------------------------------------------------------------

// "Measure period, s": the number typed or chosen, 0 for text that is not a whole number.
int ParseMeasurePeriod(const QString& text);
// AVG "Period": above 20 becomes 20, below 1 becomes 1, non-numeric becomes 1.
int ParseAvgPeriod(const QString& text);
// WIND coefficient: stored as the value x 10 truncated; outside 0.1...100 (or
// not a number) stores 10.
int ParseWindCoeff(const QString& text);
// Whole number or -1 when the text is not one.
int ParseWholeNumber(const QString& text, int fallback);

// The class parameter `key` as an integer (missing or ill-typed: def).
int ClassInt(const QJsonObject& params, const QString& key, int def);
QString ClassText(const QJsonObject& params, const QString& key, const QString& def);

// Lists of the options strip.
QStringList MeasurePeriodList();
QStringList FreqBoundList(int upper);
QStringList PowerLimitList();
QStringList OctaveList();  // "1/3", "1/6", "1/9", "1/12", "1/24", "1/1"
QStringList HybridMinAmpList();
QStringList HybridMaxAmpList();

}  // namespace pages
