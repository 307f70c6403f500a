#!/usr/bin/python3
"""Check: the designer runs the core's start-up and shut-down. While it runs
at an X display, its messenger listens in the runtime folder; asked to end as
a logout asks (SIGTERM), it tells the user's running pop-up program that it
ends (code 4), exits with 0, and its messenger socket is gone. A pop-up
program that hangs with its socket open (never accepting) costs the
goodbye message, which is logged, and SIGTERM still ends the designer
within seconds.

The test starts its own Xvfb and the fake pop-up program (tests/fakes), both
with a runtime folder of the test's own and without XDG_SESSION_ID, the
pop-up program in a process session of its own, in a program folder shared with a
link to the designer (the core finds the pop-up program by that folder).

Arguments: designer executable, the fake Corvpops.exe, output folder.
Exit code 77 (skipped) when Xvfb is missing, 1 then where
CV_REQUIRE_TEST_TOOLS is set."""
import fcntl
import glob
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xvfb  # noqa: E402
from required_tools import missing_tool  # noqa: E402


class Failure(Exception):
    pass


def need(condition, message):
    if not condition:
        raise Failure(message)


def link(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def wait_until(what, test, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        value = test()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


def log_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def run_designer(designer, program_dir, runtime, env, hang, fake_log, out, procs):
    """One start and SIGTERM of the designer beside the pop-up program, which
    answers, or hangs (CV_FAKE_HANG) with its messenger's socket open."""
    what = f"pop-up program hung ({hang})" if hang else "pop-up program answers"
    if os.path.exists(fake_log):
        os.unlink(fake_log)
    # A process session of its own, as a program started detached has.
    popups = subprocess.Popen([os.path.join(program_dir, "Corvpops.exe")], env=dict(env, CV_FAKE_HANG=hang),
                              start_new_session=True)
    procs.append(popups)
    wait_until(f"the fake pop-up program ({what})", lambda: f"popups ready {popups.pid}" in log_lines(fake_log))

    sockets = os.path.join(runtime, "corvanta", "messenger.mmfCorvanStand*")
    need(not glob.glob(sockets), "a designer messenger socket exists before the designer runs")
    with open(os.path.join(out, "designer.log"), "w") as err:
        app = subprocess.Popen([designer], env=env, stdout=subprocess.DEVNULL, stderr=err)
    procs.append(app)
    found = wait_until("the designer's messenger socket", lambda: glob.glob(sockets))
    need(len(found) == 1, f"one messenger socket expected, found {found}")
    need(app.poll() is None, "the designer ended on its own")

    app.send_signal(signal.SIGTERM)
    try:
        # The goodbye post and the second the core waits after it.
        code = app.wait(8)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: the designer did not end within 8 s of SIGTERM")
    need(code == 0, f"{what}: the designer ended with {code}")
    need(not glob.glob(sockets), f"{what}: the messenger socket stayed after the designer ended")
    if hang:
        logs = glob.glob(os.path.join(program_dir, "*.cvlg"))
        lost = [line for f in logs for line in log_lines(f) if "Message not delivered" in line]
        need(lost, f"{what}: the lost goodbye message was not logged (logs: {logs})")
    else:
        ends = [line for line in log_lines(fake_log) if line.startswith("popups ") and line.split(" ")[2:3] == ["4"]]
        need(ends, "the pop-up program was not told that the designer ends:\n" + "\n".join(log_lines(fake_log)))
    popups.send_signal(signal.SIGTERM)
    popups.wait(10)


def main():
    designer_exe, popups_exe, out = sys.argv[1:4]
    if not os.access("/usr/bin/Xvfb", os.X_OK):
        return missing_tool("Xvfb is not installed")
    work = os.path.join(out, "work")
    shutil.rmtree(work, ignore_errors=True)
    program_dir = os.path.join(work, "bin")
    runtime = os.path.join(work, "runtime")
    os.makedirs(program_dir)
    os.makedirs(runtime, mode=0o700)
    os.makedirs(os.path.join(work, "home"))
    designer = os.path.join(program_dir, "CorvanDesigner")
    link(designer_exe, designer)
    link(popups_exe, os.path.join(program_dir, "Corvpops.exe"))
    fake_log = os.path.join(work, "fakes.log")

    env = dict(os.environ)
    env.update(XDG_RUNTIME_DIR=runtime, HOME=os.path.join(work, "home"), QT_QPA_PLATFORM="xcb",
               CV_FAKE_LOG=fake_log, CV_FAKE_LIFETIME_MS="120000")
    # No login manager's session (an X server started by hand, ssh, a
    # container): the designer and the pop-up program still agree on theirs.
    for name in ("WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "CORVANTA_REGISTRY_DIR", "XDG_SESSION_ID"):
        env.pop(name, None)

    # The product finds its programs machine-wide; tests that run fakes take
    # turns (the same lock as tests/fakes/FakePrograms.h).
    lock = open("/tmp/corvanta-test-fake-programs.lock", "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    procs = []
    try:
        started = xvfb.start("1024x768x24", env=env)
        need(started is not None, "Xvfb did not start")
        server, env["DISPLAY"] = started
        procs.append(server)

        for hang in ("", "accept"):
            run_designer(designer, program_dir, runtime, env, hang, fake_log, out, procs)
    except Failure as e:
        print(f"FAILED: {e}")
        return 1
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        lock.close()
    shutil.rmtree(work, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
