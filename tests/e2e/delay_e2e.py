"""The delay finder as a tuner meets it: a meter whose microphone hears the
station's own output (the private sound server's null sink through a
remapped monitor with an Orma U3's USB ids), the Delay Finder page opened from
the launcher, a two-channel measurement run to its end, a bank kept and
shown."""

import os
import subprocess
import tempfile
import time

from station import ROLE, Station


def pactl(st, *args):
    env = dict(os.environ, PULSE_SERVER=st.extra_env["PULSE_SERVER"])
    return subprocess.run(["pactl"] + list(args), env=env, check=True, capture_output=True, text=True).stdout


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
        st.screenshot("delay-idle")
        # The private server's loop answers about a second late: one second
        # of time shift brings the bursts into the recording's window.
        st.find(name="Time shift", role=ROLE.SCROLL_BAR, showing=True).queryValue().currentValue = 10
        st.find(name="Time shift - 1.0 Sec.", role=ROLE.LABEL, showing=True)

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
        log = st.log_tail(200)
        assert "DelayFinder: record stopped" in log, log
        assert "Execute except" not in log, log


if __name__ == "__main__":
    main()
