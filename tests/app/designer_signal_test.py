#!/usr/bin/python3
"""Check, as a user at a real X display: a SIGTERM (a logout, a service
manager) that comes while the designer shows a message box nobody answers
ends the program within seconds, with exit code 0.

The box is the one a messaging time-out shows: the user opens a Run level
pattern whose run script asks the pop-up program for a pop-up index and
presses F9; the pop-up program the script starts (the fake of tests/fakes)
answers too late, so "Server didn't respond within specified time..."
shows while the run waits. The picture box.png (the box as it showed) is
left in the output folder.

The test starts its own Xvfb, a private session bus and the accessibility
bus on it; it clicks and types through xdotool and reads the widgets
through the accessibility interface.

Arguments: designer executable, the fake Corvpops.exe, sample product
folder, output folder. Exit code 77 (skipped) when a needed program is
missing."""
import fcntl
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from required_tools import exit_missing  # noqa: E402

try:
    from designer_ui import (Failure, Ui, check_tools, need, open_pattern_designer,  # noqa: E402
                             press_in_pattern_designer, program_folder)
except ImportError as e:
    exit_missing(f"a module the test needs is not installed: {e}")

BOX_TEXT = "Server didn't respond within specified time. Please check connection settings"
# The shut-down tells the pop-up program goodbye, a post bounded to a
# second; the rest is the program's own ending.
END_WITHIN_S = 8

# A plug-in with one Run level pattern whose run script asks for a pop-up
# index; its form script shows the test form without waiting for it, so F9
# goes straight on to the run. Plug-in files are read as XML text as well
# as in their binary form.
PLUGIN = """<?xml version="1.0" encoding="utf-8"?>
<TaskPlugin Description="">
  <ActionsDefs>
    <Task Name="AskPopup" Kind="RunLevel"
          FormScript="procedure Init; begin FrmWork.Visible := True; end;"
          RunScript="function RunAskPopup(Rec: TAskPopupRec): TAskPopupResult; var E: WideString; begin Writeln('index ' + IntToStr(GetPopupIndex(Rec.Info, E))); Result.Success := True; end;"
          Types="&lt;Types&gt;&lt;Type Name=&quot;TInputRec&quot;&gt;&lt;Field Name=&quot;Info&quot; Type=&quot;STRING&quot;/&gt;&lt;/Type&gt;&lt;/Types&gt;"/>
  </ActionsDefs>
</TaskPlugin>
"""


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    exe, popups_exe, sample, out = sys.argv[1:]
    missing = check_tools(("Xvfb", "dbus-daemon", "xdotool", "import"))
    if missing is not None:
        return missing
    work, program, product = program_folder(exe, sample, out)
    # The core starts the pop-up program from the designer's own folder.
    try:
        os.link(popups_exe, os.path.join(os.path.dirname(program), "Corvpops.exe"))
    except OSError:
        shutil.copy2(popups_exe, os.path.join(os.path.dirname(program), "Corvpops.exe"))
    with open(os.path.join(product, "Plugins", "Popups.cvpm"), "w") as f:
        f.write(PLUGIN)
    fake_log = os.path.join(work, "fakes.log")

    ui = Ui(work)
    ui.env.update(CV_FAKE_POPUP="mute", CV_FAKE_LOG=fake_log, CV_FAKE_LIFETIME_MS="60000")
    ui.env.pop("XDG_SESSION_ID", None)
    # The product finds its programs machine-wide; tests that run fakes take
    # turns (the same lock as tests/fakes/FakePrograms.h).
    lock = open("/tmp/corvanta-test-fake-programs.lock", "a")
    fcntl.flock(lock, fcntl.LOCK_EX)

    def checks():
        ui.start_x()
        ui.start_buses()
        designer = ui.spawn([program], stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "designer.log"), "w"))
        open_box(ui)
        ui.screenshot(os.path.join(out, "box.png"))
        need(designer.poll() is None, "the designer ended before the signal")
        designer.send_signal(signal.SIGTERM)
        try:
            code = designer.wait(timeout=END_WITHIN_S)
        except subprocess.TimeoutExpired:
            raise Failure(f"the designer is still running {END_WITHIN_S} s after SIGTERM with a message box open")
        need(code == 0, f"the designer ended with {code} after SIGTERM")

    try:
        return ui.run_checks(work, out, checks)
    finally:
        end_fakes(fake_log)
        lock.close()


def open_box(ui):
    """The AskPopup pattern opened in the pattern designer and run with F9;
    returns once the time-out box shows."""
    open_pattern_designer(ui, ui.window("Corvanta designer"), "Popups", "AskPopup")
    press_in_pattern_designer(ui, "F9")

    def box():
        for w in ui.app().children():
            if w.showing() and w.find_all("label", BOX_TEXT):
                return w
        return None
    ui.wait_for("the time-out message box", box)


def end_fakes(fake_log):
    """Ends the pop-up program the designer started ("popups ready <pid>")."""
    try:
        with open(fake_log) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return
    for line in lines:
        words = line.split(" ")
        if words[1:2] == ["ready"]:
            try:
                os.kill(int(words[2]), signal.SIGTERM)
            except (ProcessLookupError, ValueError):
                pass


if __name__ == "__main__":
    sys.exit(main())
