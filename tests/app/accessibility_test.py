#!/usr/bin/python3
"""Each edition's window as a screen reader meets it, through the desktop's accessibility bus.

Runs under a private session bus (dbus-run-session) on a private X display; starts the window
(qivo_accessibility_host) with Qt's accessibility bridge on, walks its tree with pyatspi and
works it with the actions a screen reader offers:
- every button, check box, combo box and slider that shows has a name: at the start, after a
  scan (the rows), in the confirmation, in the history sheet, in a group's workspace and in the
  preview sheet;
- "Press" does what a click does: it scans, checks a row, reveals it, moves it to the Trash,
  opens the history, opens a group, adds a file, converts, opens the preview sheet and closes it;
  and pickers open their menus.

Usage: accessibility_test.py HOST cleaner|converter
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import pyatspi

CONTROLS = {"push button", "check box", "combo box", "slider", "toggle button"}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(condition, what, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = condition()
        if found:
            return found
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def role(node):
    try:
        return node.getRoleName()
    except Exception:  # the object went away while the tree was walked
        return ""


def showing(node):
    try:
        states = node.getState()
        return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def walk(node):
    """Every object below `node` that shows, depth first."""
    found = []
    try:
        children = list(node)
    except Exception:
        return found
    for child in children:
        if child is None or not showing(child):
            continue
        found.append(child)
        found.extend(walk(child))
    return found


def tree(node, depth=0):
    """The tree as text, for the report of a failure."""
    lines = []
    for child in walk_children(node):
        lines.append("  " * depth + f"{role(child)} '{child.name}' '{child.description}'")
        lines.extend(tree(child, depth + 1))
    return lines


def walk_children(node):
    try:
        return [child for child in node if child is not None and showing(child)]
    except Exception:
        return []


def controls(app):
    return [node for node in walk(app) if role(node) in CONTROLS]


def named(app, kind, name):
    for node in walk(app):
        if role(node) == kind and node.name == name:
            return node
    return None


def find(app, kind, name, timeout=60):
    return wait_for(lambda: named(app, kind, name), f"{kind} '{name}'", timeout)


def press(node):
    action = node.queryAction()
    for index in range(action.nActions):
        if action.getName(index) == "Press":
            check(action.doAction(index), f"Press on '{node.name}' was refused")
            return
    raise Failure(f"'{node.name}' offers no Press action")


def entries(app):
    return [node for node in walk(app) if role(node) in ("menu item", "list item")]


def choose(app, picker, entry):
    """Opens `picker` with Press and presses its entry named `entry`."""
    press(picker)
    item = wait_for(lambda: next((node for node in entries(app) if node.name == entry), None),
                    f"'{entry}' in the menu of '{picker.name}'")
    all_named(app, f"with the menu of '{picker.name}' open")
    check(all(node.name for node in entries(app)), "every entry of the menu has a name")
    press(item)
    wait_for(lambda: picker.description == entry, f"'{entry}' chosen in '{picker.name}'")
    wait_for(lambda: not any(node.name == entry for node in entries(app)), "the menu to close")


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def all_named(app, where):
    nameless = [f"{role(node)} (description '{node.description}')"
                for node in controls(app) if not node.name.strip()]
    check(not nameless, f"controls without a name {where}: {nameless}")
    print(f"ok: {len(controls(app))} controls named {where}")


class Host:
    def __init__(self, program, edition):
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        # libxkbcommon-x11 hands strndup unterminated buffers; the leak check is the unit tests'.
        environment["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
        self.process = subprocess.Popen([program, edition], env=environment,
                                        stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        wait_for(lambda: "ready" in self.lines or self.process.poll() is not None, "the window")
        check(self.process.poll() is None, "the window did not start")

    def read(self):
        for line in self.process.stdout:
            self.lines.append(line.strip())

    def data_home(self):
        return next(line[len("data "):] for line in self.lines if line.startswith("data "))

    def revealed(self):
        return [line[len("revealed "):] for line in self.lines if line.startswith("revealed ")]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        check(self.process.returncode == 0, f"the window ended with {self.process.returncode}")


def application(process):
    def lookup():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == process.pid:
                    return app
            except Exception:
                continue
        return None
    app = wait_for(lookup, "the window on the accessibility bus")
    wait_for(lambda: any(role(node) == "frame" for node in app), "the window's frame")
    return app


def cleaner(app, host):
    all_named(app, "before a scan")
    press(find(app, "push button", "Scan my computer"))
    row = find(app, "check box", "Select thumbnails")
    find(app, "check box", "Select com.example.alpha")
    find(app, "push button", "Scan again")
    all_named(app, "after a scan")
    check(bool(row.description), "a row's check box tells its size")

    # A row: checked through Press, revealed through its folder button.
    press(row)
    wait_for(lambda: checked(row), "the row to be checked")
    reveal = [node for node in controls(app) if node.name == "Show in Files"]
    check(len(reveal) == 2, f"two reveal buttons, one a row: {len(reveal)}")
    target = next(node for node in reveal if node.description == "thumbnails")
    press(target)
    wait_for(lambda: any(path.endswith("/.cache/thumbnails") for path in host.revealed()),
             "the row to be revealed")

    # A picker opens its menu; an entry pressed is chosen.
    category = find(app, "combo box", "Category")
    choose(app, category, "Hidden caches")
    choose(app, category, "All findings")

    # The confirmation: its buttons are named; Cancel moves nothing, "Move to Trash" moves.
    press(find(app, "push button", "Move to Trash"))
    cancel = find(app, "push button", "Cancel")
    all_named(app, "in the confirmation")
    press(cancel)
    wait_for(lambda: named(app, "push button", "Cancel") is None, "the confirmation to close")
    trash = os.path.join(os.environ["XDG_DATA_HOME"], "Trash", "files")
    check(not os.path.exists(os.path.join(trash, "thumbnails")), "Cancel moved nothing")
    press(find(app, "push button", "Move to Trash"))
    find(app, "push button", "Cancel")
    confirm = [node for node in controls(app) if node.name == "Move to Trash"]
    check(len(confirm) == 2, "the confirmation's own Move to Trash")
    # The alert's button comes after the screen's in the tree (it lies over the screen).
    press(confirm[-1])
    wait_for(lambda: os.path.exists(trash) and "thumbnails" in os.listdir(trash),
             "the item in the Trash")
    wait_for(lambda: named(app, "check box", "Select thumbnails") is None,
             "the moved row to leave the tree")

    # The history sheet.
    press(find(app, "push button", "View this session’s Trash history"))
    entry = find(app, "push button", "Reveal in Trash")
    all_named(app, "in the history sheet")
    press(entry)
    wait_for(lambda: any("/Trash/files/thumbnails" in path for path in host.revealed()),
             "the item revealed in the Trash")
    press(find(app, "push button", "Done"))
    wait_for(lambda: named(app, "push button", "Reveal in Trash") is None, "the sheet to close")


def converter(app, host):
    all_named(app, "on the overview")
    press(find(app, "push button", "Images"))
    find(app, "push button", "All conversions")
    all_named(app, "in the Images workspace")
    press(find(app, "push button", "Add files"))
    find(app, "push button", "Remove")
    all_named(app, "with a file")
    press(find(app, "push button", "Convert & preview"))
    preview = find(app, "push button", "Preview", timeout=120)
    press(preview)
    find(app, "combo box", "Preview")
    done = find(app, "push button", "Done")
    all_named(app, "in the preview sheet")
    choose(app, find(app, "combo box", "Preview"), "picture-converted.png")
    press(done)
    wait_for(lambda: named(app, "combo box", "Preview") is None, "the preview sheet to close")
    find(app, "push button", "Preview all")


def main():
    program, edition = sys.argv[1], sys.argv[2]
    # Nothing of this test may reach the real home: its own home, data and temporary folders.
    root = tempfile.mkdtemp(prefix="qivo-a11y-")
    for variable, folder in (("HOME", "home"), ("XDG_DATA_HOME", "home/.local/share"),
                             ("XDG_CONFIG_HOME", "home/.config"), ("XDG_CACHE_HOME", "home/.cache"),
                             ("XDG_STATE_HOME", "home/.local/state"), ("TMPDIR", "tmp")):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        os.environ[variable] = os.path.join(root, folder)
    # The whole test fails, rather than hanging, if the window or the bus stops answering.
    signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
    signal.alarm(300)
    host = None
    app = None
    try:
        host = Host(program, edition)
        app = application(host.process)
        # The host made its own private home; the Trash the Cleaner moves to lies there.
        os.environ["XDG_DATA_HOME"] = host.data_home()
        (cleaner if edition == "cleaner" else converter)(app, host)
        host.stop()
        print("PASS")
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        if app is not None:
            print("\n".join(["The window's tree:"] + tree(app)), file=sys.stderr)
        return 1
    finally:
        if host and host.process.poll() is None:
            host.process.kill()
            host.process.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
