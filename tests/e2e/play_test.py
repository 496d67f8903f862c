#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Plays Wurmbahn on a private X server with mouse and keyboard, as a person would, and checks
what the screen shows and what assistive technology reads over AT-SPI; then opens it on screens
of other sizes and scales and checks where the window lands.

usage: play_test.py WURMBAHN_BINARY [SCREENSHOT_FOLDER]
"""

import re
import struct
import sys
import time
from pathlib import Path

from desktop import (BLACK, BODY, CELL, FIELD, FOOD, HEAD, OBSTACLE, PANEL_AT, Desktop, check,
                     collision_score, poll)

# What the board's cells are called over AT-SPI, by the colour the screen shows.
CELL_NAMES = {BLACK: "leer", BODY: "Schlange", HEAD: "Kopf", FOOD: "Futter",
              OBSTACLE: "Hindernis"}

# Where the layout puts the board and the push buttons, in the client area below the menu bar.
LAYOUT = {
    ("table", "Spielfeld"): (PANEL_AT[0], PANEL_AT[1], FIELD * CELL, FIELD * CELL),
    ("push button", "Start"): (430, 8, 75, 25),
    ("push button", "Stop"): (430, 40, 75, 25),
    ("push button", "Neues Spielfeld"): (400, 289, 107, 25),
    ("push button", "Spielfeld speichern"): (400, 320, 107, 25),
    ("push button", "Spielfeld laden"): (400, 352, 107, 25),
}


def start_up(desktop, game):
    check(len(desktop.windows("Wurmbahn")) == 1, "expected exactly one window titled Wurmbahn")
    tree = desktop.accessible_tree()
    for (role, name), (x, y, w, h) in LAYOUT.items():
        found = [item["extents"] for item in game.all(tree)
                 if item["role"] == role and item["name"] == name
                 and item["extents"][2:] == [w, h]]
        check([*game.at_layout(x, y), w, h] in found,
              f"{role} {name!r} is not at {x},{y} {w}x{h}; found {found}")

    shot = desktop.screenshot("start-up")
    board = game.board(shot)
    check(game.cells_of(BLACK, board) == [(c, r) for c in range(FIELD) for r in range(FIELD)],
          "after start-up all 625 cells are black")
    # The board's corners lie exactly at the layout's place: black inside, the face colour outside.
    left, top = game.at_layout(*PANEL_AT)
    right, bottom = left + FIELD * CELL - 1, top + FIELD * CELL - 1
    inside = shot.pixels([(left, top), (right, top), (left, bottom), (right, bottom)])
    outside = shot.pixels([(left - 1, top - 1), (right + 1, top - 1), (left - 1, bottom + 1),
                           (right + 1, bottom + 1)])
    check(inside == [BLACK] * 4, f"board corners {inside}")
    check(BLACK not in outside, f"outside the board's corners {outside}")


def names_match_the_screen(game):
    """Every cell's accessible name says what its colour shows."""
    board = game.board()
    names = game.cell_names()
    wrong = [(c, r, names[r][c]) for c in range(FIELD) for r in range(FIELD)
             if names[r][c] != CELL_NAMES.get(board[c][r])]
    check(not wrong, f"cells named other than the screen shows them (column, row, name): "
                     f"{wrong[:10]}")


def accessibility(desktop, game):
    tree = desktop.accessible_tree()
    nameless = [(item["role"], item["extents"]) for item in game.all(tree)
                if item["role"] in ("push button", "check box", "spin button", "table")
                and not item["name"]]
    check(not nameless, f"controls without a name: {nameless}")

    board = game.find("Spielfeld", "table", tree)
    check(board["table"] == [FIELD, FIELD], f"the board is a table of {board['table']}")
    spin = game.find("TimerInterval", "spin button", tree)
    check(spin is not None, "a spin button named TimerInterval")
    check(spin["labelled_by"] == ["TimerInterval"],
          f"the spin button is labelled by {spin['labelled_by']}")
    check(spin["value"] == 100, f"the interval control's value at start-up is {spin['value']}")
    arrows = sorted(child["name"] for child in spin["children"]
                    if child["role"] == "push button")
    check(arrows == ["Intervall erhöhen", "Intervall verringern"], f"the arrows: {arrows}")

    game.click_control("Intervall erhöhen")
    poll(lambda: game.find("TimerInterval", "spin button")["value"] == 150, 5,
         "the value 150 after one press up")
    game.click_control("Intervall verringern")
    poll(lambda: game.find("TimerInterval", "spin button")["value"] == 100, 5,
         "the value 100 again after one press down")

    names = game.cell_names()
    check(names == [["leer"] * FIELD] * FIELD, "after start-up every cell is named leer")
    # Only the cells that change are announced, each with its new name.
    stop = desktop.listen_for_names(game.process.pid)
    for column, row in [(3, 17), (17, 3)]:
        game.click_cell(column, row)
    poll(lambda: game.cell_names()[17][3] == "Hindernis" == game.cell_names()[3][17], 5,
         "the obstacles' names")
    heard = stop()
    expected = [{"name": "Hindernis", "index": 17 * FIELD + 3},
                {"name": "Hindernis", "index": 3 * FIELD + 17}]
    check(heard == expected, f"announced {heard}, expected {expected}")
    names_match_the_screen(game)
    for column, row in [(3, 17), (17, 3)]:
        game.click_cell(column, row)
    poll(lambda: not game.cells_of(OBSTACLE), 5, "the obstacles cleared again")


def obstacles(desktop, game):
    cells = [(0, 0), (24, 24), (3, 17), (17, 3)]
    for cell in cells:
        game.click_cell(*cell)
    shot = desktop.screenshot("obstacles")
    check(sorted(game.cells_of(OBSTACLE, game.board(shot))) == sorted(cells),
          "a click on a cell makes it an obstacle")
    # One obstacle cell, row by row across it: a one-pixel black outline around grey.
    x, y = game.at_layout(PANEL_AT[0] + 3 * CELL, PANEL_AT[1] + 17 * CELL)
    line = shot.pixels((x + i, y + 7) for i in range(-1, CELL + 1))
    check(line == [BLACK] * 2 + [OBSTACLE] * (CELL - 2) + [BLACK] * 2,
          f"an obstacle cell is 13 grey pixels between black outlines: {line}")

    game.click_cell(17, 3)
    check(sorted(game.cells_of(OBSTACLE)) == sorted(cells[:3]), "a second click clears it")

    game.click_control("Neues Spielfeld")
    poll(lambda: not game.cells_of(OBSTACLE), 5, "'Neues Spielfeld' to clear all obstacles")


def open_file_dialog(desktop, game, button):
    """Clicks the button and gives the file dialog that opens the keyboard; returns what it
    shows, as message_boxes() does."""
    game.click_control(button)
    dialog = poll(lambda: [b for b in game.message_boxes() if b["role"] == "dialog"], 10,
                  f"the file dialog of {button!r}")[0]
    window = poll(lambda: [w for w in desktop.windows(dialog["title"]) if w != game.window], 5,
                  "the file dialog's window")[0]
    desktop.xdotool("windowfocus", "--sync", window)
    return dialog


def file_dialog(desktop, game, button, path):
    """Clicks the button, types the path into the file dialog that opens, and confirms it."""
    open_file_dialog(desktop, game, button)
    # The file-name field has the focus when the dialog opens.
    desktop.key("ctrl+a")
    desktop.type_text(str(path))
    desktop.screenshot(f"dialog-{button.split()[1]}")
    desktop.key("Return")
    poll(lambda: not game.message_boxes(), 10, "the file dialog to close")


def field_files(desktop, game):
    obstacles = [(0, 0), (24, 24), (3, 17)]
    for cell in obstacles:
        game.click_cell(*cell)
    poll(lambda: sorted(game.cells_of(OBSTACLE)) == sorted(obstacles), 5, "the obstacles")

    path = desktop.root / "feld.ack"
    file_dialog(desktop, game, "Spielfeld speichern", path)
    data = poll(lambda: path.exists() and len(path.read_bytes()) == 2500 and path.read_bytes(),
                5, "2500 bytes in the saved field file")
    codes = struct.unpack("<625i", data)
    expected = [3 if (x, y) in obstacles else 0 for x in range(FIELD) for y in range(FIELD)]
    check(list(codes) == expected, "the field file holds 3 at the obstacles, x-major, else 0")

    game.click_control("Neues Spielfeld")
    poll(lambda: not game.cells_of(OBSTACLE), 5, "an empty board")
    file_dialog(desktop, game, "Spielfeld laden", path)
    poll(lambda: sorted(game.cells_of(OBSTACLE)) == sorted(obstacles), 5,
         "the loaded obstacles on the board")
    desktop.screenshot("loaded")
    game.click_control("Neues Spielfeld")
    poll(lambda: not game.cells_of(OBSTACLE), 5, "an empty board")

    # A foreign value keeps the cell's colour and is named "unbekannt".
    foreign = desktop.root / "fremd.ack"
    codes = [0] * (FIELD * FIELD)
    codes[5 * FIELD + 6] = 7
    foreign.write_bytes(struct.pack("<625i", *codes))
    file_dialog(desktop, game, "Spielfeld laden", foreign)
    poll(lambda: game.cell_names()[6][5] == "unbekannt", 5, "the cell with 7 named unbekannt")
    check(game.board()[5][6] == BLACK, "the cell with 7 keeps its black")
    names = game.cell_names()
    check(sum(row.count("leer") for row in names) == FIELD * FIELD - 1, "the others are leer")


def collision_at_the_bottom(desktop, game):
    game.click_control("Start")
    # The arrow keys, which players press although only w, a, s and d steer, take the focus
    # from "Stop" to the next control.
    desktop.key("Down")
    poll(lambda: game.find("RandDurchgang", "check box")["focused"], 5,
         "the down arrow to pass the focus to RandDurchgang")
    box = game.wait_for_message_box()
    desktop.screenshot("collision")
    check(box["title"] == "Wurmbahn", f"the message box is titled {box['title']!r}")
    score = collision_score(box)
    check(len(desktop.windows("Wurmbahn")) == 2, "the message box is a window titled Wurmbahn")
    game.close_message_box()
    check(len(desktop.windows("Wurmbahn")) == 1, "one window left")
    check(not game.running(), "a crash stops the game")

    board = game.board()
    check(game.cells_of(HEAD, board) == [(1, FIELD - 1)], "the head stops on the last row")
    snake = len(game.cells_of(HEAD, board)) + len(game.cells_of(BODY, board))
    check(score == snake, f"score {score}, but {snake} snake cells on the board")
    names_match_the_screen(game)

    # The crash passed the focus from where the arrow had left it to "Start": Space starts the
    # next game and leaves RandDurchgang alone; so does it after a click on "Stop".
    game.focus()
    for stop in ("click", "Escape"):
        check(game.find("Start", "push button")["focused"], f"the focus on Start before {stop}")
        desktop.key("space")
        poll(game.running, 5, "Space to start a game")
        check(game.find("Stop", "push button")["focused"], "the focus on Stop after Start")
        if stop == "click":
            game.click_control("Stop")
        else:
            desktop.key("Escape")
        poll(lambda: not game.running(), 5, f"{stop} to stop the game")
        check(game.find("Start", "push button")["focused"], f"the focus on Start after {stop}")
        check(not game.find("RandDurchgang", "check box")["checked"], "RandDurchgang is clear")


def steer(desktop, game, key, dx, dy, cells):
    """Types the key and waits until the head has gone `cells` cells along (dx, dy), having
    left its line by at most the one step that may come before the key is read."""
    start = poll(game.head, 5, "the head")
    desktop.key(key)

    def moved():
        head = game.head()
        along = head and (head[0] - start[0]) * dx + (head[1] - start[1]) * dy
        return head if head and along >= cells else None

    head = poll(moved, 10, f"the head to go {cells} cells by ({dx}, {dy}) from {start} on {key}")
    across = (head[0] - start[0]) * abs(dy) + (head[1] - start[1]) * abs(dx)
    # Between the look at the screen and the key, a step may already have begun.
    check(abs(across) <= 2, f"on {key} the head went from {start} to {head}")


def steering(desktop, game):
    game.slow_down(6)  # every step is seen on the screen at 400 ms
    game.click_control("Start")
    # Start does not repaint: the last game's head stays until the first step.
    first = poll(lambda: (head := game.head()) and head[1] < 5 and head, 5, "the head after Start")
    check(first[0] == 1, f"the snake starts at (1, 1) going down, head {first}")
    poll(lambda: (head := game.head()) and head[0] == 1 and head[1] > first[1], 5,
         "the head to move down")
    desktop.screenshot("moving-down")

    game.focus()
    # Far enough from the left edge that going left again still has room when a loaded machine
    # sees the screen a step or two late.
    steer(desktop, game, "d", 1, 0, 6)
    steer(desktop, game, "s", 0, 1, 3)
    # A letter typed with Alt is no character: the snake goes on down.
    steer(desktop, game, "alt+d", 0, 1, 2)

    # The keys act while the check box has the focus, and do not change it.
    box = game.control("RandDurchgang", "check box")
    bx, by, bw, bh = box["extents"]
    desktop.click(bx + bw // 2, by + bh // 2)
    desktop.click(bx + bw // 2, by + bh // 2)
    poll(lambda: game.find("RandDurchgang", "check box")["focused"], 5,
         "the focus on RandDurchgang")
    steer(desktop, game, "a", -1, 0, 2)
    steer(desktop, game, "w", 0, -1, 2)
    desktop.screenshot("steered")
    check(not game.find("RandDurchgang", "check box")["checked"],
          "typing w, a, s, d leaves RandDurchgang clear")

    desktop.key("Escape")
    poll(lambda: not game.running(), 5, "Escape to stop the game")
    stopped = game.head()
    time.sleep(1.0)  # more than two steps at 400 ms
    check(game.head() == stopped, "the head stays where Escape stopped it")


# How late the program may take a step on a loaded machine, beyond the interval in force.
STEP_LATENESS = 0.15


def holding_the_up_arrow(desktop, game):
    """Held during a game at 100 ms with border passage on, the arrow that lengthens the interval
    lets the snake go on stepping: each step comes no later than the interval in force at the
    step before allows, also once the interval has reached its longest, 2 s, after about 4 s. A look at the screen takes a while, so a step is known to have come
    between the start of the last look that did not see it and the end of the one that did; the
    interval in force at a step is at most the one read after the look that saw it, since the
    held arrow only lengthens it."""
    game.speed_up(6)  # back from steering's 400 ms
    game.click_control("RandDurchgang", "check box")
    poll(lambda: game.find("RandDurchgang", "check box")["checked"], 5, "RandDurchgang checked")
    game.click_control("Start")
    poll(game.head, 5, "the head after Start")
    x, y = game.arrow(True)
    desktop.xdotool("mousemove", "--sync", x, y)
    desktop.pointer = (x, y)
    desktop.xdotool("mousedown", 1)
    pressed = time.monotonic()
    head = game.head()
    # The looks that saw the head move: (its steps came after, before, the interval in force at
    # the last of them at most).
    moves = []
    unseen_since = pressed
    while time.monotonic() - pressed < 6:
        looked = time.monotonic()
        now = game.head()
        seen = time.monotonic()
        if now and now != head:
            head = now
            moves.append((unseen_since, seen,
                          game.find("TimerInterval", "spin button")["value"] / 1000))
        # What this look did not see came after it started.
        unseen_since = looked
    desktop.xdotool("mouseup", 1)
    desktop.screenshot("held-up-arrow")
    check(game.running(), "border passage: the game goes on")
    check(len(moves) >= 6, f"the head moved only {len(moves)} times while the arrow was held")
    # The gap from the last step of a move to the next step, at least, beside the interval in
    # force, at most; the last gap ends with the last look that saw no step after it.
    gaps = [(round(after - before[1], 2), before[2])
            for before, after in zip(moves, [move[0] for move in moves[1:]] + [unseen_since])]
    late = [(gap, interval) for gap, interval in gaps if gap > interval + STEP_LATENESS]
    check(not late, f"steps later than the interval in force (gap, interval in s): {late}")
    game.focus()
    desktop.key("Escape")
    poll(lambda: not game.running(), 5, "Escape to stop the game")
    print(f"    gaps and intervals (s) while the arrow was held: {gaps}", flush=True)


SCENARIOS = [start_up, accessibility, obstacles, field_files, collision_at_the_bottom, steering,
             holding_the_up_arrow]

DESIGNED_PLACE = (856, 508)
# Screens in device pixels, the scale, and whether a window manager frames the window.
PLACES = [((1920, 1080), "1", False), ((1366, 768), "1", False), ((800, 600), "1", False),
          ((1920, 1080), "1.5", False), ((1920, 1080), "2", False), ((1920, 1080), "1", True),
          ((1366, 768), "1", True)]


def placement(binary, shots):
    """The window opens at the designed place where it fits, else just inside the screen."""
    for screen, scale, framed in PLACES:
        what = f"{screen[0]}x{screen[1]} at scale {scale}{' framed' if framed else ''}"
        with Desktop(shots and Path(shots) / "places", screen) as desktop:
            if framed:
                desktop.start_window_manager()
            game = desktop.start_program(binary, cwd=desktop.root, QT_SCALE_FACTOR=scale)
            desktop.screenshot(f"{screen[0]}x{screen[1]}-{scale}{'-framed' if framed else ''}")
            x, y, width, height = desktop.frame(game.window)
            for axis, at, extent, room, designed in [("x", x, width, screen[0], DESIGNED_PLACE[0]),
                                                     ("y", y, height, screen[1],
                                                      DESIGNED_PLACE[1])]:
                designed = round(designed * float(scale))
                if designed + extent <= room:
                    check(at == designed, f"{what}: {axis} {at}, designed {designed}")
                else:
                    # Scaled place and size are rounded each on their own: a pixel may be left.
                    check(0 <= at and room - 1 <= at + extent <= room,
                          f"{what}: {axis} {at} + {extent} does not end at the edge {room}")
            if scale == "1" and screen == (1920, 1080) and not framed:
                check((x, y) == DESIGNED_PLACE, f"{what}: at {x}, {y}")
        print(f"ok  placement {what}: {x}, {y}, {width} x {height}", flush=True)


def no_command_line(binary, shots):
    """Qt's own options do nothing: the window is neither mirrored, nor placed and sized by
    -qwindowgeometry; framed, it cannot be shrunk below its design."""
    with Desktop(shots and Path(shots) / "command-line") as desktop:
        game = desktop.start_program(binary, cwd=desktop.root,
                                     args=["-reverse", "-qwindowgeometry", "200x150+0+0"])
        desktop.screenshot("reverse")
        start_up(desktop, game)
        info = game.find("Info", "menu item")
        check(info and info["extents"][0] - game.origin[0] < 40,
              f"the menu item Info stays at the left: {info and info['extents']}, window at "
              f"{game.origin}")
        designed = (531, game.central[1] - game.origin[1] + 394)  # the menu bar above
        x, y, *_ = desktop.frame(game.window)
        check((x, y) == DESIGNED_PLACE, f"the frame at {x}, {y}, not at the designed place")

        def client():
            info = desktop.run(["xwininfo", "-id", game.window], capture=True).stdout
            return tuple(int(re.search(rf"{key}:\s+(\d+)", info).group(1))
                         for key in ("Width", "Height"))

        check(client() == designed, f"the window is {client()}, designed {designed}")
        # The window manager keeps to the smallest size the window asks for.
        desktop.start_window_manager()
        # Grown first, so that the shrinking is seen to be answered.
        desktop.xdotool("windowsize", game.window, 700, 500)
        poll(lambda: client() == (700, 500), 10, "the window to grow to 700 x 500")
        desktop.xdotool("windowsize", game.window, 62, 65)
        poll(lambda: client() != (700, 500), 10, "the window manager to shrink the window")
        desktop.screenshot("shrunk")
        check(client() == designed, f"shrunk to {client()}, designed {designed}")
        print(f"ok  no command line: -reverse and -qwindowgeometry do nothing; shrunk, the window "
              f"keeps {designed[0]} x {designed[1]}", flush=True)


# Qt's own file dialog in German, whatever dialogs the platform theme would bring in the user's
# language.
GERMAN_DIALOG = ["Suchen in:", "Dateiname:", "Dateien des Typs:", "Abbrechen"]
FOREIGN_DIALOG = ["Name", "Home", "Other Locations", "Look in:", "File name:", "Cancel"]


def dialogs_under_the_gtk_theme(binary, shots):
    """With GTK's platform theme, as GNOME picks it, in a C locale: the file dialogs stay Qt's
    German ones. UTF-8, so that X's window titles keep their umlauts."""
    with Desktop(shots and Path(shots) / "gtk3") as desktop:
        game = desktop.start_program(binary, cwd=desktop.root, QT_QPA_PLATFORMTHEME="gtk3",
                                     LANG="C.UTF-8", LC_ALL="C.UTF-8", LANGUAGE="")
        for button in ("Spielfeld speichern", "Spielfeld laden"):
            dialog = open_file_dialog(desktop, game, button)
            desktop.screenshot(f"dialog-{button.split()[1]}")
            texts = dialog["texts"]
            missing = [t for t in GERMAN_DIALOG if t not in texts]
            foreign = [t for t in FOREIGN_DIALOG if t in texts]
            check(not missing and not foreign,
                  f"{button!r}: German texts missing {missing}, foreign ones {foreign}: {texts}")
            desktop.key("Escape")
            poll(lambda: not game.message_boxes(), 10, "Escape to close the file dialog")
        print("ok  the file dialogs under the gtk3 theme in a C locale are Qt's German ones",
              flush=True)


def main():
    binary = Path(sys.argv[1]).resolve()
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    with Desktop(shots) as desktop:
        game = desktop.start_program(binary, cwd=desktop.root)
        for scenario in SCENARIOS:
            began = time.monotonic()
            try:
                scenario(desktop, game)
            except BaseException:
                desktop.screenshot(f"failed-{scenario.__name__}")
                print(desktop.program_log(), file=sys.stderr)
                raise
            print(f"ok  {scenario.__name__}  {time.monotonic() - began:.1f} s", flush=True)
    placement(binary, shots)
    dialogs_under_the_gtk_theme(binary, shots)
    no_command_line(binary, shots)


if __name__ == "__main__":
    main()
