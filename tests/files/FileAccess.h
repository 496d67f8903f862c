#pragma once

#include <gtest/gtest.h>

// Where the file access under test differs on one system: Linux's POSIX calls or Qt's portable
// file access. One definition for each, which the build picks.
struct TFileAccess {
    // Whether a saved file is synced before it takes the name, and its folder after.
    bool Syncs;
    // Whether the temporary has no name until it is complete, so that a killed save leaves nothing.
    bool UnnamedTemporary;
    // Whether a name is the system's bytes, UTF-8 or not.
    bool NamesAreBytes;
    // Whether a FIFO that nobody reads is refused at once rather than waited on.
    bool FifosOpenWithoutWaiting;
    // Whether a replaced file keeps its extended attributes, access lists and inode flags.
    bool KeepsAttributes;
    // Whether files are named relative to an open folder, so that a temporary's path is never
    // longer than the target's.
    bool NamesRelativeToAFolder;
    // Whether one file is told from another under the same name (device and inode).
    bool TellsFilesApart;
};

extern const TFileAccess ThisFileAccess;

// For a test that injects faults into the file calls: Qt's file access makes them inside Qt,
// where the test's injector does not reach.
#define SKIP_WHERE_QT_MAKES_THE_FILE_CALLS()                                                       \
    if (!ThisFileAccess.UnnamedTemporary) {                                                        \
        GTEST_SKIP() << "Qt's file access makes its calls inside Qt, out of this program's reach"; \
    }
