/*
 * Defines C library functions such as fsync, write and openat inside the test program, so that its
 * calls arrive here first. A call asks Injected for an error; a number other than 0 goes into
 * errno and the call returns -1 unmade, otherwise the kernel is called through syscall.
 * TCallInjection and TSyncSpy set the globals below for as long as they live, and fsync also
 * writes down what it is about to sync. SyncLock covers only the spy's data, so injections must be
 * set and removed while no other thread is in one of these calls.
 */
#include "SystemCalls.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Guards SyncsSeen, SyncWatched and the list that the pointer leads to, since fsync may run on
// another thread than the one that owns the spy.
std::mutex SyncLock;
// Points into the living spy, which owns the list; null means nobody is recording. There is one
// slot, so spies do not nest as injections do.
std::vector<TSync>* SyncsSeen = nullptr;
std::string SyncWatched;
std::function<int(ECall, int)> Injected;

// The error to fail Call with, or 0 to make it.
int Injection(ECall Call, int Fd) {
    // Calling an empty std::function throws, so without an injection the answer is 0 right away.
    return Injected ? Injected(Call, Fd) : 0;
}

int Refused(int Error) {
    errno = Error;
    return -1;
}

} // namespace

// Pointer and name change under one lock, so no fsync sees the new list together with an old name.
TSyncSpy::TSyncSpy(const std::string& Watched) {
    const std::lock_guard Lock(SyncLock);
    SyncsSeen = &Syncs;
    SyncWatched = Watched;
}

// The body runs before the members are destroyed, so the pointer is gone before the list is.
TSyncSpy::~TSyncSpy() {
    const std::lock_guard Lock(SyncLock);
    SyncsSeen = nullptr;
}

// Outer takes its copy before the body replaces Injected. The lambda holds copies of both
// functions and does not refer to this object.
TCallInjection::TCallInjection(std::function<int(ECall, int)> Decide) : Outer(Injected) {
    Injected = [Decide = std::move(Decide), Outer = Outer](ECall Call, int Fd) {
        const int Error = Decide(Call, Fd);
        // The newest injection decides first. If it gives ENOSPC, the outer one is not asked and
        // so does not see the call; if it gives 0, the outer one's answer counts.
        return Error != 0 || !Outer ? Error : Outer(Call, Fd);
    };
}

// Restores what was set at construction, so nested injections have to end in reverse order, as
// they do in nested scopes.
TCallInjection::~TCallInjection() {
    Injected = Outer;
}

// These take the place of the C library's functions in this test program; each goes to the
// kernel itself, whose syscall gives -1 and sets errno as the C library's functions do.
extern "C" {

int fsync(int Fd) {
    // A refused sync returns before the recording, so the spy lists only syncs that go on to the
    // kernel.
    if (const int Error = Injection(ECall::Fsync, Fd); Error != 0) {
        return Refused(Error);
    }
    {
        // The block ends the lock before the sync itself, which may take long.
        const std::lock_guard Lock(SyncLock);
        if (SyncsSeen != nullptr) {
            TSync Sync{};
            ::fstat(Fd, &Sync.Synced);
            struct stat Named {};
            // Looked up before the sync. An inode equal to Synced.st_ino means the file already
            // had its watched name when it was synced.
            Sync.UnderName = ::stat(SyncWatched.c_str(), &Named) == 0 ? Named.st_ino : 0;
            SyncsSeen->push_back(Sync);
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, Fd));
}

ssize_t write(int Fd, const void* Data, size_t Size) {
    if (const int Error = Injection(ECall::Write, Fd); Error != 0) {
        return Refused(Error);
    }
    // Handed back without a cast to int, as the result is a byte count that may be larger than an
    // int holds.
    return ::syscall(SYS_write, Fd, Data, Size);
}

int fchmod(int Fd, mode_t Mode) {
    const int Error = Injection(ECall::Fchmod, Fd);
    return Error != 0 ? Refused(Error) : static_cast<int>(::syscall(SYS_fchmod, Fd, Mode));
}

int fchown(int Fd, uid_t Owner, gid_t Group) {
    const int Error = Injection(ECall::Fchown, Fd);
    return Error != 0 ? Refused(Error) : static_cast<int>(::syscall(SYS_fchown, Fd, Owner, Group));
}

int ftruncate(int Fd, off_t Size) {
    const int Error = Injection(ECall::Ftruncate, Fd);
    return Error != 0 ? Refused(Error) : static_cast<int>(::syscall(SYS_ftruncate, Fd, Size));
}

int fsetxattr(int Fd, const char* Name, const void* Value, size_t Size, int Flags) {
    const int Error = Injection(ECall::Fsetxattr, Fd);
    return Error != 0 ? Refused(Error)
                      : static_cast<int>(::syscall(SYS_fsetxattr, Fd, Name, Value, Size, Flags));
}

int linkat(int FromFolder, const char* From, int ToFolder, const char* To, int Flags) {
    const int Error = Injection(ECall::Linkat, -1);
    return Error != 0
               ? Refused(Error)
               : static_cast<int>(::syscall(SYS_linkat, FromFolder, From, ToFolder, To, Flags));
}

int openat(int Folder, const char* Name, int Flags, ...) {
    mode_t Mode = 0;
    // Only these flags come with a mode; reading an argument that was not passed is undefined.
    // O_TMPFILE contains the bit of O_DIRECTORY, so all its bits are compared: a folder opened
    // with O_DIRECTORY would pass a mere test for not 0.
    if ((Flags & O_CREAT) != 0 || (Flags & O_TMPFILE) == O_TMPFILE) {
        va_list Arguments;
        va_start(Arguments, Flags);
        Mode = va_arg(Arguments, mode_t);
        va_end(Arguments);
    }
    const int Error =
        Injection((Flags & O_TMPFILE) == O_TMPFILE ? ECall::OpenUnnamed : ECall::Open, -1);
    return Error != 0 ? Refused(Error)
                      : static_cast<int>(::syscall(SYS_openat, Folder, Name, Flags, Mode));
}

ssize_t read(int Fd, void* Data, size_t Size) {
    if (const int Error = Injection(ECall::Read, Fd); Error != 0) {
        return Refused(Error);
    }
    return ::syscall(SYS_read, Fd, Data, Size);
}

int fremovexattr(int Fd, const char* Name) {
    const int Error = Injection(ECall::Fremovexattr, Fd);
    return Error != 0 ? Refused(Error) : static_cast<int>(::syscall(SYS_fremovexattr, Fd, Name));
}

// Only a change of inode flags is asked about; every other request goes on as asked.
int ioctl(int Fd, unsigned long Request, ...) {
    va_list Arguments;
    va_start(Arguments, Request);
    void* const Argument = va_arg(Arguments, void*);
    va_end(Arguments);
    // Other requests skip the question, so an injection that counts calls is not disturbed by
    // them.
    const int Error = Request == FS_IOC_SETFLAGS ? Injection(ECall::Ioctl, Fd) : 0;
    return Error != 0 ? Refused(Error)
                      : static_cast<int>(::syscall(SYS_ioctl, Fd, Request, Argument));
}

// Goes through renameat2 with no flags, which does the same and also exists on architectures
// without a renameat call of their own.
int renameat(int FromFolder, const char* From, int ToFolder, const char* To) {
    const int Error = Injection(ECall::Rename, -1);
    return Error != 0
               ? Refused(Error)
               : static_cast<int>(::syscall(SYS_renameat2, FromFolder, From, ToFolder, To, 0));
}

int renameat2(int FromFolder, const char* From, int ToFolder, const char* To, unsigned Flags) {
    const int Error = Injection(ECall::Rename, -1);
    return Error != 0
               ? Refused(Error)
               : static_cast<int>(::syscall(SYS_renameat2, FromFolder, From, ToFolder, To, Flags));
}

// Removing a folder with AT_REMOVEDIR comes through here too and is asked about as Unlink.
int unlinkat(int Folder, const char* Name, int Flags) {
    const int Error = Injection(ECall::Unlink, -1);
    return Error != 0 ? Refused(Error)
                      : static_cast<int>(::syscall(SYS_unlinkat, Folder, Name, Flags));
}

int mkdirat(int Folder, const char* Name, mode_t Mode) {
    const int Error = Injection(ECall::Mkdir, -1);
    return Error != 0 ? Refused(Error)
                      : static_cast<int>(::syscall(SYS_mkdirat, Folder, Name, Mode));
}
}
