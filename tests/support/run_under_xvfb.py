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
from required_tools import missing_tool


def main():
    started = xvfb.start("1400x1000x24")
    if started is None:
        return missing_tool("Xvfb is not installed or did not come up")
    server, display = started
    try:
        return subprocess.call(sys.argv[1:], env=dict(os.environ, DISPLAY=display))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
