"""The league editor as an organiser meets it, through the accessibility tree:
"New League" on the start page, caption, password, referee and a logo, an SPL
class and an RTA class scored in points, "Save"; the written file passes
`varnaby-cli league check` with both classes and its button is on the start
page. A second run edits the league through the button's "  Edit" menu (after
the password) and moves a class up. A third run photographs the editor in
Russian."""

import json
import os
import subprocess
import sys
import tempfile
import time

from station import BIN_DIR, ROLE, Station


def prepare_home(home, language=None):
    with open(os.path.join(home, "devsettings.ini"), "w") as f:
        f.write("[ModeOfDevices]\ndevice0=1\n\n[conf]\ndeviceNum=1\n")
    lines = ["[Settings]", "tamsel_wifi=0"]
    if language:
        lines.append("DefaultLanguage=%d" % language)
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("\n".join(lines) + "\n")


def expect(cond, what, st):
    if not cond:
        raise AssertionError(what + "\n" + st.log_tail())


def click(acc, button="b1c"):
    """A real mouse click in the middle of a control (lists and drop-downs
    choose on a click, as a person does)."""
    import pyatspi
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(e.x + e.width // 2, e.y + e.height // 2, button)
    time.sleep(0.4)


def key(name):
    import pyatspi
    codes = {"Down": 0xff54, "Return": 0xff0d}
    pyatspi.Registry.generateKeyboardEvent(codes[name], None, pyatspi.KEY_SYM)
    time.sleep(0.3)


def labelled(st, caption, role=None, timeout=10):
    """The box a shown label names (on Linux a drop-down's own name is its current text)."""
    import pyatspi
    label = st.find(name=caption, role=ROLE.LABEL, showing=True, timeout=timeout)
    for rel in label.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_LABEL_FOR and rel.getNTargets() > 0:
            return rel.getTarget(0)
    raise AssertionError("the label %r names no box" % caption)


def scroll_into_view(st, acc):
    """Turns the mouse wheel over the class parameters until `acc` is in view."""
    import pyatspi
    area = st.find_all(name="Class parameters", showing=True)
    if not area:
        return
    view = area[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    for _ in range(40):
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if e.y + e.height > view.y + view.height:
            wheel = "b5c"
        elif e.y < view.y:
            wheel = "b4c"
        else:
            return
        pyatspi.Registry.generateMouseEvent(view.x + 6, view.y + view.height // 2, wheel)
        time.sleep(0.15)


def choose(st, caption, entry):
    """Opens the drop-down a label names and clicks one of its entries."""
    box = labelled(st, caption)
    scroll_into_view(st, box)
    click(box)
    item = st.find(name=entry, role=ROLE.LIST_ITEM, root=box, showing=True, timeout=5)
    click(item)
    try:
        st.wait_for(lambda: st.text(box) == entry or box.name == entry, timeout=5, what="%s shows %s" % (caption, entry))
    except AssertionError:
        st.screenshot("league-failed-choice")
        print("box name %r text %r" % (box.name, st.text(box)))
        raise


def pick_mode(st, name):
    modes = st.find(role=ROLE.LIST, name="Mode", showing=True)
    click(st.find(name=name, role=ROLE.LIST_ITEM, root=modes, showing=True))


def wizard(st, title="League Wizard"):
    return st.find(name=title, role=ROLE.DIALOG, timeout=10)


def browse_logo(st, picture, browse="Browse..."):
    st.press(st.find(name=browse, role=ROLE.PUSH_BUTTON, showing=True))
    dialog = st.find(name="Logo", role=ROLE.DIALOG, timeout=10)
    st.set_text(st.find(name="File name:", role=ROLE.TEXT, root=dialog), picture)
    time.sleep(0.3)
    st.press(st.find(name="Open", role=ROLE.PUSH_BUTTON, root=dialog))
    # The view shows the picture (an image, no longer an empty label).
    st.wait_for(lambda: not st.find_all(name="Logo", role=ROLE.DIALOG, showing=True), what="the file dialog closes")


def class_list(st):
    """The league's class list (a tree of rows)."""
    return st.find(name="Classes", role=ROLE.TREE, showing=True)


def cli(*args):
    r = subprocess.run([os.path.join(BIN_DIR, "varnaby-cli")] + list(args), capture_output=True, text=True)
    return r.returncode, r.stdout


def main():
    home = tempfile.mkdtemp(prefix="varnaby-league-")
    prepare_home(home)
    picture = os.path.join(home, "logo.png")
    subprocess.run(["convert", "-size", "120x80", "gradient:#c02020-#2040c0", "-fill", "white",
                    "-draw", "circle 60,40 60,15", picture], check=True)
    league_file = os.path.join(home, "leagues", "Winter Cup.league")

    # 1. A new league with an SPL class and an RTA class scored in points.
    with Station(pulse=True, home=home, keep_home=True) as st:
        st.wait_scan_done()
        st.press(st.find(name="New League", role=ROLE.PUSH_BUTTON, showing=True, timeout=20))
        w = wizard(st)
        st.set_text(st.find(name="League Caption", role=ROLE.TEXT, root=w), "Winter Cup")
        st.set_text(st.find(name="Referee", role=ROLE.TEXT, root=w), "A. Judge")
        pw = st.find(name="Password (optionsl)", role=ROLE.PASSWORD_TEXT, root=w)
        st.set_text(pw, "s3cret")
        browse_logo(st, picture)
        st.find(name="Logo", showing=True, timeout=10)
        expect(st.text(st.find(name="Scale: 0.25", role=ROLE.LABEL, root=w, showing=True)) == "Scale: 0.25",
               "the scale reads 0.25", st)
        choose(st, "Scaling Method", "Resize")
        choose(st, "Smoothing", "Lanzosh")
        st.screenshot("league-common-en")

        st.press(st.find(name="Classes", role=ROLE.PAGE_TAB))
        pick_mode(st, "SPL")
        choose(st, "Hybrid mode:", "none")
        st.set_text(st.find(name="Class Caption", role=ROLE.TEXT, root=w, showing=True), "Street")
        st.screenshot("league-spl-en")
        st.press(st.find(name="Add >>", role=ROLE.PUSH_BUTTON, showing=True))
        st.find(name="Street", root=class_list(st), timeout=5)

        pick_mode(st, "RTA")
        choose(st, "Show on main screen", "Points")
        st.find(name="Any", showing=True, timeout=5)  # the default points rules
        choose(st, "Hybrid mode:", "none")
        st.set_text(st.find(name="Class Caption", role=ROLE.TEXT, root=w, showing=True), "Sound")
        st.screenshot("league-rta-en")
        st.press(st.find(name="Add >>", role=ROLE.PUSH_BUTTON, showing=True))
        st.find(name="Sound", root=class_list(st), timeout=5)

        # A power class with four channels, looked at but not added.
        pick_mode(st, "PWR")
        choose(st, "Channels Count:", "4")
        labelled(st, "Hold 4")
        st.screenshot("league-pwr-en")

        st.press(st.find(name="Save", role=ROLE.PUSH_BUTTON, showing=True))
        st.wait_for(lambda: not st.find_all(name="League Wizard", role=ROLE.DIALOG, showing=True), what="the editor closes")
        st.find(name="Winter Cup", role=ROLE.PUSH_BUTTON, showing=True, timeout=10)
        expect("s3cret" not in st.log_tail(400), "the password is never logged", st)
        rc = st.stop()
        expect(rc == 0, "the station closes cleanly (rc %s)" % rc, st)

    rc, out = cli("league", "check", league_file)
    if rc != 0:
        raise AssertionError("league check failed: %s" % out)
    checked = json.loads(out)
    assert checked["caption"] == "Winter Cup" and checked["referee"] == "A. Judge", checked
    assert [(c["caption"], c["mode"], c["hybrid"]) for c in checked["classes"]] == [("Street", 2, 0), ("Sound", 3, 0)], checked
    rc, text = cli("league", "decrypt", league_file)
    doc = json.loads(text.rstrip("\r\n")[:-36])
    rta = doc["league-classes"][1]["class-params"]["rta-show-points"]
    assert rta["mode"] == "POINTS", rta
    rules = [(r["rta-ejection"], r["rta-mode-index"], r["rta-substraction"]) for r in rta["rta-ejections-array"]]
    assert rules == [(6, 8, 3), (4, 0, 3), (4, 2, 1)], rules
    assert "league-logo" in doc and "league-password" in doc and "s3cret" not in text, "logo and password digest stored"

    # 2. Editing: the "  Edit" menu, the password, a class moved up.
    with Station(pulse=True, home=home, keep_home=True) as st:
        st.wait_scan_done()
        button = st.find(name="Winter Cup", role=ROLE.PUSH_BUTTON, showing=True, timeout=20)
        click(button, "b3c")
        time.sleep(1)
        st.screenshot("league-menu-en")
        # "  Edit" is the menu's first entry: a person could click it; the
        # keyboard reaches it without knowing where the menu landed.
        key("Down")
        key("Return")
        auth = st.find(name="Authentication", role=ROLE.DIALOG, timeout=10)
        st.set_text(st.find(role=ROLE.PASSWORD_TEXT, root=auth), "s3cret")
        st.press(st.find(name="OK", role=ROLE.PUSH_BUTTON, root=auth))
        w = wizard(st)
        expect(st.text(st.find(name="League Caption", role=ROLE.TEXT, root=w)) == "Winter Cup", "the caption is filled in", st)
        st.press(st.find(name="Classes", role=ROLE.PAGE_TAB))
        classes = class_list(st)
        click(st.find(name="Sound", root=classes, showing=True))
        buttons = st.find(name="Class list buttons", showing=True)
        st.press(st.find(name="Up", role=ROLE.PUSH_BUTTON, root=buttons))
        time.sleep(0.5)
        st.screenshot("league-edit-en")
        st.press(st.find(name="Save", role=ROLE.PUSH_BUTTON, showing=True))
        st.wait_for(lambda: not st.find_all(name="League Wizard", role=ROLE.DIALOG, showing=True), what="the editor closes")
        expect(len(st.find_all(name="Winter Cup", role=ROLE.PUSH_BUTTON, showing=True)) == 1, "one button for the league", st)
        st.stop()
    rc, out = cli("league", "check", league_file)
    assert rc == 0, out
    assert [c["caption"] for c in json.loads(out)["classes"]] == ["Sound", "Street"], out
    assert sorted(os.listdir(os.path.join(home, "leagues"))) == ["Winter Cup.league"], os.listdir(os.path.join(home, "leagues"))

    # 3. The editor in Russian.
    prepare_home(home, language=1049)
    with Station(pulse=True, home=home, keep_home=True) as st:
        st.wait_scan_done()
        st.press(st.find(name="Новая лига", role=ROLE.PUSH_BUTTON, showing=True, timeout=20))
        w = wizard(st, "Мастер лиги")
        st.set_text(st.find(name="Название лиги", role=ROLE.TEXT, root=w), "Зимний кубок")
        st.set_text(st.find(name="Судья", role=ROLE.TEXT, root=w), "И. Судейкин")
        browse_logo(st, picture, browse="Обзор...")
        st.find(name="Logo", showing=True, timeout=10)
        st.screenshot("league-common-ru")
        st.press(st.find(name="Классы", role=ROLE.PAGE_TAB))
        pick_mode(st, "SPL")
        st.set_text(st.find(name="Название класса", role=ROLE.TEXT, root=w, showing=True), "Улица")
        st.screenshot("league-spl-ru")
        pick_mode(st, "RTA")
        choose(st, "Показывать на главном экране", "Баллы")
        st.find(name="Любой", showing=True, timeout=5)
        st.screenshot("league-rta-ru")
        pick_mode(st, "PWR")
        choose(st, "Число каналов:", "4")
        st.screenshot("league-pwr-ru")
        st.press(st.find(name="Отмена", role=ROLE.PUSH_BUTTON, showing=True))
        st.wait_for(lambda: not st.find_all(name="Мастер лиги", role=ROLE.DIALOG, showing=True), what="the editor closes")
        st.stop()
    subprocess.run(["rm", "-rf", home])
    return 0


if __name__ == "__main__":
    sys.exit(main())
