#include "FieldFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <ostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t CellBytes = 4;

QString ToQString(const std::string& Utf8) {
    return QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
}

QByteArray NativeName(const std::string& FileName) {
    return QFile::encodeName(ToQString(FileName));
}

std::string FullPath(const std::string& FileName) {
    const QString Absolute = QFileInfo(ToQString(FileName)).absoluteFilePath();
    return QDir::toNativeSeparators(QDir::cleanPath(Absolute)).toStdString();
}

std::string SystemReason(int Error) {
    return std::strerror(Error);
}

// The system has a reason text for a folder; for a FIFO, a device or a socket it has none.
std::string NotRegularReason(mode_t Mode) {
    return S_ISDIR(Mode) ? SystemReason(EISDIR) : std::string("Keine reguläre Datei");
}

EFileError CreateError(const std::string& FileName, const std::string& Reason) {
    return EFileError("Datei \"" + FullPath(FileName) + "\" kann nicht erstellt werden. " + Reason);
}

EFileError WriteError(const std::string& FileName, const std::string& Reason) {
    return EFileError("Datei \"" + FullPath(FileName) + "\" kann nicht geschrieben werden. " +
                      Reason);
}

EFileError OpenError(const std::string& FileName, const std::string& Reason) {
    return EFileError("Datei " + FullPath(FileName) + " kann nicht geöffnet werden. " + Reason);
}

EFileError ReadError(const std::string& FileName, const std::string& Reason) {
    return EFileError("Datei " + FullPath(FileName) + " kann nicht gelesen werden. " + Reason);
}

class TDescriptor {
public:
    explicit TDescriptor(int Fd) : Fd(Fd) {}
    ~TDescriptor() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return Fd; }

    // Closes now, so a late write error of the device is seen; the errno of a failure, else 0.
    int Close() {
        const int Result = ::close(Fd);
        Fd = -1;
        return Result == 0 ? 0 : errno;
    }

private:
    int Fd;
};

std::size_t FieldBytes(const TAcker& Field) {
    return static_cast<std::size_t>(Field.xCount()) * static_cast<std::size_t>(Field.yCount()) *
           CellBytes;
}

std::string FieldImage(const TAcker& Field) {
    std::ostringstream Out;
    WriteField(Field, Out);
    return std::move(Out).str();
}

// A device or a FIFO has no content to keep, and a temporary renamed over it would replace the
// node itself. Non-blocking, so a FIFO without a reader fails at once instead of hanging.
void WriteToDevice(const std::string& FileName, const std::string& Bytes) {
    TDescriptor Fd(
        ::open(NativeName(FileName).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (Fd.Get() < 0) {
        throw CreateError(FileName, SystemReason(errno));
    }
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t n = ::write(Fd.Get(), Bytes.data() + Done, Bytes.size() - Done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw WriteError(FileName, SystemReason(n < 0 ? errno : EIO));
        }
        Done += static_cast<std::size_t>(n);
    }
    if (const int Error = Fd.Close(); Error != 0) {
        throw WriteError(FileName, SystemReason(Error));
    }
}

void WriteToRegularFile(const std::string& FileName, const std::string& Bytes) {
    QSaveFile File(ToQString(FileName));
    // Unbuffered and written in a loop: a buffered write is only flushed by commit(), which
    // does not check that flush and would put a truncated file in place.
    if (!File.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        throw CreateError(FileName, File.errorString().toStdString());
    }
    const auto Size = static_cast<qint64>(Bytes.size());
    qint64 Done = 0;
    while (Done < Size) {
        const qint64 n = File.write(Bytes.data() + Done, Size - Done);
        if (n <= 0) {
            // Without a commit the destructor throws the temporary away; the old file stays.
            throw WriteError(FileName, File.errorString().toStdString());
        }
        Done += n;
    }
    if (!File.commit()) {
        throw WriteError(FileName, File.errorString().toStdString());
    }
}

} // namespace

void WriteField(const TAcker& Field, std::ostream& Out) {
    std::string Bytes;
    Bytes.reserve(FieldBytes(Field));
    for (std::int32_t x = 0; x < Field.xCount(); ++x) {
        for (std::int32_t y = 0; y < Field.yCount(); ++y) {
            const auto Value = static_cast<std::uint32_t>(
                Field.GetGridSquare(x, y) == sqObstacle ? sqObstacle : sqEmpty);
            for (std::size_t i = 0; i < CellBytes; ++i) {
                Bytes += static_cast<char>((Value >> (8 * i)) & 0xFFU);
            }
        }
    }
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

void ReadField(TAcker& Field, std::istream& In) {
    for (std::int32_t x = 0; x < Field.xCount(); ++x) {
        for (std::int32_t y = 0; y < Field.yCount(); ++y) {
            std::array<char, CellBytes> Bytes{};
            if (!In.read(Bytes.data(), CellBytes)) {
                return;
            }
            std::uint32_t Value = 0;
            for (std::size_t i = 0; i < CellBytes; ++i) {
                Value |= static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[i]))
                         << (8 * i);
            }
            const std::int32_t Code = Field.GetGridSquare(x, y);
            if (Code == sqEmpty || Code == sqObstacle) {
                Field.SetGridSquare(x, y, static_cast<std::int32_t>(Value));
            }
        }
    }
}

void SaveFieldFile(const TAcker& Field, const std::string& FileName) {
    const std::string Bytes = FieldImage(Field);
    struct stat Info {};
    if (::stat(NativeName(FileName).constData(), &Info) == 0 && !S_ISREG(Info.st_mode)) {
        if (S_ISDIR(Info.st_mode)) {
            throw CreateError(FileName, NotRegularReason(Info.st_mode));
        }
        WriteToDevice(FileName, Bytes);
        return;
    }
    WriteToRegularFile(FileName, Bytes);
}

// Looks before it opens, since opening a FIFO for reading waits for a writer and opening a
// device may act on it; the second look on the open file catches a swap in between.
void LoadFieldFile(TAcker& Field, const std::string& FileName) {
    const QByteArray Name = NativeName(FileName);
    struct stat Info {};
    if (::stat(Name.constData(), &Info) != 0) {
        throw OpenError(FileName, SystemReason(errno));
    }
    if (!S_ISREG(Info.st_mode)) {
        throw OpenError(FileName, NotRegularReason(Info.st_mode));
    }
    const TDescriptor Fd(::open(Name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (Fd.Get() < 0) {
        throw OpenError(FileName, SystemReason(errno));
    }
    if (::fstat(Fd.Get(), &Info) != 0) {
        throw OpenError(FileName, SystemReason(errno));
    }
    if (!S_ISREG(Info.st_mode)) {
        throw OpenError(FileName, NotRegularReason(Info.st_mode));
    }
    // Read in full before the field changes, so a failed read loads nothing; bytes beyond the
    // last cell are never read.
    std::string Bytes(FieldBytes(Field), '\0');
    std::size_t Got = 0;
    while (Got < Bytes.size()) {
        const ssize_t n = ::read(Fd.Get(), Bytes.data() + Got, Bytes.size() - Got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw ReadError(FileName, SystemReason(errno));
        }
        if (n == 0) {
            break;
        }
        Got += static_cast<std::size_t>(n);
    }
    Bytes.resize(Got);
    std::istringstream In(Bytes);
    ReadField(Field, In);
}

std::string WithAckExtension(const std::string& FileName) {
#ifdef _WIN32
    const std::size_t Separator = FileName.find_last_of("\\/:");
#else
    const std::size_t Separator = FileName.find_last_of('/');
#endif
    const std::size_t Start = Separator == std::string::npos ? 0 : Separator + 1;
    const std::size_t Dot = FileName.find_last_of('.');
    if (Dot != std::string::npos && Dot >= Start) {
        std::string Extension = FileName.substr(Dot);
        for (char& C : Extension) {
            if (C >= 'A' && C <= 'Z') {
                C = static_cast<char>(C - 'A' + 'a');
            }
        }
        if (Extension == ".ack") {
            return FileName;
        }
    }
    return FileName + ".ack";
}

bool NameExists(const std::string& FileName) {
    return QFileInfo::exists(ToQString(FileName));
}

bool NameIsFolder(const std::string& FileName) {
    return QFileInfo(ToQString(FileName)).isDir();
}
