#!/usr/bin/env python3
"""varnaby-cli analyze against a straightforward numpy script, as a ratio.

    cli_vs_numpy.py [--cli build/bin/varnaby-cli] [--runs 7] [--seconds 120]

Makes one two-minute 44.1 kHz mono 16-bit WAV file (a slow sine sweep over
pink-ish noise), then times `varnaby-cli analyze FILE --mode pmRTA
--fraction 3` and `numpy_analyze.py FILE` alternately (so a busy neighbour
on the machine slows both alike), both writing their JSON lines to
/dev/null, and prints the medians and the ratio of medians. The station
directory is a fresh temporary one; one untimed run of the command first
lets it keep its FFT plans there, as a station does after its first start.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def make_wav(path, seconds, rate=44100):
    rng = np.random.default_rng(23)
    t = np.arange(int(seconds * rate)) / rate
    f = 30.0 * (200.0 ** (t / seconds))  # 30 Hz .. 6 kHz
    phase = 2 * np.pi * np.cumsum(f) / rate
    noise = np.cumsum(rng.standard_normal(len(t))) * 0.02
    noise -= np.convolve(noise, np.ones(64) / 64, mode="same")
    x = 9000 * np.sin(phase) + 600 * noise
    pcm = np.clip(np.round(x), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def timed(cmd, env):
    t0 = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True, env=env)
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=os.path.join(HERE, "..", "build", "bin", "varnaby-cli"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--seconds", type=float, default=120)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "sweep.wav")
        make_wav(wav, a.seconds)
        env = dict(os.environ, VARNABY_HOME=os.path.join(tmp, "home"))
        os.makedirs(env["VARNABY_HOME"])
        cli = [a.cli, "analyze", wav, "--mode", "pmRTA", "--fraction", "3"]
        ref = [sys.executable, os.path.join(HERE, "numpy_analyze.py"), wav]
        first = timed(cli, env)
        timed(ref, env)
        tc, tn = [], []
        for _ in range(a.runs):
            tc.append(timed(cli, env))
            tn.append(timed(ref, env))
        mc, mn = statistics.median(tc), statistics.median(tn)
        print(f"first run of the command (fresh station directory): {first:.3f} s")
        print(f"varnaby-cli analyze: median {mc:.3f} s over {a.runs} runs  ({' '.join(f'{v:.3f}' for v in tc)})")
        print(f"numpy script:        median {mn:.3f} s over {a.runs} runs  ({' '.join(f'{v:.3f}' for v in tn)})")
        r = mc / mn
        print(f"ratio of medians: {r:.2f}  (target <= 0.5, aim 0.25): {'met' if r <= 0.5 else 'MISSED'}")


if __name__ == "__main__":
    main()
