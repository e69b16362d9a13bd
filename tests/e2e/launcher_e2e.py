"""The start page as a person meets it: the station comes up, its launcher
buttons are readable by name, and the configuration button opens the device
settings."""

import sys

from station import ROLE, Station


def main():
    with Station() as st:
        # Every launcher button is a push button with its caption as its name.
        conf = st.find(name="Configuration", role=ROLE.PUSH_BUTTON, contains=True)
        for caption in ("SPL", "RTA"):
            st.find(name=caption, role=ROLE.PUSH_BUTTON, contains=True)
        st.press(conf)
        # The configuration page shows the device selector's group.
        st.find(role=ROLE.COMBO_BOX, timeout=10)
        st.screenshot("configuration")
        rc = st.stop()
        if rc != 0:
            print("station exited with", rc, st.log_tail(), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
