#pragma once

// The C library's calls that a save makes, taken over in this test program so that a test sees
// what a save syncs and when, and can make any of these calls fail or stop the process there.

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

// What one fsync synced, and what the watched name held at that moment (inode 0: nothing).
struct TSync {
    struct stat Synced;
    ino_t UnderName;
};

// Records every fsync of this process while it lives.
class TSyncSpy {
public:
    explicit TSyncSpy(const std::string& Watched);
    ~TSyncSpy();
    TSyncSpy(const TSyncSpy&) = delete;
    TSyncSpy& operator=(const TSyncSpy&) = delete;

    std::vector<TSync> Syncs;
};

// OpenUnnamed: an openat with O_TMPFILE; Open: any other openat. Rename: renameat and renameat2;
// Ioctl: a change of inode flags.
enum class ECall {
    Open,
    OpenUnnamed,
    Read,
    Write,
    Fsync,
    Fchmod,
    Fchown,
    Ftruncate,
    Fsetxattr,
    Fremovexattr,
    Ioctl,
    Linkat,
    Rename,
    Unlink,
    Mkdir
};

// While it lives, every call above first asks Decide, with the descriptor (-1 for a call on
// names); a number other than 0 is the error the call then fails with, unmade. Decide may also
// wait, or change the files, to make the call come late. Where Decide says 0, an injection
// that lived already is asked next.
class TCallInjection {
public:
    explicit TCallInjection(std::function<int(ECall Call, int Fd)> Decide);
    ~TCallInjection();
    TCallInjection(const TCallInjection&) = delete;
    TCallInjection& operator=(const TCallInjection&) = delete;

private:
    std::function<int(ECall Call, int Fd)> Outer;
};
