#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Saves field files through the real program's dialog, as a player would, where a save must keep
the file what it was: a file with a second name and an attribute (as root another user's), a
writable file in an immutable folder, a file system without modes, and a network share that went
away, whose error must read as German, in no word the system's English. The immutable folder
needs root and skips with the reason; everything else runs for any user.

usage: save_test.py WURMBAHN_BINARY FAIL_CALLS_LIBRARY [SCREENSHOT_FOLDER]
"""

import errno
import fcntl
import os
import re
import struct
import sys
from pathlib import Path

from desktop import Desktop, check, poll
from play_test import open_file_dialog

NOBODY = 65534
FS_IOC_GETFLAGS, FS_IOC_SETFLAGS, FS_IMMUTABLE_FL = 0x80086601, 0x40086602, 0x10


def save_as(desktop, game, path, overwrite, shot=None):
    """Saves through the dialog; answers the overwrite question with Ja when it is expected.
    Returns the texts of the box the save showed, if any, after a screenshot of it."""
    open_file_dialog(desktop, game, "Spielfeld speichern")
    desktop.key("ctrl+a")
    desktop.type_text(str(path))
    desktop.key("Return")
    if overwrite:
        question = game.wait_for_message_box()
        check(any("Überschreiben?" in t for t in question["texts"]), f"the question: {question}")
        window = poll(lambda: desktop.windows("Warnung"), 5, "the question's window")[0]
        desktop.xdotool("windowfocus", "--sync", window)
        desktop.key("alt+j")
    poll(lambda: not [b for b in game.message_boxes() if b["role"] == "dialog"], 10,
         "the file dialog to close")
    boxes = [b for b in game.message_boxes() if b["role"] == "alert"]
    if not boxes:
        return []
    texts = boxes[0]["texts"]
    if shot:
        desktop.screenshot(shot)
    game.close_message_box()
    return texts


def saved_field(path):
    data = path.read_bytes()
    return len(data) == 2500 and set(struct.unpack("<625i", data)) <= {0, 3}


def set_immutable(folder, on):
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        flags = bytearray(4)
        fcntl.ioctl(fd, FS_IOC_GETFLAGS, flags)
        value = struct.unpack("i", flags)[0]
        value = value | FS_IMMUTABLE_FL if on else value & ~FS_IMMUTABLE_FL
        fcntl.ioctl(fd, FS_IOC_SETFLAGS, struct.pack("i", value))
    finally:
        os.close(fd)


def another_users_file(desktop, game, folder):
    """As root the file is nobody's; a user can give a file to no one else, and saves their own."""
    owner = NOBODY if os.geteuid() == 0 else os.geteuid()
    group = NOBODY if os.geteuid() == 0 else os.getegid()
    path, second = folder / "fremd.ack", folder / "zweit.ack"
    path.write_bytes(b"alt")
    os.chown(path, owner, group)
    os.chmod(path, 0o640)
    os.setxattr(path, "user.herkunft", b"Turnier")
    os.link(path, second)
    texts = save_as(desktop, game, path, overwrite=True)
    check(texts == [], f"the save showed {texts}")
    info = path.stat()
    check((info.st_uid, info.st_gid, info.st_mode & 0o7777, info.st_nlink)
          == (owner, group, 0o640, 2),
          f"owner, group, mode and names kept: {info.st_uid}:{info.st_gid} "
          f"{oct(info.st_mode)} {info.st_nlink} names")
    check(saved_field(path) and second.read_bytes() == path.read_bytes(),
          "both names hold the saved field")
    check(os.getxattr(path, "user.herkunft") == b"Turnier", "the attribute kept")
    whose = "another user's" if os.geteuid() == 0 else "the user's own"
    return f"{whose} 640 file with a second name and an attribute kept all of them"


def immutable_folder(desktop, game, folder):
    inner = folder / "fest"
    inner.mkdir()
    path = inner / "feld.ack"
    path.write_bytes(b"alt")
    try:
        set_immutable(inner, True)
    except OSError as error:
        return f"skipped: no immutable folders here ({error})"
    try:
        texts = save_as(desktop, game, path, overwrite=True)
    finally:
        set_immutable(inner, False)
    check(texts == [], f"the save into an immutable folder showed {texts}")
    check(saved_field(path), "the file in the immutable folder holds the saved field")
    check(sorted(p.name for p in inner.iterdir()) == ["feld.ack"], "nothing else in the folder")
    return "a writable file in an immutable folder saved in place"


def failing(library, **calls):
    env = {"LD_PRELOAD": str(library),
           "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
    env.update({f"WURMBAHN_FAIL_{call}": str(number) for call, number in calls.items()})
    return env


def run(binary, library, shots, scenario, **env):
    with Desktop(shots) as desktop:
        folder = desktop.root / "felder"
        folder.mkdir()
        game = desktop.start_program(binary, cwd=desktop.root, **env)
        try:
            return scenario(desktop, game, folder)
        except BaseException:
            desktop.screenshot(f"failed-{scenario.__name__}")
            print(desktop.program_log(), file=sys.stderr)
            raise


def umask():
    """The umask the program inherits from this process."""
    mask = os.umask(0)
    os.umask(mask)
    return mask


def without_modes(desktop, game, folder):
    """As FAT through FUSE: fchmod says ENOSYS, ftruncate is refused. A new file, the same file
    again, and a file with a second name, written in place, all save."""
    new, linked = folder / "neu.ack", folder / "zwei.ack"
    linked.write_bytes(bytes(2500))
    os.link(linked, folder / "zweit.ack")
    for path, overwrite in ((new, False), (new, True), (linked, True)):
        texts = save_as(desktop, game, path, overwrite)
        check(texts == [], f"saving {path.name} without modes showed {texts}")
        check(saved_field(path), f"{path.name} holds the saved field")
        if not overwrite:
            mode = os.stat(new).st_mode & 0o777
            check(mode == 0o666 & ~umask(), f"the new file's mode {oct(mode)}, as touch makes it")
    check((folder / "zweit.ack").read_bytes() == linked.read_bytes(), "both names one file")
    check(sorted(p.name for p in folder.iterdir()) == ["neu.ack", "zwei.ack", "zweit.ack"],
          "nothing else in the folder")
    return "without modes and truncation a new file twice and one with a second name saved"


def words(text):
    return set(re.findall(r"[^\W\d_]+", text.lower()))


def german(reason, number):
    """No "Systemfehler", and no word of the C library's English text for the number but those
    German has taken from English."""
    english = os.strerror(number)
    return (reason.strip() != english and "Systemfehler" not in reason
            and not (words(english) - {"links"}) & words(reason))


def share_gone(number):
    def scenario(desktop, game, folder):
        texts = save_as(desktop, game, folder / "feld.ack", overwrite=False,
                        shot=f"error-{errno.errorcode[number]}")
        text = " ".join(texts)
        written = "kann nicht geschrieben werden. "
        check(written in text and german(text.split(written, 1)[1], number),
              f"the box for {errno.errorcode[number]}: {texts}")
        return f"{errno.errorcode[number]} reads: {text}"
    return scenario


def main():
    binary, library = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    check(not german("Connection reset by peer", errno.ECONNRESET)
          and german("Der Rechner ist ausgefallen", errno.EHOSTDOWN), "the check for German")
    print("ok ", run(binary, library, shots, another_users_file))
    if os.geteuid() == 0:
        print("ok ", run(binary, library, shots, immutable_folder))
    else:
        print("skipped: the immutable folder, since only root may make a folder immutable")
    print("ok ", run(binary, library, shots, without_modes,
                     **failing(library, fchmod=errno.ENOSYS, ftruncate=errno.EPERM)))
    for number in (errno.EREMOTEIO, errno.EHOSTDOWN):
        print("ok ", run(binary, library, shots, share_gone(number),
                         **failing(library, fsync=number)))


if __name__ == "__main__":
    main()
