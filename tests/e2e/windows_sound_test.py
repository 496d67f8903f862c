#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Windows program's sounds under Wine: a PulseAudio daemon of the test's own with a null sink
records a game that eats on every step (cheat key f) of 100 ms until the crash; every meal's
chirp and the crash's buzz after them must be in the recording, and nothing at full scale.

usage: windows_sound_test.py WINE_RUN WURMBAHN_EXE QT6MULTIMEDIA_DLL [SCREENSHOT_FOLDER]
Exits 77 when the Qt it runs with cannot play a sound at all (see below).
"""

import array
import sys
import time
from pathlib import Path

from desktop import Desktop, check, poll
from sound_test import FULL_SCALE, RATE, check_every_meal_heard

# Qt 6.4's Windows sound output converts every sound to the device's mix format (32-bit float)
# with Media Foundation's resampler, and loads Media Foundation by the name "Mfplat.dll", to
# which its library loader adds ".dll": "Mfplat.dll.dll" is found nowhere, on Windows as under
# Wine, so no sound ever starts. Its WAV reader makes no float samples, so no WAV avoids the
# conversion.
UNLOADABLE = "Mfplat.dll".encode("utf-16-le")


def main():
    wine_run, exe, multimedia = (Path(arg).resolve() for arg in sys.argv[1:4])
    shots = sys.argv[4] if len(sys.argv) > 4 else None
    if UNLOADABLE in multimedia.read_bytes():
        print(f"skipped: {multimedia.name} loads Media Foundation as Mfplat.dll.dll, which no "
              "system has, and so plays no sound")
        sys.exit(77)
    with Desktop(shots) as desktop:
        monitor = desktop.start_pulseaudio("wurmbahn_sink")
        env = dict(desktop.env)
        env.pop("QT_QPA_PLATFORM")
        env["WURMBAHN_WINEPREFIX"] = str(wine_run.parent / "wine-sound")
        recording = desktop.root / "recording.raw"
        with open(recording, "wb") as out:
            recorder = desktop.spawn(["parec", f"--device={monitor}", "--format=s16le",
                                      f"--rate={RATE}", "--channels=1", "--raw",
                                      "--latency-msec=20"], stdout=out)
        log = open(desktop.root / "program.log", "w")
        program = desktop.spawn([str(wine_run), str(exe)], env=env, cwd=exe.parent, stdout=log,
                                stderr=log)

        def windows():
            check(program.poll() is None,
                  f"the program exited ({program.returncode}):\n{desktop.program_log()}")
            return desktop.windows("Wurmbahn")

        window = poll(windows, 90, "the window titled Wurmbahn")[0]
        desktop.xdotool("windowfocus", "--sync", window)
        desktop.key("f")
        desktop.key("space")
        poll(lambda: [w for w in windows() if w != window], 60, "the crash box")
        time.sleep(1.0)  # the buzz is 0.35 s long
        desktop.screenshot("crash-box")
        desktop.stop(program)
        desktop.stop(recorder)
        meals = check_every_meal_heard(recording)
        loudest = max((abs(s) for s in array.array("h", recording.read_bytes())), default=0)
        print(f"loudest sample {loudest}")
        check(loudest < FULL_SCALE, f"the sounds together reach full scale ({loudest})")
        print(f"ok  all {meals} meals and the crash are heard")


if __name__ == "__main__":
    main()
