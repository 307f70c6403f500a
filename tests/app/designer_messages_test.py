#!/usr/bin/python3
"""Check: started at an X display without XDG_RUNTIME_DIR (a session with
no login manager, a service), the designer does not print Qt's warning that
the variable is not set, while Qt's other warnings still reach stderr (an
unknown widget style given on the command line is reported). The program
shows its main window and ends with 0 on SIGTERM.

Arguments: designer executable, sample product folder, output folder.
Exit code 77 (skipped) when Xvfb or xdotool is missing."""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xvfb  # noqa: E402
from required_tools import missing_tool  # noqa: E402


def main():
    exe, sample, out = sys.argv[1:4]
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            return missing_tool(f"{tool} is not installed")
    work = os.path.join(out, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "bin"))
    os.makedirs(os.path.join(work, "home"))
    program = os.path.join(work, "bin", "CorvanDesigner")
    shutil.copy2(exe, program)
    product = os.path.join(work, "product")
    shutil.copytree(sample, product)
    with open(os.path.join(work, "bin", "CorvanDesigner.ini"), "w", newline="") as f:
        f.write(f"[Main]\r\nDir={product}\r\n")

    env = dict(os.environ, HOME=os.path.join(work, "home"), QT_QPA_PLATFORM="xcb")
    for name in ("XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    started = xvfb.start("1024x768x24", env=env)
    if started is None:
        print("FAILED: Xvfb did not start")
        return 1
    server, env["DISPLAY"] = started
    errors = os.path.join(out, "designer.err")
    designer = None
    try:
        with open(errors, "w") as err:
            designer = subprocess.Popen([program, "-style", "nosuchstyle"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=err)
        end = time.time() + 60
        while not subprocess.run(["xdotool", "search", "--name", "^Corvanta designer"], env=env,
                                 capture_output=True).stdout.strip():
            if time.time() > end or designer.poll() is not None:
                print("FAILED: the main window did not show")
                return 1
            time.sleep(0.1)
        designer.send_signal(signal.SIGTERM)
        code = designer.wait(30)
        if code != 0:
            print(f"FAILED: the designer ended with {code}")
            return 1
    finally:
        for p in (designer, server):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
    with open(errors) as f:
        text = f.read()
    if "XDG_RUNTIME_DIR" in text:
        print(f"FAILED: the runtime folder warning was printed:\n{text}")
        return 1
    if "nosuchstyle" not in text:
        print(f"FAILED: Qt's warning about the unknown style did not reach stderr:\n{text}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
