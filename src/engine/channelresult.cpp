/*
 * Turns a channel's state strings into its measurement log and its result record.
 * ApplyChannelState adds a time-stamped line to the channel's MeasureLog for every state and sets
 * ResultFinal for each STOP state. On RESULT it picks the result frequency and power by page mode,
 * builds summary lines and the detail objects of the visible scoreboard panels, and writes one
 * more log line. ChannelResultJson only reads the fields this leaves behind, so a record shows the
 * last RESULT applied, together with any STOP state set since.
 */
#include "engine/channelresult.h"

#include "core/format.h"
#include "core/log.h"

#include <QDateTime>
#include <QJsonArray>

namespace {
// Puts the current local time in brackets before the text: two-digit day, month and year, then
// hours, minutes, seconds and milliseconds.
QString stampedLine(const QString& text) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss zzz"));
  return QStringLiteral("[%1] %2").arg(stamp, text);
}

// Only these modes get result values and a result log line on RESULT. For any other mode the
// earlier values stay, and the closing general log line carries an empty text.
bool resultMode(TPageMode m) {
  switch (m) {
    case pmSPL:
    case pmRealSPL:
    case pmWind:
    case pmRTA:
    case pmAVG_BASSRIDE:
    case pmSubsonicSuicide:
    case pmSQL_LGAMES:
    case pmAllAroundSPL:
      return true;
    default:
      return false;
  }
}

// Peak level of page channel c. The AllAroundSPL summary and result both read channels 0, 1 and 2.
double masterOf(TPageState& page, int c) { return page.channel(c).masterPeakLevel; }
}  // namespace

void ApplyChannelState(TMeasureEngine& engine, TPageState& page, TChannelState& panel, const QString& state) {
  // 1.
  panel.MeasureLog << stampedLine(panel.Name + QStringLiteral(" State: ") + state);
  // 2.
  if (state == QLatin1String("START")) {
    // START has already been logged in step 1, so clearing here drops that line too, and the log
    // of the new measurement starts empty.
    panel.MeasureLog.clear();
    return;
  }
  // Each STOP state only records the outcome; result values from an earlier RESULT are kept.
  if (state == QLatin1String("STOP BREAKING")) {
    panel.ResultFinal = rfBreaking;
    return;
  }
  if (state == QLatin1String("STOP OUT OF CLASS")) {
    panel.ResultFinal = rfOutOfClass;
    return;
  }
  if (state == QLatin1String("STOP OUT OF FREQ")) {
    panel.ResultFinal = rfOutOfFreq;
    return;
  }
  if (state == QLatin1String("STOP NORMAL_POWER")) {
    panel.ResultFinal = rfOutOfPower;
    return;
  }
  // Any other state leaves nothing but its log line.
  if (state != QLatin1String("RESULT")) return;

  const TPageMode mode = page.ActiveMode;
  // 3. Mode summary.
  std::optional<QStringList> attr;
  // One line holding the three found SPL and frequency pairs, numbered 1 to 3 from RealSplFound[0]
  // to [2].
  if (mode == pmRealSPL) {
    QString line = QStringLiteral("RealSPL:");
    for (int i = 1; i <= 3; ++i) {
      const TRealSPL& r = engine.RealSplFound[size_t(i - 1)];
      line += Format(" SPL%d=%.2fdB Freq%d=%.2fHz", {i, r.power, i, r.freq});
    }
    attr = QStringList{line};
  } else if (mode == pmAllAroundSPL) {
    // The average is the plain mean of the three peaks; e.g. 120, 123 and 126 give
    // AVG(total)=123.00.
    const double a = masterOf(page, 0), b = masterOf(page, 1), c = masterOf(page, 2);
    attr = QStringList{QStringLiteral("AllAroundSPL:") + Format(" Kickpanel=%.2f", {a}) + Format(" Headrest=%.2f", {b}) +
                       Format(" Windshield=%.2f", {c}) + Format(" AVG(total)=%.2f", {(a + b + c) / 3.0})};
  } else if (mode == pmSubsonicSuicide) {
    // Starts from the lines already kept, so each RESULT in this mode adds one more
    // SubsonicSuicide line to CommonAttr instead of replacing it.
    attr = panel.CommonAttr ? *panel.CommonAttr : QStringList();
    attr->append(Format("SubsonicSuicide: Freq=%.2fHz Power=%.2fdB Power(w/o K)=%.2fdB",
                        {panel.SubSonicSuicideFreqValue, panel.SubSonicLastPowerTotal, panel.SubSonicLastPowerWithoutK}));
  }
  // 4.
  panel.ResultPWRdata.reset();
  // The detail objects are rebuilt below only for result modes with visible panels. Clearing them
  // first keeps objects from an earlier RESULT out of this record.
  panel.ResultSqlData.reset();
  panel.ResultSplData.reset();
  // 5. Result values.
  QString line;
  if (resultMode(mode)) {
    switch (mode) {
      case pmRTA:
        panel.ResultFrequency = panel.masterPeakFreqProperty;
        panel.ResultPower = panel.masterPeakLevel;
        break;
      case pmAVG_BASSRIDE:
      case pmSubsonicSuicide:
        panel.ResultFrequency = panel.AVGmaxFreq;
        panel.ResultPower = panel.rAverageMasterPeakLevel;
        break;
      case pmSQL_LGAMES:
        // SQL results have no frequency. ResultPower2 takes chdbAverage and is logged as Average.
        panel.ResultFrequency = 0;
        panel.ResultPower = panel.rMasterAverageLevel;
        panel.ResultPower2 = panel.chdbAverage;
        break;
      case pmAllAroundSPL:
        panel.ResultFrequency = panel.AVGmaxFreq;
        // Every panel gets the same three-channel mean here, whichever channel it is.
        panel.ResultPower = (masterOf(page, 0) + masterOf(page, 1) + masterOf(page, 2)) / 3.0;
        break;
      default:  // pmSPL, pmRealSPL, pmWind
        panel.ResultFrequency = panel.rmaxF;
        panel.ResultPower = panel.rmaxPToShow;
        break;
    }
    panel.ResultMeasureTime = page.LastMeasureTime;
    // The time is printed as minutes:seconds with two digits each; e.g. 125 gives 02:05.
    const unsigned t = panel.ResultMeasureTime;
    line = state + QStringLiteral(": ") + QStringLiteral("Frequency=") + FloatToShortText(panel.ResultFrequency) +
           QStringLiteral("; ") + QStringLiteral("Power=") + FloatToShortText(panel.ResultPower) + QStringLiteral("; ") +
           QStringLiteral("MeasureTime=") + Format("%.2d:%.2d", {t / 60, t % 60}) + QStringLiteral("; ") +
           QStringLiteral("LivePower=") + FloatToShortText(panel.liveMaxP);
    if (mode == pmSQL_LGAMES) line += QStringLiteral("; ") + QStringLiteral("Average=") + FloatToShortText(panel.ResultPower2);
    panel.MeasureLog << stampedLine(line);

    // 6. Detail objects of the scoreboard's visible panels.
    if (mode != pmSQL_LGAMES) {
      // SQL_LGAMES never reaches this block, so its detail objects stay cleared.
      const TScoreboardValues& sb = panel.scoreboard;
      if (sb.powerPanelVisible) {
        OrderedJsonObject pwr;
        pwr.insert(QStringLiteral("PWR_Volt"), sb.volt);
        pwr.insert(QStringLiteral("PWR_Amper"), sb.ampere);
        // VA is written when powerModeIndex is non-zero or acModeIndex is 0. Watts are written
        // only when powerModeIndex is 0 and acModeIndex is 1. Any other combination writes neither
        // value.
        if (page.powerModeIndex != 0 || page.acModeIndex == 0)
          pwr.insert(QStringLiteral("PWR_VA"), panel.PWR_VA);
        else if (page.acModeIndex == 1)
          pwr.insert(QStringLiteral("PWR_Power"), panel.PWR_Watt);
        panel.ResultPWRdata = pwr;
      }
      if (sb.sqlPanelVisible) {
        OrderedJsonObject sql;
        sql.insert(QStringLiteral("SQL_LongAvg"), panel.hSqlLongAvg);
        panel.ResultSqlData = sql;
      }
      if (sb.hybridSplPanelVisible) {
        OrderedJsonObject spl;
        spl.insert(QStringLiteral("SPL_Wind"), sb.hybridSpl);
        panel.ResultSplData = spl;
      }
    }
  }
  // 7.
  if (attr) panel.CommonAttr = attr;
  // Modes without a summary keep their earlier CommonAttr. This line goes to the general log even
  // when the mode gave no result text.
  LogLine(QStringLiteral("QUELMAR"), QStringLiteral("EventMeasureLogPerChannel.") + panel.Name + QStringLiteral(": ") + line);
}

// Fields come in a fixed order. The three detail objects and CommonAttr appear only when set;
// MeasureLog is always written, even when empty. ResultMeasureTime becomes a double because JSON
// numbers are doubles.
OrderedJsonObject ChannelResultJson(const TChannelState& panel) {
  OrderedJsonObject o;
  o.insert(QStringLiteral("ResultFrequency"), panel.ResultFrequency);
  o.insert(QStringLiteral("ResultPower"), panel.ResultPower);
  o.insert(QStringLiteral("ResultPower2"), panel.ResultPower2);
  o.insert(QStringLiteral("ResultWind"), panel.ResultWind);
  o.insert(QStringLiteral("ResultMeasureTime"), double(panel.ResultMeasureTime));
  o.insert(QStringLiteral("ResultFinal"), ResultFinalName(panel.ResultFinal));
  if (panel.ResultSplData) o.insert(QStringLiteral("ResultSplData"), *panel.ResultSplData);
  if (panel.ResultPWRdata) o.insert(QStringLiteral("ResultPWRdata"), *panel.ResultPWRdata);
  if (panel.ResultSqlData) o.insert(QStringLiteral("ResultSqlData"), *panel.ResultSqlData);
  if (panel.CommonAttr) o.insert(QStringLiteral("CommonAttr"), QJsonArray::fromStringList(*panel.CommonAttr));
  o.insert(QStringLiteral("MeasureLog"), QJsonArray::fromStringList(panel.MeasureLog));
  return o;
}
