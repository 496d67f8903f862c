// Field files on Linux, through its POSIX calls or through Qt's portable file access: links,
// modes and the umask, syncs and their order, a killed save, FIFOs and devices, names that are no
// UTF-8, read-only places, and a German reason for every error the file calls report.

#include "FieldFilesFixture.h"
#include "FileAccess.h"
#include "PosixChild.h"
#include "Reasons.h"
#include "SystemCalls.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

const std::string SavedUnderAFile = "Ist kein Verzeichnis";
const std::string LoadedUnderAFile = "Ist kein Verzeichnis";
const bool NamesIgnoreCase = false;

std::uint64_t BytesReadSoFar() {
    std::ifstream Io("/proc/self/io");
    std::string Key;
    std::uint64_t Value = 0;
    while (Io >> Key >> Value) {
        if (Key == "rchar:") {
            return Value;
        }
    }
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

namespace {

TEST_F(FieldFiles, ReplacingKeepsTheLinksAndThePermissions) {
    const auto Private = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    WriteBytes(Folder / "echt.ack", "alt");
    fs::permissions(Folder / "echt.ack", Private);
    fs::create_symlink("echt.ack", Folder / "link.ack");
    fs::create_symlink("link.ack", Folder / "kette.ack");
    fs::create_symlink("fehlt.ack", Folder / "lose.ack");
    SaveFieldFile(Host.Acker, Folder.PathOf("link.ack"));
    SaveFieldFile(Host.Acker, Folder.PathOf("lose.ack"));
    EXPECT_TRUE(fs::is_symlink(Folder / "link.ack"));
    EXPECT_TRUE(fs::is_symlink(Folder / "lose.ack"));
    EXPECT_EQ(ReadBytes(Folder / "echt.ack"), FileOf(FieldValue));
    EXPECT_EQ(ReadBytes(Folder / "fehlt.ack"), FileOf(FieldValue)) << "a dangling link's file";
    EXPECT_EQ(fs::status(Folder / "echt.ack").permissions(), Private);
    PrepareField(Host.Acker, FileValue);
    SaveFieldFile(Host.Acker, Folder.PathOf("kette.ack"));
    EXPECT_EQ(ReadBytes(Folder / "echt.ack"), FileOf(FileValue)) << "through a chain of two";
    EXPECT_EQ(fs::status(Folder / "echt.ack").permissions(), Private);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"echt.ack", "fehlt.ack", "kette.ack",
                                                        "link.ack", "lose.ack"}));
}

// A replacement is readable by its owner only until it is complete, and then keeps the old
// file's permissions without the set-user-ID, set-group-ID and sticky bits; a new file has a new
// file's mode from the start, following the umask, and no name until it is complete.
TEST_F(FieldFiles, TheSavedFileGetsItsModeWhenComplete) {
    struct Case {
        const char* What;
        mode_t Umask;
        std::optional<mode_t> Before; // none: a new file
        mode_t After;
    };
    for (const auto& [What, Umask, Before, After] : {
             Case{"new, umask 022", 022, std::nullopt, 0644},
             Case{"new, umask 077", 077, std::nullopt, 0600},
             Case{"new, umask 002", 002, std::nullopt, 0664},
             Case{"new, umask 0", 0, std::nullopt, 0666},
             Case{"replacing 4755", 022, 04755, 0755},
             Case{"replacing 2750", 022, 02750, 0750},
             Case{"replacing 1666 under umask 077", 077, 01666, 0666},
             Case{"replacing 0640", 022, 0640, 0640},
         }) {
        SCOPED_TRACE(What);
        const std::string Name = Folder.PathOf("feld.ack");
        fs::remove(Name);
        if (Before) {
            WriteBytes(Name, "alt");
            ASSERT_EQ(::chmod(Name.c_str(), *Before), 0) << std::strerror(errno);
            struct stat Old {};
            ASSERT_EQ(::stat(Name.c_str(), &Old), 0);
            ASSERT_EQ(Old.st_mode & 07777, *Before) << "the old mode could not be set";
        }
        const mode_t Restored = ::umask(Umask);
        std::vector<TSync> Syncs;
        {
            TSyncSpy Spy(Name);
            EXPECT_EQ(ErrorOf([&] { SaveFieldFile(Host.Acker, Name); }), "(no error)");
            Syncs = Spy.Syncs;
        }
        ::umask(Restored);
        struct stat Saved {};
        ASSERT_EQ(::stat(Name.c_str(), &Saved), 0);
        EXPECT_EQ(Saved.st_mode & 07777, After) << std::oct << (Saved.st_mode & 07777);
        EXPECT_EQ(ReadBytes(Name), FileOf(FieldValue));
        if (!ThisFileAccess.Syncs) {
            continue;
        }
        const auto File = std::ranges::find_if(
            Syncs, [&](const TSync& Sync) { return Sync.Synced.st_ino == Saved.st_ino; });
        ASSERT_NE(File, Syncs.end()) << "the file was never synced";
        if (Before) {
            EXPECT_EQ(File->Synced.st_mode & 07777, 0600U)
                << "complete but not yet in place: " << std::oct << (File->Synced.st_mode & 07777);
        } else {
            EXPECT_EQ(File->Synced.st_nlink, 0U) << "complete, and no name to open it by yet";
        }
    }
}

// The file is on the disk before it takes the name, and its folder after, so that a power cut
// after the save keeps the new file whole.
TEST_F(FieldFiles, TheFileIsSyncedBeforeTheRenameAndTheFolderAfter) {
    if (!ThisFileAccess.Syncs) {
        GTEST_SKIP() << "Qt's portable file access syncs neither files nor folders";
    }
    const std::string Name = Folder.PathOf("feld.ack");
    for (const bool Replacing : {false, true}) {
        SCOPED_TRACE(Replacing ? "replacing a file" : "a new file");
        if (Replacing) {
            WriteBytes(Name, "alt");
        }
        TSyncSpy Spy(Name);
        SaveFieldFile(Host.Acker, Name);
        struct stat Saved {};
        struct stat OfFolder {};
        ASSERT_EQ(::stat(Name.c_str(), &Saved), 0);
        ASSERT_EQ(::stat(Folder.Path.c_str(), &OfFolder), 0);
        ASSERT_GE(Spy.Syncs.size(), 2U);
        const TSync& File = Spy.Syncs.front();
        EXPECT_EQ(File.Synced.st_ino, Saved.st_ino);
        EXPECT_EQ(File.Synced.st_size, static_cast<off_t>(FieldFileSize)) << "synced complete";
        EXPECT_NE(File.UnderName, Saved.st_ino) << "synced before it had the name";
        const TSync& OfTheRename = Spy.Syncs.back();
        EXPECT_TRUE(S_ISDIR(OfTheRename.Synced.st_mode));
        EXPECT_EQ(OfTheRename.Synced.st_ino, OfFolder.st_ino);
        EXPECT_EQ(OfTheRename.Synced.st_dev, OfFolder.st_dev);
        EXPECT_EQ(OfTheRename.UnderName, Saved.st_ino) << "the folder synced after the rename";
    }
}

// Killed by the file size limit's signal while it writes, a save leaves the old file and nothing
// else, whether it was replacing that file or creating another. Qt's portable file access writes
// into a temporary with a name, which is left, in a folder that only its owner may enter.
TEST_F(FieldFiles, ASaveKilledWhileWritingLeavesOnlyTheOldFile) {
    const std::string Old = "alte Feld-Datei";
    for (const char* Name : {"alt.ack", "neu.ack"}) {
        SCOPED_TRACE(Name);
        WriteBytes(Folder / "alt.ack", Old);
        const pid_t Child = ::fork();
        if (Child == 0) {
            const rlimit NoCore{0, 0};
            const rlimit Capped{1024, 1024};
            ::setrlimit(RLIMIT_CORE, &NoCore);
            ::setrlimit(RLIMIT_FSIZE, &Capped);
            std::signal(SIGXFSZ, SIG_DFL);
            ErrorOf([&] { SaveFieldFile(Host.Acker, Folder.PathOf(Name)); });
            ::_exit(0);
        }
        ASSERT_GT(Child, 0) << std::strerror(errno);
        const std::optional<int> Status = StatusOf(Child);
        ASSERT_TRUE(Status) << "the child did not end";
        EXPECT_TRUE(WIFSIGNALED(*Status) && WTERMSIG(*Status) == SIGXFSZ) << "status " << *Status;
        EXPECT_EQ(ReadBytes(Folder / "alt.ack"), Old);
        if (ThisFileAccess.UnnamedTemporary) {
            EXPECT_EQ(Folder.Names(), std::vector<std::string>{"alt.ack"});
            continue;
        }
        ASSERT_EQ(Folder.Names().size(), 2U);
        for (const std::string& Left : Folder.Names()) {
            if (Left != "alt.ack") {
                EXPECT_EQ(fs::status(Folder / Left).permissions(), fs::perms::owner_all) << Left;
                fs::remove_all(Folder / Left);
            }
        }
    }
}

// A name is the system's bytes: one that is no valid UTF-8, given or at the end of a link, is
// replaced and loaded like any other. Qt holds names in UTF-16, so through it such a name given
// directly is refused with the German error naming the file.
TEST_F(FieldFiles, NamesThatAreNoUtf8AreSavedAndLoaded) {
    const bool QtPath = !ThisFileAccess.NamesAreBytes;
    fs::create_symlink("ziel\xFF.ack", Folder / "link.ack");
    fs::create_symlink("neu\xFE\xFF.ack", Folder / "lose.ack");
    struct Case {
        const char* What;
        std::string Name;
        std::string File;
        bool Refused;
    };
    for (const auto& [What, Name, File, Refused] : {
             Case{"a file named with the byte 0xFF", "feld\xFF.ack", "feld\xFF.ack", QtPath},
             Case{"a link to such a file", "link.ack", "ziel\xFF.ack", false},
             Case{"a link to such a name, no file yet", "lose.ack", "neu\xFE\xFF.ack", false},
         }) {
        SCOPED_TRACE(What);
        if (Name != "lose.ack") {
            WriteBytes(Folder / File, "alt");
        }
        PrepareField(Host.Acker, FileValue);
        Host.Answers = {true};
        EXPECT_EQ(ErrorOf([&, Name = Name] { SaveThroughTheButton(Name); }),
                  Refused ? Created(Name, BadName) : "(no error)");
        EXPECT_EQ(ReadBytes(Folder / File), Refused ? "alt" : FileOf(FileValue));

        PrepareField(Host.Acker);
        EXPECT_EQ(ErrorOf([&, Name = Name] { LoadThroughTheButton(Folder.PathOf(Name)); }),
                  Refused
                      ? "Datei " + Folder.Shown(Name) + " kann nicht geöffnet werden. " + BadName
                      : "(no error)");
        EXPECT_EQ(WrongCell(Host.Acker, Refused ? 0 : CellCount), "");
    }
    EXPECT_TRUE(fs::is_symlink(Folder / "link.ack"));
    EXPECT_TRUE(fs::is_symlink(Folder / "lose.ack"));
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"feld\xFF.ack", "link.ack", "lose.ack",
                                                        "neu\xFE\xFF.ack", "ziel\xFF.ack"}));
}

TEST_F(FieldFiles, DevicesAndFifosAreWrittenInPlace) {
    fs::create_symlink("/dev/null", Folder / "null.ack");
    ASSERT_EQ(::mkfifo(Folder.PathOf("rohr.ack").c_str(), 0600), 0) << std::strerror(errno);
    const int Reader = ::open(Folder.PathOf("rohr.ack").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(Reader, 0) << std::strerror(errno);
    Host.Answers = {true, true};
    SaveThroughTheButton("null");
    SaveThroughTheButton("rohr");
    EXPECT_NO_THROW(SaveFieldFile(Host.Acker, "/dev/null"));
    EXPECT_EQ(Host.Questions.size(), 2U) << "both exist, so the player is asked first";

    std::string Received(FieldFileSize + 1, '\0');
    const ssize_t Count = ::read(Reader, Received.data(), Received.size());
    ::close(Reader);
    ASSERT_GE(Count, 0) << std::strerror(errno);
    Received.resize(static_cast<std::size_t>(Count));
    EXPECT_EQ(Received, FileOf(FieldValue));
    EXPECT_TRUE(fs::is_fifo(Folder / "rohr.ack"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"null.ack", "rohr.ack"}));
}

TEST_F(FieldFileErrors, AFifoWithoutAReaderIsRefusedAtOnce) {
    if (!ThisFileAccess.FifosOpenWithoutWaiting) {
        GTEST_SKIP() << "Qt's portable file access opens a FIFO in the way that waits for a reader";
    }
    ASSERT_EQ(::mkfifo(Folder.PathOf("rohr.ack").c_str(), 0600), 0) << std::strerror(errno);
    int Reader = -1;
    EXPECT_EQ(ErrorWithin([&] { SaveFieldFile(Host.Acker, Folder.PathOf("rohr.ack")); },
                          [&] {
                              Reader =
                                  ::open(Folder.PathOf("rohr.ack").c_str(), O_RDONLY | O_NONBLOCK);
                          }),
              Created("rohr.ack", "Kein solches Gerät oder Adresse"));
    ::close(Reader);
    EXPECT_TRUE(fs::is_fifo(Folder / "rohr.ack"));
}

// Where a descriptor's file is, as the kernel tells.
std::string PathOfDescriptor(int Fd) {
    std::array<char, 4096> Path{};
    const ssize_t Size =
        ::readlink(("/proc/self/fd/" + std::to_string(Fd)).c_str(), Path.data(), Path.size());
    return Size > 0 ? std::string(Path.data(), static_cast<std::size_t>(Size)) : std::string();
}

// As root the saver is the user nobody, so that the modes count; where the saver owns the file,
// root gives folder and file to nobody. A copy that cannot be made names the cache folder, where
// it failed, and the cache's reason.
TEST_F(FieldFileErrors, ReadOnlyPlacesKeepTheOldFile) {
    const std::string Old = "alte Feld-Datei";
    const auto ReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto Writable =
        ReadOnly | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto Searchable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const bool Root = ::geteuid() == 0;
    const fs::path Cache = Folder.Path.string() + "-cache";
    fs::create_directories(Cache);
    if (Root) {
        ASSERT_EQ(::chown(Cache.c_str(), 65534, 65534), 0);
    }
    const std::string NoCopy = "Die alte Fassung kann nicht in \"";
    struct Case {
        const char* What;
        fs::perms FolderMode;
        fs::perms FileMode;
        std::string Name;
        bool SaversOwn;
        bool FullCache;
        std::string Reason;
    };
    std::vector<Case> Cases{
        {"a new name in a read-only folder", ReadOnly | Searchable, ReadOnly, "neu", false, false,
         NoPermission},
        // Written in place only once a copy of the old content is on the disk.
        {"a file in a read-only folder, and no place for a copy", ReadOnly | Searchable, Writable,
         "alt", false, false, NoCopy + "/proc/wurmbahn/wurmbahn\" gesichert werden: " + NoSuchFile},
        {"a read-only file in a writable folder", fs::perms::all, ReadOnly, "alt", false, false,
         NoPermission},
        {"the saver's own read-only file in the saver's own folder", fs::perms::all, ReadOnly,
         "alt", true, false, NoPermission},
    };
    if (ThisFileAccess.UnnamedTemporary) {
        Cases.push_back({"a file in a read-only folder, and the cache folder full",
                         ReadOnly | Searchable, Writable, "alt", false, true,
                         NoCopy + Utf8(Cache / "wurmbahn") + "\" gesichert werden: " + NoSpace});
    }
    for (const auto& [What, FolderMode, FileMode, Name, SaversOwn, FullCache, Reason] : Cases) {
        SCOPED_TRACE(What);
        WriteBytes(Folder / "alt.ack", Old);
        if (Root) {
            const uid_t Owner = SaversOwn ? 65534 : 0;
            ASSERT_EQ(::chown(Folder.Path.c_str(), Owner, Owner), 0);
            ASSERT_EQ(::chown((Folder / "alt.ack").c_str(), Owner, Owner), 0);
        }
        fs::permissions(Folder / "alt.ack", FileMode);
        fs::permissions(Folder.Path, FolderMode);
        const std::string Error = ErrorAsUnprivileged([&, Name = Name, FullCache = FullCache] {
            // A cache folder that cannot be made leaves no place for a copy.
            ::setenv("XDG_CACHE_HOME", FullCache ? Cache.c_str() : "/proc/wurmbahn", 1);
            const TCallInjection Full([&](ECall Call, int Fd) {
                return FullCache && Call == ECall::Write &&
                               PathOfDescriptor(Fd).starts_with(Cache.string() + "/")
                           ? ENOSPC
                           : 0;
            });
            Host.Answers = {true};
            SaveThroughTheButton(Name);
        });
        if (Root) {
            EXPECT_EQ(::chown(Folder.Path.c_str(), 0, 0), 0);
        }
        fs::permissions(Folder.Path, fs::perms::owner_all);
        ASSERT_FALSE(Error.starts_with('!')) << Error.substr(1);
        EXPECT_EQ(Error, Created(Name + ".ack", Reason));
        EXPECT_EQ(ReadBytes(Folder / "alt.ack"), Old);
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{"alt.ack"});
        EXPECT_TRUE(!fs::exists(Cache / "wurmbahn") || fs::is_empty(Cache / "wurmbahn"))
            << "no part of a copy is left";
    }
    fs::remove_all(Cache);
}

// A path through a link to a folder and then "..": the system goes up from where the link
// leads, and the message names the path as typed, not one that ".." removed as text.
TEST_F(FieldFileErrors, APathThroughALinkAndUpIsNamedAsTyped) {
    fs::create_directories(Folder / "echt" / "unter");
    fs::create_directory(Folder / "echt" / "ordner.ack");
    fs::create_symlink("echt/unter", Folder / "ueber");
    EXPECT_EQ(ErrorOf([&] { SaveFieldFile(Host.Acker, Folder.PathOf("ueber/../neu.ack")); }),
              "(no error)");
    EXPECT_EQ(ReadBytes(Folder / "echt" / "neu.ack"), FileOf(FieldValue));
    EXPECT_EQ(ErrorOf([&] { SaveFieldFile(Host.Acker, Folder.PathOf("ueber/../ordner.ack")); }),
              "Datei \"" + Folder.PathOf("ueber/../ordner.ack") +
                  "\" kann nicht erstellt werden. " + IsAFolder);
    EXPECT_EQ(ErrorOf([&] { LoadFieldFile(Host.Acker, Folder.PathOf("ueber/../fehlt.ack")); }),
              "Datei " + Folder.PathOf("ueber/../fehlt.ack") + " kann nicht geöffnet werden. " +
                  NoSuchFile);
}

// A path of 4,095 bytes, the longest the system takes: the temporary's name is short and in
// the open folder, so it is no longer than the target's.
TEST_F(FieldFiles, APathOfTheLongestLengthIsCreatedAndReplaced) {
    if (!ThisFileAccess.NamesRelativeToAFolder) {
        GTEST_SKIP() << "Qt names every file by its whole path, a temporary's longer than the "
                        "target's";
    }
    constexpr std::size_t Longest = 4095;
    // A short name at the end, shorter than a temporary's.
    const std::string Name = "f.ack";
    fs::path Deep = Folder.Path;
    while (Deep.string().size() + 201 + 20 <= Longest) {
        Deep /= std::string(200, 'o');
    }
    Deep /= std::string(Longest - Name.size() - 2 - Deep.string().size(), 'p');
    fs::create_directories(Deep);
    const fs::path File = Deep / Name;
    ASSERT_EQ(File.string().size(), Longest);
    for (const TCellValue Value : {FieldValue, FileValue}) {
        PrepareField(Host.Acker, Value);
        EXPECT_EQ(ErrorOf([&] { SaveFieldFile(Host.Acker, File.string()); }), "(no error)");
        EXPECT_EQ(ReadBytes(File), FileOf(Value));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(Deep), fs::directory_iterator()), 1);
}

// What only Linux can make happen: a disk that fills up half-way, a full device, a link to itself,
// FIFOs and devices to load.
TEST_F(FieldFiles, AFailedReplacementOfTheLongestNamesKeepsTheOldFile) {
    for (std::size_t Size = 249; Size <= 255; ++Size) {
        const std::string Name = std::string(Size - 4, 'x') + ".ack";
        SCOPED_TRACE(Name.size());
        WriteBytes(Folder / Name, FileOf(FileValue));
        PrepareField(Host.Acker);
        Host.Answers = {true};
        {
            const TFileSizeLimit Limit(1000);
            EXPECT_EQ(ErrorOf([&] { SaveThroughTheButton(Name.substr(0, Name.size() - 4)); }),
                      Written(Name, TooLarge));
        }
        EXPECT_EQ(ReadBytes(Folder / Name), FileOf(FileValue))
            << "a failed replacement keeps the old file";
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{Name}) << "no temporary is left behind";
        fs::remove(Folder / Name);
    }
}

TEST_F(FieldFileErrors, FailedSavesThroughLinksAndOnFullDisksKeepTheOldOne) {
    Host.Draw({"#"});
    const std::string Old = "alte Feld-Datei";
    WriteBytes(Folder / "alt.ack", Old);
    fs::create_symlink("/dev/full", Folder / "voll.ack");
    fs::create_symlink("schleife.ack", Folder / "schleife.ack");
    ExpectFailed({
        TFailedSave{"a link to itself", [&] { SaveThroughTheButton("schleife"); },
                    Created("schleife.ack", TooManyLinks), false},
        TFailedSave{"a link to a full device", [&] { SaveThroughTheButton("voll"); },
                    Written("voll.ack", NoSpace), true},
        // Straight to the writer: the button would append ".ack" and create a file in /dev.
        TFailedSave{"a full device", [&] { SaveFieldFile(Host.Acker, "/dev/full"); },
                    "Datei \"/dev/full\" kann nicht geschrieben werden. " + NoSpace, false},
        TFailedSave{"a disk that fills up half-way",
                    [&] {
                        const TFileSizeLimit Limit(1000);
                        SaveThroughTheButton("alt");
                    },
                    Written("alt.ack", TooLarge), true},
    });
    EXPECT_EQ(ReadBytes(Folder / "alt.ack"), Old);
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "the device node stays";
    EXPECT_TRUE(fs::is_symlink(Folder / "schleife.ack"));
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"alt.ack", "schleife.ack", "voll.ack"}))
        << "nothing half-written is left";
}

TEST_F(FieldFileErrors, FifosDevicesAndLoopsAreRefusedWithoutBlocking) {
    fs::create_symlink("schleife.ack", Folder / "schleife.ack");
    ASSERT_EQ(::mkfifo(Folder.PathOf("rohr.ack").c_str(), 0600), 0) << std::strerror(errno);
    const auto GiveTheFifoAWriter = [&] {
        ::close(::open(Folder.PathOf("rohr.ack").c_str(), O_WRONLY | O_NONBLOCK));
    };
    ExpectRefused(
        {
            TRefusedLoad{"a FIFO", Folder.PathOf("rohr.ack"),
                         Refused(Folder.Shown("rohr.ack"), "Keine reguläre Datei"),
                         Refused(Folder.Shown("rohr.ack"), "Keine reguläre Datei")},
            TRefusedLoad{"a device", "/dev/zero", Refused("/dev/zero", "Keine reguläre Datei"),
                         Refused("/dev/zero", "Keine reguläre Datei")},
            TRefusedLoad{"a link to itself", Folder.PathOf("schleife.ack"),
                         Refused(Folder.Shown("schleife.ack"), TooManyLinks), "(no error)"},
        },
        GiveTheFifoAWriter);
}

// The words of a text, lower-cased; a byte beyond ASCII belongs to the word it is in.
std::set<std::string> WordsOf(const std::string& Text) {
    std::set<std::string> Words;
    std::string Word;
    for (const char C : Text + ' ') {
        const auto Byte = static_cast<unsigned char>(C);
        if (std::isalpha(Byte) != 0 || Byte >= 0x80) {
            Word += static_cast<char>(std::tolower(Byte));
        } else if (!Word.empty()) {
            Words.insert(std::exchange(Word, {}));
        }
    }
    return Words;
}

// The reason for an error number is German: no "Systemfehler", and no word of the English text
// that strerror gives in the C locale but those that German has taken from English.
void ExpectGermanFor(int Error) {
    const std::set<std::string> Shared{"links"};
    const std::string German = ReasonText(Error);
    const std::string English = std::strerror(Error);
    SCOPED_TRACE(std::to_string(Error) + ": " + English);
    EXPECT_FALSE(German.empty());
    EXPECT_FALSE(German.starts_with("Systemfehler")) << German;
    EXPECT_NE(German, English);
    const std::set<std::string> GermanWords = WordsOf(German);
    for (const std::string& Word : WordsOf(English)) {
        EXPECT_TRUE(Shared.contains(Word) || !GermanWords.contains(Word))
            << "\"" << German << "\" has the English \"" << Word << "\"";
    }
}

// Every error that the calls on a field file may report, as their manual pages list them, and
// what some file systems report besides; each in German in the C locale, where the system's own
// text is English.
TEST(FieldFileReasons, EveryErrorOfTheFileCallsIsGermanInTheCLocale) {
    struct Call {
        const char* Name;
        std::vector<int> Errors;
    };
    const std::vector<Call> Calls{
        {"open",
         {EACCES,  EBADF, EBUSY,      EDQUOT,       EEXIST, EFAULT, EFBIG,   EINTR,      EINVAL,
          EISDIR,  ELOOP, EMFILE,     ENAMETOOLONG, ENFILE, ENODEV, ENOENT,  ENOMEM,     ENOSPC,
          ENOTDIR, ENXIO, EOPNOTSUPP, EOVERFLOW,    EPERM,  EROFS,  ETXTBSY, EWOULDBLOCK}},
        {"read", {EAGAIN, EBADF, EFAULT, EINTR, EINVAL, EIO, EISDIR}},
        {"write",
         {EAGAIN, EBADF, EDESTADDRREQ, EDQUOT, EFAULT, EFBIG, EINTR, EINVAL, EIO, ENOSPC, EPERM,
          EPIPE}},
        {"fsync", {EBADF, EINTR, EIO, ENOSPC, EROFS, EINVAL, EDQUOT}},
        {"close", {EBADF, EINTR, EIO, ENOSPC, EDQUOT}},
        {"rename",
         {EACCES, EBUSY, EDQUOT, EFAULT, EINVAL, EISDIR, ELOOP, EMLINK, ENAMETOOLONG, ENOENT,
          ENOMEM, ENOSPC, ENOTDIR, ENOTEMPTY, EEXIST, EPERM, EROFS, EXDEV}},
        {"linkat",
         {EACCES, EBADF, EDQUOT, EEXIST, EFAULT, EINVAL, EIO, ELOOP, EMLINK, ENAMETOOLONG, ENOENT,
          ENOMEM, ENOSPC, ENOTDIR, EPERM, EROFS, EXDEV}},
        {"stat, fstat",
         {EACCES, EBADF, EFAULT, EINVAL, ELOOP, ENAMETOOLONG, ENOENT, ENOMEM, ENOTDIR, EOVERFLOW}},
        {"fchmod, access",
         {EACCES, EBADF, EFAULT, EINVAL, EIO, ELOOP, ENAMETOOLONG, ENOENT, ENOMEM, ENOTDIR, EPERM,
          EROFS, ETXTBSY}},
        {"file systems: network, FUSE, removable, encrypted, damaged, strict about names",
         {ESTALE, ENOTCONN, ETIMEDOUT, ENOLCK, ENOSYS, ENOTSUP, ENOMEDIUM, EMEDIUMTYPE, ENOKEY,
          EUCLEAN, EILSEQ}},
    };
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    for (const auto& [Name, Errors] : Calls) {
        for (const int Error : Errors) {
            SCOPED_TRACE(Name);
            ExpectGermanFor(Error);
        }
    }
    EXPECT_EQ(ReasonText(4000), "Systemfehler 4000");
    EXPECT_EQ(ReasonText(-1), "Windows-Fehler 1") << "a negative number is a Windows code";
}

// Every number that the C library has a text for, each with a German text of its own; only a
// number that the C library does not know either is a "Systemfehler".
TEST(FieldFileReasons, EveryErrorNumberTheSystemKnowsIsGerman) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    std::map<std::string, int> Texts;
    for (int Error = 1; Error <= 200; ++Error) {
        const std::string English = std::strerror(Error);
        if (English.starts_with("Unknown error")) {
            EXPECT_EQ(ReasonText(Error), "Systemfehler " + std::to_string(Error));
            continue;
        }
        ExpectGermanFor(Error);
        const auto [Seen, New] = Texts.emplace(ReasonText(Error), Error);
        EXPECT_TRUE(New) << Error << " reads as " << Seen->second << " does: " << Seen->first;
    }
    // Debian 12's C library has 131.
    EXPECT_GE(Texts.size(), 131U);
}

// What a network file system reports when its server fails or is gone, as the player reads it
// when the save's writes fail with it; the old file stays.
TEST_F(FieldFiles, ASaveFailingOnTheNetworkGivesAGermanReason) {
    SKIP_WHERE_QT_MAKES_THE_FILE_CALLS();
    struct Case {
        int Error;
        const char* Name;
        std::string Text;
    };
    for (const auto& [Error, Name, Text] : std::vector<Case>{
             {EREMOTEIO, "EREMOTEIO", "Eingabe-/Ausgabefehler auf dem entfernten Rechner"},
             {EHOSTDOWN, "EHOSTDOWN", "Der Rechner ist ausgefallen"},
             {EHOSTUNREACH, "EHOSTUNREACH", "Der Rechner ist nicht erreichbar"},
             {ECONNABORTED, "ECONNABORTED", "Die Verbindung wurde abgebrochen"},
             {ECONNRESET, "ECONNRESET", "Die Verbindung wurde von der Gegenstelle zurückgesetzt"},
             {ECONNREFUSED, "ECONNREFUSED", "Die Verbindung wurde abgelehnt"},
             {ENETDOWN, "ENETDOWN", "Das Netzwerk ist ausgefallen"},
             {EPROTO, "EPROTO", "Protokollfehler"},
             {ENOBUFS, "ENOBUFS", "Kein Pufferspeicher verfügbar"},
             {ESTALE, "ESTALE", "Der Dateiverweis ist veraltet"},
         }) {
        SCOPED_TRACE(Name);
        WriteBytes(Folder / "feld.ack", "alt");
        Host.Answers = {true};
        {
            // Not the test's own output.
            const TCallInjection Fail([Error = Error](ECall Call, int Fd) {
                return Call == ECall::Write && Fd > STDERR_FILENO ? Error : 0;
            });
            EXPECT_EQ(ErrorOf([&] { SaveThroughTheButton("feld"); }), Written("feld.ack", Text));
        }
        EXPECT_EQ(ReadBytes(Folder / "feld.ack"), "alt");
    }
}

} // namespace
