#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Proves that Wurmbahn's sounds really play: a PulseAudio daemon of the test's own with a null
sink records what the program plays while a game eats (cheat key f) and crashes at the bottom.
With the two sound files it finds every "EatIt.wav" chirp and the "HitWall.wav" buzz: at 250 ms
a step, where they stand apart, and at the 100 ms the game starts with, where each chirp starts
before the last one ends; at the fastest speed, where the meals overlap, the buzz after them,
and nothing at full scale; without them, silence and no error box. With the daemon stopped,
closing the window still takes under a second.

usage: sound_test.py WURMBAHN_BINARY SOUND_FOLDER [SCREENSHOT_FOLDER]
"""

import array
import math
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

from desktop import Desktop, check, collision_score, poll

RATE = 44100
WINDOW = RATE // 100  # 10 ms
ONSET_WINDOW = RATE // 200  # 5 ms
# EatIt.wav chirps from 660 to 1320 Hz, HitWall.wav buzzes from 220 down to 90 Hz.
HIGH_BAND = "600-1500"
LOW_BAND = "70-250"
LOUD = 2000  # RMS of a window that holds a tone; both peak at 0.17 of full scale
QUIET = 300
# A chirp's first 25 ms, which neither its later part nor the end of the chirp before it, 100 ms
# earlier, reaches; it holds about 1500 RMS in 5 ms windows. A chirp crosses the band's edge
# once more 35 ms after it starts.
ONSET_BAND = "600-760"
ONSET_LOUD = 400
ONSET_APART = 0.07
STEP = 0.1  # the game's first interval, in seconds
FULL_SCALE = 32767
# Arrow clicks from the 100 ms the game starts with: 250 ms a step, so that each 0.14 s chirp
# ends before the next one starts; and 1 ms a step, the fastest.
SLOW = ("Intervall erhöhen",) * 3
FASTEST = ("Intervall verringern", "Intervall verringern", "Intervall erhöhen",
           "Intervall verringern")


def band_rms(recording, band, window=WINDOW):
    """RMS of every window (10 ms unless told) of the recording after a band-pass filter (sox)."""
    filtered = recording.with_suffix(f".{band}.raw")
    raw = ["-t", "raw", "-r", str(RATE), "-e", "signed", "-b", "16", "-c", "1"]
    subprocess.run(["sox", *raw, str(recording), *raw, str(filtered), "sinc", band], check=True)
    samples = array.array("h", filtered.read_bytes())
    return [(sum(s * s for s in samples[i:i + window]) / window) ** 0.5
            for i in range(0, len(samples) - window + 1, window)]


def meals_and_crash(recording):
    """The seconds at which the chirps start, before the crash, and the crash's buzz starts."""
    seconds = ONSET_WINDOW / RATE
    start = band_rms(recording, ONSET_BAND, ONSET_WINDOW)
    low = band_rms(recording, LOW_BAND, ONSET_WINDOW)
    buzz = next((i * seconds for i, l in enumerate(low) if l > LOUD), None)
    check(buzz is not None, "no crash's buzz in the recording")
    onsets = []
    for i in range(1, len(start)):
        at = i * seconds
        if start[i] > ONSET_LOUD >= start[i - 1] and at < buzz - ONSET_APART \
                and (not onsets or at - onsets[-1] > ONSET_APART):
            onsets.append(at)
    return onsets, buzz


def check_every_meal_heard(recording, eaten=None):
    """With the cheat every step of 100 ms is a meal up to the crash, so a chirp starts every
    100 ms from the first meal on: none is missing, however the sound system delays them all."""
    onsets, buzz = meals_and_crash(recording)
    check(onsets, "no meal's chirp in the recording")
    gaps = [round(b - a, 3) for a, b in zip(onsets, [*onsets[1:], buzz])]
    # Step by step: a loaded sound system starts each sound a little late, and over twenty steps
    # that drift adds up to a step that none of them missed.
    steps = sum(max(1, round(gap / STEP)) for gap in gaps)
    print(f"{len(onsets)} chirps at 100 ms a step, the first at {onsets[0]:.3f} s, the buzz at "
          f"{buzz:.3f} s ({steps} steps later); longest gap {max(gaps):.3f} s", flush=True)
    check(max(gaps) < 1.5 * STEP, f"meals not heard: gaps of {[g for g in gaps if g >= 0.15]} s")
    check(len(onsets) == steps, f"{steps} steps from the first meal to the crash, but "
          f"{len(onsets)} chirps")
    if eaten is not None:
        check(len(onsets) == eaten, f"{eaten} meals but {len(onsets)} chirps")
    return len(onsets)


def runs(flags, shortest):
    """(first, last) window of every run of at least `shortest` set flags."""
    found, begin = [], None
    for i, flag in enumerate([*flags, False]):
        if flag and begin is None:
            begin = i
        elif not flag and begin is not None:
            if i - begin >= shortest:
                found.append((begin, i - 1))
            begin = None
    return found


def peak_dbfs(samples):
    loudest = max(abs(s) for s in samples)
    return loudest, 20 * math.log10(max(loudest, 1) / (FULL_SCALE + 1))


def start_with_the_cheat(desktop, binary, folder, arrows):
    """Starts the game in folder, sets the speed with the arrows and starts a game with the cheat
    key on, the food always straight ahead."""
    game = desktop.start_program(binary, cwd=folder)
    for arrow in arrows:
        game.click_control(arrow)
    # Before the start, since at 1 ms a step the snake would reach the edge before the key.
    game.focus()
    desktop.key("f")
    game.click_control("Start")
    return game


def play_a_crashing_feast(desktop, binary, folder, monitor, name, arrows=SLOW):
    """Starts the program in `folder`, clicks the interval's `arrows`, lets the snake eat on
    every step until it hits the bottom edge, and returns the recording, the score and the
    message boxes seen."""
    recording = desktop.root / f"{name}.raw"
    with open(recording, "wb") as out:
        recorder = desktop.spawn(["parec", f"--device={monitor}", "--format=s16le",
                                  f"--rate={RATE}", "--channels=1", "--raw", "--latency-msec=20"],
                                 stdout=out)
    game = start_with_the_cheat(desktop, binary, folder, arrows)
    box = game.wait_for_message_box(timeout=20)
    desktop.screenshot(f"{name}-crash")
    time.sleep(1.0)  # the buzz is 0.35 s long
    boxes = game.message_boxes()
    score = collision_score(box)
    game.close_message_box()
    desktop.stop(game.process)
    desktop.stop(recorder)
    return recording, score, boxes


def with_sounds(desktop, binary, sounds, monitor):
    folder = desktop.root / "with-sounds"
    folder.mkdir()
    for name in ("EatIt.wav", "HitWall.wav"):
        shutil.copy(sounds / name, folder)
    recording, score, boxes = play_a_crashing_feast(desktop, binary, folder, monitor, "sounds")
    check(len(boxes) == 1, f"only the game's message box opens: {boxes}")
    check(score >= 10, f"the cheat makes the snake eat on every step, but it scored {score}")

    high, low = band_rms(recording, HIGH_BAND), band_rms(recording, LOW_BAND)
    chirps = runs([h > LOUD and l < QUIET for h, l in zip(high, low)], 5)
    buzzes = runs([l > LOUD for l in low], 20)
    seconds = [(first / 100, last / 100) for first, last in buzzes]
    loudest, dbfs = peak_dbfs(array.array("h", recording.read_bytes()))
    print(f"score {score}: {len(chirps)} chirps, buzzes at {seconds} s; "
          f"loudest high {max(high):.0f}, low {max(low):.0f}; "
          f"peak {loudest} ({dbfs:.1f} dBFS)", flush=True)
    eaten = score - 1
    # Every meal replays the chirp: a sound that plays only once, or only a few times, fails here.
    check(len(chirps) >= eaten - 2, f"{eaten} meals but {len(chirps)} chirps in the recording")
    check(len(buzzes) == 1, f"one crash, but {len(buzzes)} buzzes in the recording")
    check(buzzes[0][0] > chirps[-1][0], "the buzz comes after the last chirp")


def at_the_starting_speed(desktop, binary, sounds, monitor):
    """A meal every 100 ms, as the game starts: more chirps sound at once than at 250 ms, and
    each is heard."""
    folder = desktop.root / "starting"
    folder.mkdir()
    for name in ("EatIt.wav", "HitWall.wav"):
        shutil.copy(sounds / name, folder)
    recording, score, boxes = play_a_crashing_feast(desktop, binary, folder, monitor, "starting",
                                                    ())
    check(len(boxes) == 1, f"only the game's message box opens: {boxes}")
    check(score >= 10, f"the cheat makes the snake eat on every step, but it scored {score}")
    check_every_meal_heard(recording, score - 1)


def at_the_fastest_speed(desktop, binary, sounds, monitor):
    """A meal every millisecond: four overlap, the later ones are not heard, and the crash
    sounds over them. Together they stay below full scale."""
    folder = desktop.root / "fastest"
    folder.mkdir()
    for name in ("EatIt.wav", "HitWall.wav"):
        shutil.copy(sounds / name, folder)
    recording, score, boxes = play_a_crashing_feast(desktop, binary, folder, monitor, "fastest",
                                                    FASTEST)
    check(len(boxes) == 1, f"only the game's message box opens: {boxes}")
    check(score >= 10, f"the cheat makes the snake eat on every step, but it scored {score}")
    samples = array.array("h", recording.read_bytes())
    high, low = band_rms(recording, HIGH_BAND), band_rms(recording, LOW_BAND)
    meals = runs([h > LOUD for h in high], 5)
    buzzes = runs([l > LOUD for l in low], 20)
    loudest, dbfs = peak_dbfs(samples)
    print(f"fastest, score {score}: meals heard at {[m[0] / 100 for m in meals]} s, buzzes at "
          f"{[b[0] / 100 for b in buzzes]} s; peak {loudest} ({dbfs:.1f} dBFS)", flush=True)
    check(meals, "the meals are heard")
    check(len(buzzes) == 1, f"one crash, but {len(buzzes)} buzzes in the recording")
    check(loudest < FULL_SCALE, f"the overlapping sounds reach full scale ({loudest})")


def without_sounds(desktop, binary, monitor):
    folder = desktop.root / "without-sounds"
    folder.mkdir()
    recording, score, boxes = play_a_crashing_feast(desktop, binary, folder, monitor, "silence")
    check(len(boxes) == 1, f"no error box, only the game's message box: {boxes}")
    check(score >= 10, f"the game went on as before, but scored {score}")
    samples = array.array("h", recording.read_bytes())
    check(len(samples) > RATE, f"the recording is only {len(samples)} samples long")
    loudest = max(abs(s) for s in samples)
    print(f"without sound files: {len(samples) / RATE:.1f} s recorded, loudest sample {loudest}")
    check(loudest < 50, f"without sound files it is silent, but a sample reached {loudest}")


def playing_streams(desktop):
    """The streams that sound on the server now: neither corked nor muted."""
    # In the C locale, whose words are looked for.
    listing = subprocess.run(["pactl", "list", "sink-inputs"], env=dict(desktop.env, LC_ALL="C"),
                             capture_output=True, text=True, check=True).stdout
    streams = re.split(r"^Sink Input #", listing, flags=re.M)[1:]
    return [s for s in streams if re.search(r"^\s*Corked: no$", s, re.M)
            and re.search(r"^\s*Mute: no$", s, re.M)]


def closing_with_a_stopped_server(desktop, binary, sounds, pulse):
    """A sound server that stops answering holds up the sounds that wait for it; closing the
    window (Alt+F4 under a window manager) still ends the program within a second."""
    folder = desktop.root / "stopped"
    folder.mkdir()
    for name in ("EatIt.wav", "HitWall.wav"):
        shutil.copy(sounds / name, folder)
    desktop.start_window_manager()
    game = start_with_the_cheat(desktop, binary, folder, SLOW)
    # Else stopping the server would hold up nothing, and the case prove nothing.
    poll(lambda: playing_streams(desktop), 10, "a meal's sound playing on the server")
    pulse.send_signal(signal.SIGSTOP)
    try:
        time.sleep(1.0)  # the next meals wait for the server
        game.focus()
        desktop.key("alt+F4")
        start = time.monotonic()
        try:
            game.process.wait(10)
        except subprocess.TimeoutExpired:
            pass
        seconds = time.monotonic() - start
    finally:
        pulse.send_signal(signal.SIGCONT)
    print(f"closing with the sound server stopped: {seconds:.2f} s, "
          f"exit code {game.process.returncode}", flush=True)
    check(game.process.returncode == 0, "the program ended by itself")
    check(seconds < 1.0, f"closing took {seconds:.2f} s")


def main():
    binary = Path(sys.argv[1]).resolve()
    sounds = Path(sys.argv[2]).resolve()
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    with Desktop(shots) as desktop:
        monitor = desktop.start_pulseaudio("wurmbahn_test")
        with_sounds(desktop, binary, sounds, monitor)
        at_the_starting_speed(desktop, binary, sounds, monitor)
        at_the_fastest_speed(desktop, binary, sounds, monitor)
        without_sounds(desktop, binary, monitor)
        closing_with_a_stopped_server(desktop, binary, sounds, desktop.pulse)
    print("ok  sounds")


if __name__ == "__main__":
    main()
