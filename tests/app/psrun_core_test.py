#!/usr/bin/python3
"""Check: psrun starts and ends the task engine core as the designer does. A
script run by psrun reaches a running user-interface program with
PostStringToUI, gets a pop-up index from the pop-up program that
GetPopupIndex starts, and psrun's end tells that program so (code 4).

The fakes (tests/fakes) and psrun share a program folder of the test's own,
as the core finds the product's programs in its own folder.

Arguments: psrun, the fake CorvanUI.exe, the fake Corvpops.exe, output
folder."""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import time


class Failure(Exception):
    pass


def need(condition, message):
    if not condition:
        raise Failure(message)


def log_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def wait_until(what, test, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        value = test()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


SCRIPT = """var
  Err: WideString;
begin
  PostStringToUI(20, 'hello ui', 3000, 2);
  Err := 'kept';
  Writeln(IntToStr(GetPopupIndex('asked by psrun', Err)) + ' ' + Err);
end.
"""


def main():
    psrun_exe, ui_exe, popups_exe, out = sys.argv[1:5]
    work = os.path.join(out, "work")
    shutil.rmtree(work, ignore_errors=True)
    program_dir = os.path.join(work, "bin")
    runtime = os.path.join(work, "runtime")
    os.makedirs(program_dir)
    os.makedirs(runtime, mode=0o700)
    for source, name in ((psrun_exe, "psrun"), (ui_exe, "CorvanUI.exe"), (popups_exe, "Corvpops.exe")):
        try:
            os.link(source, os.path.join(program_dir, name))
        except OSError:
            shutil.copy2(source, os.path.join(program_dir, name))
    script = os.path.join(work, "post.pas")
    with open(script, "w") as f:
        f.write(SCRIPT)
    fake_log = os.path.join(work, "fakes.log")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, CV_FAKE_LOG=fake_log, CV_FAKE_LIFETIME_MS="60000")
    env.pop("XDG_SESSION_ID", None)

    lock = open("/tmp/corvanta-test-fake-programs.lock", "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    ui = None
    try:
        ui = subprocess.Popen([os.path.join(program_dir, "CorvanUI.exe")], env=env)
        wait_until("the fake user-interface program", lambda: f"ui ready {ui.pid}" in log_lines(fake_log))
        # Into a file: the pop-up program psrun starts inherits its output and
        # outlives it.
        output = os.path.join(work, "psrun.out")
        with open(output, "w") as f:
            code = subprocess.run([os.path.join(program_dir, "psrun"), script], env=env, stdout=f,
                                  stderr=subprocess.STDOUT, timeout=60).returncode
        printed = "\n".join(log_lines(output)).strip()
        need(code == 0, f"psrun ended with {code}: {printed}")
        need(printed == "1 kept", f"GetPopupIndex gave {printed!r}, not '1 kept'")
        lines = log_lines(fake_log)
        need(f"ui queCorvanUI{ui.pid} 20 3000 2 hello ui" in lines, "the post did not reach the UI:\n" + "\n".join(lines))
        asked = [l for l in lines if l.startswith("popups quePopups") and l.endswith(" 25 0 0 asked by psrun")]
        need(asked, "the pop-up program was not asked:\n" + "\n".join(lines))
        ends = [l for l in lines if l.startswith("popups quePopups") and l.split(" ")[2:3] == ["4"]]
        need(ends, "psrun's end was not told to the pop-up program:\n" + "\n".join(lines))
    except Failure as e:
        print(f"FAILED: {e}")
        return 1
    finally:
        if ui is not None and ui.poll() is None:
            ui.send_signal(signal.SIGTERM)
            ui.wait(10)
        # The pop-up program GetPopupIndex started is no child of ours.
        for line in log_lines(fake_log):
            if line.startswith("popups ready "):
                try:
                    os.kill(int(line.split(" ")[2]), signal.SIGTERM)
                except (OSError, ValueError):
                    pass
        lock.close()
    shutil.rmtree(work, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
