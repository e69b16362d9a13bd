"""The member forms as a referee meets them, through the accessibility tree,
over a real event database: "Add Member" adds two members (the second picked
from the member directory's list while typing), "Member details" gets a
result entered by hand through "Add success measure" and "Enter Data" (140.5
at 0 Hz stays a placeholder, at 45 Hz it is a result) and a comment; after a
restart of the host the corrections are still there. Screenshots: the form
with the directory list open, the details of a pair with a comment and a
placeholder row, and both statistics windows.

The forms are opened by a small test host (tests/e2e/hosts) over
$VARNABY_HOME's event database."""

import os
import shutil
import tempfile
import time

from station import ROLE, Station

CLASSES = ["--class", "SPL Pro", "--class", "SPL Street"]


def expect(cond, what, st):
    if not cond:
        raise AssertionError(what + "\n" + st.log_tail())


def dialog(st, title, timeout=10):
    return st.find(name=title, role=ROLE.DIALOG, timeout=timeout)


def gone(st, title):
    st.wait_for(lambda: not st.find_all(name=title, role=ROLE.DIALOG, showing=True), what=title + " closes")


def field(st, name, root):
    return st.find(name=name, role=ROLE.TEXT, root=root, showing=True)


def labelled(st, caption, root):
    """The box a label names (a drop-down's own name is the entry it shows)."""
    import pyatspi
    label = st.find(name=caption, role=ROLE.LABEL, root=root, showing=True)
    for rel in label.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_LABEL_FOR and rel.getNTargets() > 0:
            return rel.getTarget(0)
    raise AssertionError("the label %r names no box" % caption)


def click(acc):
    """A real mouse click in the middle of a control (drop-downs choose on a click)."""
    import pyatspi
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(e.x + e.width // 2, e.y + e.height // 2, "b1c")
    time.sleep(0.4)


def choose_class(st, form, entry):
    """Opens the class list and clicks the entry, as a person does."""
    combo = labelled(st, "Class", form)
    click(combo)
    click(st.find(name=entry, role=ROLE.LIST_ITEM, root=combo, showing=True, timeout=5))
    st.wait_for(lambda: combo.name == entry, timeout=5, what="the class shows " + entry)


def add_member(st, order, name, cls, car, twelves=None, shot=None):
    st.press(st.find(name="Add Member", role=ROLE.PUSH_BUTTON, showing=True))
    form = dialog(st, "Add Member")
    st.set_text(field(st, "Member #", form), order)
    st.set_text(field(st, "Name", form), name)
    if cls:
        choose_class(st, form, cls)
    st.set_text(field(st, "Car Number", form), car)
    if twelves is not None:
        st.set_text(field(st, "Speakers 12 inch", form), twelves)
        # The cone area follows the counts: two 12-inch drivers are 226 square inches.
        st.wait_for(lambda: st.text(field(st, "Cone area", form)) == "226", timeout=5, what="cone area 226")
    if shot:
        shot(form)
    st.press(st.find(name="Add", role=ROLE.PUSH_BUTTON, root=form))
    return form


def main():
    home = tempfile.mkdtemp(prefix="varnaby-home-")
    try:
        run(home)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def run(home):
    with Station(home=home, program="memberforms-host", args=CLASSES) as st:
        host = st.find(name="Member forms host", timeout=15)

        # A name without a class keeps the form open with the message.
        st.press(st.find(name="Add Member", role=ROLE.PUSH_BUTTON, showing=True))
        form = dialog(st, "Add Member")
        st.set_text(field(st, "Name", form), "Nobody")
        st.press(st.find(name="Add", role=ROLE.PUSH_BUTTON, root=form))
        msg = st.find(name="Empty class or name", role=ROLE.LABEL, timeout=10)
        box = msg.parent
        while box is not None and st.text(box) is not None and box.getRoleName() not in ("dialog", "alert"):
            box = box.parent
        st.press(st.find(name="OK", role=ROLE.PUSH_BUTTON, root=box))
        st.press(st.find(name="Cancel", role=ROLE.PUSH_BUTTON, root=form))
        gone(st, "Add Member")

        add_member(st, "7", "Ivan Petrov", "SPL Pro", "A123", twelves="2")
        gone(st, "Add Member")
        st.find(name="Ivan Petrov | SPL Pro | 0", role=ROLE.LIST_ITEM, root=host, timeout=10)

        # The second member: typing shows the directory; a look at it open.
        def directory_shot(form):
            st.set_text(field(st, "Name", form), "iv")
            st.find(name="Ivan Petrov (A123)", role=ROLE.LIST_ITEM, root=form, timeout=5)
            st.screenshot("memberforms-add-member-directory")
            st.set_text(field(st, "Name", form), "Olga Ivanova")
        add_member(st, "8", "Olga Ivanova", "SPL Pro", "B7", shot=directory_shot)
        gone(st, "Add Member")
        st.find(name="Olga Ivanova | SPL Pro | 0", role=ROLE.LIST_ITEM, root=host, timeout=10)

        # A result entered by hand for Olga (the selected, last added member).
        st.press(st.find(name="Member details", role=ROLE.PUSH_BUTTON, root=host))
        details = dialog(st, "Member details")
        st.find(name="Olga Ivanova, SPL Pro", role=ROLE.LABEL, root=details)
        st.press(st.find(name="Add success measure", role=ROLE.PUSH_BUTTON, root=details))
        for freq, still_fictive in (("0", True), ("45", False)):
            st.press(st.find(name="Enter Data", role=ROLE.PUSH_BUTTON, root=details, showing=True))
            edit = dialog(st, "Edit Result for Olga Ivanova")
            st.set_text(field(st, "SPL", edit), "140.5")
            st.set_text(field(st, "Frequency", edit), freq)
            st.press(st.find(name="Save", role=ROLE.PUSH_BUTTON, root=edit))
            gone(st, "Edit Result for Olga Ivanova")
            shown = st.find_all(name="Enter Data", role=ROLE.PUSH_BUTTON, root=details, showing=True)
            expect(bool(shown) == still_fictive, "Enter Data offered after %s Hz: %s" % (freq, bool(shown)), st)
        st.find(name="45 Hz", role=ROLE.LABEL, root=details, timeout=5)
        st.find(name="140 dB", role=ROLE.LABEL, root=details)
        comment = st.find(name="Comment text", role=ROLE.TEXT, root=details, showing=True)
        st.set_text(comment, "  entered from the paper sheet ")
        st.press(st.find(name="Comment", role=ROLE.PUSH_BUTTON, root=details, showing=True))
        st.wait_for(lambda: st.text(comment) == "entered from the paper sheet", timeout=5, what="the trimmed comment")
        st.press(st.find(name="Close", role=ROLE.PUSH_BUTTON, root=details))
        gone(st, "Member details")
        st.find(name="Olga Ivanova | SPL Pro | 1", role=ROLE.LIST_ITEM, root=host, timeout=10)

        # A pair at bracket level 1: two attempts added by hand, the first
        # entered for both members, the second left as a placeholder with a comment.
        st.press(st.find(name="Pair details", role=ROLE.PUSH_BUTTON, root=host))
        pair = dialog(st, "Member details")
        st.find(name="Ivan Petrov, SPL Pro - Olga Ivanova", role=ROLE.LABEL, root=pair)
        st.press(st.find(name="Add success measure", role=ROLE.PUSH_BUTTON, root=pair))
        st.find(name="1(2)", role=ROLE.LABEL, root=pair, timeout=5)
        st.press(st.find(name="Add success measure", role=ROLE.PUSH_BUTTON, root=pair))
        st.find(name="2(3)", role=ROLE.LABEL, root=pair, timeout=5)
        st.press(st.find_all(name="Enter Data", role=ROLE.PUSH_BUTTON, root=pair, showing=True)[0])
        for who, spl, freq in (("Ivan Petrov", "141.2", "40"), ("Olga Ivanova", "139,8", "41")):
            edit = dialog(st, "Edit Result for " + who)
            st.set_text(field(st, "SPL", edit), spl)
            st.set_text(field(st, "Frequency", edit), freq)
            st.press(st.find(name="Save", role=ROLE.PUSH_BUTTON, root=edit))
            gone(st, "Edit Result for " + who)
        st.find(name="141(dB)  140(dB)", role=ROLE.LABEL, root=pair, timeout=5)
        st.find(name="40(Hz)  41(Hz)", role=ROLE.LABEL, root=pair)
        comments = st.find_all(name="Comment text", role=ROLE.TEXT, root=pair, showing=True)
        expect(len(comments) == 2, "two rows with comment fields: %d" % len(comments), st)
        st.set_text(comments[1], "Re-run after a cable fault")
        st.press(st.find_all(name="Comment", role=ROLE.PUSH_BUTTON, root=pair, showing=True)[1])
        st.screenshot("memberforms-pair-details")
        st.press(st.find(name="Close", role=ROLE.PUSH_BUTTON, root=pair))
        gone(st, "Member details")

        st.press(st.find(name="Statistics", role=ROLE.PUSH_BUTTON, root=host))
        stats = dialog(st, "Statistics")
        st.find(name="Total members count", root=stats, timeout=5)
        st.screenshot("memberforms-statistics")
        st.press(st.find(name="Close", role=ROLE.PUSH_BUTTON, root=stats))
        gone(st, "Statistics")

        st.press(st.find(name="Standings", role=ROLE.PUSH_BUTTON, root=host))
        standing = dialog(st, "Statistic")
        st.find(name="Print Olga Ivanova", role=ROLE.CHECK_BOX, root=standing)
        st.press(st.find(name="Select All", role=ROLE.CHECK_BOX, root=standing))
        tick = st.find(name="Print Ivan Petrov", role=ROLE.CHECK_BOX, root=standing)
        import pyatspi
        st.wait_for(lambda: tick.getState().contains(pyatspi.STATE_CHECKED), timeout=5, what="Select All ticks every row")
        st.screenshot("memberforms-standings")
        st.press(st.find(name="Close", role=ROLE.PUSH_BUTTON, root=standing))
        gone(st, "Statistic")

    # After a restart the corrections come back from the database file.
    with Station(home=home, program="memberforms-host", args=CLASSES) as st:
        host = st.find(name="Member forms host", timeout=15)
        st.find(name="Olga Ivanova | SPL Pro | 1", role=ROLE.LIST_ITEM, root=host, timeout=10)
        st.press(st.find(name="Member details", role=ROLE.PUSH_BUTTON, root=host))
        details = dialog(st, "Member details")
        st.find(name="45 Hz", role=ROLE.LABEL, root=details, timeout=5)
        comment = st.find(name="Comment text", role=ROLE.TEXT, root=details, showing=True)
        expect(st.text(comment) == "entered from the paper sheet", "comment after restart: %r" % st.text(comment), st)
        st.press(st.find(name="Close", role=ROLE.PUSH_BUTTON, root=details))
    print("member forms: ok")


if __name__ == "__main__":
    main()
