"""The AC/DC page against the simulated Tamsel unit over UDP on loopback:
two AC/DC sensors, channel 1 in AC and channel 2 in DC, the scoreboards show
the simulator's volts, amperes and watts within 0.5 %."""

import os
import re
import subprocess
import sys
import tempfile
import time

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


def main():
    # Bus 1: 100 V and 100 A peak at 50 Hz in phase (83 and 20 counts per volt
    # and ampere); bus 2: a steady 50 V and 50 A.
    sim, port = start_sim(["--buses", "3,3", "--acdc", "1:8300:2000:50", "--acdc", "2:0:0:50:4150:1000"])
    home = tempfile.mkdtemp(prefix="varnaby-home-")
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("[Settings]\ntamsel_wifi=1\ntamsel_ip=127.0.0.1\ntamsel_port=%d\n" % port)
    with open(os.path.join(home, "devsettings.ini"), "w") as f:
        f.write("[conf]\ndeviceNum=0\n")
    with open(os.path.join(home, "controlvalues.json"), "w") as f:
        f.write('{"PWR-channel-count": 1, "PWR2-mode": 1, "PWR2-display_mode": 2}')
    try:
        with Station(home=home) as st:
            st.wait_scan_done()
            st.press("PWR", timeout=30)
            start = st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            st.press(start)
            st.find(name="Stop", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            rms = 100 / 2 ** 0.5

            def shown(pattern):
                return [st.text(a) for a in st.find_all(showing=True) if re.fullmatch(pattern, st.text(a) or "")]

            def near(value, want):
                return value is not None and abs(value - want) <= want * 0.005

            def ac_ok():
                volts = [number(t) for t in shown(r"\d+\.\dV")]
                amps = [number(t) for t in shown(r"\d+\.\dA")]
                vas = [number(t) for t in shown(r"\d+ VA")]
                return any(near(v, rms) for v in volts) and any(near(a, rms) for a in amps) and \
                    any(near(p, rms * rms) for p in vas)

            def dc_ok():
                volts = [number(t) for t in shown(r" \d+\.\dV ")]
                amps = [number(t) for t in shown(r" \d+\.\dA ")]
                watts = [number(t) for t in shown(r"\d+ W")]
                return any(near(v, 50) for v in volts) and any(near(a, 50) for a in amps) and \
                    any(near(w, 2500) for w in watts)

            try:
                st.wait_for(lambda: ac_ok() and dc_ok(), timeout=30, what="the simulated power on both scoreboards")
            except Exception:
                print(st.dump(max_lines=600))
                raise
            st.screenshot("power-ac-dc-running")
            st.press("Stop")
            st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            st.screenshot("power-ac-dc-stopped")
    finally:
        sim.terminate()
        sim.wait(10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
