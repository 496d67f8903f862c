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

// Atomic save: the new content goes into a temporary in the target's folder, readable by its owner
// only, which is synced, given its final mode and renamed over the file, and then the folder is
// synced; the old file stays byte for byte until the new one is complete, and any name that can be
// created can be replaced. On Linux the temporary has no name until it is complete, so a save
// killed at any moment leaves nothing behind. A replaced file keeps its permissions without the
// set-user-ID, set-group-ID and sticky bits; a new one follows the umask. Through a link the file
// it names is replaced. A FIFO or a device is written directly. Names are the system's bytes, UTF-8
// or not; Qt's file access refuses a name that is no UTF-8. Throws EFileError ("Datei \"%s\" kann
// nicht erstellt werden. %s" / "... kann nicht geschrieben werden. %s": full path, then the
// reason).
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
