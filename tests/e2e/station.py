"""End-to-end harness: the real station under Xvfb, driven through AT-SPI.

Run a test as

    /usr/bin/python3 tests/e2e/station.py tests/e2e/<name>_e2e.py

(CTest does this for every tests/e2e/*_e2e.py). The runner starts a virtual
X display, a private D-Bus session and the accessibility bus, then runs the
test file in that environment. A test uses `Station`:

    from station import Station, ROLE
    with Station() as st:                      # temporary VARNABY_HOME
        st.press("SPL")                        # a push button by its name
        lbl = st.find(role=ROLE.LABEL, name="STOP!")
        st.screenshot("spl-page")              # PNG under $VARNABY_E2E_SHOTS

Everything is found by accessible role and name, as a screen reader sees
the window. pyatspi is imported only inside the test process, after the
runner has set DBUS_SESSION_BUS_ADDRESS and DISPLAY.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
BIN_DIR = os.environ.get("VARNABY_BIN_DIR") or os.path.join(SOURCE_DIR, "build", "bin")


# --------------------------------------------------------------------------
# The runner (outside the test process)

def _start_xvfb(screens):
    """Starts Xvfb on a free display; returns (process, ':N')."""
    r, w = os.pipe()
    args = ["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-noreset"]
    if len(screens) > 1:
        args.append("+xinerama")
    for i, geo in enumerate(screens):
        args += ["-screen", str(i), geo]
    proc = subprocess.Popen(args, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    num = b""
    deadline = time.time() + 20
    while time.time() < deadline:
        ch = os.read(r, 1)
        if not ch or ch == b"\n":
            break
        num += ch
    os.close(r)
    if not num:
        proc.kill()
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + num.decode()


def run(test_file, extra_args):
    screens = os.environ.get("VARNABY_E2E_SCREENS", "1920x1080x24").split(",")
    procs = []
    tmp = tempfile.mkdtemp(prefix="varnaby-e2e-")
    try:
        xvfb, display = _start_xvfb(screens)
        procs.append(xvfb)
        env = dict(os.environ)
        env["DISPLAY"] = display
        env.pop("WAYLAND_DISPLAY", None)
        env["XDG_RUNTIME_DIR"] = os.path.join(tmp, "runtime")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        procs.append(dbus)
        env["DBUS_SESSION_BUS_ADDRESS"] = dbus.stdout.readline().decode().strip()
        atspi = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        procs.append(atspi)
        time.sleep(0.5)
        env["PYTHONPATH"] = HERE + os.pathsep + env.get("PYTHONPATH", "")
        env.setdefault("VARNABY_E2E_SHOTS", os.path.join(tempfile.gettempdir(), "varnaby-shots"))
        test = subprocess.run([sys.executable, test_file] + extra_args, env=env)
        return test.returncode
    finally:
        for p in reversed(procs):
            try:
                p.terminate()
                p.wait(timeout=5)
            except Exception:
                p.kill()
        shutil.rmtree(tmp, ignore_errors=True)


# --------------------------------------------------------------------------
# Inside the test process

class _Roles:
    """Role constants by their pyatspi names, filled on first use."""

    def __getattr__(self, name):
        import pyatspi
        return getattr(pyatspi, "ROLE_" + name)


ROLE = _Roles()


class NotFound(AssertionError):
    pass


def _name(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def _role(acc):
    try:
        return acc.getRole()
    except Exception:
        return None


def text_of(acc):
    """What a field shows: its text (editable or label text), else its name."""
    try:
        t = acc.queryText()
        s = t.getText(0, t.characterCount)
        if s:
            return s
    except Exception:
        pass
    return _name(acc)


def walk(acc, depth=0, max_depth=60):
    """Every descendant of acc (depth first), acc included."""
    if acc is None or depth > max_depth:
        return
    yield acc
    try:
        n = acc.childCount
    except Exception:
        return
    for i in range(n):
        try:
            c = acc.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(c, depth + 1, max_depth)


class Station:
    """The real `varnaby` process with a temporary station directory."""

    def __init__(self, args=(), home=None, env=None, pulse=False, keep_home=False, program="varnaby"):
        self.program = program  # a test host built beside the station may stand in for it
        self.args = list(args)
        self._own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="varnaby-home-")
        self.keep_home = keep_home
        self.extra_env = dict(env or {})
        self.pulse = pulse
        self.pulse_dir = None
        self.proc = None
        self.started = 0.0
        self._app = None
        self.log_path = os.path.join(self.home, "station-stderr.log")

    # -- process --------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start_pulse(self):
        """A private sound server with the test meter (see scripts/pulse-test-server)."""
        self.pulse_dir = tempfile.mkdtemp(prefix="varnaby-pulse-")
        out = subprocess.run([os.path.join(SOURCE_DIR, "scripts", "pulse-test-server"), "start", self.pulse_dir],
                             check=True, capture_output=True, text=True).stdout.strip().splitlines()
        self.extra_env["PULSE_SERVER"] = out[-1]
        return out[-1]

    def start(self, timeout=30):
        if self.pulse and not self.pulse_dir:
            self.start_pulse()
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "VARNABY_HOME": self.home,
        })
        env.update(self.extra_env)
        self._log = open(self.log_path, "ab")
        self.proc = subprocess.Popen([os.path.join(BIN_DIR, self.program)] + self.args, env=env,
                                     stdout=self._log, stderr=self._log)
        self.started = time.time()
        self._app = None
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("the station exited with %s; log: %s" % (self.proc.returncode, self.log_tail()))
            app = self._find_app()
            if app is not None and app.childCount > 0:
                self._app = app
                self.wait_scan_done()
                return self
            time.sleep(0.2)
        raise RuntimeError("the station did not show up on the accessibility bus; log: " + self.log_tail())

    def _find_app(self):
        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            try:
                if a is not None and a.get_process_id() == self.proc.pid:
                    return a
            except Exception:
                continue
        return None

    def wait_scan_done(self, appear=2.0, timeout=30):
        """The device scan at start blocks the window for a few seconds (its
        "Scanning..." notice, "Поиск..." in Russian, is up meanwhile); presses
        sent then may get no reply. Waits for the notice to come and go."""
        import pyatspi

        def scanning():
            for i in range(self.app.childCount):
                w = self.app.getChildAtIndex(i)
                try:
                    if w is not None and w.name in ("Scanning...", "Поиск...") and w.getState().contains(pyatspi.STATE_SHOWING):
                        return True
                except Exception:
                    continue
            return False

        t0 = time.time()
        seen = False
        while time.time() - t0 < appear and not seen:
            seen = scanning()
            time.sleep(0.1)
        t0 = time.time()
        while seen and time.time() - t0 < timeout and scanning():
            time.sleep(0.2)
        time.sleep(0.3)

    def stop(self, timeout=15):
        """SIGTERM (the station's orderly close) and wait; returns the exit code."""
        rc = None
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                rc = self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                rc = self.proc.wait()
        elif self.proc:
            rc = self.proc.returncode
        if self.pulse_dir:
            subprocess.run([os.path.join(SOURCE_DIR, "scripts", "pulse-test-server"), "stop", self.pulse_dir],
                           capture_output=True)
            shutil.rmtree(self.pulse_dir, ignore_errors=True)
            self.pulse_dir = None
        if self._own_home and not self.keep_home:
            shutil.rmtree(self.home, ignore_errors=True)
        return rc

    def log_tail(self, n=40):
        try:
            with open(self.log_path, "rb") as f:
                return b"\n".join(f.read().splitlines()[-n:]).decode("utf-8", "replace")
        except OSError:
            return ""

    # -- finding --------------------------------------------------------
    @property
    def app(self):
        if self._app is None:
            self._app = self._find_app()
        return self._app

    def find_all(self, name=None, role=None, root=None, contains=False, showing=None):
        out = []
        for acc in walk(root or self.app):
            if role is not None and _role(acc) != role:
                continue
            if name is not None:
                n = _name(acc)
                if (name not in n) if contains else (n != name):
                    continue
            if showing is not None:
                try:
                    import pyatspi
                    if acc.getState().contains(pyatspi.STATE_SHOWING) != showing:
                        continue
                except Exception:
                    continue
            out.append(acc)
        return out

    def find(self, name=None, role=None, root=None, contains=False, timeout=10, showing=None):
        """The first match, waiting up to `timeout` seconds for it to appear."""
        deadline = time.time() + timeout
        while True:
            found = self.find_all(name=name, role=role, root=root, contains=contains, showing=showing)
            if found:
                return found[0]
            if time.time() >= deadline:
                raise NotFound("no %s named %r; station log:\n%s" % (role, name, self.log_tail()))
            time.sleep(0.2)

    def wait_for(self, predicate, timeout=10, what="condition"):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if predicate():
                    return True
            except Exception:
                pass
            time.sleep(0.2)
        raise AssertionError("timed out waiting for %s; station log:\n%s" % (what, self.log_tail()))

    # -- acting ---------------------------------------------------------
    def press(self, name_or_acc, role=None, timeout=10):
        """Presses a button (its first action), found by name unless given."""
        acc = name_or_acc
        if isinstance(name_or_acc, str):
            acc = self.find(name=name_or_acc, role=role if role is not None else ROLE.PUSH_BUTTON, timeout=timeout)
        try:
            acc.queryAction().doAction(0)
        except Exception as e:  # the station was busy (a device scan): the press is still delivered
            if "reply" not in str(e):
                raise
            time.sleep(0.5)
        return acc

    def set_text(self, acc, text):
        acc.queryEditableText().setTextContents(text)

    def text(self, acc):
        return text_of(acc)

    def dump(self, root=None, max_lines=400):
        """The tree as indented "role 'name'" lines, for debugging a test."""
        lines = []

        def rec(a, d):
            if len(lines) >= max_lines or a is None:
                return
            try:
                lines.append("  " * d + "%s %r" % (a.getRoleName(), _name(a)))
                for i in range(a.childCount):
                    rec(a.getChildAtIndex(i), d + 1)
            except Exception:
                pass

        rec(root or self.app, 0)
        return "\n".join(lines)

    def screenshot(self, stem):
        """The whole virtual screen as $VARNABY_E2E_SHOTS/<stem>.png (after the splash has gone)."""
        wait = 5.6 - (time.time() - self.started)
        if wait > 0:
            time.sleep(wait)
        time.sleep(0.3)  # let the last repaint reach the screen
        shots = os.environ.get("VARNABY_E2E_SHOTS") or tempfile.gettempdir()
        os.makedirs(shots, exist_ok=True)
        path = os.path.join(shots, stem + ".png")
        subprocess.run(["import", "-window", "root", path], check=True, capture_output=True)
        return path


def feed_tone(pulse_dir, freq=50.0, amplitude=8000, seconds=30.0, rate=22050, fifo="orma_u1.fifo"):
    """Writes a sine into a pipe source of the private sound server from a background
    thread, without blocking when nothing records. Returns the thread's stop function."""
    import math
    import struct
    import threading
    stop = threading.Event()

    def writer():
        path = os.path.join(pulse_dir, fifo)
        fd = None
        n = 0
        chunk = rate // 20
        t_end = time.time() + seconds
        while not stop.is_set() and time.time() < t_end:
            if fd is None:
                try:
                    fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    time.sleep(0.05)
                    continue
            data = b"".join(struct.pack("<h", int(amplitude * math.sin(2 * math.pi * freq * (n + i) / rate)))
                            for i in range(chunk))
            try:
                os.write(fd, data)
                n += chunk
            except BlockingIOError:
                pass
            except OSError:
                os.close(fd)
                fd = None
            time.sleep(0.045)
        if fd is not None:
            os.close(fd)

    th = threading.Thread(target=writer, daemon=True)
    th.start()

    def halt():
        stop.set()
        th.join(timeout=2)
    return halt


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: station.py TEST.py [args]", file=sys.stderr)
        sys.exit(2)
    sys.exit(run(sys.argv[1], sys.argv[2:]))
