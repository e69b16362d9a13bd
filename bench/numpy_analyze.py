#!/usr/bin/env python3
"""The straightforward numpy way of the station's RTA analysis, as a yardstick.

    numpy_analyze.py FILE.wav [BLOCK]

Blocks of BLOCK samples (16384) overlapping by half, Hamming window, real
FFT, dB spectrum, 1/3-octave bands from 10 Hz to 22 kHz, the peak in range,
one JSON line per block. Reads 16-bit mono PCM WAV.
"""
import json
import sys
import wave

import numpy as np


def main():
    path = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 16384
    with wave.open(path, "rb") as w:
        rate = w.getframerate()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32)
    win = (0.54 - 0.46 * np.cos(2 * np.pi * np.arange(n) / (n - 1))).astype(np.float32)
    freqs = np.arange(n // 2) * rate / n
    centres = 1000.0 * 2.0 ** (np.arange(-20, 14) / 3.0)
    centres = centres[(centres >= 10) & (centres <= 22000)]
    lo = np.searchsorted(freqs, centres / 2 ** (1 / 6))
    hi = np.searchsorted(freqs, centres * 2 ** (1 / 6))
    keep = hi > lo
    centres, lo, hi = centres[keep], lo[keep], hi[keep]
    inrange = (freqs >= 10) & (freqs <= 22000)
    out = sys.stdout
    for k, start in enumerate(range(0, len(x) - n + 1, n // 2)):
        bins = np.fft.rfft(x[start:start + n] * win)[: n // 2]
        power = bins.real ** 2 + bins.imag ** 2
        db = 10 * np.log10(np.maximum(power, 1e-20))
        cum = np.concatenate(([0.0], np.cumsum(power)))
        bands = 10 * np.log10(np.maximum(cum[hi] - cum[lo], 1e-20))
        p = int(np.argmax(np.where(inrange, db, -1e9)))
        out.write(json.dumps({"block": k, "peak": round(float(db[p]), 2), "freq": float(freqs[p]),
                              "bands": [[float(c), round(float(b), 2)] for c, b in zip(centres, bands)]}) + "\n")


if __name__ == "__main__":
    main()
