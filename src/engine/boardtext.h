#pragma once
// Every text a scoreboard shows, in one place.
//
// The channel scoreboards, the power frames, the windowed copy and
// `varnaby-cli measure` all build their read-outs with these functions, so what
// a judge reads on the lane and what the command prints cannot drift apart.
// Nothing here depends on the user's locale: the decimal separator is always
// ".". No widget header: the engine and the command line use this file too.

#include "core/types.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

// Read-out layouts of the power page's scoreboards (the display-mode items
// of the power page hold one of these).
enum TDisplayModes : int { dmFull, dmNormW, dmNormVA, dmShortW, dmShortVA, dmExVolts };

namespace boardtext {

// Colours as the station stores them: Windows colour values, blue in the high
// byte (0x00BBGGRR). RgbOf() gives 0xRRGGBB for drawing.
using Color = std::uint32_t;
constexpr Color clBlack = 0x000000;
constexpr Color clLime = 0x00FF00;
constexpr Color clAqua = 0xFFFF00;
constexpr Color clYellow = 0x00FFFF;
constexpr Color clRed = 0x0000FF;
constexpr Color clWhite = 0xFFFFFF;
constexpr Color clPaleRed = 0xBFBFFF;  // red 255, green 191, blue 191
constexpr std::uint32_t RgbOf(Color c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// iRoundDigits is 1 or 2; anything else reads as 1.
int ClampDigits(int roundDigits);

// The main field: value with 1 or 2 decimals directly followed by its suffix
// (" dB", " points", " m/s"). A negative value clears the field ("").
QString MasterLevel(double value, int roundDigits, const QString& suffix);
// The master frequency: "%.1f Hz" or "%.2f Hz".
QString MasterFrequency(double hz, int roundDigits);
// The slave level: "%.1f dB"; on wind scoreboards (pmWind) the unit is the
// master suffix instead (" m/s" -> "12.0 m/s": the suffix's own leading blank
// is not doubled).
QString SlaveLevel(double value, int roundDigits, TPageMode mode, const QString& masterSuffix);
// The time field: minutes and seconds "%.2d:%.2d" (125 -> "02:05"); the
// stopped marker kTimerStopped reads "STOP". Other negative values read "00:00".
constexpr int kTimerStopped = -99;
QString Timer(int seconds);
// The hybrid SPL strip: "%.1f dB" or "%.2f dB"; negative clears.
QString HybridSpl(double value, int roundDigits);
// Power strip of a channel scoreboard.
QString Volts(double v);                        // "%.1f V"
QString Amperes(double a);                      // "%.1f A"
QString WattText(double value, bool voltAmperes);  // "%d VA" / "%d W", value rounded
// Multiplier labels: "%dx " with the value rounded; red unless the
// multiplier is exactly 1, then black (invisible on the black strip).
QString Multiplier(double mult);
Color MultiplierColor(double mult);
// Font size of a multiplier label: the field's client height / 5, rounded,
// limited to 12 … 30 points.
int MultiplierFontSize(int clientHeight);
// Wind results of the wind panel: "%.1f m/s".
QString WindResult(double v);
// Value-store key of a wind coefficient box: channel 0…3, box 1 RMS, 2 AMP, 3 Fz
// -> "WIND_<channel+1>_<box>".
QString WindKey(int channel, int box);
// The texts a wind coefficient box offers: "1.0" … "10.0".
QStringList WindCoefficientChoices();

// The sound-quality strip, from the channel's three values. Each is rounded
// to the shown decimals (halves to even) and shown with its unit; the two
// level fields turn red when the long average is outside the allowed range.
struct SoundQualityTexts {
  QString frequency;       // "%.1f Hz"
  QString runningAverage;  // "%.1f dB"
  QString longAverage;     // "%.1f dB"
  Color levelBackground = clBlack;
};
SoundQualityTexts SoundQuality(double freq, double runningAvg, double longAvg, int roundDigits,
                               bool outOfRange);
// Rounds to `digits` decimals, halves to the even neighbour.
double RoundDecimalsHalfEven(double v, int digits);

// Member strip: name and class with three blanks before and after.
QString MemberText(const QString& text);

// AC power frame.
QString AcActivePower(double w);    // "%d W"
QString AcApparentPower(double va); // "%d VA"
QString AcPowerFactor(double k);    // "%.2f"
QString AcVolts(double v);          // "%.1fV"
QString AcAmperes(double a);        // "%.1fA"
QString AcImpedance(double ohm);    // "%.1fOhm"
QString AcFrequency(double hz);     // "%.1fHz"
QString AcThd(double percent);      // "%.2f%", above 100 ">100%"

// DC power frame.
QString DcPower(double w);          // "%d W"
QString DcMinVolts(double v);       // " %.1fVmin "
QString DcMaxVolts(double v);       // " %.1fVmax "
QString DcEfficiency(double pct);   // "%.1f%"
Color DcEfficiencyColor(double pct);  // below 70 red, below 80 yellow, else lime
QString DcVolts(double v);          // " %.1fV "
QString DcAmperes(double a);        // " %.1fA "

// One line of the top-3 list.
struct TTop3Item {
  double t3iResult = 0;
  QString t3iFIO;
};
// The three rows of the top-3 frame: sorted by result, highest first (compared
// on results × 100 rounded, so 125.001 and 125.004 tie and keep their order),
// "1. " + name, result with two decimals; rows without an entry are empty.
struct Top3Rows {
  std::array<QString, 3> names;
  std::array<QString, 3> results;
};
Top3Rows Top3(const std::vector<TTop3Item>& items);

}  // namespace boardtext
