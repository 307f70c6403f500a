#!/usr/bin/python3
"""Check, as a user at a real X display: a SIGTERM (a logout, a service
manager) ends the designer within seconds, with exit code 0, while

  - a message box nobody answers shows: the box a messaging time-out shows
    when the user runs (F9) a Run level pattern whose run script asks the
    pop-up program for a pop-up index, and the pop-up program the script
    starts (the fake of tests/fakes) answers too late;
  - a pattern's run script runs on and on (the events it lets through
    included);
  - a pattern's form script runs on and on, in its own code or in the
    test form's OnShow handler while the form shows.

Each case is a new start of the designer, the pattern opened with the mouse
in the main window and run with F9 in the pattern designer. The picture
<case>.png (what showed when the signal came) is left in the output folder.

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
    from designer_ui import (Ui, check_tools, end_with_sigterm, list_items, need, open_pattern_designer,  # noqa: E402
                             press_in_pattern_designer, program_folder, write_plugin)
except ImportError as e:
    exit_missing(f"a module the test needs is not installed: {e}")

# The shut-down tells the pop-up program goodbye, a post bounded to a
# second; the rest is the program's own ending.
END_WITHIN_S = 8

# The patterns, one a case. The first two form scripts show the test form
# without waiting for it, so F9 goes straight on to the run; the others
# never end.
SHOW_FORM = "procedure Init; begin FrmWork.Visible := True; end;"
LOOP = "while True do Application.ProcessMessages;"
PATTERNS = [
    ("AskPopup", SHOW_FORM,
     "function RunAskPopup(Rec: TAskPopupRec): TAskPopupResult; var E: WideString; "
     "begin Writeln('index ' + IntToStr(GetPopupIndex(Rec.Info, E))); Result.Success := True; end;"),
    ("RunLoop", SHOW_FORM,
     "function RunRunLoop(Rec: TRunLoopRec): TRunLoopResult; "
     "begin Writeln('looping'); while True do ProcessMessages; Result.Success := True; end;"),
    ("FormLoop",
     f"procedure Init; begin FrmWork.Visible := True; {LOOP} end;",
     "function RunFormLoop(Rec: TFormLoopRec): TFormLoopResult; begin Result.Success := True; end;"),
    ("HandlerLoop",
     f"procedure Looping(Sender: TObject); begin {LOOP} end; "
     "procedure Init; begin FrmWork.OnShow := @Looping; end;",
     "function RunHandlerLoop(Rec: THandlerLoopRec): THandlerLoopResult; begin Result.Success := True; end;"),
]


def time_out_box(ui, designer):
    for w in ui.app().children():
        if w.showing() and w.find_all("label", "Server didn't respond within specified time. "
                                      "Please check connection settings"):
            return w
    return None


def run_message(ui, designer):
    return designer.find_all("list item", "looping")


def form_script_running(ui, designer):
    """The form script's messages read "Succesfully compiled" alone: the
    line is added just before the script starts, and its end (or error)
    adds another in the same handler, before any event is let through."""
    return any(list_items(lst) == ["Succesfully compiled"] for lst in designer.find_all("list"))


# (pattern, the page shown while it runs, what shows once the case is there)
CASES = [
    ("AskPopup", None, "the time-out message box", time_out_box),
    ("RunLoop", "Run script", "the run script's message", run_message),
    ("FormLoop", "Form script", "the form script running", form_script_running),
    ("HandlerLoop", "Form script", "the form script's OnShow handler running", form_script_running),
]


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
    write_plugin(product, "Signals", PATTERNS)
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
        for pattern, page, what, shows in CASES:
            designer = ui.spawn([program], stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(out, f"{pattern}.log"), "w"))
            window = open_pattern_designer(ui, ui.window("Corvanta designer"), "Signals", pattern)
            if page:
                ui.click(ui.one(window, "page tab", page))
            press_in_pattern_designer(ui, "F9")
            ui.wait_for(what, lambda: shows(ui, window))
            ui.screenshot(os.path.join(out, f"{pattern}.png"))
            need(designer.poll() is None, f"{pattern}: the designer ended before the signal")
            end_with_sigterm(designer, END_WITHIN_S, f"{pattern}, with {what} shown: ")

    try:
        return ui.run_checks(work, out, checks)
    finally:
        end_fakes(fake_log)
        lock.close()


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
