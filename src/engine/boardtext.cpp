/*
 * Turns measured values into the strings and colours the scoreboards show. Decimals come through
 * ClampDigits, so only 1 or 2 decimals are ever used. Counts of watts and multipliers are rounded
 * half to even before they are printed as integers. Top3 sorts a copy of its entries and fills at
 * most three rows.
 */
#include "engine/boardtext.h"

#include "core/format.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace boardtext {

namespace {

// "%.1f" or "%.2f" with the shown number of decimals.
QString Fixed(double v, int roundDigits) { return FloatToText(v, ClampDigits(roundDigits)); }

// "%d" of a value that the station rounds first (halves to even, as the
// station's rounding does everywhere a count of watts is shown).
QString Rounded(double v) { return QString::number(RoundHalfEven(v)); }

}  // namespace

// Any value other than 2, including 0 or 3, gives one decimal.
int ClampDigits(int roundDigits) { return roundDigits == 2 ? 2 : 1; }

QString MasterLevel(double value, int roundDigits, const QString& suffix) {
  // Negative (or not a number) means "nothing to show": the outer zones of
  // All Around SPL hand -1 to leave their field empty.
  if (!(value >= 0)) return QString();
  return Fixed(value, roundDigits) + suffix;
}

QString MasterFrequency(double hz, int roundDigits) { return Fixed(hz, roundDigits) + QStringLiteral(" Hz"); }

QString SlaveLevel(double value, int roundDigits, TPageMode mode, const QString& masterSuffix) {
  QString unit = QStringLiteral("dB");
  // The suffix is trimmed so " m/s" becomes "m/s" before the single joining blank is added.
  if (mode == pmWind) unit = masterSuffix.trimmed();
  return Fixed(value, roundDigits) + QLatin1Char(' ') + unit;
}

QString Timer(int seconds) {
  if (seconds == kTimerStopped) return QStringLiteral("STOP");
  if (seconds < 0) seconds = 0;
  // Minutes are not capped at 59: 3600 seconds gives 60 minutes.
  return Format("%.2d:%.2d", {seconds / 60, seconds % 60});
}

QString HybridSpl(double value, int roundDigits) {
  // As in MasterLevel, NaN and negative values both clear the field.
  if (!(value >= 0)) return QString();
  return Fixed(value, roundDigits) + QStringLiteral(" dB");
}

QString Volts(double v) { return FloatToText(v, 1) + QStringLiteral(" V"); }
QString Amperes(double a) { return FloatToText(a, 1) + QStringLiteral(" A"); }

QString WattText(double value, bool voltAmperes) {
  // Half to even, so 2.5 reads "2 W" and 3.5 reads "4 W".
  return Rounded(value) + (voltAmperes ? QStringLiteral(" VA") : QStringLiteral(" W"));
}

QString Multiplier(double mult) { return Rounded(mult) + QStringLiteral("x "); }

// Exact equality: 1.0000001 already shows red.
Color MultiplierColor(double mult) { return mult == 1.0 ? clBlack : clRed; }

int MultiplierFontSize(int clientHeight) {
  // E.g. height 100 gives 20; 40 gives 8, raised to 12; 200 gives 40, capped at 30.
  const long long size = RoundHalfEven(clientHeight / 5.0);
  return static_cast<int>(std::clamp<long long>(size, 12, 30));
}

QString WindResult(double v) { return FloatToText(v, 1) + QStringLiteral(" m/s"); }

QString WindKey(int channel, int box) { return Format("WIND_%d_%d", {channel + 1, box}); }

QStringList WindCoefficientChoices() {
  QStringList out;
  for (int i = 1; i <= 10; ++i) out << FloatToText(i, 1);
  return out;
}

double RoundDecimalsHalfEven(double v, int digits) {
  // NaN and infinities return unchanged instead of going through the integer rounding.
  if (!std::isfinite(v)) return v;
  // Any digits other than 2 scale by 10, e.g. 0.25 at one decimal: 2.5 rounds to 2, giving 0.2.
  const double scale = digits == 2 ? 100.0 : 10.0;
  return static_cast<double>(RoundHalfEven(v * scale)) / scale;
}

SoundQualityTexts SoundQuality(double freq, double runningAvg, double longAvg, int roundDigits,
                               bool outOfRange) {
  const int d = ClampDigits(roundDigits);
  SoundQualityTexts t;
  // Rounding before printing makes a half step follow half-to-even, so 0.25 at one decimal reads
  // "0.2".
  t.frequency = FloatToText(RoundDecimalsHalfEven(freq, d), d) + QStringLiteral(" Hz");
  t.runningAverage = FloatToText(RoundDecimalsHalfEven(runningAvg, d), d) + QStringLiteral(" dB");
  t.longAverage = FloatToText(RoundDecimalsHalfEven(longAvg, d), d) + QStringLiteral(" dB");
  t.levelBackground = outOfRange ? clRed : clBlack;
  return t;
}

QString MemberText(const QString& text) { return QStringLiteral("   ") + text + QStringLiteral("   "); }

QString AcActivePower(double w) { return Rounded(w) + QStringLiteral(" W"); }
QString AcApparentPower(double va) { return Rounded(va) + QStringLiteral(" VA"); }
QString AcPowerFactor(double k) { return FloatToText(k, 2); }
QString AcVolts(double v) { return FloatToText(v, 1) + QLatin1Char('V'); }
QString AcAmperes(double a) { return FloatToText(a, 1) + QLatin1Char('A'); }
QString AcImpedance(double ohm) { return FloatToText(ohm, 1) + QStringLiteral("Ohm"); }
QString AcFrequency(double hz) { return FloatToText(hz, 1) + QStringLiteral("Hz"); }

QString AcThd(double percent) {
  // Only values above 100 are replaced; exactly 100 prints with two decimals.
  if (percent > 100) return QStringLiteral(">100%");
  return FloatToText(percent, 2) + QLatin1Char('%');
}

QString DcPower(double w) { return Rounded(w) + QStringLiteral(" W"); }
QString DcMinVolts(double v) { return QLatin1Char(' ') + FloatToText(v, 1) + QStringLiteral("Vmin "); }
QString DcMaxVolts(double v) { return QLatin1Char(' ') + FloatToText(v, 1) + QStringLiteral("Vmax "); }
QString DcEfficiency(double pct) { return FloatToText(pct, 1) + QLatin1Char('%'); }

Color DcEfficiencyColor(double pct) {
  // The bounds are exclusive below: 70 reads yellow and 80 reads lime.
  if (pct < 70) return clRed;
  if (pct < 80) return clYellow;
  return clLime;
}

QString DcVolts(double v) { return QLatin1Char(' ') + FloatToText(v, 1) + QStringLiteral("V "); }
QString DcAmperes(double a) { return QLatin1Char(' ') + FloatToText(a, 1) + QStringLiteral("A "); }

Top3Rows Top3(const std::vector<TTop3Item>& items) {
  // A copy is sorted so the caller's list keeps its order.
  std::vector<TTop3Item> sorted = items;
  // Results are shown with two decimals, so two results that read the same
  // are equal here too; equal results keep the order they were given in.
  std::stable_sort(sorted.begin(), sorted.end(), [](const TTop3Item& a, const TTop3Item& b) {
    // Descending on results scaled by 100 and rounded; stable_sort keeps ties in input order.
    return RoundHalfEven(a.t3iResult * 100) > RoundHalfEven(b.t3iResult * 100);
  });
  Top3Rows rows;
  // With fewer than three entries the remaining rows stay empty strings.
  for (size_t i = 0; i < 3 && i < sorted.size(); ++i) {
    rows.names[i] = QString::number(i + 1) + QStringLiteral(". ") + sorted[i].t3iFIO;
    rows.results[i] = Format("%f", {sorted[i].t3iResult});
  }
  return rows;
}

}  // namespace boardtext
