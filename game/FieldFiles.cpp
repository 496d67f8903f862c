#include "FieldFiles.h"

#include "GameControl.h"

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

namespace {

constexpr std::size_t CellBytes = 4;

QString ToQString(const std::string& Utf8) {
    return QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
}

std::string FullPath(const std::string& FileName) {
    return QDir::toNativeSeparators(
               QDir::cleanPath(QFileInfo(ToQString(FileName)).absoluteFilePath()))
        .toStdString();
}

QByteArray NativeName(const std::string& FileName) {
    return QFile::encodeName(ToQString(FileName));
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

std::size_t FieldBytes(const TAcker& Field) {
    return static_cast<std::size_t>(Field.xCount()) * static_cast<std::size_t>(Field.yCount()) *
           CellBytes;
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
    std::ostringstream Out;
    WriteField(Field, Out);
    const std::string Bytes = Out.str();
    QSaveFile File(ToQString(FileName));
    if (!File.open(QIODevice::WriteOnly)) {
        throw CreateError(FileName, File.errorString().toStdString());
    }
    if (File.write(Bytes.data(), static_cast<qint64>(Bytes.size())) !=
            static_cast<qint64>(Bytes.size()) ||
        !File.commit()) {
        throw WriteError(FileName, File.errorString().toStdString());
    }
}

void LoadFieldFile(TAcker& Field, const std::string& FileName) {
    const QByteArray Name = NativeName(FileName);
    const int Fd = ::open(Name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
        throw OpenError(FileName, std::strerror(errno));
    }
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
        ::close(Fd);
        throw OpenError(FileName, "Keine reguläre Datei");
    }
    std::string Bytes(FieldBytes(Field), '\0');
    std::size_t Got = 0;
    while (Got < Bytes.size()) {
        const ssize_t n = ::read(Fd, Bytes.data() + Got, Bytes.size() - Got);
        if (n <= 0) {
            break;
        }
        Got += static_cast<std::size_t>(n);
    }
    ::close(Fd);
    Bytes.resize(Got);
    std::istringstream In(Bytes);
    ReadField(Field, In);
}

std::string WithAckExtension(const std::string& FileName) {
    const std::size_t Separator = FileName.find_last_of('/');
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

void TGameControl::ShapesClick(std::int32_t Column, std::int32_t Row) {
    const std::int32_t Code = Acker.GetGridSquare(Column, Row);
    if (Code == sqObstacle) {
        Acker.SetGridSquare(Column, Row, sqEmpty);
    } else if (Code == sqEmpty) {
        Acker.SetGridSquare(Column, Row, sqObstacle);
    }
    PaintField();
}

void TGameControl::Button4Click() {
    for (std::int32_t x = 0; x < Acker.xCount(); ++x) {
        for (std::int32_t y = 0; y < Acker.yCount(); ++y) {
            if (Acker.GetGridSquare(x, y) == sqObstacle) {
                Acker.SetGridSquare(x, y, sqEmpty);
            }
        }
    }
    PaintField();
}

void TGameControl::Button3Click() {
    const std::optional<std::string> Chosen = AskSaveFileName();
    if (!Chosen) {
        return;
    }
    const std::string Name = WithAckExtension(*Chosen);
    const QFileInfo Existing(ToQString(Name));
    if (Existing.exists() && !Existing.isDir() &&
        !AskYesNo("Datei existiert bereits. Überschreiben?")) {
        return;
    }
    SaveFieldFile(Acker, Name);
}

void TGameControl::Button5Click() {
    const std::optional<std::string> Chosen = AskOpenFileName();
    if (Chosen && QFileInfo::exists(ToQString(*Chosen))) {
        LoadFieldFile(Acker, *Chosen);
    }
    PaintField();
}
