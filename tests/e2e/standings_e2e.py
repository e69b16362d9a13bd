"""The bracket view as a referee meets it, through the accessibility tree.

The view runs in its test host (tests/e2e/hosts/standings_host.cpp) over an
event database built from tests/e2e/fixtures/standings_event.xml: "Cup" has
five members of class Pro (Alex best ... Elena last) with third place on,
"Duel" two members. Checked: the round labels and where they sit, ticking
winners up to the final and the pair for third place, measuring a pair with
the swap button, the result shown after a recorded measurement, that every
tick is in the database file, and the Russian captions. Screenshots:
standings-two-en.png, standings-measuring-en.png, standings-five-en.png,
standings-five-ru.png.
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import station  # noqa: E402
from station import ROLE, Station  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CLI = os.path.join(station.BIN_DIR, "varnaby-cli")
HOST = os.path.join(station.BIN_DIR, "standings_host")


class Host(Station):
    """The test host instead of the station; same finding and acting."""

    def start(self, timeout=30):
        env = dict(os.environ)
        env.update({"QT_QPA_PLATFORM": "xcb", "QT_ACCESSIBILITY": "1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                    "VARNABY_HOME": self.home})
        env.update(self.extra_env)
        self._log = open(self.log_path, "ab")
        self.proc = subprocess.Popen([HOST] + self.args, env=env, stdout=self._log, stderr=self._log)
        self.started = time.time()
        self._app = None
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("the host exited with %s; log: %s" % (self.proc.returncode, self.log_tail()))
            app = self._find_app()
            if app is not None and app.childCount > 0:
                self._app = app
                return self
            time.sleep(0.2)
        raise RuntimeError("the host did not show up on the accessibility bus; log: " + self.log_tail())


def extents(acc):
    import pyatspi
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def frame(st, name):
    return st.find(name=name, timeout=10)


def names_in(st, root):
    return [st.text(a) for a in station.walk(root) if a is not root and station._role(a) == ROLE.LABEL]


def toggle(st, acc):
    acc.queryAction().doAction(0)
    time.sleep(0.6)  # the bracket is drawn again 50 ms after a tick


def tick_winner(st, frame_name, member):
    toggle(st, st.find(name="Winner: " + member, role=ROLE.CHECK_BOX, root=frame(st, frame_name)))


def checked(acc):
    import pyatspi
    return acc.getState().contains(pyatspi.STATE_CHECKED)


def label_at(st, text):
    found = st.find_all(name=text, role=ROLE.LABEL)
    assert len(found) == 1, "%r drawn %d times" % (text, len(found))
    return extents(found[0])


home = __import__("tempfile").mkdtemp(prefix="varnaby-standings-")
os.makedirs(os.path.join(home, "eventmode"))
db = os.path.join(home, "eventmode", "eventmode.db")
subprocess.run([CLI, "eventdb", "encrypt", os.path.join(HERE, "fixtures", "standings_event.xml"), db], check=True)

# ---- two members: one pair, the final, no third place to choose
with Host(args=["--event", "Duel", "--class", "Pro"], home=home, keep_home=True) as st:
    final = frame(st, "standItem11")
    fx, fy, fw, fh = extents(final)
    assert (fw, fh) == (293, 96), (fw, fh)
    lx, ly, _, _ = label_at(st, "FINAL:")
    assert (lx, ly) == (fx, fy - 20), ((lx, ly), (fx, fy))
    assert not st.find_all(name="THIRD PLACE:") and not st.find_all(name="1/2 FINAL:", role=ROLE.LABEL)
    third = st.find(name="Third place competition", role=ROLE.CHECK_BOX)
    assert not third.getState().contains(__import__("pyatspi").STATE_ENABLED)
    assert not checked(third)
    assert names_in(st, final)[:1] == ["Galina (G1)"], names_in(st, final)
    st.screenshot("standings-two-en")

# ---- five members: 1/4, 1/2, final and third place one column right
with Host(args=["--event", "Cup", "--class", "Pro"], home=home, keep_home=True) as st:
    for text, frame_name in (("1/4 FINAL:", "standItem11"), ("1/2 FINAL:", "standItem21"), ("FINAL:", "standItem31"),
                             ("THIRD PLACE:", "standItem32")):
        lx, ly, _, _ = label_at(st, text)
        fx, fy, _, _ = extents(frame(st, frame_name))
        assert (lx, ly) == (fx, fy - 20), (text, (lx, ly), (fx, fy))
    f31 = extents(frame(st, "standItem31"))
    f32 = extents(frame(st, "standItem32"))
    assert f32[0] - f31[0] == 293 + 30 and f32[1] == f31[1], (f31, f32)
    # Seeded by result: Alex v bye, Dmitri v Elena, Boris v bye, Clara v bye.
    seeded = [names_in(st, frame(st, "standItem1%d" % i))[0::2] for i in (1, 2, 3, 4)]
    assert seeded == [["Alex (A101)", ""], ["Dmitri (D404)", "Elena (E505)"], ["Boris (B202)", ""],
                      ["Clara (C303)", ""]], seeded
    for i, m in ((1, "Alex (A101)"), (2, "Dmitri (D404)"), (3, "Boris (B202)"), (4, "Clara (C303)")):
        tick_winner(st, "standItem1%d" % i, m)
    semi = frame(st, "standItem21")
    assert names_in(st, semi)[0::2] == ["Alex (A101)", "Dmitri (D404)"], names_in(st, semi)

    # Measure the first semifinal; the swap button exchanges the channels.
    toggle(st, st.find(name="Measure", role=ROLE.CHECK_BOX, root=semi))
    st.wait_for(lambda: st.find_all(name="Channel 1: Alex", role=ROLE.LABEL), what="Alex on channel 1")
    assert st.find_all(name="Channel 2: Dmitri", role=ROLE.LABEL)
    st.screenshot("standings-measuring-en")
    st.press(st.find(name="Swap"))  # a checkable button
    st.wait_for(lambda: st.find_all(name="Channel 1: Dmitri", role=ROLE.LABEL), what="swapped channels")
    st.press("Record")
    time.sleep(0.6)
    semi = frame(st, "standItem21")
    shown = names_in(st, semi)
    # Alex is member 1 (141), Dmitri member 4 (144), each on his second attempt.
    assert "2. 141.25 dB 45.00 Hz" in shown and "2. 144.25 dB 45.00 Hz" in shown, shown
    assert checked(st.find(name="Measure", role=ROLE.CHECK_BOX, root=semi))

    tick_winner(st, "standItem21", "Alex (A101)")
    st.wait_for(lambda: st.find_all(name="Channel 1: -", role=ROLE.LABEL), what="channels emptied once decided")
    # The second semifinal: Clara wins; the losers meet for third place.
    tick_winner(st, "standItem22", "Clara (C303)")
    final = names_in(st, frame(st, "standItem31"))[0::2]
    third = names_in(st, frame(st, "standItem32"))[0::2]
    assert final == ["Alex (A101)", "Clara (C303)"], final
    assert third == ["Dmitri (D404)", "Boris (B202)"], third
    st.screenshot("standings-five-en")

# Every tick is in the file.
out = subprocess.run([CLI, "event", "bracket", db, "--event", "Cup", "--class", "Pro"], check=True,
                     capture_output=True, text=True).stdout
bracket = json.loads(out.splitlines()[-1])
final_level = [s["member"] for s in bracket["levels"][2]]
assert final_level == ["Alex", "Clara", "Dmitri", "Boris"], final_level

# ---- the same bracket in Russian
with Host(args=["--event", "Cup", "--class", "Pro", "--lang", "1049"], home=home, keep_home=True) as st:
    st.find(name="Соревнование за третье место", role=ROLE.CHECK_BOX)
    assert len(st.find_all(name="Измерять", role=ROLE.CHECK_BOX)) == 8
    assert "Alex (A101)" in names_in(st, frame(st, "standItem31"))
    st.screenshot("standings-five-ru")

__import__("shutil").rmtree(home, ignore_errors=True)
print("standings e2e: ok")
