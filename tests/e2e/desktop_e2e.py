"""The station as the desktop sees it: its main window carries the window
class the desktop entry names (StartupWMClass), so task bars group it under
its launcher, and the application icon."""

import os
import re
import subprocess
import sys
import tempfile

from station import ROLE, SOURCE_DIR, Station

ENTRY = os.path.join(SOURCE_DIR, "packaging", "com.quelmar.Varnaby.desktop")


def entry_value(key):
    with open(ENTRY, encoding="utf-8") as f:
        for line in f:
            if line.startswith(key + "="):
                return line.split("=", 1)[1].strip()
    raise RuntimeError("the desktop entry has no " + key)


def top_windows(title):
    """Ids of the top-level X windows with this title."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], check=True, capture_output=True, text=True).stdout
    return [m.group(1) for m in re.finditer(r'^\s+(0x[0-9a-f]+) "([^"]*)"', tree, re.M) if m.group(2) == title]


def main():
    home = tempfile.mkdtemp(prefix="varnaby-home-")
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("[Settings]\ntamsel_wifi=0\n")
    with Station(home=home) as st:
        st.find(name="SPL", role=ROLE.PUSH_BUTTON, contains=True, timeout=20)
        windows = top_windows("VARNABY")
        if not windows:
            print("no top-level window titled VARNABY", file=sys.stderr)
            return 1
        wm_class = entry_value("StartupWMClass")
        ok = False
        for w in windows:
            props = subprocess.run(["xprop", "-id", w, "WM_CLASS", "_NET_WM_ICON"], capture_output=True,
                                   text=True).stdout
            m = re.search(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"', props)
            has_icon = "_NET_WM_ICON(CARDINAL) =" in props
            print("window", w, m.groups() if m else None, "icon" if has_icon else "no icon")
            if m and m.group(2) == wm_class and has_icon:
                ok = True
        st.screenshot("desktop-start-page")
        rc = st.stop()
        if not ok:
            print("no window with class %r and an icon" % wm_class, file=sys.stderr)
            return 1
        if rc != 0:
            print("station exited with", rc, st.log_tail(), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
