/*
 * Checks the boxes the form opens: crash message, error box, info, overwrite question and file
 * dialogs. The first four tests read what the form recorded in Messages and Errors after real
 * clicks and timer steps. The others open real modal dialogs: a TModalWatcher created beforehand
 * inspects the dialog and closes it from its callback, because the call that opens it returns only
 * after that. The callbacks hand their findings back through captured locals, which are compared
 * once the dialog is gone.
 */
#include "FormFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST_F(FormTest, CollisionIsShownOnceAfterTheTimerStopped) {
    // Open for 100 ms with steps due every 5 ms, the box leaves time for some twenty more
    // collisions if the timer were still running.
    Form.BoxMilliseconds = 100;
    PressCell(Form, 1, 2);
    Form.Button1->click();
    Form.Timer1->setInterval(5);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form.Messages.empty(); }, 5000));
    // Another ten intervals after the first message, so that a second one would have been recorded
    // before the count is checked.
    SpinEvents(50);
    ASSERT_EQ(Form.Messages.size(), 1u);
    EXPECT_EQ(Form.Messages[0].Text, "Kollission\rScore: 1");
    // Recorded as the message was shown. A modal box runs its own event loop, so a timer stopped
    // only after it would go on stepping beneath it.
    EXPECT_FALSE(Form.Messages[0].TimerRunning);
    EXPECT_TRUE(Form.Button1->isEnabled());
    EXPECT_FALSE(Form.Button2->isEnabled());
}

TEST_F(FormTest, FaultInTheStepIsShownAndTheGameGoesOn) {
    int Faults = 0;
    // Counts every paint, though only the first throws: a count of 4 means one fault and three
    // paints that went through.
    Form.OnPaint = [&Faults] {
        if (++Faults == 1) {
            throw std::runtime_error("Ungültiger Index für GridSquares-Array");
        }
    };
    // Border passage keeps the snake going however many steps the timer runs.
    Form.CheckBox1->setChecked(true);
    Form.Button1->click();
    Form.Timer1->setInterval(5);
    ASSERT_TRUE(QTest::qWaitFor([&Faults] { return Faults > 3; }, 5000));
    ASSERT_EQ(Form.Errors.size(), 1u);
    EXPECT_EQ(Form.Errors[0], "Ungültiger Index für GridSquares-Array");
    EXPECT_GT(Faults, 3);
    EXPECT_TRUE(Form.Timer1->isActive());
    // The head's cell has its colour on the board, so painting has recovered and not merely the
    // timer.
    const TPoint Head = Form.Snake.GetHead();
    EXPECT_EQ(Fill(Form, Head.X, Head.Y), QColor(0x99, 0xB4, 0xD1));
}

TEST_F(FormTest, FaultsUnderAnOpenErrorBoxOpenNoSecondOne) {
    int Faults = 0;
    Form.OnPaint = [&Faults] {
        ++Faults;
        throw std::runtime_error("Ungültiger Index für GridSquares-Array");
    };
    Form.CheckBox1->setChecked(true);
    Form.Button1->click();
    // Nothing runs the event loop between here and the click on Button3, so the first step can
    // fail only once the file error's box is open.
    Form.Timer1->setInterval(5);
    // The file error's box stays open a while; every step beneath it fails.
    Form.BoxMilliseconds = 400;
    // Named without an extension in a folder that does not exist: creating the file fails, and the
    // error names feld.ack, the extension added.
    Form.SaveName = "/nonexistent-folder/feld";
    Form.Button3->click();
    // From here on steps paint without throwing. With the box closed, a further fault would be
    // free to open one and spoil the count after SpinEvents.
    Form.OnPaint = nullptr;
    EXPECT_GT(Faults, 5);
    ASSERT_EQ(Form.Errors.size(), 1u);
    // As the system writes the full path: on Windows with the current drive and backslashes.
    const QString Shown =
        QDir::toNativeSeparators(QFileInfo("/nonexistent-folder/feld.ack").absoluteFilePath());
    // Only the beginning is compared; the text after the full stop is left open.
    EXPECT_TRUE(Form.Errors[0].startsWith("Datei \"" + Shown + "\" kann nicht erstellt werden. "))
        << Form.Errors[0].toStdString();
    EXPECT_EQ(Form.MostBoxesOpen, 1);
    SpinEvents(50);
    EXPECT_EQ(Form.Errors.size(), 1u);
    EXPECT_TRUE(Form.Timer1->isActive());
}

TEST_F(FormTest, InfoShowsTheSixLines) {
    Form.Info1->trigger();
    ASSERT_EQ(Form.Messages.size(), 1u);
    const QStringList Lines = QString::fromStdString(Form.Messages[0].Text).split('\r');
    // Fatal, because the indexes up to 5 below need all six lines. The second line's text is not
    // compared.
    ASSERT_EQ(Lines.size(), 6);
    EXPECT_EQ(Lines[0], "Wurmbahn");
    EXPECT_EQ(Lines[2], "Version 1.0");
    EXPECT_EQ(Lines[3], "Steuerung mit wasd");
    EXPECT_EQ(Lines[4], "Cheat mit f");
    EXPECT_EQ(Lines[5], "Hindernisse durch klicken erstellen!");
}

// Sized to its text alone the crash box was 116 pixels wide, and a window manager cut its title
// short: it leaves room for the title in a bold face beside four title-bar buttons.
TEST_F(FormTest, MessageBoxBreaksLinesAtCarriageReturnsAndHasRoomForItsTitle) {
    QString Title;
    QString Text;
    int Buttons = 0;
    int Width = 0;
    int TitleRoom = 0;
    const TModalWatcher Watcher([&](QWidget* Modal) {
        auto* const Box = qobject_cast<QMessageBox*>(Modal);
        // A failing ASSERT returns from this callback only, not from the test, and needs the
        // callback to return void.
        ASSERT_NE(Box, nullptr);
        Title = Box->windowTitle();
        Text = Box->text();
        Buttons = static_cast<int>(Box->buttons().size());
        Width = Box->width();
        QFont Bold = Box->font();
        Bold.setBold(true);
        // Each title-bar button is taken to be as wide as the bar is high: a bar of 24 pixels adds
        // 96 to the title's width.
        TitleRoom = QFontMetrics(Bold).horizontalAdvance(Title) +
                    4 * Box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, Box);
        // Comes last: the click closes the box, and everything above is read while it is open.
        Box->button(QMessageBox::Ok)->click();
    });
    Form.ShowRealMessage("Kollission\rScore: 3");
    EXPECT_EQ(Title, "Wurmbahn");
    EXPECT_EQ(Text, "Kollission\nScore: 3");
    EXPECT_EQ(Buttons, 1);
    EXPECT_GE(Width, TitleRoom);
}

TEST_F(FormTest, OverwriteQuestionIsAWarningWithJaAndNein) {
    for (const bool Yes : {true, false}) {
        QStringList Captions;
        QString Title;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        const TModalWatcher Watcher([&](QWidget* Modal) {
            auto* const Box = qobject_cast<QMessageBox*>(Modal);
            ASSERT_NE(Box, nullptr);
            Title = Box->windowTitle();
            Icon = Box->icon();
            // Emptied first, so that a repeated call for the same box would not list its captions
            // twice.
            Captions.clear();
            for (QAbstractButton* const Button : Box->buttons()) {
                Captions << Button->text();
            }
            for (QAbstractButton* const Button : Box->buttons()) {
                // The ampersand marks the shortcut letter and is part of the text a button
                // returns.
                if (Button->text() == (Yes ? "&Ja" : "&Nein")) {
                    Button->click();
                }
            }
        });
        EXPECT_EQ(Form.AskYesNo("Datei existiert bereits. Überschreiben?"), Yes);
        EXPECT_EQ(Title, "Warnung");
        EXPECT_EQ(Icon, QMessageBox::Warning);
        // Sorted so that the comparison does not depend on the order in which the box lists its
        // buttons.
        Captions.sort();
        EXPECT_EQ(Captions, QStringList({"&Ja", "&Nein"}));
    }
}

TEST_F(FormTest, FileDialogsOfferFieldFilesAndLeaveOverwritingToTheHandler) {
    const QTemporaryDir Folder;
    ASSERT_TRUE(Folder.isValid());
    const QString Name = Folder.filePath("feld.ack");
    {
        // An empty file under the chosen name, so that saving meets an existing one and the dialog
        // must accept it without asking.
        QFile File(Name);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
    const auto Choose = [&](bool Accept, bool Save) {
        // Captures by value, since the callback runs after Choose has returned and its parameters
        // are gone.
        return TModalWatcher([Accept, Save, Name](QWidget* Modal) {
            auto* const Dialog = qobject_cast<QFileDialog*>(Modal);
            ASSERT_NE(Dialog, nullptr);
            EXPECT_EQ(Dialog->nameFilters(), QStringList({"Acker-Dateien (*.ack)"}));
            EXPECT_EQ(Dialog->acceptMode(),
                      Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            // Qt's own dialog is needed here: a native one has no child widgets such as
            // fileNameEdit to find.
            EXPECT_TRUE(Dialog->testOption(QFileDialog::DontUseNativeDialog));
            if (Save) {
                EXPECT_TRUE(Dialog->testOption(QFileDialog::DontConfirmOverwrite));
            }
            if (Accept) {
                // Chosen once the dialog has settled, as a user would: its name field has the
                // focus by then.
                const auto* const Field = Dialog->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(Field, nullptr);
                EXPECT_TRUE(QTest::qWaitFor([Field] { return Field->hasFocus(); }, 2000));
                ChooseFile(Dialog, Name);
            } else {
                Dialog->reject();
            }
        });
    };
    {
        // Each watcher has a block of its own, so it is gone before the next dialog opens and
        // cannot answer that one too.
        const TModalWatcher Watcher = Choose(true, true);
        EXPECT_EQ(Form.RealAskSaveFileName(), Name.toStdString());
    }
    {
        const TModalWatcher Watcher = Choose(false, true);
        EXPECT_EQ(Form.RealAskSaveFileName(), std::nullopt);
    }
    {
        const TModalWatcher Watcher = Choose(true, false);
        EXPECT_EQ(Form.RealAskOpenFileName(), Name.toStdString());
    }
    {
        const TModalWatcher Watcher = Choose(false, false);
        EXPECT_EQ(Form.RealAskOpenFileName(), std::nullopt);
    }
}

// The game makes the default locale German; the dialog follows it whatever the system's is.
TEST_F(FormTest, FileDialogWritesSizesAndDatesTheGermanWay) {
    const TWorkingFolder Folder;
    {
        QFile File(Folder.File("feld.ack"));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        // 2500 / 1024 = 2.44, which the dialog must show with a decimal comma as 2,44 KiB.
        File.write(QByteArray(2500, '\0'));
        // Written out before the time is set; data still buffered would reach the file at closing
        // and renew its modification time.
        ASSERT_TRUE(File.flush());
        ASSERT_TRUE(File.setFileTime(QDateTime(QDate(2025, 12, 24), QTime(18, 30)),
                                     QFileDevice::FileModificationTime));
    }
    const QLocale Before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QStringList Row;
    const TModalWatcher Watcher([&Row, &Folder](QWidget* Modal) {
        auto* const Dialog = qobject_cast<QFileDialog*>(Modal);
        ASSERT_NE(Dialog, nullptr);
        // It opens where the last dialog left off.
        Dialog->setDirectory(Folder.File(QString()));
        const auto* const Details = Dialog->findChild<QAbstractItemView*>("treeView");
        ASSERT_NE(Details, nullptr);
        const QAbstractItemModel* const Files = Details->model();
        // The model reads the folder in the background: a row can be there before its details, so
        // the size column must be filled as well.
        const auto Listed = [&] {
            return Files->rowCount(Details->rootIndex()) > 0 &&
                   !Files->index(0, 1, Details->rootIndex()).data().toString().isEmpty();
        };
        EXPECT_TRUE(QTest::qWaitFor(Listed, 4000));
        Row.clear();
        // Name, size, type and date. The type is collected but not compared.
        for (int Column = 0; Column < 4; ++Column) {
            Row << Files->index(0, Column, Details->rootIndex()).data().toString();
        }
        Dialog->reject();
    });
    Form.RealAskOpenFileName();
    // Put back before the first ASSERT that could leave the test, or later tests would inherit the
    // German locale.
    QLocale::setDefault(Before);
    ASSERT_EQ(Row.size(), 4);
    EXPECT_EQ(Row[0].toStdString(), "feld.ack");
    EXPECT_EQ(Row[1].toStdString(), "2,44 KiB");
    EXPECT_EQ(Row[3].toStdString(), "24.12.25 18:30");
}

} // namespace
