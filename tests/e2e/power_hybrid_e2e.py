"""Hybrid power on an SPL page against the simulated Tamsel unit: bus 1 an
SPL sensor, bus 2 an AC/DC sensor at a steady 50 V and 50 A (2500 W). With
the "PWR" pairing in DC and a 1000 W power limit, the run ends at its measure
period with the channel "STOP NORMAL_POWER" and the power strip showing the
crossing."""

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
    line = sim.stdout.readline().strip()
    if not line.startswith("UDP "):
        sim.kill()
        raise RuntimeError("tamsel-sim did not start: %r" % line)
    return sim, int(line.rsplit(":", 1)[1])


def main():
    sim, port = start_sim(["--buses", "1,3", "--signal", "1:100:8000", "--acdc", "2:0:0:50:4150:1000"])
    home = tempfile.mkdtemp(prefix="varnaby-home-")
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("[Settings]\ntamsel_wifi=1\ntamsel_ip=127.0.0.1\ntamsel_port=%d\n\n[Hybrid-2]\nMode=PWR\n" % port)
    with open(os.path.join(home, "devsettings.ini"), "w") as f:
        f.write("[conf]\ndeviceNum=0\n")
    with open(os.path.join(home, "controlvalues.json"), "w") as f:
        f.write('{"SPL-measure-period": 4, "PWR-mode": 1, "power-limit": "1000", "power-limit-min": "none"}')
    try:
        with Station(home=home) as st:
            st.wait_scan_done()
            st.press("SPL", timeout=30)
            # The paired panel offers its power settings.
            st.press(st.find(name="Calibration", role=ROLE.PUSH_BUTTON, showing=True, timeout=20))
            st.find(name="Reference value Volts", role=ROLE.TEXT, showing=True, timeout=10)
            st.screenshot("power-hybrid-spl-settings")
            st.press(st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20))
            st.find(name="Stop", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            # The run ends by itself at its measure period.
            st.find(name="STOP!", role=ROLE.LABEL, timeout=40)
            st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            texts = [st.text(a) for a in st.find_all(showing=True)]
            st.screenshot("power-hybrid-spl-stopped")
            watts = [t for t in texts if re.fullmatch(r"\d+ VA", t or "")]
            if not any(abs(int(t.split()[0]) - 2500) <= 13 for t in watts):
                print(st.log_tail(300))
                raise AssertionError("the power strip does not show the 2500 VA crossing: %r" % watts)
            # Building the page must not store its passing "none" over the
            # remembered pairing.
            with open(os.path.join(home, "settings.ini")) as f:
                ini = f.read()
            if not re.search(r"\[Hybrid-2\][^\[]*Mode=PWR", ini):
                raise AssertionError("the remembered PWR pairing was overwritten: %r" % ini)
            log = st.log_tail(400)
            if not re.search(r"channel 1 power outside the limits: 25\d\d \(the run ends STOP NORMAL_POWER\)", log):
                print(log)
                raise AssertionError("the channel did not end STOP NORMAL_POWER")
    finally:
        sim.terminate()
        sim.wait(10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
