#pragma once

#include "Acker.h"

#include <iosfwd>
#include <stdexcept>
#include <string>

// Thrown for a field file that cannot be created, written or opened; the message is German and
// complete.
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

// Atomic save: the old file stays as it was until the new one is complete.
void SaveFieldFile(const TAcker& Field, const std::string& FileName);

// Refuses anything but a regular file, and never blocks on a FIFO or a device.
void LoadFieldFile(TAcker& Field, const std::string& FileName);

// Appends ".ack" unless the lower-cased extension (after the last path separator) is ".ack".
std::string WithAckExtension(const std::string& FileName);
