#!/usr/bin/python3
"""What a screen reader hears of the real window, read from the accessibility bus as Orca reads it.

Run inside a session bus and an X server of the test's own (dbus-run-session, xvfb-run); the session bus
starts the accessibility bus and its registry when the client asks for them. Usage: spoken.py HELPER,
where HELPER is the zendry-spoken-window program."""

import os
import re
import select
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


events = []


def record(event):
    try:
        events.append((event.type, event.source.getRoleName(), event.source.name, event.detail1))
    except Exception:  # a source gone by the time it is read
        pass


pyatspi.Registry.registerEventListener(
    record, "object:state-changed:showing", "object:property-change:accessible-description")


def pump(seconds=0.05):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        try:
            value = predicate()
        except Exception:  # the tree changes while it is read
            value = None
        if value:
            return value
    return None


session = tempfile.mkdtemp(prefix="zendry-spoken-")
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
for name in ("HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
    folder = os.path.join(session, name)
    os.mkdir(folder, 0o700)
    env[name] = folder
helper = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)


def answer(timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        if select.select([helper.stdout], [], [], 0.05)[0]:
            return helper.stdout.readline().strip()
    return None


def say(command):
    helper.stdin.write(command + "\n")
    helper.stdin.flush()
    return answer() == "ok"


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == helper.pid:
            return app
    return None


def find_all(predicate):
    found = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        if predicate(node):
            found.append(node)
        for child in node:
            walk(child, depth + 1)

    walk(application(), 0)
    return found


def find(role, name):
    hits = find_all(lambda n: n.getRole() == role and n.name == name)
    return hits[0] if hits else None


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def act(node, action):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == action:
            return actions.doAction(i)
    return False


try:
    check(answer() == "ready", "the window starts")
    check(wait_for(application, 30) is not None, "the window is on the accessibility bus")

    # The batch: the status row speaks its percentage while it works; at its end one notification shows.
    say("add")
    spoken_percentages = set()

    def finished():
        for bar in find_all(lambda n: n.getRole() == pyatspi.ROLE_PROGRESS_BAR):
            if re.fullmatch(r"\d+ percent", bar.description) and "photo.png" not in bar.name \
                    and "clip.mp4" not in bar.name:
                spoken_percentages.add(bar.description)
        return any(e[0] == "object:state-changed:showing" and e[1] == "notification" and e[3] == 1
                   for e in events)

    check(wait_for(finished, 240) is not None, "the end of the batch shows a notification")
    shown = [e for e in events if e[0] == "object:state-changed:showing" and e[1] == "notification"]
    check(bool(shown) and shown[0][2].startswith("Zendry finished. "),
          "the notification says \"Zendry finished. …\": %r" % (shown[0][2] if shown else None))
    notes = find_all(lambda n: n.getRole() == pyatspi.ROLE_NOTIFICATION)
    check(bool(notes) and text_of(notes[0]) == notes[0].name, "the notification's text carries its words")
    check(bool(spoken_percentages), "the status row spoke its percentage: %s" % sorted(spoken_percentages))

    # The image comparison's divider.
    say("preview 0")
    divider = wait_for(lambda: find(pyatspi.ROLE_SLIDER, "Comparison divider"), 60)
    check(divider is not None, "the image preview has the comparison divider")
    if divider:
        check(wait_for(lambda: divider.description == "50 percent original", 10) is not None,
              "the divider's description is the spoken value: %r" % divider.description)
        check(text_of(divider) == "50 percent original", "the divider's text is the spoken value")
        check(divider.queryValue().currentValue == 50, "the divider's number is its whole percent")
        act(divider, "Zoom to 100 percent")
        check(wait_for(lambda: divider.description == "50 percent original, 100 percent zoom", 10) is not None,
              "zooming adds \", 100 percent zoom\": %r" % divider.description)
        del events[:]
        divider.queryValue().currentValue = 75
        check(wait_for(lambda: divider.description == "75 percent original, 100 percent zoom", 10) is not None,
              "moving the divider over the bus changes the words: %r" % divider.description)
        check(any(e[0] == "object:property-change:accessible-description" and e[2] == "Comparison divider"
                  for e in events), "the change of words is announced on the bus")
    say("close")

    # The video comparison.
    say("preview 1")
    label = "Video comparison, original and share copy"
    row = wait_for(lambda: find(pyatspi.ROLE_SLIDER, label), 60)
    check(row is not None, "the video preview has its comparison element")
    if row:
        pattern = r"50 percent original, 0:0\d of 0:0\d, paused"  # a clip of two seconds
        check(wait_for(lambda: re.fullmatch(pattern, row.description), 30) is not None,
              "the video comparison's description is its spoken value: %r" % row.description)
        check(re.fullmatch(pattern, text_of(row) or "") is not None, "the video comparison's text is its spoken value")
        check(row.queryValue().currentValue == 50, "the video comparison's number is the divider's percent")
        row.queryValue().currentValue = 30
        check(wait_for(lambda: row.description.startswith("30 percent original, "), 10) is not None,
              "moving its divider over the bus changes the words: %r" % row.description)
        act(row, "Zoom to 100 percent")
        check(wait_for(lambda: row.description.endswith(", 100 percent zoom"), 10) is not None,
              "zooming adds \", 100 percent zoom\": %r" % row.description)
    say("close")
finally:
    try:
        helper.stdin.write("quit\n")
        helper.stdin.flush()
        helper.wait(timeout=30)
    except Exception:
        helper.kill()

print("every check held" if not failures else "%d checks failed" % len(failures))
sys.exit(1 if failures else 0)
