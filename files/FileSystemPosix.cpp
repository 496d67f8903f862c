// Field files through Linux's POSIX calls: a folder opened once (O_PATH) and every name relative
// to it; links followed by the kernel, which also guards them in shared sticky folders;
// descriptors opened without waiting, so that a FIFO or a device never blocks the game; the
// temporary without a name until it is complete.

#include "FileSystem.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

struct TFolder::TSystemFolder {
    explicit TSystemFolder(int Opened) : Fd(Opened), OpenError(Opened < 0 ? errno : 0) {}
    ~TSystemFolder() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
    TSystemFolder(const TSystemFolder&) = delete;
    TSystemFolder& operator=(const TSystemFolder&) = delete;

    int Fd;
    int OpenError;
};

struct TOpenFile::TSystemFile {
    int Fd = -1;
    int OpenError = 0;
};

namespace {

int FdOf(const TFolder& Folder) {
    return Folder.System().Fd;
}

// 0, or the error of a call that says -1.
int Made(int Result) {
    return Result == 0 ? 0 : errno;
}

// What a file system that has no modes, owners or attributes says when asked to set them.
bool Lacks(int Error) {
    return Error == ENOSYS || Error == ENOTSUP || Error == EOPNOTSUPP;
}

int Flags(EOpen How) {
    constexpr std::array<int, 5> ByUse{O_PATH, O_RDONLY, O_WRONLY, O_WRONLY | O_CREAT | O_EXCL,
                                       O_TMPFILE | O_WRONLY};
    return ByUse[static_cast<std::size_t>(How)];
}

TTransfer Result(ssize_t Count) {
    return Count < 0 ? TTransfer{0, errno} : TTransfer{static_cast<std::size_t>(Count), 0};
}

bool Same(const struct stat& One, const struct stat& Other) {
    return One.st_dev == Other.st_dev && One.st_ino == Other.st_ino;
}

// The names of a file's extended attributes, the access lists among them; none where the file
// system has none.
int AttributeNames(int Fd, std::vector<std::string>& Names) {
    std::vector<char> Listed;
    for (;;) {
        const ssize_t Size = ::flistxattr(Fd, nullptr, 0);
        if (Size < 0) {
            return Lacks(errno) ? 0 : errno;
        }
        Listed.resize(static_cast<std::size_t>(Size));
        const ssize_t Got = ::flistxattr(Fd, Listed.data(), Listed.size());
        if (Got >= 0) {
            Listed.resize(static_cast<std::size_t>(Got));
            break;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
    for (std::size_t At = 0; At < Listed.size(); At += std::strlen(&Listed[At]) + 1) {
        Names.emplace_back(&Listed[At]);
    }
    return 0;
}

// An attribute's value; ENODATA where the file has none of that name.
int AttributeValue(int Fd, const std::string& Name, std::string& Value) {
    for (;;) {
        const ssize_t Size = ::fgetxattr(Fd, Name.c_str(), nullptr, 0);
        if (Size < 0) {
            return errno;
        }
        Value.resize(static_cast<std::size_t>(Size));
        const ssize_t Got = ::fgetxattr(Fd, Name.c_str(), Value.data(), Value.size());
        if (Got >= 0) {
            Value.resize(static_cast<std::size_t>(Got));
            return 0;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
}

// To gets exactly From's attributes: those it inherited from its folder and From lacks, such as
// a default access list, go.
int SameAttributes(int From, int To) {
    std::vector<std::string> Wanted;
    std::vector<std::string> Had;
    int Error = AttributeNames(From, Wanted);
    if (Error == 0) {
        Error = AttributeNames(To, Had);
    }
    if (Error != 0) {
        return Error;
    }
    for (const std::string& Name : Had) {
        if (std::ranges::find(Wanted, Name) == Wanted.end() &&
            ::fremovexattr(To, Name.c_str()) != 0 && errno != ENODATA) {
            return errno;
        }
    }
    std::string Value;
    std::string Present;
    for (const std::string& Name : Wanted) {
        if ((Error = AttributeValue(From, Name, Value)) != 0) {
            return Error;
        }
        if (AttributeValue(To, Name, Present) == 0 && Present == Value) {
            continue;
        }
        if (::fsetxattr(To, Name.c_str(), Value.data(), Value.size(), 0) != 0) {
            return errno;
        }
    }
    return 0;
}

// To gets From's inode flags that a file's owner may set (chattr's d, A, s, u and the like); a
// file system without flags says so in its own way.
int SameFlags(int From, int To) {
    int Was = 0;
    int Is = 0;
    if (::ioctl(From, FS_IOC_GETFLAGS, &Was) != 0 || ::ioctl(To, FS_IOC_GETFLAGS, &Is) != 0) {
        return errno == ENOTTY || errno == EINVAL || Lacks(errno) ? 0 : errno;
    }
    const int Wanted = (Is & ~FS_FL_USER_MODIFIABLE) | (Was & FS_FL_USER_MODIFIABLE);
    return Wanted == Is ? 0 : Made(::ioctl(To, FS_IOC_SETFLAGS, &Wanted));
}

// The kernel's own path of an open file; empty where it has no /proc to tell.
fs::path KernelPath(int Fd) {
    const std::string Link = "/proc/self/fd/" + std::to_string(Fd);
    std::string Target(PATH_MAX, '\0');
    const ssize_t Size = ::readlink(Link.c_str(), Target.data(), Target.size());
    if (Size <= 0 || static_cast<std::size_t>(Size) >= Target.size() || Target[0] != '/') {
        return {};
    }
    Target.resize(static_cast<std::size_t>(Size));
    return Target;
}

fs::file_type TypeOf(mode_t Mode) {
    switch (Mode & S_IFMT) {
    case S_IFREG:
        return fs::file_type::regular;
    case S_IFDIR:
        return fs::file_type::directory;
    case S_IFLNK:
        return fs::file_type::symlink;
    case S_IFIFO:
        return fs::file_type::fifo;
    case S_IFCHR:
        return fs::file_type::character;
    case S_IFBLK:
        return fs::file_type::block;
    case S_IFSOCK:
        return fs::file_type::socket;
    default:
        return fs::file_type::unknown;
    }
}

bool IsLink(const fs::path& Path) {
    struct stat Info {};
    return ::lstat(Path.c_str(), &Info) == 0 && S_ISLNK(Info.st_mode);
}

// The folder the kernel found Found in and its name there, checked to name Info's file still;
// false if it names another by now.
bool Settle(TPlace& Place, const fs::path& Found, const struct stat& Info) {
    Place.Folder = std::make_unique<TFolder>(Found.has_parent_path() ? Found.parent_path() : ".");
    Place.Name = Found.filename();
    if ((Place.Error = Place.Folder->Error()) != 0) {
        return true;
    }
    struct stat Named {};
    return ::fstatat(FdOf(*Place.Folder), Place.Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) == 0 &&
           Same(Named, Info);
}

} // namespace

TFolder::TFolder(const fs::path& Path)
    : Where(Path), Opened(std::make_unique<TSystemFolder>(::open(
                       Path.empty() ? "." : Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))) {}

TFolder::TFolder(const TFolder& In, const fs::path& Name)
    : Where(In.Path() / Name),
      Opened(std::make_unique<TSystemFolder>(
          ::openat(FdOf(In), Name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))) {}

TFolder::~TFolder() = default;

int TFolder::Error() const {
    return Opened->OpenError;
}

std::vector<fs::path> TFolder::Names() const {
    std::vector<fs::path> Result;
    const int Fd = ::openat(Opened->Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const Listing = Fd < 0 ? nullptr : ::fdopendir(Fd);
    if (Listing == nullptr) {
        if (Fd >= 0) {
            ::close(Fd);
        }
        return Result;
    }
    while (const dirent* Entry = ::readdir(Listing)) {
        const std::string_view Name = Entry->d_name;
        if (Name != "." && Name != "..") {
            Result.emplace_back(Name);
        }
    }
    ::closedir(Listing);
    return Result;
}

TEntry TFolder::Look(const fs::path& Name) const {
    struct stat Info {};
    if (::fstatat(Opened->Fd, Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    const auto Since =
        std::chrono::seconds(Info.st_mtim.tv_sec) + std::chrono::nanoseconds(Info.st_mtim.tv_nsec);
    return {TypeOf(Info.st_mode), Info.st_uid == ::geteuid(),
            std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(Since))};
}

int TFolder::MakeFolder(const fs::path& Name) const {
    return Made(::mkdirat(Opened->Fd, Name.c_str(), 0700));
}

int TFolder::Remove(const fs::path& Name, bool Folder) const {
    return Made(::unlinkat(Opened->Fd, Name.c_str(), Folder ? AT_REMOVEDIR : 0));
}

// A rename is kept over a power cut only once its folder is on the disk too. A folder that cannot
// be opened for reading is not synced (the file is in place all the same); a file system that
// cannot sync folders says EINVAL.
int TFolder::Sync() const {
    const int Fd = ::openat(Opened->Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) {
        return 0;
    }
    int Error = 0;
    while ((Error = Made(::fsync(Fd))) == EINTR) {
    }
    ::close(Fd);
    return Error == EINVAL ? 0 : Error;
}

TOpenFile::TOpenFile(const TFolder& In, const fs::path& Name, EOpen How, fs::perms Mode)
    : File(std::make_unique<TSystemFile>()) {
    File->Fd = ::openat(FdOf(In), Name.c_str(),
                        Flags(How) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        static_cast<mode_t>(Mode));
    File->OpenError = File->Fd < 0 ? errno : 0;
}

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

bool TOpenFile::SameFile(const TOpenFile& Other) const {
    struct stat This {};
    struct stat That {};
    return ::fstat(File->Fd, &This) == 0 && ::fstat(Other.File->Fd, &That) == 0 && Same(This, That);
}

std::string TOpenFile::Identity() const {
    struct stat Info {};
    if (::fstat(File->Fd, &Info) != 0) {
        return {};
    }
    return std::to_string(Info.st_dev) + "-" + std::to_string(Info.st_ino);
}

TTransfer TOpenFile::Read(char* Data, std::size_t Size) {
    return Result(::read(File->Fd, Data, Size));
}

TTransfer TOpenFile::Write(const char* Data, std::size_t Size) {
    return Result(::write(File->Fd, Data, Size));
}

int TOpenFile::Rewind() {
    return ::lseek(File->Fd, 0, SEEK_SET) == 0 ? 0 : errno;
}

int TOpenFile::SyncToDisk() {
    while (::fsync(File->Fd) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Owner and group first, since giving a file away clears what only its owner may set.
int TOpenFile::TakeOver(const TOpenFile& Old) {
    struct stat Was {};
    struct stat Is {};
    if (::fstat(Old.File->Fd, &Was) != 0 || ::fstat(File->Fd, &Is) != 0) {
        return errno;
    }
    if (Was.st_nlink != 1) {
        return EMLINK;
    }
    if ((Was.st_uid != Is.st_uid || Was.st_gid != Is.st_gid) &&
        ::fchown(File->Fd, Was.st_uid, Was.st_gid) != 0 && !Lacks(errno)) {
        return errno;
    }
    if (const int Copied = SameAttributes(Old.File->Fd, File->Fd); Copied != 0) {
        return Copied;
    }
    // A file rewritten by the game must not run with its owner's rights.
    if (::fchmod(File->Fd, Was.st_mode & 0777) != 0 && !Lacks(errno)) {
        return errno;
    }
    return SameFlags(Old.File->Fd, File->Fd);
}

int TOpenFile::Truncate(std::size_t Size) {
    return Made(::ftruncate(File->Fd, static_cast<off_t>(Size)));
}

// Without /proc, a process with the privilege for it can link the descriptor itself.
int TOpenFile::LinkAs(const TFolder& In, const fs::path& Name) const {
    const std::string Open = "/proc/self/fd/" + std::to_string(File->Fd);
    if (::linkat(AT_FDCWD, Open.c_str(), FdOf(In), Name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && ::linkat(File->Fd, "", FdOf(In), Name.c_str(), AT_EMPTY_PATH) == 0)) {
        return 0;
    }
    return errno;
}

int TOpenFile::Close() {
    return File->Fd < 0 || ::close(std::exchange(File->Fd, -1)) == 0 ? 0 : errno;
}

// The kernel follows the links, and opens the file only to tell what it is and where; a name
// that a file takes or leaves meanwhile is looked at again.
TPlace PlaceOf(const fs::path& Path, bool Creating) {
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
        TPlace Place;
        int Fd = ::open(Path.c_str(), O_PATH | O_CLOEXEC);
        Place.Error = Fd < 0 ? errno : 0;
        // A link to a name not taken: the kernel makes the file it leads to, where it lets the
        // user follow the link, and so shows its place; the file goes again at once.
        const bool MadeThroughALink = Creating && Place.Error == ENOENT && IsLink(Path);
        if (MadeThroughALink) {
            Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
            Place.Error = Fd < 0 ? errno : 0;
        }
        if (Place.Error == ENOENT) {
            Place.Folder =
                std::make_unique<TFolder>(Path.has_parent_path() ? Path.parent_path() : ".");
            Place.Name = Path.filename();
            Place.Error = Place.Folder->Error();
            return Place;
        }
        if (Place.Error != 0) {
            return Place;
        }
        struct stat Info {};
        const int Looked = Made(::fstat(Fd, &Info));
        const fs::path Found = KernelPath(Fd);
        ::close(Fd);
        if ((Place.Error = Looked) != 0) {
            return Place;
        }
        Place.Type = TypeOf(Info.st_mode);
        if (Place.Type == fs::file_type::directory) {
            return Place;
        }
        if (!Settle(Place, Found.empty() ? Path : Found, Info)) {
            if (MadeThroughALink) {
                Place.Error = EAGAIN;
                return Place;
            }
            continue;
        }
        if (Place.Error != 0) {
            return Place;
        }
        if (MadeThroughALink) {
            Place.Type = fs::file_type::not_found;
            Place.Error = Place.Folder->Remove(Place.Name);
            return Place;
        }
        if (Place.Type != fs::file_type::regular) {
            return Place;
        }
        Place.File = std::make_unique<TOpenFile>(*Place.Folder, Place.Name, EOpen::Read);
        if ((Place.Error = Place.File->Error()) != 0) {
            return Place;
        }
        struct stat Opened {};
        if (::fstat(Place.File->System().Fd, &Opened) == 0 && Same(Opened, Info)) {
            return Place;
        }
    }
    TPlace Unsettled;
    Unsettled.Error = EAGAIN;
    return Unsettled;
}

int Rename(const TFolder& FromFolder, const fs::path& From, const TFolder& ToFolder,
           const fs::path& To, bool Over) {
    const int FromFd = FdOf(FromFolder);
    const int ToFd = FdOf(ToFolder);
    if (Over) {
        return Made(::renameat(FromFd, From.c_str(), ToFd, To.c_str()));
    }
    if (::renameat2(FromFd, From.c_str(), ToFd, To.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the flag: a second name, which never replaces one, then the first
    // goes; one without second names (FAT) is asked first.
    if (::linkat(FromFd, From.c_str(), ToFd, To.c_str(), 0) == 0) {
        ::unlinkat(FromFd, From.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && !Lacks(errno)) {
        return errno;
    }
    struct stat Taken {};
    if (::fstatat(ToFd, To.c_str(), &Taken, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return Made(::renameat(FromFd, From.c_str(), ToFd, To.c_str()));
}

bool FoldersArePrivate() {
    return true;
}

// Any bytes but '/' and NUL make a name.
int NameError(const fs::path&) {
    return 0;
}

int WriteAccess(const TFolder& In, const fs::path& Name) {
    return Made(::faccessat(FdOf(In), Name.c_str(), W_OK, 0));
}

fs::path Absolute(const fs::path& Path) {
    return WithWorkingFolder(Path);
}
