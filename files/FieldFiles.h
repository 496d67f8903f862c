#pragma once

#include "Acker.h"

#include <iosfwd>
#include <stdexcept>
#include <string>

// Thrown for a field file that cannot be created, written, opened or read; the message is German
// and complete.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes xCount x yCount cells, x-major, 32-bit little-endian: obstacles as 3, every other cell
// as 0. The field is not changed.
void WriteField(const TAcker& Field, std::ostream& Out);

// Reads cells x-major into empty and obstacle cells; snake and food cells are skipped (keep their
// value); short input leaves the rest.
void ReadField(TAcker& Field, std::istream& In);

// Saves the field under the name, asking nothing. The name's folder is opened once, links are
// followed by the system, and every later call is made in that folder. A new file is written into a
// temporary that nobody else can open (unnamed on Linux, in a folder of the game's own where the
// system has no unnamed files, hidden beside the target on Windows) with a new file's mode, synced,
// and takes the name only where it is still free. An old file is replaced the same way by a
// temporary that is given its owner, group, mode (without the set-user-ID, set-group-ID and sticky
// bits), exactly its extended attributes and access lists and its inode flags, renamed over it only
// while the name still holds that file, and the folder is synced. Where the replacement cannot be
// all that (a second name, another user's file, a folder that takes no new names) the file is
// written in place instead: a synced copy of the old content is made first, beside the file
// (".NAME.wurmbahn-alt-XXXXXXXX") or in the user's cache folder, a failed write is undone from it,
// and a message that it could not be names the copy; the next successful save of that file removes
// its copies. A FIFO or a device is written directly. A save removes the temporaries that killed
// saves left in the folder once they are ten minutes old, and nothing of another form or owner.
// Names are the system's bytes, UTF-8 or not; Qt's file access refuses a name that is no UTF-8.
// Throws EFileError ("Datei \"%s\" kann nicht erstellt werden. %s" / "... kann nicht geschrieben
// werden. %s": the path as typed, made absolute, then the reason).
void SaveFieldFile(const TAcker& Field, const std::string& FileName);

// Throws EFileError "Datei %s kann nicht geöffnet werden. %s" for a missing file, a folder, a FIFO,
// a device, without ever blocking on them; a failed read throws "... kann nicht gelesen werden. %s"
// and leaves the field unchanged.
void LoadFieldFile(TAcker& Field, const std::string& FileName);

// Appends ".ack" unless the lower-cased extension (after the last path separator) is ".ack".
std::string WithAckExtension(const std::string& FileName);

// Whether anything is found under the name, following links: a file, a folder, a FIFO, a device.
bool NameExists(const std::string& FileName);
// Whether the name, following links, is a folder.
bool NameIsFolder(const std::string& FileName);
