"""Calibrating a meter against a known level through the window, as a
referee does before a competition: a steady 50 Hz tone on the simulated
Orma U1, "Calibrate..." on the configuration page, the known level typed,
Measure, Store; the configuration page and the SPL page then show the meter
as calibrated and the scoreboard reads the known level, also after a
restart; "Reset to built-in" brings the built-in calibration back."""

import os
import re
import sys
import tempfile
import time

from station import ROLE, Station, feed_tone

KNOWN = 150.0
LEVEL = re.compile(r"^\d+(\.\d+)?\s*dB$")


def fail(msg, st=None):
    print("FAIL: " + msg, file=sys.stderr)
    if st is not None:
        print(st.log_tail(), file=sys.stderr)
    return 1


def levels(st):
    out = []
    for f in st.find_all(role=ROLE.LABEL, showing=True):
        t = st.text(f) or ""
        if LEVEL.match(t):
            out.append(float(t.split()[0]))
    return out


def open_configuration(st):
    st.press(st.find(name="Configuration", role=ROLE.PUSH_BUTTON, contains=True, showing=True, timeout=20))
    return st.find(name="SPL:", role=ROLE.LABEL, contains=True, showing=True, timeout=20)


def spl_run_reads_known(st):
    """Opens SPL, checks the badge, measures and returns (badge text, levels seen)."""
    st.press("SPL", timeout=20)
    badge = st.find(name="Level: ", role=ROLE.LABEL, contains=True, showing=True, timeout=20)
    st.press(st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20))
    stop = st.find(name="Stop", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
    seen = []
    st.wait_for(lambda: seen.extend(v for v in levels(st) if v > 100) or len(seen) >= 3, timeout=30,
                what="levels on the scoreboard")
    return st.text(badge), seen, stop


def main():
    home = tempfile.mkdtemp(prefix="varnaby-calibration-e2e-")
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("[Settings]\ntamsel_wifi=0\n")
    with open(os.path.join(home, "devsettings.ini"), "w") as f:
        f.write("[conf]\ndeviceNum=0\n")

    with Station(pulse=True, home=home) as st:
        tone = feed_tone(st.pulse_dir, freq=50.0, amplitude=8000, seconds=240.0)
        try:
            time.sleep(2)  # the start-up device scan
            state = open_configuration(st)
            if "SPL: not calibrated" not in st.text(state):
                return fail("before calibrating the page shows %r" % st.text(state), st)
            st.screenshot("calibration-config-before")

            st.press("Calibrate…", role=ROLE.PUSH_BUTTON)
            level = st.find(name="Known level, dB", role=ROLE.TEXT, timeout=10)
            typed = level.queryText().getText(0, -1)
            if typed:
                return fail("the known level has a default: %r" % typed, st)
            measure = st.find(name="Measure", role=ROLE.PUSH_BUTTON, showing=True, timeout=10)
            st.set_text(level, "%.1f" % KNOWN)
            st.press(measure)
            st.find(name="Accepted", role=ROLE.LABEL, contains=True, showing=True, timeout=30)
            freq = st.find(name=" Hz", role=ROLE.LABEL, contains=True, showing=True, timeout=5)
            if abs(float(st.text(freq).split()[0]) - 50.0) > 0.5:
                return fail("the dialog shows the tone at %r" % st.text(freq), st)
            st.screenshot("calibration-dialog-measured")
            st.press("Store", role=ROLE.PUSH_BUTTON)
            st.find(name="Stored", role=ROLE.LABEL, contains=True, showing=True, timeout=10)
            st.screenshot("calibration-dialog-stored")
            st.press("Close", role=ROLE.PUSH_BUTTON)

            st.wait_for(lambda: "SPL: calibrated" in st.text(state), timeout=10, what="the calibrated state")
            st.screenshot("calibration-config-after")
            st.press("Save and close", role=ROLE.PUSH_BUTTON)

            badge, seen, stop = spl_run_reads_known(st)
            st.screenshot("calibration-spl-running")
            st.press(stop)
            if not badge.startswith("Level: calibrated"):
                return fail("the SPL page shows %r" % badge, st)
            if any(abs(v - KNOWN) > 0.15 for v in seen[-3:]):
                return fail("the scoreboard read %r, not %.1f" % (seen, KNOWN), st)
            st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
            if st.stop() != 0:
                return fail("the station did not close cleanly", st)
        finally:
            tone()

    # The calibration survives a restart (and the device settings the
    # station saved on its way out).
    with Station(pulse=True, home=home) as st:
        tone = feed_tone(st.pulse_dir, freq=50.0, amplitude=8000, seconds=180.0)
        try:
            st.find(name="SPL", role=ROLE.PUSH_BUTTON, timeout=20)
            time.sleep(2)
            badge, seen, stop = spl_run_reads_known(st)
            st.screenshot("calibration-spl-after-restart")
            st.press(stop)
            if not badge.startswith("Level: calibrated"):
                return fail("after a restart the SPL page shows %r" % badge, st)
            if any(abs(v - KNOWN) > 0.15 for v in seen[-3:]):
                return fail("after a restart the scoreboard read %r" % seen, st)
            st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)

            # Back to the built-in calibration, from a new start page.
            st.press("+", role=ROLE.PAGE_TAB)
            state = open_configuration(st)
            st.press("Reset to built-in", role=ROLE.PUSH_BUTTON)
            st.press(st.find(name="Yes", role=ROLE.PUSH_BUTTON, showing=True, timeout=10))
            st.wait_for(lambda: "SPL: not calibrated" in st.text(state), timeout=10, what="the reset state")
            st.screenshot("calibration-config-reset")
        finally:
            tone()
    with open(os.path.join(home, "devsettings.ini")) as f:
        if "|spl|" in f.read():
            return fail("the offset is still stored after the reset")
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
