"""What a test does when something it needs is missing: it skips (ctest's
code 77), except where CV_REQUIRE_TEST_TOOLS asks for every tool (CI):
there it fails, so a missing install step shows as a failure, not a skip."""
import os
import sys

SKIP = 77


def missing_tool(what):
    """The exit code of a run that lacks `what`, which it prints."""
    print(what, flush=True)
    return 1 if os.environ.get("CV_REQUIRE_TEST_TOOLS", "") not in ("", "0") else SKIP


def exit_missing(what):
    """Ends the run that lacks `what`."""
    sys.exit(missing_tool(what))
