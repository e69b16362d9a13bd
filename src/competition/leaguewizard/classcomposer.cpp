/*
 * Models the editor for one league class as a set of named choice boxes, check boxes and panels
 * that the constructor registers, plus a selected mode (an index into Modes) and a hybrid box.
 * TakeClass, SelectMode and SelectHybrid end in refresh. refresh rebuilds the hybrid and device
 * lists, then fills every box through fillKey, which reads the taken class's stored parameters
 * while editedParams_ is set and the parameter defaults otherwise. It then drops editedParams_ and
 * lays out the panels by mode bits. User actions (Choose, Type, Leave and the rule-table edits)
 * change the boxes and keep paired ranges in order. BuildParams reads each of the mode's keys back
 * through valueOf and has CheckClassParams judge the result.
 */
#include "competition/leaguewizard/classcomposer.h"

#include "core/format.h"
#include "core/localisation.h"

#include <QJsonArray>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace competition {

namespace {

// The range is inclusive, so numbers(10, 100, 10) gives the ten items "10" to "100". `step` must
// be positive, or the loop never ends.
QStringList numbers(int from, int to, int step) {
  QStringList out;
  for (int v = from; v <= to; v += step) out << QString::number(v);
  return out;
}

// Each amplitude is written with two decimals. show still finds these entries for stored values
// with fewer decimals, because sameNumber compares them as numbers.
QStringList amplitudeItems(const QList<double>& values) {
  QStringList out;
  for (double v : values) out << FloatToText(v, 2);
  return out;
}

// One whole-number entry for each value of FrequencyList, in that list's order.
QStringList frequencyItems() {
  QStringList out;
  for (int f : FrequencyList()) out << QString::number(f);
  return out;
}

// "none" comes first, so index 0 means no limit. It is followed by 100 to 500 in hundreds, 1000 to
// 10000 in thousands and 20000 to 50000 in ten-thousands: 20 entries in all.
QStringList powerLimitItems() {
  QStringList out{QStringLiteral("none")};
  out << numbers(100, 500, 100) << numbers(1000, 10000, 1000) << numbers(20000, 50000, 10000);
  return out;
}

// The non-hybrid list has eight entries: the linear and logarithmic displays, then six fractions.
// The hybrid list has only the six fractions. A stored spectrum index therefore names a different
// entry depending on which list is loaded, and onChange uses the size 8 to tell the two lists
// apart.
QStringList spectrumItems(bool hybrid) {
  QStringList out;
  if (!hybrid)
    out << CatalogueText(QStringLiteral("CSTR_POINTS_SPECTRUM_MODE_LINE")) << CatalogueText(QStringLiteral("CSTR_POINTS_SPECTRUM_MODE_LOG"));
  out << QStringLiteral("1/3") << QStringLiteral("1/6") << QStringLiteral("1/9") << QStringLiteral("1/12") << QStringLiteral("1/24")
      << QStringLiteral("1/1");
  return out;
}

// Always nine entries, and the last two (indexes 7 and 8) are the THD holds that applyPowerMode
// removes for DC and that applyPowerHold checks. For channel 2 the sync entries are "Sync 1",
// "Sync 3" and "Sync 4".
QStringList holdItems(int channel) {
  QStringList out{QStringLiteral("User Selected"), QStringLiteral("Max"), QStringLiteral("Min"), QStringLiteral("Avg")};
  for (int other = 1; other <= 4; ++other)
    if (other != channel) out << QStringLiteral("Sync %1").arg(other);
  out << QStringLiteral("Min THD") << QStringLiteral("Max < THD%");
  return out;
}

// A JSON string is returned as is and a number as short text. Null, object or missing values give
// empty text, which show then keeps with no entry selected.
QString valueText(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isDouble()) return FloatToShortText(v.toDouble());
  return QString();
}

// Both texts must parse. The 0.005 tolerance lets "100" match "100.00" and "0.1" match "0.10".
bool sameNumber(const QString& a, const QString& b) {
  double x = 0, y = 0;
  return ParseFloatText(a, &x) && ParseFloatText(b, &y) && std::fabs(x - y) < 0.005;
}

// The number a box holds, when it holds one.
std::optional<double> numberIn(const TWizardChoice& c) {
  double v = 0;
  if (ParseFloatText(c.text, &v)) return v;
  return std::nullopt;
}

// The text is trimmed first. "1.5", "abc" and empty text all fail, and *out is written only on
// success.
bool isInteger(const QString& t, long long* out = nullptr) {
  bool ok = false;
  const long long v = t.trimmed().toLongLong(&ok);
  if (ok && out) *out = v;
  return ok;
}

// Numbers typed into a box go into the file as numbers; anything else goes
// in as typed so that the parameter check names it.
QJsonValue intOrText(const QString& t) {
  long long i = 0;
  if (isInteger(t, &i)) return QJsonValue(double(i));
  return QJsonValue(t);
}

// Same as intOrText, but any number ParseFloatText accepts, such as "12.5", becomes a JSON number.
QJsonValue floatOrText(const QString& t) {
  double d = 0;
  if (ParseFloatText(t, &d)) return QJsonValue(d);
  return QJsonValue(t);
}

// Blank text and "none" in any case both count as no value.
bool isNoneText(const QString& t) { return t.trimmed().isEmpty() || t.trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) == 0; }

// Only modes named here can carry a hybrid. For every other mode HybridMode answers hmNONE,
// whatever the hybrid box holds.
const QStringList& modeHasHybrid() {
  static const QStringList l{QStringLiteral("SPL"), QStringLiteral("RTA"), QStringLiteral("AVG"), QStringLiteral("SQL"), QStringLiteral("Wind")};
  return l;
}

// Builds per-channel box names: ch("cbbTHD", 3) is "cbbTHD3".
QString ch(const char* base, int n) { return QString::fromLatin1(base) + QString::number(n); }

}  // namespace

// ---------------------------------------------------------------- choices

void TWizardChoice::select(int i) {
  // Any index outside the items, -1 included, leaves the box with no entry and empty text.
  index = i >= 0 && i < items.size() ? i : -1;
  text = index >= 0 ? items[index] : QString();
}

// Looks for the first entry equal to the trimmed text (ignoring case) or equal as a number. On a
// match the box takes the entry's own text, so "100.0" is shown as "100". Otherwise the box holds
// no entry and keeps the text exactly as given.
void TWizardChoice::show(const QString& t) {
  for (int i = 0; i < items.size(); ++i) {
    if (items[i].compare(t.trimmed(), Qt::CaseInsensitive) == 0 || sameNumber(items[i], t)) {
      select(i);
      return;
    }
  }
  index = -1;
  text = t;
}

// A new random GUID, in braces and upper case.
QString NewClassGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// ---------------------------------------------------------------- tables

const std::vector<TWizardMode>& TClassComposer::Modes() {
  // The row order fixes the indexes that SelectMode and modeIndex_ use. Each row pairs a mode name
  // with its panel bit and its page mode. TakeClass finds a row by page mode, so a page mode
  // missing here leaves no mode selected.
  static const std::vector<TWizardMode> m = {
      {QStringLiteral("SPL"), mbSPL, pmSPL},
      {QStringLiteral("RTA"), mbRTA, pmRTA},
      {QStringLiteral("AVG"), mbAVG, pmAVG_BASSRIDE},
      {QStringLiteral("SQL"), mbSQL, pmSQL_LGAMES},
      {QStringLiteral("RealSPL"), mbRealSPL, pmRealSPL},
      {QStringLiteral("AllAroundSPL"), mbAllAroundSPL, pmAllAroundSPL},
      {QStringLiteral("SubsonicSuicide"), mbSubsonicSuicide, pmSubsonicSuicide},
      {QStringLiteral("PWR"), mbPWR, pmACDC},
      {QStringLiteral("Wind"), mbWind, pmWind},
  };
  return m;
}

// Nine rule names in catalogue order. A rule's value 0 to 8 indexes this list, which is why
// SetRuleType and fillRta keep rules in 0..8.
QStringList TClassComposer::RuleNames() {
  QStringList out;
  for (const char* k : {"FIRST", "LAST", "NOT_FIRST", "NOT_LAST", "MAX", "MIN", "NOT_MAX", "NOT_MIN", "ANY"})
    out << CatalogueText(QStringLiteral("CSTR_POINTS_EJECT_") + QLatin1String(k));
  return out;
}

// Runs in step with ShowOnMainScreenKeys: entry 1 (points) shows the points panel and entry 2
// (THD) hides the RTA frequency range.
QStringList TClassComposer::ShowOnMainScreenNames() {
  return {CatalogueText(QStringLiteral("CSTR_PEAK_FREQ_AND_MAX_AMP")), CatalogueText(QStringLiteral("CSTR_POINTS")), QStringLiteral("THD"),
          CatalogueText(QStringLiteral("CSTR_AVERAGE_AMPLITUDE")), CatalogueText(QStringLiteral("CSTR_INTEGRAL_AVERAGE"))};
}

// valueOf stores the key at the box's index under "mode", and fillRta maps a stored key back to
// that index.
QStringList TClassComposer::ShowOnMainScreenKeys() {
  return {QStringLiteral("PEAK"), QStringLiteral("POINTS"), QStringLiteral("THD"), QStringLiteral("AVERAGE_AMP"),
          QStringLiteral("INTEGRAL_AVERAGE")};
}

// ---------------------------------------------------------------- construction

void TClassComposer::addChoice(const QString& name, const QString& caption, const QStringList& items, bool editable) {
  TWizardChoice c;
  c.name = name;
  c.caption = caption;
  c.items = items;
  c.editable = editable;
  choices_.insert(name, c);
}

void TClassComposer::addCheck(const QString& name, const QString& caption) {
  TWizardCheck c;
  c.name = name;
  c.caption = caption;
  checks_.insert(name, c);
}

// Panels start hidden and keep their registration order. IsShown asks the first panel that lists a
// control.
void TClassComposer::addPanel(const QString& name, const QString& caption, quint32 mask, const QStringList& controls) {
  panels_.push_back({name, caption, mask, controls, false});
}

// Registers every box, check box and panel; each panel's mask is later compared with ModeBits in
// layoutPanels. Names such as "lstDevices", "sgPointsRanges" and "sgOctaveCorrections" are neither
// boxes nor check boxes: they stand for devices_, rules_ and octave_. The last steps set up twelve
// empty octave corrections and three starting rules.
TClassComposer::TClassComposer() {
  const QString S = QStringLiteral("");
  addChoice("cbbMeasurePeriod", "Measure Period, s",
            {"None", "10", "20", "30", "40", "50", "60", "120", "240"}, true);
  addChoice("cbbRounding", "Rounding to", {"one decimal ", "two decimal places"});
  addCheck("chkQualifyingClass", "Qualifying Class");
  addPanel("pMeasurePeriod", S, 511, {"cbbMeasurePeriod", "cbbRounding", "chkQualifyingClass", "lstDevices"});

  addChoice("cbbPeakHold", "Peak hold", {"user select", "turn off", "turn on"});
  addPanel("pPeakHold", S, 259, {"cbbPeakHold"});

  // "none", then 10 to 100 in tens, then "120".
  addChoice("cbbFrequencyLimit", "Frequency Limit, Hz", QStringList{"none"} + numbers(10, 100, 10) + QStringList{"120"}, true);
  addCheck("chkPeakDetection", "Peak Detection");
  addPanel("pFreqLimit", S, 117, {"cbbFrequencyLimit", "chkPeakDetection"});

  addChoice("cbbChannelsCount", "Channels Count:", {"1", "2", "3", "4"});
  addCheck("chkNoiseReduction", "Noise Reduction");
  addPanel("pChanels", S, 453, {"cbbChannelsCount", "chkNoiseReduction"});

  addChoice("cbbPeakFreqOrPoints", "Show on main screen", ShowOnMainScreenNames());
  addChoice("cbbRTAMinFreq", "Min Freq", frequencyItems());
  addChoice("cbbRTAMaxFreq", "Max Freq", frequencyItems());
  addPanel("pPeakFreqOrPoints", S, 2, {"cbbPeakFreqOrPoints", "cbbRTAMinFreq", "cbbRTAMaxFreq"});

  addChoice("cbbPointsMaxScore", "Maximun score", numbers(10, 100, 10), true);
  addChoice("cbbRTAAveraging", "Averaging", numbers(1, 100, 1), true);
  addChoice("cbbAverageBase", "Base level", QStringList{"Average"} + numbers(40, 160, 5), true);
  addPanel("pPointsMaxScore", S, 2, {"cbbPointsMaxScore", "cbbRTAAveraging", "cbbAverageBase", "sgPointsRanges"});

  addChoice("cbbAVGminAmp", "Min Amp, dB", amplitudeItems(AvgAmplitudeMinList()));
  addChoice("cbbAVGmaxAmp", "Max Amp, dB", amplitudeItems(AvgAmplitudeMaxList()));
  addPanel("pAVGAvailAmplitudes", "Available amplitude ranges", 4, {"cbbAVGminAmp", "cbbAVGmaxAmp"});

  addChoice("cbbAVGperiod", "Period", numbers(1, 10, 1), true);
  addPanel("pAVGperiod", S, 4, {"cbbAVGperiod"});

  addChoice("cbbCalibrationType", "Calibration type", {"User Select", "Classic", "Magnum"});
  addPanel("pMagnum", S, 373, {"cbbCalibrationType"});

  addChoice("cbbFreqIndent", "Freq Indent", numbers(0, 40, 1));
  addChoice("cbbMinimalLevel", "Minimal Level", numbers(100, 160, 5));
  addPanel("pRealSPL", S, 16, {"cbbFreqIndent", "cbbMinimalLevel"});

  addCheck("chkToneCounter", "Tone Counter");
  addChoice("cbbPCLevel", "Min Level", {"100", "120", "130"}, true);
  addChoice("cbbPCCount", "Min Count", numbers(1, 5, 1), true);
  addChoice("cbbPCMinDur", "Min Duration", numbers(1, 5, 1), true);
  addChoice("cbbPCMaxDur", "Max Duration", numbers(1, 5, 1), true);
  addPanel("pPeakCounter", S, 5, {"chkToneCounter", "cbbPCLevel", "cbbPCCount", "cbbPCMinDur", "cbbPCMaxDur"});

  addChoice("cbbTargetFreq", "Target freq, Hz", QStringList{"none"} + numbers(10, 120, 10));
  addChoice("cbbTargetCoeff", "Target coeff.", {"0.1", "0.25", "0.5", "0.75", "1.0"});
  addPanel("pTargetParams", S, 5, {"cbbTargetFreq", "cbbTargetCoeff"});

  addChoice("cbbWindUnit", "Measure Unit:", {"m/s", "km/h", "mph"});
  addChoice("cbbWindAlgorithm", "Algorithm:", {"AMP", "RMS", "FZ"});
  addChoice("cbbWindCoefficient", "Coefficient:", numbers(1, 10, 1), true);
  addPanel("pWind", S, 256, {"cbbWindUnit", "cbbWindAlgorithm", "cbbWindCoefficient"});

  addChoice("cbbMinFreq", "Min Freq", frequencyItems());
  addChoice("cbbMaxFreq", "Max Freq", frequencyItems());
  addPanel("pFreqRange", S, 1032, {"cbbMinFreq", "cbbMaxFreq"});

  addChoice("cbbSpectrumMode", "Spectrum mode", spectrumItems(false));
  addPanel("pSpectrumModeSQL_RTA", S, 1034, {"cbbSpectrumMode"});

  // THD levels 0.1 to 2.0 in tenths, 20 entries, in short number form.
  QStringList thd;
  for (int i = 1; i <= 20; ++i) thd << FloatToShortText(i / 10.0);
  QStringList powers;
  // Four channels, each with a mode, power type, hold and THD box, all placed in pPowers in that
  // order.
  for (int n = 1; n <= 4; ++n) {
    addChoice(ch("cbbPowerMode", n), QStringLiteral("Mode %1").arg(n), {"AC", "DC", "User Selected"});
    addChoice(ch("cbbPowerType", n), QStringLiteral("Power Type %1").arg(n), {"Total, VA", "Active, W", "User Selected"});
    addChoice(ch("cbbPowerHold", n), QStringLiteral("Hold %1").arg(n), holdItems(n));
    addChoice(ch("cbbTHD", n), QStringLiteral("THD %1, (%)").arg(n), thd, true);
    powers << ch("cbbPowerMode", n) << ch("cbbPowerType", n) << ch("cbbPowerHold", n) << ch("cbbTHD", n);
  }
  addPanel("pPowers", S, 128, powers);

  addChoice("cbbSQLminAmp", "Min Amp, dB", amplitudeItems(SqlAmplitudeMinList()));
  addChoice("cbbSQLmaxAmp", "Max Amp, dB", amplitudeItems(SqlAmplitudeMaxList()));
  addPanel("pSQLAvailAmplitudes", "Available amplitude ranges", 1032, {"cbbSQLminAmp", "cbbSQLmaxAmp", "sgOctaveCorrections"});

  addChoice("cbbHybridMode", "Hybrid mode:", {"none", "PWR"});
  addPanel("pHybridSelector", S, 271, {"cbbHybridMode"});

  addChoice("cbbPWRMode", "Mode", {"AC", "DC", "User Selected"});
  addChoice("cbbPWRACMode", "AC mode", {"Total, VA", "Active, W", "User Selected"});
  addChoice("cbbPWRHold", "Hold", {"none", "max", "min", "max SPL", "avg", "User Selected"});
  addChoice("cbbPowerLimitMin", "Power limit min", powerLimitItems(), true);
  addChoice("cbbPowerLimitMax", "Power limit max", powerLimitItems(), true);
  addChoice("cbbConeCalcMin", "Cone calculation min", {"none", "+Area", "-Area"});
  addChoice("cbbConeCalcMax", "Cone calculation max", {"none", "+Area", "-Area"});
  addPanel("pPowerLimit", S, 512,
           {"cbbPWRMode", "cbbPWRACMode", "cbbPWRHold", "cbbPowerLimitMin", "cbbPowerLimitMax", "cbbConeCalcMin", "cbbConeCalcMax"});

  // While every slot stays empty, valueOf leaves "sql-octave-corrections" out of the parameters.
  for (int i = 0; i < 12; ++i) octave_ << QString();
  // The same three rows that fillRta falls back to when a class has no rows.
  rules_.push_back({QStringLiteral("6"), QStringLiteral("3"), 8});
  rules_.push_back({QStringLiteral("4"), QStringLiteral("3"), 0});
  rules_.push_back({QStringLiteral("4"), QStringLiteral("1"), 2});
}

// ---------------------------------------------------------------- access

TWizardChoice& TClassComposer::choice(const QString& name) {
  // For names registered in the constructor only. The assert flags an unknown name in debug
  // builds.
  auto it = choices_.find(name);
  Q_ASSERT(it != choices_.end());
  return *it;
}

// Same contract as choice, for check boxes.
TWizardCheck& TClassComposer::check(const QString& name) {
  auto it = checks_.find(name);
  Q_ASSERT(it != checks_.end());
  return *it;
}

// An unknown name gets a shared default-constructed box, so read-only callers need not check the
// name first.
const TWizardChoice& TClassComposer::Choice(const QString& name) const {
  static const TWizardChoice none;
  auto it = choices_.constFind(name);
  return it != choices_.constEnd() ? *it : none;
}

// Same fallback as Choice, for check boxes.
const TWizardCheck& TClassComposer::Check(const QString& name) const {
  static const TWizardCheck none;
  auto it = checks_.constFind(name);
  return it != checks_.constEnd() ? *it : none;
}

// Linear search by name; nullptr when no panel has that name.
const TWizardPanel* TClassComposer::Panel(const QString& name) const {
  for (const auto& p : panels_)
    if (p.name == name) return &p;
  return nullptr;
}

// The first panel that lists the control decides. A hidden panel hides the control; otherwise a
// box or check box follows its own visible flag, the octave grid follows rbr_, and any other
// listed control is shown. A control that no panel lists is never shown.
bool TClassComposer::IsShown(const QString& control) const {
  for (const auto& p : panels_) {
    if (!p.controls.contains(control)) continue;
    if (!p.visible) return false;
    if (choices_.contains(control)) return choices_[control].visible;
    if (checks_.contains(control)) return checks_[control].visible;
    if (control == QLatin1String("sgOctaveCorrections")) return rbr_;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- mode

TPageMode TClassComposer::Mode() const { return modeIndex_ >= 0 ? Modes()[size_t(modeIndex_)].mode : pmNone; }

// "PWR" maps to hmSPL_PWR whichever hybrid-capable mode is selected, "SQL" to hmSPL_SQL and "SPL"
// to hmWIND_SPL. TakeClass turns hmRTA_PWR and hmSQL_PWR into "PWR" too, so such classes read back
// as hmSPL_PWR here.
THybridMode TClassComposer::HybridMode() const {
  if (modeIndex_ < 0 || !modeHasHybrid().contains(Modes()[size_t(modeIndex_)].name)) return hmNONE;
  const QString h = Choice(QStringLiteral("cbbHybridMode")).text;
  if (h == QLatin1String("PWR")) return hmSPL_PWR;
  if (h == QLatin1String("SQL")) return hmSPL_SQL;
  if (h == QLatin1String("SPL")) return hmWIND_SPL;
  return hmNONE;
}

// With no mode this gives 0, so layoutPanels hides every panel.
quint32 TClassComposer::ModeBits() const {
  if (modeIndex_ < 0) return 0;
  return Modes()[size_t(modeIndex_)].bit | HybridBit(HybridMode());
}

// The parameters are dropped before refresh, so nothing of the taken class remains. With no mode,
// refresh only hides the panels.
void TClassComposer::ClearMode() {
  modeIndex_ = -1;
  editedParams_.reset();
  refresh(false);
}

// An index outside Modes gives no mode. editedParams_ is cleared by every refresh, so a mode
// chosen after TakeClass fills its boxes from defaults, not from the taken class.
void TClassComposer::SelectMode(int index) {
  modeIndex_ = index >= 0 && index < int(Modes().size()) ? index : -1;
  refresh(false);
}

// Refreshes only the hybrid group. An index outside the list clears the box, and refresh(true)
// then selects "PWR".
void TClassComposer::SelectHybrid(int index) {
  choice(QStringLiteral("cbbHybridMode")).select(index);
  refresh(true);
}

// The class's parameters are kept only for the refresh below. param reads them in place of the
// defaults, and refresh drops them once the boxes are filled.
void TClassComposer::TakeClass(const TCustomClass& cls) {
  editedParams_ = cls.soClassParams;
  modeIndex_ = -1;
  // A page mode that matches no row leaves modeIndex_ at -1, and refresh then hides every panel.
  for (size_t i = 0; i < Modes().size(); ++i)
    if (Modes()[i].mode == cls.Mode) modeIndex_ = int(i);
  QString hybrid = QStringLiteral("none");
  switch (cls.HybridMode) {
    case hmSPL_PWR: case hmRTA_PWR: case hmSQL_PWR: hybrid = QStringLiteral("PWR"); break;
    case hmSPL_SQL: hybrid = QStringLiteral("SQL"); break;
    case hmWIND_SPL: hybrid = QStringLiteral("SPL"); break;
    default: break;
  }
  // The hybrid list is rebuilt for the mode first, so that the entry exists.
  TWizardChoice& h = choice(QStringLiteral("cbbHybridMode"));
  h.text = hybrid;
  // The list for the new mode does not exist yet, so the wanted entry is marked by name.
  // rebuildHybridList looks the text up after rebuilding the list.
  h.index = -2;  // "by name": see rebuildHybridList
  refresh(false);
}

// The list always holds "none" and "PWR"; SPL adds "SQL" and Wind adds "SPL". A name that is not
// in the new list, or an index out of its range, selects entry 1, "PWR". For example, a stored
// "SQL" on an RTA class becomes "PWR", and index 2 carried from SPL over to Wind becomes "SPL".
void TClassComposer::rebuildHybridList() {
  TWizardChoice& h = choice(QStringLiteral("cbbHybridMode"));
  const QString mode = modeIndex_ >= 0 ? Modes()[size_t(modeIndex_)].name : QString();
  QStringList items{QStringLiteral("none"), QStringLiteral("PWR")};
  if (mode == QLatin1String("SPL")) items << QStringLiteral("SQL");
  if (mode == QLatin1String("Wind")) items << QStringLiteral("SPL");
  const bool byName = h.index == -2;
  const QString wanted = h.text;
  const int keep = h.index;
  h.items = items;
  if (byName) {
    const int i = items.indexOf(wanted);
    h.select(i >= 0 ? i : 1);
  } else {
    h.select(keep >= 0 && keep < items.size() ? keep : 1);
  }
}

// Without a stored "device-list" array every device of the mode starts checked. With one, only the
// devices it names are checked, compared ignoring case, and non-string entries match nothing.
void TClassComposer::rebuildDevices() {
  devices_.clear();
  QStringList listed;
  bool haveList = false;
  if (editedParams_ && editedParams_->value(QStringLiteral("device-list")).isArray()) {
    haveList = true;
    for (const QJsonValue& v : editedParams_->value(QStringLiteral("device-list")).toArray()) listed << v.toString();
  }
  for (const QString& name : DevicesForMode(Mode())) {
    const bool on = !haveList || listed.contains(name, Qt::CaseInsensitive);
    devices_.push_back({name, on});
  }
}

// The taken class's value wins while editedParams_ is set. Otherwise the definition's default for
// the current mode and hybrid is used, and an unknown key gives a null value.
QJsonValue TClassComposer::param(const QString& key) const {
  if (editedParams_) {
    const auto it = editedParams_->constFind(key);
    if (it != editedParams_->constEnd()) return it.value();
  }
  const ClassParamDef* d = FindClassParam(key);
  return d ? d->defaultFor(Mode(), HybridMode()) : QJsonValue();
}

// Loads one parameter key into its box or boxes. The index helper reads the value with toInt(0),
// so a missing or non-numeric value selects entry 0.
void TClassComposer::fillKey(const QString& key) {
  const QJsonValue v = param(key);
  auto index = [&](const char* name) { choice(QLatin1String(name)).select(v.toInt(0)); };
  // A stored 0 or nothing selects "None"; any other value goes through show, so a typed 45 is kept
  // as text.
  if (key == QLatin1String("measure-period")) {
    const QString t = valueText(v);
    if (t.isEmpty() || t == QLatin1String("0")) choice("cbbMeasurePeriod").select(0);
    else choice("cbbMeasurePeriod").show(t);
  } else if (key == QLatin1String("decimals")) {
    index("cbbRounding");
  } else if (key == QLatin1String("qualifying-class")) {
    check("chkQualifyingClass").checked = v.toInt(0) == 1;
  } else if (key == QLatin1String("frequency-limit-value")) {
    const QString t = valueText(v);
    if (t.isEmpty() || t == QLatin1String("0")) choice("cbbFrequencyLimit").select(0);
    else choice("cbbFrequencyLimit").show(t);
  } else if (key == QLatin1String("peak-detection")) {
    check("chkPeakDetection").checked = v.toInt(0) == 1;
  } else if (key == QLatin1String("allow-two-channels")) {
    // Stored counts 0 to 3 select "1" to "4". When the key is missing the default is 1, which
    // selects "2".
    choice("cbbChannelsCount").select(std::clamp(v.toInt(1), 0, 3));
  } else if (key == QLatin1String("pwr-noise-reduce")) {
    check("chkNoiseReduction").checked = v.toInt(0) == 1;
  } else if (key == QLatin1String("peak-hold-index")) {
    index("cbbPeakHold");
  } else if (key == QLatin1String("calibration-type")) {
    index("cbbCalibrationType");
  } else if (key == QLatin1String("power-mode")) {
    index("cbbPWRMode");
    // The PWR mode decides whether the AC mode box is visible, so that box is updated together
    // with it.
    applyPwrMode();
  } else if (key == QLatin1String("power-ac-mode")) {
    index("cbbPWRACMode");
  } else if (key == QLatin1String("power-hold")) {
    index("cbbPWRHold");
  } else if (key == QLatin1String("power-limit") || key == QLatin1String("power-limit-min")) {
    TWizardChoice& c = choice(key == QLatin1String("power-limit") ? QStringLiteral("cbbPowerLimitMax") : QStringLiteral("cbbPowerLimitMin"));
    const QString t = valueText(v);
    if (t.isEmpty() || v.toDouble(-1) < 0) c.select(0);
    else c.show(t);
  } else if (key == QLatin1String("cone-calc-min")) {
    index("cbbConeCalcMin");
  } else if (key == QLatin1String("cone-calc-max")) {
    index("cbbConeCalcMax");
  } else if (key == QLatin1String("class-peak-counter-selected")) {
    check("chkToneCounter").checked = v.toInt(0) == 1;
  } else if (key == QLatin1String("class-peak-counter-level")) {
    choice("cbbPCLevel").show(valueText(v));
  } else if (key == QLatin1String("class-peak-counter-count")) {
    choice("cbbPCCount").show(valueText(v));
  } else if (key == QLatin1String("class-peak-counter-mindur")) {
    choice("cbbPCMinDur").show(valueText(v));
  } else if (key == QLatin1String("class-peak-counter-maxdur")) {
    choice("cbbPCMaxDur").show(valueText(v));
  } else if (key == QLatin1String("class-target-freq")) {
    choice("cbbTargetFreq").show(valueText(v));
  } else if (key == QLatin1String("class-target-coeff")) {
    choice("cbbTargetCoeff").show(valueText(v));
  } else if (key == QLatin1String("avg-avail-amplitudes")) {
    const QJsonObject o = v.toObject();
    choice("cbbAVGminAmp").show(valueText(o.value(QStringLiteral("min-freq"))));
    choice("cbbAVGmaxAmp").show(valueText(o.value(QStringLiteral("max-freq"))));
  } else if (key == QLatin1String("avg-period")) {
    choice("cbbAVGperiod").show(valueText(v));
  } else if (key == QLatin1String("realspl-freq-indent")) {
    choice("cbbFreqIndent").show(valueText(v));
  } else if (key == QLatin1String("realspl-minimal-spl")) {
    choice("cbbMinimalLevel").show(valueText(v));
  } else if (key == QLatin1String("wind-meas-unit")) {
    index("cbbWindUnit");
  } else if (key == QLatin1String("wind-algorithm")) {
    index("cbbWindAlgorithm");
  } else if (key == QLatin1String("wind-coefficient")) {
    choice("cbbWindCoefficient").show(valueText(v));
  } else if (key == QLatin1String("sql-spectrum-mode")) {
    // The spectrum mode is stored as an index, not as text; a non-numeric value leaves nothing
    // selected.
    choice("cbbSpectrumMode").select(v.isDouble() ? v.toInt() : -1);
  } else if (key == QLatin1String("sql-freq-range")) {
    const QJsonObject o = v.toObject();
    choice("cbbMinFreq").show(valueText(o.value(QStringLiteral("min-freq"))));
    choice("cbbMaxFreq").show(valueText(o.value(QStringLiteral("max-freq"))));
  } else if (key == QLatin1String("sql-avail-amplitudes")) {
    const QJsonObject o = v.toObject();
    choice("cbbSQLminAmp").show(valueText(o.value(QStringLiteral("min-freq"))));
    choice("cbbSQLmaxAmp").show(valueText(o.value(QStringLiteral("max-freq"))));
  } else if (key == QLatin1String("sql-octave-corrections")) {
    const QJsonObject o = v.toObject();
    for (int i = 0; i < 12; ++i) octave_[i] = valueText(o.value(QString::number(i + 1)));
  } else if (key == QLatin1String("rta-show-points")) {
    fillRta();
  } else if (key.startsWith(QLatin1String("pwr-"))) {
    // The channel is the key's last character, so "pwr-hold-3" is channel 3. Other endings are
    // ignored.
    const int n = key.right(1).toInt();
    if (n < 1 || n > 4) return;
    if (key.startsWith(QLatin1String("pwr-mode-"))) {
      // A fresh hold list, then the mode; the hold (next key) applies the DC rule.
      choice(ch("cbbPowerHold", n)).items = holdItems(n);
      // Clears the THD entries saved for this channel, so the next applyPowerMode restores fresh
      // ones.
      savedThd_[size_t(n - 1)].clear();
      choice(ch("cbbPowerMode", n)).select(v.toInt(0));
    } else if (key.startsWith(QLatin1String("pwr-hold-"))) {
      // The hold is selected before the list is trimmed. If a DC channel has stored hold 7 or 8,
      // applyPowerMode then resets it to entry 0. This relies on the mode key being filled first.
      choice(ch("cbbPowerHold", n)).select(v.toInt(0));
      applyPowerMode(n, false);
    } else if (key.startsWith(QLatin1String("pwr-type-"))) {
      choice(ch("cbbPowerType", n)).select(v.toInt(0));
    } else if (key.startsWith(QLatin1String("pwr-thd-"))) {
      choice(ch("cbbTHD", n)).show(valueText(v));
    }
  }
}

// A new class (no editedParams_) gets fixed starting values instead of its defaults: the first
// display, the full frequency span, score 100, averaging 100, base 90 and the three standard
// rules.
void TClassComposer::fillRta() {
  const bool scratch = !editedParams_;
  const QJsonObject o = param(QStringLiteral("rta-show-points")).toObject();
  TWizardChoice& show = choice("cbbPeakFreqOrPoints");
  if (scratch) {
    show.select(0);
    choice("cbbRTAMinFreq").select(0);
    // The maximum starts at the last, highest frequency entry.
    choice("cbbRTAMaxFreq").select(choice("cbbRTAMaxFreq").items.size() - 1);
    choice("cbbSpectrumMode").select(0);
    choice("cbbPointsMaxScore").show(QStringLiteral("100"));
    choice("cbbRTAAveraging").show(QStringLiteral("100"));
    choice("cbbAverageBase").show(QStringLiteral("90"));
    rules_ = {{QStringLiteral("6"), QStringLiteral("3"), 8}, {QStringLiteral("4"), QStringLiteral("3"), 0}, {QStringLiteral("4"), QStringLiteral("1"), 2}};
    selectedRule_ = 0;
    return;
  }
  // An unknown or missing display key selects entry 0.
  const int shown = ShowOnMainScreenKeys().indexOf(o.value(QStringLiteral("mode")).toString());
  show.select(shown >= 0 ? shown : 0);
  choice("cbbRTAMinFreq").show(valueText(o.value(QStringLiteral("min-freq"))));
  choice("cbbRTAMaxFreq").show(valueText(o.value(QStringLiteral("max-freq"))));
  const QJsonValue score = o.value(QStringLiteral("rta-points-max-score"));
  // When a stored class lacks them, the score becomes "100", the averaging "1" and the base "90".
  // The averaging fallback differs from the new-class value of 100.
  choice("cbbPointsMaxScore").show(score.isUndefined() ? QStringLiteral("100") : valueText(score));
  const QJsonValue avg = o.value(QStringLiteral("rta-averaging"));
  choice("cbbRTAAveraging").show(avg.isUndefined() ? QStringLiteral("1") : valueText(avg));
  const QJsonValue base = o.value(QStringLiteral("rta-average-base"));
  // The word "average" in any case selects the base box's first entry instead of a number.
  if (base.toString().compare(QLatin1String("average"), Qt::CaseInsensitive) == 0) choice("cbbAverageBase").select(0);
  else choice("cbbAverageBase").show(base.isUndefined() ? QStringLiteral("90") : valueText(base));
  std::vector<TPointsRule> rows;
  for (const QJsonValue& r : o.value(QStringLiteral("rta-ejections-array")).toArray()) {
    const QJsonObject row = r.toObject();
    // A row's rule is clamped to 0..8, and a missing rule is 0.
    rows.push_back({valueText(row.value(QStringLiteral("rta-ejection"))), valueText(row.value(QStringLiteral("rta-substraction"))),
                    std::clamp(row.value(QStringLiteral("rta-mode-index")).toInt(0), 0, 8)});
  }
  // A class stored without rows gets the three standard rows, so the table is never empty.
  if (rows.empty())
    rows = {{QStringLiteral("6"), QStringLiteral("3"), 8}, {QStringLiteral("4"), QStringLiteral("3"), 0}, {QStringLiteral("4"), QStringLiteral("1"), 2}};
  rules_ = rows;
  selectedRule_ = 0;
}

// With hybridOnly false this reloads every box for the mode; with true only the hybrid group is
// reloaded. Either way it ends by dropping editedParams_ and updating visibility. The stored
// values of a taken class are therefore read only during the first refresh after TakeClass.
void TClassComposer::refresh(bool hybridOnly) {
  if (modeIndex_ < 0) {
    for (auto& p : panels_) p.visible = false;
    editedParams_.reset();
    return;
  }
  TWizardChoice& h = choice(QStringLiteral("cbbHybridMode"));
  if (!hybridOnly) {
    rebuildHybridList();
    rebuildDevices();
    fillKey(QStringLiteral("measure-period"));
    fillKey(QStringLiteral("decimals"));
    fillKey(QStringLiteral("qualifying-class"));
  } else if (h.index < 0) {
    h.select(h.items.indexOf(QStringLiteral("PWR")));
  }
  const TPageMode mode = Mode();
  const THybridMode hybrid = HybridMode();

  // The hybrid group.
  if (hybrid == hmSPL_PWR) {
    // Fills the channel count and every SPL+PWR key of the "power-limits" group. The keys are
    // taken from pmSPL whatever the base mode is.
    fillKey(QStringLiteral("allow-two-channels"));
    for (const QString& k : ClassParamKeys(pmSPL, hmSPL_PWR))
      if (FindClassParam(k)->group == QLatin1String("power-limits")) fillKey(k);
  } else if (hybrid == hmSPL_SQL) {
    if (!hybridOnly) fillKey(QStringLiteral("allow-two-channels"));
    // A hybrid SQL class uses the six-entry fraction list, so stored index 0 is "1/3".
    choice("cbbSpectrumMode").items = spectrumItems(true);
    // A class taken for editing keeps its stored fraction; a new one starts at "1/3".
    if (editedParams_ && editedParams_->contains(QStringLiteral("sql-spectrum-mode"))) fillKey(QStringLiteral("sql-spectrum-mode"));
    else choice("cbbSpectrumMode").select(0);
    fillKey(QStringLiteral("sql-avail-amplitudes"));
    fillKey(QStringLiteral("sql-freq-range"));
    fillKey(QStringLiteral("sql-octave-corrections"));
  }

  // The mode's groups.
  if (!hybridOnly) {
    // RTA and SQL classes get the eight-entry list back before their own keys are filled, so their
    // stored index points into that list.
    if (mode == pmRTA || mode == pmSQL_LGAMES) choice("cbbSpectrumMode").items = spectrumItems(false);
    const QStringList hybridKeys = ClassParamKeys(pmSPL, hybrid);  // already filled above
    for (const QString& k : ClassParamKeys(mode, hmNONE)) {
      const QString g = FindClassParam(k)->group;
      if (g == QLatin1String("common")) continue;
      // A new RTA class already had its spectrum mode set by fillRta (rta-show-points), so the
      // default is not applied over it.
      if (mode == pmRTA && k == QLatin1String("sql-spectrum-mode") && !editedParams_) continue;  // set by the RTA group
      fillKey(k);
    }
    Q_UNUSED(hybridKeys);
    // Values the editor fixes for some modes.
    TWizardChoice& chans = choice("cbbChannelsCount");
    chans.enabled = true;
    if (mode == pmRealSPL) {
      chans.select(0);
      chans.enabled = false;
    } else if (mode == pmAllAroundSPL) {
      chans.select(1);
      chans.enabled = false;
    }
    // Subsonic Suicide and AllAroundSPL fix the period to its first entry and the amplitude ranges
    // to 0..180 and 10..180, and lock those boxes. A fixed value that is not in a list stays as
    // text with no entry selected.
    choice("cbbAVGperiod").enabled = mode != pmSubsonicSuicide && mode != pmAllAroundSPL;
    choice("cbbAVGminAmp").enabled = choice("cbbAVGmaxAmp").enabled = mode != pmSubsonicSuicide && mode != pmAllAroundSPL;
    if (mode == pmSubsonicSuicide) {
      choice("cbbAVGperiod").select(0);
      choice("cbbAVGminAmp").show(QStringLiteral("0"));
      choice("cbbAVGmaxAmp").show(QStringLiteral("180"));
    } else if (mode == pmAllAroundSPL) {
      choice("cbbAVGperiod").select(0);
      choice("cbbAVGminAmp").show(QStringLiteral("10"));
      choice("cbbAVGmaxAmp").show(QStringLiteral("180"));
    }
  }
  // Visibility is set only after the boxes are filled. applyChannels decides each channel box's
  // own flag before layoutPanels decides the panels.
  editedParams_.reset();
  applyChannels();
  applyPwrMode();
  layoutPanels();
}

// A panel shows when its mask shares any bit with ModeBits. The points panel also needs the points
// display (entry 1), and noise reduction needs ModeBits equal to mbPWR alone. The RTA range hides
// only for the THD display (entry 2), so with nothing selected it stays visible.
void TClassComposer::layoutPanels() {
  const quint32 bits = ModeBits();
  const int shown = Choice(QStringLiteral("cbbPeakFreqOrPoints")).index;
  for (auto& p : panels_) {
    p.visible = (p.mask & bits) != 0;
    if (p.name == QLatin1String("pPointsMaxScore")) p.visible = p.visible && shown == 1;
  }
  check("chkNoiseReduction").visible = bits == mbPWR;
  const bool range = shown != 2;
  choice("cbbRTAMinFreq").visible = choice("cbbRTAMaxFreq").visible = range;
}

// Changing the main-screen display changes only visibility.
void TClassComposer::applyShowOnMainScreen() { layoutPanels(); }

// The count is the box index plus one. With nothing selected that is 0, and max keeps channel 1
// visible. Index 1 shows channels 1 and 2; channels 3 and 4 are hidden with their type and THD
// boxes.
void TClassComposer::applyChannels() {
  const int count = Choice(QStringLiteral("cbbChannelsCount")).index + 1;
  for (int n = 1; n <= 4; ++n) {
    const bool on = n <= std::max(count, 1);
    choice(ch("cbbPowerMode", n)).visible = on;
    choice(ch("cbbPowerHold", n)).visible = on;
    if (on) {
      applyPowerMode(n, false);
    } else {
      choice(ch("cbbPowerType", n)).visible = false;
      choice(ch("cbbTHD", n)).visible = false;
    }
  }
}

// Mode index 1 is DC, which has no power type and no THD holds. The checks on nine and seven
// entries make repeated calls harmless. DC moves entries 7 and 8 into savedThd_ and resets a hold
// that pointed at them to entry 0. Going back to AC or user-selected puts the saved entries back,
// or fresh ones when none were saved. The second parameter is unused.
void TClassComposer::applyPowerMode(int n, bool) {
  TWizardChoice& mode = choice(ch("cbbPowerMode", n));
  TWizardChoice& hold = choice(ch("cbbPowerHold", n));
  QStringList& saved = savedThd_[size_t(n - 1)];
  const bool dc = mode.index == 1;
  choice(ch("cbbPowerType", n)).visible = mode.visible && !dc;
  if (dc) {
    if (hold.items.size() == 9) {
      if (hold.index > 6) hold.select(0);
      saved = hold.items.mid(7);
      hold.items = hold.items.mid(0, 7);
    }
  } else if (hold.items.size() == 7) {
    hold.items += saved.isEmpty() ? holdItems(n).mid(7) : saved;
    saved.clear();
  }
  applyPowerHold(n);
}

// The THD box shows only for a visible, non-DC channel whose hold is entry 8, "Max < THD%".
void TClassComposer::applyPowerHold(int n) {
  const TWizardChoice& mode = Choice(ch("cbbPowerMode", n));
  const TWizardChoice& hold = Choice(ch("cbbPowerHold", n));
  choice(ch("cbbTHD", n)).visible = mode.visible && hold.index == 8 && mode.index != 1;
}

// The AC mode box hides only when DC (index 1) is selected; with nothing selected it stays
// visible.
void TClassComposer::applyPwrMode() { choice("cbbPWRACMode").visible = Choice(QStringLiteral("cbbPWRMode")).index != 1; }

// ---------------------------------------------------------------- user actions

void TClassComposer::Choose(const QString& name, int index) {
  if (name == QLatin1String("cbbHybridMode")) {
    SelectHybrid(index);
    return;
  }
  if (!choices_.contains(name)) return;
  choice(name).select(index);
  onChange(name, false);
}

// Only editable boxes take typed text. show selects a matching entry, then the typed text replaces
// the entry's text: typing "20.0" selects the "20" entry but keeps "20.0".
void TClassComposer::Type(const QString& name, const QString& text) {
  if (!choices_.contains(name)) return;
  TWizardChoice& c = choice(name);
  if (!c.editable) return;
  c.show(text);
  c.text = text;
  onChange(name, true);
}

// Unknown check names are ignored.
void TClassComposer::SetChecked(const QString& name, bool on) {
  if (checks_.contains(name)) check(name).checked = on;
}

// An index outside the device list is ignored.
void TClassComposer::SetDeviceChecked(int i, bool on) {
  if (i >= 0 && i < int(devices_.size())) devices_[size_t(i)].checked = on;
}

// Bands run 0 to 11; others are ignored.
void TClassComposer::SetOctaveCorrection(int band, const QString& text) {
  if (band >= 0 && band < 12) octave_[band] = text;
}

// Keeps paired boxes in order after a change and updates visibility for the boxes that control
// other boxes. The second parameter is unused.
void TClassComposer::onChange(const QString& name, bool) {
  // Ordered pairs: a change of one end moves the other by position.
  auto orderPair = [&](const QString& lo, const QString& hi, bool loChanged) {
    TWizardChoice& a = choice(lo);
    TWizardChoice& b = choice(hi);
    const auto x = numberIn(a), y = numberIn(b);
    if (!x || !y || *x < *y) return;
    if (loChanged) {
      if (a.index >= 0) b.select(std::min(a.index + 1, int(b.items.size()) - 1));
    } else {
      if (b.index >= 0) a.select(std::max(b.index - 1, 0));
    }
  };
  if (name == QLatin1String("cbbMinFreq")) orderPair(QStringLiteral("cbbMinFreq"), QStringLiteral("cbbMaxFreq"), true);
  else if (name == QLatin1String("cbbMaxFreq")) orderPair(QStringLiteral("cbbMinFreq"), QStringLiteral("cbbMaxFreq"), false);
  else if (name == QLatin1String("cbbRTAMinFreq")) orderPair(QStringLiteral("cbbRTAMinFreq"), QStringLiteral("cbbRTAMaxFreq"), true);
  else if (name == QLatin1String("cbbRTAMaxFreq")) orderPair(QStringLiteral("cbbRTAMinFreq"), QStringLiteral("cbbRTAMaxFreq"), false);
  else if (name == QLatin1String("cbbAVGminAmp")) orderPair(QStringLiteral("cbbAVGminAmp"), QStringLiteral("cbbAVGmaxAmp"), true);
  else if (name == QLatin1String("cbbAVGmaxAmp")) orderPair(QStringLiteral("cbbAVGminAmp"), QStringLiteral("cbbAVGmaxAmp"), false);
  else if (name == QLatin1String("cbbSQLminAmp")) orderPair(QStringLiteral("cbbSQLminAmp"), QStringLiteral("cbbSQLmaxAmp"), true);
  else if (name == QLatin1String("cbbSQLmaxAmp")) orderPair(QStringLiteral("cbbSQLminAmp"), QStringLiteral("cbbSQLmaxAmp"), false);
  else if (name == QLatin1String("cbbPowerLimitMin") || name == QLatin1String("cbbPowerLimitMax")) {
    // Power limits move by value instead: min 500 with max typed as 300 shows "600" in the max
    // box, and a clashing min becomes max minus 100. "none" is not a number, so it never clashes.
    TWizardChoice& lo = choice("cbbPowerLimitMin");
    TWizardChoice& hi = choice("cbbPowerLimitMax");
    const auto x = numberIn(lo), y = numberIn(hi);
    if (x && y && *x >= *y) {
      if (name == QLatin1String("cbbPowerLimitMax")) hi.show(FloatToShortText(*x + 100));
      else lo.show(FloatToShortText(*y - 100));
    }
  } else if (name == QLatin1String("cbbPeakFreqOrPoints")) {
    applyShowOnMainScreen();
  } else if (name == QLatin1String("cbbChannelsCount")) {
    applyChannels();
  } else if (name.startsWith(QLatin1String("cbbPowerMode"))) {
    applyPowerMode(name.right(1).toInt(), true);
  } else if (name.startsWith(QLatin1String("cbbPowerHold"))) {
    applyPowerHold(name.right(1).toInt());
  } else if (name == QLatin1String("cbbPWRMode")) {
    applyPwrMode();
  } else if (name == QLatin1String("cbbSpectrumMode")) {
    // An SQL class has no linear or logarithmic display.
    TWizardChoice& s = choice(name);
    // Only the eight-entry list has the line and log entries at 0 and 1. An SQL class that picks
    // either of them gets entry 2, "1/3", instead.
    if (Mode() == pmSQL_LGAMES && s.items.size() == 8 && (s.index == 0 || s.index == 1)) s.select(2);
  }
}

// Checks a box when the user leaves it. A peak counter box without a whole number goes back to its
// first entry. A maximum duration below the minimum resets the pair to 1 and 2; for example min 4
// with max 2 becomes 1 and 2. A THD text that is not a number, or is negative, becomes "1".
void TClassComposer::Leave(const QString& name) {
  static const QStringList counter{QStringLiteral("cbbPCLevel"), QStringLiteral("cbbPCCount"), QStringLiteral("cbbPCMinDur"),
                                   QStringLiteral("cbbPCMaxDur")};
  if (counter.contains(name)) {
    TWizardChoice& c = choice(name);
    if (!isInteger(c.text)) c.select(0);
    long long lo = 0, hi = 0;
    if (isInteger(Choice(QStringLiteral("cbbPCMinDur")).text, &lo) && isInteger(Choice(QStringLiteral("cbbPCMaxDur")).text, &hi) && hi < lo) {
      choice("cbbPCMinDur").show(QStringLiteral("1"));
      choice("cbbPCMaxDur").show(QStringLiteral("2"));
    }
  } else if (name.startsWith(QLatin1String("cbbTHD"))) {
    TWizardChoice& c = choice(name);
    double v = 0;
    if (!ParseFloatText(c.text, &v) || v < 0) c.show(QStringLiteral("1"));
  }
}

// ---------------------------------------------------------------- points table

void TClassComposer::SetRuleEjection(int row, const QString& t) {
  // Rows outside the table are ignored; the text is stored as typed and converted only in valueOf.
  if (row >= 0 && row < int(rules_.size())) rules_[size_t(row)].ejection = t;
}

void TClassComposer::SetRuleSubstraction(int row, const QString& t) {
  if (row >= 0 && row < int(rules_.size())) rules_[size_t(row)].substraction = t;
}

// Only rule values 0 to 8 are taken, matching RuleNames.
void TClassComposer::SetRuleType(int row, int rule) {
  if (row >= 0 && row < int(rules_.size()) && rule >= 0 && rule <= 8) rules_[size_t(row)].rule = rule;
}

// Inserts an empty row just below the selected one: with three rows and row 1 selected, the new
// row is index 2. With no selection (-1) it goes first. The selection itself does not change.
void TClassComposer::AddRule() {
  const int at = std::clamp(selectedRule_ + 1, 0, int(rules_.size()));
  rules_.insert(rules_.begin() + at, TPointsRule{QString(), QString(), 0});
}

// The last remaining row cannot be deleted. After deleting the final row, the selection moves to
// the new last row.
void TClassComposer::DeleteRule() {
  if (selectedRule_ < 0 || selectedRule_ >= int(rules_.size()) || rules_.size() <= 1) return;
  rules_.erase(rules_.begin() + selectedRule_);
  if (selectedRule_ >= int(rules_.size())) selectedRule_ = int(rules_.size()) - 1;
}

// Swaps the selected row with the one above; selectedRule_ is left as is.
void TClassComposer::RuleUp() {
  if (selectedRule_ > 0 && selectedRule_ < int(rules_.size())) std::swap(rules_[size_t(selectedRule_)], rules_[size_t(selectedRule_ - 1)]);
}

// Swaps the selected row with the one below; selectedRule_ is left as is.
void TClassComposer::RuleDown() {
  if (selectedRule_ >= 0 && selectedRule_ + 1 < int(rules_.size())) std::swap(rules_[size_t(selectedRule_)], rules_[size_t(selectedRule_ + 1)]);
}

// ---------------------------------------------------------------- building

QJsonValue TClassComposer::valueOf(const QString& key) const {
  // idx stores -1 when nothing is selected, while idx0 stores 0 in that case. An undefined result
  // means BuildParams leaves the key out.
  auto idx = [&](const char* name) { return QJsonValue(Choice(QLatin1String(name)).index); };
  auto idx0 = [&](const char* name) { return QJsonValue(std::max(Choice(QLatin1String(name)).index, 0)); };
  auto txt = [&](const char* name) { return Choice(QLatin1String(name)).text; };
  auto on = [&](const char* name) { return QJsonValue(Check(QLatin1String(name)).checked ? 1 : 0); };
  // An empty box leaves its end out of the range object instead of writing an empty value.
  auto range = [&](const char* lo, const char* hi, bool floats) {
    QJsonObject o;
    const QString a = txt(lo), b = txt(hi);
    if (!a.isEmpty()) o.insert(QStringLiteral("min-freq"), floats ? floatOrText(a) : intOrText(a));
    if (!b.isEmpty()) o.insert(QStringLiteral("max-freq"), floats ? floatOrText(b) : intOrText(b));
    return QJsonValue(o);
  };
  // "none" in any case, or blank text, gives the supplied number; anything else goes through
  // intOrText. For example "30" gives 30 and "abc" gives the string "abc".
  auto noneOr = [&](const char* name, double none) {
    const QString t = txt(name);
    return isNoneText(t) || t == QLatin1String("None") ? QJsonValue(none) : intOrText(t);
  };

  if (key == QLatin1String("measure-period")) return noneOr("cbbMeasurePeriod", 0);
  if (key == QLatin1String("device-list")) {
    QJsonArray a;
    for (const auto& d : devices_)
      if (d.checked) a.append(d.name);
    return a;
  }
  if (key == QLatin1String("decimals")) return idx0("cbbRounding");
  if (key == QLatin1String("qualifying-class")) return on("chkQualifyingClass");
  if (key == QLatin1String("frequency-limit-value")) return noneOr("cbbFrequencyLimit", 0);
  if (key == QLatin1String("peak-detection")) return on("chkPeakDetection");
  if (key == QLatin1String("allow-two-channels")) return idx0("cbbChannelsCount");
  if (key == QLatin1String("pwr-noise-reduce")) return on("chkNoiseReduction");
  if (key == QLatin1String("peak-hold-index")) return idx0("cbbPeakHold");
  if (key == QLatin1String("calibration-type")) return idx("cbbCalibrationType");
  if (key == QLatin1String("power-mode")) return idx0("cbbPWRMode");
  if (key == QLatin1String("power-ac-mode")) return idx0("cbbPWRACMode");
  if (key == QLatin1String("power-hold")) return idx0("cbbPWRHold");
  if (key == QLatin1String("power-limit") || key == QLatin1String("power-limit-min")) {
    // "none", and anything that is not a whole number of watts, is no limit.
    long long w = 0;
    const QString t = txt(key == QLatin1String("power-limit") ? "cbbPowerLimitMax" : "cbbPowerLimitMin");
    // For example "250" gives 250, while "none", "2.5" and "-5" all give -1.
    return isInteger(t, &w) && w >= 0 ? QJsonValue(double(w)) : QJsonValue(-1);
  }
  if (key == QLatin1String("cone-calc-min")) return idx0("cbbConeCalcMin");
  if (key == QLatin1String("cone-calc-max")) return idx0("cbbConeCalcMax");
  if (key == QLatin1String("class-peak-counter-selected")) return on("chkToneCounter");
  if (key == QLatin1String("class-peak-counter-level")) return intOrText(txt("cbbPCLevel"));
  if (key == QLatin1String("class-peak-counter-count")) return intOrText(txt("cbbPCCount"));
  if (key == QLatin1String("class-peak-counter-mindur")) return intOrText(txt("cbbPCMinDur"));
  if (key == QLatin1String("class-peak-counter-maxdur")) return intOrText(txt("cbbPCMaxDur"));
  // Target frequency and coefficient are stored as the box text, even when it is a number.
  if (key == QLatin1String("class-target-freq")) return txt("cbbTargetFreq");
  if (key == QLatin1String("class-target-coeff")) return txt("cbbTargetCoeff");
  if (key == QLatin1String("avg-avail-amplitudes")) return range("cbbAVGminAmp", "cbbAVGmaxAmp", true);
  if (key == QLatin1String("avg-period")) return intOrText(txt("cbbAVGperiod"));
  if (key == QLatin1String("realspl-freq-indent")) return intOrText(txt("cbbFreqIndent"));
  if (key == QLatin1String("realspl-minimal-spl")) return intOrText(txt("cbbMinimalLevel"));
  if (key == QLatin1String("wind-meas-unit")) return idx0("cbbWindUnit");
  if (key == QLatin1String("wind-algorithm")) return idx0("cbbWindAlgorithm");
  if (key == QLatin1String("wind-coefficient")) return txt("cbbWindCoefficient");
  if (key == QLatin1String("sql-spectrum-mode")) return idx("cbbSpectrumMode");
  if (key == QLatin1String("sql-freq-range")) return range("cbbMinFreq", "cbbMaxFreq", false);
  if (key == QLatin1String("sql-avail-amplitudes")) return range("cbbSQLminAmp", "cbbSQLmaxAmp", true);
  if (key == QLatin1String("sql-octave-corrections")) {
    // While all twelve corrections are empty the key is left out. Otherwise all twelve are written
    // as text, empty ones included.
    if (std::all_of(octave_.begin(), octave_.end(), [](const QString& s) { return s.isEmpty(); })) return QJsonValue(QJsonValue::Undefined);
    QJsonObject o;
    for (int i = 0; i < 12; ++i) o.insert(QString::number(i + 1), octave_[i]);
    return o;
  }
  if (key == QLatin1String("rta-show-points")) {
    QJsonObject o;
    // max keeps an unselected box at index 0, the first key, so the key list is never read at -1.
    const int shown = std::max(Choice(QStringLiteral("cbbPeakFreqOrPoints")).index, 0);
    const QString mode = ShowOnMainScreenKeys()[shown];
    o.insert(QStringLiteral("rta-spectrum-mode"), Choice(QStringLiteral("cbbSpectrumMode")).index);
    o.insert(QStringLiteral("mode"), mode);
    // Rows, score, averaging and base are written only for the points display. Rows are numbered
    // from 1 in table order. A score that is not a whole number is left out. Averaging that is not
    // a whole number, or is negative, is stored as 1.
    if (mode == QLatin1String("POINTS")) {
      QJsonArray rows;
      int order = 1;
      for (const auto& r : rules_) {
        rows.append(QJsonObject{{QStringLiteral("rta-ejection"), floatOrText(r.ejection)},
                                {QStringLiteral("rta-substraction"), floatOrText(r.substraction)},
                                {QStringLiteral("rta-mode-index"), r.rule},
                                {QStringLiteral("rta-order"), order++}});
      }
      o.insert(QStringLiteral("rta-ejections-array"), rows);
      long long score = 0;
      if (isInteger(txt("cbbPointsMaxScore"), &score)) o.insert(QStringLiteral("rta-points-max-score"), double(score));
      long long avg = 0;
      if (!isInteger(txt("cbbRTAAveraging"), &avg) || avg < 0) avg = 1;
      o.insert(QStringLiteral("rta-averaging"), double(avg));
      const TWizardChoice& base = Choice(QStringLiteral("cbbAverageBase"));
      double b = 0;
      // Entry 0 is stored as the word "average". Other numbers are stored as short number text, so
      // "90.0" becomes "90"; other text is stored trimmed.
      if (base.index == 0) o.insert(QStringLiteral("rta-average-base"), QStringLiteral("average"));
      else if (ParseFloatText(base.text, &b)) o.insert(QStringLiteral("rta-average-base"), FloatToShortText(b));
      else o.insert(QStringLiteral("rta-average-base"), base.text.trimmed());
    }
    // Every display but THD also carries the RTA frequency range, merged into the same object.
    if (mode != QLatin1String("THD")) {
      const QJsonObject r = range("cbbRTAMinFreq", "cbbRTAMaxFreq", false).toObject();
      for (auto it = r.begin(); it != r.end(); ++it) o.insert(it.key(), it.value());
    }
    return o;
  }
  if (key.startsWith(QLatin1String("pwr-"))) {
    // The channel is the key's last character; a key with an unknown middle part falls through to
    // undefined.
    const int n = key.right(1).toInt();
    const QByteArray s = QByteArray::number(n);
    if (key.startsWith(QLatin1String("pwr-mode-"))) return idx0(("cbbPowerMode" + s).constData());
    if (key.startsWith(QLatin1String("pwr-hold-"))) return idx0(("cbbPowerHold" + s).constData());
    if (key.startsWith(QLatin1String("pwr-type-"))) return idx0(("cbbPowerType" + s).constData());
    if (key.startsWith(QLatin1String("pwr-thd-"))) return txt(("cbbTHD" + s).constData());
  }
  return QJsonValue(QJsonValue::Undefined);
}

// Returns empty text on success or the check's message on failure. *out is written only after the
// check passes. With no mode it returns empty without writing *out.
QString TClassComposer::BuildParams(QJsonObject* out) const {
  const TPageMode mode = Mode();
  const THybridMode hybrid = HybridMode();
  if (mode == pmNone) return QString();
  QJsonObject o;
  for (const QString& key : ClassParamKeys(mode, hybrid)) {
    QJsonValue v = valueOf(key);
    if (const ClassParamDef* d = FindClassParam(key)) {
      // A value that the definition fixes for this mode replaces whatever the boxes hold.
      if (const auto fixed = d->fixedFor(mode)) v = *fixed;
    }
    if (!v.isUndefined()) o.insert(key, v);
  }
  const ClassParamProblem p = CheckClassParams(mode, hybrid, o);
  if (!p.ok()) return p.message;
  if (out) *out = o;
  return QString();
}

}  // namespace competition
