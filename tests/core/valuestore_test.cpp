/*
 * Checks the JSON-backed ValueStore and its free reader functions. soReadString, soReadFloat and
 * soReadInt take an object pointer, a key and a default. They convert compatible values, fall back
 * on the rest, and throw EVarnabyError when given a place name. The store is one process-wide
 * instance loaded from controlvalues.json in the TempStation folder. The tests put values, clear
 * them by mode prefix, save with SaveValueCash and read the file back to check layout, full-disk
 * behaviour and the keeping of damaged files.
 */
#include "core/errors.h"
#include "core/valuestore.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }
}  // namespace

TEST(ValueStore, ReadersFollowTheirTypeRules) {
  const QJsonObject o = parse(R"({"i": 7, "f": 2.5, "s25": "2,5", "s35": "3,5", "abc": "abc", "t": true,
                                  "obj": {"a": 1}, "arr": [1], "n": null, "neg": -2.5})");
  // soReadString
  EXPECT_EQ(soReadString(&o, "i", "d"), "7");
  // Numbers and booleans become text, while an object, a missing key or a null object pointer give
  // the default.
  EXPECT_EQ(soReadString(&o, "f", "d"), "2.5");
  EXPECT_EQ(soReadString(&o, "t", "d"), "true");
  EXPECT_EQ(soReadString(&o, "obj", "d"), "d");
  EXPECT_EQ(soReadString(&o, "missing", "d"), "d");
  EXPECT_EQ(soReadString(nullptr, "i", "d"), "d");
  // soReadFloat
  EXPECT_DOUBLE_EQ(soReadFloat(&o, "s25", -1), 2.5);
  // Text that is not a number reads as 0, not as the default, while a boolean or an array gives
  // the default.
  EXPECT_DOUBLE_EQ(soReadFloat(&o, "abc", -1), 0.0);
  EXPECT_DOUBLE_EQ(soReadFloat(&o, "t", -1), -1.0);
  EXPECT_DOUBLE_EQ(soReadFloat(&o, "arr", -1), -1.0);
  // soReadInt: halves go to the even neighbour
  EXPECT_EQ(soReadInt(&o, "s25", -1), 2);
  EXPECT_EQ(soReadInt(&o, "s35", -1), 4);
  EXPECT_EQ(soReadInt(&o, "abc", -1), 0);
  // 2.5 and -2.5 stored as numbers round to their even neighbours, 2 and -2. A null value gives
  // the default.
  EXPECT_EQ(soReadInt(&o, "f", -1), 2);
  EXPECT_EQ(soReadInt(&o, "neg", -1), -2);
  EXPECT_EQ(soReadInt(&o, "i", -1), 7);
  EXPECT_EQ(soReadInt(&o, "n", -1), -1);
}

TEST(ValueStore, ErrorNamesTurnDefaultsIntoErrors) {
  const QJsonObject o = parse(R"({"obj": {"a": 1}})");
  try {
    // With a fourth argument the default is no longer used; the error names the reason and the
    // place.
    soReadString(&o, "missing", "d", "Place");
    FAIL();
  } catch (const EVarnabyError& e) {
    EXPECT_EQ(e.message(), "soReadString except: no value, Place");
  }
  try {
    soReadString(&o, "obj", "d", "Place");
    FAIL();
  } catch (const EVarnabyError& e) {
    EXPECT_EQ(e.message(), "soReadString except: uncompatible type, Place");
  }
  // A null object with a place name throws too.
  EXPECT_THROW(soReadFloat(nullptr, "x", 0, "Place"), EVarnabyError);
}

TEST(ValueStore, ClearPrefixIgnoresCaseAndKeepsOtherModes) {
  TempStation st;
  ValueStore& s = ValueStore::instance();
  s.load();
  // Prefix matching ignores case and allows digits after the mode name. SQL differs by one letter,
  // and RealSPL does not start with SPL, so both stay.
  for (const char* k : {"SPL-peak-hold", "spl0-log-scale", "SPL1-tablo-roll-up", "SQL-peak-hold", "RealSPL-peak-hold"})
    s.putInt(k, 1);
  ClearValueCache("SPL");
  EXPECT_FALSE(s.object().contains("SPL-peak-hold"));
  EXPECT_FALSE(s.object().contains("spl0-log-scale"));
  EXPECT_FALSE(s.object().contains("SPL1-tablo-roll-up"));
  EXPECT_TRUE(s.object().contains("SQL-peak-hold"));
  EXPECT_TRUE(s.object().contains("RealSPL-peak-hold"));
}

TEST(ValueStore, PageDefaultsKeepCalibrationKeysThatShareThePrefix) {
  TempStation st;
  ValueStore& s = ValueStore::instance();
  s.load();
  // Keys starting with the mode name are dropped except the reference keys. rta-reference-value3
  // shows that a trailing digit does not expose them.
  const QStringList dropped = {"RTA-peak-hold", "rta1-octave-index", "rta-min-freq", "RTA0-db-range-min-value"};
  const QStringList kept = {"rta-reference-value", "rta-reference-value3", "SPL-peak-hold"};
  for (const QString& k : dropped + kept) s.putInt(k, 1);
  // These three also start with their mode's name, yet must survive that mode's clear.
  s.putObject("sql-octave-calibrations", parse(R"({"31.5": 1})"));
  s.putString("WIND_0_1", "1.0");
  s.putInt("SQL-measure-period", 30);
  s.putBool("acdc-divider-checked1", true);
  s.clearPageModeOptions("RTA");
  for (const QString& k : dropped) EXPECT_FALSE(s.object().contains(k)) << k.toStdString();
  for (const QString& k : kept) EXPECT_TRUE(s.object().contains(k)) << k.toStdString();
  s.clearPageModeOptions("SQL");
  EXPECT_TRUE(s.object().contains("sql-octave-calibrations"));
  EXPECT_FALSE(s.object().contains("SQL-measure-period"));
  s.clearPageModeOptions("WIND");
  EXPECT_TRUE(s.object().contains("WIND_0_1"));
  s.clearPageModeOptions("ACDC");
  EXPECT_TRUE(s.object().contains("acdc-divider-checked1"));
}

TEST(ValueStore, SavesIndentedWithEscapesAndKeepsUnknownKeys) {
  TempStation st;
  // Keys the program does not know must survive load and save unchanged.
  writeFile(st.file("controlvalues.json"), R"({"future-key": {"nested": [1, 2]}, "skin-name": "Carbon"})");
  ValueStore& s = ValueStore::instance();
  s.load();
  s.putString("league-folder", QString::fromUtf8("Лига/\"x\"\t"));
  s.putFloat("ratio", 0.1);
  s.putInt("count", 3);
  ASSERT_TRUE(SaveValueCash());
  const QByteArray bytes = readFile(st.file("controlvalues.json"));
  EXPECT_EQ(bytes,
            "{\n"
            "  \"count\": 3,\n"
            "  \"future-key\": {\n"
            "    \"nested\": [\n"
            "      1,\n"
            "      2\n"
            "    ]\n"
            "  },\n"
            "  \"league-folder\": \"\\u041b\\u0438\\u0433\\u0430/\\\"x\\\"\\t\",\n"
            "  \"ratio\": 0.1,\n"
            "  \"skin-name\": \"Carbon\"\n"
            "}");
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(st.path()).entryList(QDir::Files), QStringList{"controlvalues.json"});
}

TEST(ValueStore, FullDiskKeepsTheOldFile) {
  TempStation st;
  // After FillDisk, a 5000-character value must fail to save with the system's reason and leave
  // the previous file byte for byte.
  EXPECT_FULL_DISK_OK(RunOnFullDisk(st.path(), [&]() -> std::string {
    ValueStore& s = ValueStore::instance();
    s.load();
    s.putString("skin-name", "Carbon");
    if (!SaveValueCash()) return "first save failed";
    const QByteArray before = readFile(s.path());
    FillDisk(st.path());
    s.putString("league-folder", QString(5000, 'x'));
    if (SaveValueCash()) return "reported success";
    if (s.lastError() != "No space left on device") return "reason: " + s.lastError().toStdString();
    if (readFile(s.path()) != before) return "old file changed";
    return "ok";
  }));
}

TEST(ValueStore, DamagedFileIsKeptAsBadAndReportedOnce) {
  TempStation st;
  // Cut off after the first member, so the text does not parse as JSON.
  const QByteArray damaged = "{\"skin-name\": \"Carbon\", ";
  writeFile(st.file("controlvalues.json"), damaged);
  ValueStore& s = ValueStore::instance();
  s.load();
  // A damaged file loads as an empty object. takeLoadProblem reports the problem once and then
  // returns empty.
  EXPECT_TRUE(s.object().isEmpty());
  EXPECT_FALSE(s.takeLoadProblem().isEmpty());
  EXPECT_TRUE(s.takeLoadProblem().isEmpty());
  // The damaged bytes are kept in controlvalues.json.bad, and saving the new store does not touch
  // that copy.
  EXPECT_EQ(readFile(st.file("controlvalues.json.bad")), damaged);
  ASSERT_TRUE(SaveValueCash());
  EXPECT_EQ(readFile(st.file("controlvalues.json.bad")), damaged);
  // A second damaged file does not replace the first one kept.
  writeFile(st.file("controlvalues.json"), "[1,");
  s.load();
  EXPECT_EQ(readFile(st.file("controlvalues.json.bad")), damaged);
  // The next damaged file is kept as .bad.1, leaving the first copy in place.
  EXPECT_EQ(readFile(st.file("controlvalues.json.bad.1")), "[1,");
}

TEST(ValueStore, ModeKeys) {
  // The mode's name replaces %s and the index replaces %d.
  EXPECT_EQ(FormatModeKey("%s-peak-hold", pmSPL), "SPL-peak-hold");
  EXPECT_EQ(FormatModeKey("%s%d-log-scale", pmRTA, 1), "RTA1-log-scale");
  EXPECT_EQ(FormatModeKey("%s-measure-period", pmSubsonicSuicide), "SubsonicSuicide-measure-period");
}
