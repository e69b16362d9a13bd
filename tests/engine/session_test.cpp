// The measuring session's decisions: device fit, hybrid choice, start
// parameters, finalisation and reset.

#include "engine/session.h"

#include "devices/recdev.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace {

// Builds sensor counts in the order SPL, RTA, power, matching the field order the table below
// relies on, such as units(2, 0, 1) for two SPL sensors and one power sensor.
TTamselSensorCounts units(int spl, int rta, int power) { return TTamselSensorCounts{spl, rta, power}; }

// Checks each page mode against each device mode in one table, so a new page or device is covered
// by adding one row.
TEST(Session, CompatiblePageAndDevModeTable) {
  // Zero sensor counts, used for devices other than Tamsel, whose rows below expect the counts to
  // play no part.
  const TTamselSensorCounts none{};
  // One row is the page, the device, the Tamsel sensor counts, the channel count asked for, the
  // hybrid mode and whether that combination is expected to fit.
  struct Case {
    TPageMode mode;
    TDevMode dev;
    TTamselSensorCounts t;
    int n;
    THybridMode hm;
    bool fits;
  } cases[] = {
      // Level meters on the SPL family; spectrum meters do not fit there.
      {pmSPL, dmORMA_U1, none, 1, hmNONE, true},
      {pmWind, dmORMA_W1, none, 1, hmNONE, true},
      {pmSubsonicSuicide, dmTERM_LAB, none, 2, hmNONE, true},
      {pmRealSPL, dmORMA_U2, none, 1, hmNONE, false},
      {pmRealSPL, dmORMA_U3, none, 1, hmNONE, false},
      {pmSPL, dmNONE, none, 1, hmNONE, false},
      // Tamsel on the SPL family, by hybrid mode.
      {pmSPL, dmTAMSEL, units(2, 0, 0), 2, hmNONE, true},
      {pmSPL, dmTAMSEL, units(1, 0, 0), 2, hmNONE, false},
      {pmSPL, dmTAMSEL, units(2, 0, 0), 1, hmSPL_PWR, false},  // "PWR" needs a power sensor
      {pmSPL, dmTAMSEL, units(2, 0, 1), 1, hmSPL_PWR, true},
      {pmSPL, dmTAMSEL, units(2, 0, 1), 2, hmSPL_PWR, false},
      {pmWind, dmTAMSEL, units(3, 0, 0), 2, hmWIND_SPL, false},
      {pmWind, dmTAMSEL, units(4, 0, 0), 2, hmWIND_SPL, true},
      {pmSPL, dmTAMSEL, units(1, 1, 0), 1, hmSPL_SQL, true},
      {pmSPL, dmTAMSEL, units(1, 0, 0), 1, hmSPL_RTA, false},
      {pmSPL, dmTAMSEL, units(4, 4, 4), 1, hmRTA_PWR, false},
      // Spectrum pages.
      {pmRTA, dmORMA_U2, none, 1, hmNONE, true},
      {pmRTA, dmORMA_U1, none, 1, hmNONE, false},
      {pmSQL_LGAMES, dmTAMSEL, units(0, 0, 1), 1, hmNONE, true},
      {pmSQL_LGAMES, dmTAMSEL, units(3, 0, 0), 1, hmNONE, false},
      {pmAllAroundSPL, dmTAMSEL, units(3, 0, 0), 3, hmNONE, true},
      {pmAllAroundSPL, dmTAMSEL, units(2, 0, 0), 3, hmNONE, false},
      {pmAllAroundSPL, dmORMA_U1, none, 3, hmNONE, false},
      {pmACDC, dmTAMSEL, units(0, 0, 2), 2, hmNONE, true},
      {pmACDC, dmTAMSEL, units(0, 0, 1), 2, hmNONE, false},
      {pmDelayFinder, dmORMA_U3, none, 1, hmNONE, true},
      {pmDelayFinder, dmTAMSEL, units(4, 4, 4), 1, hmNONE, false},
      {pmCustom, dmNONE, none, 1, hmNONE, true},
      {pmStart, dmORMA_L1, none, 1, hmNONE, true},
  };
  // The failure message names the page, device, channel count and hybrid mode, so a wrong row can
  // be found without counting table entries.
  for (const Case& c : cases)
    EXPECT_EQ(CompatiblePageAndDevMode(c.mode, c.dev, c.t, c.n, c.hm), c.fits)
        << PageModeName(c.mode).toStdString() << " " << DevModeName(c.dev).toStdString() << " n=" << c.n << " "
        << HybridModeName(c.hm).toStdString();
}

// Covers which hybrid items the selector offers for each page and device, and how a chosen text
// becomes a hybrid mode and channel count.
TEST(Session, HybridBoxItemsAndChoice) {
  // With two SPL, one RTA and one power sensor, the SPL page offers "PWR" and "SQL" but no "RTA"
  // item, and "none" always comes first.
  EXPECT_EQ(HybridSelectorItems(pmSPL, dmTAMSEL, units(2, 1, 1)), QStringList({"none", "PWR", "SQL"}));
  EXPECT_EQ(HybridSelectorItems(pmRTA, dmTAMSEL, units(2, 1, 1)), QStringList({"none", "PWR"}));
  // Wind offers "SPL" only when the unit has at least two SPL sensors; one sensor leaves just
  // "none".
  EXPECT_EQ(HybridSelectorItems(pmWind, dmTAMSEL, units(2, 0, 0)), QStringList({"none", "SPL"}));
  EXPECT_EQ(HybridSelectorItems(pmWind, dmTAMSEL, units(1, 0, 0)), QStringList({"none"}));
  // A non-Tamsel device gets empty counts, yet still offers "SPL" on the wind page but nothing on
  // the SPL page.
  EXPECT_EQ(HybridSelectorItems(pmWind, dmORMA_U1_PRO, {}), QStringList({"none", "SPL"}));
  EXPECT_EQ(HybridSelectorItems(pmSPL, dmORMA_U1_PRO, {}), QStringList({"none"}));
  // The real-SPL page shows no hybrid selector at all.
  EXPECT_FALSE(HybridSelectorShown(pmRealSPL));

  // A league class names an item the device does not offer: "none".
  const QStringList items = HybridSelectorItems(pmSPL, dmTAMSEL, units(2, 0, 1));
  // The SQL item of hmSPL_SQL is absent when the unit has no RTA sensor, so the selection falls
  // back to "none" rather than keeping an unavailable item.
  EXPECT_EQ(HybridSelection(items, HybridItemOfClass(hmSPL_SQL)), "none");
  // The power half of hmSQL_PWR maps to "PWR", which this unit offers, so it is kept.
  EXPECT_EQ(HybridSelection(items, HybridItemOfClass(hmSQL_PWR)), "PWR");
  EXPECT_EQ(HybridItemOfClass(hmWIND_SPL), "SPL");
  EXPECT_EQ(HybridItemOfClass(hmSPL_RTA), "RTA");

  // Each row is the page, the selected text, the sensor counts, the shown channel count and the
  // expected mode and hybrid channel count.
  struct Case {
    TPageMode mode;
    const char* text;
    TTamselSensorCounts t;
    int shown;
    THybridMode hm;
    int channels;
  } cases[] = {
      {pmSPL, "PWR", units(2, 0, 2), 2, hmSPL_PWR, 2},  {pmSPL, "PWR", units(2, 0, 2), 1, hmSPL_PWR, 1},
      {pmRTA, "PWR", units(0, 1, 1), 2, hmRTA_PWR, 1},  {pmSQL_LGAMES, "PWR", units(0, 1, 2), 2, hmSQL_PWR, 2},
      {pmSPL, "SQL", units(2, 2, 0), 2, hmSPL_SQL, 2},  {pmSPL, "RTA", units(2, 1, 0), 2, hmSPL_RTA, 1},
      {pmWind, "SPL", units(3, 0, 0), 2, hmWIND_SPL, 1}, {pmWind, "SPL", units(4, 0, 0), 2, hmWIND_SPL, 2},
      {pmSPL, "none", units(4, 4, 4), 2, hmNONE, 0},
  };
  // The channel count is capped by the matching sensors. With one power sensor, RTA with two shown
  // channels gives one, and wind with three SPL sensors gives one while four give two.
  for (const Case& c : cases) {
    const THybridChoice r = UpdateHybrid(c.mode, true, QString::fromLatin1(c.text), c.t, c.shown);
    EXPECT_EQ(r.mode, c.hm) << c.text;
    EXPECT_EQ(r.channels, c.channels) << c.text;
  }
  // A hidden selector forces hmNONE with zero channels whatever text or sensors are passed.
  const THybridChoice hidden = UpdateHybrid(pmSPL, false, "PWR", units(2, 0, 2), 2);
  EXPECT_EQ(hidden.mode, hmNONE);
  EXPECT_EQ(hidden.channels, 0);
}

// Checks the parsers and small lookups that turn the start boxes' text into run parameters.
TEST(Session, StartParametersFromTheBoxes) {
  // Surrounding spaces are accepted, as the " 10 " case shows.
  EXPECT_EQ(MeasureLimitFromText("30"), 30);
  EXPECT_EQ(MeasureLimitFromText(" 10 "), 10);
  // Zero, negatives, fractions, trailing units and a value too big for an int all give the
  // no-limit sentinel rather than an error.
  for (const char* t : {"none", "abc", "", "0", "-5", "3.5", "30s", "99999999999"})
    EXPECT_EQ(MeasureLimitFromText(t), kNoMeasureLimit) << t;

  // Only some pages count down before a run; SPL and wind start at once.
  EXPECT_EQ(CountDownOf(pmAVG_BASSRIDE), 5);
  EXPECT_EQ(CountDownOf(pmCustom), 5);
  EXPECT_EQ(CountDownOf(pmSPL), 0);
  EXPECT_EQ(CountDownOf(pmWind), 0);

  // As the cases show: a negative selection still gives one channel, 3 is capped at the limit of
  // 2, and 1 gives 2. With hmWIND_SPL, selection 0 plus two hybrid channels gives 4, and selection
  // 1 plus one gives 2.
  EXPECT_EQ(StartChannelCount(-1, 4, hmNONE, 0), 1);
  EXPECT_EQ(StartChannelCount(3, 2, hmNONE, 0), 2);
  EXPECT_EQ(StartChannelCount(1, 4, hmNONE, 0), 2);
  EXPECT_EQ(StartChannelCount(0, 4, hmWIND_SPL, 2), 4);
  EXPECT_EQ(StartChannelCount(1, 4, hmWIND_SPL, 1), 2);

  // Unparsable power text, including "", gives -1. The averaging period instead falls back to 1.
  EXPECT_EQ(PowerLimitFromText("500"), 500);
  EXPECT_EQ(PowerLimitFromText(""), -1);
  EXPECT_EQ(PowerLimitFromText("5x"), -1);
  EXPECT_EQ(AvgPeriodFromText("3"), 3);
  EXPECT_EQ(AvgPeriodFromText("three"), 1);
  // The countdown is shown only when it is checked and a real measure limit exists.
  EXPECT_TRUE(CountDownDisplay(true, 30));
  EXPECT_FALSE(CountDownDisplay(true, kNoMeasureLimit));
  EXPECT_FALSE(CountDownDisplay(false, 30));

  // The Bluetooth block size depends on the page: 512 for SPL, 256 for all-around SPL, and 0 for
  // RTA.
  EXPECT_EQ(BluetoothBlockOf(pmSPL).fftSize, 512);
  EXPECT_EQ(BluetoothBlockOf(pmAllAroundSPL).fftSize, 256);
  EXPECT_EQ(BluetoothBlockOf(pmRTA).fftSize, 0);
}

// The reference value is indexed first by row, then by device mode, and any failure must come back
// as false with a message.
TEST(Session, ReferenceValueLookUpReportsFailure) {
  TRecDev rec;
  rec.referenceValue[1][dmORMA_U1] = 111.5;
  double v = -1;
  QString err;
  // Row 1 and device dmORMA_U1 read back exactly the stored 111.5.
  ASSERT_TRUE(StartReferenceValue(&rec, dmORMA_U1, 1, pmSPL, &v, &err));
  EXPECT_DOUBLE_EQ(v, 111.5);
  // No device measures against 0; a device without its record, or a row
  // beyond the grid, is refused rather than measured against 0.
  ASSERT_TRUE(StartReferenceValue(nullptr, dmNONE, 0, pmSPL, &v, &err));
  EXPECT_EQ(v, 0);
  // A real device with no record is refused, and err is filled.
  EXPECT_FALSE(StartReferenceValue(nullptr, dmORMA_U1, 0, pmSPL, &v, &err));
  EXPECT_FALSE(err.isEmpty());
  // Row 4 lies outside the grid and is refused rather than read.
  EXPECT_FALSE(StartReferenceValue(&rec, dmORMA_U1, 4, pmSPL, &v, &err));
  // A stored NaN counts as missing, so the start is refused instead of measuring against NaN.
  rec.referenceValue[0][dmORMA_L1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(StartReferenceValue(&rec, dmORMA_L1, 0, pmSPL, &v, &err));
}

// Builds the hybrid items from the SQL boxes, filling in defaults for blank boxes and resetting
// ranges that are given the wrong way round.
TEST(Session, HybridItemsWithDefaultsAndSwaps) {
  THybridSqlBoxes sql;
  sql.ampMinItems = {"100", "110", "120"};
  sql.ampMaxItems = {"130", "140", "150"};
  sql.topOctavesIndex = 2;
  // With blank frequency and amplitude boxes, the item takes 10 to 22000 Hz, the first entries of
  // the min and max lists (100 and 130) and the chosen octave index 2. The second item is placed
  // on panel 1.
  THybridPlan p = PlanHybridItems(hmSPL_SQL, 2, sql);
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[1].panel, 1);
  EXPECT_EQ(p.items[0].fMin, 10);
  EXPECT_EQ(p.items[0].fMax, 22000);
  EXPECT_EQ(p.items[0].ampMin, 100);
  EXPECT_EQ(p.items[0].ampMax, 130);
  EXPECT_EQ(p.items[0].octaveIndex, 2);
  // Defaults alone are not a reset; only inverted input sets the reset flags.
  EXPECT_FALSE(p.freqReset || p.ampReset);

  // A minimum above its maximum, 500 over 400 Hz and 140 over 130, must be caught for both
  // frequency and amplitude.
  sql.freqMin = "500";
  sql.freqMax = "400";
  sql.ampMin = "140";
  sql.ampMax = "130";
  // After an inverted input, the plan returns the full 10 to 22000 Hz span and the widest
  // amplitude pair. That pair is 100 from the left list and 150 from the right list, not the
  // defaults used above.
  p = PlanHybridItems(hmSPL_SQL, 1, sql);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_TRUE(p.freqReset);
  EXPECT_TRUE(p.ampReset);
  EXPECT_EQ(p.fMin, 10);
  EXPECT_EQ(p.fMax, 22000);
  EXPECT_EQ(p.ampMin, 100);  // first of the left list
  EXPECT_EQ(p.ampMax, 150);  // last of the right list

  // The item count follows the channel count for power hybrids, and hmNONE plans no items.
  EXPECT_EQ(PlanHybridItems(hmRTA_PWR, 2, sql).items.size(), 2u);
  EXPECT_EQ(PlanHybridItems(hmSPL_PWR, 1, sql).items.size(), 1u);
  EXPECT_TRUE(PlanHybridItems(hmNONE, 2, sql).items.empty());
}

// The power lamp lights only on panels that carry a hybrid power item.
TEST(Session, PowerLampOnThePanelsOfHybridPowerItems) {
  // The lamp array covers the four panels. hmSQL_PWR with four hybrid channels still lights only
  // panels 0 and 1, and hmSPL_SQL lights none because it has no power part.
  struct Case {
    THybridMode mode;
    int hybridChannels;
    bool lamp[4];
  } cases[] = {
      {hmSPL_PWR, 1, {true, false, false, false}},
      {hmRTA_PWR, 2, {true, true, false, false}},
      {hmSQL_PWR, 4, {true, true, false, false}},
      {hmSPL_SQL, 2, {false, false, false, false}},  // no power sensor
      {hmNONE, 2, {false, false, false, false}},
  };
  // The message gives the mode as a number and the panel index.
  for (const Case& c : cases)
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_EQ(HybridPowerLampShown(c.mode, c.hybridChannels, ch), c.lamp[ch]) << int(c.mode) << " " << ch;
}

// ---------------------------------------------------------------------------
// Finalising

struct PageRun {
  // The engine reads the page through a raw pointer, so page must outlive every use of engine
  // within this fixture.
  TMeasureEngine engine;
  TPageState page;
  // Mode and ActiveMode are both set, and the limit is parsed from text just as the start box
  // would be.
  PageRun(TPageMode mode, const char* period) {
    page.Mode = page.ActiveMode = mode;
    engine.page = &page;
    engine.MeasureLimit = MeasureLimitFromText(period);
    engine.StopReason = 0;
    // ResetRun comes after MeasureLimit and StopReason are set, so the run starts from those
    // values.
    engine.ResetRun();
  }
  // Reads the channel's final state after FinalizeMeasure.
  TResultFinal final(int c) { return page.channel(c).ResultFinal; }
  // A channel counts as recorded only when its log holds a line with "RESULT:".
  bool resulted(int c) {
    for (const QString& l : page.channel(c).MeasureLog)
      if (l.contains("RESULT:")) return true;
    return false;
  }
  // shownChannels is written after copying in, so the argument always wins over any value the
  // caller put in the input.
  TFinalizeOutcome stop(int shown, TFinalizeInput in = {}) {
    // The stop request is recorded before finalising, as a user's Stop would be.
    engine.RecordStopRequest();
    in.shownChannels = shown;
    return FinalizeMeasure(engine, page, in);
  }
};

// With no limit, a user's stop is the normal end and produces no message.
TEST(SessionFinalize, StopWithoutLimitIsNormalAndSilent) {
  PageRun r(pmSPL, "none");
  const TFinalizeOutcome o = r.stop(2);
  EXPECT_EQ(o.stopReason, 0);
  EXPECT_EQ(r.engine.StopReason.load(), 0);
  EXPECT_TRUE(o.messages.empty());
  EXPECT_EQ(r.final(0), rfNormal);
  EXPECT_EQ(r.final(1), rfNormal);
  EXPECT_TRUE(r.resulted(0) && r.resulted(1));
}

// With a 30 s limit, stopping before it is reached marks every shown channel as breaking and shows
// one plain-titled message.
TEST(SessionFinalize, PrematureStopBreaksEveryChannelAndStillRecords) {
  for (TPageMode mode : {pmSPL, pmRTA, pmAVG_BASSRIDE, pmAllAroundSPL}) {
    PageRun r(mode, "30");
    const TFinalizeOutcome o = r.stop(3);
    EXPECT_EQ(o.stopReason, srPremature);
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0].key, "CSTR_MEASURING_TERMINATED");
    EXPECT_EQ(o.messages[0].text, "Premature stop of measurement!");
    EXPECT_TRUE(o.messages[0].plainTitle);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(r.final(c), rfBreaking) << PageModeName(mode).toStdString() << c;
    // A broken-off all-around run does not blank the outer channels for a three-zone mean.
    EXPECT_FALSE(o.blankMaster[0]);  // no three-zone mean of a broken-off run
  }
}

// Reaching the limit first turns a later stop into a normal end.
TEST(SessionFinalize, StopAtTheLimitIsNotPremature) {
  PageRun r(pmSPL, "30");
  r.engine.RecordLimitReached();
  const TFinalizeOutcome o = r.stop(1);
  EXPECT_EQ(o.stopReason, 0);
  EXPECT_TRUE(o.messages.empty());
  EXPECT_EQ(r.final(0), rfNormal);
  // Even when Stop's reason was recorded first, the limit record decides.
  PageRun late(pmSPL, "30");
  // The stop reason is set to premature before the limit is recorded, and the limit record must
  // still clear it to 0.
  late.engine.StopReason = srPremature;
  late.engine.RecordLimitReached();
  TFinalizeInput in;
  EXPECT_EQ(FinalizeMeasure(late.engine, late.page, in).stopReason, 0);
}

// An FPowerOverflow of 0 counts as an overflow, while -1, the value reset leaves, means none.
TEST(SessionFinalize, PowerOverflowEndsOutOfPower) {
  PageRun r(pmSPL, "none");
  r.page.channel(0).FPowerOverflow = 0;
  r.page.channel(1).FPowerOverflow = -1;
  r.stop(2);
  EXPECT_EQ(r.final(0), rfOutOfPower);
  EXPECT_EQ(r.final(1), rfNormal);
}

// Channels with fewer good peaks than required end out of class and get a red level.
TEST(SessionFinalize, ToneCounterBelowTheRequiredCountIsOutOfClass) {
  PageRun r(pmSPL, "none");
  TFinalizeInput in;
  in.peakCounterChecked = true;
  in.requiredPeaks = 3;
  // Channel 0 has 2 of the 3 required peaks and fails; channel 1 has exactly 3 and passes.
  in.goodPeaks = {2, 3, 0, 0};
  const TFinalizeOutcome o = r.stop(2, in);
  EXPECT_EQ(r.final(0), rfOutOfClass);
  EXPECT_TRUE(o.redLevel[0]);
  EXPECT_EQ(r.final(1), rfNormal);
  EXPECT_FALSE(o.redLevel[1]);
  // Not checked on an RTA page.
  PageRun rta(pmRTA, "none");
  // The same input on an RTA page lights no red level and leaves the channel normal.
  EXPECT_FALSE(rta.stop(1, in).redLevel[0]);
  EXPECT_EQ(rta.final(0), rfNormal);
}

// The mean of 140, 143 and 146 dB is 143. It lands on the middle channel as both master level and
// result power, while the outer channels are set to -1, blanked and left unrecorded.
TEST(SessionFinalize, AllAroundSplMeanOnTheMiddleChannelOnly) {
  PageRun r(pmAllAroundSPL, "none");
  r.page.channel(0).masterPeakLevel = 140;
  r.page.channel(1).masterPeakLevel = 143;
  r.page.channel(2).masterPeakLevel = 146;
  TFinalizeInput in;
  in.eventActive = true;
  const TFinalizeOutcome o = r.stop(3, in);
  EXPECT_EQ(o.stopReason, 0);
  EXPECT_DOUBLE_EQ(r.page.channel(1).masterPeakLevel, 143);
  EXPECT_EQ(r.page.channel(0).masterPeakLevel, -1);
  EXPECT_TRUE(o.blankMaster[0] && o.blankMaster[2] && !o.blankMaster[1]);
  EXPECT_EQ(o.measureChannels, std::vector<int>({1}));
  EXPECT_TRUE(o.eventStopNotice);
  EXPECT_TRUE(r.resulted(1));
  EXPECT_FALSE(r.resulted(0) || r.resulted(2));
  EXPECT_DOUBLE_EQ(r.page.channel(1).ResultPower, 143);
}

// An out-of-frequency flag keeps that channel's result out of the log. The result of channel 0
// clears its slave peak level to 0.
TEST(SessionFinalize, AvgFamilyKeepsFlaggedChannelsOutOfTheResults) {
  PageRun r(pmAVG_BASSRIDE, "none");
  r.engine.OutOfFreqFlags[1] = true;
  r.page.channel(0).slavePeakLevel = 5;
  r.stop(2);
  EXPECT_TRUE(r.resulted(0));
  EXPECT_FALSE(r.resulted(1));
  EXPECT_EQ(r.page.channel(0).slavePeakLevel, 0);
}

// A mixer change breaks the channel, shows "Wrong mixer value" and asks the caller to reset the
// channels.
TEST(SessionFinalize, MixerChangeAsksForAReset) {
  PageRun r(pmSPL, "none");
  r.engine.StopReason = srMixerChanged;
  TFinalizeInput in;
  in.shownChannels = 1;
  const TFinalizeOutcome o = FinalizeMeasure(r.engine, r.page, in);
  ASSERT_EQ(o.messages.size(), 1u);
  EXPECT_EQ(o.messages[0].text, "Wrong mixer value");
  EXPECT_TRUE(o.resetChannels);
  EXPECT_EQ(r.final(0), rfBreaking);
}

// Passing a device error overrides the limit logic. The reason becomes srDeviceFailed, the text
// goes into the message detail flagged as an error, and no channel is measured or recorded.
TEST(SessionFinalize, DeviceFailureIsNeverAResult) {
  PageRun r(pmSPL, "30");
  TFinalizeInput in;
  in.shownChannels = 2;
  in.eventActive = true;
  in.deviceError = "Sound capture device was removed";
  const TFinalizeOutcome o = FinalizeMeasure(r.engine, r.page, in);
  EXPECT_EQ(o.stopReason, srDeviceFailed);
  ASSERT_EQ(o.messages.size(), 1u);
  EXPECT_EQ(o.messages[0].detail, "Sound capture device was removed");
  EXPECT_TRUE(o.messages[0].error);
  EXPECT_TRUE(o.measureChannels.empty());
  EXPECT_TRUE(o.eventStopNotice);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(r.final(c), rfBreaking);
    EXPECT_FALSE(r.resulted(c));
  }
  // The engine's own reason counts too.
  PageRun e(pmSPL, "none");
  e.engine.StopReason = srDeviceFailed;
  EXPECT_EQ(FinalizeMeasure(e.engine, e.page, TFinalizeInput{}).stopReason, srDeviceFailed);
  EXPECT_FALSE(e.resulted(0));
}

// A start that never ran its thread finalises silently. It clears the srIncompatible reason to 0
// and records nothing.
TEST(SessionFinalize, StartThatGaveUpRecordsNothingAndLeavesNoReason) {
  PageRun r(pmRealSPL, "none");
  r.engine.StopReason = srIncompatible;
  TFinalizeInput in;
  in.shownChannels = 2;
  in.threadRan = false;
  in.eventActive = true;
  const TFinalizeOutcome o = FinalizeMeasure(r.engine, r.page, in);
  EXPECT_EQ(r.engine.StopReason.load(), 0);
  EXPECT_TRUE(o.messages.empty());
  EXPECT_TRUE(o.measureChannels.empty());
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(r.final(c), rfBreaking);
    EXPECT_FALSE(r.resulted(c));
  }
}

// Reset restores each channel's state and returns one countdown timer per panel.
TEST(Session, ResetChannelsClearsStatesAndSetsTimers) {
  TMeasureEngine engine;
  TPageState page;
  page.Mode = page.ActiveMode = pmWind;
  engine.page = &page;
  for (int c = 0; c < 4; ++c) {
    page.channel(c).ResultFinal = rfBreaking;
    page.channel(c).FPowerOverflow = 12;
    page.channel(c).masterPeakLevel = 140;
  }
  engine.OutOfClassFlags[0] = true;
  TResetInput in;
  in.shownChannels = 2;
  in.countDownChecked = true;
  in.measurePeriodText = "30";
  in.windUnit = "m/s";
  // Shown channels get the 30 s period, and the hidden panel 2 gets 0. The wind unit becomes the
  // level suffix with a leading space.
  const auto timers = ResetChannels(engine, page, in);
  EXPECT_EQ(timers[0], 30u);
  EXPECT_EQ(timers[1], 30u);
  EXPECT_EQ(timers[2], 0u);
  EXPECT_EQ(page.channel(0).ResultFinal, rfNormal);
  EXPECT_EQ(page.channel(1).ResultFinal, rfNormal);
  EXPECT_EQ(page.channel(0).FPowerOverflow, -1);
  EXPECT_EQ(page.channel(0).masterPeakLevel, 0);
  EXPECT_EQ(page.channel(0).masterPeakLevelSuffix, " m/s");
  // A reset during a run keeps the run's out-of-class findings.
  EXPECT_TRUE(engine.OutOfClassFlags[0]);

  // Without a limit, every timer is 0 even with the countdown checked.
  in.measurePeriodText = "none";
  EXPECT_EQ(ResetChannels(engine, page, in)[0], 0u);
  // ClearStartFlags, not ResetChannels, is what clears the out-of-class findings before a new
  // start.
  ClearStartFlags(engine);
  for (int c = 0; c < 4; ++c) EXPECT_FALSE(engine.OutOfClassFlags[size_t(c)]);
}

}  // namespace
