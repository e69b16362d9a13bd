"""The plots of a measuring page as assistive tools meet them: an SPL page's
channel shows a wave view and a spectrum view, each found by its name, and
the wave view tells its THD text through its description."""

import sys
import tempfile

from pages_e2e import prepare_home, press_shown
from station import Station


def main():
    home = tempfile.mkdtemp(prefix="varnaby-plots-")
    prepare_home(home, 1)  # an Orma U1 (Pro) on the private sound server
    with Station(pulse=True, home=home) as st:
        press_shown(st, "SPL", timeout=20)
        wave = st.find(name="Wave view", timeout=20)
        st.find(name="Spectrum view", timeout=10)
        desc = wave.description or ""
        if not desc.startswith("THD="):
            print("wave view description:", repr(desc), file=sys.stderr)
            return 1
        st.screenshot("spl-page-plots")
        rc = st.stop()
        if rc != 0:
            print("station exited with", rc, st.log_tail(), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
