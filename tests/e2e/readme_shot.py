"""Takes the README's picture of the station: an SPL measurement running on
the simulated Orma U1 meter. Not a test; run it with

    VARNABY_E2E_SCREENS=1280x800x24 /usr/bin/python3 tests/e2e/station.py tests/e2e/readme_shot.py

and copy $VARNABY_E2E_SHOTS/station.png to docs/screenshots/."""

import os
import re
import sys
import tempfile
import time

from station import ROLE, Station, feed_tone

LEVEL = re.compile(r"^\d+(\.\d+)?\s*dB$")


def main():
    home = tempfile.mkdtemp(prefix="varnaby-home-")
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("[Settings]\ntamsel_wifi=0\n")
    with open(os.path.join(home, "devsettings.ini"), "w") as f:
        f.write("[conf]\ndeviceNum=0\n")
    with Station(pulse=True, home=home) as st:
        tone = feed_tone(st.pulse_dir, freq=50.0, amplitude=12000, seconds=120.0)
        try:
            st.find(name="SPL", role=ROLE.PUSH_BUTTON, timeout=20)
            time.sleep(2)
            st.press("SPL", timeout=20)
            st.press(st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20))
            st.wait_for(lambda: any(LEVEL.match(st.text(f) or "") and float(st.text(f).split()[0]) > 0
                                    for f in st.find_all(role=ROLE.LABEL, showing=True)),
                        timeout=30, what="a level on the scoreboard")
            time.sleep(3)
            print(st.screenshot("station"))
            st.press(st.find(name="Stop", role=ROLE.PUSH_BUTTON, showing=True, timeout=20))
        finally:
            tone()
        st.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
