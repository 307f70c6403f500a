"""An Xvfb of a test's own. The server picks a free display number and
reports it through -displayfd, so tests running side by side never race for
one (the C++ twin is XvfbServer.h). -noreset: by default the server resets
whenever its last client leaves, and a program connecting during that reset
(a test tool run between two others, the designer starting) is refused."""
import os
import subprocess


def start(screen, env=None):
    """Starts Xvfb with one screen of the given geometry ("1280x1024x24").
    Returns (process, display) such as (p, ":5"), or None when Xvfb is not
    installed or did not come up; the caller stops the process."""
    if not os.access("/usr/bin/Xvfb", os.X_OK):
        return None
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["/usr/bin/Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp", "-screen", "0", screen],
        pass_fds=(write_end,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        server.wait()
        return None
    return server, ":" + number.decode().strip()
