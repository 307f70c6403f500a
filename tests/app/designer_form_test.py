#!/usr/bin/python3
"""Check, as a user at a real X display with the mouse and the keys: in a
new Run level pattern of a new plug-in the form designer takes one control
of each palette class, dragged out on the panel; controls are moved and
resized with the mouse, copied and pasted through the Edit menu opened with
the mouse, cut and pasted with the keys, moved with the arrow keys and
deleted with the Delete key and the menu; OK and Save store the form, the
designer opened again shows the same form, and so does a new start of the
program. F3 searches again right after the search dialog has closed. The main window's title names the product once. The program is
alive at the end.

The designed controls are compared as the accessibility interface sees
them: role and place relative to the work panel. Pictures are left in the
output folder: designed.png (before OK) and reopened.png (after the new
start).

Arguments: designer executable, sample product folder, output folder.
Exit code 77 (skipped) when a needed program is missing."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from required_tools import exit_missing  # noqa: E402

try:
    from designer_ui import Ui, designer_run_folders, menu_command, open_pattern_designer, need  # noqa: E402
except ImportError as e:
    exit_missing(f"a module the test needs is not installed: {e}")

# The palette, in button order.
CLASSES = ["TElLabel", "TElEdit", "TElSpinEdit", "TElFloatSpinEdit", "TElComboBox", "TElMemo",
           "TElPopupButton", "TElPageControl", "TElCheckBox", "TElRadioGroup", "TPanel"]
# The work panel's place on the design panel.
PANEL_LEFT, PANEL_TOP = 20, 20


def cell(i):
    """Where the i-th control is dragged out: two columns of six rows,
    inside the 440 x 350 panel, none touching another."""
    col, row = i % 2, i // 2
    x, y = 8 + col * 216, 8 + row * 56
    return x, y, x + 200, y + 44


class Surface:
    """The design panel of the open pattern designer."""

    def __init__(self, ui, designer):
        self.ui = ui
        self.node = ui.one(designer, None, "Design panel")

    def origin(self):
        x, y, _, _ = self.node.extents()
        return x + PANEL_LEFT, y + PANEL_TOP

    def point(self, x, y):
        ox, oy = self.origin()
        return ox + x, oy + y

    def click(self, x, y):
        self.ui.click_at(*self.point(x, y))

    def drag(self, x1, y1, x2, y2):
        ax, ay = self.point(x1, y1)
        bx, by = self.point(x2, y2)
        self.ui.xdo("mousemove", "--sync", str(ax), str(ay))
        self.ui.xdo("mousedown", "1")
        for k in (1, 2, 3, 4):
            self.ui.xdo("mousemove", "--sync", str(ax + (bx - ax) * k // 4), str(ay + (by - ay) * k // 4))
        self.ui.xdo("mouseup", "1")
        time.sleep(0.3)

    def controls(self):
        """The designed controls (and their inner parts) as (role, left,
        top, width, height) relative to the work panel, sorted."""
        ox, oy = self.origin()
        out = []
        for n, depth in self.node.walk():
            if depth < 2:
                continue  # the design panel itself and the work panel
            x, y, w, h = n.extents()
            out.append((n.role, x - ox, y - oy, w, h))
        return sorted(out)


def main():
    out, work, program, product = designer_run_folders(__doc__, ("Xvfb", "dbus-daemon", "xdotool", "import"))
    version = subprocess.run([program, "--version"], capture_output=True, text=True).stdout.split()[-1]

    ui = Ui(work)
    log = open(os.path.join(out, "designer.log"), "w")

    def checks():
        ui.start_x()
        ui.start_buses()
        first = ui.spawn([program], stdout=subprocess.DEVNULL, stderr=log)
        designed, plugin, pattern = design(ui, version, product, out)
        need(first.poll() is None, "the designer ended on its own")
        first.terminate()
        first.wait(10)
        second = ui.spawn([program], stdout=subprocess.DEVNULL, stderr=log)
        reopened = reopen(ui, out, plugin, pattern)
        need(reopened == designed, f"after a new start the form differs:\n{designed}\n{reopened}")
        need(second.poll() is None, "the designer ended on its own")

    return ui.run_checks(work, out, checks)


def title_of(ui, prefix):
    ids = subprocess.run(["xdotool", "search", "--name", "^" + prefix], env=ui.env,
                         capture_output=True, text=True).stdout.split()
    need(ids, f"no X window is named {prefix}")
    return subprocess.run(["xdotool", "getwindowname", ids[0]], env=ui.env,
                          capture_output=True, text=True).stdout.strip()


def design(ui, version, product, out):
    main_window = ui.window("Corvanta designer")
    title = title_of(ui, "Corvanta designer")
    need(title == f"Corvanta designer {version}", f"the main window's title is {title!r}")

    # A new plug-in with a new Run level pattern.
    def tree_items():
        return {n.name for n in main_window.find_all("tree item")}
    before = tree_items()
    ui.click(ui.one(main_window, "push button", "New plugin"))
    plugin = ui.wait_for("the new plug-in", lambda: tree_items() - before)
    plugin = plugin.pop()
    before = tree_items()
    x, y, w, h = ui.one(main_window, "button menu", "New action pattern").extents()
    ui.click_at(x + w // 4, y + h // 2)
    pattern = ui.wait_for("the new pattern", lambda: tree_items() - before).pop()
    ui.click(ui.one(main_window, "push button", "Design"))
    designer = ui.window("Task designer")
    title = title_of(ui, "Task designer")
    need(title == "Task designer", f"the pattern designer's title is {title!r}")
    surface = Surface(ui, designer)

    # One control of each class, dragged out in its cell.
    for i, cls in enumerate(CLASSES):
        ui.click(ui.one(designer, None, cls))
        surface.drag(*cell(i))
    placed = surface.controls()
    tops = [c for c in placed]
    need(len(tops) >= len(CLASSES), f"{len(tops)} controls shown after placing {len(CLASSES)}")

    def centre(i):
        x1, y1, x2, y2 = cell(i)
        return (x1 + x2) // 2, (y1 + y2) // 2

    # Move the edit 12 pixels right with the mouse.
    ex, ey = centre(1)
    surface.click(ex, ey)
    surface.drag(ex, ey, ex + 12, ey)
    # Resize the memo with its bottom right handle, 40 pixels narrower.
    mx, my = centre(5)
    surface.click(mx, my)
    x1, y1, x2, y2 = cell(5)
    surface.drag(x2 - 1, y2 - 1, x2 - 41, y2 + 7)
    # Copy and paste the combo box through the Edit menu.
    cx, cy = centre(4)
    surface.click(cx, cy)
    menu_command(ui, designer, "Edit", "Copy")
    menu_command(ui, designer, "Edit", "Paste")
    # The copy is selected: three steps right with the arrow keys.
    for _ in range(3):
        ui.key("Right")
    # Cut the check box with the keys and paste it back.
    kx, ky = centre(8)
    surface.click(kx, ky)
    ui.key("ctrl+x")
    ui.key("ctrl+v")
    # Delete the popup button with the key, the spin edit with the menu.
    px, py = centre(6)
    surface.click(px, py)
    ui.key("Delete")
    sx, sy = centre(2)
    surface.click(sx, sy)
    menu_command(ui, designer, "Edit", "Delete")
    # The mouse moving about afterwards carries nothing.
    for k in range(6):
        ui.xdo("mousemove", "--sync", *map(str, surface.point(30 + 60 * k, 300 - 40 * k)))
    designed = surface.controls()
    need(designed != placed, "nothing changed after the edits")
    ui.screenshot(os.path.join(out, "designed.png"))

    entries = control_box(ui, designer)
    need(entries == ["ElLabel1:TElLabel", "ElEdit1:TElEdit", "ElFloatSpinEdit1:TElFloatSpinEdit",
                     "ElComboBox1:TElComboBox", "ElMemo1:TElMemo", "ElPageControl1:TElPageControl",
                     "ElRadioGroup1:TElRadioGroup", "Panel1:TPanel", "ElComboBox2:TElComboBox",
                     "ElCheckBox1:TElCheckBox"], f"control box: {entries}")

    search_again(ui, designer)

    ui.click(ui.one(designer, "push button", "OK"))
    ui.wait_for("the pattern designer to close", lambda: not [
        w for w in ui.app().children() if w.name.startswith("Task designer") and w.showing()])
    ui.click(ui.one(main_window, "push button", "Save"))
    ui.wait_for("the plug-in file", lambda: any(n.startswith(plugin + ".") for n in
                                                 os.listdir(os.path.join(product, "Plugins"))))

    # The same form in the designer opened again.
    ui.click(ui.one(main_window, "push button", "Design"))
    designer = ui.window("Task designer")
    again = Surface(ui, designer).controls()
    need(again == designed, f"the designer opened again shows another form:\n{designed}\n{again}")
    ui.click(ui.one(designer, "push button", "Cancel"))
    return designed, plugin, pattern


def search_again(ui, designer):
    """Ctrl+F in the form-script editor, the search dialog answered with
    the keys, then F3: the keyboard is back in the editor's window once the
    dialog has closed, with no window manager to give it back."""
    ui.click(ui.one(designer, "page tab", "Form script"))
    editor = ui.wait_for("the form-script editor", lambda: [
        n for n in designer.find_all("text") if n.extents()[2] > 300])[0]
    ui.click(editor)
    ui.type("find x find")
    ui.key("Home")
    ui.key("ctrl+f")
    ui.window("Search")
    ui.type("find")
    ui.key("Return")

    def caret():
        return [n.name for n in designer.find_all("label") if n.name.startswith("X: ")]
    ui.wait_for("the first match", lambda: caret() == ["X: 5, Y:1"])
    ui.key("F3")
    ui.wait_for("the second match after F3", lambda: caret() == ["X: 12, Y:1"], timeout=5)
    ui.click(ui.one(designer, "page tab", "Design"))


def control_box(ui, designer):
    """The entries of the control box, which are there whether or not its
    list is open."""
    box = ui.one(designer, "combo box", "Controls")
    items, todo = [], [box]
    while todo:
        n = todo.pop(0)
        if n.role == "list item":
            items.append(n.name)
        todo.extend(n.children())
    return items


def reopen(ui, out, plugin, pattern):
    main_window = ui.window("Corvanta designer")
    designer = open_pattern_designer(ui, main_window, plugin, pattern)
    found = Surface(ui, designer).controls()
    ui.screenshot(os.path.join(out, "reopened.png"))
    return found


if __name__ == "__main__":
    sys.exit(main())
