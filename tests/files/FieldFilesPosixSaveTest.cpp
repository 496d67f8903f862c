// What a save keeps on Linux: the file stays the file it was, with its owner, group, mode, other
// names and attributes; in folders that take no new names and on file systems without modes it
// is saved all the same; killed at any call, it leaves the old content or the new one whole; and
// what a killed save left is cleared away once it is old.

#include "FieldFilesFixture.h"
#include "FileAccess.h"
#include "PosixChild.h"
#include "SystemCalls.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <optional>
#include <string>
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

struct SaveKeeps : FieldFiles {
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root may give files to another user here";
        }
    }
};

TEST_F(SaveKeeps, TheOwnerGroupModeOtherNamesAndAttributesOfAnotherUsersFile) {
    struct Case {
        const char* What;
        bool SecondName;
        bool WithAccessList;
    };
    for (const auto& [What, SecondName, WithAccessList] : {
             Case{"one name", false, false},
             Case{"a second name", true, false},
             Case{"an access list", false, true},
             Case{"a second name and an access list", true, true},
         }) {
        SCOPED_TRACE(What);
        const fs::path File = Folder / "fremd.ack";
        fs::remove(File);
        fs::remove(Folder / "zweit.ack");
        WriteBytes(File, "alt");
        ASSERT_EQ(::chown(File.c_str(), Nobody, NoGroup), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(File.c_str(), 0640), 0);
        ASSERT_EQ(::setxattr(File.c_str(), "user.herkunft", "Turnier", 7, 0), 0)
            << std::strerror(errno);
        if (WithAccessList) {
            const std::string List = AccessList();
            ASSERT_EQ(::setxattr(File.c_str(), AccessListName, List.data(), List.size(), 0), 0)
                << std::strerror(errno);
        }
        if (SecondName) {
            fs::create_hard_link(File, Folder / "zweit.ack");
        }
        const struct stat Before = StatOf(File);
        const std::string ListBefore = AttributeOf(File, AccessListName);

        Host.Answers = {true};
        EXPECT_EQ(ErrorOf([&] { SaveThroughTheButton("fremd"); }), "(no error)");

        const struct stat After = StatOf(File);
        EXPECT_EQ(ReadBytes(File), FileOf(FieldValue));
        EXPECT_EQ(After.st_uid, Nobody);
        EXPECT_EQ(After.st_gid, NoGroup);
        EXPECT_EQ(After.st_mode & 07777, Before.st_mode & 07777) << std::oct << After.st_mode;
        EXPECT_EQ(AttributeOf(File, "user.herkunft"), "Turnier");
        EXPECT_EQ(AttributeOf(File, AccessListName), ListBefore);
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

// A folder that takes no new names: the file is written in place, and its copy went to the
// user's cache folder and is gone again.
TEST_F(SaveKeeps, AWritableFileInAFolderThatTakesNoNewNames) {
    const fs::path Cache = Folder.Path.string() + "-cache";
    fs::create_directories(Cache);
    ASSERT_EQ(::chown(Cache.c_str(), Nobody, NoGroup), 0);
    struct Case {
        const char* What;
        mode_t FolderMode;
        uid_t FileOwner;
        bool Immutable;
        bool AsNobody;
    };
    for (const auto& [What, FolderMode, FileOwner, Immutable, AsNobody] : {
             Case{"a read-only folder", 0555, Nobody, false, true},
             Case{"an immutable folder", 0755, 0, true, false},
             Case{"another user's file in a sticky folder", 01777, 0, false, true},
         }) {
        SCOPED_TRACE(What);
        const fs::path File = Folder / "alt.ack";
        WriteBytes(File, "alt");
        ASSERT_EQ(::chown(File.c_str(), FileOwner, FileOwner == 0 ? 0 : NoGroup), 0);
        ASSERT_EQ(::chmod(File.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(Folder.Path.c_str(), FolderMode), 0);
        if (Immutable && !SetImmutable(Folder.Path, true)) {
            ::chmod(Folder.Path.c_str(), 0700);
            GTEST_SKIP() << "no immutable folders here: " << std::strerror(errno);
        }
        const std::optional<std::string> OwnCache =
            std::getenv("XDG_CACHE_HOME")
                ? std::optional<std::string>(std::getenv("XDG_CACHE_HOME"))
                : std::nullopt;
        const auto Save = [&] {
            ::setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
            Host.Answers = {true};
            SaveThroughTheButton("alt");
        };
        const std::string Error = AsNobody ? ErrorAsUnprivileged(Save) : ErrorOf(Save);
        if (OwnCache) {
            ::setenv("XDG_CACHE_HOME", OwnCache->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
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
}

// On a file system without modes (FAT through FUSE, some network shares) fchmod says ENOSYS, and
// a file system without owners refuses to give a file away.
TEST_F(FieldFiles, AFileSystemWithoutModesOrOwnersStillSaves) {
    if (!ThisFileAccess.UnnamedTemporary) {
        GTEST_SKIP() << "Qt's file access makes its calls inside Qt, out of this program's reach";
    }
    for (const auto& [Call, Error] :
         {std::pair{ECall::Fchmod, ENOSYS}, std::pair{ECall::Fchmod, EPERM},
          std::pair{ECall::Fchown, EPERM}}) {
        for (const bool Exists : {false, true}) {
            SCOPED_TRACE(std::string(std::strerror(Error)) +
                         (Exists ? ", an old file" : ", a new file"));
            const fs::path File = Folder / "feld.ack";
            fs::remove(File);
            if (Exists) {
                WriteBytes(File, "alt");
                // Another group makes the save give the new file away, which fails here.
                if (::geteuid() == 0) {
                    ASSERT_EQ(::chown(File.c_str(), 0, NoGroup), 0);
                }
            }
            const ino_t Before = Exists ? StatOf(File).st_ino : 0;
            // Only a file of another owner or group is given away; a user's own needs no fchown.
            const bool Refused =
                Call != ECall::Fchown || (Exists && (StatOf(File).st_uid != ::geteuid() ||
                                                     StatOf(File).st_gid != ::getegid()));
            {
                const TCallInjection Refuse([Call = Call, Error = Error](ECall Made, int) {
                    return Made == Call ? Error : 0;
                });
                Host.Answers = {true};
                EXPECT_EQ(ErrorOf([&] { SaveThroughTheButton("feld"); }), "(no error)");
            }
            EXPECT_EQ(ReadBytes(File), FileOf(FieldValue));
            if (Exists) {
                EXPECT_EQ(StatOf(File).st_ino == Before, Refused)
                    << "written in place exactly when the refused call was needed";
            }
            EXPECT_EQ(Folder.Names(), std::vector<std::string>{"feld.ack"});
        }
    }
}

// What a save left when it was killed: the old content or the new one under the name, and
// nothing else but the game's own hidden files.
std::string BrokenAfterAKill(const TTempFolder& Folder, const std::string& Old) {
    const std::string Now = ReadBytes(Folder / "feld.ack");
    bool CopyHoldsTheOld = false;
    for (const std::string& Name : Folder.Names()) {
        if (Name == "feld.ack" || Name == "zweit.ack") {
            continue;
        }
        if (!Name.starts_with(".wurmbahn-")) {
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
    if (!ThisFileAccess.UnnamedTemporary) {
        GTEST_SKIP() << "Qt's file access makes its calls inside Qt, out of this program's reach";
    }
    const std::string Old = FileOf(FileValue);
    for (const bool InPlace : {false, true}) {
        SCOPED_TRACE(InPlace ? "written in place (a second name)" : "replaced by a rename");
        int Killed = 0;
        for (int KillAt = 1; KillAt < 100; ++KillAt) {
            for (const std::string& Name : Folder.Names()) {
                fs::remove(Folder / Name);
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
                const TCallInjection Kill([&](ECall, int) {
                    if (++Calls == KillAt) {
                        ::raise(SIGKILL);
                    }
                    return 0;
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
                break;
            }
            ++Killed;
        }
        EXPECT_GE(Killed, InPlace ? 4 : 3) << "the save was killed at each of its calls";
    }
}

TEST_F(FieldFiles, WhatAKilledSaveLeftIsRemovedOnceItIsOld) {
    const auto Age = [&](const std::string& Name, std::chrono::minutes Minutes) {
        WriteBytes(Folder / Name, "Rest");
        fs::last_write_time(Folder / Name, fs::file_time_type::clock::now() - Minutes);
    };
    Age(".wurmbahn-alt", std::chrono::minutes(30));
    Age(".wurmbahn-frisch", std::chrono::minutes(1));
    Age(".wurmbahn-fremd", std::chrono::minutes(30));
    Age("wurmbahn-ohne-punkt", std::chrono::minutes(30));
    fs::create_directory(Folder / ".wurmbahn-ordner");
    const bool Root = ::geteuid() == 0;
    if (Root) {
        ASSERT_EQ(::chown((Folder / ".wurmbahn-fremd").c_str(), Nobody, NoGroup), 0);
    }
    SaveThroughTheButton("feld");
    std::vector<std::string> Expected{".wurmbahn-frisch", ".wurmbahn-ordner", "feld.ack",
                                      "wurmbahn-ohne-punkt"};
    if (Root) {
        Expected.insert(Expected.begin(), ".wurmbahn-fremd");
    }
    EXPECT_EQ(Folder.Names(), Expected) << "only the user's own old regular files are removed";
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

} // namespace
