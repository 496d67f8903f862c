#pragma once

#include <span>
#include <string>

// German reasons for what the file calls report: one table of the C library's error numbers, and
// Windows' codes translated to them where one fits.

// The reason for an error number in German, whatever the locale; a negative number is a Windows
// code that no error number fits. "Systemfehler N" for a number that the system does not know.
std::string ReasonText(int SystemError);

// The error number for a Windows code, or its negative where none fits.
int FromWindowsError(unsigned long Code);

// Application-defined codes have bit 29 set; Windows has none for a device's name, which it opens
// as the device.
inline constexpr unsigned long WindowsReservedName = (1UL << 29) | 1;

struct TReason {
    int Error;
    const char* Text;
};

// The errors that this system's C library has beyond those of every C library; one file per C
// library.
std::span<const TReason> LibraryReasons();
