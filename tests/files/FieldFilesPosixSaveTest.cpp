// What a save keeps on Linux: the file stays the file it was, with its owner, group, mode, other
// names, attributes and inode flags; in folders that take no new names and on file systems
// without modes it is saved all the same; killed at any call, it leaves the old content or the
// new one whole; a failed write in place is undone or names the copy that holds the old content;
// a name changed during the save is never written through; and what a killed save left is
// cleared away once it is old.

#include "FieldFilesFixture.h"
#include "FileAccess.h"
#include "PosixChild.h"
#include "SystemCalls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

struct stat StatOf(const fs::path& Path) {
    struct stat Info {};
    EXPECT_EQ(::stat(Path.c_str(), &Info), 0) << Path << ": " << std::strerror(errno);
    return Info;
}

std::string AttributeOf(const fs::path& Path, const char* Name) {
    std::array<char, 256> Value{};
    const ssize_t Size = ::getxattr(Path.c_str(), Name, Value.data(), Value.size());
    return Size < 0 ? "(none: " + std::string(std::strerror(errno)) + ")"
                    : std::string(Value.data(), static_cast<std::size_t>(Size));
}

// An access list that lets the user nobody read and write besides the owner, as setfacl makes it.
std::string AccessList() {
    struct TEntry {
        std::uint16_t Tag;
        std::uint16_t Permissions;
        std::uint32_t Id;
    };
    constexpr std::uint32_t NoId = 0xFFFFFFFF;
    const std::array<TEntry, 5> Entries{{
        {0x01, 6, NoId},   // the owner
        {0x02, 6, Nobody}, // a named user
        {0x04, 4, NoId},   // the group
        {0x10, 6, NoId},   // the mask
        {0x20, 0, NoId},   // others
    }};
    std::string Bytes("\x02\0\0\0", 4);
    for (const TEntry& Entry : Entries) {
        Bytes.append(reinterpret_cast<const char*>(&Entry), sizeof Entry);
    }
    return Bytes;
}

constexpr const char* AccessListName = "system.posix_acl_access";
constexpr const char* DefaultListName = "system.posix_acl_default";

// Every extended attribute of a file, by name.
std::map<std::string, std::string> AttributesOf(const fs::path& Path) {
    std::map<std::string, std::string> Result;
    std::array<char, 4096> Names{};
    const ssize_t Size = ::listxattr(Path.c_str(), Names.data(), Names.size());
    for (ssize_t At = 0; At < Size; At += static_cast<ssize_t>(std::strlen(&Names[At])) + 1) {
        Result[&Names[At]] = AttributeOf(Path, &Names[At]);
    }
    return Result;
}

// A file's inode flags, as lsattr shows them; none where the file system has none.
std::optional<int> FlagsOf(const fs::path& Path) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK);
    int Flags = 0;
    const bool Read = Fd >= 0 && ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0;
    ::close(Fd);
    return Read ? std::optional(Flags) : std::nullopt;
}

bool SetFlags(const fs::path& Path, int Flags) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK);
    const bool Set = Fd >= 0 && ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0;
    ::close(Fd);
    return Set;
}

// As root the file is another user's; as a user, the user's own, whose attributes and access
// lists are the user's to set all the same. Qt gives no file away and sees no attributes: there
// the file is the user's own, and only its names and mode are kept.
using SaveKeeps = FieldFiles;

TEST_F(SaveKeeps, TheOwnerGroupModeOtherNamesAndAttributesOfAnotherUsersFile) {
    const bool Away = ::geteuid() == 0 && ThisFileAccess.KeepsAttributes;
    const uid_t Owner = Away ? Nobody : ::geteuid();
    const gid_t Group = Away ? NoGroup : ::getegid();
    struct Case {
        const char* What;
        bool SecondName;
        bool Attribute;
        bool WithAccessList;
        bool FolderDefault;
        bool Flags;
    };
    std::vector<Case> Cases{
        {"one name", false, false, false, false, false},
        {"a second name", true, false, false, false, false},
    };
    if (ThisFileAccess.KeepsAttributes) {
        Cases.insert(Cases.end(),
                     {
                         {"an attribute", false, true, false, false, false},
                         {"an access list", false, true, true, false, false},
                         {"a second name and an access list", true, true, true, false, false},
                         {"in a folder whose default access list the file lacks", false, false,
                          false, true, false},
                         {"the inode flags no-dump and no-atime", false, false, false, false, true},
                     });
    }
    for (const auto& [What, SecondName, Attribute, WithAccessList, FolderDefault, Flags] : Cases) {
        SCOPED_TRACE(What);
        const fs::path File = Folder / "fremd.ack";
        fs::remove(File);
        fs::remove(Folder / "zweit.ack");
        ::removexattr(Folder.Path.c_str(), DefaultListName);
        WriteBytes(File, "alt");
        ASSERT_EQ(::chown(File.c_str(), Owner, Group), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(File.c_str(), 0640), 0);
        if (Attribute) {
            ASSERT_EQ(::setxattr(File.c_str(), "user.herkunft", "Turnier", 7, 0), 0)
                << std::strerror(errno);
        }
        if (WithAccessList) {
            const std::string List = AccessList();
            ASSERT_EQ(::setxattr(File.c_str(), AccessListName, List.data(), List.size(), 0), 0)
                << std::strerror(errno);
        }
        if (FolderDefault) {
            // A new file there would be readable and writable by nobody.
            const std::string List = AccessList();
            ASSERT_EQ(::setxattr(Folder.Path.c_str(), DefaultListName, List.data(), List.size(), 0),
                      0)
                << std::strerror(errno);
        }
        if (Flags) {
            ASSERT_TRUE(SetFlags(File, FS_NODUMP_FL | FS_NOATIME_FL)) << std::strerror(errno);
        }
        if (SecondName) {
            fs::create_hard_link(File, Folder / "zweit.ack");
        }
        const struct stat Before = StatOf(File);
        const auto AttributesBefore = AttributesOf(File);
        const std::optional<int> FlagsBefore = FlagsOf(File);

        Host.Answers = {true};
        EXPECT_EQ(ErrorOf([&] { SaveThroughTheButton("fremd"); }), "(no error)");

        const struct stat After = StatOf(File);
        EXPECT_EQ(ReadBytes(File), FileOf(FieldValue));
        EXPECT_EQ(After.st_uid, Owner);
        EXPECT_EQ(After.st_gid, Group);
        EXPECT_EQ(After.st_mode & 07777, Before.st_mode & 07777) << std::oct << After.st_mode;
        EXPECT_EQ(AttributesOf(File), AttributesBefore) << "exactly the old file's attributes";
        EXPECT_EQ(FlagsOf(File), FlagsBefore);
        if (SecondName) {
            EXPECT_EQ(After.st_ino, Before.st_ino) << "written in place, so both names stay one";
            EXPECT_EQ(After.st_nlink, 2U);
            EXPECT_EQ(ReadBytes(Folder / "zweit.ack"), FileOf(FieldValue));
        }
        std::vector<std::string> Expected{"fremd.ack"};
        if (SecondName) {
            Expected.push_back("zweit.ack");
        }
        EXPECT_EQ(Folder.Names(), Expected) << "no temporary and no copy is left";
    }
    ::removexattr(Folder.Path.c_str(), DefaultListName);
}

// Sets or clears the folder's immutable flag; false where the file system has none.
bool SetImmutable(const fs::path& Path, bool On) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY);
    int Flags = 0;
    const bool Done = Fd >= 0 && ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0 &&
                      (Flags = On ? Flags | FS_IMMUTABLE_FL : Flags & ~FS_IMMUTABLE_FL,
                       ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0);
    ::close(Fd);
    return Done;
}

// Sets XDG_CACHE_HOME while it lives.
class TCacheHome {
public:
    explicit TCacheHome(const fs::path& Home) {
        if (const char* const Was = std::getenv("XDG_CACHE_HOME")) {
            Before = Was;
        }
        ::setenv("XDG_CACHE_HOME", Home.c_str(), 1);
    }
    ~TCacheHome() {
        if (Before) {
            ::setenv("XDG_CACHE_HOME", Before->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }
    TCacheHome(const TCacheHome&) = delete;
    TCacheHome& operator=(const TCacheHome&) = delete;

private:
    std::optional<std::string> Before;
};

// A folder that takes no new names: the file is written in place, and its copy went to the
// user's cache folder and is gone again. Only root may make a folder immutable
// (CAP_LINUX_IMMUTABLE, which a user namespace does not give), and only root can give a file to
// another user: a user namespace maps the user alone.
TEST_F(SaveKeeps, AWritableFileInAFolderThatTakesNoNewNames) {
    const bool Root = ::geteuid() == 0;
    const fs::path Cache = Folder.Path.string() + "-cache";
    fs::create_directories(Cache);
    if (Root) {
        ASSERT_EQ(::chown(Cache.c_str(), Nobody, NoGroup), 0);
    }
    struct Case {
        const char* What;
        mode_t FolderMode;
        uid_t FileOwner;
        bool Immutable;
        bool AsNobody;
    };
    std::vector<Case> Cases{{"a read-only folder", 0555, Root ? Nobody : ::geteuid(), false, true}};
    std::vector<std::string> Skipped;
    if (Root) {
        Cases.push_back({"an immutable folder", 0755, 0, true, false});
        Cases.push_back({"another user's file in a sticky folder", 01777, 0, false, true});
    } else {
        Skipped = {"an immutable folder, which only root may make",
                   "another user's file in a sticky folder, since only root can give a file away"};
    }
    for (const auto& [What, FolderMode, FileOwner, Immutable, AsNobody] : Cases) {
        SCOPED_TRACE(What);
        const fs::path File = Folder / "alt.ack";
        WriteBytes(File, "alt");
        ASSERT_EQ(::chown(File.c_str(), FileOwner, FileOwner == 0 ? 0 : ::getegid()), 0);
        if (Root && FileOwner == Nobody) {
            ASSERT_EQ(::chown(File.c_str(), Nobody, NoGroup), 0);
        }
        ASSERT_EQ(::chmod(File.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(Folder.Path.c_str(), FolderMode), 0);
        if (Immutable && !SetImmutable(Folder.Path, true)) {
            Skipped.push_back(std::string(What) + ": " + std::strerror(errno));
            ::chmod(Folder.Path.c_str(), 0700);
            fs::remove(File);
            continue;
        }
        const auto Save = [&] {
            const TCacheHome Home(Cache);
            Host.Answers = {true};
            SaveThroughTheButton("alt");
        };
        const std::string Error = AsNobody ? ErrorAsUnprivileged(Save) : ErrorOf(Save);
        if (Immutable) {
            SetImmutable(Folder.Path, false);
        }
        ::chmod(Folder.Path.c_str(), 0700);
        ASSERT_FALSE(Error.starts_with('!')) << Error;
        EXPECT_EQ(Error, "(no error)");
        EXPECT_EQ(ReadBytes(File), FileOf(FieldValue));
        EXPECT_EQ(StatOf(File).st_uid, FileOwner) << "the file's owner stays";
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{"alt.ack"});
        EXPECT_TRUE(!fs::exists(Cache / "wurmbahn") || fs::is_empty(Cache / "wurmbahn"))
            << "the copy is removed";
        fs::remove(File);
    }
    fs::remove_all(Cache);
    if (!Skipped.empty()) {
        std::string Reasons;
        for (const std::string& Reason : Skipped) {
            Reasons += (Reasons.empty() ? "" : "; ") + Reason;
        }
        GTEST_SKIP() << "not tried: " << Reasons;
    }
}

// On a file system without modes (FAT through FUSE, some network shares) fchmod says ENOSYS, and
// a file system without owners refuses to give a file away; FAT through FUSE refuses ftruncate
// even to the file's own size. Each save there works, the second as the first, and a new file
// gets the mode a file created anew gets.
TEST_F(FieldFiles, AFileSystemWithoutModesOrOwnersStillSaves) {
    SKIP_WHERE_QT_MAKES_THE_FILE_CALLS();
    // As root the old file has another group, so that the save gives the new file away.
    const bool Root = ::geteuid() == 0;
    struct Case {
        const char* What;
        ECall Call;
        int Error;
        bool SecondName;
        bool InPlace;
    };
    for (const auto& [What, Call, Error, SecondName, InPlace] : {
             Case{"fchmod says ENOSYS", ECall::Fchmod, ENOSYS, false, false},
             Case{"fchmod refused", ECall::Fchmod, EPERM, false, true},
             Case{"fchown refused", ECall::Fchown, EPERM, false, Root},
             Case{"fchown says ENOSYS", ECall::Fchown, ENOSYS, false, false},
             Case{"a second name, and ftruncate refused", ECall::Ftruncate, EPERM, true, true},
         }) {
        SCOPED_TRACE(What);
        const fs::path File = Folder / "feld.ack";
        for (const std::string& Name : Folder.Names()) {
            fs::remove(Folder / Name);
        }
        if (SecondName) {
            WriteBytes(File, FileOf(FileValue));
            fs::create_hard_link(File, Folder / "zweit.ack");
        }
        for (const bool Exists : {SecondName, true}) {
            SCOPED_TRACE(Exists ? "an old file" : "a new file");
            if (Exists && Root) {
                ASSERT_EQ(::chown(File.c_str(), 0, NoGroup), 0);
            }
            const ino_t Before = Exists ? StatOf(File).st_ino : 0;
            const mode_t Umask = ::umask(022);
            {
                const TCallInjection Refuse([Call = Call, Error = Error](ECall Made, int) {
                    return Made == Call ? Error : 0;
                });
                Host.Answers = {true};
                PrepareField(Host.Acker, Exists ? FieldValue : FileValue);
                EXPECT_EQ(ErrorOf([&] { SaveThroughTheButton("feld"); }), "(no error)");
            }
            ::umask(Umask);
            EXPECT_EQ(ReadBytes(File), FileOf(Exists ? FieldValue : FileValue));
            if (Exists) {
                EXPECT_EQ(StatOf(File).st_ino == Before, InPlace)
                    << "written in place exactly when the refused call was needed";
            } else {
                EXPECT_EQ(StatOf(File).st_mode & 0777, 0644U) << "as touch makes it";
            }
            std::vector<std::string> Names{"feld.ack"};
            if (SecondName) {
                Names.push_back("zweit.ack");
            }
            EXPECT_EQ(Folder.Names(), Names);
        }
    }
}

// What a save left when it was killed: the old content or the new one under the name, and
// nothing else but the game's own temporary and its copy of the old content.
std::string BrokenAfterAKill(const TTempFolder& Folder, const std::string& Old) {
    const std::string Now = ReadBytes(Folder / "feld.ack");
    bool CopyHoldsTheOld = false;
    for (const std::string& Name : Folder.Names()) {
        if (Name == "feld.ack" || Name == "zweit.ack" || Name.starts_with(".wurmbahn-neu-")) {
            continue;
        }
        if (!Name.starts_with(".feld.ack.wurmbahn-alt-")) {
            return "left behind: " + Name;
        }
        CopyHoldsTheOld = CopyHoldsTheOld || ReadBytes(Folder / Name) == Old;
    }
    if (Now == Old || Now == FileOf(FieldValue) || CopyHoldsTheOld) {
        return {};
    }
    return "neither the old nor the new content is whole: " + std::to_string(Now.size()) + " bytes";
}

TEST_F(FieldFiles, ASaveKilledAtAnyCallLeavesTheOldOrTheNewContentWhole) {
    SKIP_WHERE_QT_MAKES_THE_FILE_CALLS();
    const std::string Old = FileOf(FileValue);
    struct Case {
        const char* What;
        bool InPlace;
        bool Unnamed;
        int Kills;
    };
    for (const auto& [What, InPlace, Unnamed, Kills] : {
             Case{"replaced by a rename", false, true, 3},
             Case{"replaced from a folder of its own (no unnamed files)", false, false, 5},
             Case{"written in place (a second name)", true, true, 4},
         }) {
        SCOPED_TRACE(What);
        int Killed = 0;
        for (int KillAt = 1; KillAt < 200; ++KillAt) {
            for (const std::string& Name : Folder.Names()) {
                fs::remove_all(Folder / Name);
            }
            WriteBytes(Folder / "feld.ack", Old);
            if (InPlace) {
                fs::create_hard_link(Folder / "feld.ack", Folder / "zweit.ack");
            }
            const pid_t Child = ::fork();
            if (Child == 0) {
                const rlimit NoCore{0, 0};
                ::setrlimit(RLIMIT_CORE, &NoCore);
                int Calls = 0;
                const TCallInjection Kill([&, Unnamed = Unnamed](ECall Call, int) {
                    if (++Calls == KillAt) {
                        ::raise(SIGKILL);
                    }
                    return Call == ECall::OpenUnnamed && !Unnamed ? EOPNOTSUPP : 0;
                });
                ErrorOf([&] { SaveFieldFile(Host.Acker, Folder.PathOf("feld.ack")); });
                ::_exit(0);
            }
            ASSERT_GT(Child, 0) << std::strerror(errno);
            const std::optional<int> Status = StatusOf(Child);
            ASSERT_TRUE(Status) << "the child did not end";
            EXPECT_EQ(BrokenAfterAKill(Folder, Old), "") << "killed at call " << KillAt;
            if (!WIFSIGNALED(*Status)) {
                EXPECT_EQ(ReadBytes(Folder / "feld.ack"), FileOf(FieldValue)) << "not killed";
                EXPECT_EQ(Folder.Names().size(), InPlace ? 2U : 1U) << "nothing is left";
                break;
            }
            ++Killed;
        }
        EXPECT_GE(Killed, Kills) << "the save was killed at each of its calls";
    }
}

// A save of a file removes the temporaries that killed saves left in its folder once they are
// ten minutes old, and the copies of that file's old content, beside it and in the cache folder;
// never a name of another form, nor what is another user's, nor another file's copy.
TEST_F(FieldFiles, WhatAKilledSaveLeftIsRemovedOnceItIsOld) {
    const fs::path Cache = Folder.Path.string() + "-cache";
    const fs::path Copies = Cache / "wurmbahn";
    fs::create_directories(Copies);
    WriteBytes(Folder / "feld.ack", "alt");
    const struct stat File = StatOf(Folder / "feld.ack");
    // Where the system tells files apart, a copy in the cache folder names the file it keeps.
    const std::string Identity =
        ThisFileAccess.TellsFilesApart
            ? "." + std::to_string(File.st_dev) + "-" + std::to_string(File.st_ino)
            : "";
    const bool Root = ::geteuid() == 0;
    struct Case {
        const char* What;
        fs::path Where;
        std::string Name;
        int Minutes;
        bool AFolder;
        bool Removed;
    };
    std::vector<Case> Cases{
        {"a temporary, eleven minutes old", Folder.Path, ".wurmbahn-neu-0123abcd", 11, false, true},
        {"a temporary, nine minutes old", Folder.Path, ".wurmbahn-neu-0123abce", 9, false, false},
        {"a temporary's own folder, eleven minutes old", Folder.Path, ".wurmbahn-neu-0123abcf", 11,
         true, true},
        {"a copy of this file's old content", Folder.Path, ".feld.ack.wurmbahn-alt-0123abcd", 1,
         false, true},
        {"a copy of another file's old content, an hour old", Folder.Path,
         ".ander.ack.wurmbahn-alt-0123abcd", 60, false, false},
        {"the user's own notes", Folder.Path, ".wurmbahn-notizen", 60, false, false},
        {"a name one character short", Folder.Path, ".wurmbahn-neu-0123abc", 60, false, false},
        {"a name in capitals", Folder.Path, ".wurmbahn-neu-0123ABCD", 60, false, false},
        {"a name without the dot", Folder.Path, "wurmbahn-neu-0123abcd", 60, false, false},
        {"a folder of that form with a file of the user's", Folder.Path, ".wurmbahn-neu-0123abcg",
         60, true, false},
        {"a copy of this file in the cache folder", Copies,
         ".feld.ack" + Identity + ".wurmbahn-alt-0123abcd", 60, false, true},
        {"a user's file in the cache folder", Copies, "notizen", 60, false, false},
    };
    if (ThisFileAccess.TellsFilesApart) {
        Cases.push_back({"a copy of another file of that name in the cache folder", Copies,
                         ".feld.ack.1-2.wurmbahn-alt-0123abcd", 60, false, false});
    }
    if (Root) {
        Cases.push_back(
            {"another user's temporary", Folder.Path, ".wurmbahn-neu-0123abch", 60, false, false});
        Cases.push_back({"another user's copy of this file", Folder.Path,
                         ".feld.ack.wurmbahn-alt-0123abce", 60, false, false});
    }
    for (const Case& Each : Cases) {
        const fs::path Path = Each.Where / Each.Name;
        if (Each.AFolder) {
            fs::create_directory(Path);
            WriteBytes(Path / (Each.Removed ? Each.Name : "meins"), "Rest");
        } else {
            WriteBytes(Path, "Rest");
        }
        if (std::string_view(Each.What).starts_with("another user's")) {
            ASSERT_EQ(::chown(Path.c_str(), Nobody, NoGroup), 0);
        }
        fs::last_write_time(Path,
                            fs::file_time_type::clock::now() - std::chrono::minutes(Each.Minutes));
    }
    {
        const TCacheHome Home(Cache);
        Host.Answers = {true};
        EXPECT_EQ(ErrorOf([&] { SaveThroughTheButton("feld"); }), "(no error)");
    }
    for (const Case& Each : Cases) {
        EXPECT_EQ(!fs::exists(Each.Where / Each.Name), Each.Removed) << Each.What;
    }
    fs::remove_all(Cache);
}

TEST_F(FieldFiles, SyncsAreTriedAgainAndAFailedFolderSyncSaysTheFieldIsSaved) {
    if (!ThisFileAccess.Syncs) {
        GTEST_SKIP() << "Qt's portable file access syncs neither files nor folders";
    }
    struct Case {
        const char* What;
        bool Folders;
        int Error;
        std::string Message;
    };
    for (const auto& [What, Folders, Error, Message] : {
             Case{"an interrupted sync", false, EINTR, "(no error)"},
             Case{"a folder that fails to sync", true, EIO,
                  "Datei \"" + Folder.Shown("feld.ack") +
                      "\" wurde gespeichert, ist aber vielleicht noch nicht auf dem Datenträger. "
                      "Eingabe-/Ausgabefehler"},
         }) {
        SCOPED_TRACE(What);
        fs::remove(Folder / "feld.ack");
        int Refused = 0;
        {
            const TCallInjection Fail([&, Folders = Folders, Error = Error](ECall Call, int Fd) {
                struct stat Info {};
                if (Call != ECall::Fsync || Refused > 0 || ::fstat(Fd, &Info) != 0 ||
                    S_ISDIR(Info.st_mode) != Folders) {
                    return 0;
                }
                ++Refused;
                return Error;
            });
            EXPECT_EQ(ErrorOf([&] { SaveThroughTheButton("feld"); }), Message);
        }
        EXPECT_EQ(Refused, 1);
        EXPECT_EQ(ReadBytes(Folder / "feld.ack"), FileOf(FieldValue));
    }
}

// The inode of what Fd is open on; 0 for none.
ino_t InodeOf(int Fd) {
    struct stat Info {};
    return Fd > STDERR_FILENO && ::fstat(Fd, &Info) == 0 ? Info.st_ino : 0;
}

// A file with a second name is written in place. Where that write fails, the old content goes
// back from its copy; where that fails too, the message names the copy by its full path, and the
// copy, synced before the file was touched, holds the old content until the next save of that
// file, whatever is saved beside it meanwhile.
TEST_F(FieldFiles, AFailedWriteInPlaceIsUndoneOrNamesTheCopyThatHoldsTheOldContent) {
    SKIP_WHERE_QT_MAKES_THE_FILE_CALLS();
    // Longer than the new content, so that no other file synced has its size.
    const std::string Old = FileOfSize(FieldFileSize + 4);
    const std::string Failed = Written("feld.ack", "Eingabe-/Ausgabefehler");
    struct Case {
        const char* What;
        int FailedSyncs;
    };
    for (const auto& [What, FailedSyncs] : {
             Case{"the write fails, and the old content goes back", 1},
             Case{"the write fails, and so does the way back", 1000},
         }) {
        SCOPED_TRACE(What);
        for (const std::string& Name : Folder.Names()) {
            fs::remove(Folder / Name);
        }
        WriteBytes(Folder / "feld.ack", Old);
        fs::create_hard_link(Folder / "feld.ack", Folder / "zweit.ack");
        const ino_t Target = StatOf(Folder / "feld.ack").st_ino;
        std::vector<TSync> Syncs;
        std::string Error;
        {
            TSyncSpy Spy(Folder.PathOf("feld.ack"));
            int Refused = 0;
            const TCallInjection Fail([&, FailedSyncs = FailedSyncs](ECall Call, int Fd) {
                return Call == ECall::Fsync && InodeOf(Fd) == Target && Refused++ < FailedSyncs
                           ? EIO
                           : 0;
            });
            Host.Answers = {true};
            Error = ErrorOf([&] { SaveThroughTheButton("feld"); });
            Syncs = Spy.Syncs;
        }
        if (FailedSyncs == 1) {
            EXPECT_EQ(Error, Failed);
            EXPECT_EQ(ReadBytes(Folder / "feld.ack"), Old) << "the old content went back";
            EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"feld.ack", "zweit.ack"}));
            continue;
        }
        const std::string Start = Failed + ". Die alte Fassung liegt in \"";
        ASSERT_TRUE(Error.starts_with(Start) && Error.ends_with('"')) << Error;
        const fs::path Copy = Error.substr(Start.size(), Error.size() - Start.size() - 1);
        EXPECT_EQ(Copy.parent_path(), Folder.Path) << "beside the file, by its full path";
        EXPECT_TRUE(Copy.filename().string().starts_with(".feld.ack.wurmbahn-alt-")) << Copy;
        ASSERT_EQ(ReadBytes(Copy), Old);
        const ino_t OfTheCopy = StatOf(Copy).st_ino;
        EXPECT_TRUE(std::ranges::any_of(Syncs, [&](const TSync& Sync) {
            return Sync.Synced.st_ino == OfTheCopy &&
                   Sync.Synced.st_size == static_cast<off_t>(Old.size());
        })) << "the copy was synced whole";

        fs::last_write_time(Copy, fs::file_time_type::clock::now() - std::chrono::hours(1));
        SaveThroughTheButton("ander");
        EXPECT_EQ(ReadBytes(Copy), Old) << "a save of another file leaves the copy";
        Host.Answers = {true};
        EXPECT_EQ(ErrorOf([&] { SaveThroughTheButton("feld"); }), "(no error)");
        EXPECT_FALSE(fs::exists(Copy)) << "the next save of the file removes its copy";
        EXPECT_EQ(ReadBytes(Folder / "zweit.ack"), FileOf(FieldValue));
    }
}

// A read or a write that a signal interrupts is made again, wherever a save or a load reads or
// writes.
TEST_F(FieldFiles, InterruptedReadsAndWritesAreTriedAgain) {
    SKIP_WHERE_QT_MAKES_THE_FILE_CALLS();
    struct Case {
        const char* What;
        ECall Call;
        bool InPlace;
        bool Load;
    };
    for (const auto& [What, Call, InPlace, Load] : {
             Case{"the write of a new file", ECall::Write, false, false},
             Case{"the read of the old content for its copy", ECall::Read, true, false},
             Case{"the write in place", ECall::Write, true, false},
             Case{"a load's read", ECall::Read, false, true},
         }) {
        SCOPED_TRACE(What);
        for (const std::string& Name : Folder.Names()) {
            fs::remove(Folder / Name);
        }
        if (InPlace || Load) {
            WriteBytes(Folder / "feld.ack", FileOf(FileValue));
        }
        if (InPlace) {
            fs::create_hard_link(Folder / "feld.ack", Folder / "zweit.ack");
        }
        const ino_t Target = InPlace ? StatOf(Folder / "feld.ack").st_ino : 0;
        int Interrupted = 0;
        {
            const TCallInjection Interrupt([&, Call = Call](ECall Made, int Fd) {
                const bool Ours = InodeOf(Fd) != 0 && (Target == 0 || InodeOf(Fd) == Target);
                return Made == Call && Ours && Interrupted++ == 0 ? EINTR : 0;
            });
            Host.Answers = {true};
            PrepareField(Host.Acker);
            EXPECT_EQ(ErrorOf([&, Load = Load] {
                          if (Load) {
                              LoadFieldFile(Host.Acker, Folder.PathOf("feld.ack"));
                          } else {
                              SaveThroughTheButton("feld");
                          }
                      }),
                      "(no error)");
        }
        EXPECT_GE(Interrupted, 1);
        if (Load) {
            EXPECT_EQ(WrongCell(Host.Acker, CellCount), "");
        } else {
            EXPECT_EQ(ReadBytes(Folder / "feld.ack"), FileOf(FieldValue));
        }
    }
}

// What another program does to the name while a save writes its temporary: a file made under a
// new name is not replaced, and a file or a link put in the old file's place is neither replaced
// nor written through.
TEST_F(FieldFiles, ANameThatChangesDuringTheSaveIsNeverWrittenThrough) {
    SKIP_WHERE_QT_MAKES_THE_FILE_CALLS();
    const fs::path Other = Folder / "anders";
    const std::string Replaced = "Die Datei wurde während des Speicherns durch eine andere ersetzt";
    struct Case {
        const char* What;
        bool Exists;
        bool SecondName;
        std::function<void()> Meanwhile;
        std::string Error;
        std::string Left;
    };
    const std::vector<Case> Cases{
        {"a file made under the name", false, false,
         [&] { WriteBytes(Folder / "feld.ack", "fremd"); },
         Created("feld.ack", "Die Datei existiert bereits"), "fremd"},
        {"a link to another folder's file put in the old file's place", true, false,
         [&] {
             fs::remove(Folder / "feld.ack");
             fs::create_symlink("anders/opfer.txt", Folder / "feld.ack");
         },
         Written("feld.ack", Replaced), "Opfer"},
        {"another file put in the old file's place", true, false,
         [&] {
             WriteBytes(Folder / "neu", "fremd");
             fs::rename(Folder / "neu", Folder / "feld.ack");
         },
         Written("feld.ack", Replaced), "fremd"},
        {"another file put in the place of one written in place", true, true,
         [&] {
             WriteBytes(Folder / "neu", "fremd");
             fs::rename(Folder / "neu", Folder / "feld.ack");
         },
         Written("feld.ack", Replaced), "fremd"},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.What);
        fs::remove_all(Other);
        for (const std::string& Name : Folder.Names()) {
            fs::remove(Folder / Name);
        }
        fs::create_directory(Other);
        WriteBytes(Other / "opfer.txt", "Opfer");
        if (Each.Exists) {
            WriteBytes(Folder / "feld.ack", "alt");
        }
        if (Each.SecondName) {
            fs::create_hard_link(Folder / "feld.ack", Folder / "zweit.ack");
        }
        // The temporary's sync: the save has looked at the name and not yet given it the file.
        EXPECT_EQ(ErrorWithACallLate(
                      ECall::Fsync, [](int Fd) { return InodeOf(Fd) != 0; }, Each.Meanwhile,
                      [&] { SaveFieldFile(Host.Acker, Folder.PathOf("feld.ack")); }),
                  Each.Error);
        EXPECT_EQ(ReadBytes(Folder / "feld.ack"), Each.Left);
        EXPECT_EQ(ReadBytes(Other / "opfer.txt"), "Opfer");
        if (Each.SecondName) {
            EXPECT_EQ(ReadBytes(Folder / "zweit.ack"), "alt");
        }
        for (const std::string& Name : Folder.Names()) {
            EXPECT_FALSE(Name.starts_with(".")) << "left behind: " << Name;
        }
    }
}

// Where the file system has no unnamed files, the temporary is in a folder of the game's own
// that only the user may enter, so a new file has a new file's mode from the start and is still
// out of others' reach until it is complete; the folder goes with the save, and a name made
// meanwhile is not replaced there either.
TEST_F(FieldFiles, WithoutUnnamedFilesTheTemporaryIsInAFolderOfItsOwn) {
    SKIP_WHERE_QT_MAKES_THE_FILE_CALLS();
    struct Case {
        const char* What;
        bool Exists;
        mode_t Temporary;
        mode_t Saved;
    };
    for (const auto& [What, Exists, Temporary, Saved] : {
             Case{"a new file", false, 0644, 0644},
             Case{"replacing a 0640 file", true, 0600, 0640},
         }) {
        SCOPED_TRACE(What);
        fs::remove(Folder / "feld.ack");
        if (Exists) {
            WriteBytes(Folder / "feld.ack", "alt");
            ASSERT_EQ(::chmod(Folder.PathOf("feld.ack").c_str(), 0640), 0);
        }
        std::vector<std::string> Seen;
        const mode_t Umask = ::umask(022);
        {
            const TCallInjection NoUnnamed([&](ECall Call, int Fd) {
                if (Call == ECall::Fsync && InodeOf(Fd) != 0 && Seen.empty()) {
                    for (const std::string& Name : Folder.Names()) {
                        if (Name.starts_with(".wurmbahn-neu-")) {
                            std::ostringstream Modes;
                            Modes << std::oct << (StatOf(Folder / Name).st_mode & 07777) << " "
                                  << (StatOf(Folder / Name / Name).st_mode & 07777);
                            Seen.push_back(Modes.str());
                        }
                    }
                }
                return Call == ECall::OpenUnnamed ? EOPNOTSUPP : 0;
            });
            EXPECT_EQ(ErrorOf([&] { SaveFieldFile(Host.Acker, Folder.PathOf("feld.ack")); }),
                      "(no error)");
        }
        ::umask(Umask);
        std::ostringstream Expected;
        Expected << std::oct << 0700 << " " << Temporary;
        EXPECT_EQ(Seen, std::vector<std::string>{Expected.str()})
            << "the folder and its file while the file was synced";
        EXPECT_EQ(StatOf(Folder / "feld.ack").st_mode & 07777, Saved);
        EXPECT_EQ(ReadBytes(Folder / "feld.ack"), FileOf(FieldValue));
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{"feld.ack"});
    }
    fs::remove(Folder / "feld.ack");
    const std::string Error = ErrorWithACallLate(
        ECall::Fsync, [](int Fd) { return InodeOf(Fd) != 0; },
        [&] { WriteBytes(Folder / "feld.ack", "fremd"); },
        [&] {
            const TCallInjection NoUnnamed(
                [](ECall Call, int) { return Call == ECall::OpenUnnamed ? EOPNOTSUPP : 0; });
            SaveFieldFile(Host.Acker, Folder.PathOf("feld.ack"));
        });
    EXPECT_EQ(Error, Created("feld.ack", "Die Datei existiert bereits"));
    EXPECT_EQ(ReadBytes(Folder / "feld.ack"), "fremd");
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"feld.ack"});
}

} // namespace
