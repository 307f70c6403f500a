#!/usr/bin/python3
"""Check, as a user at a real X display: the designer opens the sample
product, the CopyFile pattern's designer compiles it with F9, the test form
is filled and confirmed, and the run script's Writeln lines appear in the run
messages; a breakpoint set with a gutter click pauses the run with its glyph
and the variables list, F8 steps and F9 resumes. The pictures the checks
read are left in the output folder: testform.png (the test form), paused.png
(stopped at the breakpoint), stepped.png (after F8) and ended.png. Last, a
SIGTERM while the test form shows cancels the form and ends the program.

The test starts its own Xvfb, a private session bus and the accessibility bus
on it; it types and clicks through xdotool and reads the widgets through the
accessibility interface, the way assistive tools see the window.

Arguments: designer executable, sample product folder, output folder.
Exit code 77 (skipped) when a needed program is missing."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from required_tools import exit_missing  # noqa: E402

try:
    from designer_ui import (Failure, Ui, designer_run_folders, end_with_sigterm, list_items, need,  # noqa: E402
                             open_pattern_designer, press_in_pattern_designer)
except ImportError as e:
    exit_missing(f"a module the test needs is not installed: {e}")


def main():
    out, work, program, product = designer_run_folders(__doc__,
                                                       ("Xvfb", "dbus-daemon", "xdotool", "import", "convert"))
    source = os.path.join(work, "source.txt")
    dest = os.path.join(work, "dest.txt")
    payload = "line one\nline two, with more text\n"
    with open(source, "w") as f:
        f.write(payload)
    with open(dest, "w") as f:
        f.write("kept")

    ui = Ui(work)

    def checks():
        ui.start_x()
        ui.start_buses()
        designer = ui.spawn([program], stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "designer.log"), "w"))
        run(ui, source, dest, payload, out)
        need(designer.poll() is None, "the designer ended on its own")
        end_by_signal(ui, designer, source, dest)

    return ui.run_checks(work, out, checks)


def run(ui, source, dest, payload, out):
    main_window = ui.window("Corvanta designer")
    designer = open_pattern_designer(ui, main_window, "FileTools", "CopyFile")
    ui.click(ui.one(designer, "page tab", "Run script"))

    # The destination exists and the user clears "Overwrite", so the run
    # script keeps it: what the form script put into the record reached it.
    form = open_test_form(ui, designer)
    ui.screenshot(os.path.join(out, "testform.png"))
    fill(ui, form, source, dest, overwrite=False)
    runs = run_messages(ui, designer, 1)
    need(runs == ["Succesfully compiled", f"Source: {source}", f"Destination: {dest}",
                  "The destination file exists and is kept", "Succesfully Execute"], f"first run: {runs}")
    need(open(dest).read() == "kept", "the destination was changed")

    # Again with "Overwrite" set: the file is copied; the messages add up.
    form = open_test_form(ui, designer)
    fill(ui, form, source, dest, overwrite=True)
    runs = run_messages(ui, designer, 2)
    need(runs[5:] == ["Succesfully compiled", f"Source: {source}", f"Destination: {dest}",
                      f"Copied {len(payload)} bytes", "Succesfully Execute"], f"second run: {runs}")
    need(open(dest).read() == payload, "the destination is not a copy of the source")

    # A click in the gutter sets a breakpoint on the first Writeln line; the
    # next run stops there, painted white on red, with the variables listed.
    editor = run_script_editor(designer)
    line = 1 + editor.text().split("\r\n").index("  Writeln('Source: ' + Rec.Source);")
    ui.click_at(*gutter_point(editor, line))
    form = open_test_form(ui, designer)
    fill(ui, form, source, dest, overwrite=True)
    variables = ui.wait_for("the variables list of the paused run",
                            lambda: list_items(variables_list(designer)) or None)
    need("GLREC" in variables, f"variables: {variables}")
    ui.screenshot_showing(os.path.join(out, "paused.png"), [
        (lambda shot: is_reddish(pixel(shot, *line_point(editor, line))), f"line {line} is not white on red when stopped")])
    need(list_items(messages_list(designer))[-1] == "Succesfully compiled", "the run went past the breakpoint")

    # F8 runs that line: its Writeln appears and the next line is blue.
    press_in_pattern_designer(ui, "F8")
    ui.wait_for("the stepped line's message",
                lambda: list_items(messages_list(designer))[-1] == f"Source: {source}")
    ui.screenshot_showing(os.path.join(out, "stepped.png"), [
        (lambda shot: is_bluish(pixel(shot, *line_point(editor, line + 1))), f"line {line + 1} is not the execution line"),
        (lambda shot: is_reddish(pixel(shot, *line_point(editor, line))), f"line {line} lost its breakpoint colour")])

    # F9 resumes; the run ends and the breakpoint stays.
    press_in_pattern_designer(ui, "F9")
    runs = run_messages(ui, designer, 3)
    need(runs[-2:] == [f"Copied {len(payload)} bytes", "Succesfully Execute"], f"resumed run: {runs}")
    ui.screenshot_showing(os.path.join(out, "ended.png"), [
        (lambda shot: is_reddish(pixel(shot, *line_point(editor, line))), "the breakpoint is gone after the run"),
        (lambda shot: not is_bluish(pixel(shot, *line_point(editor, line + 1))), "an execution line is left after the run")])


def end_by_signal(ui, designer_process, source, dest):
    """SIGTERM while the test form shows, filled in but not confirmed: the
    form is cancelled, so the run script does not run (the destination is
    kept), and the program ends on that one signal."""
    with open(dest, "w") as f:
        f.write("kept")
    designer = ui.window("Task designer")
    form = open_test_form(ui, designer)
    fill(ui, form, source, dest, overwrite=True, confirm=False)
    end_with_sigterm(designer_process, 30)
    need(open(dest).read() == "kept", "the run script ran after SIGTERM: the destination was overwritten")


def run_script_editor(designer):
    for n in designer.find_all("text"):
        if n.text().startswith("function RunCopyFile"):
            return n
    raise Failure("the run script editor is not found")


def line_metrics(editor):
    # The first character's box gives the text's left edge, the first
    # line's top and the line height (the editor's font is fixed).
    x, y, _, h = editor.char_extents(0)
    need(h > 0, "the editor gives no character box")
    return x, y, h


def gutter_point(editor, line):
    """The middle of the marker margin, just left of the text, on `line`."""
    x, y, h = line_metrics(editor)
    return x - 8, y + (line - 1) * h + h // 2


def line_point(editor, line):
    """A point of `line`'s background, right of any text."""
    x, y, h = line_metrics(editor)
    ex, _, ew, _ = editor.extents()
    return ex + ew - 40, y + (line - 1) * h + h // 2


def pixel(png, x, y):
    text = subprocess.run(["convert", png, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                           f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                          capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in text.split(","))


def is_reddish(rgb):
    r, g, b = rgb
    return r > 150 and g < 100 and b < 100


def is_bluish(rgb):
    r, g, b = rgb
    return b > 150 and r < 100 and g < 100


def variables_list(designer):
    """The Run script page's other list."""
    messages = messages_list(designer)
    others = [n for n in designer.find_all("list") if messages is None or n.path != messages.path]
    need(len(others) == 1, f"{len(others)} lists beside the run messages")
    return others[0]


def open_test_form(ui, designer):
    """F9 in the pattern designer; returns the test form once it shows."""
    press_in_pattern_designer(ui, "F9")

    def find():
        for w in ui.app().children():
            # The test form has no caption: its window takes the program's
            # name, as the main window's starts with; it is told by its fields.
            if w.name.startswith("Task designer"):
                continue
            if w.showing() and w.find_all("check box", "Overwrite an existing file"):
                return w
        return None
    return ui.wait_for("the test form", find)


def fill(ui, form, source, dest, overwrite, confirm=True):
    edits = form.find_all("text")
    need(len(edits) == 2, f"the test form has {len(edits)} edits")
    for edit, value in zip(edits, (source, dest)):
        ui.click(edit)
        ui.key("ctrl+a", "BackSpace")
        ui.type(value)
        need(edit.text() == value, f"typed {value!r}, the edit holds {edit.text()!r}")
    box = form.find_all("check box", "Overwrite an existing file")[0]
    if box.checked() != overwrite:
        ui.click(box)
    need(box.checked() == overwrite, "the check box did not change")
    if confirm:
        ui.click(form.find_all("push button", "OK")[0])


def messages_list(designer):
    for lst in designer.find_all("list"):
        if "Succesfully compiled" in list_items(lst) and not any(" : " in i for i in list_items(lst)):
            return lst
    return None


def run_messages(ui, designer, runs):
    """The run messages once `runs` runs have ended."""
    def done():
        lst = messages_list(designer)
        if lst is None:
            return None
        items = list_items(lst)
        ended = sum(1 for i in items if i == "Succesfully Execute" or i.startswith("Runtime Error"))
        return items if ended >= runs else None
    return ui.wait_for(f"the end of run {runs}", done)


if __name__ == "__main__":
    sys.exit(main())
