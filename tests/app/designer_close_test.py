#!/usr/bin/python3
"""Check, as a user at an X display with a window manager: the pattern
designer closes, whichever way the user closes it, while a pattern's form
script runs on and on, and the designer goes on working:

  - the form script shows its test form by setting FrmWork.Visible and
    then loops, letting events through; the test form's window shows
    above the pattern designer and takes the user's click on its OK
    button (its handler writes a line into the run script's messages);
  - a handler of the test form (a timer's) loops the same way after the
    form script and the run script have ended.

The picture of the test form shown is left in the output folder as
<pattern>.png. The ways of closing: Alt+F4 (the window manager's close), the Cancel
button, File > Cancel in the menu and the OK button. After each the
pattern designer's window and the test form are gone and the main window
opens the next pattern designer; at the end the program is still running
and a SIGTERM ends it.

The test starts its own Xvfb, the window manager on it, a private session
bus and the accessibility bus; it clicks and types through xdotool and
reads the widgets through the accessibility interface.

Arguments: designer executable, sample product folder, output folder.
Exit code 77 (skipped) when a needed program is missing."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from required_tools import exit_missing  # noqa: E402

try:
    from designer_ui import (Ui, designer_run_folders, end_with_sigterm, list_items, menu_command, need,  # noqa: E402
                             open_pattern_designer, press_in_pattern_designer, write_plugin)
except ImportError as e:
    exit_missing(f"a module the test needs is not installed: {e}")

LOOP = "while True do Application.ProcessMessages;"
PATTERNS = [
    ("FormLoop",
     "procedure Clicked(Sender: TObject); begin Writeln('clicked'); end; "
     f"procedure Init; begin btOk.OnClick := @Clicked; FrmWork.Visible := True; {LOOP} end;",
     "function RunFormLoop(Rec: TFormLoopRec): TFormLoopResult; begin Result.Success := True; end;"),
    ("TimerLoop",
     "var T: TTimer; "
     f"procedure Tick(Sender: TObject); begin T.Enabled := False; Writeln('ticking'); {LOOP} end; "
     "procedure Init; begin T := TTimer.Create(FrmWork); T.Interval := 50; T.OnTimer := @Tick; "
     "T.Enabled := True; FrmWork.Visible := True; end;",
     "function RunTimerLoop(Rec: TTimerLoopRec): TTimerLoopResult; begin Result.Success := True; end;"),
]


def form_script_looping(ui, designer):
    """The form script's messages read "Succesfully compiled" alone: its end
    (or error) would add another line."""
    ui.click(ui.one(designer, "page tab", "Form script"))
    return any(list_items(lst) == ["Succesfully compiled"] for lst in designer.find_all("list"))


def timer_looping(ui, designer):
    """The run has ended and the handler wrote its line into the run
    script's messages."""
    ui.click(ui.one(designer, "page tab", "Run script"))
    return any(list_items(lst)[-2:] == ["Succesfully Execute", "ticking"] for lst in designer.find_all("list"))


def click_test_form_ok(ui):
    """A click on the test form's OK button as soon as the form shows."""
    ui.click(ui.one(test_form(ui), "push button", "OK"))


def clicked(ui, designer):
    """The OK button's handler wrote its line into the run script's
    messages: the test form took the user's click."""
    ui.click(ui.one(designer, "page tab", "Run script"))
    return any(list_items(lst) == ["clicked"] for lst in designer.find_all("list"))


def test_form(ui):
    """The test form: a window of the program beside the pattern designer,
    with the OK and Cancel buttons the test form has."""
    app = ui.app()
    for w in app.children() if app else []:
        if w.showing() and not w.name.startswith("Task designer") and w.find_all("push button", "OK") \
                and w.find_all("push button", "Cancel"):
            return w
    return None


def alt_f4(ui, designer):
    # A click on the window's tab row gives it the focus the window manager
    # closes.
    ui.click(ui.one(designer, "page tab", "Design"))
    ui.key("alt+F4")


def cancel_button(ui, designer):
    ui.click(ui.one(designer, "push button", "Cancel"))


def file_cancel(ui, designer):
    menu_command(ui, designer, "File", "Cancel")


def ok_button(ui, designer):
    ui.click(ui.one(designer, "push button", "OK"))


# (pattern, what shows once the script loops, a way of closing)
CASES = [
    ("FormLoop", form_script_looping, alt_f4),
    ("FormLoop", form_script_looping, cancel_button),
    ("FormLoop", form_script_looping, file_cancel),
    ("FormLoop", form_script_looping, ok_button),
    ("TimerLoop", timer_looping, cancel_button),
    ("TimerLoop", timer_looping, alt_f4),
]


def pattern_designer_open(ui):
    app = ui.app()
    return any(w.name.startswith("Task designer") and w.showing() for w in (app.children() if app else []))


def main():
    out, work, program, product = designer_run_folders(__doc__,
                                                       ("Xvfb", "dbus-daemon", "xdotool", "import", "openbox"))
    write_plugin(product, "Loops", PATTERNS)

    ui = Ui(work)

    def checks():
        ui.start_x()
        ui.start_window_manager()
        ui.start_buses()
        designer = ui.spawn([program], stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "designer.log"), "w"))
        for pattern, looping, close in CASES:
            case = f"{pattern}, closed by {close.__name__}"
            window = open_pattern_designer(ui, ui.window("Corvanta designer"), "Loops", pattern)
            press_in_pattern_designer(ui, "F9")
            ui.wait_for(f"{case}: the test form", lambda: test_form(ui))
            ui.screenshot(os.path.join(out, f"{pattern}.png"))
            if pattern == "FormLoop":
                click_test_form_ok(ui)
                ui.wait_for(f"{case}: the OK button's handler to run", lambda: clicked(ui, window), timeout=10)
            ui.wait_for(f"{case}: the script looping", lambda: looping(ui, window))
            close(ui, window)
            ui.wait_for(f"{case}: the pattern designer to close", lambda: not pattern_designer_open(ui), timeout=15)
            need(test_form(ui) is None, f"{case}: the test form stays after the pattern designer closed")
            need(designer.poll() is None, f"{case}: the designer ended")
        end_with_sigterm(designer, 10)

    return ui.run_checks(work, out, checks)


if __name__ == "__main__":
    sys.exit(main())
