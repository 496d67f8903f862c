// Field files through Linux's POSIX calls: descriptors opened without waiting, so that a FIFO or
// a device never blocks the game; the open file's own type checked; the temporary without a name
// until it is complete.

#include "FileSystem.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

int Flags(EOpen How) {
    constexpr std::array<int, 4> ByUse{O_RDONLY, O_WRONLY, O_WRONLY | O_CREAT | O_EXCL,
                                       O_TMPFILE | O_WRONLY};
    return ByUse[static_cast<std::size_t>(How)];
}

TTransfer Result(ssize_t Count) {
    return Count < 0 ? TTransfer{0, errno} : TTransfer{static_cast<std::size_t>(Count), 0};
}

// Copies every extended attribute of Old, the access lists among them, that the user can read.
int CopyAttributes(const fs::path& Old, int To) {
    std::vector<char> Names;
    for (;;) {
        const ssize_t Size = ::listxattr(Old.c_str(), nullptr, 0);
        if (Size < 0) {
            return errno == ENOTSUP ? 0 : errno;
        }
        Names.resize(static_cast<std::size_t>(Size));
        const ssize_t Listed = ::listxattr(Old.c_str(), Names.data(), Names.size());
        if (Listed >= 0) {
            Names.resize(static_cast<std::size_t>(Listed));
            break;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
    std::vector<char> Value;
    for (std::size_t At = 0; At < Names.size(); At += std::strlen(&Names[At]) + 1) {
        const char* const Name = &Names[At];
        const ssize_t Size = ::getxattr(Old.c_str(), Name, nullptr, 0);
        if (Size < 0) {
            return errno;
        }
        Value.resize(static_cast<std::size_t>(Size));
        const ssize_t Read = ::getxattr(Old.c_str(), Name, Value.data(), Value.size());
        if (Read < 0 ||
            ::fsetxattr(To, Name, Value.data(), static_cast<std::size_t>(Read), 0) != 0) {
            return errno;
        }
    }
    return 0;
}

} // namespace

struct TOpenFile::TSystemFile {
    TSystemFile(const fs::path& Path, int Flags)
        : Fd(::open(Path.c_str(), Flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600)),
          OpenError(Fd < 0 ? errno : 0) {}

    int Fd;
    int OpenError;
};

TOpenFile::TOpenFile(const fs::path& Path, EOpen How)
    : File(std::make_unique<TSystemFile>(Path, Flags(How))) {}

TOpenFile::~TOpenFile() {
    Close();
}

int TOpenFile::Error() const {
    return File->OpenError;
}

bool TOpenFile::IsRegular() const {
    struct stat Info {};
    return ::fstat(File->Fd, &Info) == 0 && S_ISREG(Info.st_mode);
}

TTransfer TOpenFile::Read(char* Data, std::size_t Size) {
    return Result(::read(File->Fd, Data, Size));
}

TTransfer TOpenFile::Write(const char* Data, std::size_t Size) {
    return Result(::write(File->Fd, Data, Size));
}

int TOpenFile::SyncToDisk() {
    while (::fsync(File->Fd) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int TOpenFile::SetMode(fs::perms Mode) {
    return ::fchmod(File->Fd, static_cast<mode_t>(Mode)) == 0 ? 0 : errno;
}

int TOpenFile::TakeOver(const fs::path& Old) {
    struct stat Was {};
    struct stat Is {};
    if (::stat(Old.c_str(), &Was) != 0 || ::fstat(File->Fd, &Is) != 0) {
        return errno;
    }
    if (Was.st_nlink != 1) {
        return EMLINK;
    }
    if ((Was.st_uid != Is.st_uid || Was.st_gid != Is.st_gid) &&
        ::fchown(File->Fd, Was.st_uid, Was.st_gid) != 0) {
        return errno;
    }
    if (const int Copied = CopyAttributes(Old, File->Fd); Copied != 0) {
        return Copied;
    }
    // A file rewritten by the game must not run with its owner's rights.
    return ::fchmod(File->Fd, Was.st_mode & 0777) == 0 ? 0 : errno;
}

int TOpenFile::Truncate(std::size_t Size) {
    return ::ftruncate(File->Fd, static_cast<off_t>(Size)) == 0 ? 0 : errno;
}

// Without /proc, a process with the privilege for it can link the descriptor itself.
int TOpenFile::LinkAs(const fs::path& Name) const {
    const std::string Open = "/proc/self/fd/" + std::to_string(File->Fd);
    if (::linkat(AT_FDCWD, Open.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && ::linkat(File->Fd, "", AT_FDCWD, Name.c_str(), AT_EMPTY_PATH) == 0)) {
        return 0;
    }
    return errno;
}

int TOpenFile::Close() {
    return File->Fd < 0 || ::close(std::exchange(File->Fd, -1)) == 0 ? 0 : errno;
}

// Any bytes but '/' and NUL make a name.
int NameError(const fs::path&) {
    return 0;
}

int WriteAccess(const fs::path& Path) {
    return ::access(Path.c_str(), W_OK) == 0 ? 0 : errno;
}

int RenameOver(const fs::path& From, const fs::path& To) {
    return ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
}

// A rename is kept over a power cut only once its folder is on the disk too. A folder that cannot
// be opened for reading is not synced (the file is in place all the same); a file system that
// cannot sync folders says EINVAL.
int SyncFolder(const fs::path& Folder) {
    const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) {
        return 0;
    }
    const int Error = ::fsync(Fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(Fd);
    return Error;
}

bool IsOwnRegularFile(const fs::path& Path) {
    struct stat Info {};
    return ::lstat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_uid == ::geteuid();
}

fs::path Absolute(const fs::path& Path) {
    return LibraryAbsolute(Path);
}

fs::perms NewFileMode() {
    if (const std::optional<fs::perms> Mask = KernelUmask()) {
        return ReadWriteForAll & ~*Mask;
    }
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return ReadWriteForAll & ~static_cast<fs::perms>(Mask);
}
