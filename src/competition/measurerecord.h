#pragma once
// From a finished channel to a stored measurement.
//
// The measuring engine keeps, per channel panel, the result record that its
// state recorder fills when a measurement ends. The competition side does not
// see the engine: the caller (the main window's finalise step) copies the
// record into ChannelResult and says how the event window measures.

#include "competition/model.h"

namespace competition {

// The per-channel result record, by its keys.
struct ChannelResult {
  double ResultFrequency = 0;
  double ResultPower = 0;
  double ResultWind = 0;  // stored instead of ResultPower when the scoreboard is in wind mode
  unsigned ResultMeasureTime = 0;
  TResultFinal ResultFinal = rfNormal;
  JsonField ResultSplData;  // {"SPL_Wind"}
  JsonField ResultPWRdata;  // {"PWR_Volt", "PWR_Amper", "PWR_VA" | "PWR_Power"}
  JsonField ResultSqlData;  // {"SQL_LongAvg"}
  JsonField CommonAttr;     // array of mode summary lines
  QStringList MeasureLog;
};

// How the channel was measured.
struct ChannelContext {
  TPageMode pageMode = pmSPL;       // the page's active mode
  bool windMode = false;            // the channel's scoreboard shows wind
  QString unitSuffix = QStringLiteral("dB");  // the unit shown with the main value
  bool standingMode = false;        // the event window measures the bracket
  int standingLevel = 0;            // the bracket level being measured
};

// Records the channel's result as a new measurement of `member`, when the
// member is ticked or the bracket is being measured; returns it (nullptr when
// nothing was recorded). In SQL mode a state other than rfNormal first sets
// the record's result value and frequency to 0. Errors are logged as
// "CreateMeasurePerChannel except: %s".
TMeasure* CreateMeasurePerChannel(TMember* member, ChannelResult& record, const ChannelContext& ctx);

// A finished AC/DC measurement of the power page (the page decides when one
// is recorded and which value is the result).
struct AcdcResult {
  double ResultPower = 0;        // DC power, apparent power, active power or efficiency
  QString Edizm = QStringLiteral("W");  // "W", "VA" or "%"
  double ResultFrequency = 0;    // the AC frequency for the two AC choices, else 0
  bool stoppedByHand = false;    // rfBreaking, else rfNormal
  int ResultMeasureTime = 0;     // seconds, from the first channel
  QJsonObject ResultAdditData;   // "Channels", "ModeN" and the channel values
};
// Appends the AC/DC measurement to the member's measurements (StandingLevel
// -1, neither fictive nor deletable) and returns it.
TMeasure* RecordAcdcMeasure(TMember* member, const AcdcResult& r);

}  // namespace competition
