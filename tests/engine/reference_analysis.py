#!/usr/bin/env python3
"""Independent computation of the station's block analysis with numpy.

Reads a case file (JSON) naming blocks of float32 samples and the page
settings, and prints, per case and block, the values the engine must
produce: band levels of the seven octave fractions (averaged), the averaged
level spectrum, the weighting table, THD, the SPL of the block and the RTA
average levels.

    reference_analysis.py CASES.json > EXPECTED.json
"""
import json
import math
import sys

import numpy as np

FRACTIONS = [2, 3, 6, 9, 12, 24, 48]
EMPTY = -2147483647.0


def rnd2(x):
    # numpy's round is half-to-even, as the station's rounding.
    return float(np.round(x * 100.0) / 100.0)


def window(n):
    k = np.arange(n)
    return 0.54 - 0.46 * np.cos(2 * np.pi * k / (n - 1))


def magnitudes(x):
    n = len(x)
    X = np.fft.rfft(x.astype(np.float64) * window(n))
    mag = np.abs(X[: n // 2])
    mag[0] = math.hypot(X[0].real, X[n // 2].real)
    return mag


def levels_of(mag):
    out = np.zeros_like(mag)
    pos = mag > 0
    out[pos] = 20 * np.log10(mag[pos])
    return out


def bands(levels, freqs, fraction, fmin=10.0, fmax=22000.0):
    c = 1 if fraction == 2 else fraction
    r = 2.0 ** (1.0 / c)
    half = 2.0 ** (1.0 / (2 * c))
    lo = max(fmin, 10.0) / r
    hi = max(min(fmax, 22000.0), 10.0) * r
    power = 10.0 ** (levels / 10.0)
    out = []
    centre = 7.8125
    while centre <= hi:
        if centre >= lo:
            mask = (freqs >= centre / half) & (freqs < centre * half)
            if mask.any():
                out.append((centre, 10 * math.log10(power[mask].sum())))
            elif centre < 100:
                out = []
        centre *= r
    return out


def weighting(f):
    F = f * f
    a = 20 * np.log10(1.4884e8 * F * F / (np.sqrt((F + 11599.29) * (F + 544496.41)) * (F + 424.36) * (F + 1.4884e8))) + 2.0
    b = 20 * np.log10(1.4884e8 * f * F / ((F + 1.4884e8) * (F + 424.36) * np.sqrt(F + 25122.25))) + 0.17
    cc = 20 * np.log10(1.4884e8 * F / ((F + 424.36) * (F + 1.4884e8))) + 0.06
    d = 20 * np.log10((f / 6.8966888496476e-5) * np.sqrt(((1037918.48 - F) ** 2 + 1080768.16 * F) / ((9837328 - F) ** 2 + 11723776 * F) / ((F + 79919.29) * (F + 1345600))))
    return np.stack([a, b, cc, d], axis=-1)


def thd(acc, freqs, fmin, limit, B):
    L = len(acc)

    def rms_around(q):
        vals = [acc[j] for j in (q - 1, q, q + 1) if 0 <= j < L]
        if not vals or any(v <= EMPTY / 2 for v in vals):
            return None
        return math.sqrt(sum(v * v for v in vals) / len(vals))

    best, p = None, 0
    for j in range(L):
        if freqs[j] < fmin or freqs[j] > limit:
            continue
        v = rms_around(j)
        if v is not None and (best is None or v > best):
            best, p = v, j
    if best is None:
        return 0.0, 0.0
    fund = rnd2(best)
    f0 = freqs[p]
    total = 0.0
    for n in range(2, 12):
        q = int(math.floor(n * f0 / B))
        if q >= L:
            break
        v = rms_around(q)
        if v is None:
            continue
        x = (v - fund) / 10
        if x >= 100:
            continue
        total += 10 ** x
    return math.sqrt(total) * 100, fund


def run_case(case):
    n, sr = case["n"], case["sr"]
    L = n // 2
    B = sr / n
    freqs = np.arange(L) * sr / n
    depth = max(case["depth"], 1)
    ref = case["ref"]
    spl = case["mode"] != "pmRTA"
    data = np.fromfile(case["samples"], dtype="<f4").reshape(case["blocks"], n)
    wtable_f = np.arange(1, int(math.ceil(22000 / B))) * B
    wtable_f = wtable_f[wtable_f < 22000]
    wtable = weighting(wtable_f)
    kind = case["weighting"]

    wtable_f32 = wtable_f.astype(np.float32)

    def weight_at(f):
        if kind < 1 or kind > 4:
            return 0.0
        i = int(np.searchsorted(wtable_f32, np.float32(f), side="right")) - 1
        i = max(i, 0)
        return float(np.float32(wtable[i, kind - 1]))

    history_levels, history_bands, history_thd = [], {fr: [] for fr in FRACTIONS}, []
    out_blocks = []
    for x in data:
        mag = magnitudes(x).astype(np.float32).astype(np.float64)
        lev = levels_of(mag)
        history_levels.append(lev)
        avg_levels = np.mean(history_levels[-depth:], axis=0) if case["mode"] == "pmRTA" else lev
        block = {"levels": [float(v) for v in avg_levels]}
        band_out = {}
        for fr in FRACTIONS:
            bl = bands(lev, freqs, fr)
            history_bands[fr].append(bl)
            recent = history_bands[fr][-depth:]
            band_out[str(fr)] = [[b[0], float(np.mean([h[i][1] for h in recent]))] for i, b in enumerate(bl)]
        block["bands"] = band_out
        thd_level = np.where(mag != 0, 20 * np.log10(np.where(mag != 0, mag, 1)) + ref, EMPTY)
        history_thd.append(thd_level)
        thd_depth = depth if case["mode"] == "pmRTA" else 1
        acc = np.mean(history_thd[-thd_depth:], axis=0)
        limit = L if spl else case["rangeMax"]
        block["thd"], block["thdFundamental"] = thd(acc, freqs, case["rangeMin"], limit, B)
        if spl:
            U = [rnd2(ref + v) for v in lev]
            p, best = -10, 0.0
            for j in range(L):
                if case["rangeMin"] <= freqs[j] <= case["rangeMax"] and U[j] > best and freqs[j] <= case["bound"]:
                    best, p = U[j], j
            e = sum(mag[j] ** 2 for j in range(p - 2, p + 3) if 0 <= j < L)
            e = rnd2(math.sqrt(e))
            if n in (256, 16384):
                e *= 2
            block["liveMaxP"] = rnd2(20 * math.log10(e) + ref) if e > 0 else 0.0
        else:
            count, total, icount, isum = 0, 0.0, 0, 0.0
            for j in range(L):
                f = freqs[j]
                if case["rangeMin"] <= f <= case["rangeMax"]:
                    U = rnd2(ref + avg_levels[j])
                    S = rnd2(ref + avg_levels[j])
                    count += 1
                    total += U
                    w = weight_at(f)
                    S = rnd2(w + S)
                    icount += 1
                    isum += 10 ** (S / 10)
            block["rtaAverage"] = rnd2(total / count) if count else 0.0
            block["rtaIntegral"] = max(0.0, 10 * math.log10(isum / icount)) if icount else 0.0
        out_blocks.append(block)
    return {"name": case["name"], "blocks": out_blocks,
            "weighting": [[float(f)] + [float(v) for v in row] for f, row in zip(wtable_f, wtable)]}


def main():
    with open(sys.argv[1]) as fh:
        cases = json.load(fh)
    json.dump([run_case(c) for c in cases], sys.stdout)


if __name__ == "__main__":
    main()
