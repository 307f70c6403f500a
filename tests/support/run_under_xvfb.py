#!/usr/bin/python3
"""Runs a test program at an Xvfb display of its own, so a GUI test that
passes on the offscreen platform is also seen working under a real X server.

The server picks a free display number and reports it through -displayfd,
so tests running side by side never race for one.

Arguments: the program and its arguments. Exit code: the program's, or 77
(skipped) when Xvfb is not installed or did not come up."""
import os
import subprocess
import sys

SKIP = 77


def main():
    if not os.access("/usr/bin/Xvfb", os.X_OK):
        print("Xvfb is not installed")
        return SKIP
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["/usr/bin/Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
         "-screen", "0", "1400x1000x24"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as reported:
        while not number.endswith(b"\n"):
            c = reported.read(1)
            if not c:
                break
            number += c
    if not number.strip():
        server.kill()
        print("Xvfb did not come up")
        return SKIP
    env = dict(os.environ, DISPLAY=":" + number.decode().strip())
    try:
        return subprocess.call(sys.argv[1:], env=env)
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
