// The field-file format, and files read and written: what loads, what saves, and for bad input a
// clear German error naming the file and the reason, or the partial load the rules describe;
// never a crash or a hang.

#include "FieldFileFixtures.h"
#include "ScriptedHost.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Cells are numbered from 0 to CellCount - 1 in the order the file holds them. With a FieldSize of
// 25 that makes 625 cells, and at four bytes a cell a complete file of 2500 bytes.
constexpr std::int32_t CellCount = FieldSize * FieldSize;

// The reasons as the player reads them, whatever the locale.
const std::string NoSuchFile = "Datei oder Verzeichnis nicht gefunden";
const std::string NoPermission = "Keine Berechtigung";
const std::string IsAFolder = "Ist ein Verzeichnis";
const std::string NotAFolder = "Ist kein Verzeichnis";
const std::string NoSpace = "Auf dem Gerät ist kein Speicherplatz mehr verfügbar";
const std::string NameTooLong = "Der Dateiname ist zu lang";
const std::string TooManyLinks = "Zu viele Ebenen symbolischer Links";
const std::string TooLarge = "Die Datei ist zu groß";
const std::string BadName = "Der Name enthält ungültige Zeichen";
// Saving into a folder that does not exist fails where the new file is created, with Windows'
// own reason there; Windows does not tell a file where a folder should be from no folder at all.
#ifdef _WIN32
const std::string NoSuchFolder = "Das System kann den angegebenen Pfad nicht finden";
const std::string SavedUnderAFile = NoSuchFolder;
const std::string LoadedUnderAFile = NoSuchFile;
const std::string NameTooLongToSave = "Der Dateiname oder die Erweiterung ist zu lang";
#else
// On POSIX systems a missing folder and a missing file give the same error, ENOENT, so both share
// one text. A file standing where a folder should be has an error of its own, ENOTDIR, for saving
// and loading alike.
const std::string NoSuchFolder = NoSuchFile;
const std::string SavedUnderAFile = NotAFolder;
const std::string LoadedUnderAFile = NotAFolder;
const std::string NameTooLongToSave = NameTooLong;
#endif

// Every cell's value in the test files differs from its value in the field before loading, so
// each cell shows whether it was loaded.
std::int32_t FileValue(std::int32_t Cell) {
    return Cell % 2 == 0 ? sqObstacle : sqEmpty;
}
// The exact opposite of FileValue for each cell. Both return only empty and obstacle, because a
// load skips a cell that holds anything else, and such a cell would then look as if it had not
// been loaded.
std::int32_t FieldValue(std::int32_t Cell) {
    return Cell % 2 == 0 ? sqEmpty : sqObstacle;
}

// The inverse of x * FieldSize + y. Cell 27 is x = 27 / 25 = 1 and y = 27 % 25 = 2.
TPoint CellAt(std::int32_t Cell) {
    return {Cell / FieldSize, Cell % FieldSize};
}

using TCellValue = std::int32_t (*)(std::int32_t Cell);

// Cells asks for values by coordinates; the lambda turns these back into the cell number, so that
// one function can describe a file here and a field in PrepareField.
std::string FileOf(TCellValue Value) {
    return Cells([Value](auto x, auto y) { return Value(x * FieldSize + y); });
}

// The first Size bytes of a field file; past the last cell, bytes that are no cell code.
std::string FileOfSize(std::size_t Size) {
    // Cuts a complete file short or lengthens it. A size of 100 keeps the first 25 cells; 2504
    // adds four bytes of 0x07, which make one value too many and would show if it were stored
    // anywhere.
    std::string Bytes = FileOf(FileValue);
    Bytes.resize(Size, '\x07');
    return Bytes;
}

// Has to run again before each load that WrongCell judges, because the load before it has left the
// file's values in the field. With FileValue or FieldValue given, it also chooses what the next
// save will write.
void PrepareField(TAcker& Field, TCellValue Value = FieldValue) {
    for (std::int32_t Cell = 0; Cell < CellCount; ++Cell) {
        Field.SetGridSquare(CellAt(Cell).X, CellAt(Cell).Y, Value(Cell));
    }
}

// Empty when the first Loaded cells (x-major) hold the file's values and all others the field's.
std::string WrongCell(const TAcker& Field, std::int32_t Loaded) {
    for (std::int32_t Cell = 0; Cell < CellCount; ++Cell) {
        const TPoint P = CellAt(Cell);
        // Loaded marks the border between the two patterns. With Loaded = 25 the cells with x = 0
        // must hold the file's values, and from cell 25, which is 1,0, the field's. Returning the
        // first mismatch as text lets a failed comparison with "" print the cell.
        const std::int32_t Expected = Cell < Loaded ? FileValue(Cell) : FieldValue(Cell);
        if (Field.GetGridSquare(P.X, P.Y) != Expected) {
            return "cell " + std::to_string(P.X) + "," + std::to_string(P.Y) + " holds " +
                   std::to_string(Field.GetGridSquare(P.X, P.Y));
        }
    }
    return {};
}

// What this process has read from files so far, by the kernel's count.
std::uint64_t BytesReadSoFar() {
#ifdef _WIN32
    IO_COUNTERS Counters{};
    EXPECT_TRUE(::GetProcessIoCounters(::GetCurrentProcess(), &Counters));
    return Counters.ReadTransferCount;
#else
    std::ifstream Io("/proc/self/io");
    std::string Key;
    std::uint64_t Value = 0;
    while (Io >> Key >> Value) {
        // The key is read together with its colon. This counter includes bytes served from the
        // system's file cache, so a large read shows up even when the disk was not touched.
        if (Key == "rchar:") {
            return Value;
        }
    }
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
#endif
}

// Runs Action on a thread of its own and gives up waiting after a few seconds; Unblock is then
// called so that a stuck Action can end.
std::string ErrorWithin(const std::function<void()>& Action, const std::function<void()>& Unblock) {
    // The async policy is needed: a deferred task would not start until get was called, and would
    // then block this very thread. Action is captured by reference, which holds because both ways
    // out of this function wait for the thread to finish.
    auto Done = std::async(std::launch::async, [&] { return ErrorOf(Action); });
    if (Done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        Unblock();
        // This wait has no time limit, so Unblock must really free what Action is stuck in.
        // Whatever Action returns afterwards is dropped in favour of "(blocked)", so a late
        // success still fails the test.
        Done.wait();
        return "(blocked)";
    }
    return Done.get();
}

#ifndef _WIN32
// Waits at most ten seconds for a child process, then kills it; its status as waitpid gives it.
std::optional<int> StatusOf(pid_t Child) {
    // 1000 rounds of 10 milliseconds make the ten seconds.
    for (int Wait = 0; Wait < 1000; ++Wait) {
        int Status = 0;
        const pid_t Ended = ::waitpid(Child, &Status, WNOHANG);
        // With WNOHANG, waitpid gives 0 while the child is still running, its pid once it has
        // ended and -1 on an error. An error therefore ends the loop at once, with no status. The
        // wait after the SIGKILL below reaps the child, so that no zombie is left.
        if (Ended != 0) {
            return Ended == Child ? std::optional(Status) : std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(Child, SIGKILL);
    ::waitpid(Child, nullptr, 0);
    return std::nullopt;
}

// Runs Action in a child process; as root the child first becomes the user nobody, since root
// writes into read-only places anyway. The message that Action threw, or, after a '!', why the
// child could not run it.
std::string ErrorAsUnprivileged(const std::function<void()>& Action) {
    // May be null when the process is not root. The child reads the entry only after finding that
    // it is root, and for root a null entry has already returned here.
    const passwd* const Nobody = ::getpwnam("nobody");
    if (::geteuid() == 0 && Nobody == nullptr) {
        return "!as root, and there is no user nobody to become";
    }
    std::array<int, 2> Pipe{};
    if (::pipe(Pipe.data()) != 0) {
        return std::string("!no pipe: ") + std::strerror(errno);
    }
    // The child works on a copy of the memory, so what Action changes in a host or a field never
    // reaches the parent; only the file system and the pipe carry results back. It leaves through
    // _exit, so neither the remaining tests nor the cleanup of static objects run a second time.
    const pid_t Child = ::fork();
    if (Child == 0) {
        std::string Result;
        // The order matters: the supplementary groups go first, then the group, then the user.
        // After setuid the process is no longer root and could not change its groups any more, so
        // it would keep root's.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody->pw_gid) != 0 ||
                                 ::setuid(Nobody->pw_uid) != 0)) {
            Result =
                std::string("!as root, and root cannot become nobody: ") + std::strerror(errno);
        } else {
            Result = ErrorOf(Action);
        }
        // A single write may take fewer bytes than it is given, so the loop goes on from where the
        // last one stopped. If a write fails, the parent gets the part sent so far.
        for (std::size_t Sent = 0; Sent < Result.size();) {
            const ssize_t Count = ::write(Pipe[1], Result.data() + Sent, Result.size() - Sent);
            if (Count <= 0) {
                break;
            }
            Sent += static_cast<std::size_t>(Count);
        }
        ::_exit(0);
    }
    ::close(Pipe[1]);
    if (Child < 0) {
        ::close(Pipe[0]);
        return std::string("!no child process: ") + std::strerror(errno);
    }
    // A child that hangs is ended by StatusOf, which ends its pipe too.
    std::string Result;
    std::array<char, 4096> Buffer{};
    pollfd Readable{Pipe[0], POLLIN, 0};
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < Deadline && ::poll(&Readable, 1, 100) >= 0) {
        // Nothing arrived within the 100 milliseconds of this poll. Going round again checks the
        // deadline, so a silent child cannot hold the parent here for longer than about ten
        // seconds.
        if (Readable.revents == 0) {
            continue;
        }
        const ssize_t Count = ::read(Pipe[0], Buffer.data(), Buffer.size());
        // Zero is the end of the pipe, which comes only once every writing end is closed. That is
        // why the parent has closed its own copy above; otherwise it would wait for itself until
        // the deadline.
        if (Count <= 0) {
            break;
        }
        Result.append(Buffer.data(), static_cast<std::size_t>(Count));
    }
    ::close(Pipe[0]);
    const std::optional<int> Status = StatusOf(Child);
    // The text counts only if the child reached its _exit(0). If it crashed, was killed or could
    // not be waited for, what it had sent may be incomplete and is thrown away.
    return Status && WIFEXITED(*Status) && WEXITSTATUS(*Status) == 0 ? Result
                                                                     : "(the child process died)";
}

// Caps the size of any file this process writes, so a save fails half-way as on a full disk,
// even for root.
class TFileSizeLimit {
public:
    // Passing the limit raises SIGXFSZ, which by default kills the process. The signal is
    // therefore ignored before the limit is lowered, and a write past the limit then fails with
    // EFBIG, the error whose German text is TooLarge.
    explicit TFileSizeLimit(rlim_t Bytes) {
        ::getrlimit(RLIMIT_FSIZE, &Old);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit Capped = Old;
        // Only the soft limit is lowered. An ordinary user may raise it again up to the hard
        // limit, which the destructor relies on; a lowered hard limit could not be undone without
        // privileges.
        Capped.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &Capped);
    }
    // Undone in the reverse order: the old limit is back before the signal can kill again. The
    // limit holds for the whole process, so an object should live no longer than the one save it
    // is meant for.
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }
    // A copy would restore the old limit and handler twice, the first time while the other object
    // still counts on its cap.
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit Old{};
    void (*OldHandler)(int) = nullptr;
};

// What one fsync synced, and what the watched name held at that moment (inode 0: nothing).
struct TSync {
    // Taken at the moment of the sync, because size and mode may change afterwards. The tests
    // compare exactly these early values with the finished file.
    struct stat Synced;
    ino_t UnderName;
};

// Guards the two variables below. They are global because fsync receives nothing but a file
// descriptor and has no other way to find the spy; a null SyncsSeen means that nobody is
// recording.
std::mutex SyncLock;
std::vector<TSync>* SyncsSeen = nullptr;
std::string SyncWatched;

// Records every fsync of this process while it lives.
class TSyncSpy {
public:
    // There can be one spy at a time: a second would take over the recording, and the end of
    // either would stop it. Watched is the path that each fsync looks up, so give the name the
    // save is to put in place.
    explicit TSyncSpy(const std::string& Watched) {
        const std::lock_guard Lock(SyncLock);
        SyncsSeen = &Syncs;
        SyncWatched = Watched;
    }
    // Taking the lock lets an fsync that is just recording on another thread finish its entry
    // before the vector goes away.
    ~TSyncSpy() {
        const std::lock_guard Lock(SyncLock);
        SyncsSeen = nullptr;
    }
    // SyncsSeen points into this object, so a copy would stay empty while the original went on
    // recording.
    TSyncSpy(const TSyncSpy&) = delete;
    TSyncSpy& operator=(const TSyncSpy&) = delete;

    std::vector<TSync> Syncs;
};
#endif

// The field starts prepared for the loading tests; the host saves and loads through the buttons.
struct FieldFiles : ::testing::Test {
    FieldFiles() { PrepareField(Host.Acker); }

    // Takes a complete path as it stands, so that devices such as /dev/zero can be tried too.
    // SaveThroughTheButton differs: it takes a name inside the test's folder, usually without the
    // extension, which the save appends.
    void LoadThroughTheButton(const std::string& Name) {
        Host.OpenNames.push_back(Name);
        Host.Button5Click();
    }
    void SaveThroughTheButton(const std::string& Chosen) {
        Host.SaveNames.push_back(Folder.PathOf(Chosen));
        Host.Button3Click();
    }
    // The text expected when the target cannot be opened or created. Name includes the extension,
    // because the error shows the name really used. Messages about saving put the path in quotes;
    // those about loading do not.
    std::string Created(const std::string& Name, const std::string& Reason) const {
        return "Datei \"" + Folder.Shown(Name) + "\" kann nicht erstellt werden. " + Reason;
    }
    // The text expected when the target could be opened but the bytes could not all be written, as
    // on a full device or at the file size limit.
    std::string Written(const std::string& Name, const std::string& Reason) const {
        return "Datei \"" + Folder.Shown(Name) + "\" kann nicht geschrieben werden. " + Reason;
    }

    TTempFolder Folder;
    TScriptedHost Host;
};

using FieldFileErrors = FieldFiles;

TEST(FieldFileFormat, CornerObstaclesGiveTheKnownBytes) {
    TAcker Field;
    Field.SetxCount(FieldSize);
    Field.SetyCount(FieldSize);
    Field.SetGridSquare(0, 0, sqObstacle);
    Field.SetGridSquare(24, 24, sqObstacle);
    std::ostringstream Out;
    WriteField(Field, Out);
    std::string Expected(FieldFileSize, '\0');
    Expected[0] = '\x03';
    // The last cell is 24 * 25 + 24 = 624, and its four bytes start at 2496, which is 2500 - 4. An
    // obstacle is the number 3, stored with its low byte first.
    Expected[FieldFileSize - 4] = '\x03';
    EXPECT_EQ(Out.str(), Expected);
}

TEST(FieldFileFormat, CellsAreXMajorLittleEndianAndMarksAreWrittenAsEmpty) {
    TAcker Field;
    // A field that is not square shows that the step from one x to the next is the y count. Cell
    // 2,0 is number 2 * 3 + 0 = 6 and starts at byte 24; cell 3,2 is number 3 * 3 + 2 = 11 and
    // starts at byte 44. Twelve cells make 48 bytes.
    Field.SetxCount(4);
    Field.SetyCount(3);
    Field.SetGridSquare(2, 0, sqObstacle);
    Field.SetGridSquare(3, 2, sqObstacle);
    // These four cells hold neither empty nor obstacle: three are marks of the game and one is a
    // value without a meaning. All four must come out as zeros.
    Field.SetGridSquare(0, 1, sqSnake);
    Field.SetGridSquare(1, 0, sqFood);
    Field.SetGridSquare(1, 1, sqHead);
    Field.SetGridSquare(2, 1, 7);
    std::ostringstream Out;
    WriteField(Field, Out);
    std::string Expected(48, '\0');
    Expected[24] = '\x03';
    Expected[44] = '\x03';
    EXPECT_EQ(Out.str(), Expected);
    EXPECT_EQ(Field.GetGridSquare(1, 0), sqFood) << "writing leaves the field alone";
    EXPECT_EQ(Field.GetGridSquare(2, 1), 7);

    // The snake mark has to go, or the read below would skip this cell and the -1 could not
    // arrive.
    Field.SetGridSquare(0, 1, sqEmpty);
    // The length is given because the text contains zero bytes, and without it the string would
    // end at the first one. 23 bytes are five whole cells and three bytes of a sixth.
    std::istringstream In(std::string("\x04\x03\x02\x01"
                                      "\xFF\xFF\xFF\xFF"
                                      "\x03\0\0\0"
                                      "\x05\0\0\0"
                                      "\x05\0\0\0"
                                      "\x06\0\0",
                                      23));
    ReadField(Field, In);
    // The bytes 04 03 02 01 with the lowest first make 0x01020304. The next cell, four bytes of
    // FF, checks that values are signed.
    EXPECT_EQ(Field.GetGridSquare(0, 0), 0x01020304);
    EXPECT_EQ(Field.GetGridSquare(0, 1), -1);
    EXPECT_EQ(Field.GetGridSquare(0, 2), sqObstacle);
    // The fourth and fifth values belong to 1,0 and 1,1. They are read and dropped, not handed to
    // the next cell that could take one, so the cells after a mark stay in step with the file.
    EXPECT_EQ(Field.GetGridSquare(1, 0), sqFood) << "marks skip their value";
    EXPECT_EQ(Field.GetGridSquare(1, 1), sqHead);
    EXPECT_EQ(Field.GetGridSquare(1, 2), sqEmpty) << "three bytes are no cell";
    EXPECT_EQ(Field.GetGridSquare(2, 0), sqObstacle) << "past the end, cells keep their value";
}

TEST(FieldFileFormat, NameRule) {
    struct Case {
        const char* Chosen;
        const char* Saved;
    };
    // Only the end of the file name counts, compared without regard to case. A .ack in the middle
    // of the name or in a folder's name does not stop the extension from being added, and a
    // closing dot is kept, which gives two dots in "feld..ack".
    for (const auto& [Chosen, Saved] :
         {Case{"feld", "feld.ack"}, Case{"feld.txt", "feld.txt.ack"}, Case{"Feld.ACK", "Feld.ACK"},
          Case{"/home/a/feld.aCk", "/home/a/feld.aCk"}, Case{"feld.ack.txt", "feld.ack.txt.ack"},
          Case{"feld.acks", "feld.acks.ack"}, Case{"feld.", "feld..ack"},
          Case{"/tmp/dir.d/feld", "/tmp/dir.d/feld.ack"},
          Case{"/tmp/x.ack/feld", "/tmp/x.ack/feld.ack"}, Case{"../feld", "../feld.ack"}}) {
        EXPECT_EQ(WithAckExtension(Chosen), Saved) << Chosen;
    }
}

TEST_F(FieldFiles, ShortAndLongFilesLoadTheCellsTheyCover) {
    struct Case {
        const char* What;
        std::size_t Size;
        // The size divided by four, rounded down and at most CellCount: 3 bytes give 0 cells, 100
        // give 25, and 2504 would give 626 but stop at 625.
        std::int32_t Loaded;
    };
    for (const auto& [What, Size, Loaded] : {
             Case{"empty", 0, 0},
             Case{"1 byte", 1, 0},
             Case{"3 bytes", 3, 0},
             Case{"100 bytes: column 0", 100, 25},
             Case{"2500 bytes: the whole field", 2500, CellCount},
             Case{"2504 bytes: the rest is ignored", 2504, CellCount},
         }) {
        SCOPED_TRACE(What);
        WriteBytes(Folder / "feld.ack", FileOfSize(Size));

        // Each file is loaded twice, once straight into a bare field and once through the host's
        // button, so that a fault in the button's path can be told from one in the reader.
        TAcker Field;
        Field.SetxCount(FieldSize);
        Field.SetyCount(FieldSize);
        PrepareField(Field);
        LoadFieldFile(Field, Folder.PathOf("feld.ack"));
        EXPECT_EQ(WrongCell(Field, Loaded), "");

        PrepareField(Host.Acker);
        // One load means one repaint, even for the empty file that changes no cell. The count is
        // compared with its value just before, because it keeps growing over the rounds.
        const int Paints = Host.Paints;
        LoadThroughTheButton(Folder.PathOf("feld.ack"));
        EXPECT_EQ(WrongCell(Host.Acker, Loaded), "");
        EXPECT_EQ(Host.Paints, Paints + 1);
    }
}

TEST_F(FieldFiles, FiftyMegabytesAreReadOnlyAsFarAsTheCellsGo) {
    WriteBytes(Folder / "gross.ack", FileOfSize(2504));
    // Lengthens the file to 52,428,800 bytes with zeros, without this test having to write them.
    // The field data at the start stays as it is.
    fs::resize_file(Folder / "gross.ack", 50U << 20U);
    const std::uint64_t ReadBefore = BytesReadSoFar();
    const auto Start = std::chrono::steady_clock::now();
    LoadThroughTheButton(Folder.PathOf("gross.ack"));
    const auto Took = std::chrono::steady_clock::now() - Start;
    EXPECT_EQ(WrongCell(Host.Acker, CellCount), "");
    // 65,536 bytes leave room for stream buffers and for reading the counter itself, yet are 800
    // times less than the file.
    EXPECT_LT(BytesReadSoFar() - ReadBefore, 64U << 10U) << "bytes read";
    EXPECT_LT(Took, std::chrono::milliseconds(500));
}

TEST_F(FieldFiles, AnyValueIsStoredAndThenKeptByTheNextLoad) {
    WriteBytes(
        Folder / "fremd.ack",
        Cells([](auto, auto y) { return y == 0 ? -1 : (y == 1 ? 7 : INT_MAX); }, 1).substr(0, 12));
    // Cell 0 is normally empty in a prepared field. As an obstacle it shows that obstacles are
    // overwritten too, while cell 2 remains the example of an empty one.
    Host.Acker.SetGridSquare(0, 0, sqObstacle);
    LoadThroughTheButton(Folder.PathOf("fremd.ack"));
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 0), -1);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 1), 7);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 2), INT_MAX);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 3), FieldValue(3));

    // Only empty and obstacle cells take a value; these three are neither now.
    WriteBytes(Folder / "voll.ack", FileOfSize(2500));
    LoadThroughTheButton(Folder.PathOf("voll.ack"));
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 0), -1);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 1), 7);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 2), INT_MAX);
    // This cell was past the end of the first file and is still an obstacle, so it takes the new
    // value. It also shows that the three values dropped before it did not shift the rest.
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 3), FileValue(3));
    EXPECT_EQ(Host.Acker.GetGridSquare(24, 24), FileValue(CellCount - 1));
}

TEST_F(FieldFiles, NameWithSpacesUmlautsAndALeadingDashSavesAndLoads) {
    const std::string Name = "-mein Feld mit Ä, ö und ß";
    SaveThroughTheButton(Name);
    ASSERT_TRUE(fs::is_regular_file(Folder / (Name + ".ack")));
    EXPECT_EQ(fs::file_size(Folder / (Name + ".ack")), 2500U);

    Host.Button4Click();
    LoadThroughTheButton(Folder.PathOf(Name + ".ack"));
    // WrongCell does not fit here, because it expects FileValue in loaded cells. This file was
    // saved from the prepared field and so must bring back FieldValue.
    for (std::int32_t Cell = 0; Cell < CellCount; ++Cell) {
        EXPECT_EQ(Host.Acker.GetGridSquare(CellAt(Cell).X, CellAt(Cell).Y), FieldValue(Cell))
            << "cell " << Cell;
    }
}

TEST_F(FieldFiles, NamesUpToTheLongestAreCreatedReplacedAndLoaded) {
    // 249 to 255 bytes, the longest a name may have, and 255 bytes with two-byte letters.
    std::vector<std::string> Names;
    // At 255 bytes there is no room for even one more, so a temporary file whose name was the
    // final name with something appended could not be created.
    for (std::size_t Size = 249; Size <= 255; ++Size) {
        Names.push_back(std::string(Size - 4, 'x') + ".ack");
    }
    // The three umlauts take two bytes each in UTF-8: 245 + 6 + 4 = 255 bytes, although there are
    // only 252 letters. The limit counts bytes.
    Names.push_back(std::string(245, 'x') + "äöü.ack");
    for (const std::string& Name : Names) {
        SCOPED_TRACE(Name.size());
        // The save appends the extension again, so it is the completed name that reaches the
        // length under test.
        const std::string Chosen = Name.substr(0, Name.size() - 4);
        PrepareField(Host.Acker);
        SaveThroughTheButton(Chosen);
        EXPECT_EQ(ReadBytes(Folder / Name), FileOf(FieldValue));

        // The field changes before each save, so the file's content tells which save wrote it.
        // Without that, a replacement that did nothing would look like a success.
        PrepareField(Host.Acker, FileValue);
        // The file exists by now, so the overwrite question comes and needs an answer. The first
        // save of the round created the file and was not asked about it.
        Host.Answers = {true};
        SaveThroughTheButton(Chosen);
        EXPECT_EQ(ReadBytes(Folder / Name), FileOf(FileValue)) << "replaced";

#ifndef _WIN32
        PrepareField(Host.Acker);
        Host.Answers = {true};
        {
            // The file needs 2500 bytes, so writing stops part of the way. The braces lift the
            // limit again before the file is read and the results are reported.
            const TFileSizeLimit Limit(1000);
            EXPECT_EQ(ErrorOf([&] { SaveThroughTheButton(Chosen); }), Written(Name, TooLarge));
        }
        EXPECT_EQ(ReadBytes(Folder / Name), FileOf(FileValue))
            << "a failed replacement keeps the old file";
#endif
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{Name}) << "no temporary is left behind";

        LoadThroughTheButton(Folder.PathOf(Name));
        EXPECT_EQ(WrongCell(Host.Acker, CellCount), "");
        // Each round must start with an empty folder; the check for leftovers expects exactly one
        // name.
        fs::remove(Folder / Name);
    }
}

#ifndef _WIN32
TEST_F(FieldFiles, ReplacingKeepsTheLinksAndThePermissions) {
    const auto Private = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    WriteBytes(Folder / "echt.ack", "alt");
    fs::permissions(Folder / "echt.ack", Private);
    fs::create_symlink("echt.ack", Folder / "link.ack");
    // A link whose target does not exist yet. Saving through it must create the target and leave
    // the link in place, not put a file where the link was.
    fs::create_symlink("fehlt.ack", Folder / "lose.ack");
    SaveFieldFile(Host.Acker, Folder.PathOf("link.ack"));
    SaveFieldFile(Host.Acker, Folder.PathOf("lose.ack"));
    EXPECT_TRUE(fs::is_symlink(Folder / "link.ack"));
    EXPECT_TRUE(fs::is_symlink(Folder / "lose.ack"));
    EXPECT_EQ(ReadBytes(Folder / "echt.ack"), FileOf(FieldValue));
    EXPECT_EQ(ReadBytes(Folder / "fehlt.ack"), FileOf(FieldValue)) << "a dangling link's file";
    // The old file was readable by its owner and group only. A replacement built as a new file
    // would lose that mode unless the save carried it over.
    EXPECT_EQ(fs::status(Folder / "echt.ack").permissions(), Private);
    EXPECT_EQ(Folder.Names(),
              (std::vector<std::string>{"echt.ack", "fehlt.ack", "link.ack", "lose.ack"}));
}

// The temporary is readable by its owner only until it is complete; then a replaced file keeps
// its permissions without the set-user-ID, set-group-ID and sticky bits, and a new one follows
// the umask.
TEST_F(FieldFiles, TheSavedFileGetsItsModeWhenComplete) {
    struct Case {
        const char* What;
        mode_t Umask;
        std::optional<mode_t> Before; // none: a new file
        // A new file gets 0666 without the bits of the umask: 0666 under 022 is 0644. A replaced
        // file keeps its lower nine bits whatever the umask, so 01666 becomes 0666 even under 077.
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
            // The mode is set by chmod after writing, because chmod ignores the umask and because
            // a write may itself clear the set-user-ID and set-group-ID bits.
            ASSERT_EQ(::chmod(Name.c_str(), *Before), 0) << std::strerror(errno);
            struct stat Old {};
            ASSERT_EQ(::stat(Name.c_str(), &Old), 0);
            // Some systems accept the chmod but silently drop a special bit. The case would then
            // pass without testing anything, so the mode is read back first.
            ASSERT_EQ(Old.st_mode & 07777, *Before) << "the old mode could not be set";
        }
        // The umask belongs to the whole process. ErrorOf turns a failed save into text, so the
        // line that restores it is reached before any assertion can leave the test.
        const mode_t Restored = ::umask(Umask);
        std::vector<TSync> Syncs;
        {
            TSyncSpy Spy(Name);
            EXPECT_EQ(ErrorOf([&] { SaveFieldFile(Host.Acker, Name); }), "(no error)");
            // Copied out because the spy's own list ends with the block.
            Syncs = Spy.Syncs;
        }
        ::umask(Restored);
        struct stat Saved {};
        ASSERT_EQ(::stat(Name.c_str(), &Saved), 0);
        EXPECT_EQ(Saved.st_mode & 07777, After) << std::oct << (Saved.st_mode & 07777);
        EXPECT_EQ(ReadBytes(Name), FileOf(FieldValue));
#ifdef WURMBAHN_POSIX_FILE_IO
        // Looks for the sync of the very file that now has the name; its inode number stays the
        // same through a rename. If the mode was still 0600 at that sync, nobody but the owner
        // could read the file before it was complete.
        const auto File = std::ranges::find_if(
            Syncs, [&](const TSync& Sync) { return Sync.Synced.st_ino == Saved.st_ino; });
        ASSERT_NE(File, Syncs.end()) << "the file was never synced";
        EXPECT_EQ(File->Synced.st_mode & 07777, 0600U)
            << "complete but not yet in place: " << std::oct << (File->Synced.st_mode & 07777);
#endif
    }
}

// The file is on the disk before it takes the name, and its folder after, so that a power cut
// after the save keeps the new file whole.
TEST_F(FieldFiles, TheFileIsSyncedBeforeTheRenameAndTheFolderAfter) {
#ifndef WURMBAHN_POSIX_FILE_IO
    GTEST_SKIP() << "Qt's portable file access syncs neither files nor folders";
#endif
    const std::string Name = Folder.PathOf("feld.ack");
    for (const bool Replacing : {false, true}) {
        SCOPED_TRACE(Replacing ? "replacing a file" : "a new file");
        if (Replacing) {
            WriteBytes(Name, "alt");
        }
        // Created after the old file is written, and anew in each round, so the list holds only
        // the syncs of this one save.
        TSyncSpy Spy(Name);
        SaveFieldFile(Host.Acker, Name);
        struct stat Saved {};
        struct stat OfFolder {};
        ASSERT_EQ(::stat(Name.c_str(), &Saved), 0);
        ASSERT_EQ(::stat(Folder.Path.c_str(), &OfFolder), 0);
        // At least two syncs are needed for the comparison of the first with the last: the file
        // must come first and the folder last.
        ASSERT_GE(Spy.Syncs.size(), 2U);
        const TSync& File = Spy.Syncs.front();
        EXPECT_EQ(File.Synced.st_ino, Saved.st_ino);
        EXPECT_EQ(File.Synced.st_size, static_cast<off_t>(FieldFileSize)) << "synced complete";
        // At this moment the name leads to nothing (0) for a new file, or to the old file's inode
        // when replacing. Either way it must not be the saved file yet.
        EXPECT_NE(File.UnderName, Saved.st_ino) << "synced before it had the name";
        const TSync& OfTheRename = Spy.Syncs.back();
        EXPECT_TRUE(S_ISDIR(OfTheRename.Synced.st_mode));
        EXPECT_EQ(OfTheRename.Synced.st_ino, OfFolder.st_ino);
        EXPECT_EQ(OfTheRename.Synced.st_dev, OfFolder.st_dev);
        // By the last sync the name already leads to the new file. A folder synced before the
        // rename would not have put the new entry on the disk.
        EXPECT_EQ(OfTheRename.UnderName, Saved.st_ino) << "the folder synced after the rename";
    }
}

// Killed by the file size limit's signal while it writes, a save leaves the old file and nothing
// else, whether it was replacing that file or creating another. Qt's portable file access writes
// into a temporary with a name, which is left, but readable by its owner only.
TEST_F(FieldFiles, ASaveKilledWhileWritingLeavesOnlyTheOldFile) {
    const std::string Old = "alte Feld-Datei";
    for (const char* Name : {"alt.ack", "neu.ack"}) {
        SCOPED_TRACE(Name);
        // Written again in each round. When the save goes to "neu.ack", this file must survive
        // merely as a neighbour.
        WriteBytes(Folder / "alt.ack", Old);
        const pid_t Child = ::fork();
        if (Child == 0) {
            const rlimit NoCore{0, 0};
            // 1024 bytes are fewer than the 2500 of a field file, so the signal arrives in the
            // middle of writing. The child never lives on, so unlike in TFileSizeLimit the hard
            // limit can go down as well.
            const rlimit Capped{1024, 1024};
            ::setrlimit(RLIMIT_CORE, &NoCore);
            ::setrlimit(RLIMIT_FSIZE, &Capped);
            // An ignored signal is inherited across fork, and the save would then report an error
            // instead of being killed. The default action makes sure the child dies.
            std::signal(SIGXFSZ, SIG_DFL);
            ErrorOf([&] { SaveFieldFile(Host.Acker, Folder.PathOf(Name)); });
            ::_exit(0);
        }
        ASSERT_GT(Child, 0) << std::strerror(errno);
        const std::optional<int> Status = StatusOf(Child);
        ASSERT_TRUE(Status) << "the child did not end";
        EXPECT_TRUE(WIFSIGNALED(*Status) && WTERMSIG(*Status) == SIGXFSZ) << "status " << *Status;
        EXPECT_EQ(ReadBytes(Folder / "alt.ack"), Old);
#ifdef WURMBAHN_POSIX_FILE_IO
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{"alt.ack"});
#else
        ASSERT_EQ(Folder.Names().size(), 2U);
        for (const std::string& Left : Folder.Names()) {
            if (Left != "alt.ack") {
                EXPECT_EQ(fs::status(Folder / Left).permissions(),
                          fs::perms::owner_read | fs::perms::owner_write)
                    << Left;
                // Removed so that the next round again finds exactly two files.
                fs::remove(Folder / Left);
            }
        }
#endif
    }
}

// A name is the system's bytes: one that is no valid UTF-8, given or at the end of a link, is
// replaced and loaded like any other. Qt holds names in UTF-16, so through it such a name given
// directly is refused with the German error naming the file.
TEST_F(FieldFiles, NamesThatAreNoUtf8AreSavedAndLoaded) {
#ifdef WURMBAHN_POSIX_FILE_IO
    constexpr bool QtPath = false;
#else
    constexpr bool QtPath = true;
#endif
    // The names of the links are plain; only their targets hold the odd bytes. Opening by the
    // link's name therefore works even where names pass through UTF-16, and these two cases are
    // never refused.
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
        // The target of the loose link must not exist beforehand, since the case is about the save
        // creating it.
        if (Name != "lose.ack") {
            WriteBytes(Folder / File, "alt");
        }
        PrepareField(Host.Acker, FileValue);
        Host.Answers = {true};
        // The lambda gets a copy under the same name because Name is a structured binding, which
        // not every compiler lets a lambda capture by reference.
        EXPECT_EQ(ErrorOf([&, Name = Name] { SaveThroughTheButton(Name); }),
                  Refused ? Created(Name, BadName) : "(no error)");
        EXPECT_EQ(ReadBytes(Folder / File), Refused ? "alt" : FileOf(FileValue));

        PrepareField(Host.Acker);
        EXPECT_EQ(ErrorOf([&, Name = Name] { LoadThroughTheButton(Folder.PathOf(Name)); }),
                  Refused
                      ? "Datei " + Folder.Shown(Name) + " kann nicht geöffnet werden. " + BadName
                      : "(no error)");
        // With Loaded = 0 the check demands that a refused load left the whole field as it was.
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
    // The reader has to be there before the save, because opening a FIFO for writing waits or
    // fails without one. O_NONBLOCK lets this open return although nobody is writing yet.
    const int Reader = ::open(Folder.PathOf("rohr.ack").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(Reader, 0) << std::strerror(errno);
    Host.Answers = {true, true};
    SaveThroughTheButton("null");
    SaveThroughTheButton("rohr");
    // The direct call writes to the same device without asking, so the count of questions stays at
    // the two from the button.
    EXPECT_NO_THROW(SaveFieldFile(Host.Acker, "/dev/null"));
    EXPECT_EQ(Host.Questions.size(), 2U) << "both exist, so the player is asked first";

    // One byte more than a field file, so that surplus data would show up in the comparison. The
    // 2500 bytes fit into the pipe's buffer, so the save can finish before anyone reads.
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
#endif

TEST_F(FieldFileErrors, FailedSavesNameTheFileAndTheReasonAndKeepTheOldOne) {
    Host.Draw({"#"});
    const std::string Old = "alte Feld-Datei";
    WriteBytes(Folder / "alt.ack", Old);
    fs::create_directory(Folder / "ordner.ack");
    // A file inside the folder shows whether the failed save touched the folder's content.
    WriteBytes(Folder / "ordner.ack" / "drin", Old);
#ifndef _WIN32
    fs::create_symlink("/dev/full", Folder / "voll.ack");
    fs::create_symlink("schleife.ack", Folder / "schleife.ack");
#endif
    // 256 bytes with the extension are one more than a file name may have.
    const std::string TooLong = std::string(252, 'x');
    struct Case {
        const char* What;
        std::function<void()> Save;
        std::string Error;
        bool Asked; // whether the overwrite question came first
    };
    for (const auto& [What, Save, Error, Asked] : {
             Case{"a name that is a folder", [&] { SaveThroughTheButton("ordner"); },
                  Created("ordner.ack", IsAFolder), false},
             Case{"a folder that does not exist", [&] { SaveThroughTheButton("fehlt/feld"); },
                  Created("fehlt/feld.ack", NoSuchFolder), false},
             Case{"a file where a folder should be", [&] { SaveThroughTheButton("alt.ack/feld"); },
                  Created("alt.ack/feld.ack", SavedUnderAFile), false},
             Case{"a name one byte too long", [&] { SaveThroughTheButton(TooLong); },
                  Created(TooLong + ".ack", NameTooLongToSave), false},
#ifndef _WIN32
             Case{"a link to itself", [&] { SaveThroughTheButton("schleife"); },
                  Created("schleife.ack", TooManyLinks), false},
             Case{"a link to a full device", [&] { SaveThroughTheButton("voll"); },
                  Written("voll.ack", NoSpace), true},
             // Straight to the writer: the button would append ".ack" and create a file in /dev.
             Case{"a full device", [&] { SaveFieldFile(Host.Acker, "/dev/full"); },
                  "Datei \"/dev/full\" kann nicht geschrieben werden. " + NoSpace, false},
             Case{"a disk that fills up half-way",
                  [&] {
                      // Lives inside the lambda, so the limit is lifted as soon as the save throws
                      // and does not hinder the checks that follow.
                      const TFileSizeLimit Limit(1000);
                      SaveThroughTheButton("alt");
                  },
                  Written("alt.ack", TooLarge), true},
#endif
         }) {
        SCOPED_TRACE(What);
        // Set anew for each case: a save that fails before the overwrite question leaves its
        // answer unused, and it must not pile up for the next one.
        Host.Answers = {true};
        const std::size_t Questions = Host.Questions.size();
        EXPECT_EQ(ErrorOf(Save), Error);
        // Counts only this case's question. Targets that cannot be opened at all fail before the
        // player is asked; the ones that fail while writing come after a yes.
        EXPECT_EQ(Host.Questions.size(), Questions + (Asked ? 1U : 0U));
    }
    EXPECT_EQ(ReadBytes(Folder / "alt.ack"), Old);
    EXPECT_EQ(ReadBytes(Folder / "ordner.ack" / "drin"), Old);
#ifdef _WIN32
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"alt.ack", "ordner.ack"}))
        << "nothing half-written is left";
#else
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "the device node stays";
    EXPECT_TRUE(fs::is_symlink(Folder / "schleife.ack"));
    EXPECT_EQ(Folder.Names(),
              (std::vector<std::string>{"alt.ack", "ordner.ack", "schleife.ack", "voll.ack"}))
        << "nothing half-written is left";
#endif
}

#ifndef _WIN32
TEST_F(FieldFileErrors, AFifoWithoutAReaderIsRefusedAtOnce) {
#ifndef WURMBAHN_POSIX_FILE_IO
    GTEST_SKIP() << "Qt's portable file access opens a FIFO in the way that waits for a reader";
#endif
    ASSERT_EQ(::mkfifo(Folder.PathOf("rohr.ack").c_str(), 0600), 0) << std::strerror(errno);
    // Stays -1 unless the save blocks. In that case the unblocking function opens the reading end,
    // which frees a writer waiting in open, and the result becomes "(blocked)" instead of the
    // expected error.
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

TEST_F(FieldFileErrors, ReadOnlyPlacesKeepTheOldFile) {
    const std::string Old = "alte Feld-Datei";
    const auto ReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // The modes cover group and others as well, because under root the child saves as the user
    // nobody, who does not own these files.
    const auto Writable =
        ReadOnly | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // A folder needs this permission for the names in it to be looked up. With it the existing
    // file is found, and what fails is the saving alone.
    const auto Searchable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    struct Case {
        const char* What;
        fs::perms FolderMode;
        fs::perms FileMode;
        std::string Name;
    };
    for (const auto& [What, FolderMode, FileMode, Name] : {
             Case{"a new name in a read-only folder", ReadOnly | Searchable, ReadOnly, "neu"},
             Case{"a file in a read-only folder", ReadOnly | Searchable, Writable, "alt"},
             Case{"a read-only file in a writable folder", fs::perms::all, ReadOnly, "alt"},
         }) {
        SCOPED_TRACE(What);
        WriteBytes(Folder / "alt.ack", Old);
        // In a writable folder a rename could replace even a read-only file, and in a read-only
        // folder a writable file could be overwritten in place. The save must do neither: both
        // cases end in the same refusal with the old content kept.
        fs::permissions(Folder / "alt.ack", FileMode);
        fs::permissions(Folder.Path, FolderMode);
        const std::string Error = ErrorAsUnprivileged([&, Name = Name] {
            // Set inside the child, where the click happens; the parent's host never sees the
            // answer used.
            Host.Answers = {true};
            SaveThroughTheButton(Name);
        });
        // Given back before the test can be skipped or go into the next round, since both need to
        // write to the folder or clear it.
        fs::permissions(Folder.Path, fs::perms::owner_all);
        if (Error.starts_with('!')) {
            GTEST_SKIP() << Error.substr(1);
        }
        EXPECT_EQ(Error, Created(Name + ".ack", NoPermission));
        EXPECT_EQ(ReadBytes(Folder / "alt.ack"), Old);
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{"alt.ack"});
    }
}
#endif

TEST_F(FieldFileErrors, TheErrorNamesTheFullPathOfARelativeName) {
    const fs::path Before = fs::current_path();
    fs::current_path(Folder.Path);
    const std::string Error = ErrorOf([&] {
        // Given to the host directly, because SaveThroughTheButton would put the folder's path in
        // front. The expected error shows the way through ".." shortened, so "fehlt/../fehlt/feld"
        // appears as "fehlt/feld.ack" below the current folder.
        Host.SaveNames.push_back("fehlt/../fehlt/feld");
        Host.Button3Click();
    });
    // The current folder belongs to the whole process. ErrorOf catches the error of the save, so
    // this line is reached and later tests start from where they expect to.
    fs::current_path(Before);
    EXPECT_EQ(Error, Created("fehlt/feld.ack", NoSuchFolder));
}

TEST_F(FieldFileErrors, WhatIsNoFieldFileIsRefusedWithoutBlocking) {
    fs::create_directory(Folder / "ordner.ack");
    // A complete field file, so that the path leading through it fails because of its place and
    // not because of its content.
    WriteBytes(Folder / "datei.ack", FileOfSize(FieldFileSize));
#ifdef _WIN32
    const auto GiveTheFifoAWriter = [] {
    };
#else
    fs::create_symlink("schleife.ack", Folder / "schleife.ack");
    ASSERT_EQ(::mkfifo(Folder.PathOf("rohr.ack").c_str(), 0600), 0) << std::strerror(errno);
    // Opening the writing end frees a load stuck waiting for a writer, and closing it at once
    // gives that load the end of the file. If nobody is reading, O_NONBLOCK makes the open fail
    // instead of waiting as well.
    const auto GiveTheFifoAWriter = [&] {
        ::close(::open(Folder.PathOf("rohr.ack").c_str(), O_WRONLY | O_NONBLOCK));
    };
#endif
    const auto Refused = [&](const std::string& Shown, const std::string& Reason) {
        return "Datei " + Shown + " kann nicht geöffnet werden. " + Reason;
    };
    struct Case {
        const char* What;
        std::string Name;
        std::string Error;
        // The button loads only a file that exists; for a missing one it does nothing.
        std::string ButtonError;
    };
    for (const auto& [What, Name, Error, ButtonError] : {
             Case{"a folder", Folder.PathOf("ordner.ack"),
                  Refused(Folder.Shown("ordner.ack"), IsAFolder),
                  Refused(Folder.Shown("ordner.ack"), IsAFolder)},
#ifndef _WIN32
             Case{"a FIFO", Folder.PathOf("rohr.ack"),
                  Refused(Folder.Shown("rohr.ack"), "Keine reguläre Datei"),
                  Refused(Folder.Shown("rohr.ack"), "Keine reguläre Datei")},
             Case{"a device", "/dev/zero", Refused("/dev/zero", "Keine reguläre Datei"),
                  Refused("/dev/zero", "Keine reguläre Datei")},
#endif
             Case{"a file that does not exist", Folder.PathOf("gibtsnicht.ack"),
                  Refused(Folder.Shown("gibtsnicht.ack"), NoSuchFile), "(no error)"},
             Case{"a folder that does not exist", Folder.PathOf("fehlt/feld.ack"),
                  Refused(Folder.Shown("fehlt/feld.ack"), NoSuchFile), "(no error)"},
             Case{"a file where a folder should be", Folder.PathOf("datei.ack/feld.ack"),
                  Refused(Folder.Shown("datei.ack/feld.ack"), LoadedUnderAFile), "(no error)"},
#ifndef _WIN32
             Case{"a link to itself", Folder.PathOf("schleife.ack"),
                  Refused(Folder.Shown("schleife.ack"), TooManyLinks), "(no error)"},
#endif
         }) {
        SCOPED_TRACE(What);
        Host.Acker.SetGridSquare(5, 5, sqObstacle);
        // Compared after both ways of loading: a refused file must not change the picture. A
        // device such as /dev/zero would otherwise deliver zeros without end and empty the field.
        const std::string Before = Host.Picture();
        EXPECT_EQ(
            ErrorWithin([&, Name = Name] { LoadFieldFile(Host.Acker, Name); }, GiveTheFifoAWriter),
            Error);
        EXPECT_EQ(ErrorWithin([&, Name = Name] { LoadThroughTheButton(Name); }, GiveTheFifoAWriter),
                  ButtonError);
        EXPECT_EQ(Host.Picture(), Before);
    }
}

TEST(FieldFileReasons, GermanForTheErrorsAFieldFileMeetsInAnyLocale) {
    struct Case {
        int Error;
        std::string Text;
    };
    const std::vector<Case> German{
        {ENOENT, NoSuchFile},
        {EACCES, NoPermission},
        {EISDIR, IsAFolder},
        {ENOTDIR, NotAFolder},
        {ENOSPC, NoSpace},
        {ENAMETOOLONG, NameTooLong},
        {ELOOP, TooManyLinks},
        {EMLINK, "Zu viele Links"},
        {EIO, "Eingabe-/Ausgabefehler"},
        {EROFS, "Das Dateisystem ist nur lesbar"},
        {ENXIO, "Kein solches Gerät oder Adresse"},
    };
    int LocalesTried = 0;
    for (const char* Locale : {"C", "POSIX", "C.UTF-8", "de_DE.UTF-8", "en_US.UTF-8",
                               "German_Germany.1252", "English_United States.1252"}) {
        // A locale that is not installed is passed over. The names in the last two entries are the
        // forms Windows uses.
        if (std::setlocale(LC_ALL, Locale) == nullptr) {
            continue;
        }
        SCOPED_TRACE(Locale);
        ++LocalesTried;
        for (const auto& [Error, Text] : German) {
            EXPECT_EQ(ReasonText(Error), Text) << Error;
        }
        // A number without a text of its own falls back to the number itself, also independent of
        // the locale.
        EXPECT_EQ(ReasonText(4000), "Systemfehler 4000") << "an error no file call reports";
    }
    // The locale is set for the whole process, so it goes back to C for the tests that follow.
    std::setlocale(LC_ALL, "C");
    // Keeps the test from passing when nearly every locale was missing and the texts were hardly
    // compared under different settings.
    EXPECT_GE(LocalesTried, 3);
}

#ifndef _WIN32
// The words of a text, lower-cased; a byte beyond ASCII belongs to the word it is in.
std::set<std::string> WordsOf(const std::string& Text) {
    std::set<std::string> Words;
    std::string Word;
    // The added space ends the last word; without it a word at the very end would never be stored.
    for (const char C : Text + ' ') {
        // A plain char may be negative for bytes beyond ASCII, and isalpha and tolower are
        // undefined for such values.
        const auto Byte = static_cast<unsigned char>(C);
        // Keeps words with umlauts whole. Otherwise "ungültige" would fall into "ung" and "ltige",
        // and such pieces could match an English word by chance.
        if (std::isalpha(Byte) != 0 || Byte >= 0x80) {
            Word += static_cast<char>(std::tolower(Byte));
        } else if (!Word.empty()) {
            Words.insert(std::exchange(Word, {}));
        }
    }
    return Words;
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
    // Words that German has taken from English.
    const std::set<std::string> Shared{"links"};
    // In this locale strerror gives the English text that the German one is compared with.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    for (const auto& [Name, Errors] : Calls) {
        for (const int Error : Errors) {
            const std::string German = ReasonText(Error);
            const std::string English = std::strerror(Error);
            // Many errors stand in several lists on purpose; the trace then names the call whose
            // error lacks a proper text.
            SCOPED_TRACE(std::string(Name) + ": " + English);
            EXPECT_FALSE(German.empty());
            EXPECT_FALSE(German.starts_with("Systemfehler")) << German;
            EXPECT_NE(German, English);
            const std::set<std::string> GermanWords = WordsOf(German);
            for (const std::string& Word : WordsOf(English)) {
                // Comparing single words also finds a text that is only half translated, which the
                // comparison of whole texts above would let through. "Zu viele Links" and "Too
                // many links" share "links", hence the exception.
                EXPECT_TRUE(Shared.contains(Word) || !GermanWords.contains(Word))
                    << "\"" << German << "\" has the English \"" << Word << "\"";
            }
        }
    }
    EXPECT_EQ(ReasonText(4000), "Systemfehler 4000");
    EXPECT_EQ(ReasonText(-1), "Systemfehler -1");
}
#endif

} // namespace

#ifndef _WIN32
// Takes the place of the C library's fsync in this test program, so that a test sees what a save
// syncs, and when.
extern "C" int fsync(int Fd) {
    {
        // The lock covers only the recording. The real sync comes after the block, so a slow disk
        // does not hold up other threads.
        const std::lock_guard Lock(SyncLock);
        if (SyncsSeen != nullptr) {
            TSync Sync{};
            ::fstat(Fd, &Sync.Synced);
            struct stat Named {};
            // Looked up at each sync, since the point is what the name leads to at that very
            // moment. A name that does not exist yet is recorded as 0.
            Sync.UnderName = ::stat(SyncWatched.c_str(), &Named) == 0 ? Named.st_ino : 0;
            SyncsSeen->push_back(Sync);
        }
    }
    // Goes straight to the kernel, because a call to fsync here would come back to this function.
    // The result and errno reach the caller as usual, so a save behaves the same with or without a
    // spy.
    return static_cast<int>(::syscall(SYS_fsync, Fd));
}
#endif
