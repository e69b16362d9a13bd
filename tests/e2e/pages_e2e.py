"""Measuring pages as a user meets them, through the accessibility tree: the
launcher opens an SPL page with two channels for an Orma U1 (Pro) meter, an
option ticked there is remembered across a restart, a league button opens
the league page with the class's values locked, an Orma U3 opens an RTA page,
and the same pages are photographed in English and in Russian."""

import json
import os
import subprocess
import sys
import tempfile

from station import BIN_DIR, ROLE, Station

LEAGUE = {
    "league-caption": "Bass Race",
    "league-referee": "",
    "league-contacts": "",
    "league-classes": [{
        "class-caption": "Street 1",
        "class-mode": 2,
        "class-hybrid-mode": 0,
        "class-order": 0,
        "class-guid": "{0E7A9E1C-5D0B-4B38-9E55-1B2F3C4D5E6F}",
        "class-params": {
            "measure-period": 30, "decimals": 1, "peak-hold-index": 2, "frequency-limit-value": 80,
            "peak-detection": 1, "calibration-type": 1, "qualifying-class": 1, "allow-two-channels": 1,
            "device-list": ["Orma U1", "Orma U1 (Pro)", "Orma U3 (Pro)"],
        },
    }],
}


def prepare_home(home, model, language=None):
    """The meter of the test server stands for `model` (the selector's entry of that index)."""
    with open(os.path.join(home, "devsettings.ini"), "w") as f:
        f.write("[ModeOfDevices]\ndevice0=%d\n\n[conf]\ndeviceNum=%d\n" % (model, model))
    settings = os.path.join(home, "settings.ini")
    lines = ["[Settings]", "tamsel_wifi=0"]
    if language:
        lines.append("DefaultLanguage=%d" % language)
    with open(settings, "w") as f:
        f.write("\n".join(lines) + "\n")


def choose_points(home):
    """The RTA page's "Show on main screen" choice is "Points" (its stored index 1)."""
    path = os.path.join(home, "controlvalues.json")
    store = {}
    if os.path.exists(path):
        with open(path) as f:
            store = json.load(f)
    store["rta-peakfreq-or-points-index"] = 1
    with open(path, "w") as f:
        json.dump(store, f)


def show_ejections(st, caption, up):
    """Ticks the points rules box and waits for the rules panel's buttons."""
    box = st.find(name=caption, role=ROLE.CHECK_BOX, showing=True, timeout=10)
    st.press(box)
    st.wait_for(lambda: checked(box), what="%s ticked" % caption)
    st.find(name=up, role=ROLE.PUSH_BUTTON, showing=True, timeout=10)


def make_league(home):
    os.makedirs(os.path.join(home, "leagues"), exist_ok=True)
    src = os.path.join(home, "bass.json")
    with open(src, "w") as f:
        json.dump(LEAGUE, f)
    subprocess.run([os.path.join(BIN_DIR, "varnaby-cli"), "league", "sign", src,
                    os.path.join(home, "leagues", "Bass Race.league")], check=True, capture_output=True)


def checked(acc):
    import pyatspi
    return acc.getState().contains(pyatspi.STATE_CHECKED)


def enabled(acc):
    import pyatspi
    return acc.getState().contains(pyatspi.STATE_ENABLED)


def open_tab(st):
    st.press("+", role=ROLE.PAGE_TAB)


def press_shown(st, name, timeout=10):
    """Presses the push button of that name on the page shown (hidden pages keep theirs)."""
    return st.press(st.find(name=name, role=ROLE.PUSH_BUTTON, showing=True, timeout=timeout))


def labelled(st, caption, timeout=10):
    """The box a shown label names (on Linux a box's own name is its current text)."""
    import pyatspi
    label = st.find(name=caption, role=ROLE.LABEL, showing=True, timeout=timeout)
    for rel in label.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_LABEL_FOR and rel.getNTargets() > 0:
            return rel.getTarget(0)
    raise AssertionError("the label %r names no box" % caption)


def expect(cond, what, st):
    if not cond:
        raise AssertionError(what + "\n" + st.log_tail())


def main():
    home = tempfile.mkdtemp(prefix="varnaby-pages-")
    make_league(home)

    # 1. Orma U1 (Pro): an SPL page with two channels; an option is ticked.
    prepare_home(home, 1)
    with Station(pulse=True, home=home, keep_home=True) as st:
        press_shown(st, "SPL", timeout=20)
        channels = labelled(st, "Channels")
        expect(enabled(channels), "the channel box of a two-channel meter can be changed", st)
        expect(st.text(channels) == "One", "one channel shown at first: %r" % st.text(channels), st)
        expect(len(st.find_all(name="Result", role=ROLE.CHECK_BOX, showing=True)) == 3, "one channel panel of three elements shown", st)
        hold = st.find(name="Peak hold", role=ROLE.CHECK_BOX, showing=True)
        expect(not checked(hold), "peak hold starts off", st)
        st.press(hold)
        st.wait_for(lambda: checked(hold), what="peak hold ticked")
        st.screenshot("pages-spl-en")
        # The league button opens the league page with the class's values locked.
        open_tab(st)
        press_shown(st, "Bass Race")
        period = labelled(st, "Measure period, s")
        expect(st.text(period) == "30", "the class's measure period shows: %r" % st.text(period), st)
        expect(not enabled(period), "the class's measure period is locked", st)
        qualifying = st.find(name="Qualifying Class", role=ROLE.CHECK_BOX, showing=True)
        expect(checked(qualifying), "a qualifying class shows so", st)
        st.screenshot("pages-league-en")
        rc = st.stop()
        expect(rc == 0, "the station closes cleanly (rc %s)" % rc, st)
    with open(os.path.join(home, "controlvalues.json")) as f:
        store = json.load(f)
    if store.get("SPL-peak-hold") != 1:
        raise AssertionError("SPL-peak-hold not stored: %r" % store)

    # 2. A restart shows the option again.
    with Station(pulse=True, home=home, keep_home=True) as st:
        press_shown(st, "SPL", timeout=20)
        hold = st.find(name="Peak hold", role=ROLE.CHECK_BOX, showing=True, timeout=10)
        expect(checked(hold), "peak hold remembered across a restart", st)
        st.stop()

    # 3. An Orma U3 (a spectrum meter) opens the RTA page.
    prepare_home(home, 3)
    with Station(pulse=True, home=home, keep_home=True) as st:
        press_shown(st, "RTA", timeout=20)
        average = st.find(name="Average", role=ROLE.CHECK_BOX, showing=True, timeout=10)
        expect(checked(average), "the RTA average is on by default", st)
        hz = labelled(st, "Hz range")
        expect(st.text(hz) == "10", "the Hz range starts at 10: %r" % st.text(hz), st)
        st.screenshot("pages-rta-en")
        st.stop()
    # With points chosen, "Show ejections" opens the points rules beside the channels.
    choose_points(home)
    with Station(pulse=True, home=home, keep_home=True) as st:
        press_shown(st, "RTA", timeout=20)
        show_ejections(st, "Show ejections", "Up")
        st.find(name="Save", role=ROLE.PUSH_BUTTON, showing=True, timeout=10)
        st.screenshot("pages-rta-ejections-en")
        st.stop()

    # 4. The same pages in Russian.
    prepare_home(home, 1, language=1049)
    with Station(pulse=True, home=home, keep_home=True) as st:
        press_shown(st, "SPL", timeout=20)
        st.find(name="Удержание пика", role=ROLE.CHECK_BOX, showing=True, timeout=10)
        st.screenshot("pages-spl-ru")
        open_tab(st)
        press_shown(st, "Bass Race")
        st.find(name="Квалификационный класс", role=ROLE.CHECK_BOX, showing=True, timeout=10)
        st.screenshot("pages-league-ru")
        st.stop()
    prepare_home(home, 3, language=1049)
    with Station(pulse=True, home=home, keep_home=True) as st:
        press_shown(st, "RTA", timeout=20)
        st.find(name="Среднее", role=ROLE.CHECK_BOX, showing=True, timeout=10)
        st.screenshot("pages-rta-ru")
        st.stop()
    choose_points(home)
    with Station(pulse=True, home=home, keep_home=True) as st:
        press_shown(st, "RTA", timeout=20)
        show_ejections(st, "Показать выбросы", "Вверх")
        st.screenshot("pages-rta-ejections-ru")
        st.stop()
    subprocess.run(["rm", "-rf", home])
    return 0


if __name__ == "__main__":
    sys.exit(main())
