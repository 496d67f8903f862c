#pragma once

#include <QString>

// Sets or clears a folder's immutable flag, which keeps even root from writing into it; false
// where that did not work or the system has no such flag.
bool SetImmutable(const QString& Folder, bool On);
