/*
 * Checks which folder the file dialogs start in: the working directory if it can be written, else
 * the documents folder, else the home folder. Each test builds a throwaway tree, points HOME into
 * it and takes write access away from chosen folders. Guard objects make these changes and undo
 * them in their destructors, so the order of their declarations matters: the temporary tree comes
 * first and goes last. The first test calls DialogFolder directly for a table of cases, the second
 * goes through the real dialogs of a window. Where a folder cannot be made read-only, the tests
 * skip.
 */
#include "DialogFolder.h"

#include "Immutable.h"
#include "TestForm.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sets an environment variable, or removes it, for as long as it lives.
class TEnvironment {
public:
    // The old value is read in the initialiser list, before Set overwrites it. A variable that was
    // not set is kept as nullopt, so that the destructor removes it again instead of leaving it
    // empty.
    TEnvironment(const char* Name, const std::optional<QByteArray>& Value)
        : Name(Name),
          Previous(qEnvironmentVariableIsSet(Name) ? std::optional<QByteArray>(qgetenv(Name))
                                                   : std::nullopt) {
        Set(Value);
    }
    ~TEnvironment() { Set(Previous); }
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

private:
    void Set(const std::optional<QByteArray>& Value) {
        if (Value) {
            qputenv(Name, *Value);
        } else {
            qunsetenv(Name);
        }
    }

    // Only the pointer is kept, and the destructor still uses it, so the name must outlive the
    // object; the string literals passed here do.
    const char* const Name;
    const std::optional<QByteArray> Previous;
};

// Makes a folder unwritable for as long as it lives: by its mode, and where the mode does not
// stop this process (root), by the immutable flag.
class TReadOnly {
public:
    // The execute bit stays, so the folder can still be entered. The parameter hides the member
    // and has been moved from, hence this->Folder in the body. Immutable becomes true only if the
    // flag was needed and could be set, so the destructor undoes just that.
    explicit TReadOnly(QString Folder) : Folder(std::move(Folder)) {
        QFile::setPermissions(this->Folder, QFile::ReadOwner | QFile::ExeOwner);
        Immutable = QFileInfo(this->Folder).isWritable() && SetImmutable(this->Folder, true);
    }
    ~TReadOnly() {
        // The flag has to go first: the mode of an immutable folder cannot be changed.
        if (Immutable) {
            SetImmutable(Folder, false);
        }
        QFile::setPermissions(Folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    TReadOnly(const TReadOnly&) = delete;
    TReadOnly& operator=(const TReadOnly&) = delete;

    // Asks the file system again instead of relying on the constructor, as both ways of locking
    // the folder can fail.
    bool Holds() const { return !QFileInfo(Folder).isWritable(); }

private:
    const QString Folder;
    bool Immutable = false;
};

// Makes a folder the working directory for as long as it lives.
class TWorkingDirectory {
public:
    explicit TWorkingDirectory(const QString& Folder) : Previous(QDir::currentPath()) {
        QDir::setCurrent(Folder);
    }
    ~TWorkingDirectory() { QDir::setCurrent(Previous); }
    TWorkingDirectory(const TWorkingDirectory&) = delete;
    TWorkingDirectory& operator=(const TWorkingDirectory&) = delete;

private:
    const QString Previous;
};

// The expected answer as a kind of folder, since the real paths exist only once a case has made
// its temporary tree.
enum class EFolder { Working, Documents, Home };

// The state of the folders before the call. The documents folder lies inside the home folder, and
// DocumentsReadOnly makes sense only together with DocumentsThere.
struct TCase {
    const char* Name;
    bool WorkingReadOnly;
    bool DocumentsThere;
    bool DocumentsReadOnly;
    bool HomeReadOnly;
    EFolder Expected;
};

// In the second case the documents folder has to be created by the call. In the last one that is
// impossible, and home is the answer although it cannot be written either: it is the last resort.
const std::vector<TCase> Cases = {
    {"writable working directory", false, false, false, false, EFolder::Working},
    {"read-only working directory, no documents folder yet", true, false, false, false,
     EFolder::Documents},
    {"read-only working directory, documents folder there", true, true, false, false,
     EFolder::Documents},
    {"read-only working directory and documents folder", true, true, true, false, EFolder::Home},
    {"read-only working directory and home", true, false, false, true, EFolder::Home},
};

TEST(DialogFolder, TakesTheFirstFolderThatCanBeWritten) {
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Declared before the guards and so destroyed after them, when the folders are writable
        // again and the tree can be removed.
        const QTemporaryDir Root;
        ASSERT_TRUE(Root.isValid());
        const QString Working = Root.filePath("working");
        const QString Home = Root.filePath("home");
        const QString Documents = Home + "/Documents";
        ASSERT_TRUE(QDir().mkpath(Working));
        ASSERT_TRUE(QDir().mkpath(Case.DocumentsThere ? Documents : Home));
        // A fresh home with no user folders configured: its documents folder is ~/Documents.
        const TEnvironment HomeVariable("HOME", QFile::encodeName(Home));
        const TEnvironment Config("XDG_CONFIG_HOME", std::nullopt);

        // The guards can be neither copied nor moved, so the vector holds pointers to them. They
        // live until the end of the case, past the call under test.
        std::vector<std::unique_ptr<TReadOnly>> ReadOnly;
        for (const auto& [Wanted, Folder] :
             {std::pair(Case.WorkingReadOnly, Working),
              std::pair(Case.DocumentsReadOnly, Documents), std::pair(Case.HomeReadOnly, Home)}) {
            if (Wanted) {
                ReadOnly.push_back(std::make_unique<TReadOnly>(Folder));
                if (!ReadOnly.back()->Holds()) {
                    GTEST_SKIP() << "no way to make a folder read-only for this process here";
                }
            }
        }

        const QString Expected = Case.Expected == EFolder::Working     ? Working
                                 : Case.Expected == EFolder::Documents ? Documents
                                                                       : Home;
        EXPECT_EQ(DialogFolder(Working).toStdString(), Expected.toStdString());
        // A documents folder that was missing may appear only when it is the answer. With a
        // writable working directory, for instance, it must not be created.
        EXPECT_EQ(QFileInfo(Documents).isDir(),
                  Case.Expected == EFolder::Documents || Case.DocumentsThere);
    }
}

// As a game started from the menu in a folder of the installation: both dialogs of the window
// open in the documents folder, and a name without a folder lands there.
TEST(DialogFolder, IsWhereTheWindowsDialogsOpenAndABareNameLands) {
    const QTemporaryDir Root;
    ASSERT_TRUE(Root.isValid());
    const QString Working = Root.filePath("installed");
    const QString Home = Root.filePath("home");
    const QString Documents = Home + "/Documents";
    ASSERT_TRUE(QDir().mkpath(Working) && QDir().mkpath(Home));
    const TEnvironment HomeVariable("HOME", QFile::encodeName(Home));
    const TEnvironment Config("XDG_CONFIG_HOME", std::nullopt);
    const TReadOnly ReadOnly(Working);
    if (!ReadOnly.Holds()) {
        GTEST_SKIP() << "no way to make a folder read-only for this process here";
    }
    // The last guard made is the first undone, so the process has left the folder before it is
    // unlocked and deleted.
    const TWorkingDirectory InWorking(Working);

    TTestForm Form;
    // Saving comes first: the pass ends by creating feld.ack, which the open dialog of the second
    // pass needs to find.
    for (const bool Save : {true, false}) {
        SCOPED_TRACE(Save ? "save" : "open");
        QString Opened;
        // Set up before the dialog is asked for, because that call returns only when the dialog
        // has closed. A failed ASSERT in here leaves just the lambda, not the test.
        const TModalWatcher Watcher([&Opened](QWidget* Modal) {
            auto* const Dialog = qobject_cast<QFileDialog*>(Modal);
            ASSERT_NE(Dialog, nullptr);
            Opened = Dialog->directory().absolutePath();
            ChooseFile(Dialog, "feld.ack");
        });
        const std::optional<std::string> Chosen =
            Save ? Form.RealAskSaveFileName() : Form.RealAskOpenFileName();
        EXPECT_EQ(Opened.toStdString(), Documents.toStdString());
        EXPECT_EQ(Chosen, (Documents + "/feld.ack").toStdString());
        // The file the open dialog is to find.
        QFile File(Documents + "/feld.ack");
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
}

} // namespace
