"""The AC/DC page against the simulated Tamsel unit over UDP on loopback:
two AC/DC sensors, one AC and one DC, both AC, and both DC; the scoreboards
show the simulator's volts, amperes and watts within 0.5 %."""

import os
import re
import subprocess
import sys
import tempfile

from station import BIN_DIR, ROLE, Station


def start_sim(args):
    sim = subprocess.Popen([os.path.join(BIN_DIR, "tamsel-sim"), "--udp", "127.0.0.1:0"] + args,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = sim.stdout.readline().strip()  # "UDP 127.0.0.1:PORT"
    if not line.startswith("UDP "):
        sim.kill()
        raise RuntimeError("tamsel-sim did not start: %r" % line)
    return sim, int(line.rsplit(":", 1)[1])


def number(text):
    m = re.search(r"-?\d+(\.\d+)?", text)
    return float(m.group(0)) if m else None


RMS = 2 ** -0.5

# Each run: the simulator's sensors, the page's stored choices, and what the
# two channels must show: ("ac", Vrms, Irms, VA) or ("dc", V, A, W).
RUNS = [
    # Bus 1: 100 V and 100 A peak at 50 Hz in phase (83 and 20 counts per
    # volt and ampere); bus 2: a steady 50 V and 50 A.
    ("ac-dc", ["--acdc", "1:8300:2000:50", "--acdc", "2:0:0:50:4150:1000"],
     '{"PWR-channel-count": 1, "PWR2-mode": 1, "PWR2-display_mode": 2}',
     [("ac", 100 * RMS, 100 * RMS, 5000), ("dc", 50, 50, 2500)]),
    # Both AC: bus 2 at 50 V and 20 A peak, 60 Hz.
    ("ac-ac", ["--acdc", "1:8300:2000:50", "--acdc", "2:4150:400:60"],
     '{"PWR-channel-count": 1, "PWR1-mode": 0, "PWR2-mode": 0}',
     [("ac", 100 * RMS, 100 * RMS, 5000), ("ac", 50 * RMS, 20 * RMS, 500)]),
    # Both DC: bus 1 at 100 V and 40 A (the intake reads one count, 0.05 A,
    # high: a small current would sit at the edge of the tolerance).
    ("dc-dc", ["--acdc", "1:0:0:50:8300:800", "--acdc", "2:0:0:50:4150:1000"],
     '{"PWR-channel-count": 1, "PWR1-mode": 1, "PWR2-mode": 1, "PWR1-display_mode": 2, "PWR2-display_mode": 2}',
     [("dc", 100, 40, 4000), ("dc", 50, 50, 2500)]),
]

PATTERNS = {
    "ac": (r"\d+\.\dV", r"\d+\.\dA", r"\d+ VA"),
    "dc": (r" \d+\.\dV ", r" \d+\.\dA ", r"\d+ W"),
}


def run(name, sim_args, values, wanted):
    sim, port = start_sim(["--buses", "3,3"] + sim_args)
    home = tempfile.mkdtemp(prefix="varnaby-home-")
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("[Settings]\ntamsel_wifi=1\ntamsel_ip=127.0.0.1\ntamsel_port=%d\n" % port)
    with open(os.path.join(home, "devsettings.ini"), "w") as f:
        f.write("[conf]\ndeviceNum=0\n")
    with open(os.path.join(home, "controlvalues.json"), "w") as f:
        f.write(values)
    try:
        with Station(home=home) as st:
            st.wait_scan_done()
            st.press("PWR", timeout=30)
            start = st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            st.press(start)
            st.find(name="Stop", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)

            def near(value, want):
                return value is not None and abs(value - want) <= want * 0.005

            def all_shown():
                # One walk of the tree per check: the accessibility bus is slow.
                texts = [st.text(a) or "" for a in st.find_all(showing=True)]

                def channel_ok(mode, volts, amps, power):
                    def values(pattern):
                        return [number(t) for t in texts if re.fullmatch(pattern, t)]
                    pv, pa, pp = PATTERNS[mode]
                    return any(near(v, volts) for v in values(pv)) and any(near(a, amps) for a in values(pa)) and \
                        any(near(p, power) for p in values(pp))
                return all(channel_ok(*w) for w in wanted)

            try:
                st.wait_for(all_shown, timeout=30,
                            what="the simulated power on both channels (%s)" % name)
            except Exception:
                print(st.dump(max_lines=600))
                raise
            st.screenshot("power-%s-running" % name)
            st.press("Stop")
            st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            st.screenshot("power-%s-stopped" % name)
    finally:
        sim.terminate()
        sim.wait(10)


def main():
    run(*RUNS[0])  # the other runs are power_same_e2e.py (each run starts its own station)
    return 0


if __name__ == "__main__":
    sys.exit(main())
