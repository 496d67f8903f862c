// Field files through Qt's file access, where the POSIX calls are missing or not wanted. Qt names
// files by paths: a folder is its path, and Qt cannot tell one file from another under a name. A
// FIFO is opened as Qt opens it, which waits for a reader. Qt leaves the system's errno behind
// where the system has one.

#include "FileSystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

struct TFolder::TSystemFolder {
    int OpenError = 0;
};

struct TOpenFile::TSystemFile {
    explicit TSystemFile(const fs::path& Named) : Path(Named), File(Named) {}

    fs::path Path;
    QFile File;
    int OpenError = 0;
};

namespace {

QIODevice::OpenMode OpenMode(EOpen How) {
    // Qt empties a file that it opens for writing only.
    const std::array<QIODevice::OpenMode, 4> ByUse{QIODevice::ReadOnly, QIODevice::ReadOnly,
                                                   QIODevice::ReadWrite | QIODevice::ExistingOnly,
                                                   QIODevice::WriteOnly | QIODevice::NewOnly};
    return ByUse[static_cast<std::size_t>(How)] | QIODevice::Unbuffered;
}

QFileDevice::Permissions QtPermissions(fs::perms Mode) {
    constexpr std::array<std::pair<fs::perms, QFileDevice::Permission>, 6> Bits{{
        {fs::perms::owner_read, QFileDevice::ReadOwner},
        {fs::perms::owner_write, QFileDevice::WriteOwner},
        {fs::perms::group_read, QFileDevice::ReadGroup},
        {fs::perms::group_write, QFileDevice::WriteGroup},
        {fs::perms::others_read, QFileDevice::ReadOther},
        {fs::perms::others_write, QFileDevice::WriteOther},
    }};
    QFileDevice::Permissions Result;
    for (const auto& [Bit, Qt] : Bits) {
        if ((Mode & Bit) != fs::perms::none) {
            Result |= Qt;
        }
    }
    return Result;
}

// A failure without a system error is still one of input or output.
int LastError() {
    return errno != 0 ? errno : EIO;
}

int ErrorOf(const std::error_code& Error) {
    return Error.default_error_condition().value();
}

TTransfer Result(qint64 Count) {
    return Count < 0 ? TTransfer{0, LastError()} : TTransfer{static_cast<std::size_t>(Count), 0};
}

fs::path In(const TFolder& Folder, const fs::path& Name) {
    return Folder.Path().empty() ? Name : Folder.Path() / Name;
}

// Why Path is no folder, or 0.
int FolderError(const fs::path& Path) {
    std::error_code Error;
    const fs::file_status Status = fs::symlink_status(Path.empty() ? "." : Path, Error);
    if (Error) {
        return ErrorOf(Error);
    }
    return Status.type() == fs::file_type::directory ? 0 : ENOTDIR;
}

} // namespace

TFolder::TFolder(const fs::path& Path) : Where(Path), Opened(std::make_unique<TSystemFolder>()) {
    std::error_code Error;
    const fs::file_status Status = fs::status(Path.empty() ? "." : Path, Error);
    Opened->OpenError = Error                                       ? ErrorOf(Error)
                        : Status.type() == fs::file_type::directory ? 0
                                                                    : ENOTDIR;
}

TFolder::TFolder(const TFolder& Parent, const fs::path& Name)
    : Where(In(Parent, Name)), Opened(std::make_unique<TSystemFolder>()) {
    Opened->OpenError = FolderError(Where);
}

TFolder::~TFolder() = default;

int TFolder::Error() const {
    return Opened->OpenError;
}

// Qt does not tell the user's own id; the user's files are owned as the home folder is.
TEntry TFolder::Look(const fs::path& Name) const {
    std::error_code Error;
    const fs::file_status Status = fs::symlink_status(In(*this, Name), Error);
    if (Error) {
        return {};
    }
    const QFileInfo Info(In(*this, Name));
    return {Status.type(), Info.ownerId() == QFileInfo(QDir::homePath()).ownerId(),
            std::chrono::system_clock::time_point(
                std::chrono::milliseconds(Info.lastModified().toMSecsSinceEpoch()))};
}

int TFolder::MakeFolder(const fs::path& Name) const {
    std::error_code Error;
    if (!fs::create_directory(In(*this, Name), Error)) {
        return Error ? ErrorOf(Error) : EEXIST;
    }
    fs::permissions(In(*this, Name), fs::perms::owner_all, Error);
    return ErrorOf(Error);
}

int TFolder::Remove(const fs::path& Name, bool) const {
    std::error_code Error;
    fs::remove(In(*this, Name), Error);
    return ErrorOf(Error);
}

// Qt has no way to sync a folder.
int TFolder::Sync() const {
    return 0;
}

// Qt has no unnamed files, and a look opens nothing.
TOpenFile::TOpenFile(const TFolder& Folder, const fs::path& Name, EOpen How, fs::perms Mode)
    : File(std::make_unique<TSystemFile>(In(Folder, Name))) {
    if (How == EOpen::Unnamed) {
        File->OpenError = EOPNOTSUPP;
        return;
    }
    File->OpenError = NameError(File->Path);
    if (How == EOpen::Look) {
        std::error_code Error;
        File->OpenError = fs::exists(fs::symlink_status(File->Path, Error)) ? 0 : ENOENT;
        return;
    }
    errno = 0;
    if (File->OpenError == 0 &&
        !(How == EOpen::New ? File->File.open(OpenMode(How), QtPermissions(Mode))
                            : File->File.open(OpenMode(How)))) {
        File->OpenError = LastError();
    }
}

TOpenFile::~TOpenFile() {
    Close();
}

int TOpenFile::Error() const {
    return File->OpenError;
}

bool TOpenFile::IsRegular() const {
    return !File->File.isSequential();
}

bool TOpenFile::SameFile(const TOpenFile&) const {
    return true;
}

std::string TOpenFile::Identity() const {
    return {};
}

TTransfer TOpenFile::Read(char* Data, std::size_t Size) {
    errno = 0;
    return Result(File->File.read(Data, static_cast<qint64>(Size)));
}

TTransfer TOpenFile::Write(const char* Data, std::size_t Size) {
    errno = 0;
    return Result(File->File.write(Data, static_cast<qint64>(Size)));
}

int TOpenFile::Rewind() {
    errno = 0;
    return File->File.seek(0) ? 0 : LastError();
}

// Qt syncs a file to the disk only inside QSaveFile, whose temporary names are too long for the
// longest file names; unbuffered, nothing is held back here.
int TOpenFile::SyncToDisk() {
    return 0;
}

// Qt can give a file neither another owner nor extended attributes; it keeps what it can see. A
// file it cannot name it cannot look at: the replacement takes its mode.
int TOpenFile::TakeOver(const TOpenFile& Old) {
    const fs::path& Was = Old.File->Path;
    std::error_code Error;
    const auto GiveMode = [&] {
        fs::permissions(File->Path, fs::status(Was).permissions() & fs::perms::all, Error);
        return ErrorOf(Error);
    };
    if (NameError(Was) != 0) {
        return GiveMode();
    }
    const std::uintmax_t Links = fs::hard_link_count(Was, Error);
    if (Error) {
        return ErrorOf(Error);
    }
    if (Links != 1) {
        return EMLINK;
    }
    const QFileInfo Before(Was);
    const QFileInfo After(File->Path);
    if (Before.ownerId() != After.ownerId() || Before.groupId() != After.groupId()) {
        return EPERM;
    }
    return GiveMode();
}

int TOpenFile::Truncate(std::size_t Size) {
    errno = 0;
    return File->File.resize(static_cast<qint64>(Size)) ? 0 : LastError();
}

int TOpenFile::LinkAs(const TFolder&, const fs::path&) const {
    return EOPNOTSUPP;
}

int TOpenFile::Close() {
    errno = 0;
    File->File.close();
    return File->File.error() == QFileDevice::NoError ? 0 : LastError();
}

// The system follows the links of a name that leads to a file; Qt reads where a link to a name
// not taken leads.
TPlace PlaceOf(const fs::path& Path, bool Creating) {
    TPlace Place;
    std::error_code Error;
    fs::path Target = Path;
    if (fs::is_symlink(Path, Error)) {
        if (fs::exists(Path, Error)) {
            Target = fs::canonical(Path, Error);
        } else if (Creating) {
            const fs::path Next = fs::read_symlink(Path, Error);
            Target = Next.is_absolute() ? Next : Path.parent_path() / Next;
        }
    }
    const fs::file_status Status = fs::status(Target, Error);
    Place.Type = Status.type();
    if (Place.Type != fs::file_type::not_found && Error) {
        Place.Error = ErrorOf(Error);
        return Place;
    }
    if (Place.Type == fs::file_type::directory) {
        return Place;
    }
    Place.Folder = std::make_unique<TFolder>(Target.has_parent_path() ? Target.parent_path() : "");
    Place.Name = Target.filename();
    if ((Place.Error = Place.Folder->Error()) == 0 && Place.Type == fs::file_type::regular) {
        // Opened by the name given, which Qt can hold where the file's own name is no UTF-8.
        const TFolder Given(Path.has_parent_path() ? Path.parent_path() : "");
        Place.File = std::make_unique<TOpenFile>(Given, Path.filename(), EOpen::Read);
        Place.Error = Place.File->Error();
    }
    return Place;
}

// Without a way to refuse a taken name in the rename itself, the name is looked at first.
int Rename(const TFolder& FromFolder, const fs::path& From, const TFolder& ToFolder,
           const fs::path& To, bool Over) {
    std::error_code Error;
    if (!Over && fs::exists(fs::symlink_status(In(ToFolder, To), Error))) {
        return EEXIST;
    }
    fs::rename(In(FromFolder, From), In(ToFolder, To), Error);
    return ErrorOf(Error);
}

bool FoldersArePrivate() {
    return true;
}

// Qt names files in UTF-16: a name whose bytes are no valid UTF-8 would come out as another.
int NameError(const fs::path& Path) {
    return QFile(Path).filesystemFileName() == Path ? 0 : EILSEQ;
}

// A name that Qt cannot hold it cannot ask about; the rename then tells.
int WriteAccess(const TFolder& Folder, const fs::path& Name) {
    const fs::path Path = In(Folder, Name);
    return NameError(Path) != 0 || QFileInfo(Path).isWritable() ? 0 : EACCES;
}

fs::path Absolute(const fs::path& Path) {
    return WithWorkingFolder(Path);
}
