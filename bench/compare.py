#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Measures Wurmbahn side by side with the floor program (bench/Floor.cpp) on a virtual X server
of its own, and prints both programs' figures, their ratios and the budgets.

Each figure is the median of RUNS runs; the two programs take turns, and which goes first
alternates from run to run:
- start-up: from starting the process to the X server's MapNotify of its window (xev);
- resident memory (VmRSS) 3 s after the window is mapped;
- CPU time (utime + stime) and the threads' context switches over 10 s without a game, then
  the CPU time over 10 s of a game at 100 ms with the autopilot and border passage on (clicked
  with xdotool; the floor starts its 100 ms timer on a click on its board);
- steps per second at an interval of 1 ms (wurmbahn_steprate) against the floor's ticks per
  second (wurmbahn_floor --tick-rate);
- the steps that play a sound: wurmbahn_steprate with the game's sounds and a PulseAudio daemon
  of our own that plays into a null sink (device), with the sounds and a sound server that does
  not exist (no device), and in an empty folder (no files); with --baseline, an earlier build's
  wurmbahn_steprate takes turns with this one's;
- the gaps between steps at 100 ms (wurmbahn_steprate 20 100);
- window_bench on the same X server (xcb), the game's window beside the floor's board, each
  benchmark in a process of its own, taking turns;
- resident memory over PLAYS plays through the window's PlaySound (wurmbahn_soundplays).
Both programs run in an empty working folder, so neither plays a sound outside the last parts.

usage: bench/compare.py [--runs N] [--baseline OLD_BUILD_DIR] [--plays PLAYS] [BUILD_DIR]
       (BUILD_DIR: a Release build with the benchmarks, by default build-bench)
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SETTLE = 3.0  # seconds from the mapped window to the memory reading
SPAN = 10.0  # seconds of each CPU reading
RATE_SECONDS = 5.0  # seconds counted by each steps-per-second run
MIN_STEP_RATE = 990  # the game's steps per second at 1 ms, whatever the floor makes
CLIENT = (531, 394)  # the window's client area below the menu bar
# Controls in the client area, below the menu bar: the check boxes' boxes and the Start button.
PASSAGE = (406, 96)
AUTOPILOT = (406, 146)
START = (467, 20)
BOARD = (128, 128)
TICKS = os.sysconf("SC_CLK_TCK")


class Failure(RuntimeError):
    pass


class MapWatch:
    """Notes the arrival time of every MapNotify on the root window, as xev reports it."""

    def __init__(self, env):
        self.maps = []  # (monotonic time, window id)
        self.lock = threading.Condition()
        self.xev = subprocess.Popen(["xev", "-root", "-event", "substructure"], env=env,
                                    stdout=subprocess.PIPE, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()
        time.sleep(0.5)  # for xev to select the root window's events

    def _read(self):
        pending = False
        for line in self.xev.stdout:
            now = time.monotonic()
            if line.startswith("MapNotify event"):
                pending = True
                continue
            match = re.search(r"window (0x[0-9a-f]+), override NO", line)
            if pending and match:
                with self.lock:
                    self.maps.append((now, int(match.group(1), 16)))
                    self.lock.notify_all()
            pending = False

    def first_after(self, since, owner, timeout=20):
        """The time and id of the first window mapped after `since` that belongs to `owner`."""
        deadline = time.monotonic() + timeout
        checked = set()
        while True:
            with self.lock:
                candidates = [(t, w) for t, w in self.maps if t >= since and w not in checked]
                if not candidates:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise Failure("no window was mapped")
                    self.lock.wait(left)
                    continue
            for t, window in candidates:
                checked.add(window)
                if owner(window):
                    return t, window

    def mapped_since(self, since):
        with self.lock:
            return [w for t, w in self.maps if t >= since]

    def close(self):
        self.xev.terminate()
        self.xev.wait()


class Bench:
    def __init__(self, build):
        self.build = build
        self.root = Path(tempfile.mkdtemp(prefix="wurmbahn-bench-"))
        self.processes = []
        runtime = self.root / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                 "PULSE_SERVER", "DISPLAY")}
        self.env["XDG_RUNTIME_DIR"] = str(runtime)
        self.empty = self.root / "empty"
        self.empty.mkdir()
        self.sounds = self.root / "sounds"
        self.sounds.mkdir()
        for name in ("EatIt.wav", "HitWall.wav"):
            shutil.copy(build / "app" / name, self.sounds)

    def __enter__(self):
        self._start_xvfb()
        self._start_pulseaudio()
        self.maps = MapWatch(self.env)
        return self

    def __exit__(self, *_):
        self.maps.close()
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def _start_xvfb(self):
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp"], pass_fds=[write],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def _start_pulseaudio(self):
        socket = self.root / "pulse" / "native"
        socket.parent.mkdir()
        config = self.root / "pulse.pa"
        config.write_text(
            "load-module module-null-sink sink_name=bench rate=44100 channels=1 norewinds=1\n"
            f"load-module module-native-protocol-unix socket={socket} auth-anonymous=1\n"
            "set-default-sink bench\n")
        env = dict(self.env, PULSE_RUNTIME_PATH=str(socket.parent))
        self.processes.append(subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--log-target=stderr", "--log-level=error", "-n", "-F", str(config)],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.env["PULSE_SERVER"] = f"unix:{socket}"
        deadline = time.monotonic() + 15
        while subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode:
            if time.monotonic() > deadline:
                raise Failure("the PulseAudio daemon did not start")
            time.sleep(0.1)

    # ---- one program in a session ----------------------------------------------------------

    def owned_by(self, pid):
        def owner(window):
            result = subprocess.run(["xprop", "-id", str(window), "_NET_WM_PID"], env=self.env,
                                    capture_output=True, text=True)
            return result.stdout.strip().endswith(f"= {pid}")
        return owner

    def session(self, argv, start_game):
        """Start-up, memory and CPU figures of one run of a program."""
        begin = time.monotonic()
        process = subprocess.Popen(argv, cwd=self.empty, env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            mapped, window = self.maps.first_after(begin, self.owned_by(process.pid))
            figures = {"start-up": (mapped - begin) * 1000}
            time.sleep(max(0.0, mapped + SETTLE - time.monotonic()))
            figures["memory"] = resident_mib(process.pid)
            wakeups = context_switches(process.pid)
            figures["idle"] = cpu_share(process.pid, SPAN)
            figures["wakeups"] = context_switches(process.pid) - wakeups
            start_game(window)
            time.sleep(1.0)
            since = time.monotonic()
            figures["game"] = cpu_share(process.pid, SPAN)
            if self.maps.mapped_since(since):
                raise Failure("a window opened while the game ran: it ended")
            return figures
        finally:
            process.terminate()
            process.wait()

    def click(self, window, at):
        height = int(re.search(r"Height: (\d+)", subprocess.run(
            ["xwininfo", "-id", str(window)], env=self.env, capture_output=True,
            text=True).stdout).group(1))
        menu = height - CLIENT[1]
        subprocess.run(["xdotool", "mousemove", "--window", str(window), str(at[0]),
                        str(at[1] + menu), "click", "1"], env=self.env, check=True)

    def start_game(self, window):
        for control in (PASSAGE, AUTOPILOT, START):
            self.click(window, control)

    def start_floor(self, window):
        self.click(window, BOARD)

    def rate(self, argv, folder, device=True, timeout=60):
        """The figures a benchmark prints, run in `folder`; without the device its sound
        server is one that does not exist."""
        env = self.env if device else dict(self.env, PULSE_SERVER=str(self.root / "no-server"))
        result = subprocess.run(argv, cwd=folder, env=env, capture_output=True, text=True,
                                timeout=timeout)
        if result.returncode != 0:
            raise Failure(f"{argv[0]} failed: {result.stderr}")
        return parse_report(result.stdout)


def resident_mib(pid):
    status = Path(f"/proc/{pid}/status").read_text()
    return int(re.search(r"VmRSS:\s+(\d+) kB", status).group(1)) / 1024


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def context_switches(pid):
    """How often the process's threads have gone to sleep or been preempted so far: each
    timer event or repaint wakes a thread at least once."""
    total = 0
    for status in Path(f"/proc/{pid}/task").glob("*/status"):
        text = status.read_text()
        total += sum(int(n) for n in re.findall(r"ctxt_switches:\s+(\d+)", text))
    return total


def cpu_share(pid, span):
    """The process's CPU time over the next `span` seconds, in percent of one core."""
    before, begin = cpu_seconds(pid), time.monotonic()
    time.sleep(span)
    return 100 * (cpu_seconds(pid) - before) / (time.monotonic() - begin)


def parse_report(text):
    """The numbers of a wurmbahn_steprate or wurmbahn_floor report, by line and field."""
    figures = {}
    for line in text.splitlines():
        name, _, rest = line.partition(": ")
        words = rest.split()
        if len(words) == 1:
            figures[name] = float(words[0])
        else:
            for key, value in zip(words[::2], words[1::2]):
                figures[f"{name} {key}"] = float(value)
    return figures


def retried(measure, what, tries=3):
    for attempt in range(tries):
        try:
            return measure()
        except Failure as error:
            print(f"  {what}: {error}; again", file=sys.stderr, flush=True)
            if attempt + 1 == tries:
                raise


def median(values):
    return statistics.median(values)


WINDOW_BENCHMARKS = ("OrdinaryStep/10", "FloorTick", "OrdinaryStep/400", "FullRepaint",
                     "FloorFullRepaint", "RecolourAll")


def window_figures(bench, build, runs):
    """window_bench's benchmarks on the X server (xcb), each in a process of its own, the game's
    and the floor's taking turns, RUNS rounds: the medians in microseconds, by benchmark."""
    times = {name: [] for name in WINDOW_BENCHMARKS}
    for i in range(runs):
        for name in WINDOW_BENCHMARKS if i % 2 == 0 else tuple(reversed(WINDOW_BENCHMARKS)):
            result = subprocess.run(
                [str(build / "bench" / "window_bench"), f"--benchmark_filter=^{name}(/|$)",
                 "--benchmark_min_time=0.5", "--benchmark_format=json"],
                env=dict(bench.env, QT_QPA_PLATFORM="xcb"), capture_output=True, text=True,
                timeout=120)
            if result.returncode != 0:
                raise Failure(f"window_bench failed: {result.stderr[-2000:]}")
            entry = json.loads(result.stdout)["benchmarks"][0]
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[entry["time_unit"]]
            times[name].append(entry["real_time"] * scale)
    return {name: median(values) for name, values in times.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=str(HERE.parent / "build-bench"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--baseline", help="an earlier Release build whose wurmbahn_steprate "
                                           "takes turns with this one's in the sound part")
    parser.add_argument("--plays", type=int, default=10000,
                        help="plays of the memory check (wurmbahn_soundplays), 0 for none")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    game = [str(build / "app" / "wurmbahn")]
    floor = [str(build / "bench" / "wurmbahn_floor")]
    builds = {"new": build}
    if args.baseline:
        builds["old"] = Path(args.baseline).resolve()

    runs = {"game": [], "floor": []}
    rates = {"game": [], "floor": []}
    kinds = ("device", "no device", "no files")
    sounds = {(kind, name): [] for kind in kinds for name in builds}
    with Bench(build) as bench:
        # Once each, unmeasured, so both start from a warm file cache.
        bench.session(game, bench.start_game)
        bench.session(floor, bench.start_floor)
        for i in range(args.runs):
            order = ("game", "floor") if i % 2 == 0 else ("floor", "game")
            for name in order:
                if name == "game":
                    figures = retried(lambda: bench.session(game, bench.start_game), "game")
                else:
                    figures = retried(lambda: bench.session(floor, bench.start_floor), "floor")
                runs[name].append(figures)
                print(f"run {i + 1} {name:5}: " + ", ".join(
                    f"{k} {v:.2f}" for k, v in figures.items()), file=sys.stderr, flush=True)
            for name in order:
                argv = ([str(build / "bench" / "wurmbahn_steprate"), str(RATE_SECONDS)]
                        if name == "game" else floor + ["--tick-rate", str(RATE_SECONDS)])
                rates[name].append(bench.rate(argv, bench.empty)["ticks per second"])
            names = list(builds) if i % 2 == 0 else list(reversed(builds))
            for kind in kinds if i % 2 == 0 else tuple(reversed(kinds)):
                for name in names:
                    argv = [str(builds[name] / "bench" / "wurmbahn_steprate"), str(RATE_SECONDS)]
                    folder = bench.empty if kind == "no files" else bench.sounds
                    sounds[kind, name].append(bench.rate(argv, folder, device=kind != "no device"))
            print(f"run {i + 1} rate : game {rates['game'][-1]:.0f}/s, floor "
                  f"{rates['floor'][-1]:.0f}/s", file=sys.stderr, flush=True)
        print("steps at 100 ms", file=sys.stderr, flush=True)
        slow = bench.rate([str(build / "bench" / "wurmbahn_steprate"), "20", "100"], bench.empty)
        print("window_bench on the X server", file=sys.stderr, flush=True)
        window = retried(lambda: window_figures(bench, build, args.runs), "window_bench")
        plays = None
        if args.plays > 0:
            print(f"{args.plays} plays through the window's PlaySound", file=sys.stderr, flush=True)
            plays = bench.rate([str(build / "bench" / "wurmbahn_soundplays"), str(args.plays)],
                               bench.sounds, timeout=args.plays * 0.02 + 60)

    def of(name, key):
        return median([figures[key] for figures in runs[name]])

    rows = [
        ("start-up to mapped window (ms)", "start-up", "<= 1.25 x floor", lambda r: r <= 1.25),
        ("resident memory after 3 s (MiB)", "memory", "<= 1.2 x floor", lambda r: r <= 1.2),
        ("CPU over 10 s, idle (%)", "idle", "~ 0", None),
        ("thread wake-ups over those 10 s", "wakeups", "no timer, no repaint", None),
        ("CPU over 10 s, game at 100 ms (%)", "game", "", None),
    ]
    print(f"\nmedians of {args.runs} runs each, alternating")
    print(f"{'':38} {'Wurmbahn':>10} {'floor':>10} {'ratio':>7}  budget")
    for title, key, budget, kept in rows:
        ours, base = of("game", key), of("floor", key)
        ratio = ours / base if base > 0 else float("nan")
        verdict = "" if kept is None else ("  ok" if kept(ratio) else "  MISSED")
        print(f"{title:38} {ours:10.2f} {base:10.2f} {ratio:7.2f}  {budget}{verdict}")
    ours, base = median(rates["game"]), median(rates["floor"])
    print(f"{'steps (ticks) per second at 1 ms':38} {ours:10.1f} {base:10.1f} {ours / base:7.2f}"
          f"  >= {MIN_STEP_RATE}{'  ok' if ours >= MIN_STEP_RATE else '  MISSED'}")

    print(f"\nsteps that play a sound (wurmbahn_steprate at 1 ms, medians of {args.runs} runs;"
          f" device: the sounds and a PulseAudio null sink, no device: the sounds alone,"
          f" no files: the sink alone)")
    columns = [(kind, name) for kind in kinds for name in builds]
    print(f"{'':44}" + "".join(f" {kind + (' ' + name if len(builds) > 1 else ''):>14}"
                               for kind, name in columns))
    for title, key in (("eating step, median (us)", "eating step us median"),
                       ("eating step, p99 (us)", "eating step us p99"),
                       ("first eating step (us)", "first eating step us"),
                       ("first call of PlaySound (us)", "first PlaySound us"),
                       ("longest call of PlaySound (us)", "longest PlaySound us"),
                       ("longest gap after the first eating (us)",
                        "longest gap after the first eating us"),
                       ("gap within 5 steps after eating, p99 (us)", "gap after eating us p99"),
                       ("other gaps between steps, p99 (us)", "other gap us p99"),
                       ("step without a sound, median (us)", "quiet step us median"),
                       ("steps per second", "ticks per second")):
        values = [median([report.get(key, float("nan")) for report in sounds[column]])
                  for column in columns]
        print(f"{title:44}" + "".join(f" {value:14.1f}" for value in values))

    gaps = [slow[f"{group} us {end}"] / 1000 for group in ("other gap", "gap after eating")
            for end in ("min", "max") if f"{group} us {end}" in slow]
    print(f"\ngaps between two steps at 100 ms over 20 s: {min(gaps):.2f} to {max(gaps):.2f} ms"
          f" ({slow['ticks per second']:.2f} steps per second)")

    print(f"\nwindow_bench on the same X server (xcb), medians of {args.runs} runs, us")
    print(f"{'':44} {'Wurmbahn':>10} {'floor':>10}")
    for title, ours, theirs in (
            ("a step with its repaint, snake of 10", "OrdinaryStep/10", "FloorTick"),
            ("a step with its repaint, snake of 400", "OrdinaryStep/400", None),
            ("repaint of all 625 cells", "FullRepaint", "FloorFullRepaint"),
            ("PaintField of all 625 cells and its repaint", "RecolourAll", None)):
        floor_figure = f"{window[theirs]:10.1f}" if theirs else f"{'':>10}"
        print(f"{title:44} {window[ours]:10.1f} {floor_figure}")

    if plays:
        print(f"\nresident memory over {args.plays} plays of EatIt.wav through the window's"
              f" PlaySound, one every 5 ms, with the null sink: {plays['growth KiB']:.0f} KiB"
              f" growth ({plays['resident after warm-up KiB'] / 1024:.1f} MiB after 500 plays)")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
