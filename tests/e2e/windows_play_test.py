#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Plays the Windows program under Wine on a private X server: the window opens with its board,
Space starts a game, the snake runs into the edge and the crash box comes; Return closes it.

usage: windows_play_test.py WINE_RUN WURMBAHN_EXE [SCREENSHOT_FOLDER] [--alone] [--prefix=DIR]
--alone: the program carries its DLLs and plugins beside it (the unpacked zip), so none of the
build's are offered.
--prefix=DIR: the Wine folder to play in (one the program is installed in).
WURMBAHN_EXE may be a shortcut (.lnk): Wine's start opens it, as Explorer would.
"""

import subprocess
import sys
from pathlib import Path

from desktop import BLACK, CELL, FIELD, HEAD, Desktop, check, poll


def window_area(desktop, window):
    result = desktop.run(["xdotool", "getwindowgeometry", "--shell", window], capture=True,
                         check_rc=True)
    geometry = dict(line.split("=") for line in result.stdout.split())
    return tuple(int(geometry[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))


class Area:
    """The colours of one window's area on a screenshot, read at once."""

    def __init__(self, desktop, area):
        shot = desktop.screenshot()
        self.x, self.y, self.width, self.height = area
        crop = f"{self.width}x{self.height}+{self.x}+{self.y}"
        self.rgb = subprocess.run(["convert", str(shot.path), "-crop", crop, "-depth", "8", "rgb:-"],
                                  env=desktop.env, check=True, stdout=subprocess.PIPE).stdout

    def at(self, x, y):
        i = 3 * ((y - self.y) * self.width + (x - self.x))
        return tuple(self.rgb[i:i + 3])

    def board(self):
        """The board's top left corner on the screen: a black square a board wide, whose
        corners have no black outside them."""
        side = FIELD * CELL
        for y in range(self.y + 1, self.y + self.height - side):
            for x in range(self.x + 1, self.x + self.width - side):
                corners = [(x, y), (x + side - 1, y), (x, y + side - 1),
                           (x + side - 1, y + side - 1)]
                if all(self.at(*c) == BLACK for c in corners) \
                        and self.at(x - 1, y - 1) != BLACK \
                        and self.at(x + side, y + side) != BLACK:
                    return x, y
        return None


def main():
    options = [arg for arg in sys.argv[1:] if arg.startswith("--")]
    args = [arg for arg in sys.argv[1:] if not arg.startswith("--")]
    wine_run, exe = Path(args[0]).resolve(), Path(args[1]).resolve()
    shots = args[2] if len(args) > 2 else None
    alone = "--alone" in options
    prefix = next((o.split("=", 1)[1] for o in options if o.startswith("--prefix=")),
                  str(wine_run.parent / "wine-desktop"))
    with Desktop(shots) as desktop:
        env = dict(desktop.env)
        env.pop("QT_QPA_PLATFORM")
        env["WURMBAHN_WINEPREFIX"] = prefix
        if alone:
            env.update(WINEPATH="", QT_PLUGIN_PATH="")
        log = open(desktop.root / "program.log", "w")
        # Through a shortcut, start hands the program to Wine's shell and ends.
        shortcut = exe.suffix == ".lnk"
        command = [str(wine_run), *(["start", "/unix"] if shortcut else []), str(exe)]
        program = desktop.spawn(command, env=env, cwd=exe.parent, stdout=log, stderr=log)

        def windows():
            if shortcut:
                check(program.poll() in (None, 0), f"start failed:\n{desktop.program_log()}")
            else:
                check(program.poll() is None,
                      f"the program exited ({program.returncode}):\n{desktop.program_log()}")
            return desktop.windows("Wurmbahn")

        # Wine's first start in a fresh folder takes a while.
        window = poll(windows, 90, "the window titled Wurmbahn")[0]
        area = window_area(desktop, window)
        left, top = poll(lambda: Area(desktop, area).board(), 20, "the black board")
        desktop.screenshot("start-up")
        print(f"ok  window at {area}, board at {left}, {top}", flush=True)

        def head_seen():
            look = Area(desktop, area)
            return any(look.at(left + c * CELL + CELL // 2, top + r * CELL + CELL // 2) == HEAD
                       for c in range(FIELD) for r in range(FIELD))

        desktop.xdotool("windowfocus", "--sync", window)
        desktop.key("space")
        poll(head_seen, 10, "the snake's head after Space")
        print("ok  Space started a game", flush=True)
        boxes = poll(lambda: [w for w in windows() if w != window], 60, "the crash box")
        desktop.screenshot("crash-box")
        _, _, width, height = window_area(desktop, boxes[0])
        check(width < area[2] and height < area[3], f"the box is {width} x {height}")
        print(f"ok  the crash box, {width} x {height}", flush=True)
        desktop.xdotool("windowfocus", "--sync", boxes[0])
        desktop.key("Return")
        poll(lambda: windows() == [window], 10, "Return to close the crash box")
        print("ok  Return closed it", flush=True)
        desktop.stop(program)


if __name__ == "__main__":
    main()
