// varnaby-cli analyze: runs the measuring engine over a recorded audio file
// (engine/audiofile.h tells the formats) and prints one JSON line per block.

#include "cli.h"
#include "audioinput.h"

#include "core/jsonwriter.h"
#include "core/types.h"
#include "engine/engine.h"
#include "engine/measurethread.h"
#include "engine/audiofile.h"

#include <QJsonArray>

#include <charconv>

namespace {

// Only these modes are accepted for --mode; runAnalyze rejects any other parsed mode.
bool threadMode(TPageMode m) {
  return m == pmSPL || m == pmRTA || m == pmAVG_BASSRIDE || m == pmSQL_LGAMES || m == pmRealSPL ||
         m == pmAllAroundSPL || m == pmSubsonicSuicide || m == pmWind;
}

// The block length a measurement of the mode uses.
int defaultBlock(TPageMode m) {
  // The spectrum modes use 16384 samples, the average family 256, and all others 512. Each default
  // is a power of two inside --block's 256 to 32768 range.
  if (m == pmRTA || m == pmSQL_LGAMES) return 16384;
  if (IsAvgFamily(m)) return 256;
  return 512;
}

// A single-precision value as the shortest decimal that reads back as it.
QJsonValue floatValue(float v) {
  // to_chars without a precision writes the shortest text that reads back as the same float.
  // Reading that text as a double gives, for example, 0.1 for 0.1f rather than
  // 0.10000000149011612. On a failed read d keeps v.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = v;
  std::from_chars(buf, r.ptr, d);  // exact reading, as QString::toDouble, without the text round trip
  return QJsonValue(d);
}

// Surrounding whitespace is allowed. On failure *out is left alone, so the caller's default
// survives.
bool readInt(const QString& text, int* out) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (ok) *out = v;
  return ok;
}

class AnalyzeView : public TMeasureView {
 public:
  AnalyzeView(TMeasureEngine& engine, int channel, int fraction) : engine_(engine), channel_(channel), fraction_(fraction) {}
  void ShowMode() override { ShowModeBasic(engine_); }
  // Emits one JSON line per finished block, for the chosen channel only. When fraction is above 0
  // it also fills bands_ over the engine's range and adds [frequency, amplitude] pairs. bands_ is
  // reused from block to block.
  void BlockDone(int block) override {
    const TChannelState& P = engine_.page->channel(channel_);
    const TChannelAnalysis& a = engine_.ch[size_t(channel_)];
    OrderedJsonObject o;
    o.insert(QStringLiteral("block"), block);
    o.insert(QStringLiteral("liveMaxP"), P.liveMaxP);
    o.insert(QStringLiteral("rmaxP"), P.rmaxP);
    o.insert(QStringLiteral("rmaxF"), P.rmaxF);
    o.insert(QStringLiteral("rmaxPToShow"), P.rmaxPToShow);
    o.insert(QStringLiteral("thd"), a.ThdValue);
    if (fraction_ > 0) {
      engine_.BandsInRange(channel_, fraction_, engine_.RangeMinFreq, engine_.RangeMaxFreq, bands_);
      QJsonArray arr;
      for (const TOctaveItem& b : bands_) arr.append(QJsonArray{floatValue(b.oiFreq), floatValue(b.oiAmpOrig)});
      o.insert(QStringLiteral("bands"), arr);
    }
    cli::out(o.toText());
  }

 private:
  TMeasureEngine& engine_;
  int channel_;
  int fraction_;
  TOctaveArray bands_;
};

int runAnalyze(const QStringList& argv) {
  const cli::Args args(argv);
  const QStringList known = {"mode", "rate", "block", "ref", "range", "bound", "fraction", "peak-hold", "weighting", "channel"};
  // Every usage error in this command exits with 2. File and engine errors use fail's default
  // code.
  if (!args.error().isEmpty()) return cli::fail(args.error(), 2);
  const QStringList unknown = args.unknown(known);
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("unknown option --%1").arg(unknown.first()), 2);
  QStringList files = args.positional();
  // "--peak-hold FILE" reads the file name as the flag's value.
  if (args.has(QStringLiteral("peak-hold")) && !args.value(QStringLiteral("peak-hold")).isEmpty())
    files << args.value(QStringLiteral("peak-hold"));
  if (files.size() != 1) return cli::fail(QStringLiteral("usage: analyze FILE --mode MODE [options]"), 2);

  TPageMode mode;
  if (!args.has(QStringLiteral("mode")) || !PageModeFromName(args.value(QStringLiteral("mode")), &mode) || !threadMode(mode))
    return cli::fail(QStringLiteral("--mode must name a measuring mode (pmSPL, pmRTA, pmAVG_BASSRIDE, pmSQL_LGAMES, "
                                    "pmRealSPL, pmAllAroundSPL, pmSubsonicSuicide, pmWind)"),
                     2);

  TAudioFileSource wav(files.first());
  if (!wav.Valid()) return cli::fail(files.first() + QStringLiteral(": ") + wav.Error());

  // The rate defaults to the file's own sample rate. --rate replaces it for the bin frequencies
  // and the engine.
  int rate = wav.Info().sampleRate;
  if (args.has(QStringLiteral("rate")) && (!readInt(args.value(QStringLiteral("rate")), &rate) || rate < 1 || rate > 1000000))
    return cli::fail(QStringLiteral("--rate must be a whole number of Hz (1 to 1000000)"), 2);
  int block = defaultBlock(mode);
  // block & (block - 1) is zero only for powers of two. For example 4096 & 4095 == 0, while 3000 &
  // 2999 != 0.
  if (args.has(QStringLiteral("block")) &&
      (!readInt(args.value(QStringLiteral("block")), &block) || block < 256 || block > 32768 || (block & (block - 1)) != 0))
    return cli::fail(QStringLiteral("--block must be a power of two from 256 to 32768"), 2);
  double ref = 0;
  if (args.has(QStringLiteral("ref"))) {
    bool ok = false;
    ref = args.value(QStringLiteral("ref")).trimmed().toDouble(&ok);
    if (!ok) return cli::fail(QStringLiteral("--ref must be a number of dB"), 2);
  }
  const bool spectrumMode = mode == pmRTA || mode == pmSQL_LGAMES;
  // The default range is 10 to 22000 Hz for the spectrum modes and 10 to 120 Hz otherwise. A given
  // MIN:MAX only needs MIN <= MAX.
  int rangeMin = 10, rangeMax = spectrumMode ? 22000 : 120;
  if (args.has(QStringLiteral("range"))) {
    const QStringList parts = args.value(QStringLiteral("range")).split(QLatin1Char(':'));
    if (parts.size() != 2 || !readInt(parts[0], &rangeMin) || !readInt(parts[1], &rangeMax) || rangeMin > rangeMax)
      return cli::fail(QStringLiteral("--range must be MIN:MAX in whole Hz"), 2);
  }
  int bound = 120;
  if (args.has(QStringLiteral("bound")) && !readInt(args.value(QStringLiteral("bound")), &bound))
    return cli::fail(QStringLiteral("--bound must be a whole number of Hz"), 2);
  int fraction = 0;
  if (args.has(QStringLiteral("fraction"))) {
    int f = 0;
    // Accepts 1, or any f whose OctaveFractionIndex is at least 1. A 1 is stored as 2, which the
    // page setup below writes as "1/1".
    if (!readInt(args.value(QStringLiteral("fraction")), &f) || (f != 1 && OctaveFractionIndex(f) < 1))
      return cli::fail(QStringLiteral("--fraction must be 1, 3, 6, 9, 12, 24 or 48"), 2);
    fraction = f == 1 ? 2 : f;
  }
  int weighting = 0;
  if (args.has(QStringLiteral("weighting"))) {
    const QString w = args.value(QStringLiteral("weighting")).trimmed().toUpper();
    const QStringList kinds = {"A", "B", "C", "D"};
    // indexOf returns -1 when nothing matches, so a bad value gives 0 and is rejected. A to D map
    // to 1 to 4.
    weighting = int(kinds.indexOf(w)) + 1;
    if (weighting < 1) return cli::fail(QStringLiteral("--weighting must be A, B, C or D"), 2);
  }
  // The channel is 1-based on the command line and is made 0-based for the view.
  int channel = 1;
  if (args.has(QStringLiteral("channel")) &&
      (!readInt(args.value(QStringLiteral("channel")), &channel) || channel < 1 || channel > wav.Info().channels))
    return cli::fail(QStringLiteral("--channel must be one of the file's channels"), 2);

  // The page as a user would have set it up.
  TMeasureEngine engine;
  TPageState page;
  page.Mode = page.ActiveMode = mode;
  page.AvailChannels = wav.Info().channels;
  page.vPeakHold = args.has(QStringLiteral("peak-hold"));
  page.cbbPFoPminFreq = rangeMin;
  page.cbbPFoPmaxFreq = rangeMax;
  // Every channel of the file gets the same settings, although only one channel is printed.
  for (int c = 0; c < wav.Info().channels; ++c) {
    TChannelState& P = page.channel(c);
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
  // The weighting coefficients are filled only for pmRTA.
  if (mode == pmRTA) CheckWeightingKoef(page.WeightingKoef, block, rate);
  engine.page = &page;
  engine.BlockSize = block;
  engine.SampleRate = rate;
  engine.ChannelCount = wav.Info().channels;
  engine.MeasureLimit = 2147483647;

  AnalyzeView view(engine, channel - 1, fraction);
  TMeasureThread thread(engine, mode);
  thread.mtNumChannels = wav.Info().channels;
  thread.mtWindowing = 2;
  thread.source = &wav;
  thread.view = &view;
  // WaitFor blocks until the thread ends. view, engine, page and wav live in this frame, so
  // waiting here keeps them alive for as long as the thread uses them.
  thread.Start();
  thread.WaitFor();
  if (!thread.LastError().isEmpty()) return cli::fail(files.first() + QStringLiteral(": ") + thread.LastError());
  return cli::finishAudioFile(files.first(), wav);
}

// This namespace-scope object registers the command at start-up. With no declaration, all options
// are guessed and the known list in runAnalyze is the only name check.
CliCommand cmdAnalyze("analyze",
                      "run the measuring engine over a recorded audio file (WAV, RF64, W64 or AIFF with 8 to 32-bit "
                      "integer or 32/64-bit float samples, or FLAC): analyze FILE --mode MODE [--rate HZ] "
                      "[--block N] [--ref DB] [--range MIN:MAX] [--bound HZ] [--fraction F] [--peak-hold] "
                      "[--weighting A|B|C|D] [--channel C]",
                      runAnalyze);
}  // namespace
