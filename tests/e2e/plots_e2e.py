"""The plots of a measuring page as assistive tools meet them: an SPL page's
channel shows a wave view and a spectrum view, each found by its name, and
the wave view tells its THD text through its description."""

import sys

from station import ROLE, Station


def main():
    with Station() as st:
        st.find(name="SPL", role=ROLE.PUSH_BUTTON, contains=True, timeout=20)
        buttons = st.find_all(name="SPL", role=ROLE.PUSH_BUTTON, contains=True)
        spl = [b for b in buttons if (b.name or "").split()[0:1] == ["SPL"]]
        if not spl:
            print("no SPL button among", [b.name for b in buttons], file=sys.stderr)
            return 1
        st.press(spl[0])
        wave = st.find(name="Wave view", timeout=20)
        spectrum = st.find(name="Spectrum view", timeout=10)
        desc = wave.description or ""
        if not desc.startswith("THD="):
            print("wave view description:", repr(desc), file=sys.stderr)
            return 1
        if spectrum is None:
            return 1
        st.screenshot("spl-page-plots")
        rc = st.stop()
        if rc != 0:
            print("station exited with", rc, st.log_tail(), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
