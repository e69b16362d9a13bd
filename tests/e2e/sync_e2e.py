"""The event database sync fields of the configuration page as a person
meets them: typed in, kept in settings.ini (private, since it then holds a
password), shown again after a restart, the password never readable."""

import os
import shutil
import stat
import sys
import tempfile
import time

from station import ROLE, Station

FIELDS = {
    "FTP server": ("SyncHost", "127.0.0.1"),
    "Login": ("SyncLogin", "lane7"),
    "Password": ("SyncPassword", "pw-e2e-7431"),
    "Station subdivision": ("StationSubdivision", "Lane 7"),
}


def sync_field(st, name, role=None):
    if role is None:
        role = ROLE.PASSWORD_TEXT if name == "Password" else ROLE.TEXT
    return st.find(name=name, role=role, timeout=20)


def read_settings(home):
    values = {}
    with open(os.path.join(home, "settings.ini"), encoding="utf-8") as f:
        for line in f:
            if "=" in line:
                k, v = line.rstrip("\n").split("=", 1)
                values[k] = v
    return values


def fail(msg, st=None):
    print("FAIL:", msg, file=sys.stderr)
    if st is not None:
        print(st.log_tail(), file=sys.stderr)
    return 1


def main():
    home = tempfile.mkdtemp(prefix="varnaby-sync-e2e-")
    # No Tamsel unit is looked for on the network: this test stays on the machine.
    with open(os.path.join(home, "settings.ini"), "w", encoding="utf-8") as f:
        f.write("[Settings]\ntamsel_wifi=0\n")
    try:
        with Station(home=home) as st:
            try:
                st.find(name="Configuration", role=ROLE.PUSH_BUTTON, contains=True, timeout=3)
                st.press("Configuration", role=ROLE.PUSH_BUTTON)
            except AssertionError:
                pass  # with no device the configuration page opens by itself
            for caption, (_, value) in FIELDS.items():
                st.set_text(sync_field(st, caption), value)
            sync_field(st, "Port", ROLE.SPIN_BUTTON).queryValue().currentValue = 2121
            time.sleep(1.5)  # fields are stored shortly after their last change
            st.screenshot("sync-config")
            if st.stop() != 0:
                return fail("the station did not close cleanly", st)
            log = st.log_tail(400)
        settings = read_settings(home)
        for caption, (key, value) in FIELDS.items():
            if settings.get(key) != value:
                return fail("%s: settings.ini has %r for %s" % (caption, settings.get(key), key))
        if settings.get("SyncPort") != "2121":
            return fail("SyncPort is %r" % settings.get("SyncPort"))
        mode = stat.S_IMODE(os.stat(os.path.join(home, "settings.ini")).st_mode)
        if mode & 0o077:
            return fail("settings.ini holds the password with mode %o" % mode)
        if FIELDS["Password"][1] in log:
            return fail("the password reached the log")

        # After a restart the page shows what was stored; the password field
        # never reads back in the clear.
        with Station(home=home) as st:
            for caption, (_, value) in FIELDS.items():
                shown = st.text(sync_field(st, caption))
                if caption == "Password":
                    if value in shown:
                        return fail("the password field reads back in the clear", st)
                elif shown != value:
                    return fail("%s shows %r after the restart" % (caption, shown), st)
            port = sync_field(st, "Port", ROLE.SPIN_BUTTON).queryValue().currentValue
            if int(port) != 2121:
                return fail("Port shows %r after the restart" % port, st)
            st.screenshot("sync-config-after-restart")
            if st.stop() != 0:
                return fail("the station did not close cleanly after the restart", st)
        return 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
