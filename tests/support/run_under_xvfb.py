#!/usr/bin/python3
"""Runs a test program at an Xvfb display of its own, so a GUI test that
passes on the offscreen platform is also seen working under a real X server.

Arguments: the program and its arguments. Exit code: the program's, or 77
(skipped) when Xvfb is not installed or did not come up; where
CV_REQUIRE_TEST_TOOLS is set (CI), a missing Xvfb is a failure (1)
instead, so a missing install step cannot pass as a skip."""
import os
import subprocess
import sys

import xvfb

SKIP = 77


def main():
    started = xvfb.start("1400x1000x24")
    if started is None:
        print("Xvfb is not installed or did not come up")
        required = os.environ.get("CV_REQUIRE_TEST_TOOLS", "")
        return 1 if required not in ("", "0") else SKIP
    server, display = started
    try:
        return subprocess.call(sys.argv[1:], env=dict(os.environ, DISPLAY=display))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
