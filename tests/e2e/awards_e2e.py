"""The award designer as an organiser meets it, through the accessibility
tree: "Award Wizard" on the start page, a background picture through the file
dialog, an item drawn with the mouse as a rubber band, its custom text typed,
"Save" through the file dialog. The saved template is read back with
`varnaby-cli award dump` (background and item present) and rendered with
`award render` (the text is in the PDF). Screenshot: the designer with a
background and a selected item."""

import json
import os
import subprocess
import sys
import tempfile
import time

from station import BIN_DIR, ROLE, Station


def prepare_home(home):
    with open(os.path.join(home, "devsettings.ini"), "w") as f:
        f.write("[ModeOfDevices]\ndevice0=1\n\n[conf]\ndeviceNum=1\n")
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("[Settings]\ntamsel_wifi=0\n")


def expect(cond, what, st):
    if not cond:
        raise AssertionError(what + "\n" + st.log_tail())


def mouse(x, y, kind):
    import pyatspi
    pyatspi.Registry.generateMouseEvent(int(x), int(y), kind)
    time.sleep(0.25)


def file_dialog(st, title, path, button):
    dialog = st.find(name=title, role=ROLE.DIALOG, timeout=10)
    st.set_text(st.find(name="File name:", role=ROLE.TEXT, root=dialog), path)
    time.sleep(0.3)
    st.press(st.find(name=button, role=ROLE.PUSH_BUTTON, root=dialog))
    st.wait_for(lambda: not st.find_all(name=title, role=ROLE.DIALOG, showing=True), what="the file dialog closes")


def cli(*args):
    r = subprocess.run([os.path.join(BIN_DIR, "varnaby-cli")] + list(args), capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


def main():
    import pyatspi
    home = tempfile.mkdtemp(prefix="varnaby-awards-")
    prepare_home(home)
    picture = os.path.join(home, "paper.png")
    subprocess.run(["convert", "-size", "420x594", "gradient:#fff3c4-#f0a040", "-stroke", "#6d4c41",
                    "-strokewidth", "8", "-fill", "none", "-draw", "rectangle 20,20 400,574", picture], check=True)
    saved = os.path.join(home, "templates", "gold.awt")

    with Station(pulse=True, home=home, keep_home=True) as st:
        st.wait_scan_done()
        st.press(st.find(name="Award Wizard", role=ROLE.PUSH_BUTTON, showing=True, timeout=20))
        w = st.find(name="Award Wizard", role=ROLE.DIALOG, timeout=15)
        status = st.find(name="Mode: Select", role=ROLE.LABEL, root=w, timeout=10)
        expect(st.text(status) == "Mode: Select", "the designer starts in select mode", st)

        st.press(st.find(name="Add BackGround", role=ROLE.PUSH_BUTTON, root=w))
        file_dialog(st, "Add BackGround", picture, "Open")
        st.find(name='For background scaling use "Shift + MouseWheel"', role=ROLE.LABEL, root=w, timeout=10)

        # A rubber band over the upper part of the page.
        st.press(st.find(name="Add Item", role=ROLE.PUSH_BUTTON, root=w))
        st.find(name="Mode: Add object", role=ROLE.LABEL, root=w, timeout=5)
        page = st.find(name="Award Page", root=w, timeout=5)
        e = page.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x0, y0 = e.x + e.width * 0.15, e.y + e.height * 0.12
        x1, y1 = e.x + e.width * 0.85, e.y + e.height * 0.22
        mouse(x0, y0, "abs")
        mouse(x0, y0, "b1p")
        mouse((x0 + x1) / 2, (y0 + y1) / 2, "abs")
        mouse(x1, y1, "abs")
        mouse(x1, y1, "b1r")
        st.find(name="Mode: Select", role=ROLE.LABEL, root=w, timeout=5)
        panel = st.find(name="Item Property", root=w, showing=True, timeout=5)
        st.set_text(st.find(name="Custom Text", role=ROLE.TEXT, root=panel), "Champion")
        width = st.text(st.find(name="Width", role=ROLE.TEXT, root=panel))
        expect(int(width) > 1000, "the item spans most of the page width (%s)" % width, st)
        time.sleep(0.5)
        print("designer shot:", st.screenshot("awards-designer"))

        st.press(st.find(name="Save", role=ROLE.PUSH_BUTTON, root=w))
        file_dialog(st, "Save", saved, "Save")
        st.wait_for(lambda: os.path.exists(saved), what="the template is written")

        rc, out, err = cli("award", "dump", saved)
        expect(rc == 0, "dump reads the template: " + err, st)
        d = json.loads(out)
        expect(d["background"] == {"width": 420, "height": 594}, "the background is saved: %r" % d["background"], st)
        expect(len(d["Items"]) == 1 and d["Items"][0]["ItemText"] == "Champion" and d["Items"][0]["ItemType"] == 6,
               "the item is saved: %r" % d["Items"], st)
        pdf = os.path.join(home, "gold.pdf")
        rc, out, err = cli("award", "render", saved, "--pdf", pdf)
        expect(rc == 0 and json.loads(out) == {"pages": 1}, "render: " + err, st)
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
        expect("Champion" in text, "the PDF holds the text: %r" % text, st)
    print("awards e2e passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
