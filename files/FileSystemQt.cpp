// Field files through Qt's file access, where the POSIX calls are missing or not wanted. A FIFO
// is opened as Qt opens it, which waits for a reader. Qt leaves the system's errno behind where
// the system has one.

#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr QFileDevice::Permissions OwnerOnly{QFileDevice::ReadOwner | QFileDevice::WriteOwner};

QIODevice::OpenMode Mode(EOpen How) {
    // Qt empties a file that it opens for writing only.
    const std::array<QIODevice::OpenMode, 3> ByUse{QIODevice::ReadOnly,
                                                   QIODevice::ReadWrite | QIODevice::ExistingOnly,
                                                   QIODevice::WriteOnly | QIODevice::NewOnly};
    return ByUse[static_cast<std::size_t>(How)] | QIODevice::Unbuffered;
}

// A failure without a system error is still one of input or output.
int LastError() {
    return errno != 0 ? errno : EIO;
}

TTransfer Result(qint64 Count) {
    return Count < 0 ? TTransfer{0, LastError()} : TTransfer{static_cast<std::size_t>(Count), 0};
}

} // namespace

struct TOpenFile::TSystemFile {
    explicit TSystemFile(const fs::path& Path) : File(Path) {}

    QFile File;
    int OpenError = 0;
};

// Qt has no unnamed files.
TOpenFile::TOpenFile(const fs::path& Path, EOpen How) : File(std::make_unique<TSystemFile>(Path)) {
    if (How == EOpen::Unnamed) {
        File->OpenError = EOPNOTSUPP;
        return;
    }
    File->OpenError = NameError(Path);
    errno = 0;
    if (File->OpenError == 0 &&
        !(How == EOpen::New ? File->File.open(Mode(How), OwnerOnly) : File->File.open(Mode(How)))) {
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

TTransfer TOpenFile::Read(char* Data, std::size_t Size) {
    errno = 0;
    return Result(File->File.read(Data, static_cast<qint64>(Size)));
}

TTransfer TOpenFile::Write(const char* Data, std::size_t Size) {
    errno = 0;
    return Result(File->File.write(Data, static_cast<qint64>(Size)));
}

// Qt syncs a file to the disk only inside QSaveFile, whose temporary names are too long for the
// longest file names; unbuffered, nothing is held back here.
int TOpenFile::SyncToDisk() {
    return 0;
}

int TOpenFile::SetMode(fs::perms Mode) {
    std::error_code Error;
    fs::permissions(File->File.filesystemFileName(), Mode, Error);
    return Error.default_error_condition().value();
}

// Qt can give a file neither another owner nor extended attributes; it keeps what it can see. A
// file it cannot name it cannot look at: the replacement takes its mode.
int TOpenFile::TakeOver(const fs::path& Old) {
    if (NameError(Old) != 0) {
        return SetMode(fs::status(Old).permissions() & fs::perms::all);
    }
    std::error_code Error;
    const std::uintmax_t Links = fs::hard_link_count(Old, Error);
    if (Error) {
        return Error.default_error_condition().value();
    }
    if (Links != 1) {
        return EMLINK;
    }
    const QFileInfo Was(Old);
    const QFileInfo Is(File->File.fileName());
    if (Was.ownerId() != Is.ownerId() || Was.groupId() != Is.groupId()) {
        return EPERM;
    }
    return SetMode(fs::status(Old).permissions() & fs::perms::all);
}

int TOpenFile::Truncate(std::size_t Size) {
    errno = 0;
    return File->File.resize(static_cast<qint64>(Size)) ? 0 : LastError();
}

int TOpenFile::LinkAs(const fs::path&) const {
    return EOPNOTSUPP;
}

int TOpenFile::Close() {
    errno = 0;
    File->File.close();
    return File->File.error() == QFileDevice::NoError ? 0 : LastError();
}

// Qt names files in UTF-16: a name whose bytes are no valid UTF-8 would come out as another.
int NameError(const fs::path& Path) {
    return QFile(Path).filesystemFileName() == Path ? 0 : EILSEQ;
}

int WriteAccess(const fs::path& Path) {
    return QFileInfo(Path).isWritable() ? 0 : EACCES;
}

int RenameOver(const fs::path& From, const fs::path& To) {
    std::error_code Error;
    fs::rename(From, To, Error);
    return Error.default_error_condition().value();
}

// Qt has no way to sync a folder.
int SyncFolder(const fs::path&) {
    return 0;
}

// Qt does not tell the user's own id; the user's files are owned as the home folder is.
bool IsOwnRegularFile(const fs::path& Path) {
    const QFileInfo Info(Path);
    return Info.isFile() && !Info.isSymLink() &&
           Info.ownerId() == QFileInfo(QDir::homePath()).ownerId();
}

fs::path Absolute(const fs::path& Path) {
    return LibraryAbsolute(Path);
}

// Where the kernel shows no umask, the usual one.
fs::perms NewFileMode() {
    return ReadWriteForAll &
           ~KernelUmask().value_or(fs::perms::group_write | fs::perms::others_write);
}
