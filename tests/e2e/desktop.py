# SPDX-License-Identifier: MIT
"""A private desktop for driving Wurmbahn as a person would.

Xvfb on a display it picks itself, a D-Bus session bus with the AT-SPI accessibility bus, and
optionally a PulseAudio daemon with a null sink. Every process started here is ours, is stopped
by its own pid when the desktop closes, and dies with the test if the test is killed.
"""

import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCREEN = (1920, 1080)

# Cell codes' colours on the board, as the window paints them.
BLACK = (0x00, 0x00, 0x00)
HEAD = (0x99, 0xB4, 0xD1)
BODY = (0x3A, 0x6E, 0xA5)
FOOD = (0xFF, 0x00, 0x00)
OBSTACLE = (0xAB, 0xAB, 0xAB)

FIELD = 25
CELL = 15
PANEL_AT = (8, 8)  # Panel1 in the client area below the menu bar


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll(probe, timeout, what, interval=0.05):
    """Returns probe()'s first truthy value within timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def _die_with_parent():
    # PR_SET_PDEATHSIG: a killed test (ctest's timeout) takes its helpers along.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)


def _stop_on_signals():
    def leave(signum, _frame):
        sys.exit(128 + signum)

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, leave)


def _read_line(fd, timeout, what):
    """Reads one line from a pipe that a starting daemon writes when it is ready."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure(f"{what} did not come up within {timeout} s")
        chunk = os.read(fd, 256)
        if not chunk:
            raise Failure(f"{what} exited before it came up")
        data += chunk
    os.close(fd)
    return data.decode().strip()


def _at_spi_bus_launcher():
    service = Path("/usr/share/dbus-1/services/org.a11y.Bus.service")
    for line in service.read_text().splitlines():
        if line.startswith("Exec="):
            return line.split("=", 1)[1].split()[0]
    raise Failure(f"no Exec= line in {service}")


class Desktop:
    def __init__(self, shots=None, screen=SCREEN):
        self.screen = screen
        self.root = Path(tempfile.mkdtemp(prefix="wurmbahn-e2e-"))
        self.shots = Path(shots) if shots else self.root / "shots"
        self.shots.mkdir(parents=True, exist_ok=True)
        self.processes = []  # stopped in reverse order
        self.env = self._base_env()
        self.shot_count = 0
        self.pointer = None
        self.pulse = None

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "DBUS_", "PULSE_", "WAYLAND_", "AT_SPI_"))}
        env.pop("DISPLAY", None)
        home = self.root / "home"
        runtime = self.root / "run"
        for folder in (home, runtime):
            folder.mkdir(mode=0o700)
        client = self.root / "pulse-client.conf"
        # No audio server of the machine's is used, and none is spawned behind our back.
        client.write_text("autospawn = no\n")
        env.update(HOME=str(home), XDG_RUNTIME_DIR=str(runtime), PULSE_CLIENTCONFIG=str(client),
                   PULSE_SERVER=f"unix:{self.root}/no-pulse-here", QT_QPA_PLATFORM="xcb",
                   LANG="C.UTF-8")
        return env

    # ---- processes ------------------------------------------------------------------------

    def spawn(self, argv, env=None, cwd=None, **kwargs):
        # The daemons' chatter goes to a log of their own.
        with open(self.root / "daemons.log", "a") as log:
            kwargs.setdefault("stdout", log)
            kwargs.setdefault("stderr", log)
            process = subprocess.Popen(argv, env=env or self.env, cwd=cwd or self.root,
                                       preexec_fn=_die_with_parent, **kwargs)
        self.processes.append(process)
        return process

    def stop(self, process, timeout=5):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def __enter__(self):
        _stop_on_signals()
        try:
            self._start_x()
            self._start_buses()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, kind, error, trace):
        for process in reversed(self.processes):
            self.stop(process)
        self.processes.clear()
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    def _start_x(self):
        ready, ready_w = os.pipe()
        width, height = self.screen
        self.spawn(["Xvfb", "-displayfd", str(ready_w), "-screen", "0", f"{width}x{height}x24",
                    "-nolisten", "tcp", "-noreset"], pass_fds=(ready_w,))
        os.close(ready_w)
        number = _read_line(ready, 20, "Xvfb")
        self.env["DISPLAY"] = f":{number}"
        check(self.run(["xdpyinfo"], capture=True).returncode == 0,
              f"Xvfb reported display :{number} but xdpyinfo cannot open it")

    def _start_buses(self):
        ready, ready_w = os.pipe()
        self.spawn(["dbus-daemon", "--session", "--nofork", f"--address=unix:path={self.root}/bus",
                    f"--print-address={ready_w}"], pass_fds=(ready_w,))
        os.close(ready_w)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = _read_line(ready, 10, "dbus-daemon")
        # Our own launcher owns org.a11y.Bus before anyone asks, so the bus never starts a second.
        self.spawn([_at_spi_bus_launcher(), "--launch-immediately"])
        poll(lambda: "boolean true" in self.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.a11y.Bus"], capture=True).stdout, 10, "the AT-SPI bus")

    def start_window_manager(self):
        """Openbox, which frames the windows and places them where they ask to be."""
        self.spawn(["openbox", "--sm-disable"])
        poll(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                             capture=True).stdout, 10, "the window manager")

    def start_pulseaudio(self, sink):
        """A PulseAudio daemon of our own with one null sink, kept as `pulse`; returns its
        monitor's name."""
        config = self.root / "pulse.pa"
        socket = self.root / "pulse" / "native"
        socket.parent.mkdir()
        config.write_text(
            f"load-module module-null-sink sink_name={sink} rate=44100 channels=1 norewinds=1\n"
            f"load-module module-native-protocol-unix socket={socket} auth-anonymous=1\n"
            f"set-default-sink {sink}\n")
        self.env["PULSE_SERVER"] = f"unix:{socket}"
        self.env["PULSE_RUNTIME_PATH"] = str(self.root / "pulse")
        self.pulse = self.spawn(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                                 "--disallow-exit", "--log-target=stderr", "--log-level=error",
                                 "-n", "-F", str(config)])
        poll(lambda: self.run(["pactl", "info"], capture=True).returncode == 0, 15,
             "the PulseAudio daemon")
        return f"{sink}.monitor"

    def run(self, argv, capture=False, check_rc=False):
        argv = [str(arg) for arg in argv]
        result = subprocess.run(argv, env=self.env, cwd=self.root, text=True,
                                stdout=subprocess.PIPE if capture else None,
                                stderr=subprocess.PIPE if capture else None)
        if check_rc and result.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed ({result.returncode}): {result.stderr}")
        return result

    # ---- the program ----------------------------------------------------------------------

    def start_program(self, binary, cwd, launcher=(), args=(), **env):
        """Starts the game with accessibility on (for this process only), through the command
        prefix `launcher` if one is given, with the command-line arguments `args` and the given
        extra environment, and waits for its window; returns the Program."""
        env = dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **env)
        log = open(self.root / "program.log", "w")
        process = self.spawn([*launcher, str(binary), *args], env=env, cwd=cwd, stdout=log,
                             stderr=subprocess.STDOUT)
        log.close()
        program = Program(self, process)
        program.wait_for_window()
        return program

    def program_log(self):
        path = self.root / "program.log"
        return path.read_text(errors="replace") if path.exists() else ""

    # ---- screen and input -----------------------------------------------------------------

    def screenshot(self, name=None):
        """The whole screen; a named one is kept as PNG, an unnamed one is a quick look."""
        if name:
            self.shot_count += 1
            path = self.shots / f"{self.shot_count:02d}-{name}.png"
        else:
            path = self.root / "look.ppm"
        self.run(["import", "-window", "root", path], capture=True, check_rc=True)
        return Screenshot(self, path)

    def frame(self, window):
        """The window's outer edges on the screen, its frame included: x, y, width, height."""
        info = self.run(["xwininfo", "-id", window], capture=True, check_rc=True).stdout
        value = {key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        extents = self.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture=True).stdout
        found = re.search(r"= (\d+), (\d+), (\d+), (\d+)", extents)
        left, right, top, bottom = (int(n) for n in found.groups()) if found else (0, 0, 0, 0)
        return (value["Absolute upper-left X"] - left, value["Absolute upper-left Y"] - top,
                value["Width"] + left + right, value["Height"] + top + bottom)

    def windows(self, title):
        result = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                          capture=True)
        return [int(w) for w in result.stdout.split()]

    def xdotool(self, *args):
        self.run(["xdotool", *args], capture=True, check_rc=True)

    def click(self, x, y):
        # mousemove --sync waits for a motion event, which never comes if the pointer is there.
        if self.pointer != (x, y):
            self.xdotool("mousemove", "--sync", x, y)
            self.pointer = (x, y)
        self.xdotool("click", 1)

    def key(self, *keys):
        self.xdotool("key", "--delay", 20, *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", 10, text)

    def accessible_tree(self, *args):
        """The program's accessible objects, read over AT-SPI by a fresh client every time so
        that no cached state is seen; with arguments, what accessible_tree.py reads for them."""
        result = self.run([sys.executable, str(HERE / "accessible_tree.py"), *args],
                          capture=True)
        check(result.returncode == 0, f"reading over AT-SPI failed: {result.stderr}")
        return json.loads(result.stdout)

    def listen_for_names(self, pid):
        """Starts recording the name changes that the program announces over AT-SPI; the
        returned function stops and returns them."""
        listener = subprocess.Popen(
            [sys.executable, str(HERE / "accessible_tree.py"), "listen", str(pid)],
            env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            preexec_fn=_die_with_parent)
        self.processes.append(listener)
        check(listener.stdout.readline().strip() == "ready", "the AT-SPI listener did not start")
        time.sleep(0.5)  # until the program has heard of the new listener

        def stop():
            out, _ = listener.communicate("stop\n", timeout=20)
            check(listener.returncode == 0, f"the AT-SPI listener failed ({listener.returncode})")
            return json.loads(out)

        return stop


class Screenshot:
    def __init__(self, desktop, path):
        self.desktop = desktop
        self.path = path

    def pixels(self, points):
        """The colours at the given screen points, as (r, g, b), read with ImageMagick."""
        points = list(points)
        form = "".join(f"%[pixel:p{{{x},{y}}}]\\n" for x, y in points)
        result = self.desktop.run(["convert", str(self.path), "-depth", "8", "-format", form,
                                   "info:"], capture=True, check_rc=True)
        colours = [parse_colour(text) for text in result.stdout.split()]
        check(len(colours) == len(points), f"convert gave {len(colours)} of {len(points)} pixels")
        return colours


NAMED = {"black": BLACK, "white": (255, 255, 255), "red": FOOD}


def parse_colour(text):
    """ImageMagick's pixel text, e.g. srgb(153,180,209), gray(171) or black, as (r, g, b)."""
    if "(" in text:
        space, values = text.rstrip(")").split("(")
        numbers = [round(float(v.rstrip("%")) * (2.55 if v.endswith("%") else 1))
                   for v in values.split(",")]
        if space.startswith("gray"):
            return (numbers[0],) * 3
        return tuple(numbers[:3])
    check(text in NAMED, f"unknown colour name {text!r} from convert")
    return NAMED[text]


def collision_score(box):
    """The score of the message box that says "Kollission", a line break, "Score: N"."""
    for text in box["texts"]:
        lines = text.splitlines()
        if lines and lines[0] == "Kollission":
            check(len(lines) == 2 and re.fullmatch(r"Score: [1-9][0-9]*", lines[1]),
                  f"the message box says {text!r}")
            return int(lines[1].split()[1])
    raise Failure(f"no Kollission in the message box: {box['texts']}")


class Program:
    """The running game: its window, its board and its controls on the screen."""

    def __init__(self, desktop, process):
        self.desktop = desktop
        self.process = process
        self.window = None
        self.origin = None  # the window's client area on the screen
        self.central = None  # the client area below the menu bar

    def wait_for_window(self, timeout=20):
        def mapped():
            check(self.process.poll() is None,
                  f"the program exited ({self.process.returncode}):\n{self.desktop.program_log()}")
            return self.desktop.windows("Wurmbahn")

        self.window = poll(mapped, timeout, "the window titled Wurmbahn")[0]
        result = self.desktop.run(["xdotool", "getwindowgeometry", "--shell", self.window],
                                  capture=True, check_rc=True)
        geometry = dict(line.split("=") for line in result.stdout.split())
        self.origin = (int(geometry["X"]), int(geometry["Y"]))
        menu_bar = poll(lambda: self.find(role="menu bar"), 10, "the menu bar over AT-SPI")
        x, y, _w, height = menu_bar["extents"]
        self.central = (self.origin[0], y + height)

    def focus(self):
        self.desktop.xdotool("windowfocus", "--sync", self.window)

    def find(self, name=None, role=None, tree=None):
        """The first accessible object of the program with that name and/or role."""
        for item in self.all(tree):
            if (name is None or item["name"] == name) and (role is None or item["role"] == role):
                return item
        return None

    def all(self, tree=None):
        pid = self.process.pid
        apps = [app for app in (tree or self.desktop.accessible_tree()) if app["pid"] == pid]
        stack = list(apps)
        while stack:
            item = stack.pop(0)
            yield item
            stack[0:0] = item["children"]

    def control(self, name, role="push button"):
        item = poll(lambda: self.find(name, role), 10, f"the control {name!r}")
        return item

    def click_control(self, name, role="push button"):
        x, y, w, h = self.control(name, role)["extents"]
        self.desktop.click(x + w // 2, y + h // 2)

    def at_layout(self, x, y):
        """A point given in client-area coordinates of the layout, on the screen."""
        return self.central[0] + x, self.central[1] + y

    def cell_centre(self, column, row):
        return self.at_layout(PANEL_AT[0] + column * CELL + CELL // 2,
                              PANEL_AT[1] + row * CELL + CELL // 2)

    def board(self, shot=None):
        """The colour of every cell's centre, indexed [column][row]."""
        shot = shot or self.desktop.screenshot()
        cells = [(c, r) for c in range(FIELD) for r in range(FIELD)]
        colours = shot.pixels(self.cell_centre(c, r) for c, r in cells)
        grid = [[None] * FIELD for _ in range(FIELD)]
        for (c, r), colour in zip(cells, colours):
            grid[c][r] = colour
        return grid

    def cells_of(self, colour, grid=None):
        grid = grid or self.board()
        return [(c, r) for c in range(FIELD) for r in range(FIELD) if grid[c][r] == colour]

    def head(self):
        heads = self.cells_of(HEAD)
        return heads[0] if len(heads) == 1 else None

    def click_cell(self, column, row):
        self.desktop.click(*self.cell_centre(column, row))

    def running(self):
        start = self.find("Start", "push button")
        stop = self.find("Stop", "push button")
        return stop["enabled"] and not start["enabled"]

    def arrow(self, up):
        """The middle of the interval control's up or down arrow on the screen."""
        x, y, w, h = self.control("Intervall erhöhen" if up else "Intervall verringern")["extents"]
        return x + w // 2, y + h // 2

    def slow_down(self, clicks):
        """Clicks the up arrow of the interval control: 50 ms more between steps each time."""
        for _ in range(clicks):
            self.desktop.click(*self.arrow(True))

    def speed_up(self, clicks):
        """Clicks the down arrow: 50 ms less between steps each time, down to 50 ms."""
        for _ in range(clicks):
            self.desktop.click(*self.arrow(False))

    def cell_names(self):
        """The accessible names of the board's cells, indexed [row][column]."""
        return self.desktop.accessible_tree("cells", self.process.pid)

    def wait_for_message_box(self, timeout=15):
        return poll(lambda: [b for b in self.message_boxes() if b["role"] == "alert"], timeout,
                    "a message box")[0]

    def close_message_box(self):
        """Gives the message box the keyboard (there is no window manager) and presses Return."""
        boxes = [w for w in self.desktop.windows("Wurmbahn") if w != self.window]
        check(len(boxes) == 1, f"expected one message box window, found {len(boxes)}")
        self.desktop.xdotool("windowfocus", "--sync", boxes[0])
        self.desktop.key("Return")
        poll(lambda: not self.message_boxes(), 5, "Return to close the message box")

    def message_boxes(self):
        """The open dialogs of the program: their titles and every text shown in them."""
        boxes = []
        for item in self.all():
            if item["role"] in ("dialog", "alert") and item["showing"]:
                texts = []
                stack = list(item["children"])
                while stack:
                    child = stack.pop(0)
                    texts += [t for t in (child["name"], child["text"]) if t]
                    stack[0:0] = child["children"]
                boxes.append({"title": item["name"], "texts": texts, "role": item["role"]})
        return boxes
