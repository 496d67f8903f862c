// Field files where Windows' rules are not POSIX's: names that are a device's or hold characters
// Windows refuses, files that another program holds open.

#include "FieldFileFixtures.h"
#include "ScriptedHost.h"
#include "SystemFacts.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

// Windows does not tell a file where a folder should be from no folder at all.
const std::string SavedUnderAFile = "Datei oder Verzeichnis nicht gefunden";
// Copied from the constant above, which is initialized first because it is defined first in the
// same file.
const std::string LoadedUnderAFile = SavedUnderAFile;
const bool NamesIgnoreCase = true;

// The total of bytes read by the whole process since it started, so callers compare two readings.
// If the query fails, the test fails and the zeroed structure gives 0.
std::uint64_t BytesReadSoFar() {
    IO_COUNTERS Counters{};
    EXPECT_TRUE(::GetProcessIoCounters(::GetCurrentProcess(), &Counters));
    return Counters.ReadTransferCount;
}

namespace {

const std::string AccessDenied = "Keine Berechtigung";
const std::string InUse = "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem "
                          "anderen Prozess verwendet wird";
const std::string BadName = "Die Syntax für den Dateinamen, Verzeichnisnamen oder die "
                            "Datenträgerbezeichnung ist falsch";
const std::string DeviceName = "Der Name ist unter Windows einem Gerät vorbehalten";

// The file opened as another program may open it: sharing with others only what Share allows.
class THeldOpen {
public:
    // The file must already exist. A failed open is recorded as a test failure but does not throw,
    // so the test goes on without the hold.
    THeldOpen(const std::filesystem::path& Path, DWORD Share)
        : Handle(::CreateFileW(Path.c_str(), GENERIC_READ | GENERIC_WRITE, Share, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(Handle, INVALID_HANDLE_VALUE) << ::GetLastError();
    }
    // The hold ends with the enclosing block; the tests rely on this to use the file again right
    // after it.
    ~THeldOpen() { ::CloseHandle(Handle); }
    // A copy would close the same handle a second time.
    THeldOpen(const THeldOpen&) = delete;
    THeldOpen& operator=(const THeldOpen&) = delete;

private:
    HANDLE Handle;
};

struct WindowsFieldFiles : ::testing::Test {
    WindowsFieldFiles() { Host.Draw({"#"}); }

    // The name in the folder as the dialog gives it: a path would take "a:" for a drive.
    std::string Inside(const std::string& Name) const { return Utf8(Folder.Path) + "/" + Name; }
    // Normalizing also turns the slashes into backslashes, so "aux/feld.ack" is expected as
    // aux\feld.ack below the folder.
    std::string Shown(const std::string& Name) const {
        return Utf8(Utf8Path(Inside(Name)).lexically_normal());
    }
    // The name is queued first because the click takes it from there. Gives the message of the
    // error thrown, or "(no error)".
    std::string SaveThroughTheButton(const std::string& Chosen) {
        Host.SaveNames.push_back(Inside(Chosen));
        return ErrorOf([&] { Host.Button3Click(); });
    }
    std::string Created(const std::string& Name, const std::string& Reason) const {
        return "Datei \"" + Shown(Name) + "\" kann nicht erstellt werden. " + Reason;
    }

    // Declared before Host and therefore destroyed after it.
    TTempFolder Folder;
    TScriptedHost Host;
};

TEST_F(WindowsFieldFiles, DeviceNamesAndRefusedCharactersCreateNothing) {
    struct Case {
        const char* Chosen;
        const char* Saved;
        // A reference to one of the constants above, which outlive the table.
        const std::string& Reason;
    };
    // A device name counts in any case ("Lpt9"), before an extension ("nul.txt"), with a trailing
    // space ("com1 ") and as a folder in the path ("aux/feld"). Each name is tried for saving and,
    // with its extension, for loading, and both must give the same reason.
    for (const auto& [Chosen, Saved, Reason] : {
             Case{"CON", "CON.ack", DeviceName},
             Case{"nul.txt", "nul.txt.ack", DeviceName},
             Case{"com1 ", "com1 .ack", DeviceName},
             Case{"Lpt9", "Lpt9.ack", DeviceName},
             Case{"a:b", "a:b.ack", BadName},
             Case{"feld?", "feld?.ack", BadName},
             Case{"aux/feld", "aux/feld.ack", DeviceName},
         }) {
        SCOPED_TRACE(Chosen);
        const std::string Error = SaveThroughTheButton(Chosen);
        EXPECT_EQ(Error, Created(Saved, Reason));
        EXPECT_EQ(Error.find('/'), std::string::npos) << "the path as Windows writes it";
        // Saved is copied by an init-capture, since not every compiler lets a lambda capture a
        // structured binding.
        EXPECT_EQ(ErrorOf([&, Saved = Saved] { LoadFieldFile(Host.Acker, Inside(Saved)); }),
                  "Datei " + Shown(Saved) + " kann nicht geöffnet werden. " + Reason);
    }
    // Near misses that are ordinary names: longer than a device name, or with a digit that makes
    // none.
    for (const char* Allowed : {"console", "con1", "com0", "nul-feld"}) {
        EXPECT_EQ(SaveThroughTheButton(Allowed), "(no error)") << Allowed;
    }
    // Only the four allowed names are there, so the refused ones left neither a file nor a folder
    // such as "aux".
    EXPECT_EQ(Folder.Names(),
              (std::vector<std::string>{"com0.ack", "con1.ack", "console.ack", "nul-feld.ack"}));
}

TEST_F(WindowsFieldFiles, AFileHeldOpenElsewhereStaysAsItWas) {
    const std::string Old = "alte Feld-Datei";
    WriteBytes(Folder / "feld.ack", Old);
    {
        // Held without leave to delete or rename it, replacing it fails, and so does writing it
        // in place; the old file stays.
        const THeldOpen Other(Folder / "feld.ack", FILE_SHARE_READ | FILE_SHARE_WRITE);
        Host.Answers = {true};
        const std::string Error = SaveThroughTheButton("feld");
        const std::string Failed =
            "Datei \"" + Folder.Shown("feld.ack") + "\" kann nicht erstellt werden. ";
        // Windows may report the refusal as denied access or as a sharing violation, depending on
        // the call that meets it, so either reason passes.
        EXPECT_TRUE(Error == Failed + AccessDenied || Error == Failed + InUse) << Error;
    }
    // Read only after the block, when the other handle is closed.
    EXPECT_EQ(ReadBytes(Folder / "feld.ack"), Old);
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"feld.ack"}) << "no temporary is left";
    {
        // Held without leave to read it, it cannot be loaded.
        const THeldOpen Other(Folder / "feld.ack", 0);
        // Sharing nothing makes any further open a sharing violation, so here just one reason is
        // right.
        EXPECT_EQ(ErrorOf([&] { LoadFieldFile(Host.Acker, Folder.PathOf("feld.ack")); }),
                  "Datei " + Folder.Shown("feld.ack") + " kann nicht geöffnet werden. " + InUse);
    }
    Host.Answers = {true};
    // Upper and lower case name the same file, so "FELD" meets feld.ack and needs the answer
    // prepared above. The size then tells the new field from the old text of 15 bytes.
    EXPECT_EQ(SaveThroughTheButton("FELD"), "(no error)") << "let go, it is replaced";
    EXPECT_EQ(ReadBytes(Folder / "feld.ack").size(), FieldFileSize);
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"feld.ack"}) << "under the name it had";
}

TEST_F(WindowsFieldFiles, AReadOnlyFileIsNotReplaced) {
    const std::string Old = "alte Feld-Datei";
    WriteBytes(Folder / "feld.ack", Old);
    // Without the attribute the save would succeed and the checks below would mean nothing, so a
    // failure ends the test here.
    ASSERT_TRUE(::SetFileAttributesW((Folder / "feld.ack").c_str(), FILE_ATTRIBUTE_READONLY));
    Host.Answers = {true};
    // A failed expectation does not end the test, so the attribute is taken off again in either
    // case.
    EXPECT_EQ(SaveThroughTheButton("feld"), Created("feld.ack", "Keine Berechtigung"));
    ::SetFileAttributesW((Folder / "feld.ack").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(Folder / "feld.ack"), Old);
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"feld.ack"});
}

TEST_F(WindowsFieldFiles, ANetworkNameReachesTheFileCallsWhole) {
    // Both spellings of the network path must show up in the message with two leading backslashes;
    // losing one would make it a path on the current drive.
    for (const std::string Name : {R"(\\nohost\share\Feld.ack)", "//nohost/share/Feld.ack"}) {
        SCOPED_TRACE(Name);
        const std::string Error = ErrorOf([&] { SaveFieldFile(Host.Acker, Name); });
        // The message is compared only up to "nicht", because what follows depends on how the
        // network answers for a host that does not exist.
        const std::string Start = R"(Datei "\\nohost\share\Feld.ack" kann nicht )";
        EXPECT_TRUE(Error.starts_with(Start)) << Error;
        EXPECT_EQ(Error.find("Windows-Fehler"), std::string::npos) << Error;
    }
}

} // namespace
