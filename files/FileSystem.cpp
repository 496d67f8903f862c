/*
 * Makes and recognises fresh names, builds absolute paths, and takes a new file's content from a
 * temporary to its final name. A TTemporary settles in its constructor where the content lives: in
 * an unnamed file, under a fresh name in the target folder, or in a private folder. The caller
 * writes and syncs Content, then calls either TakeName for a new file, or Ready and then Replace
 * for an old one. Named ties these steps together: while it is set, the destructor removes that
 * file.
 */
#include "FileSystem.h"

#include <QRandomGenerator>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FreshCharacters = "0123456789abcdefghijklmnopqrstuvwxyz";

} // namespace

int UseFreshName(std::string_view Start, fs::path& Name,
                 const std::function<int(const fs::path&)>& Use) {
    // Starting at EEXIST lets the first round run; another error ends the loop at once, and ten
    // taken names return EEXIST. Name keeps the last try even on failure.
    int Error = EEXIST;
    for (int Attempt = 0; Attempt < 10 && Error == EEXIST; ++Attempt) {
        std::string Text(Start);
        for (std::size_t i = 0; i < FreshLength; ++i) {
            Text += FreshCharacters[QRandomGenerator::global()->bounded(
                static_cast<quint32>(FreshCharacters.size()))];
        }
        Name = PathOf(Text);
        Error = Use(Name);
    }
    return Error;
}

bool IsFreshName(std::string_view Start, const fs::path& Name) {
    const std::string Text = TextOf(Name);
    // With TemporaryStart, 14 characters long, only names of 22 pass: ".wurmbahn-neu-0a1b2c3d"
    // does, but not with an upper-case letter in the last eight.
    return Text.size() == Start.size() + FreshLength && Text.starts_with(Start) &&
           Text.find_first_not_of(FreshCharacters, Start.size()) == std::string::npos;
}

fs::path WithWorkingFolder(const fs::path& Path) {
    std::error_code Error;
    const fs::path Full = Path.is_absolute() ? Path : fs::current_path(Error) / Path;
    if (Error) {
        return Path;
    }
    fs::path Kept = Full.root_path();
    for (const fs::path& Part : Full.relative_path()) {
        if (!Part.empty() && Part != ".") {
            Kept /= Part;
        }
    }
    // A separator at the end says a folder is meant.
    if (!Full.has_filename() && Kept.has_relative_path()) {
        Kept += fs::path::preferred_separator;
    }
    return Kept;
}

fs::path LibraryAbsolute(const fs::path& Path) {
    std::error_code Error;
    const fs::path Full = fs::absolute(Path, Error);
    return (Error ? Path : Full).lexically_normal();
}

TTemporary::TTemporary(const TFolder& In, bool ForNewFile) : Folder(In) {
    const fs::perms Mode = ForNewFile ? ReadWriteForAll : OwnerOnly;
    File.emplace(Folder, ".", EOpen::Unnamed, Mode);
    // An old kernel says EISDIR, a file system without unnamed files EOPNOTSUPP.
    if (File->Error() != EOPNOTSUPP && File->Error() != EISDIR) {
        return;
    }
    if (!FoldersArePrivate()) {
        Failed = UseFreshName(TemporaryStart, Named, [&](const fs::path& Try) {
            File.emplace(Folder, Try, EOpen::New, Mode);
            return File->Error();
        });
        // The last name tried may be another's file, which the destructor would otherwise remove.
        if (Failed != 0) {
            Named.clear();
        }
        return;
    }
    Failed = UseFreshName(TemporaryStart, PrivateName,
                          [&](const fs::path& Try) { return Folder.MakeFolder(Try); });
    if (Failed != 0) {
        PrivateName.clear();
        return;
    }
    Private = std::make_unique<TFolder>(Folder, PrivateName);
    Failed = Private->Error();
    if (Failed == 0) {
        // File and folder share one name, so a later save that finds the folder left behind knows
        // which file to remove from it.
        File.emplace(*Private, PrivateName, EOpen::New, Mode);
        Failed = File->Error();
        if (Failed == 0) {
            Named = PrivateName;
        }
    }
}

TTemporary::~TTemporary() {
    // The order matters: the private folder can only be removed once its file is gone.
    File->Close();
    if (!Named.empty()) {
        Where().Remove(Named);
    }
    if (!PrivateName.empty()) {
        Folder.Remove(PrivateName, true);
    }
}

const TFolder& TTemporary::Where() const {
    return Private ? *Private : Folder;
}

int TTemporary::Error() const {
    // Failed goes first because after a failed MakeFolder, File still holds the unnamed attempt
    // and its error.
    return Failed != 0 ? Failed : File->Error();
}

TOpenFile& TTemporary::Content() {
    return *File;
}

int TTemporary::TakeName(const fs::path& Name) {
    if (Named.empty()) {
        // Linking must precede closing, since an unnamed file is gone once closed.
        const int Linked = File->LinkAs(Folder, Name);
        const int Closed = File->Close();
        return Linked != 0 ? Linked : Closed;
    }
    if (const int Closed = File->Close(); Closed != 0) {
        return Closed;
    }
    const int Renamed = Rename(Where(), Named, Folder, Name, false);
    if (Renamed == 0) {
        Named.clear();
    }
    return Renamed;
}

int TTemporary::Ready() {
    if (Named.empty()) {
        fs::path Name;
        if (const int Linked =
                UseFreshName(TemporaryStart, Name,
                             [&](const fs::path& Try) { return File->LinkAs(Folder, Try); });
            Linked != 0) {
            return Linked;
        }
        // Set only after the link succeeds; from here the destructor cleans up if Replace fails or
        // is never called.
        Named = Name;
    }
    return File->Close();
}

int TTemporary::Replace(const fs::path& Target) {
    const int Renamed = Rename(Where(), Named, Folder, Target, true);
    if (Renamed == 0) {
        Named.clear();
    }
    return Renamed;
}

const fs::path& TFolder::Path() const {
    return Where;
}

const TFolder::TSystemFolder& TFolder::System() const {
    return *Opened;
}

const TOpenFile::TSystemFile& TOpenFile::System() const {
    return *File;
}
