"""The delay finder as a tuner meets it: a meter whose microphone hears the
station's own output (the private sound server's null sink through a
remapped monitor with an Orma U3's USB ids), the Delay Finder page opened from
the launcher, a two-channel measurement run to its end, a bank kept and
shown, the banks saved, exported and loaded back through the file dialogs,
and the print button."""

import os
import struct
import subprocess
import tempfile
import time

from station import ROLE, Station


def pactl(st, *args):
    env = dict(os.environ, PULSE_SERVER=st.extra_env["PULSE_SERVER"])
    return subprocess.run(["pactl"] + list(args), env=env, check=True, capture_output=True, text=True).stdout


def file_dialog(st, button, path, accept):
    """Presses a page button that opens a file dialog, types the file's path
    and accepts it."""
    st.press(st.find(name=button, role=ROLE.PUSH_BUTTON, showing=True))
    dialog = st.find(role=ROLE.DIALOG, showing=True, timeout=10)
    st.set_text(st.find(name="File name:", role=ROLE.TEXT, root=dialog), path)
    st.press(st.find(name=accept, role=ROLE.PUSH_BUTTON, root=dialog))
    st.wait_for(lambda: not st.find_all(role=ROLE.DIALOG, showing=True), timeout=10, what="the file dialog closes")


def main():
    home = tempfile.mkdtemp(prefix="varnaby-home-")
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("[Settings]\ntamsel_wifi=0\n")
    with open(os.path.join(home, "devsettings.ini"), "w") as f:
        # Its fourth entry is the Orma U3 (Pro): the delay finder needs a U2 or U3.
        f.write("[ModeOfDevices]\ndevice0=3\n\n[conf]\ndeviceNum=3\n")
    st = Station(pulse=True, home=home)
    st.start_pulse()
    try:
        # The only meter: an Orma U3 that records what the null sink plays.
        pactl(st, "unload-module", "module-pipe-source")
        # Mono, as a meter is: both outputs reach its one microphone.
        pactl(st, "load-module", "module-remap-source", "master=varnaby_null.monitor", "source_name=orma_u3",
              "channels=1", "channel_map=mono", "source_properties='device.description=\"USB Audio CODEC\" device.vendor.id=08bb "
              "device.product.id=29b0 device.bus=usb'")
    except Exception:
        st.stop()
        raise
    with st:
        st.press("Delay Finder", timeout=30)
        start = st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
        # A combo box reads as the item it shows.
        st.find(name="Two", role=ROLE.COMBO_BOX, showing=True)
        st.find(name="Test Output", role=ROLE.COMBO_BOX, showing=True)
        st.find(name="Time shift - 0.0 Sec.", role=ROLE.LABEL, showing=True)
        for name in ("Sample WaveForm", "Group Delay", "Channel Delay Difference"):
            st.find(name=name, role=ROLE.CHECK_BOX, showing=True)
        st.find(name="Print", role=ROLE.PUSH_BUTTON, showing=True)
        st.screenshot("delay-idle")
        # No time shift: the recording starts when the playback has played
        # its second of silence, however late the server began.

        st.press(start)
        st.find(name="Stop", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
        time.sleep(3)
        st.screenshot("delay-recording")
        # One second of silence, two bursts of two seconds, then the bands.
        st.find(name="Start", role=ROLE.PUSH_BUTTON, showing=True, timeout=180)
        st.screenshot("delay-two-channels")

        st.press("Red bank")
        check = st.find(name="Show red bank", role=ROLE.CHECK_BOX, showing=True)
        st.wait_for(lambda: check.getState().contains(__import__("pyatspi").STATE_CHECKED), timeout=10,
                    what="the red bank shown")
        st.screenshot("delay-two-channels-bank")

        banks = os.path.join(home, "banks")
        saved = os.path.join(banks, "delays.bank")
        file_dialog(st, "Save", saved, "Save")
        st.wait_for(lambda: os.path.exists(saved), timeout=10, what="the bank file")
        with open(saved, "rb") as f:
            data = f.read()
        magic, mode, dir_size = struct.unpack_from("<III", data, 0)
        assert (magic, mode) == (0x55AA0003, 12), (hex(magic), mode)
        # The red bank of both channels: two entries of 500 values.
        assert dir_size == 32 and len(data) == 12 + 32 + 2 * 500 * 4, (dir_size, len(data))
        entries = [struct.unpack_from("<IIII", data, 12 + 16 * i) for i in range(2)]
        assert [(e[1], e[2], e[3]) for e in entries] == [(0, 1, 500), (0, 2, 500)], entries

        exported = os.path.join(banks, "delays.csv")
        file_dialog(st, "Export", exported, "Save")
        st.wait_for(lambda: os.path.exists(exported), timeout=10, what="the export")
        with open(exported) as f:
            lines = f.read().splitlines()
        assert lines[0] == "BANK-delay;0;500" and len(lines) == 501, lines[:3]

        file_dialog(st, "Load", saved, "Open")
        st.press("OK", timeout=10)  # the "loaded" box
        st.wait_for(lambda: not st.find_all(name="OK", role=ROLE.PUSH_BUTTON, showing=True), timeout=10,
                    what="the message box closes")
        st.screenshot("delay-banks-loaded")
        log = st.log_tail(200)
        assert "DelayFinder: record stopped" in log, log
        assert "Execute except" not in log, log


if __name__ == "__main__":
    main()
