/*
 * Maps the shared enumerations to their identifier names and back, and maps page modes to their
 * value-store key prefixes. Each name table is indexed by ordinal and sized by the enum's count
 * constant, so a new enum value needs a name at the same position. Two templates do all the
 * lookups: nameAt turns an ordinal into text, and fromName searches a table for a name.
 */
#include "core/types.h"

#include "core/log.h"

#include <array>

namespace {
constexpr std::array<const char*, kPageModeCount> kPageModeNames = {
    "pmStart", "pmConf", "pmSPL", "pmRTA", "pmAVG_BASSRIDE", "pmSQL_LGAMES", "pmRealSPL",
    "pmAllAroundSPL", "pmSubsonicSuicide", "pmACDC", "pmCustom", "pmNone", "pmDelayFinder", "pmWind"};
constexpr std::array<const char*, kDevModeCount> kDevModeNames = {
    "dmORMA_U1", "dmORMA_U1_PRO", "dmORMA_U2", "dmORMA_U3", "dmORMA_L1", "dmORMA_W1",
    "dmTERM_LAB", "dmTAMSEL", "dmNONE"};
constexpr std::array<const char*, kHybridModeCount> kHybridModeNames = {
    "hmNONE", "hmSPL_PWR", "hmSPL_SQL", "hmSPL_RTA", "hmWIND_SPL", "hmRTA_PWR", "hmSQL_PWR"};
constexpr std::array<const char*, kResultFinalCount> kResultFinalNames = {
    "rfNormal", "rfBreaking", "rfOutOfClass", "rfOutOfFreq", "rfOutOfPower"};

template <size_t N>
QString nameAt(const std::array<const char*, N>& names, int i) {
  // An ordinal outside the table prints as its number, so TPageMode(20) gives "20".
  if (i < 0 || i >= int(N)) return QString::number(i);
  return QString::fromLatin1(names[size_t(i)]);
}

// A linear, case-sensitive exact search that returns the first match; on failure *out is left
// unchanged.
template <size_t N, class E>
bool fromName(const std::array<const char*, N>& names, const QString& name, E* out) {
  for (size_t i = 0; i < N; ++i) {
    if (name == QLatin1String(names[i])) {
      *out = E(i);
      return true;
    }
  }
  return false;
}
}  // namespace

QString PageModeName(TPageMode m) { return nameAt(kPageModeNames, m); }
QString DevModeName(TDevMode m) { return nameAt(kDevModeNames, m); }
QString HybridModeName(THybridMode m) { return nameAt(kHybridModeNames, m); }
QString ResultFinalName(TResultFinal r) { return nameAt(kResultFinalNames, r); }
// Only page modes and device modes have inverse lookups.
bool PageModeFromName(const QString& name, TPageMode* out) { return fromName(kPageModeNames, name, out); }
bool DevModeFromName(const QString& name, TDevMode* out) { return fromName(kDevModeNames, name, out); }

QString PageModePrefix(TPageMode m) {
  switch (m) {
    case pmSPL: return QStringLiteral("SPL");
    case pmRTA: return QStringLiteral("RTA");
    case pmAVG_BASSRIDE: return QStringLiteral("AVG");
    case pmSQL_LGAMES: return QStringLiteral("SQL");
    case pmRealSPL: return QStringLiteral("RealSPL");
    case pmAllAroundSPL: return QStringLiteral("AllAroundSPL");
    case pmSubsonicSuicide: return QStringLiteral("SubsonicSuicide");
    case pmACDC: return QStringLiteral("ACDC");
    case pmWind: return QStringLiteral("WIND");
    // pmStart, pmConf, pmCustom, pmNone and pmDelayFinder have no prefix and end up here.
    default:
      LogLine(QStringLiteral("warning"), Format("wrong page mode: %d", {int(m)}));
      return QStringLiteral("UNDEFINED");
  }
}
