"""Start and Stop as a referee meets them: on a first start the station opens
its configuration page; choose the simulated Orma U1 meter of the private
sound server in its device list, save, open SPL, Start, read a level on the
scoreboard, Stop, and read "STOP!" there."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from station import ROLE, Station, feed_tone

LEVEL = re.compile(r"^\d+(\.\d+)?\s*dB$")
# A plan the station made when it was needed (the background planner's
# lines read "... measured in the background in X ms").
PLAN = re.compile(r"FFT plan for (\d+) points \(([a-z ]+)\) in ([\d.]+) ms \(([^)]*)\)")


def pactl(st, *args):
    env = dict(os.environ, PULSE_SERVER=st.extra_env["PULSE_SERVER"])
    return subprocess.run(["pactl"] + list(args), env=env, check=True, capture_output=True, text=True).stdout


def level_fields(st):
    return [f for f in st.find_all(role=ROLE.LABEL, showing=True) if LEVEL.match(st.text(f) or "")]


def check_no_planning_pause(st):
    """The first Start on a fresh station directory waits for no FFT
    planning: every plan made when it was needed (the time logged includes
    any wait for the background planner) took at most 50 ms."""
    with open(st.log_path, errors="replace") as f:
        plans = PLAN.findall(f.read())
    assert plans, "no FFT plan in the station log:\n" + st.log_tail()
    for n, kind, ms, how in plans:
        print("FFT plan for %s points (%s): %s ms (%s)" % (n, kind, ms, how))
    slow = [p for p in plans if float(p[2]) > 50]
    assert not slow, "planning pauses: %r" % slow


def choose_device(st, caption):
    """Picks an entry of the configuration page's device list as a screen
    reader does: the list item's own action selects it."""
    combo = st.find(name="Device", role=ROLE.COMBO_BOX, showing=True, timeout=30)
    st.wait_scan_done()
    item = st.find(name=caption, role=ROLE.LIST_ITEM, root=combo, timeout=20)
    item.queryAction().doAction(0)
    # The box now shows the chosen meter.
    st.wait_for(lambda: st.find_all(name=caption, role=ROLE.COMBO_BOX, showing=True), timeout=10,
                what="the meter chosen in the device list")


def main():
    home = tempfile.mkdtemp(prefix="varnaby-home-")
    # No Tamsel unit is looked for on the network.
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("[Settings]\ntamsel_wifi=0\n")
    # No device chosen yet: the station opens its configuration page.
    with Station(pulse=True, home=home) as st:
        tone = feed_tone(st.pulse_dir, freq=50.0, amplitude=8000, seconds=120.0)
        try:
            choose_device(st, "Orma U1")
            st.screenshot("startstop-device-chosen")
            st.press("Save and close", timeout=10)
            st.find(name="SPL", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            # The choice is kept for the next start.
            with open(os.path.join(home, "devsettings.ini")) as f:
                assert "deviceNum=0" in f.read(), "the chosen meter was not saved"
            st.screenshot("startstop-before-spl")
            st.press("SPL", timeout=20)
            start = st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            st.press(start)
            stop = st.find(name="Stop", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            # A level of the meter reaches the scoreboard.
            st.wait_for(lambda: any(float(st.text(f).split()[0]) > 0 for f in level_fields(st)), timeout=30,
                        what="a level on the scoreboard")
            st.screenshot("startstop-spl-running")
            st.press(stop)
            st.find(name="STOP!", role=ROLE.LABEL, timeout=20)
            st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=10)
            st.screenshot("startstop-spl-stopped")
            check_no_planning_pause(st)

            # The meter's capture volume changed on the sound server mid-run.
            st.press("Start", timeout=10)
            st.find(name="Stop", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            st.wait_for(lambda: level_fields(st), timeout=30, what="a level again")
            pactl(st, "set-source-volume", "orma_u1", "33%")
            st.find(name="Wrong mixer value", role=ROLE.LABEL, timeout=20)
            st.screenshot("startstop-wrong-mixer")
            st.press("OK", timeout=10)
            st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=10)

            # The meter pulled out mid-run: a device failure, shown as such.
            st.press("Start", timeout=10)
            st.find(name="Stop", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            st.wait_for(lambda: level_fields(st), timeout=30, what="a level once more")
            module = next(line.split()[0] for line in pactl(st, "list", "short", "modules").splitlines()
                          if "source_name=orma_u1" in line)
            pactl(st, "unload-module", module)
            st.find(name="The measuring device failed", role=ROLE.LABEL, contains=True, timeout=20)
            st.screenshot("startstop-device-failed")
            # Its box, and the device-change notice that may follow it (the
            # station then asks for the configuration page).
            for _ in range(3):
                boxes = st.find_all(name="OK", role=ROLE.PUSH_BUTTON, showing=True)
                if not boxes:
                    time.sleep(1)
                    boxes = st.find_all(name="OK", role=ROLE.PUSH_BUTTON, showing=True)
                if not boxes:
                    break
                st.press(boxes[0])
                time.sleep(0.5)
        finally:
            tone()
        rc = st.stop()
        if rc != 0:
            print("station exited with", rc, st.log_tail(), file=sys.stderr)
            return 1
    shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
