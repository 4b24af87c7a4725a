#!/usr/bin/env python3
"""End-to-end tests of the result table's work with the desktop: Return,
Ctrl+Return, Ctrl+C, dragging rows out, dropping a folder in and
"Öffnen mit…", against stand-ins: xdg-open on PATH, a file manager on a
private session bus (dbus-daemon), a drop target and a drag source
(stand_in_desktop, named by TRAWLIX_STAND_IN). The clipboard is read back
with xclip; the URIs expected are made with Python's own quoting.

Usage: e2e_desktop.py PROGRAM TEST
"""

import os
import shutil
import subprocess
import sys
import time
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import harness  # noqa: E402
from harness import Failure, check  # noqa: E402
from e2e_tests import close_and_read_last_dir, found_by_find, lines_of  # noqa: E402

STAND_IN = os.environ.get("TRAWLIX_STAND_IN", "")
SAFE = "/-._~!$&'()*+,;=:@"


def uri(path):
    return "file://" + urllib.parse.quote(os.fsencode(path), safe=SAFE)


def make_file(path, data=b"x"):
    path = os.fsencode(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


class Desktop:
    """The stand-ins of one session: a bin folder on PATH with an xdg-open
    that records its arguments, a private session bus, and the programs
    started on it."""

    def __init__(self, s):
        self.s = s
        self.bin = s.tmp / "bin"
        self.bin.mkdir()
        self.opened = s.tmp / "xdg-open.log"
        script = self.bin / "xdg-open"
        script.write_text(f"#!/bin/sh\nprintf '%s\\0' \"$@\" >> '{self.opened}'\n")
        script.chmod(0o755)
        self.procs = []
        check(shutil.which("dbus-daemon"), "dbus-daemon is not installed (scripts/setup.sh installs it)")
        check(STAND_IN and os.access(STAND_IN, os.X_OK), f"no stand-in program: {STAND_IN!r}")
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                          f"--address=unix:path={s.tmp / 'bus'}"])
        self.address = bus.stdout.readline().decode().strip()
        check(self.address.startswith("unix:"), f"dbus-daemon said {self.address!r}")

    def env(self):
        return {"PATH": f"{self.bin}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                "DBUS_SESSION_BUS_ADDRESS": self.address}

    def start(self, argv):
        env = dict(os.environ, DISPLAY=self.s.display, DBUS_SESSION_BUS_ADDRESS=getattr(self, "address", ""),
                   QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=str(self.s.runtime))
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=env, preexec_fn=harness._die_with_parent)
        self.procs.append(p)
        return p

    def stand_in(self, *args):
        p = self.start([STAND_IN, *map(str, args)])
        check(p.stdout.readline().strip() == b"ready", f"the stand-in {args[0]} did not start")
        return p

    def stop(self):
        for p in reversed(self.procs):
            harness._stop_process(p)

    def opened_paths(self):
        data = self.opened.read_bytes() if self.opened.exists() else b""
        return [e for e in data.split(b"\0") if e]


def with_desktop(test):
    def run(s):
        d = Desktop(s)
        try:
            test(s, d)
        finally:
            d.stop()
    return run


def start(s, d, **kw):
    return s.start(extra_env=d.env(), **kw)


def search(s, p):
    s.keys(p.window, "alt+s")
    s.expect_no_dialog(p, "the search")


def sort_by_name(s, p):
    s.grid_focus(p)
    s.context_menu(p, 2)
    s.expect_no_dialog(p, "sorting by name")


def select_row(s, p, row):
    """Highlights data row `row`: a click on the first row, Down for the
    others."""
    s.click(p.window, *row_point(s, p, 1))
    p.wait_idle()
    if row > 1:
        s.keys(p.window, *(["Down"] * (row - 1)))
    p.wait_idle()


def clipboard(s, target):
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target],
                       env=dict(os.environ, DISPLAY=s.display), capture_output=True, timeout=10)
    check(r.returncode == 0, f"xclip could not read {target}: {r.stderr.decode(errors='replace')}")
    return r.stdout


@with_desktop
def test_keys(s, d):
    """Return opens the highlighted file through xdg-open, with its bytes."""
    name = make_file(os.fsencode(s.tree) + b"/mit Leer\xe4zeichen #1.txt")
    p = start(s, d)
    search(s, p)
    select_row(s, p, 1)
    s.keys(p.window, "Return")
    s.wait_for("xdg-open to be called", d.opened_paths, p)
    check(d.opened_paths() == [name], f"xdg-open got {d.opened_paths()}, expected {[name]}")
    s.expect_no_dialog(p, "Return")
    # Gone since the search: the double-click's message, xdg-open not called.
    os.unlink(name)
    s.keys(p.window, "Return")
    s.answer_message(p, "Fehler")
    check(len(d.opened_paths()) == 1, "xdg-open was called for a file that is gone")


@with_desktop
def test_copy(s, d):
    """Ctrl+C: the selected files as a file manager pastes them; Ctrl+Shift+C
    the paths alone."""
    a = make_file(os.fsencode(s.tree) + b"/a tab\there%.txt")
    b = make_file(os.fsencode(s.tree) + b"/b \xff\xfe#.bin")
    make_file(s.tree / "c.txt")
    p = start(s, d)
    search(s, p)
    sort_by_name(s, p)
    select_row(s, p, 1)
    s.keys(p.window, "shift+Down", "ctrl+c")
    p.wait_idle()
    if not shutil.which("xclip"):
        raise Failure("xclip is not installed (scripts/setup.sh installs it)")
    targets = clipboard(s, "TARGETS").decode().split()
    for t in ("text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING"):
        check(t in targets, f"the clipboard offers {targets}, without {t}")
    expected = f"{uri(a)}\r\n{uri(b)}\r\n".encode()
    check(clipboard(s, "text/uri-list") == expected,
          f"text/uri-list is {clipboard(s, 'text/uri-list')!r}, expected {expected!r}")
    expected = f"copy\n{uri(a)}\n{uri(b)}".encode()
    check(clipboard(s, "x-special/gnome-copied-files") == expected,
          f"x-special/gnome-copied-files is {clipboard(s, 'x-special/gnome-copied-files')!r}")
    text = clipboard(s, "UTF8_STRING")
    check(text == a + b"\n" + b.replace(b"\xff\xfe", "\ufffd\ufffd".encode()),
          f"the text is {text!r}")

    s.keys(p.window, "ctrl+shift+c")
    p.wait_idle()
    targets = clipboard(s, "TARGETS").decode().split()
    check("text/uri-list" not in targets and "UTF8_STRING" in targets,
          f"after Ctrl+Shift+C the clipboard offers {targets}")
    check(clipboard(s, "UTF8_STRING").startswith(a + b"\n"), "Ctrl+Shift+C copied no paths")


@with_desktop
def test_show_in_folder(s, d):
    """Ctrl+Return asks the file manager on the session bus; without one, or
    when it does not answer, the folder opens; the window never waits."""
    f = make_file(os.fsencode(s.tree) + b"/sub dir/da\xdfist #x.txt")
    calls = s.tmp / "show-items.log"
    fm = d.stand_in("file-manager", calls)
    p = start(s, d)
    search(s, p)
    select_row(s, p, 1)
    s.keys(p.window, "ctrl+Return")
    s.wait_for("the file manager to be asked", calls.exists, p)
    check(calls.read_bytes() == (uri(f) + "\n").encode(),
          f"ShowItems got {calls.read_bytes()!r}, expected {uri(f)!r}")
    check(d.opened_paths() == [], f"xdg-open was called too: {d.opened_paths()}")
    s.expect_no_dialog(p, "Ctrl+Return")

    # No file manager on the bus: the folder through xdg-open.
    harness._stop_process(fm)
    s.keys(p.window, "ctrl+Return")
    folder = os.path.dirname(f) + b"/"
    s.wait_for("xdg-open to open the folder", d.opened_paths, p)
    check(d.opened_paths() == [folder], f"xdg-open got {d.opened_paths()}, expected {[folder]}")

    # A file manager that never answers: the window goes on at once, and the
    # folder opens after the time-out.
    d.stand_in("file-manager", s.tmp / "mute.log", "mute")
    s.keys(p.window, "ctrl+Return")
    s.keys(p.window, "ctrl+c")
    check(clipboard(s, "text/uri-list") == f"{uri(f)}\r\n".encode(), "Ctrl+C did not work meanwhile")
    # A window that waited for the answer would have opened the folder
    # before it got to the copy.
    check(len(d.opened_paths()) == 1, "the folder opened before Ctrl+C was handled: the window waited")
    s.wait_for("xdg-open after the time-out", lambda: len(d.opened_paths()) == 2, p)
    check(d.opened_paths()[1] == folder, f"xdg-open got {d.opened_paths()}")


def row_point(s, p, row):
    """A point on data row `row` of the table (the window's coordinates):
    below the header, in the name column."""
    return 209 + 314 + 60, 24 + 16 * (row - 1) + 8


def drag(s, window, start, target_window, end):
    s.x("xdotool", "mousemove", "--window", str(window), str(start[0]), str(start[1]))
    s.x("xdotool", "mousedown", "1")
    for i in range(1, 6):
        s.x("xdotool", "mousemove", "--window", str(window), str(start[0] + 4 * i), str(start[1] + 2 * i))
        time.sleep(0.05)
    for _ in range(4):
        s.x("xdotool", "mousemove", "--window", str(target_window), str(end[0]), str(end[1]))
        time.sleep(0.2)
    s.x("xdotool", "mouseup", "1")


@with_desktop
def test_drag(s, d):
    """Rows dragged to another program bring their URIs and paths."""
    f = make_file(os.fsencode(s.tree) + b"/zu ziehen \xfc.txt")
    out = s.tmp / "dropped"
    p = start(s, d)
    search(s, p)
    select_row(s, p, 1)
    d.stand_in("drop-target", out)
    target = s.wait_for("the drop target", lambda: s.find_windows("Ablage"), p)[0]
    drag(s, p.window, row_point(s, p, 1), target, (70, 70))
    s.wait_for("the drop", out.exists, p)
    record = out.read_bytes()
    check(b"text/uri-list\t" in record and (uri(f) + "\r\n").encode() in record,
          f"the drop brought {record!r}")
    check(b"x-special/gnome-copied-files\t" in record, f"the drop brought {record!r}")
    check(os.path.exists(f), "the dragged file moved")


@with_desktop
def test_drop(s, d):
    """A folder dropped on the window becomes the search location, as the
    command line's folder does; a file dropped is told and changes
    nothing."""
    target = s.tree / "Ziel Ordner"
    make_file(target / "innen.txt")
    make_file(target / "tiefer" / "noch.txt")
    plain = make_file(s.tree / "draußen.txt")
    out = s.tmp / "out"
    out.mkdir()
    folder_list = s.tmp / "folder.list"
    folder_list.write_bytes(f"{uri(target)}\r\n".encode())
    source = d.stand_in("drag-source", folder_list)
    p = start(s, d)
    src = s.wait_for("the drag source", lambda: s.find_windows("Quelle"), p)[0]
    drag(s, src, (70, 70), p.window, (100, 200))  # on the folder tree
    p.wait_idle()
    harness._stop_process(source)
    s.expect_no_dialog(p, "the drop of a folder")
    search(s, p)
    listed = lines_of(s.save_through_dialog(p, "alt+d", out / "liste.txt"), "the list file")
    check(sorted(listed) == sorted(found_by_find(target)),
          f"after the drop the search listed {sorted(listed)}, find lists {sorted(found_by_find(target))}")

    file_list = s.tmp / "file.list"
    file_list.write_bytes(f"{uri(plain)}\r\n".encode())
    source = d.stand_in("drag-source", file_list)
    src = s.wait_for("the drag source", lambda: s.find_windows("Quelle"), p)[0]
    drag(s, src, (70, 70), p.window, (400, 300))  # on the table
    s.answer_message(p, "Warnung")
    harness._stop_process(source)
    check(close_and_read_last_dir(s, p) == str(target),
          "the drop of a file moved the tree")


@with_desktop
def test_open_with(s, d):
    """"Öffnen mit…" lists the application of a test desktop entry for the
    file's type and starts it with the file."""
    f = make_file(os.fsencode(s.tree) + b"/notiz \xe4.txt", b"hello\n")
    ran = s.tmp / "viewer.log"
    viewer = d.bin / "test-viewer"
    viewer.write_text(f"#!/bin/sh\nprintf '%s\\0' \"$@\" > '{ran}.tmp'\nmv '{ran}.tmp' '{ran}'\n")
    viewer.chmod(0o755)
    apps = s.home / "data" / "applications"
    apps.mkdir(parents=True)
    (apps / "test-viewer.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Testbetrachter\n"
        f"Exec={viewer} --ansicht %f\nMimeType=text/plain;\n")
    (apps / "mimeapps.list").write_text("[Default Applications]\ntext/plain=test-viewer.desktop\n")
    p = start(s, d)
    search(s, p)
    select_row(s, p, 1)
    # The sort entries, then Öffnen, Im Ordner anzeigen, Pfad kopieren,
    # Öffnen mit… (its submenu opens with Right; the first is the default).
    s.keys(p.window, "Menu")
    p.wait_idle()
    s.x("xdotool", "key", "--delay", "60", *(["Down"] * 9), "Right")
    p.wait_idle()
    s.x("xdotool", "key", "--delay", "60", "Return")
    s.wait_for("the test viewer to start", ran.exists, p)
    check(ran.read_bytes() == b"--ansicht\0" + f + b"\0", f"the viewer got {ran.read_bytes()!r}")


TESTS = {
    "keys": test_keys,
    "copy": test_copy,
    "show_in_folder": test_show_in_folder,
    "drag": test_drag,
    "drop": test_drop,
    "open_with": test_open_with,
}

if __name__ == "__main__":
    harness.run(TESTS)
