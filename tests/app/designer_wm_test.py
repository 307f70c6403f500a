#!/usr/bin/python3
"""Check, as a user at an X display with a window manager: Alt+F4, which the
window manager turns into a request to close the focused window, on the
pattern designer with a changed run script asks "Discard changes?"; "No"
keeps the window and the change, "Yes" closes it and the pattern opened
again does not have the change; on a pattern designer with nothing
changed Alt+F4 closes it without a question. The picture of the question
is left in the output folder as discard.png. The window manager's title
bar has room for the question's whole title; at the main window's least
size the Languages grid shows the whole title of its translation column
(languages.png).

The test starts its own Xvfb, the window manager on it, a private session
bus and the accessibility bus; it types and clicks through xdotool and
reads the widgets through the accessibility interface.

Arguments: designer executable, sample product folder, output folder.
Exit code 77 (skipped) when a needed program is missing."""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from required_tools import exit_missing  # noqa: E402

try:
    from designer_ui import Ui, designer_run_folders, need, open_pattern_designer  # noqa: E402
except ImportError as e:
    exit_missing(f"a module the test needs is not installed: {e}")

QUESTION = "Discard changes?"
MARK = "{ changed before Alt+F4 }"


def main():
    out, work, program, _ = designer_run_folders(__doc__, ("Xvfb", "dbus-daemon", "xdotool", "import", "convert",
                                                           "openbox", "xwininfo", "xdpyinfo", "fc-match"))

    ui = Ui(work)

    def checks():
        ui.start_x()
        ui.start_window_manager()
        ui.start_buses()
        designer = ui.spawn([program], stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "designer.log"), "w"))
        translation_title_at_least_size(ui, out)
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
    title_has_room(ui, "Task designer")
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


TRANSLATION = "Translation (choose a language)"


def translation_title_at_least_size(ui, out):
    """The column's title is left-aligned, so a whole title is the same
    pixels in a narrow column as in a wide one; a cut one is not."""
    main_window = ui.window("Corvanta designer")
    ui.click(ui.one(main_window, "tree item", "Languages"))
    wide = ui.one(main_window, "column header", TRANSLATION).extents()
    picture = os.path.join(out, "languages.png")
    ui.screenshot(picture)
    width = ink_width(picture, wide)
    need(0 < width < wide[2] - 4, f"the title of the wide column is not found in {picture}")
    title = crop(picture, wide[0], wide[1], width + 1, wide[3])

    # The window manager keeps a window at its least size however small the
    # size asked for.
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Corvanta designer"], env=ui.env,
                         capture_output=True, text=True).stdout.split()
    need(ids, "no X window is named Corvanta designer")
    before = main_window.extents()[2]
    ui.xdo("windowsize", ids[0], "10", "10")
    ui.wait_for("the main window at its least size", lambda: main_window.extents()[2] < before)

    def whole(path):
        x, y, w, h = ui.one(main_window, "column header", TRANSLATION).extents()
        return w > width + 1 and crop(path, x, y, width + 1, h) == title
    ui.screenshot_showing(picture, [(whole, f"the title {TRANSLATION!r} is cut at the least size ({picture})")])
    ui.xdo("windowsize", ids[0], "980", "640")


def ink_width(picture, extents):
    """How far from the left edge of the header section its text reaches:
    the last column, short of the section's right border, with a pixel
    unlike the background at the section's right end."""
    x, y, w, h = extents
    pixels = crop(picture, x, y, w, h)
    inside = w - 4
    width = 0
    for row in range(2, h - 2):
        line = pixels[row * w * 3:(row + 1) * w * 3]
        background = line[inside * 3:inside * 3 + 3]
        for col in range(2, inside):
            if line[col * 3:col * 3 + 3] != background:
                width = max(width, col + 1)
    return width


def crop(picture, x, y, w, h):
    """The RGB bytes of a piece of a picture."""
    ppm = subprocess.run(["convert", picture, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "ppm:-"],
                         capture_output=True, check=True).stdout
    # P6, width, height, 255, then the pixels.
    fields = ppm.split(maxsplit=4)
    return fields[4]


def title_has_room(ui, title):
    """The window manager shortens a title its label has no room for: the
    label of the box's frame is at least as wide as the title in the window
    manager's title font, at the display's resolution."""
    box = subprocess.run(["xdotool", "getactivewindow"], env=ui.env, capture_output=True, text=True).stdout.strip()
    need(box, "no window has the focus while the question shows")
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", xwininfo(ui, "-tree", "-id", box))
    need(parent, "the question's window has no frame")
    label = frame_label_width(xwininfo(ui, "-tree", "-id", parent.group(1)))
    needed = text_width(ui, title)
    need(label >= needed, f"the title bar of the question has {label} pixels for the title {title!r}, "
                          f"which takes {needed} in the window manager's font")


def xwininfo(ui, *args):
    return subprocess.run(["xwininfo", *args], env=ui.env, capture_output=True, text=True, check=True).stdout


def frame_label_width(tree):
    """The frame's title bar is its child with the most children; the label
    is the widest of these that is more than a border's height."""
    windows = []  # (indent, width, height)
    for line in tree.splitlines():
        m = re.match(r"^( +)0x[0-9a-f]+ .*\)  (\d+)x(\d+)[+-]", line)
        if m:
            windows.append((len(m.group(1)), int(m.group(2)), int(m.group(3))))
    need(windows, "the question's frame has no windows")
    top = min(indent for indent, _, _ in windows)
    best = None
    for i, (indent, _, _) in enumerate(windows):
        if indent != top:
            continue
        inner = []
        for child_indent, w, h in windows[i + 1:]:
            if child_indent <= top:
                break
            if child_indent == top + 3:
                inner.append((w, h))
        if best is None or len(inner) > len(best):
            best = inner
    labels = [w for w, h in best if h > 4]
    need(labels, "the question's frame has no title bar")
    return max(labels)


def text_width(ui, text):
    """The width of the text in the title font of the window manager's
    settings, drawn at the display's resolution."""
    home = os.path.join(ui.env["HOME"], ".config", "openbox", "rc.xml")
    rc = next((f for f in (home, "/etc/xdg/openbox/rc.xml") if os.path.exists(f)), None)
    name, size, weight = "sans", "8", "bold"
    if rc:
        for font in ET.parse(rc).getroot().iter("{http://openbox.org/3.4/rc}font"):
            if font.get("place") == "ActiveWindow":
                name = font.findtext("{http://openbox.org/3.4/rc}name", name)
                size = font.findtext("{http://openbox.org/3.4/rc}size", size)
                weight = font.findtext("{http://openbox.org/3.4/rc}weight", weight)
    file = subprocess.run(["fc-match", "-f", "%{file}", f"{name}:{weight}"], capture_output=True, text=True,
                          check=True).stdout
    dpi = re.search(r"resolution:\s+(\d+)x", subprocess.run(["xdpyinfo"], env=ui.env, capture_output=True,
                                                             text=True, check=True).stdout)
    need(file and dpi, "the title font or the display's resolution is not known")
    width = subprocess.run(["convert", "-density", dpi.group(1), "-font", file, "-pointsize", size,
                            f"label:{text}", "-format", "%w", "info:"], capture_output=True, text=True, check=True)
    return int(width.stdout)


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
