"""The audience's scoreboard on a second monitor, as a referee meets it: an
SPL page's "Windowed" box brings up the "Windowed" window exactly over the
other monitor, showing the channel's read-outs; clearing the box hides it.
On the single virtual monitor of the harness the window keeps its first
place and size (the monitor choice itself is checked with virtual screens in
tests/shell/windowed_test.cpp: Xvfb's Xinerama heads all start at 0,0)."""

import os
import sys
import tempfile

from station import ROLE, Station


def extents(acc):
    import pyatspi
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def main():
    home = tempfile.mkdtemp(prefix="varnaby-home-")
    # The sound-card meter of the private sound server is the chosen device;
    # the network unit is looked for on this machine only.
    with open(os.path.join(home, "devsettings.ini"), "w") as f:
        f.write("[conf]\ndeviceNum=0\n")
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("[Settings]\ntamsel_ip=127.0.0.1\n")
    with Station(pulse=True, home=home) as st:
        st.press("SPL", timeout=20)
        box = st.find(name="Windowed", role=ROLE.CHECK_BOX, timeout=20)
        box.queryAction().doAction(0)

        def windowed_frame():
            for i in range(st.app.childCount):
                w = st.app.getChildAtIndex(i)
                if w is not None and w.name == "Windowed":
                    return w
            return None

        st.wait_for(lambda: windowed_frame() is not None and windowed_frame().getState().contains(
            __import__("pyatspi").STATE_SHOWING), timeout=15, what="the Windowed window")
        win = windowed_frame()
        # The channel's read-outs, as the audience reads them.
        st.find(name="00:00", role=ROLE.LABEL, root=win, timeout=10)
        st.find(name="0.0 Hz", role=ROLE.LABEL, root=win, timeout=10)
        # One monitor: the window keeps its first size (577 x 494 client area).
        x, y, w, h = extents(win)
        if (w, h) != (577, 494):
            print("windowed window at", (x, y, w, h), "expected 577x494", file=sys.stderr)
            return 1
        st.screenshot("windowed-e2e")

        box.queryAction().doAction(0)
        st.wait_for(lambda: windowed_frame() is None or not windowed_frame().getState().contains(
            __import__("pyatspi").STATE_SHOWING), timeout=15, what="the Windowed window to hide")
        rc = st.stop()
        if rc != 0:
            print("station exited with", rc, st.log_tail(), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
