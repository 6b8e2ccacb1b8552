#!/usr/bin/python3
"""The update flow end to end, as a user meets it, under the X server of xvfb-run and a session bus of its own.

Build 1 (the staged test build) is installed with scripts/install into a temporary prefix; build 2 is made from the
same stage with scripts/release and a key made here, and served with its feed from a loopback HTTPS server whose
certificate is made here too. The running build 1 finds it, its update pill is pressed through the accessibility
bus, and it installs and relaunches into build 2. Build 2 then finds build 3, a copy of the stage whose program
hangs before its window appears; pressing its pill installs it, the relaunch helper stops it when its window has
not come by the deadline, switches back to build 2 and starts it, and build 2 says once that the update could not
start and offers build 3 no more.

  end_to_end.py STAGE SOURCE_ROOT SERVER_SCRIPT
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Atspi 2.46 names the action reader get_action_name and marks it deprecated; nothing newer is there to call.
warnings.filterwarnings("ignore", category=DeprecationWarning)

stage, source, server_script = sys.argv[1:4]
HOST = "updates.zendry.test"
ROLLED_BACK = ("The update could not start, so Zendry kept the previous version. That update will not be offered "
               "again; a newer one will.")
failures = []


BEGAN = time.monotonic()


def step(text):
    print("-- %5.1f s  %s" % (time.monotonic() - BEGAN, text), flush=True)


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED:", text, flush=True)
    return condition


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.25)
    raise AssertionError("timed out waiting for %s (on the accessibility bus: %s)" % (what, applications()))


def applications():
    """The applications the accessibility bus lists, as (name, pid): a build that runs but is missing here
    reached another bus."""
    desktop = Atspi.get_desktop(0)
    found = []
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            found.append((app.get_name(), app.get_process_id()))
        except Exception as e:
            found.append(("?", str(e)))
    return found


def run(*arguments, env=None):
    done = subprocess.run(list(arguments), env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(" ".join(arguments) + " failed:\n" + done.stdout + done.stderr)
    return done.stdout


def current(prefix):
    return os.readlink(os.path.join(prefix, "current"))


def versions(prefix):
    return sorted(n for n in os.listdir(os.path.join(prefix, "versions")) if not n.startswith("."))


def zendry_processes(prefix):
    """The running programs of the install (by their executable), as (pid, build)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink("/proc/" + entry + "/exe")
        except OSError:
            continue
        folder = os.path.join(prefix, "versions") + os.sep
        if exe.startswith(folder):
            found.append((int(entry), exe[len(folder):].split(os.sep)[0]))
    return found


# The accessibility bus: the running windows' widgets, found by role and name.
def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find(role, name_test):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != "Zendry":
            continue
        for node in walk(app):
            try:
                if node.get_role() == role and name_test(node.get_name() or ""):
                    states = node.get_state_set()
                    if states.contains(Atspi.StateType.SHOWING):
                        return node
            except Exception:
                continue
    return None


def press(node):
    for i in range(Atspi.Action.get_n_actions(node)):
        if Atspi.Action.get_action_name(node, i) in ("Press", "press", "click"):
            return Atspi.Action.do_action(node, i)
    return Atspi.Action.do_action(node, 0)


def pill(version):
    return find(Atspi.Role.PUSH_BUTTON, lambda name: name == "Update to " + version)


def enabled(node):
    return node is not None and node.get_state_set().contains(Atspi.StateType.ENABLED)


def main():
    work = tempfile.mkdtemp(prefix="zendry-update-e2e-")
    prefix = os.path.join(work, "prefix")
    site = os.path.join(work, "site")
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "runtime")
    for folder in (site, home, runtime):
        os.makedirs(folder)
    os.chmod(runtime, 0o700)
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "TMPDIR": work, "LANG": "C.UTF-8",
                "LANGUAGE": "en"})
    server = None
    try:
        step("a key and a certificate for this run")
        key = os.path.join(work, "signing.pem")
        run("openssl", "genpkey", "-algorithm", "ed25519", "-out", key)
        cert, cert_key = os.path.join(work, "cert.pem"), os.path.join(work, "cert-key.pem")
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-days", "2", "-subj", "/CN=" + HOST, "-addext", "subjectAltName=DNS:" + HOST, "-keyout", cert_key,
            "-out", cert)
        notes = os.path.join(work, "notes.json")
        with open(notes, "w") as f:
            json.dump({"highlights": [{"title": "Faster", "detail": "It is faster."}], "smaller": []}, f)

        step("build 1 installed with scripts/install")
        started = time.monotonic()
        out = run(os.path.join(source, "scripts", "install"), "--prefix", prefix, "--stage", stage, env=env)
        print(out.strip(), "(%.1f s)" % (time.monotonic() - started))
        check(current(prefix) == "versions/1", "current points at build 1")
        with open(os.path.join(env["XDG_DATA_HOME"], "applications", "zendry.desktop")) as f:
            entry = f.read()
        check('Exec="%s/current/bin/Zendry" %%F' % prefix in entry, "the launcher entry starts PREFIX/current")
        # Twice is harmless.
        run(os.path.join(source, "scripts", "install"), "--prefix", prefix, "--stage", stage, env=env)
        check(current(prefix) == "versions/1" and versions(prefix) == ["1"], "a second install changes nothing")

        step("build 2 made with scripts/release")
        release = os.path.join(source, "scripts", "release")
        started = time.monotonic()
        out = run(release, "--stage", stage, "--build", "2", "--version", "1.0.1", "--notes", notes, "--key", key,
                  "--url", "https://" + HOST + "/", "--out", site)
        public_key = out.strip().splitlines()[-1].split(": ")[-1]
        print("archive of %d bytes in %.1f s" % (os.path.getsize(os.path.join(site, "zendry-2.tar.gz")),
                                                time.monotonic() - started))

        step("build 3: the same stage, whose program hangs before its window")
        hanging = os.path.join(work, "stage-3")
        shutil.copytree(stage, hanging, symlinks=True)
        program = os.path.join(hanging, "bin", "Zendry")
        os.rename(program, program + ".real")
        with open(program, "w") as f:
            f.write('#!/bin/sh\nif [ "$1" = --version ]; then exec "$0.real" --version; fi\n'
                    'echo $$ > "$XDG_RUNTIME_DIR/hanging-build.pid"\nexec sleep 600\n')
        os.chmod(program, 0o755)

        server_log = os.path.join(work, "requests.log")
        server = subprocess.Popen([sys.executable, server_script, site, cert, cert_key, server_log],
                                  stdout=subprocess.PIPE, text=True)
        port = int(server.stdout.readline())
        env.update({"ZENDRY_TEST_UPDATE_FEED": "https://" + HOST + "/appcast.xml", "ZENDRY_TEST_UPDATE_KEY": public_key,
                    "ZENDRY_TEST_UPDATE_CA": cert, "ZENDRY_TEST_UPDATE_CONNECT_TO": "%s:443:127.0.0.1:%d" % (HOST, port),
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                    "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0"})

        step("build 1 starts and finds build 2")
        first = subprocess.Popen([os.path.join(prefix, "current", "bin", "Zendry")], env=env, start_new_session=True,
                                 stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "build-1.log"), "w"))
        offer = wait_for(lambda: enabled(pill("1.0.1")) and pill("1.0.1"), 180, "the pill offering 1.0.1")
        # Build 3 is on the feed before the pill is pressed: build 1 installs what it found, build 2 finds 3.
        run(release, "--stage", hanging, "--build", "3", "--version", "1.0.2", "--notes", notes, "--key", key,
            "--url", "https://" + HOST + "/", "--out", site)
        press(offer)

        step("build 1 installs build 2 and relaunches into it")
        wait_for(lambda: first.poll() is not None, 120, "build 1 to quit")
        check(current(prefix) == "versions/2", "current points at build 2")
        wait_for(lambda: os.path.exists(os.path.join(runtime, "zendry-started-2")), 180, "build 2 to show its window")
        check(versions(prefix) == ["1", "2"], "build 1 is kept beside build 2: %s" % versions(prefix))
        check(any(build == "2" for _, build in zendry_processes(prefix)), "build 2 runs")

        step("build 2 finds build 3, which hangs, and is rolled back")
        offer = wait_for(lambda: enabled(pill("1.0.2")) and pill("1.0.2"), 180, "the pill offering 1.0.2")
        checks = lambda: open(server_log).read().count("/appcast.xml")  # noqa: E731
        before = checks()
        press(offer)
        wait_for(lambda: os.path.exists(os.path.join(runtime, "hanging-build.pid")), 120, "build 3 to start")
        check(current(prefix) == "versions/3", "current points at build 3 while it starts")
        with open(os.path.join(runtime, "hanging-build.pid")) as f:
            hung = int(f.read())
        told = wait_for(lambda: find(Atspi.Role.LABEL, lambda name: name == ROLLED_BACK), 120,
                        "build 2 to say that the update could not start")
        check(told is not None, "the rollback is told")
        check(current(prefix) == "versions/2", "current points at build 2 again")
        check(versions(prefix) == ["1", "2"], "build 3 is gone, builds 1 and 2 kept: %s" % versions(prefix))
        step("build 2 said so")
        check(not os.path.exists("/proc/%d" % hung), "the hung build was stopped")
        running = zendry_processes(prefix)
        check([b for _, b in running] == ["2"], "build 2 alone runs: %s" % running)

        step("build 2 checks again and does not offer build 3")
        wait_for(lambda: checks() > before, 60, "build 2's check of the feed")
        time.sleep(2)
        check(pill("1.0.2") is None, "build 3 is not offered again")
        step("done")
    finally:
        for pid, _ in zendry_processes(prefix):
            try:
                os.killpg(os.getpgid(pid), signal.SIGKILL)
            except OSError:
                pass
        if server:
            server.kill()
            server.wait()
        if not failures and not os.environ.get("ZENDRY_KEEP_E2E"):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("left for a look:", work)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print("FAILED:", e, flush=True)
        print("0 passed, 1 failed")
        sys.exit(1)
