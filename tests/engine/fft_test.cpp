// The FFT wrapper against a direct DFT: packed layout, scale, magnitudes.

#include "engine/fftwrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace {

// X[j] = sum_k x[k] e^{-2 pi i j k / n}, in long double with exact twiddles
// taken from a table (index j*k mod n).
std::complex<long double> dftBin(const std::vector<long double>& re, const std::vector<long double>& im,
                                 const std::vector<long double>& cosT, const std::vector<long double>& sinT, int j,
                                 int sign) {
  const size_t n = re.size();
  long double sr = 0, si = 0;
  size_t idx = 0;
  for (size_t k = 0; k < n; ++k) {
    // e^{sign i t} = cos t + sign i sin t, t = 2 pi j k / n
    const long double c = cosT[idx], s = sign * sinT[idx];
    sr += re[k] * c - im[k] * s;
    si += re[k] * s + im[k] * c;
    idx += size_t(j);
    if (idx >= n) idx %= n;
  }
  return {sr, si};
}

void twiddles(int n, std::vector<long double>& c, std::vector<long double>& s) {
  c.resize(size_t(n));
  s.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    const long double t = 2.0L * 3.141592653589793238462643383279502884L * i / n;
    c[size_t(i)] = std::cos(t);
    s[size_t(i)] = std::sin(t);
  }
}

// Bins checked: all of them for small sizes, a spread (with both ends and
// the Nyquist neighbourhood) for the large ones.
std::vector<int> binsToCheck(int n) {
  std::vector<int> bins;
  const int half = n / 2;
  if (n <= 2048) {
    for (int j = 0; j <= half; ++j) bins.push_back(j);
  } else {
    for (int j = 0; j < 6; ++j) bins.push_back(j);
    for (int j = 6; j < half - 5; j += half / 200) bins.push_back(j);
    for (int j = half - 5; j <= half; ++j) bins.push_back(j);
  }
  return bins;
}

class RealFftSize : public ::testing::TestWithParam<int> {};

TEST_P(RealFftSize, PackedOutputMatchesDirectDft) {
  const int n = GetParam();
  std::mt19937 rng{uint32_t(n)};
  std::uniform_real_distribution<float> d(-30000.0f, 30000.0f);
  std::vector<float> x(static_cast<size_t>(n));
  for (float& v : x) v = d(rng);
  // A DC offset and a tone at the Nyquist frequency exercise bin 0, whose
  // magnitude combines both.
  for (int i = 0; i < n; ++i) x[size_t(i)] += 1000.0f + ((i & 1) ? -500.0f : 500.0f);

  TRealFFT fft(n);
  std::vector<float> out(static_cast<size_t>(n));
  fft.Execute(x.data(), out.data());

  std::vector<long double> re(x.begin(), x.end()), im(size_t(n), 0.0L), cosT, sinT;
  twiddles(n, cosT, sinT);
  const int half = n / 2;
  // Errors scale with the input's energy: sqrt(n) * rms * eps * log n.
  long double energy = 0;
  for (float v : x) energy += (long double)v * v;
  const double tol = 4e-6 * std::sqrt(double(energy)) * std::log2(double(n));
  std::vector<long double> reBin(size_t(half) + 1), imBin(size_t(half) + 1);
  for (int j : binsToCheck(n)) {
    const auto X = dftBin(re, im, cosT, sinT, j, -1);
    reBin[size_t(j)] = X.real();
    imBin[size_t(j)] = X.imag();
    EXPECT_NEAR(out[size_t(j)], double(X.real()), tol) << "re bin " << j << " of " << n;
    if (j >= 1 && j < half) {
      EXPECT_NEAR(out[size_t(half + j)], double(X.imag()), tol) << "im bin " << j << " of " << n;
    }
  }
  std::vector<float> mag(static_cast<size_t>(half));
  TRealFFT::Magnitudes(out.data(), n, mag.data());
  const double dcNyquist = std::hypot(double(reBin[0]), double(reBin[size_t(half)]));
  EXPECT_NEAR(mag[0], dcNyquist, tol);
  EXPECT_NEAR(mag[1], std::hypot(double(reBin[1]), double(imBin[1])), tol);
}

INSTANTIATE_TEST_SUITE_P(EverySize, RealFftSize, ::testing::Values(256, 512, 1024, 2048, 4096, 8192, 16384, 32768));

TEST(RealFft, RejectsLengthsThatAreNotPowersOfTwo) {
  for (int n : {0, 1, 300, 1000, -256}) {
    EXPECT_THROW(TRealFFT{n}, std::exception) << n;
  }
}

TEST(RealFft, ObjectsOfOneSizeRunOnSeveralThreadsAtOnce) {
  // The plan is shared; each object's arrays are its own.
  const int n = 4096;
  std::vector<float> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[size_t(i)] = float(std::sin(0.01 * i) * 1000);
  std::vector<float> expected(static_cast<size_t>(n));
  TRealFFT(n).Execute(x.data(), expected.data());
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      TRealFFT fft(n);
      std::vector<float> out(static_cast<size_t>(n));
      for (int r = 0; r < 200; ++r) {
        fft.Execute(x.data(), out.data());
        if (out != expected) ++mismatches[size_t(t)];
      }
    });
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(ComplexFft, Forward65536MatchesDirectDftAndInverseRestoresTimesN) {
  const int n = 65536;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<TdspComplex> x(static_cast<size_t>(n));
  for (auto& v : x) v = {d(rng), d(rng)};
  std::vector<TdspComplex> X = x;
  TComplexFFT fwd(n, TComplexFFT::Forward);
  fwd.Execute(X.data());

  std::vector<long double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n)), cosT, sinT;
  for (int i = 0; i < n; ++i) {
    re[size_t(i)] = x[size_t(i)].Re;
    im[size_t(i)] = x[size_t(i)].Im;
  }
  twiddles(n, cosT, sinT);
  const double tol = 2e-6 * std::sqrt(double(n)) * 16;
  for (int j : {0, 1, 2, 3, 1000, 12345, 32767, 32768, 32769, 50000, 65534, 65535}) {
    const auto ref = dftBin(re, im, cosT, sinT, j, -1);
    EXPECT_NEAR(X[size_t(j)].Re, double(ref.real()), tol) << j;
    EXPECT_NEAR(X[size_t(j)].Im, double(ref.imag()), tol) << j;
  }

  // Unaligned caller arrays are handled as well.
  std::vector<TdspComplex> padded(static_cast<size_t>(n) + 1);
  std::copy(X.begin(), X.end(), padded.begin() + 1);
  TComplexFFT inv(n, TComplexFFT::Inverse);
  inv.Execute(padded.data() + 1);
  double worst = 0;
  for (int i = 0; i < n; ++i) {
    worst = std::max(worst, double(std::abs(padded[size_t(i) + 1].Re / n - x[size_t(i)].Re)));
    worst = std::max(worst, double(std::abs(padded[size_t(i) + 1].Im / n - x[size_t(i)].Im)));
  }
  EXPECT_LT(worst, 1e-5);
}

}  // namespace
