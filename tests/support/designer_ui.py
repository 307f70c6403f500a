"""Drives the designer as a user at an X display of its own: an Xvfb, a
private session bus and the accessibility bus on it; clicks and keys go
through xdotool, the widgets are read through the accessibility interface
the way assistive tools see the window. Shared by the designer's x11 runs."""
import os
import shutil
import signal
import subprocess
import sys
import time
from xml.sax.saxutils import escape

import dbus

import xvfb
from required_tools import missing_tool

ACC = "org.a11y.atspi.Accessible"
PROPS = "org.freedesktop.DBus.Properties"
COMPONENT = "org.a11y.atspi.Component"
TEXT = "org.a11y.atspi.Text"
# State bits of the accessibility interface.
STATE_CHECKED = 4
STATE_ENABLED = 8
STATE_SHOWING = 25


class Failure(Exception):
    pass


def check_tools(programs):
    """None when every program and the accessibility bus are installed, else
    the exit code of the run."""
    for program in programs:
        if shutil.which(program) is None:
            return missing_tool(f"{program} is not installed")
    if not os.path.exists("/usr/share/dbus-1/services/org.a11y.Bus.service"):
        return missing_tool("the accessibility bus (at-spi2-core) is not installed")
    return None


def program_folder(exe, sample, out):
    """A fresh copy of the designer and of the sample product under out/work,
    with a settings file that points the one at the other. Returns the work
    folder, the program and the product folder."""
    work = os.path.join(out, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "bin"))
    # The settings file lives beside the program, so the program gets a
    # folder of its own; a hard link costs nothing inside the build folder.
    program = os.path.join(work, "bin", "CorvanDesigner")
    try:
        os.link(exe, program)
    except OSError:
        shutil.copy2(exe, program)
    product = os.path.join(work, "product")
    shutil.copytree(sample, product)
    with open(os.path.join(work, "bin", "CorvanDesigner.ini"), "w", newline="") as f:
        f.write(f"[Main]\r\nDir={product}\r\n")
    return work, program, product


def designer_run_folders(doc, programs):
    """For a run given the designer executable, the sample product folder and
    the output folder: the output folder, then what program_folder makes
    there (work folder, program, product folder). Other arguments end the
    run with `doc` and exit code 2, a program of `programs` not installed
    with the code check_tools gives."""
    if len(sys.argv) != 4:
        print(doc)
        sys.exit(2)
    exe, sample, out = sys.argv[1:]
    missing = check_tools(programs)
    if missing is not None:
        sys.exit(missing)
    return (out, *program_folder(exe, sample, out))


def need(condition, message):
    if not condition:
        raise Failure(message)


def end_with_sigterm(process, within_s, context=""):
    """Sends the designer SIGTERM; it must end within `within_s` seconds, with
    exit code 0. `context` starts the text of a failure."""
    process.send_signal(signal.SIGTERM)
    try:
        code = process.wait(timeout=within_s)
    except subprocess.TimeoutExpired:
        raise Failure(f"{context}the designer is still running {within_s} s after SIGTERM")
    need(code == 0, f"{context}the designer ended with {code} after SIGTERM")


class Node:
    """One accessible object of the designer."""

    def __init__(self, ui, bus_name, path):
        self.ui, self.bus_name, self.path = ui, str(bus_name), str(path)

    def _obj(self):
        return self.ui.bus.get_object(self.bus_name, self.path, introspect=False)

    @property
    def name(self):
        return str(self._obj().Get(ACC, "Name", dbus_interface=PROPS))

    @property
    def role(self):
        return str(self._obj().GetRoleName(dbus_interface=ACC))

    def children(self):
        return [Node(self.ui, b, p) for b, p in self._obj().GetChildren(dbus_interface=ACC)]

    def states(self):
        words = self._obj().GetState(dbus_interface=ACC)
        return lambda bit: bool(int(words[bit // 32]) & (1 << (bit % 32)))

    def showing(self):
        return self.states()(STATE_SHOWING)

    def checked(self):
        return self.states()(STATE_CHECKED)

    def enabled(self):
        return self.states()(STATE_ENABLED)

    def extents(self):
        x, y, w, h = self._obj().GetExtents(dbus.UInt32(0), dbus_interface=COMPONENT)
        return int(x), int(y), int(w), int(h)

    def text(self):
        return str(self._obj().GetText(0, -1, dbus_interface=TEXT))

    def char_extents(self, offset):
        x, y, w, h = self._obj().GetCharacterExtents(offset, dbus.UInt32(0), dbus_interface=TEXT)
        return int(x), int(y), int(w), int(h)

    def walk(self, depth=0, limit=30):
        """Depth first, showing objects only."""
        yield self, depth
        if depth >= limit:
            return
        for c in self.children():
            try:
                if c.showing():
                    yield from c.walk(depth + 1, limit)
            except dbus.DBusException:
                pass  # gone while walking

    def find_all(self, role=None, name=None):
        out = []
        for n, _ in self.walk():
            try:
                if (role is None or n.role == role) and (name is None or n.name == name):
                    out.append(n)
            except dbus.DBusException:
                pass
        return out

    def dump(self):
        return "\n".join("  " * d + f"{n.role} '{n.name}'" for n, d in self.walk())


class Ui:
    def __init__(self, work):
        self.procs = []
        self.env = dict(os.environ)
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(work, "home"), exist_ok=True)
        self.env.update(XDG_RUNTIME_DIR=runtime, HOME=os.path.join(work, "home"),
                        QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.env.pop("WAYLAND_DISPLAY", None)

    def spawn(self, argv, **kw):
        p = subprocess.Popen(argv, env=self.env, **kw)
        self.procs.append(p)
        return p

    def start_x(self):
        started = xvfb.start("1280x1024x24", env=self.env)
        need(started is not None, "Xvfb did not start")
        server, self.env["DISPLAY"] = started
        self.procs.append(server)

    def start_window_manager(self):
        """A light window manager on the display (titles, focus on a click,
        Alt+F4 closing the focused window, as on a desktop); returns once
        it manages windows."""
        ready = os.path.join(self.env["HOME"], "wm-ready")
        if os.path.exists(ready):
            os.remove(ready)
        self.spawn(["openbox", "--sm-disable", "--startup", f"touch {ready}"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for("the window manager", lambda: os.path.exists(ready), timeout=20)

    def start_buses(self):
        daemon = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = daemon.stdout.readline().strip()
        need(address, "the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # The accessibility bus must be up before the designer starts, or
        # the designer does not offer its widgets on it.
        session = dbus.bus.BusConnection(address)
        a11y = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
        self.bus = dbus.bus.BusConnection(str(a11y))

    def run_checks(self, work, out, checks):
        """Runs checks(), the body of a test. A Failure is printed and leaves
        a picture of the screen (failure.png in out); the processes the run
        started are stopped either way, and the work folder goes after a
        pass. Returns the exit code."""
        try:
            checks()
        except Failure as e:
            print(f"FAILED: {e}")
            try:
                self.screenshot(os.path.join(out, "failure.png"))
            except Exception:
                pass
            return 1
        finally:
            self.stop()
        shutil.rmtree(work, ignore_errors=True)
        print("ok")
        return 0

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    # ---- finding -----------------------------------------------------------------
    def app(self):
        root = Node(self, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
        for a in root.children():
            try:
                if a.name == "Corvanta designer":
                    return a
            except dbus.DBusException:
                pass
        return None

    def wait_for(self, what, find, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            try:
                found = find()
                if found:
                    return found
            except dbus.DBusException:
                pass
            time.sleep(0.2)
        app = self.app()
        raise Failure(f"timed out waiting for {what}\n" + (app.dump() if app else "no application"))

    def window(self, title_prefix):
        def find():
            app = self.app()
            if not app:
                return None
            for w in app.children():
                if w.name.startswith(title_prefix) and w.showing():
                    return w
            return None
        return self.wait_for(f"the window {title_prefix!r}", find)

    def one(self, parent, role, name):
        return self.wait_for(f"{role} {name!r}", lambda: (parent.find_all(role, name) or [None])[0])

    # ---- acting ------------------------------------------------------------------
    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def click_at(self, x, y, repeat=1):
        self.xdo("mousemove", "--sync", str(x), str(y))
        self.xdo("click", "--repeat", str(repeat), "1")
        time.sleep(0.3)

    def click(self, node, repeat=1):
        x, y, w, h = node.extents()
        need(w > 0 and h > 0, f"{node.role} {node.name!r} has no size")
        self.click_at(x + w // 2, y + h // 2, repeat)

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", *keys)
        time.sleep(0.3)

    def type(self, text):
        self.xdo("type", "--delay", "5", text)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)

    def screenshot_showing(self, path, checks, timeout=15):
        """Takes screenshots until every (test of the picture, failure text)
        holds: a loaded machine can repaint long after the event that asked
        for it, so one picture taken after a fixed pause can come too early."""
        end = time.time() + timeout
        while True:
            self.screenshot(path)
            failed = [text for test, text in checks if not test(path)]
            if not failed:
                return
            if time.time() > end:
                raise Failure(failed[0])
            time.sleep(0.3)


# A Run level pattern's types: one input field, an empty result.
RUN_TYPES = '<Types><Type Name="TInputRec"><Field Name="Info" Type="STRING"/></Type><Type Name="TResultRec"/></Types>'


def write_plugin(product, plugin, patterns):
    """Writes the plug-in file of Run level patterns, (name, form script,
    run script) each, into the product's plug-in folder; plug-in files are
    read as XML text as well as in their binary form."""
    def attr(text):
        return escape(text, {'"': "&quot;"})
    tasks = "".join(f'''    <Task Name="{name}" Kind="RunLevel" FormScript="{attr(form)}" RunScript="{attr(run)}"
          Types="{attr(RUN_TYPES)}"/>
''' for name, form, run in patterns)
    with open(os.path.join(product, "Plugins", plugin + ".cvpm"), "w") as f:
        f.write(f'''<?xml version="1.0" encoding="utf-8"?>
<TaskPlugin Description="">
  <ActionsDefs>
{tasks}  </ActionsDefs>
</TaskPlugin>
''')


def open_pattern_designer(ui, main_window, plugin, pattern):
    """Unfolds the plug-in in the main window's tree, chooses the pattern
    and presses "Design"; returns the pattern designer's window."""
    ui.click(ui.one(main_window, "tree item", plugin))
    ui.key("Right")
    ui.click(ui.one(main_window, "tree item", pattern))
    ui.click(ui.one(main_window, "push button", "Design"))
    return ui.window("Task designer")


def menu_command(ui, window, menu, command):
    """Opens a menu of the window's menu bar with a click and clicks a
    command in it."""
    ui.click(ui.one(window, "menu item", menu))
    item = ui.wait_for(f"the menu item {command!r}",
                       lambda: [n for n in ui.app().find_all("menu item", command) if n.showing()])
    need(item[0].enabled(), f"{menu} > {command} is greyed out")
    ui.click(item[0])


def press_in_pattern_designer(ui, key):
    """A key for the pattern designer. Without a window manager nothing
    gives its window the keyboard (when it opens, when the test form
    closes), so it is given the input focus first, as a window manager
    would on a click."""
    ids = subprocess.run(["xdotool", "search", "--name", "^Task designer"], env=ui.env,
                         capture_output=True, text=True).stdout.split()
    need(ids, "no X window is named Task designer")
    ui.xdo("windowfocus", "--sync", ids[0])
    ui.key(key)


def list_items(lst):
    return [c.name for c in lst.children() if c.role == "list item"]
