// Field files through Linux's POSIX calls: descriptors opened without waiting, so that a FIFO or
// a device never blocks the game; the open file's own type checked; the temporary without a name
// until it is complete.

#include "FileSystem.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
    return ::fsync(File->Fd) == 0 ? 0 : errno;
}

int TOpenFile::SetMode(fs::perms Mode) {
    return ::fchmod(File->Fd, static_cast<mode_t>(Mode)) == 0 ? 0 : errno;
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

fs::perms NewFileMode() {
    constexpr fs::perms ReadWrite = fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::group_write |
                                    fs::perms::others_read | fs::perms::others_write;
    if (const std::optional<fs::perms> Mask = KernelUmask()) {
        return ReadWrite & ~*Mask;
    }
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return ReadWrite & ~static_cast<fs::perms>(Mask);
}

fs::path PathOf(const std::string& Name) {
    return fs::path(Name);
}

std::string TextOf(const fs::path& Path) {
    return Path.native();
}

const char* NameSeparators() {
    return "/";
}
