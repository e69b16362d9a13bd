#include "engine/fftwrap.h"

#include "core/errors.h"
#include "engine/fftplans.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNABY_X86 1
#endif

namespace {

enum PlanKind { kRealForward = 0, kComplexForward = 1, kComplexInverse = 2 };

// Plans are made once per (kind, size) for the whole process (fftplans.h);
// executing a plan on new arrays (fftwf_execute_dft_*) is thread-safe and
// needs only arrays with the alignment of fftwf_malloc.
fftwf_plan planFor(PlanKind kind, int n) { return static_cast<fftwf_plan>(FftPlans::PlanFor(int(kind), n)); }

template <class T>
T* alignedArray(size_t count) {
  void* p = fftwf_malloc(sizeof(T) * count);
  if (!p) throw std::bad_alloc();
  std::memset(p, 0, sizeof(T) * count);
  return static_cast<T*>(p);
}

// De-interleaves FFTW's complex r2c output (h+1 values) into the packed
// layout: re[0..h] at 0..h, im[1..h-1] at h+1..2h-1.
void packScalar(const float* c, float* out, int h, int j) {
  for (; j < h; ++j) {
    out[j] = c[2 * j];
    out[h + j] = c[2 * j + 1];
  }
}

#ifdef VARNABY_X86
__attribute__((target("avx2"))) void packAvx2(const float* c, float* out, int h) {
  int j = 0;
  for (; j + 8 <= h; j += 8) {
    const __m256 a = _mm256_loadu_ps(c + 2 * j);
    const __m256 b = _mm256_loadu_ps(c + 2 * j + 8);
    __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    re = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(re), _MM_SHUFFLE(3, 1, 2, 0)));
    im = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(im), _MM_SHUFFLE(3, 1, 2, 0)));
    _mm256_storeu_ps(out + j, re);
    _mm256_storeu_ps(out + h + j, im);
  }
  packScalar(c, out, h, j);
}

void packSse(const float* c, float* out, int h) {
  int j = 0;
  for (; j + 4 <= h; j += 4) {
    const __m128 a = _mm_loadu_ps(c + 2 * j);
    const __m128 b = _mm_loadu_ps(c + 2 * j + 4);
    _mm_storeu_ps(out + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(out + h + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  packScalar(c, out, h, j);
}

bool haveAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

void pack(const float* c, float* out, int n) {
  const int h = n / 2;
  const float reNyquist = c[2 * h];
#ifdef VARNABY_X86
  if (haveAvx2())
    packAvx2(c, out, h);
  else
    packSse(c, out, h);
#else
  packScalar(c, out, h, 0);
#endif
  // The loop wrote im[0] (always 0) at position h; the real part of bin h
  // belongs there.
  out[h] = reNyquist;
}

}  // namespace

bool TRealFFT::ValidSize(int n) { return n >= 16 && n <= (1 << 20) && (n & (n - 1)) == 0; }

TRealFFT::TRealFFT(int n) : n_(n), plan_(nullptr), in_(nullptr), out_(nullptr) {
  if (!ValidSize(n)) throw EVarnabyError(QStringLiteral("FFT length %1 is not a power of two").arg(n));
  plan_ = planFor(kRealForward, n);
  in_ = alignedArray<float>(size_t(n));
  // The complex output (n/2+1 values) lives right after the packed output
  // in one allocation: [packed n floats][complex n+2 floats].
  out_ = alignedArray<float>(size_t(n) * 2 + 2);
}

TRealFFT::~TRealFFT() {
  fftwf_free(in_);
  fftwf_free(out_);
}

void TRealFFT::Execute() {
  float* complexOut = out_ + n_;
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), in_, reinterpret_cast<fftwf_complex*>(complexOut));
  pack(complexOut, out_, n_);
}

void TRealFFT::Execute(const float* in, float* out) {
  std::memcpy(in_, in, sizeof(float) * size_t(n_));
  Execute();
  std::memcpy(out, out_, sizeof(float) * size_t(n_));
}

namespace {
#ifdef VARNABY_X86
// sqrt(re^2 + im^2) eight bins at a time: the same single-precision
// operations as the scalar loop (the square root is exact-rounded either way).
__attribute__((target("avx2"))) int magnitudesAvx2(const float* packed, int h, float* mag) {
  int j = 0;
  for (; j + 8 <= h; j += 8) {
    const __m256 re = _mm256_loadu_ps(packed + j);
    const __m256 im = _mm256_loadu_ps(packed + j + h);
    _mm256_storeu_ps(mag + j, _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im))));
  }
  return j;
}
#endif
}  // namespace

void TRealFFT::Magnitudes(const float* packed, int n, float* mag) {
  const int h = n / 2;
  int j = 0;
#ifdef VARNABY_X86
  if (haveAvx2()) j = magnitudesAvx2(packed, h, mag);
#endif
  for (; j < h; ++j) {
    const float re = packed[j];
    const float im = packed[j + h];
    mag[j] = std::sqrt(re * re + im * im);
  }
}

TComplexFFT::TComplexFFT(int n, TDirection dir) : n_(n), plan_(nullptr), work_(nullptr) {
  if (!TRealFFT::ValidSize(n)) throw EVarnabyError(QStringLiteral("FFT length %1 is not a power of two").arg(n));
  static_assert(sizeof(TdspComplex) == sizeof(fftwf_complex), "TdspComplex must match fftwf_complex");
  plan_ = planFor(dir == Forward ? kComplexForward : kComplexInverse, n);
  work_ = alignedArray<TdspComplex>(size_t(n));
}

TComplexFFT::~TComplexFFT() { fftwf_free(work_); }

void TComplexFFT::Execute(TdspComplex* data) {
  auto* plan = static_cast<fftwf_plan>(plan_);
  // The plan was made for an in-place transform on fftwf_malloc alignment;
  // a caller's array with another alignment goes through the work array.
  if (fftwf_alignment_of(reinterpret_cast<float*>(data)) == fftwf_alignment_of(reinterpret_cast<float*>(work_))) {
    auto* d = reinterpret_cast<fftwf_complex*>(data);
    fftwf_execute_dft(plan, d, d);
  } else {
    std::memcpy(work_, data, sizeof(TdspComplex) * size_t(n_));
    auto* w = reinterpret_cast<fftwf_complex*>(work_);
    fftwf_execute_dft(plan, w, w);
    std::memcpy(data, work_, sizeof(TdspComplex) * size_t(n_));
  }
}
