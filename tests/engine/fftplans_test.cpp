// FFT plans and the wisdom file: estimated plans at once, measured ones in
// the background and kept in the station directory, bad files ignored.

#include "engine/fftplans.h"
#include "engine/fftwrap.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

// FFTW's wisdom is one per process: every test uses sizes of its own and
// puts the planning settings back.
struct PlanSettings : ::testing::Test {
  std::mutex logMutex;
  QStringList log;
  void SetUp() override {
    SetLogSink([this](const QString& line) {
      std::lock_guard<std::mutex> lock(logMutex);
      log << line;
    });
  }
  void TearDown() override {
    FftPlans::FinishBackground();
    FftPlans::Configure(FftPlans::TRigor::Thorough, QString());
    SetLogSink(nullptr);
  }
  QStringList lines(const QString& part) {
    std::lock_guard<std::mutex> lock(logMutex);
    return log.filter(part);
  }
};

std::vector<float> transform(TRealFFT& fft) {
  const int n = fft.Size();
  for (int i = 0; i < n; ++i) fft.Input()[i] = float(std::sin(0.013 * i * i) * 1000 + (i % 5));
  fft.Execute();
  return std::vector<float>(fft.Output(), fft.Output() + n);
}

void expectSameSpectrum(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  double peak = 0;
  for (float v : a) peak = std::max(peak, double(std::fabs(v)));
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], peak * 1e-5) << i;
}

TEST_F(PlanSettings, QuickPlanIsEstimatedThenMeasuredInTheBackgroundAndSaved) {
  QTemporaryDir dir;
  const QString wisdom = dir.filePath(QStringLiteral("fftw-wisdom.txt"));
  FftPlans::Configure(FftPlans::TRigor::Quick, wisdom);

  TRealFFT first(2048);
  const std::vector<float> estimated = transform(first);
  FftPlans::FinishBackground();
  EXPECT_TRUE(FftPlans::RealPlanMeasured(2048));
  EXPECT_EQ(lines(QStringLiteral("FFT plan for 2048 points (real)")).size(), 2) << log.join('\n').toStdString();

  // The wisdom reached the file, whole.
  QFile f(wisdom);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("(fftw-3.")) << "wisdom file";
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("fftw-wisdom.txt")});
  EXPECT_TRUE(FftPlans::LoadWisdom(wisdom));

  // The measured plan gives the same numbers, and the object made with the
  // estimated plan keeps working beside it.
  TRealFFT second(2048);
  expectSameSpectrum(estimated, transform(second));
  expectSameSpectrum(estimated, transform(first));
}

TEST_F(PlanSettings, WithoutAWisdomFileNothingIsMeasured) {
  FftPlans::Configure(FftPlans::TRigor::Quick, QString());
  TRealFFT fft(1024);
  transform(fft);
  FftPlans::FinishBackground();
  EXPECT_FALSE(FftPlans::RealPlanMeasured(1024));
  EXPECT_EQ(lines(QStringLiteral("measured in the background")).size(), 0);
}

TEST_F(PlanSettings, ThoroughRigorMeasuresAtOnceAndSaves) {
  QTemporaryDir dir;
  const QString wisdom = dir.filePath(QStringLiteral("w.txt"));
  FftPlans::Configure(FftPlans::TRigor::Thorough, wisdom);
  TRealFFT fft(512);
  EXPECT_TRUE(FftPlans::RealPlanMeasured(512));
  EXPECT_TRUE(QFile::exists(wisdom));
}

TEST_F(PlanSettings, BadWisdomIsIgnoredWithALogLineAndReplaced) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const std::vector<Case> cases = {
      {"garbage", "not wisdom at all\n"},
      {"other FFTW build", "(fftw-3.2.1 fftwf_wisdom #x00000000 #x00000000 #x00000000 #x00000000\n)\n"},
      {"double precision", "(fftw-3.3.10 fftw_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf\n)\n"},
      {"cut short", "(fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf\n  (fftwf_codelet_r2cf"},
      {"binary", QByteArray("\x00\xff\x13(\x01", 5)},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    f.close();
    log.clear();
    EXPECT_FALSE(FftPlans::LoadWisdom(path)) << c.name;
    EXPECT_EQ(lines(QStringLiteral("ignored")).size(), 1) << c.name;
  }
  // Not readable (a folder), missing, empty: nothing to read.
  EXPECT_FALSE(FftPlans::LoadWisdom(dir.path()));
  log.clear();
  EXPECT_TRUE(FftPlans::LoadWisdom(dir.filePath(QStringLiteral("missing"))));
  EXPECT_TRUE(log.isEmpty());

  // A station whose file is bad still transforms, and the next save replaces
  // the file with good wisdom.
  const QString path = dir.filePath(QStringLiteral("garbage"));
  FftPlans::Configure(FftPlans::TRigor::Quick, path);
  TRealFFT fft(4096);
  transform(fft);
  FftPlans::FinishBackground();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("(fftw-3."));
  EXPECT_TRUE(FftPlans::LoadWisdom(path));
}

TEST_F(PlanSettings, BackgroundPlanningOfStationSizesSkipsWhatWisdomKnows) {
  QTemporaryDir dir;
  const QString wisdom = dir.filePath(QStringLiteral("fftw-wisdom.txt"));
  FftPlans::Configure(FftPlans::TRigor::Quick, wisdom);
  FftPlans::PlanInBackground({256, 8192});
  FftPlans::FinishBackground();
  EXPECT_TRUE(FftPlans::RealPlanMeasured(256));
  EXPECT_TRUE(FftPlans::RealPlanMeasured(8192));
  log.clear();
  // Known now: nothing queued, nothing logged, and a transform object of
  // that size plans nothing.
  FftPlans::PlanInBackground({256, 8192});
  FftPlans::FinishBackground();
  TRealFFT fft(8192);
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

}  // namespace
