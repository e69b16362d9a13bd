/*
 * Finds, for each frequency band, the lag of the correlation peak between a reference and one or
 * two recorded channels. It does this either literally in the time domain or the fast way through
 * cross spectra computed once. MakeDelayInput pads the segments. TDelaySpectra turns them into
 * reference x conj(recording) per channel, and TDelayBandWorker turns that into one band's lag by
 * weighting with |H_k|^2 and running one inverse transform per channel. TDelayBandPool hands band
 * indices to worker threads through an atomic counter in a shared State, collects results under
 * its mutex and signals when the last worker ends.
 */
#include "engine/delay/delaybands.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace delay {

namespace {

// Memory comes from fftwf_malloc, is zero-filled and must be released with fftwf_free. A failed
// allocation throws, so callers can unwind.
template <class T>
T* alignedZeros(size_t count) {
  void* p = fftwf_malloc(sizeof(T) * count);
  if (!p) throw std::bad_alloc();
  std::memset(p, 0, sizeof(T) * count);
  return static_cast<T*>(p);
}

// Copies at most kDelaySegment values and zero-fills up to kDelayFFTSize. A null source or a count
// of 0 or less gives all zeros, as for a second channel when recCount is below kDelaySegment.
std::vector<float> padSegment(const float* src, int available) {
  std::vector<float> out(kDelayFFTSize, 0.0f);
  const int n = std::clamp(available, 0, kDelaySegment);
  if (src && n > 0) std::copy(src, src + n, out.begin());
  return out;
}

// Causal complex FIR over a real input, state starting at 0.
void filterLiteral(const TdspComplex* taps, const std::vector<float>& x, TdspComplex* out) {
  // Output i sums taps[n] * x[i - n] and never reads before x[0], so the first kDelayTaps - 1
  // outputs use fewer taps; e.g. out[0] is just taps[0] * x[0].
  for (int i = 0; i < kDelayFFTSize; ++i) {
    double re = 0.0, im = 0.0;
    const int nMax = std::min(i, kDelayTaps - 1);
    for (int n = 0; n <= nMax; ++n) {
      const double v = x[size_t(i - n)];
      re += double(taps[n].Re) * v;
      im += double(taps[n].Im) * v;
    }
    out[i].Re = float(re);
    out[i].Im = float(im);
  }
}

// Overwrites src with the cross spectrum and then with its inverse transform. A caller that needs
// the reference spectrum again must copy it first.
int correlateLiteral(TComplexFFT& inverse, TdspComplex* src, const TdspComplex* rec, float* mag) {
  for (int i = 0; i < kDelayFFTSize; ++i) {
    const float a = src[i].Re, b = src[i].Im, c = rec[i].Re, d = rec[i].Im;
    // src x conj(rec)
    src[i].Re = a * c + b * d;
    src[i].Im = b * c - a * d;
  }
  inverse.Execute(src);
  for (int i = 0; i < kDelayFFTSize; ++i) mag[i] = ComplexMagnitude(src[i].Re, src[i].Im);
  return LagOfPeak(mag);
}

}  // namespace

TDelayInput MakeDelayInput(const float* reference, int refCount, const float* recording, int recCount,
                           int numChannels) {
  TDelayInput in;
  // Any count other than 2 means one channel, and rec2 then stays empty.
  in.numChannels = numChannels == 2 ? 2 : 1;
  in.reference = padSegment(reference, refCount);
  in.rec1 = padSegment(recording, recCount);
  if (in.numChannels == 2)
    in.rec2 = padSegment(recording ? recording + kDelaySegment : nullptr, recCount - kDelaySegment);
  return in;
}

TBandResult ComputeBandLiteral(const TDelayInput& input, int k) {
  TdspComplex taps[kDelayTaps];
  BandFilter(k, taps);
  TComplexFFT forward(kDelayFFTSize, TComplexFFT::Forward);
  TComplexFFT inverse(kDelayFFTSize, TComplexFFT::Inverse);
  std::vector<TdspComplex> src(kDelayFFTSize), srcCopy, rec(kDelayFFTSize);
  std::vector<float> mag(kDelayFFTSize);
  TBandResult r;
  r.k = k;
  filterLiteral(taps, input.reference, src.data());
  forward.Execute(src.data());
  // The copy is taken before correlateLiteral overwrites src, so channel 2 is correlated with the
  // same reference spectrum.
  if (input.numChannels == 2) srcCopy = src;
  filterLiteral(taps, input.rec1, rec.data());
  forward.Execute(rec.data());
  r.raw1 = correlateLiteral(inverse, src.data(), rec.data(), mag.data());
  if (input.numChannels == 2) {
    filterLiteral(taps, input.rec2, rec.data());
    forward.Execute(rec.data());
    r.raw2 = correlateLiteral(inverse, srcCopy.data(), rec.data(), mag.data());
  }
  return r;
}

TDelaySpectra::TDelaySpectra(const TDelayInput& input) : channels_(input.numChannels == 2 ? 2 : 1) {
  TComplexFFT forward(kDelayFFTSize, TComplexFFT::Forward);
  TdspComplex* ref = alignedZeros<TdspComplex>(kDelayFFTSize);
  try {
    // The loop bounds let shorter inputs through; the rest of the buffer stays zero.
    for (int i = 0; i < kDelayFFTSize && size_t(i) < input.reference.size(); ++i) ref[i].Re = input.reference[size_t(i)];
    forward.Execute(ref);
    for (int c = 0; c < channels_; ++c) {
      const std::vector<float>& rec = c == 0 ? input.rec1 : input.rec2;
      TdspComplex* x = alignedZeros<TdspComplex>(kDelayFFTSize);
      cross_[c] = x;
      for (int i = 0; i < kDelayFFTSize && size_t(i) < rec.size(); ++i) x[i].Re = rec[size_t(i)];
      forward.Execute(x);
      for (int i = 0; i < kDelayFFTSize; ++i) {
        const float a = ref[i].Re, b = ref[i].Im, cr = x[i].Re, d = x[i].Im;
        x[i].Re = a * cr + b * d;
        x[i].Im = b * cr - a * d;
      }
    }
  } catch (...) {
    fftwf_free(ref);
    fftwf_free(cross_[0]);
    fftwf_free(cross_[1]);
    throw;
  }
  fftwf_free(ref);
}

TDelaySpectra::~TDelaySpectra() {
  fftwf_free(cross_[0]);
  fftwf_free(cross_[1]);
}

TDelayBandWorker::TDelayBandWorker()
    : forward_(kDelayFFTSize, TComplexFFT::Forward),
      inverse_(kDelayFFTSize, TComplexFFT::Inverse),
      filter_(alignedZeros<TdspComplex>(kDelayFFTSize)),
      gain_(alignedZeros<float>(kDelayFFTSize)),
      work_(alignedZeros<TdspComplex>(kDelayFFTSize)),
      magnitude_(alignedZeros<float>(kDelayFFTSize)) {}

TDelayBandWorker::~TDelayBandWorker() {
  fftwf_free(filter_);
  fftwf_free(gain_);
  fftwf_free(work_);
  fftwf_free(magnitude_);
}

TBandResult TDelayBandWorker::Compute(const TDelaySpectra& spectra, int k) {
  // Filtering both sides of the correlation with H_k multiplies the cross
  // spectrum by H_k x conj(H_k) = |H_k|^2.
  std::memset(filter_, 0, sizeof(TdspComplex) * kDelayFFTSize);
  // BandFilter writes only the first kDelayTaps entries. The memset above keeps the rest zero, so
  // the transform is the response of the zero-padded filter.
  BandFilter(k, filter_);
  forward_.Execute(filter_);
  // gain_[i] is the real weight |H_k|^2 of bin i. It is computed once per band and shared by both
  // channels.
  for (int i = 0; i < kDelayFFTSize; ++i) gain_[i] = filter_[i].Re * filter_[i].Re + filter_[i].Im * filter_[i].Im;
  TBandResult r;
  r.k = k;
  for (int c = 0; c < spectra.NumChannels(); ++c) {
    const TdspComplex* x = spectra.Cross(c);
    for (int i = 0; i < kDelayFFTSize; ++i) {
      work_[i].Re = x[i].Re * gain_[i];
      work_[i].Im = x[i].Im * gain_[i];
    }
    inverse_.Execute(work_);
    // The squared magnitude peaks where the magnitude does, without a root.
    for (int i = 0; i < kDelayFFTSize; ++i) magnitude_[i] = work_[i].Re * work_[i].Re + work_[i].Im * work_[i].Im;
    // raw2 stays 0 when there is only one channel.
    const int lag = LagOfPeak(magnitude_);
    if (c == 0)
      r.raw1 = lag;
    else
      r.raw2 = lag;
  }
  return r;
}

// The pool and every worker lambda (each captures st) share ownership, so the state lives until
// the last of them lets go. next hands out band indices. active and finished are read and written
// only under mutex.
struct TDelayBandPool::State {
  std::shared_ptr<const TDelayInput> input;
  std::unique_ptr<TDelaySpectra> spectra;
  std::vector<int> bands;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable idle;
  std::vector<TBandResult> finished;
  int active = 0;
};

TDelayBandPool::TDelayBandPool() = default;

// Joining under the lock is only done once active is 0. Workers that are still running are
// detached instead, since joining them could block without limit.
TDelayBandPool::~TDelayBandPool() {
  RequestStop();
  WaitIdle(2000);
  if (state_) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->active == 0) {
      for (auto& t : threads_) t.join();
    } else {
      for (auto& t : threads_) t.detach();
    }
    threads_.clear();
  }
}

// hardware_concurrency may report 0, which the clamp turns into 1.
int TDelayBandPool::DefaultThreadCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return int(std::clamp(n, 1u, 128u));
}

// Joins the threads of a finished start so that threads_ can be filled again. Joining also waits
// out a worker that has already decremented active but is still leaving its lambda.
void TDelayBandPool::Reap() {
  for (auto& t : threads_) t.join();
  threads_.clear();
}

bool TDelayBandPool::Start(std::shared_ptr<const TDelayInput> input, std::vector<int> bands, int threadCount) {
  if (Running()) return false;
  Reap();
  auto st = std::make_shared<State>();
  st->input = std::move(input);
  // The spectra are built on the calling thread before state_ is replaced or any thread exists. An
  // allocation failure therefore throws out of Start and leaves the previous state in place.
  st->spectra = std::make_unique<TDelaySpectra>(*st->input);
  st->bands = std::move(bands);
  // Reserving room for every band means push_back under the lock never reallocates.
  st->finished.reserve(st->bands.size());
  threadCount_ = std::clamp(threadCount, 1, 128);
  // There are never more workers than bands; e.g. 8 threads and 3 bands start 3 workers. With no
  // bands, active is 0 at once, so Running is false and WaitIdle returns immediately.
  const int workers = std::min<int>(threadCount_, int(st->bands.size()));
  st->active = workers;
  state_ = st;
  for (int w = 0; w < workers; ++w) {
    threads_.emplace_back([st] {
      try {
        TDelayBandWorker worker;
        for (;;) {
          if (st->stop.load()) break;
          // fetch_add gives each index to exactly one worker. Bands start in list order but may
          // finish in another order.
          const size_t i = st->next.fetch_add(1);
          if (i >= st->bands.size()) break;
          const TBandResult r = worker.Compute(*st->spectra, st->bands[i]);
          std::lock_guard<std::mutex> lock(st->mutex);
          st->finished.push_back(r);
        }
      } catch (...) {
        // Out of memory for the buffers: this worker ends, the others go on.
      }
      std::lock_guard<std::mutex> lock(st->mutex);
      // The last worker to end wakes every waiter in WaitIdle.
      if (--st->active == 0) st->idle.notify_all();
    });
  }
  return true;
}

void TDelayBandPool::TakeFinished(std::vector<TBandResult>* out) {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  out->insert(out->end(), state_->finished.begin(), state_->finished.end());
  // clear() keeps the capacity reserved at Start, so a worker's push never allocates.
  state_->finished.clear();
}

void TDelayBandPool::RequestStop() {
  if (state_) state_->stop.store(true);
}

bool TDelayBandPool::Running() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->active > 0;
}

bool TDelayBandPool::WaitIdle(int timeoutMs) {
  if (!state_) return true;
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The predicate guards against spurious wakeups and returns true at once if the pool is already
  // idle.
  return state_->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return state_->active == 0; });
}

std::vector<TBandResult> ComputeBands(const TDelayInput& input, const std::vector<int>& bands, int threadCount) {
  TDelayBandPool pool;
  auto shared = std::make_shared<const TDelayInput>(input);
  pool.Start(shared, bands, threadCount);
  // A timeout of one day serves as an unlimited wait. The results are then sorted by k because
  // workers finish in any order.
  pool.WaitIdle(24 * 3600 * 1000);
  std::vector<TBandResult> all;
  pool.TakeFinished(&all);
  std::sort(all.begin(), all.end(), [](const TBandResult& a, const TBandResult& b) { return a.k < b.k; });
  return all;
}

}  // namespace delay
