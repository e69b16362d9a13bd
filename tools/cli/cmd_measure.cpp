// varnaby-cli measure: a whole measurement of a page over a recorded WAV
// file. The file stands in for the device: the real measurement thread reads
// it, the mode's show procedure runs after every block, and the end is
// finalised as the page's Stop would be. Prints one JSON line per shown block
// and one final line; this is how an organiser re-scores a recorded run.

#include "cli.h"
#include "audioinput.h"

#include "core/format.h"
#include "core/jsonwriter.h"
#include "core/types.h"
#include "engine/boardtext.h"
#include "engine/channelresult.h"
#include "engine/session.h"
#include "engine/engine.h"
#include "engine/measurethread.h"
#include "engine/rules/moderules.h"
#include "engine/rules/rtapoints.h"
#include "engine/audiofile.h"

#include <QJsonArray>

#include <atomic>
#include <cmath>

namespace {

// The eight modes --mode accepts.
bool threadMode(TPageMode m) {
  return m == pmSPL || m == pmRTA || m == pmAVG_BASSRIDE || m == pmSQL_LGAMES || m == pmRealSPL ||
         m == pmAllAroundSPL || m == pmSubsonicSuicide || m == pmWind;
}

// Default block size: 16384 for RTA and SQL_LGAMES (checked first), 256 for the average family,
// 512 otherwise.
int defaultBlock(TPageMode m) {
  if (m == pmRTA || m == pmSQL_LGAMES) return 16384;
  if (IsAvgFamily(m)) return 256;
  return 512;
}

// Surrounding spaces are allowed; on failure the output is left untouched, so the default stays.
bool readInt(const QString& text, int* out) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (ok) *out = v;
  return ok;
}

// Infinite and NaN values are rejected as well as unparsable text.
bool readNumber(const QString& text, double* out) { return ParseFloatText(text, out) && std::isfinite(*out); }

// The scoreboard's texts come from the same functions the scoreboard uses.
namespace board {
// Wrappers that reorder the arguments to the boardtext functions.
QString masterText(double v, const QString& suffix, int digits) { return boardtext::MasterLevel(v, digits, suffix); }
QString freqText(double f, int digits) { return boardtext::MasterFrequency(f, digits); }
QString slaveText(double v, TPageMode mode, const QString& masterSuffix, int digits) {
  return boardtext::SlaveLevel(v, digits, mode, masterSuffix);
}
QString timeText(int seconds) { return boardtext::Timer(seconds); }
}  // namespace board

// The state named by a line of a channel's log ("[time] ChannelPanel0 State: X").
QString stateOf(const QString& line) {
  // " State: " is 8 characters long, so the state is everything after it; for example "[t]
  // ChannelPanel0 State: RUN" gives "RUN", and a line without the marker gives an empty string.
  const int at = line.indexOf(QLatin1String(" State: "));
  return at < 0 ? QString() : line.mid(at + 8);
}

// ---------------------------------------------------------------------------

struct MeasureRun {
  // Holds everything a run shares between the thread callbacks, finalisation and output.
  TMeasureEngine engine;
  TPageState page;
  // Built from engine and page, so those two must stay declared before it and be constructed
  // first.
  TMeasureRules rules{engine, page};
  int channels = 1;
  int shownTime = 0;
  // -1 never matches a block number, so no stop is pressed.
  int stopAfterBlock = -1;
  bool stopPressed = false;
  bool limitSet = false;
  // For each of up to four channels, how many log lines have already been scanned for states.
  std::array<int, 4> logMark{};
  // Whether finalisation produced a result for each channel.
  std::array<bool, 4> result{};
  // Set once the thread exists; BlockDone checks it before pressing Stop.
  TMeasureThread* thread = nullptr;

  // The channels 0 to channels-1, the ones on the page.
  std::vector<int> shown() const {
    std::vector<int> r;
    for (int c = 0; c < channels; ++c) r.push_back(c);
    return r;
  }
};

// The state lines a channel's log gained since the last call.
QStringList newStates(MeasureRun& run, int c) {
  // Scans only the log lines added since the last call and moves the mark to the end, so each
  // state appears in exactly one block line.
  TChannelState& P = run.page.channel(c);
  QStringList states;
  for (int i = run.logMark[size_t(c)]; i < P.MeasureLog.size(); ++i) {
    const QString st = stateOf(P.MeasureLog[i]);
    if (!st.isEmpty()) states << st;
  }
  run.logMark[size_t(c)] = int(P.MeasureLog.size());
  return states;
}

// Receives the measurement thread's and the rules' callbacks and turns each shown block into one
// JSON line.
class MeasureView : public TMeasureView {
 public:
  explicit MeasureView(MeasureRun& run) : run_(run) {}
  // Only the shown time is kept; the timer text of each block line is made from it.
  void ShowMeasureTime(unsigned, unsigned shown) override { run_.shownTime = int(shown); }
  void PrepareRTAPoints() override { run_.rules.PrepareRTAPoints(); }
  void ShowMode() override { run_.rules.ShowMode(); }
  // Prints one line per block with each channel's levels, frequency, texts, red fields and new
  // states.
  void BlockDone(int block) override {
    const int digits = run_.rules.settings.roundDigits;
    const TPageMode mode = run_.page.ActiveMode;
    QString line = QStringLiteral("{\"block\":%1,\"channels\":[").arg(block);
    for (int c : run_.shown()) {
      TChannelState& P = run_.page.channel(c);
      const TChannelRuleState& s = run_.rules.rs(c);
      OrderedJsonObject ch;
      ch.insert(QStringLiteral("ch"), c + 1);
      ch.insert(QStringLiteral("master"), P.masterPeakLevel);
      ch.insert(QStringLiteral("masterText"), board::masterText(P.masterPeakLevel, P.masterPeakLevelSuffix, digits));
      ch.insert(QStringLiteral("slave"), P.slavePeakLevel);
      ch.insert(QStringLiteral("slaveText"), board::slaveText(P.slavePeakLevel, mode, P.masterPeakLevelSuffix, digits));
      ch.insert(QStringLiteral("freq"), P.masterPeakFreqProperty);
      ch.insert(QStringLiteral("freqText"), board::freqText(P.masterPeakFreqProperty, digits));
      ch.insert(QStringLiteral("timeText"), board::timeText(run_.shownTime));
      ch.insert(QStringLiteral("red"), QJsonArray::fromStringList(s.marks.RedFields()));
      // Calling newStates here also advances the channel's log mark.
      ch.insert(QStringLiteral("states"), QJsonArray::fromStringList(newStates(run_, c)));
      if (c > 0) line += QLatin1Char(',');
      line += ch.toText();
    }
    line += QStringLiteral("]}");
    cli::out(line);
    // Stop is pressed after the line for that block has been printed, so the block named by
    // --stop-after-block still appears in the output.
    if (block == run_.stopAfterBlock && run_.thread) {
      // Stop pressed once this block was shown.
      run_.stopPressed = true;
      run_.engine.RecordStopRequest();
      run_.thread->Terminate();
    }
  }

 private:
  MeasureRun& run_;
};

// ---------------------------------------------------------------------------
// The end of the measurement, as the page's finalisation does it: tone
// counters closed, end states by mode, results recorded, the All Around SPL
// mean on the middle channel.
void finalizeMeasure(MeasureRun& run) {
  // Runs the steps in order: tone counters, then the page's finalisation, then copying out each
  // channel's result.
  const std::vector<int> shown = run.shown();
  // 3. Tone counters: the mode rules close them and mark a channel short of
  // its count out of class.
  run.rules.FinishToneCounters(shown);
  // 5-8. The page's own finalisation (engine/session.h).
  TFinalizeInput in;
  // Tells the finalisation how many channels are shown.
  in.shownChannels = run.channels;
  const TFinalizeOutcome out = FinalizeMeasure(run.engine, run.page, in);
  for (int c : shown) run.result[size_t(c)] = out.resulted[size_t(c)];
  // 10.
  if (run.page.ActiveMode == pmSubsonicSuicide) run.rules.ClearSubsonicLists();
}

// Prints the final line; stopReason is the engine's value read once the thread ended.
void printFinal(MeasureRun& run, int stopReason) {
  const int digits = run.rules.settings.roundDigits;
  QString line = QStringLiteral("{\"final\":true,\"stopReason\":%1,\"channels\":[").arg(stopReason);
  for (int c : run.shown()) {
    TChannelState& P = run.page.channel(c);
    const TChannelRuleState& s = run.rules.rs(c);
    OrderedJsonObject ch;
    ch.insert(QStringLiteral("ch"), c + 1);
    ch.insert(QStringLiteral("resultFinal"), ResultFinalName(P.ResultFinal));
    // A channel without a result prints result as JSON null, not zeros.
    if (run.result[size_t(c)]) {
      OrderedJsonObject r;
      r.insert(QStringLiteral("power"), P.ResultPower);
      r.insert(QStringLiteral("freq"), P.ResultFrequency);
      ch.insert(QStringLiteral("result"), r);
    } else {
      ch.insert(QStringLiteral("result"), QJsonValue::Null);
    }
    // Out of class is true when either the engine flagged it or the final result says so; out of
    // frequency likewise.
    ch.insert(QStringLiteral("outOfClass"), run.engine.OutOfClassFlags[size_t(c)] || P.ResultFinal == rfOutOfClass);
    ch.insert(QStringLiteral("outOfFreq"), run.engine.OutOfFreqFlags[size_t(c)] || P.ResultFinal == rfOutOfFreq);
    ch.insert(QStringLiteral("master"), P.masterPeakLevel);
    ch.insert(QStringLiteral("masterText"), board::masterText(P.masterPeakLevel, P.masterPeakLevelSuffix, digits));
    QJsonArray tones;
    // Tone labels in the order the channel's peak counter holds them.
    for (const TToneLabel& l : s.PeakCounter.labels) tones.append(l.text);
    ch.insert(QStringLiteral("tones"), tones);
    if (c > 0) line += QLatin1Char(',');
    line += ch.toText();
  }
  line += QStringLiteral("]}");
  cli::out(line);
}

// ---------------------------------------------------------------------------

int runMeasure(const QStringList& argv) {
  const cli::Args args(argv);
  // Every option name; anything else is rejected as unknown.
  const QStringList known = {"mode",   "rate",       "block",       "ref",        "range",     "fraction",
                             "weighting", "period",  "stop-after-block", "peak-hold", "decimals", "bound",
                             "freq-detector", "avg-period", "class", "min-spl", "freq-indent", "target",
                             "wind",   "rta-display", "points-base", "max-score", "rules", "tone"};
  if (!args.error().isEmpty()) return cli::fail(args.error(), 2);
  const QStringList unknown = args.unknown(known);
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("unknown option --%1").arg(unknown.first()), 2);
  QStringList files = args.positional();
  // A flag followed by the file name reads the name as its value.
  for (const char* flag : {"peak-hold", "freq-detector"})
    if (args.has(QLatin1String(flag)) && !args.value(QLatin1String(flag)).isEmpty()) files << args.value(QLatin1String(flag));
  // Exactly one audio file is needed.
  if (files.size() != 1) return cli::fail(QStringLiteral("usage: measure FILE --mode MODE [options]"), 2);
  auto opt = [&](const char* name) { return args.value(QLatin1String(name)); };
  auto has = [&](const char* name) { return args.has(QLatin1String(name)); };

  TPageMode mode;
  // A missing, unknown or non-measuring mode is a usage error.
  if (!has("mode") || !PageModeFromName(opt("mode"), &mode) || !threadMode(mode))
    return cli::fail(QStringLiteral("--mode must name a measuring mode (pmSPL, pmRTA, pmAVG_BASSRIDE, pmSQL_LGAMES, "
                                    "pmRealSPL, pmAllAroundSPL, pmSubsonicSuicide, pmWind)"),
                     2);

  // ---- the options of the page ----
  int rate = 0;
  // Rate stays 0 when not given and is taken from the file further down.
  if (has("rate") && (!readInt(opt("rate"), &rate) || rate < 1 || rate > 1000000))
    return cli::fail(QStringLiteral("--rate must be a whole number of Hz (1 to 1000000)"), 2);
  int block = defaultBlock(mode);
  // A power of two has a single bit set, so block & (block-1) is zero; for example 1024 passes and
  // 1000 fails.
  if (has("block") && (!readInt(opt("block"), &block) || block < 256 || block > 32768 || (block & (block - 1)) != 0))
    return cli::fail(QStringLiteral("--block must be a power of two from 256 to 32768"), 2);
  double ref = 0;
  if (has("ref") && !readNumber(opt("ref"), &ref)) return cli::fail(QStringLiteral("--ref must be a number of dB"), 2);
  const bool spectrumMode = mode == pmRTA || mode == pmSQL_LGAMES;
  // Defaults: 10 to 22000 Hz for spectrum modes, 10 to 120 Hz otherwise.
  int rangeMin = 10, rangeMax = spectrumMode ? 22000 : 120;
  if (has("range")) {
    const QStringList parts = opt("range").split(QLatin1Char(':'));
    // MIN must not exceed MAX.
    if (parts.size() != 2 || !readInt(parts[0], &rangeMin) || !readInt(parts[1], &rangeMax) || rangeMin > rangeMax)
      return cli::fail(QStringLiteral("--range must be MIN:MAX in whole Hz"), 2);
  }
  int fraction = 0;
  if (has("fraction")) {
    int f = 0;
    if (!readInt(opt("fraction"), &f) || (f != 1 && OctaveFractionIndex(f) < 1))
      return cli::fail(QStringLiteral("--fraction must be 1, 3, 6, 9, 12, 24 or 48"), 2);
    // Whole octaves are kept as 2 internally; the channel setup turns 2 into "1/1" and any other
    // value f into "1/f", so --fraction 3 gives "1/3".
    fraction = f == 1 ? 2 : f;
  }
  int weighting = 0;
  if (has("weighting")) {
    // The letter's index plus one: A is 1, D is 4; any other text gives 0 and fails.
    weighting = int(QStringList{"A", "B", "C", "D"}.indexOf(opt("weighting").trimmed().toUpper())) + 1;
    if (weighting < 1) return cli::fail(QStringLiteral("--weighting must be A, B, C or D"), 2);
  }
  int period = 0;  // 0: no limit
  // "none" in any case keeps 0, which later becomes the largest int as the measure limit.
  if (has("period") && opt("period").trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) != 0 &&
      (!readInt(opt("period"), &period) || period < 1))
    return cli::fail(QStringLiteral("--period must be a whole number of seconds or none"), 2);
  int stopAfter = -1;
  if (has("stop-after-block") && (!readInt(opt("stop-after-block"), &stopAfter) || stopAfter < 0))
    return cli::fail(QStringLiteral("--stop-after-block must be a block number from 0"), 2);
  int digits = 1;
  if (has("decimals") && (!readInt(opt("decimals"), &digits) || (digits != 1 && digits != 2)))
    return cli::fail(QStringLiteral("--decimals must be 1 or 2"), 2);
  // The frequency bound the page offers first: 60 Hz on Real SPL and All
  // Around SPL pages, 32 Hz on Subsonic Suicide pages, else 120 Hz.
  int bound = (mode == pmRealSPL || mode == pmAllAroundSPL) ? 60 : mode == pmSubsonicSuicide ? 32 : 120;
  // The bound is not range-checked.
  if (has("bound") && !readInt(opt("bound"), &bound)) return cli::fail(QStringLiteral("--bound must be a whole number of Hz"), 2);
  int avgPeriod = 1;
  if (has("avg-period") && (!readInt(opt("avg-period"), &avgPeriod) || avgPeriod < 1 || avgPeriod > 20))
    return cli::fail(QStringLiteral("--avg-period must be a whole number from 1 to 20"), 2);
  double classMin = 0, classMax = 0;
  if (has("class")) {
    const QStringList parts = opt("class").split(QLatin1Char(':'));
    if (parts.size() != 2 || !readNumber(parts[0], &classMin) || !readNumber(parts[1], &classMax))
      return cli::fail(QStringLiteral("--class must be MIN:MAX in dB"), 2);
  }
  // The Real SPL defaults, used when the options are absent.
  int minSpl = 135, indent = 10;  // the Real SPL page's "Minimal SPL" and "Freq Indent"
  if (has("min-spl") && !readInt(opt("min-spl"), &minSpl))
    return cli::fail(QStringLiteral("--min-spl must be a whole number of dB"), 2);
  if (has("freq-indent") && (!readInt(opt("freq-indent"), &indent) || indent < 0))
    return cli::fail(QStringLiteral("--freq-indent must be a whole number of Hz"), 2);
  double targetFreq = -1, targetCoeff = 1.0;
  if (has("target")) {
    const QStringList parts = opt("target").split(QLatin1Char(':'));
    // Only the coefficient must parse; the frequency may be any text, "none" included.
    if (parts.size() != 2 || !readNumber(parts[1], &targetCoeff))
      return cli::fail(QStringLiteral("--target must be F:K (F in Hz or none, K the coefficient)"), 2);
    // As the target frame accepts them: a frequency outside 10..120 is
    // "none", a coefficient outside 0.1..1 is 1.0.
    if (!readNumber(parts[0], &targetFreq) || targetFreq < 10 || targetFreq > 120) targetFreq = -1;
    if (targetCoeff < 0.1 || targetCoeff > 1) targetCoeff = 1.0;
  }
  int windUnit = 0, windAlgo = 0;
  double windCoeff = 1.0;
  if (has("wind")) {
    const QStringList parts = opt("wind").split(QLatin1Char(':'));
    // Unit names must match exactly, while the algorithm is uppercased; for example "km/h:rms:1.2"
    // gives unit 1, algorithm 1, coefficient 1.2.
    windUnit = parts.size() == 3 ? int(QStringList{"m/s", "km/h", "mph"}.indexOf(parts[0].trimmed())) : -1;
    windAlgo = parts.size() == 3 ? int(QStringList{"AMP", "RMS", "FZ"}.indexOf(parts[1].trimmed().toUpper())) : -1;
    if (windUnit < 0 || windAlgo < 0 || !readNumber(parts[2], &windCoeff))
      return cli::fail(QStringLiteral("--wind must be UNIT:ALGO:COEFF (m/s|km/h|mph, AMP|RMS|FZ, a number)"), 2);
  }
  int display = 0;
  if (has("rta-display")) {
    // The position in the list is the page's display choice, 0 for peak to 4 for integral.
    display = int(QStringList{"peak", "points", "thd", "average", "integral"}.indexOf(opt("rta-display").trimmed()));
    if (display < 0) return cli::fail(QStringLiteral("--rta-display must be peak, points, thd, average or integral"), 2);
  }
  bool baseIsAverage = true;
  double base = 0;
  // Absent or "average" keeps the average as points base; a number sets a fixed base level.
  if (has("points-base") && opt("points-base").trimmed() != QLatin1String("average")) {
    if (!readNumber(opt("points-base"), &base)) return cli::fail(QStringLiteral("--points-base must be average or a level in dB"), 2);
    baseIsAverage = false;
  }
  double maxScore = 100;
  if (has("max-score") && (!readNumber(opt("max-score"), &maxScore) || maxScore <= 0))
    return cli::fail(QStringLiteral("--max-score must be a positive number"), 2);
  // The default RTA rules are used unless --rules replaces them.
  std::vector<TPointsRangeItem> pointRules = DefaultRtaRules();
  if (has("rules") && !ParseRtaRulesOption(opt("rules"), &pointRules))
    return cli::fail(QStringLiteral("--rules must be E,S,K;E,S,K;... (ejection and substraction not 0, kind 0 to 8)"), 2);
  int toneLevel = 100, toneCount = 1, toneMin = 1, toneMax = 2;
  // Defaults: level 100, count 1, durations 1 to 2.
  if (has("tone")) {
    // --tone is rejected on any other mode, even though the tone settings are filled for all
    // modes.
    if (mode != pmSPL && mode != pmAVG_BASSRIDE)
      return cli::fail(QStringLiteral("--tone is offered on pmSPL and pmAVG_BASSRIDE pages"), 2);
    const QStringList parts = opt("tone").split(QLatin1Char(':'));
    if (parts.size() != 4 || !readInt(parts[0], &toneLevel) || !readInt(parts[1], &toneCount) ||
        !readInt(parts[2], &toneMin) || !readInt(parts[3], &toneMax) || toneCount < 0 || toneMin < 0 || toneMax < 0)
      return cli::fail(QStringLiteral("--tone must be LEVEL:COUNT:MINDUR:MAXDUR in whole numbers"), 2);
  }

  // The file is opened and checked before any page state is set up.
  TAudioFileSource wav(files.first());
  if (!wav.Valid()) return cli::fail(files.first() + QStringLiteral(": ") + wav.Error());
  if (rate == 0) rate = wav.Info().sampleRate;
  // The channel count comes from the file and sizes the page, rules and engine.
  const int channels = wav.Info().channels;

  // ---- the page as the user set it up, and the start ----
  MeasureRun run;
  run.channels = channels;
  run.stopAfterBlock = stopAfter;
  run.limitSet = period > 0;
  TPageState& page = run.page;
  // Both the set and active mode are the chosen mode.
  page.Mode = page.ActiveMode = mode;
  page.AvailChannels = channels;
  // Peak hold and the frequency detector are on when the flag is present.
  page.vPeakHold = has("peak-hold");
  page.s_chkFreqDetector = has("freq-detector");
  page.cbbPeakFreqOrPoints = display;
  page.cbbPFoPminFreq = rangeMin;
  page.cbbPFoPmaxFreq = rangeMax;
  page.countDownDisplay = false;
  for (int c = 0; c < channels; ++c) {
    TChannelState& P = page.channel(c);
    // Each channel's bin frequencies depend on rate and block, so both must be final before this
    // loop.
    FillBinFrequencies(P.accumFFTPairs, rate, block);
    P.vReferenceValue = ref;
    P.mFreqMin = P.vFreqMin = rangeMin;
    P.mFreqMax = P.vFreqMax = rangeMax;
    P.cpFreqBound = bound;
    P.cbbWeighting = weighting;
    if (fraction > 0) {
      P.cbbOctave = fraction == 2 ? QStringLiteral("1/1") : QStringLiteral("1/%1").arg(fraction);
      P.chkLogScale = true;
    }
  }
  // Weighting coefficients are prepared only for RTA.
  if (mode == pmRTA) CheckWeightingKoef(page.WeightingKoef, block, rate);

  TModeRuleSettings& st = run.rules.settings;
  st.roundDigits = digits;
  st.avgPeriod = avgPeriod;
  st.classCheck = has("class");
  st.classMin = classMin;
  st.classMax = classMax;
  st.realMinSpl = minSpl;
  st.realFreqBound = bound;
  st.realFreqIndent = indent;
  st.subsonicBound = bound;
  st.targetFreq = targetFreq;
  st.targetCoeff = targetCoeff;
  st.windUnit = windUnit;
  st.windAlgo = windAlgo;
  st.windCoeff = windCoeff;
  st.toneBoxShown = mode == pmSPL || mode == pmAVG_BASSRIDE;
  st.toneBoxTicked = has("tone");
  st.toneLevel = toneLevel;
  st.toneMinCount = toneCount;
  st.toneMinDuration = toneMin;
  st.toneMaxDuration = toneMax;
  st.pointsBaseIsAverage = baseIsAverage;
  st.pointsBase = base;
  st.pointsMaxScore = maxScore;
  st.pointsRules = pointRules;
  // Each of the four channel slots is measured and visible only if the file has that channel.
  for (int c = 0; c < 4; ++c) st.measured[size_t(c)] = st.visible[size_t(c)] = c < channels;

  TMeasureEngine& engine = run.engine;
  engine.page = &page;
  engine.rules = &run.rules;
  engine.BlockSize = block;
  engine.SampleRate = rate;
  engine.ChannelCount = channels;
  // No stop reason at the start.
  engine.StopReason = 0;

  MeasureView view(run);
  // The rules report through the same view as the thread.
  run.rules.view = &view;
  TMeasureThread thread(engine, mode);
  run.thread = &thread;
  // The thread's creation clears the limit; the page sets it afterwards.
  engine.MeasureLimit = period > 0 ? period : 2147483647;
  bool rulesEnded = false;
  // When the rules end the run themselves, this is remembered so that end of file is not also
  // recorded as a Stop.
  run.rules.terminate = [&] {
    rulesEnded = true;
    thread.Terminate();
  };
  for (int c = 0; c < channels; ++c)
    if (!(mode == pmAllAroundSPL && c == 0)) ApplyChannelState(engine, page, page.channel(c), QStringLiteral("START"));
  run.rules.PrepareRun();
  thread.mtNumChannels = channels;
  thread.mtWindowing = 2;
  // Averaging modes get a countdown of 5, others none.
  thread.mtCountDown = IsAvgFamily(mode) ? 5 : 0;
  thread.source = &wav;
  thread.view = &view;
  // Start then WaitFor: the whole file is processed before this function continues.
  thread.Start();
  thread.WaitFor();
  // A read or processing error of the thread fails the command before finalisation.
  if (!thread.LastError().isEmpty()) return cli::fail(files.first() + QStringLiteral(": ") + thread.LastError());

  // The end of the file is the Stop button.
  if (!run.stopPressed && !rulesEnded && !engine.LimitReached()) engine.RecordStopRequest();
  // Read after any Stop request above, so it reflects how the run ended.
  const int stopReason = engine.StopReason.load();
  finalizeMeasure(run);
  printFinal(run, stopReason);
  // The exit code comes from finishAudioFile for this file.
  return cli::finishAudioFile(files.first(), wav);
}

// Registers the command under "measure" when the program starts; its help text lists every option.
CliCommand cmdMeasure("measure",
                      "a whole measurement of a page over a recorded audio file (WAV, RF64, W64 or AIFF with 8 to 32-bit "
                      "integer or 32/64-bit float samples, or FLAC): measure FILE --mode MODE [--rate HZ] "
                      "[--block N] [--ref DB] [--range MIN:MAX] [--fraction F] [--weighting A|B|C|D] [--period S] "
                      "[--stop-after-block K] [--peak-hold] [--decimals 1|2] [--bound HZ] [--freq-detector] "
                      "[--avg-period N] [--class MIN:MAX] [--min-spl DB] [--freq-indent HZ] [--target F:K] "
                      "[--wind UNIT:ALGO:COEFF] [--rta-display peak|points|thd|average|integral] "
                      "[--points-base average|DB] [--max-score N] [--rules E,S,K;...] [--tone LEVEL:COUNT:MINDUR:MAXDUR]",
                      runMeasure);
}  // namespace
