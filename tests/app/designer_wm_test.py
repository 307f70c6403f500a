#!/usr/bin/python3
"""Check, as a user at an X display with a window manager: Alt+F4, which the
window manager turns into a request to close the focused window, on the
pattern designer with a changed run script asks "Discard changes?"; "No"
keeps the window and the change, "Yes" closes it and the pattern opened
again does not have the change; on a pattern designer with nothing
changed Alt+F4 closes it without a question. The picture of the question
is left in the output folder as discard.png.

The test starts its own Xvfb, the window manager on it, a private session
bus and the accessibility bus; it types and clicks through xdotool and
reads the widgets through the accessibility interface.

Arguments: designer executable, sample product folder, output folder.
Exit code 77 (skipped) when a needed program is missing."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from required_tools import exit_missing  # noqa: E402

try:
    from designer_ui import Ui, check_tools, need, open_pattern_designer, program_folder  # noqa: E402
except ImportError as e:
    exit_missing(f"a module the test needs is not installed: {e}")

QUESTION = "Discard changes?"
MARK = "{ changed before Alt+F4 }"


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    exe, sample, out = sys.argv[1:]
    missing = check_tools(("Xvfb", "dbus-daemon", "xdotool", "import", "openbox"))
    if missing is not None:
        return missing
    work, program, _ = program_folder(exe, sample, out)

    ui = Ui(work)

    def checks():
        ui.start_x()
        ui.start_window_manager()
        ui.start_buses()
        designer = ui.spawn([program], stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "designer.log"), "w"))
        close_with_the_window_manager(ui, out)
        need(designer.poll() is None, "the designer ended on its own")

    return ui.run_checks(work, out, checks)


def close_with_the_window_manager(ui, out):
    main_window = ui.window("Corvanta designer")
    designer = open_pattern_designer(ui, main_window, "FileTools", "CopyFile")
    ui.click(ui.one(designer, "page tab", "Run script"))
    editor = run_script_editor(ui, designer)
    # A click in the editor: the window manager gives the window the focus.
    ui.click(editor)
    ui.key("ctrl+Home")
    ui.type(MARK)
    ui.key("Return")
    need(editor.text().startswith(MARK), "the typed line is not in the run script")

    # "No": the window and the change stay.
    ui.key("alt+F4")
    question = wait_question(ui)
    ui.screenshot(os.path.join(out, "discard.png"))
    ui.click(ui.one(question, "push button", "No"))
    ui.wait_for("the question to close", lambda: not showing_question(ui))
    designer = ui.window("Task designer")
    need(run_script_editor(ui, designer).text().startswith(MARK), "the change is gone after No")

    # "Yes": the window closes and the change is not kept.
    ui.click(run_script_editor(ui, designer))
    ui.key("alt+F4")
    ui.click(ui.one(wait_question(ui), "push button", "Yes"))
    ui.wait_for("the pattern designer to close", lambda: not showing_windows(ui, "Task designer"))

    designer = open_pattern_designer(ui, ui.window("Corvanta designer"), "FileTools", "CopyFile")
    ui.click(ui.one(designer, "page tab", "Run script"))
    editor = run_script_editor(ui, designer)
    need(not editor.text().startswith(MARK), "the discarded change was kept")

    # Nothing changed: Alt+F4 closes without a question.
    ui.click(editor)
    ui.key("alt+F4")
    ui.wait_for("the unchanged pattern designer to close", lambda: not showing_windows(ui, "Task designer"))
    need(not showing_question(ui), f"{QUESTION!r} was asked with nothing changed")


def run_script_editor(ui, designer):
    def find():
        for n in designer.find_all("text"):
            if n.text().lstrip().startswith(("function RunCopyFile", MARK)):
                return n
        return None
    return ui.wait_for("the run script editor", find)


def showing_windows(ui, title_prefix):
    app = ui.app()
    return [w for w in (app.children() if app else []) if w.name.startswith(title_prefix) and w.showing()]


def showing_question(ui):
    app = ui.app()
    for w in app.children() if app else []:
        if w.showing() and w.find_all(None, QUESTION):
            return w
    return None


def wait_question(ui):
    return ui.wait_for(f"the question {QUESTION!r}", lambda: showing_question(ui))


if __name__ == "__main__":
    sys.exit(main())
