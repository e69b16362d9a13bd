/*
 * Tests the loading of calibration text into device records and the lookups built on it: reference
 * and mixer values per system and generation, table interpolation, the capture divisor,
 * acquisition parameters per page mode, the page's correction bins, the Magnum table and the
 * command-line printout. The device list, the selected DeviceInput entry, the system key and the
 * acquisition globals are all shared state, so the fixture clears them before and after each test.
 * `loaded` gives a record its generation before parsing the built-in lines into it. `select` makes
 * a record the current device, which the mode-dependent calls (SetAcquisitionParams,
 * LoadCalibration, GetCorrection) read.
 */
#include "core/inifile.h"
#include "core/valuestore.h"
#include "devices/calibration.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "devices/known_devices.h"
#include "devices/systemversion.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace devices;
using testing_support::LogCapture;
using testing_support::TempStation;

namespace {

class Calibration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing the key before each test lets the default apply; SystemKeyIsASetting shows that
    // default to be WIN8.
    ReleaseAllDevices();
    SetWindowsVersionKey(QString());
    // ReferenceValueOfAChannel changes both typed references, and GetReferenceValue adds them to
    // its result, so they are reset to "0" before each test.
    DeviceInput::instance().setReferenceText(0, QStringLiteral("0"));
    DeviceInput::instance().setReferenceText(1, QStringLiteral("0"));
  }
  void TearDown() override {
    ReleaseAllDevices();
    SetWindowsVersionKey(QString());
  }
  // A record of a generation, loaded with the built-in text for `key`.
  static std::unique_ptr<TRecDev> loaded(TUSBVersion g, const QString& key) {
    RecDevListT l;
    l.push_back(std::make_unique<TRecDev>());
    // The generation has to be set before loading, because it picks which blocks are read: the
    // Tamsel USB generation reads nothing at all.
    l.front()->USBVersion = g;
    LoadCalibrationText(InternalCalibrationLines(), l, key);
    // The record is moved out of the one-element list, and the caller owns it alone.
    return std::move(l.front());
  }
  // Makes `rec` the selected device, standing for `model`.
  static TRecDev* select(std::unique_ptr<TRecDev> rec, TDevMode model) {
    // The raw pointer is taken before the move; it stays valid while the global list holds the
    // record, which is until TearDown's ReleaseAllDevices.
    TRecDev* r = rec.get();
    RecDevList().push_back(std::move(rec));
    DeviceInput::instance().addEntry({QStringLiteral("entry"), r, model});
    // The new entry is the last one, so selecting count() - 1 makes it the current device.
    DeviceInput::instance().setItemIndex(DeviceInput::instance().count() - 1);
    return r;
  }
  // Gives the settings a temporary home; the CLI test also hands its path to the child process.
  TempStation station;
};

TEST_F(Calibration, TextHoldsTheTenSectionsInOrder) {
  QStringList headers;
  for (const QString& l : InternalCalibrationLines())
    if (l.startsWith(QLatin1Char('['))) headers << l;
  // Exactly ten headers are expected, in this order, so a section that is added, dropped or moved
  // fails here.
  EXPECT_EQ(headers, (QStringList{"[DEVICE:TAMSEL_SPL]", "[DEVICE:TAMSEL_RTA]", "[DEVICE:TAMSEL_AC_DC]",
                                  "[DEVICE:USB_1208LS]", "[DEVICE:ORMA_U1]", "[DEVICE:ORMA_U1_PRO]", "[DEVICE:ORMA_U2]",
                                  "[DEVICE:ORMA_L1]", "[DEVICE:ORMA_U3]", "[DEVICE:ORMA_W1]"}));
  EXPECT_TRUE(InternalCalibrationLines().contains(QStringLiteral("10\t0.67")));
  EXPECT_TRUE(InternalCalibrationLines().contains(QStringLiteral("WIN8.MIXER_VALUE=21")));  // R2 keeps "21"
}

TEST_F(Calibration, ReferenceAndMixerPerSystemAndGeneration) {
  struct Case {
    const char* key;
    TUSBVersion g;
    // The r/m pairs are columns: r1 is checked in slots 0 and 1 and m1 in slot 1, r2/m2 in slot 2,
    // r3/m3 in slot 3.
    double r1, m1, r2, m2, r3, m3;  // slots 0/1, 2, 3
  };
  const Case cases[] = {
      {"WINXP", uv1, 14.4, 100, -45, 100, -163, 100},     {"WINVISTA", uv1, 45.3, 25, -45, 25, -163, 25},
      {"WIN7", uv1, 55.3, 1, -35, 1, -153, 1},            {"WIN8", uv1, 59.4, 21, -31, 21, -148.8, 21},
      {"WINXP", uv2, 20.4, 100, -45, 100, -163, 100},     {"WINVISTA", uv2, 67, 32, -29.1, 32, -147.1, 32},
      {"WIN7", uv2, 61, 32, -35, 32, -153.1, 32},         {"WIN8", uv2, 61, 52, -35, 52, -153.1, 52},
      {"WINXP", uv3, 20.1, 100, -45, 100, -163, 100},     {"WINVISTA", uv3, 66.7, 4, -29.1, 4, -147.1, 4},
      {"WIN7", uv3, 60.7, 1, -35, 1, -153.1, 1},          {"WIN8", uv3, 60.5, 28, -35, 28, -153.3, 28},
  };
  for (const Case& c : cases) {
    const auto rec = loaded(c.g, QString::fromLatin1(c.key));
    const QString where = QStringLiteral("%1 %2").arg(c.key, UsbVersionName(c.g));
    // Each of the four row indices must carry the same values, so a single row that was loaded
    // wrongly still shows up.
    for (int row = 0; row < 4; ++row) {
      EXPECT_DOUBLE_EQ(rec->referenceValue[row][0], c.r1) << qPrintable(where);
      EXPECT_DOUBLE_EQ(rec->referenceValue[row][1], c.r1) << qPrintable(where);
      EXPECT_DOUBLE_EQ(rec->mixerValue[row][1], c.m1) << qPrintable(where);
      EXPECT_DOUBLE_EQ(rec->referenceValue[row][2], c.r2) << qPrintable(where);
      EXPECT_DOUBLE_EQ(rec->mixerValue[row][2], c.m2) << qPrintable(where);
      EXPECT_DOUBLE_EQ(rec->referenceValue[row][3], c.r3) << qPrintable(where);
      EXPECT_DOUBLE_EQ(rec->mixerValue[row][3], c.m3) << qPrintable(where);
    }
    EXPECT_DOUBLE_EQ(GetDevMixerValue(rec.get(), 0), c.m1) << qPrintable(where);
    // Every generation of slots 0 and 1 reads table A from its own key.
    EXPECT_EQ(rec->correctionPairsCounters[0][0], 111) << qPrintable(where);
    EXPECT_EQ(rec->correctionPairsCounters[3][1], 111) << qPrintable(where);
    // Slot 2 gets no table under any generation or system.
    EXPECT_EQ(rec->correctionPairsCounters[0][2], 0) << qPrintable(where);
  }
}

TEST_F(Calibration, OtherModelsAndTheirTables) {
  const auto rec = loaded(uv1, QStringLiteral("WIN8"));
  // Reference values of slots 4 to 9 are checked on row 2 only.
  const std::pair<int, double> refs[] = {{4, 141.9}, {5, 141.9}, {6, -107.4}, {7, 51.4}, {8, -30}, {9, 0}};
  for (auto [slot, v] : refs) EXPECT_DOUBLE_EQ(rec->referenceValue[2][slot], v) << slot;
  // Table B for the Tamsel sound-level sensor and both bass meters, empty blocks elsewhere.
  for (int slot : {4, 5, 7}) {
    ASSERT_EQ(rec->correctionPairsCounters[1][slot], 111) << slot;
    const auto& t = rec->correctionPairsValue[1][slot];
    EXPECT_DOUBLE_EQ(t.front().Correction, 0.67);
    // The table runs 10 to 120 Hz in steps of 1, which makes 111 pairs, so index 30 is 40 Hz.
    EXPECT_DOUBLE_EQ(t[30].Freq, 40);
    EXPECT_DOUBLE_EQ(t[30].Correction, 0.95);
    EXPECT_DOUBLE_EQ(t.back().Freq, 120);
    EXPECT_DOUBLE_EQ(t.back().Correction, -1.26);
    EXPECT_DOUBLE_EQ(rec->freqMinMaxValue[1][slot].Min, 10);
    EXPECT_DOUBLE_EQ(rec->freqMinMaxValue[1][slot].Max, 120);
  }
  for (int slot : {6, 8, 9}) {
    // These slots have empty blocks: no pairs and a Max of 0.
    EXPECT_EQ(rec->correctionPairsCounters[0][slot], 0) << slot;
    EXPECT_DOUBLE_EQ(rec->freqMinMaxValue[0][slot].Max, 0) << slot;
  }
  // The Tamsel unit's own USB interface reads nothing at all.
  const auto tamselUsb = loaded(uvTamsel, QStringLiteral("WIN8"));
  EXPECT_DOUBLE_EQ(tamselUsb->referenceValue[0][0], 0);
  EXPECT_EQ(tamselUsb->correctionPairsCounters[0][7], 0);
}

TEST_F(Calibration, CorrectionInterpolatesInsideTheTable) {
  const auto rec = loaded(uv1, QStringLiteral("WIN8"));
  // Below 10 Hz, above 120 Hz and NaN all give 0; 10.5 lands between the pairs at 10 and 11, which
  // shows that half-hertz frequencies are interpolated.
  const std::pair<double, double> cases[] = {{9.5, 0},   {10, -0.3},  {10.5, -0.05}, {46, -0.2},
                                             {79.5, -0.35}, {120, -0.6}, {120.5, 0},    {NAN, 0}};
  for (auto [f, c] : cases) EXPECT_NEAR(TableCorrection(*rec, 0, 0, f), c, 1e-12) << f;
  // A table of one pair answers only at its own whole frequency (halves to even).
  TRecDev one;
  one.correctionPairsValue[0][0] = {{50, 1.5}};
  one.correctionPairsCounters[0][0] = 1;
  // Rounding half to even sends 49.5 and 50.5 both to 50, so they hit the one pair, while 49.4
  // rounds to 49 and 50.6 to 51, which match nothing.
  const std::pair<double, double> single[] = {{49.6, 1.5}, {50.4, 1.5}, {50.5, 1.5}, {49.5, 1.5}, {50.6, 0}, {49.4, 0}};
  for (auto [f, c] : single) EXPECT_DOUBLE_EQ(TableCorrection(one, 0, 0, f), c) << f;
  // A count larger than the table never reads past it; bad cells give 0.
  one.correctionPairsCounters[0][0] = 5;
  EXPECT_DOUBLE_EQ(TableCorrection(one, 0, 0, 50), 1.5);
  // Row 4 and slot 10 lie outside the arrays, and both give 0 instead of an error.
  EXPECT_DOUBLE_EQ(TableCorrection(one, 4, 0, 50), 0);
  EXPECT_DOUBLE_EQ(TableCorrection(one, 0, 10, 50), 0);
}

TEST_F(Calibration, GrammarOfTheText) {
  const QStringList text = {
      "ignored=1",
      "[DEVICE:ORMA_U1]",
      "win8.REFERENCE_VALUE=1",             // the system key's case counts
      "WIN8.reference_value=2",             // so does the name's
      "WIN8.REFERENCE_VALUE= 7.5\t",        // control characters go, the number is read
      "WIN8.MIXER_VALUE=abc",               // not a number: the line is skipped
      "WIN7.MIXER_VALUE=3",                 // another system
      "calibration={",                      // the table key ignores case
      "15,5 0.3",                           // "," separates: frequency 15, correction 5
      "  20 = 1.5 ",
      "x\t2",                               // a bad frequency is stored as 0
      "}",
      "CALIBRATION_V2={",                   // another generation's block is not read
      "99\t9",
      "}",
      "[DEVICE:SOMETHING_ELSE]",            // an unknown name lands in slot 0
      "WIN8.MIXER_VALUE=44",
      "[DEVICE:ORMA_U2]",
      "CALIBRATION={",
      "10\t1",
      "30\t2",                              // no "}": the block ends with the section
      "[DEVICE:ORMA_U3]",
      "WIN8.REFERENCE_VALUE=-3",
  };
  RecDevListT l;
  l.push_back(std::make_unique<TRecDev>());
  LogCapture log;
  // The log is captured before loading so that the messages about the skipped mixer line and the
  // bad frequency can be checked.
  LoadCalibrationText(text, l, QStringLiteral("WIN8"));
  const TRecDev& r = *l.front();
  // The first two lines are rejected for their case, so 7.5 comes from the third, once the tab has
  // been stripped.
  EXPECT_DOUBLE_EQ(r.referenceValue[0][0], 7.5);
  // Lines under an unknown device name are still applied, to slot 0.
  EXPECT_DOUBLE_EQ(r.mixerValue[2][0], 44);
  EXPECT_TRUE(log.contains(QStringLiteral("LoadDeviceCalibration except=1")));
  EXPECT_TRUE(log.contains(QStringLiteral("Exception: freqValue=x")));
  ASSERT_EQ(r.correctionPairsCounters[0][0], 3);
  const auto& t = r.correctionPairsValue[0][0];
  EXPECT_DOUBLE_EQ(t[0].Freq, 15);
  EXPECT_DOUBLE_EQ(t[0].Correction, 5);
  EXPECT_DOUBLE_EQ(t[1].Correction, 1.5);
  EXPECT_DOUBLE_EQ(t[2].Freq, 0);
  // The bad frequency "x" was stored as 0, and that pulls the minimum of the table down from 15 to
  // 0.
  EXPECT_DOUBLE_EQ(r.freqMinMaxValue[0][0].Min, 0);
  EXPECT_DOUBLE_EQ(r.freqMinMaxValue[0][0].Max, 20);
  // The ORMA_U2 block holds both of its pairs even though a section header, not "}", closes it.
  EXPECT_EQ(r.correctionPairsCounters[3][2], 2);
  EXPECT_DOUBLE_EQ(r.referenceValue[1][3], -3);
}

TEST_F(Calibration, ATableNeverGrowsPastItsCapacity) {
  QStringList text = {"[DEVICE:ORMA_U1]", "CALIBRATION={"};
  // Frequencies run from 1 to N, so the last pair kept has frequency kMaxCorrectionPairs, and that
  // value becomes Max.
  for (int i = 0; i < kMaxCorrectionPairs + 5; ++i) text << QStringLiteral("%1\t0.1").arg(i + 1);
  text << "}";
  RecDevListT l;
  l.push_back(std::make_unique<TRecDev>());
  LoadCalibrationText(text, l, QStringLiteral("WIN8"));
  EXPECT_EQ(l.front()->correctionPairsCounters[0][0], kMaxCorrectionPairs);
  EXPECT_EQ(int(l.front()->correctionPairsValue[0][0].size()), kMaxCorrectionPairs);
  EXPECT_DOUBLE_EQ(l.front()->freqMinMaxValue[0][0].Max, kMaxCorrectionPairs);
}

// The divisor of captured samples follows the chosen system: 0.95 for more
// than one channel before 6.0, 2.0 for a type-1 meter on 6.0, else 1.
TEST_F(Calibration, CaptureDivisorPerSystem) {
  struct Case {
    const char* system;
    int rdType, channels;
    double divisor;
  };
  // Only WINXP with two channels gives 0.95, and only WINVISTA with type 1 and two channels gives
  // 2.0.
  const Case cases[] = {
      {"WINXP", 0, 2, 0.95}, {"WINXP", 1, 2, 0.95}, {"WINXP", 0, 1, 1.0},   {"WINVISTA", 1, 2, 2.0},
      {"WINVISTA", 0, 2, 1.0}, {"WINVISTA", 1, 1, 1.0}, {"WIN7", 1, 2, 1.0}, {"WIN8", 0, 2, 1.0},
  };
  for (const Case& c : cases) {
    // SetWindowsVersionKey returns true for each known key, which the loop relies on before it
    // reads the divisor.
    ASSERT_TRUE(SetWindowsVersionKey(QString::fromLatin1(c.system)));
    EXPECT_DOUBLE_EQ(CaptureSampleDivisor(c.rdType, c.channels), c.divisor) << c.system << " " << c.rdType << " " << c.channels;
  }
}

TEST_F(Calibration, SystemKeyIsASetting) {
  // An empty key falls back to WIN8.
  EXPECT_EQ(WindowsVersionKey(), QStringLiteral("WIN8"));
  SettingSave(QStringLiteral("Settings"), QStringLiteral("calibration_system"), QStringLiteral("WINXP"));
  EXPECT_EQ(WindowsVersionKey(), QStringLiteral("WINXP"));
  EXPECT_FALSE(SystemAtLeastVista());
  // An unknown system in the setting is ignored and WIN8 comes back.
  SettingSave(QStringLiteral("Settings"), QStringLiteral("calibration_system"), QStringLiteral("WIN10"));
  EXPECT_EQ(WindowsVersionKey(), QStringLiteral("WIN8"));
  // A key set directly wins over the saved setting: WIN7 is reported while the setting still says
  // WIN10.
  EXPECT_TRUE(SetWindowsVersionKey(QStringLiteral("WIN7")));
  EXPECT_EQ(WindowsVersionKey(), QStringLiteral("WIN7"));
  // Keys are case-sensitive; lower case is refused.
  EXPECT_FALSE(SetWindowsVersionKey(QStringLiteral("win7")));
}

TEST_F(Calibration, ReferenceValueOfAChannel) {
  auto rec = loaded(uv1, QStringLiteral("WIN8"));
  // "1,5" is read as 1.5 with a comma decimal; "junk" counts as 0.
  DeviceInput::instance().setReferenceText(0, QStringLiteral("1,5"));
  DeviceInput::instance().setReferenceText(1, QStringLiteral("junk"));
  EXPECT_DOUBLE_EQ(GetReferenceValue(rec.get(), 0, 1, pmSPL), 59.4);
  // 1.5 - 148.8 is the typed 1.5 added to slot 3's WIN8 uv1 reference of -148.8.
  EXPECT_DOUBLE_EQ(GetReferenceValue(rec.get(), 3, 2, pmSQL_LGAMES), 1.5 - 148.8);
  EXPECT_DOUBLE_EQ(GetReferenceValue(rec.get(), 6, 0, pmSPL), 1.5 - 107.4);
  EXPECT_DOUBLE_EQ(GetReferenceValue(rec.get(), 6, 1, pmSPL), -107.4);  // a second field that is not a number is 0
  EXPECT_DOUBLE_EQ(GetReferenceValue(rec.get(), 6, 2, pmSPL), 0);
  EXPECT_DOUBLE_EQ(GetReferenceValue(rec.get(), 6, 3, pmSPL), 0);
  // Tamsel: the RTA modes and the power page use the RTA slot, others the SPL slot.
  EXPECT_DOUBLE_EQ(GetReferenceValue(rec.get(), 7, 0, pmRTA), -30);
  EXPECT_DOUBLE_EQ(GetReferenceValue(rec.get(), 7, 0, pmACDC), -30);
  EXPECT_DOUBLE_EQ(GetReferenceValue(rec.get(), 7, 0, pmSPL), 51.4);
  // A null record gives 0, and so does channel index 4.
  EXPECT_DOUBLE_EQ(GetReferenceValue(nullptr, 0, 0, pmSPL), 0);
  EXPECT_DOUBLE_EQ(GetReferenceValue(rec.get(), 0, 4, pmSPL), 0);
  LogCapture log;
  // A null record gives a mixer value of 50.0 and writes a log line.
  EXPECT_DOUBLE_EQ(GetDevMixerValue(nullptr, 0), 50.0);
  EXPECT_TRUE(log.contains(QStringLiteral(" GetDevMixerValue")));
}

TEST_F(Calibration, AcquisitionParametersPerMode) {
  struct Case {
    TPageMode mode;
    int rate, block;
  };
  const Case fast[] = {{pmSPL, 512, 512},       {pmRealSPL, 512, 512},         {pmWind, 512, 512},
                       {pmAVG_BASSRIDE, 512, 256}, {pmSubsonicSuicide, 512, 256}, {pmRTA, 44100, 16384},
                       {pmSQL_LGAMES, 44100, 16384}, {pmNone, 512, 512}};
  for (const Case& c : fast) {
    // Setting both values to 1 first proves that each case writes them rather than leaving them as
    // they were.
    AcqSampleRate = AcqBlockSize = 1;
    SetAcquisitionParams(c.mode);
    EXPECT_EQ(AcqSampleRate, c.rate) << PageModeName(c.mode).toStdString();
    EXPECT_EQ(AcqBlockSize, c.block) << PageModeName(c.mode).toStdString();
  }
  EXPECT_EQ(WirelessBlockSize, 256);
  EXPECT_EQ(LcdSampleRate, 512);
  AcqSampleRate = 7;
  // ACDC leaves the rate untouched, so the 7 set just before survives.
  SetAcquisitionParams(pmACDC);  // unchanged
  EXPECT_EQ(AcqSampleRate, 7);
  // Before 6.0 a USB meter measures the bass modes with long blocks; a serial meter never does.
  SetWindowsVersionKey(QStringLiteral("WINXP"));
  select(std::make_unique<TRecDev>(), dmORMA_U1);
  SetAcquisitionParams(pmAVG_BASSRIDE);
  EXPECT_EQ(AcqSampleRate, 32768);
  EXPECT_EQ(AcqBlockSize, 16384);
  // Switching the same record to a serial model: SPL then keeps its 512 block.
  RecDevList().back()->aMode[0] = dmORMA_L1;
  SetAcquisitionParams(pmSPL);
  EXPECT_EQ(AcqBlockSize, 512);
}

TEST_F(Calibration, LoadCalibrationFillsThePagesBins) {
  auto fresh = std::make_unique<TRecDev>();
  fresh->Signature = QStringLiteral("USB\\VID_08BB&PID_2906");
  select(std::move(fresh), dmORMA_U1_PRO);
  // The page holds bins for two channels plus one hybrid table; the unused entries are null.
  TCorrectionPairs bins0, bins1, hybrid0;
  CalibrationPage page;
  page.activeMode = pmSPL;
  page.channelCount = 2;
  page.accumFFTPairs = {&bins0, &bins1, nullptr, nullptr};
  page.accumFFTHybrid = {&hybrid0, nullptr, nullptr, nullptr};
  LogCapture log;
  LoadCalibration(&page);
  EXPECT_TRUE(log.contains(QStringLiteral("-> LoadCalibration")));
  EXPECT_TRUE(log.contains(QStringLiteral("<- LoadCalibration")));
  EXPECT_EQ(AcqSampleRate, 512);
  // At a rate of 512 and a block of 512 there are 256 bins spaced 1 Hz apart, so bin 10 is 10 Hz
  // and takes the table's -0.3; bin 9 lies below the table and gets 0.
  ASSERT_EQ(bins0.size(), 256u);
  EXPECT_DOUBLE_EQ(bins0[10].Freq, 10);
  EXPECT_DOUBLE_EQ(bins0[10].Correction, -0.3);
  EXPECT_DOUBLE_EQ(bins0[9].Correction, 0);
  EXPECT_DOUBLE_EQ(bins0[120].Correction, -0.6);
  EXPECT_EQ(bins1.size(), 256u);
  // The hybrid table has 16384 / 2 = 8192 bins at 44100 / 16384 Hz each; the last is 8191 × that
  // spacing.
  ASSERT_EQ(hybrid0.size(), 8192u);
  EXPECT_DOUBLE_EQ(hybrid0[8191].Freq, 8191.0 * 44100 / 16384);
  // GetCorrection needs a page (its mode) and a selected device.
  EXPECT_DOUBLE_EQ(GetCorrection(0, 10, pmSPL), -0.3);
  // Without a mode the correction is 0, and after deselecting the device (index -1) it is 0 as
  // well.
  EXPECT_DOUBLE_EQ(GetCorrection(0, 10, std::nullopt), 0);
  DeviceInput::instance().setItemIndex(-1);
  EXPECT_DOUBLE_EQ(GetCorrection(0, 10, pmSPL), 0);
}

TEST_F(Calibration, MagnumTable) {
  LoadMagnum();
  // Corrections outside 10 to 120 Hz, and at 36 Hz, are 0.
  const std::pair<int, double> cases[] = {{9, 0}, {10, -0.46}, {36, 0}, {50, 0.21}, {120, 2.1}, {121, 0}};
  for (auto [f, c] : cases) EXPECT_NEAR(MagnumCorrection(f), c, 1e-6) << f;
  LogCapture log;
  // Cut-off JSON is refused and logged.
  EXPECT_FALSE(LoadMagnumFromText(QStringLiteral("{\"10\": ")));
  EXPECT_TRUE(log.contains(QStringLiteral("TfmMain.LoadMagnum except: ")));
  // A value written with a comma decimal is read as 0.5; key 11 is missing and gives 0.
  EXPECT_TRUE(LoadMagnumFromText(QStringLiteral("{\"10\": \"0,5\"}")));
  EXPECT_NEAR(MagnumCorrection(10), 0.5, 1e-6);
  EXPECT_NEAR(MagnumCorrection(11), 0, 1e-6);
  // The built-in table is loaded again so that later tests see it rather than the one-entry table.
  LoadMagnum();
  // The page's choice is remembered, except on a league-class page.
  ValueStore::instance().load();
  EXPECT_TRUE(OnMagnumChange(pmSPL, 1));
  EXPECT_EQ(soReadInt("calibration-type", -1), 1);
  // A league-class page returns false and leaves the stored 1 in place.
  EXPECT_FALSE(OnMagnumChange(pmCustom, 0));
  EXPECT_EQ(soReadInt("calibration-type", -1), 1);
}

TEST_F(Calibration, CliPrintsTheCalibrationOfAnIdentifier) {
  using testing_support::binPath;
  using testing_support::runProcess;
  // VARNABY_HOME points the child process at the test's temporary home.
  const QStringList env = {QStringLiteral("VARNABY_HOME=") + station.path()};
  // This identifier reads as generation uv2 with the default WIN8 system, so reference 61 and
  // mixer 52 match the uv2 WIN8 row above.
  auto r = runProcess(binPath("varnaby-cli"), {"calibration", "--id", "USB\\VID_08BB&PID_29C6&MI_00"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  EXPECT_TRUE(r.out.startsWith(R"({"generation":"uv2","system":"WIN8","reference":61,"mixer":52,"pairs":[[10,-0.3],)"))
      << r.out.constData();
  // --model and --system override what the identifier gives: ORMA_L1 under WIN7 prints reference
  // 141.9 and table B, which starts at 0.67.
  r = runProcess(binPath("varnaby-cli"), {"calibration", "--id", "x", "--model", "dmORMA_L1", "--system", "WIN7"}, env);
  EXPECT_TRUE(r.out.startsWith(R"({"generation":"uv1","system":"WIN7","reference":141.9,"mixer":0,"pairs":[[10,0.67],)"))
      << r.out.constData();
  // A model without calibration fails, with exactly one line on stderr.
  r = runProcess(binPath("varnaby-cli"), {"calibration", "--id", "x", "--model", "dmNONE"}, env);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.err.count('\n'), 1);
}

}  // namespace
