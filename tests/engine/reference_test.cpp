// The analysis against an independent numpy computation of the same
// formulas (tests/engine/reference_analysis.py): octave bands of every
// fraction with averaging, the averaged level spectrum, the weighting table,
// THD, the SPL of a block and the RTA average levels, on tones, noise and
// silence. Agreement within 0.01 dB for every level within 75 dB of the
// block's loudest (the range single precision resolves to that accuracy).

#include "enginefixture.h"

#include "support/testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>

using enginetest::Bench;

namespace {

// One analysis setup: block size n, sample rate sr, number of blocks fed, RTA averaging depth,
// weighting choice, reference value, frequency range and bound. The same fields are sent to the
// script.
struct Case {
  QString name;
  TPageMode mode;
  int n, sr, blocks, depth, weighting;
  double ref;
  int rangeMin, rangeMax, bound;
  // sample i of block b
  std::function<double(int b, int i)> signal;
};

// A deterministic noise source (same sequence on every machine).
struct Lcg {
  uint32_t s;
  double next() {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every machine.
    s = s * 1664525u + 1013904223u;
    // The top 24 bits of the state, scaled to [-1, 1).
    return double(s >> 8) / double(1u << 24) * 2.0 - 1.0;
  }
};

std::vector<Case> cases() {
  // Each generator is held by shared_ptr so that every copy of a Case's lambda shares it. The
  // noise then depends only on the order in which runEngine calls signal.
  auto noise = std::make_shared<Lcg>(Lcg{42});
  auto noise2 = std::make_shared<Lcg>(Lcg{7});
  return {
      {"tones", pmRTA, 16384, 44100, 4, 3, 1, -30, 20, 20000, 120,
       [noise](int b, int i) {
         const double t = double(i) / 44100;
         return (3000 + 1500 * b) * std::sin(2 * M_PI * 1000 * t) + 800 * std::sin(2 * M_PI * 3150 * t + b) +
                20 * noise->next();
       }},
      {"noise", pmRTA, 16384, 44100, 3, 2, 3, 0, 10, 22000, 120, [noise2](int, int) { return 3000 * noise2->next(); }},
      {"silence", pmRTA, 16384, 44100, 2, 2, 4, -30, 10, 22000, 120, [](int, int) { return 0.0; }},
      {"bass", pmSPL, 512, 512, 3, 1, 0, 59.4, 10, 200, 120,
       [](int b, int i) {
         // 512 samples at 512 per second give 1 Hz bins, so 50, 100 and 150 Hz fall exactly on
         // bins.
         const double t = double(i) / 512;
         return (1000 + 700 * b) * std::sin(2 * M_PI * 50 * t) + 120 * std::sin(2 * M_PI * 100 * t) +
                40 * std::sin(2 * M_PI * 150 * t);
       }},
  };
}

// Prefers /usr/bin/python3 and otherwise leaves the lookup to PATH.
QString python() { return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"); }

struct Observed {
  // One entry per block: the bands of all seven fractions, the level spectrum, and the scalar
  // readings below.
  std::vector<std::array<TOctaveArray, 7>> bands;
  std::vector<std::vector<float>> levels;
  std::vector<double> thd, thdFundamental, liveMaxP, rtaAverage, rtaIntegral;
  TWeightingTable weighting;
};

Observed runEngine(const Case& c, std::vector<float>& samples) {
  Bench b(c.mode, c.n, c.sr);
  TChannelState& P = b.P();
  P.vReferenceValue = c.ref;
  // Both frequency-range pairs are set to the case's range.
  P.mFreqMin = P.vFreqMin = c.rangeMin;
  P.mFreqMax = P.vFreqMax = c.rangeMax;
  P.cpFreqBound = c.bound;
  P.cbbWeighting = c.weighting;
  b.page.cbbRTAAverageAmp = c.depth;
  b.page.cbbPFoPminFreq = c.rangeMin;
  b.page.cbbPFoPmaxFreq = c.rangeMax;
  b.page.cbbPeakFreqOrPoints = 4;  // integral average
  // The weighting table is built for this block size and rate and captured before any block runs.
  CheckWeightingKoef(b.page.WeightingKoef, c.n, c.sr);
  Observed o;
  o.weighting = b.page.WeightingKoef;
  for (int blk = 0; blk < c.blocks; ++blk) {
    for (int i = 0; i < c.n; ++i) {
      const float v = float(c.signal(blk, i));
      b.blocks[0][size_t(i)] = v;
      // Every fed value is also kept, so the script analyses the exact floats the engine saw
      // instead of regenerating the noise.
      samples.push_back(v);
    }
    // Readings are taken after each block, so averaged figures hold the average up to that block.
    b.Block();
    o.bands.push_back(b.A().OctaveSpectra);
    o.levels.push_back(b.A().LevelSpectrum);
    o.thd.push_back(b.A().ThdValue);
    o.thdFundamental.push_back(b.A().ThdFundamentalLevel);
    o.liveMaxP.push_back(P.liveMaxP);
    o.rtaAverage.push_back(b.engine.RtaAverageLevel);
    o.rtaIntegral.push_back(P.RtaIntergalAverageValue);
  }
  return o;
}

TEST(Reference, AnalysisAgreesWithNumpyWithinOneHundredthOfADecibel) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto all = cases();
  std::map<QString, Observed> observed;
  QJsonArray caseFile;
  for (const Case& c : all) {
    std::vector<float> samples;
    observed[c.name] = runEngine(c, samples);
    const QString path = dir.filePath(c.name + QStringLiteral(".f32"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Raw float32 values in host byte order, with no header.
    f.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    f.close();
    caseFile.append(QJsonObject{{"name", c.name}, {"mode", PageModeName(c.mode)}, {"n", c.n}, {"sr", c.sr},
                                {"blocks", c.blocks}, {"depth", c.depth}, {"weighting", c.weighting}, {"ref", c.ref},
                                {"rangeMin", c.rangeMin}, {"rangeMax", c.rangeMax}, {"bound", c.bound},
                                {"samples", path}});
  }
  const QString casePath = dir.filePath(QStringLiteral("cases.json"));
  ASSERT_TRUE(testing_support::writeFile(casePath, QJsonDocument(caseFile).toJson()));
  const QString script = testing_support::sourceDir() + QStringLiteral("/tests/engine/reference_analysis.py");
  // The script reads the case list and prints a JSON array of results; 240 000 ms is the process
  // time limit.
  const auto r = testing_support::runProcess(python(), {script, casePath}, {}, 240000);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonArray expected = QJsonDocument::fromJson(r.out).array();
  ASSERT_EQ(expected.size(), qsizetype(all.size()));

  const double tol = 0.01;
  // The engine transforms in single precision, whose rounding noise lies
  // some 140 dB below the loudest bin; levels far down in it cannot be
  // compared to 0.01 dB against a double-precision computation.
  constexpr double kDynamicRange = 75.0;
  for (const QJsonValue& cv : expected) {
    const QJsonObject ce = cv.toObject();
    const QString name = ce.value("name").toString();
    SCOPED_TRACE(name.toStdString());
    // Results are matched to cases by name, not by position.
    const Case& c = *std::find_if(all.begin(), all.end(), [&](const Case& x) { return x.name == name; });
    const Observed& o = observed.at(name);

    // The weighting table, entry by entry.
    const QJsonArray wt = ce.value("weighting").toArray();
    ASSERT_EQ(wt.size(), qsizetype(o.weighting.size()));
    // Every seventh row of the weighting table is compared.
    for (int i = 0; i < wt.size(); i += 7) {
      const QJsonArray row = wt[i].toArray();
      EXPECT_NEAR(o.weighting[size_t(i)].wFreq, row[0].toDouble(), 1e-3);
      EXPECT_NEAR(o.weighting[size_t(i)].wA, row[1].toDouble(), tol) << row[0].toDouble();
      EXPECT_NEAR(o.weighting[size_t(i)].wB, row[2].toDouble(), tol) << row[0].toDouble();
      EXPECT_NEAR(o.weighting[size_t(i)].wC, row[3].toDouble(), tol) << row[0].toDouble();
      EXPECT_NEAR(o.weighting[size_t(i)].wD, row[4].toDouble(), tol) << row[0].toDouble();
    }

    const QJsonArray blocks = ce.value("blocks").toArray();
    ASSERT_EQ(blocks.size(), c.blocks);
    for (int blk = 0; blk < c.blocks; ++blk) {
      SCOPED_TRACE(blk);
      const QJsonObject e = blocks[blk].toObject();
      // Octave bands of every fraction, averaged over the last blocks.
      const QJsonObject eb = e.value("bands").toObject();
      for (int k = 0; k < 7; ++k) {
        const QJsonArray want = eb.value(QString::number(OctaveFractions[size_t(k)])).toArray();
        const TOctaveArray& got = o.bands[size_t(blk)][size_t(k)];
        ASSERT_EQ(qsizetype(got.size()), want.size()) << "fraction " << OctaveFractions[size_t(k)];
        double loudest = -1e9;
        // The loudest band of this fraction in the reference sets the 75 dB cut.
        for (const QJsonValue& w : want) loudest = std::max(loudest, w.toArray()[1].toDouble());
        for (int i = 0; i < want.size(); ++i) {
          const QJsonArray w = want[i].toArray();
          // Centre frequencies must agree within 0.1 %, even for bands too quiet to compare.
          EXPECT_NEAR(got[size_t(i)].oiFreq, w[0].toDouble(), 1e-3 * w[0].toDouble());
          if (w[1].toDouble() < loudest - kDynamicRange) continue;
          EXPECT_NEAR(got[size_t(i)].oiAmpOrig, w[1].toDouble(), tol)
              << "fraction " << OctaveFractions[size_t(k)] << " band " << w[0].toDouble();
        }
      }
      // The (averaged) level of every bin.
      const QJsonArray lv = e.value("levels").toArray();
      ASSERT_EQ(lv.size(), qsizetype(o.levels[size_t(blk)].size()));
      // Only the largest difference is reported, naming its bin, instead of one failure per bin.
      int worstBin = -1;
      double worst = 0;
      double loudestBin = -1e9;
      for (const QJsonValue& v : lv) loudestBin = std::max(loudestBin, v.toDouble());
      for (int i = 0; i < lv.size(); ++i) {
        if (lv[i].toDouble() < loudestBin - kDynamicRange) continue;
        const double d = std::abs(o.levels[size_t(blk)][size_t(i)] - lv[i].toDouble());
        if (d > worst) {
          worst = d;
          worstBin = i;
        }
      }
      EXPECT_LE(worst, tol) << "bin " << worstBin;
      // THD and its fundamental.
      EXPECT_NEAR(o.thd[size_t(blk)], e.value("thd").toDouble(), tol);
      EXPECT_NEAR(o.thdFundamental[size_t(blk)], e.value("thdFundamental").toDouble(), tol);
      // SPL runs compare the block's maximum; RTA runs compare the average levels.
      if (c.mode == pmSPL) {
        EXPECT_NEAR(o.liveMaxP[size_t(blk)], e.value("liveMaxP").toDouble(), tol);
      } else {
        // Two-decimal sums may meet a rounding tie on either side.
        EXPECT_NEAR(o.rtaAverage[size_t(blk)], e.value("rtaAverage").toDouble(), tol + 1e-9);
        EXPECT_NEAR(o.rtaIntegral[size_t(blk)], e.value("rtaIntegral").toDouble(), tol);
      }
    }
  }
}

}  // namespace
