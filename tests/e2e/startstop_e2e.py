"""Start and Stop as a referee meets them: with a simulated Orma U1 meter on
the private sound server, choose the device, open SPL, Start, read a level
on the scoreboard, Stop, and read "STOP!" there."""

import re
import sys

from station import ROLE, Station, feed_tone

LEVEL = re.compile(r"^\d+(\.\d+)?\s*dB$")


def choose_meter(st):
    """Picks the Orma meter in the configuration page's device box and leaves
    the page."""
    combo = None
    for c in st.find_all(role=ROLE.COMBO_BOX):
        names = [st.text(c)] + [n for n in _items(c)]
        if any("U1" in n for n in names):
            combo = c
            break
    if combo is None:
        raise AssertionError("no device box with the meter:\n" + st.dump())
    items = _items(combo)
    index = next(i for i, n in enumerate(items) if "U1" in n)
    lst = combo.getChildAtIndex(0)
    lst.querySelection().selectChild(index)
    st.wait_for(lambda: "U1" in st.text(combo), what="the meter chosen")
    st.press("Save and close", timeout=10)


def _items(combo):
    names = []
    try:
        lst = combo.getChildAtIndex(0)
        for i in range(lst.childCount):
            names.append(lst.getChildAtIndex(i).name or "")
    except Exception:
        pass
    return names


def level_fields(st):
    return [f for f in st.find_all(role=ROLE.LABEL, showing=True) if LEVEL.match(st.text(f) or "")]


def main():
    with Station(pulse=True) as st:
        tone = feed_tone(st.pulse_dir, freq=50.0, amplitude=8000, seconds=120.0)
        try:
            st.find(role=ROLE.COMBO_BOX, timeout=20)
            choose_meter(st)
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
        finally:
            tone.halt()
        rc = st.stop()
        if rc != 0:
            print("station exited with", rc, st.log_tail(), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
