#pragma once
// The station's Fourier transforms over FFTW (single precision).
//
// TRealFFT: real input of a power-of-two length N (256 ... 32768 in use),
// not normalised. Its output is the packed layout the analysis reads:
//   out[0 .. N/2]       real parts of bins 0 .. N/2
//   out[N/2+1 .. N-1]   imaginary parts of bins 1 .. N/2-1
// so that magnitude j = sqrt(out[j]^2 + out[j+N/2]^2) for j < N/2 (for j = 0
// this combines the DC and the N/2 terms).
//
// TComplexFFT: complex transform (65536 points for the delay finder), forward
// e^{-i...} and inverse e^{+i...}, both unnormalised, so inverse(forward(x))
// = n * x.
//
// Plans are made once per size and kind for the whole process (planning is
// slow and FFTW's planner is not thread-safe; how and when they are made,
// and the wisdom kept in the station directory: fftplans.h); each transform
// object only owns its aligned work arrays, so several threads can each hold
// their own object of the same size and run them at the same time.

#include <cstddef>

struct TdspComplex {
  float Re;
  float Im;
};

class TRealFFT {
 public:
  explicit TRealFFT(int n);
  ~TRealFFT();
  TRealFFT(const TRealFFT&) = delete;
  TRealFFT& operator=(const TRealFFT&) = delete;

  int Size() const { return n_; }
  // True for the lengths this wrapper transforms: powers of two from 16 to 2^20.
  static bool ValidSize(int n);

  // Zero-copy use: fill Input() with N samples, call Execute(), read Output().
  float* Input() { return in_; }
  const float* Output() const { return out_; }
  void Execute();

  // Convenience: transform `in` (N floats) into `out` (N floats, packed).
  void Execute(const float* in, float* out);

  // Magnitudes of the packed output: mag[j] for j < N/2.
  static void Magnitudes(const float* packed, int n, float* mag);

 private:
  int n_;
  void* plan_;
  float* in_;
  float* out_;
};

class TComplexFFT {
 public:
  enum TDirection { Forward, Inverse };
  TComplexFFT(int n, TDirection dir);
  ~TComplexFFT();
  TComplexFFT(const TComplexFFT&) = delete;
  TComplexFFT& operator=(const TComplexFFT&) = delete;

  int Size() const { return n_; }
  // In place over n values.
  void Execute(TdspComplex* data);

 private:
  int n_;
  void* plan_;
  TdspComplex* work_;
};
