#include "FileSystem.h"

#include <QRandomGenerator>
#include <QString>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// A short name beside the target (the target's own name may already be as long as names get),
// tried again under another when taken by chance. Use gives the error number of using a name.
template <typename TUse> int UseFreshName(const fs::path& Folder, fs::path& Name, TUse Use) {
    int Error = EEXIST;
    for (int Attempt = 0; Attempt < 10 && Error == EEXIST; ++Attempt) {
        const QString Suffix = QString::number(QRandomGenerator::global()->generate(), 36);
        Name = Folder / (std::string(OwnFilePrefix) + Suffix.toStdString());
        Error = Use(Name);
    }
    return Error;
}

} // namespace

fs::path LibraryAbsolute(const fs::path& Path) {
    std::error_code Error;
    const fs::path Full = fs::absolute(Path, Error);
    return (Error ? Path : Full).lexically_normal();
}

// Read where the kernel shows it: setting it to read it would change it for every thread.
std::optional<fs::perms> KernelUmask() {
    std::ifstream Status("/proc/self/status");
    for (std::string Key; Status >> Key;) {
        unsigned Mask = 0;
        if (Key == "Umask:" && Status >> std::oct >> Mask) {
            return static_cast<fs::perms>(Mask);
        }
    }
    return std::nullopt;
}

TTemporary::TTemporary(fs::path In, bool WithName) : Folder(std::move(In)) {
    if (!WithName) {
        File.emplace(Folder, EOpen::Unnamed);
        // An old kernel says EISDIR, a file system without unnamed files EOPNOTSUPP.
        if (File->Error() != EOPNOTSUPP && File->Error() != EISDIR) {
            return;
        }
    }
    fs::path Name;
    if (UseFreshName(Folder, Name, [&](const fs::path& Try) {
            File.emplace(Try, EOpen::New);
            return File->Error();
        }) == 0) {
        Named = Name;
    }
}

TTemporary::~TTemporary() {
    File->Close();
    if (!Named.empty()) {
        std::error_code Ignored;
        fs::remove(Named, Ignored);
    }
}

int TTemporary::Error() const {
    return File->Error();
}

TOpenFile& TTemporary::Content() {
    return *File;
}

int TTemporary::Replace(const fs::path& Target) {
    if (Named.empty()) {
        fs::path Name;
        const int Linked =
            UseFreshName(Folder, Name, [&](const fs::path& Try) { return File->LinkAs(Try); });
        if (Linked != 0) {
            return Linked;
        }
        Named = Name;
    }
    if (const int Closed = File->Close(); Closed != 0) {
        return Closed;
    }
    const int Renamed = RenameOver(Named, Target);
    if (Renamed == 0) {
        Named.clear();
    }
    return Renamed;
}

const fs::path& TTemporary::Name() const {
    return Named;
}

void TTemporary::Keep() {
    Named.clear();
}
