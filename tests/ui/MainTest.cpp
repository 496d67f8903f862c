/*
 * Drives the game's window with synthetic clicks and keys, then checks painted pixels, the form's
 * fields and the boxes it recorded. Tests built on the fixture get a new form, shown and active;
 * the others need just geometry, fonts or sounds and make their own objects. Steps are either
 * called by hand with the timer stopped, which makes the outcome exact, or left to the timer while
 * the test waits on the event loop. Dialogs block, so the watcher that answers one is created
 * before the call that opens it. Working directory, default locale, message handler and registered
 * fonts belong to the whole process, so whoever changes one puts it back.
 */
#include "Desktop.h"
#include "Sounds.h"
#include "TestForm.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAudioDevice>
#include <QCheckBox>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMenuBar>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Image coordinates count device pixels, so the cell arithmetic of the callers holds at a device
// pixel ratio of 1.
QColor Pixel(const QImage& Image, int X, int Y) {
    return Image.pixelColor(X, Y);
}

// Fill colour of a cell as the screen shows it, and its outline.
QColor Fill(TTestForm& Form, std::int32_t Column, std::int32_t Row) {
    // Samples the middle of the cell, clear of its outline. With 25 columns on a board of 375
    // pixels a cell is 15 wide, so column 10 is read at 10 * 15 + 7 = 157.
    return Pixel(Form.Panel1->grab().toImage(), Column * CellSize + CellSize / 2,
                 Row * CellSize + CellSize / 2);
}

// Samples the top left pixel of the cell, which belongs to the outline and not to the fill.
QColor Outline(TTestForm& Form, std::int32_t Column, std::int32_t Row) {
    return Pixel(Form.Panel1->grab().toImage(), Column * CellSize, Row * CellSize);
}

// Sends a press without a release, so the board has to act on the press itself. The point is the
// middle of the cell, where rounding cannot hit a neighbour.
void PressCell(TTestForm& Form, std::int32_t Column, std::int32_t Row,
               Qt::MouseButton Button = Qt::LeftButton) {
    QTest::mousePress(Form.Panel1, Button, {},
                      QPoint(Column * CellSize + CellSize / 2, Row * CellSize + CellSize / 2));
}

// A short mono 16-bit PCM WAV of silence.
void WriteWav(const QString& Name) {
    // 800 samples at 8000 a second last 0.1 s, the length the test of plays that never end counts
    // on.
    constexpr quint32 Rate = 8000;
    constexpr quint32 Samples = 800;
    QByteArray Data;
    QDataStream Out(&Data, QIODevice::WriteOnly);
    // WAV numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    Out.setByteOrder(QDataStream::LittleEndian);
    // Raw writing puts down just the four letters; the stream's own operator for strings would add
    // a length in front.
    Out.writeRawData("RIFF", 4);
    // The size counts what follows this field: 36 bytes of headers and 1600 of samples make 1636,
    // in a file of 1644 bytes.
    Out << quint32(36 + Samples * 2);
    Out.writeRawData("WAVEfmt ", 8);
    // The format block: its length 16, PCM, one channel, the rate, 16000 bytes a second, 2 bytes a
    // sample frame, 16 bits a sample. The casts fix the width of every field, as the stream writes
    // as many bytes as the type has.
    Out << quint32(16) << quint16(1) << quint16(1) << Rate << quint32(Rate * 2) << quint16(2)
        << quint16(16);
    Out.writeRawData("data", 4);
    Out << quint32(Samples * 2);
    for (quint32 i = 0; i < Samples; ++i) {
        Out << qint16(0);
    }
    QFile File(Name);
    // A fatal assertion leaves this helper alone; the calling test goes on, with its failure
    // noted.
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Data);
}

// Makes a fresh folder the working directory for as long as it lives.
class TWorkingFolder {
public:
    // The old directory is read while the members are initialised, before the body changes it.
    TWorkingFolder() : Previous(QDir::currentPath()) { QDir::setCurrent(Folder.path()); }
    // The body runs before the members are destroyed, so the process has left the folder by the
    // time QTemporaryDir deletes it. Some systems refuse to remove a current directory.
    ~TWorkingFolder() { QDir::setCurrent(Previous); }
    TWorkingFolder(const TWorkingFolder&) = delete;
    TWorkingFolder& operator=(const TWorkingFolder&) = delete;

    // Joins the path without looking at the disk, so the file need not exist yet.
    QString File(const QString& Name) const { return Folder.filePath(Name); }

private:
    QTemporaryDir Folder;
    QString Previous;
};

// GoogleTest builds a new fixture object for every test, so no game, obstacle or recorded message
// carries over from one test to the next.
class FormTest : public testing::Test {
protected:
    // Waits for exposure first and activation second: grabbing needs a laid out window, and focus
    // and key tests need an active one. If either wait fails, the test body does not run.
    void SetUp() override {
        Form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
        Form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    }

    // The key goes to the window and not to a widget, so it takes Qt's usual way to whichever
    // control has the focus. Sending it to a widget would bypass what the steering tests check.
    void Type(char Key) { QTest::keyClick(Form.windowHandle(), Key); }

    TTestForm Form;
};

TEST_F(FormTest, StartsIdleWithABlackBoardAndTheDesignedInterval) {
    const QImage Board = Form.Panel1->grab().toImage();
    ASSERT_EQ(Board.size(), QSize(375, 375));
    for (int x = 0; x < Board.width(); ++x) {
        // Compares all 140625 pixels, outlines included. The fatal form stops at the first wrong
        // one instead of reporting thousands.
        for (int y = 0; y < Board.height(); ++y) {
            ASSERT_EQ(Pixel(Board, x, y), QColor(Qt::black)) << x << "," << y;
        }
    }
    EXPECT_TRUE(Form.Button1->isEnabled());
    EXPECT_FALSE(Form.Button2->isEnabled());
    EXPECT_FALSE(Form.CheckBox1->isChecked());
    EXPECT_FALSE(Form.CheckBox2->isChecked());
    EXPECT_FALSE(Form.Timer1->isActive());
    EXPECT_EQ(Form.Timer1->interval(), 100);
#if defined(Q_OS_LINUX)
    // Just Linux is held to a particular waker; elsewhere the choice stays open.
    EXPECT_EQ(Form.Timer1->Waker(), TStepClock::TWaker::KernelTimer);
#endif
    EXPECT_EQ(Form.UpDown1->Position(), 100);
    EXPECT_EQ(Form.windowTitle(), "Wurmbahn");
    EXPECT_EQ(Form.centralWidget()->size(), QSize(531, 394));
    // Holds on a screen with room for the window at that place; the placement test further down
    // covers smaller ones.
    EXPECT_EQ(Form.pos(), QPoint(856, 508));
}

// One row of the designed layout. Name is the object name used to find the widget, Place is
// relative to the central widget, and a null Caption marks a control with no text to measure.
struct TControl {
    const char* Name;
    QRect Place;
    const char* Caption;
};

// Shared by the geometry test and the font test, so a moved or renamed control is changed here
// once for both.
const TControl Controls[] = {
    {"Panel1", {8, 8, 375, 375}, nullptr},
    {"Button1", {430, 8, 75, 25}, "Start"},
    {"Button2", {430, 40, 75, 25}, "Stop"},
    {"CheckBox1", {400, 88, 97, 17}, "RandDurchgang"},
    {"UpDown1", {400, 111, 16, 21}, nullptr},
    {"Label2", {421, 114, 64, 13}, "TimerInterval"},
    {"Button3", {400, 320, 107, 25}, "Spielfeld speichern"},
    {"Button4", {400, 289, 107, 25}, "Neues Spielfeld"},
    {"Button5", {400, 352, 107, 25}, "Spielfeld laden"},
    {"CheckBox2", {400, 138, 97, 17}, "KI einschalten"},
    {"Label1",
     {400, 201, 107, 82},
     "Das Spielfeld kann verändert werden. Durch klicken kann man Hindernisse aufstellen "
     "bzw. beseitigen."},
};

// The control shows its caption whole: on one line, within the room its kind leaves for text.
void ExpectCaptionFits(const QWidget* Widget, const char* Caption) {
    // The captions hold umlauts as UTF-8 bytes, which must be decoded before they are compared or
    // measured.
    const QString Text = QString::fromUtf8(Caption);
    QStyle* const Style = Widget->style();
    const QFontMetrics Metrics = Widget->fontMetrics();
    // Starts from the full width; each kind of control then takes off what its frame or indicator
    // needs.
    int Room = Widget->width();
    if (const auto* const Button = qobject_cast<const QPushButton*>(Widget)) {
        EXPECT_EQ(Button->text(), Text);
        // The margin is counted once for the left side and once for the right.
        Room -= 2 * Style->pixelMetric(QStyle::PM_ButtonMargin);
    } else if (const auto* const Box = qobject_cast<const QCheckBox*>(Widget)) {
        EXPECT_EQ(Box->text(), Text);
        // The box and the gap beside it stand left of the text, so both are lost to the caption.
        Room -= Style->pixelMetric(QStyle::PM_IndicatorWidth) +
                Style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    } else {
        const auto* const Label = qobject_cast<const QLabel*>(Widget);
        ASSERT_NE(Label, nullptr);
        EXPECT_EQ(Label->text(), Text);
        // A wrapped label is judged by the height its text needs at the given width. It returns
        // early because the one-line check below would fail for text that is meant to run over
        // several lines.
        if (Label->wordWrap()) {
            EXPECT_LE(Label->heightForWidth(Label->width()), Label->height());
            return;
        }
    }
    EXPECT_LE(Metrics.horizontalAdvance(Text), Room);
    EXPECT_LE(Metrics.height(), Widget->height());
}

TEST_F(FormTest, ControlsSitWhereDesignedAndTheirCaptionsFit) {
    for (const TControl& Control : Controls) {
        SCOPED_TRACE(Control.Name);
        const auto* const Widget = Form.findChild<QWidget*>(Control.Name);
        ASSERT_NE(Widget, nullptr);
        // Geometry is relative to the parent, so the numbers in the table mean something only once
        // the parent is known to be the central widget.
        EXPECT_EQ(Widget->parentWidget(), Form.centralWidget());
        EXPECT_EQ(Widget->geometry(), Control.Place);
        if (Control.Caption != nullptr) {
            ExpectCaptionFits(Widget, Control.Caption);
        }
    }
    EXPECT_EQ(Form.Info1->text(), "Info");
    EXPECT_TRUE(Form.MainMenu1->actions().contains(Form.Info1));
}

// Tahoma's metrics at 11 pixels where the face is installed (the test program registers it as
// the game does); without it a smaller size of the system's face, and the captions fit either.
TEST(FormFont, DesignedFaceAt11PixelsElseTheFittedFallback) {
#ifdef _WIN32
    // Windows' own Tahoma cannot be taken away.
    const std::initializer_list<bool> Faces{true};
#else
    // The designed face has to come first: the fallback round removes the registered fonts, and
    // nothing brings them back before the loop ends.
    const std::initializer_list<bool> Faces{true, false};
#endif
    for (const bool Designed : Faces) {
        SCOPED_TRACE(Designed ? "designed face" : "fallback");
        if (!Designed) {
            QFontDatabase::removeAllApplicationFonts();
        }
        // Built anew in each round, after the fonts were changed, so that it chooses its font from
        // those present at that moment.
        const TTestForm Form;
        // QFontInfo tells which face is really used, while the form's QFont tells just what was
        // asked for. A missing Tahoma shows up here alone.
        const QFontInfo Face(Form.font());
        EXPECT_EQ(Face.family() == "Tahoma", Designed) << Face.family().toStdString();
        if (Designed) {
            EXPECT_EQ(Face.pixelSize(), 11);
        } else {
            EXPECT_LT(Face.pixelSize(), 11);
        }
        for (const TControl& Control : Controls) {
            SCOPED_TRACE(Control.Name);
            if (Control.Caption != nullptr) {
                ExpectCaptionFits(Form.findChild<QWidget*>(Control.Name), Control.Caption);
            }
        }
    }
#ifndef _WIN32
    // Gives the face back to the tests that run after this one; a negative number would mean that
    // registering failed.
    EXPECT_GE(RegisterDesignedFace(), 0);
#endif
}

TEST_F(FormTest, TabVisitsTheTabStopsInDesignedOrder) {
    // Begins at "Start", so four Tabs go once round and end where they began, which proves that no
    // further stop lies between.
    Form.Button1->setFocus();
    // Stop is disabled while idle and the field buttons are no tab stops.
    const QWidget* const Expected[] = {Form.CheckBox1, Form.UpDown1, Form.CheckBox2, Form.Button1};
    for (const QWidget* const Next : Expected) {
        QTest::keyClick(Form.windowHandle(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Next) << Next->objectName().toStdString();
    }
    // A running game enables "Stop", which now joins the order. Going backwards from it reaches
    // CheckBox2, so its place is directly after that box.
    Form.Button1->click();
    Form.Button2->setFocus();
    QTest::keyClick(Form.windowHandle(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Form.CheckBox2);
}

TEST_F(FormTest, StepsPaintHeadBodyFoodAndObstacleInTheirColours) {
    // The obstacle lies far from the first cells of the snake's way, so it cannot end the game,
    // and setting it with the right button covers that button too.
    PressCell(Form, 10, 12, Qt::RightButton);
    Form.Button1->click();
    EXPECT_TRUE(Form.Timer1->isActive());
    EXPECT_FALSE(Form.Button1->isEnabled());
    EXPECT_TRUE(Form.Button2->isEnabled());
    // From here on the steps called by hand are the only ones, so the snake's cells can be given
    // exactly.
    Form.Timer1->stop();

    // The cheat puts the food straight ahead, so the first step eats it and the snake grows.
    Type('f');
    Form.Timer1Timer();
    // Switches the cheat off again, so the second step is an ordinary move: the head goes on to
    // 1,3 and the piece behind it stays at 1,2.
    Type('f');
    Form.Timer1Timer();
    ASSERT_EQ(Form.Snake.Count(), 2);
    ASSERT_EQ(Form.Snake.GetItem(0), (TPoint{1, 3}));
    // The position is read from the form, as the test has no say in where the next food goes, and
    // is then checked against the grid.
    const TPoint Food = Form.FoodPos;
    ASSERT_EQ(Form.Acker.GetGridSquare(Food.X, Food.Y), sqFood);

    EXPECT_EQ(Fill(Form, 1, 3), QColor(0x99, 0xB4, 0xD1));
    EXPECT_EQ(Fill(Form, 1, 2), QColor(0x3A, 0x6E, 0xA5));
    EXPECT_EQ(Fill(Form, Food.X, Food.Y), QColor(Qt::red));
    EXPECT_EQ(Fill(Form, 10, 12), QColor(0xAB, 0xAB, 0xAB));
    // This cell lies behind the snake's tail and must not keep a snake colour.
    EXPECT_EQ(Fill(Form, 1, 1), QColor(Qt::black));
    // The outline stays black whatever fills the cell, checked once for head, body, food and
    // obstacle.
    for (const TPoint Cell : {TPoint{1, 3}, TPoint{1, 2}, Food, TPoint{10, 12}}) {
        EXPECT_EQ(Outline(Form, Cell.X, Cell.Y), QColor(Qt::black));
    }
}

TEST_F(FormTest, LettersSteerWhicheverControlHasTheFocus) {
    // Direction is what the key should leave behind; 0,0 stands for a key that must not steer.
    // Rows count downwards, so "w" is 0,-1.
    struct TCase {
        QWidget* Focus;
        char Key;
        TPoint Direction;
    };
    const TCase Cases[] = {
        {Form.CheckBox1, 'w', {0, -1}}, {Form.CheckBox2, 'a', {-1, 0}},
        {Form.Button1, 's', {0, 1}},    {Form.Button4, 'd', {1, 0}},
        {Form.UpDown1, 'w', {0, -1}},   {Form.CheckBox1, 'W', {0, 0}},
        {Form.Button1, 'A', {0, 0}},    {Form.CheckBox2, 'S', {0, 0}},
        {Form.Button4, 'D', {0, 0}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Focus->objectName().toStdString() + " " + Case.Key);
        Case.Focus->setFocus();
        // No steering key sets 0,0. Without this reset a key that did nothing could pass on the
        // direction left by the case before.
        Form.NewDirection = {0, 0};
        Type(Case.Key);
        EXPECT_EQ(Form.NewDirection, Case.Direction);
        // Steering must not move the focus, or the next key would land in another control.
        EXPECT_EQ(QApplication::focusWidget(), Case.Focus);
    }

    Form.CheckBox1->setFocus();
    Type('f');
    EXPECT_TRUE(Form.Cheat);
    // The capital changes nothing in either direction: the cheat stays on here, and the small
    // letter after it still switches it off.
    Type('F');
    EXPECT_TRUE(Form.Cheat);
    Type('f');
    EXPECT_FALSE(Form.Cheat);

    // The window looks at the key first, then the control still gets it.
    Type(' ');
    EXPECT_TRUE(Form.CheckBox1->isChecked());
}

TEST_F(FormTest, EscapeStopsARunningGameAndDoesNothingWhileIdle) {
    QTest::keyClick(Form.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(Form.isVisible());
    EXPECT_TRUE(Form.Button1->isEnabled());
    EXPECT_FALSE(Form.Timer1->isActive());
    // Before the first game there is no snake at all, and Escape must not create one.
    EXPECT_EQ(Form.Snake.Count(), 0);

    Form.Button1->click();
    // Takes the focus away from "Stop", so the key has to work by way of the window and not
    // through the button.
    Form.CheckBox2->setFocus();
    QTest::keyClick(Form.windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(Form.Timer1->isActive());
    EXPECT_TRUE(Form.Button1->isEnabled());
    EXPECT_FALSE(Form.Button2->isEnabled());
    EXPECT_TRUE(Form.isVisible());
}

// Stopping passes the focus to "Start" as starting passes it to "Stop", so the next Space starts
// a new game instead of switching border passage.
TEST_F(FormTest, FocusGoesFromStopToStartHoweverTheGameEnds) {
    enum class TWay { Button, Escape, Collision };
    const std::pair<TWay, const char*> Ways[] = {
        {TWay::Button, "Stop clicked"}, {TWay::Escape, "Escape"}, {TWay::Collision, "collision"}};
    for (const auto& [Way, Name] : Ways) {
        SCOPED_TRACE(Name);
        if (Way == TWay::Collision) {
            // This is the first cell the snake enters, so one step is enough for a collision.
            Form.Acker.SetGridSquare(1, 2, sqObstacle);
        }
        QTest::mouseClick(Form.Button1, Qt::LeftButton);
        ASSERT_TRUE(Form.Timer1->isActive());
        EXPECT_EQ(QApplication::focusWidget(), Form.Button2);
        switch (Way) {
        case TWay::Button:
            QTest::mouseClick(Form.Button2, Qt::LeftButton);
            break;
        case TWay::Escape:
            QTest::keyClick(Form.windowHandle(), Qt::Key_Escape);
            break;
        case TWay::Collision:
            // Calls the step directly instead of waiting for the interval to pass, so the game is
            // over when the call returns.
            Form.Timer1Timer();
            // Exactly one message over all the rounds: stopping by button or Escape adds none, and
            // the collision comes last.
            ASSERT_EQ(Form.Messages.size(), 1u);
            break;
        }
        ASSERT_FALSE(Form.Timer1->isActive());
        EXPECT_EQ(QApplication::focusWidget(), Form.Button1);

        // The Space goes to whichever control has the focus. On "Start" it begins a game; on the
        // check box it would tick it, which the next line rules out.
        Type(' ');
        EXPECT_FALSE(Form.CheckBox1->isChecked());
        EXPECT_TRUE(Form.Timer1->isActive()) << "Space starts the next game";
        // Ends the game that Space began and removes the obstacle, so the following round finds
        // the window idle and the way free.
        Form.Button2->click();
        Form.Acker.SetGridSquare(1, 2, sqEmpty);
    }
}

TEST(FormPlace, DesignedPlaceWhereTheWindowFitsElseJustInsideTheAvailableArea) {
    // Available and Frame are in logical pixels, Ratio is device pixels for one logical pixel, and
    // Place is the logical result expected.
    struct TCase {
        QRect Available;
        QSize Frame;
        double Ratio;
        QPoint Place;
    };
    // Where the designed place does not fit, the result is the area's end less the frame: 1366 -
    // 531 = 835 and 768 - 410 = 358. Each axis is moved by itself, and the area's own corner is
    // the lower limit.
    const TCase Cases[] = {
        {{0, 0, 1920, 1080}, {531, 410}, 1, {856, 508}},
        {{0, 0, 1920, 1080}, {539, 436}, 1, {856, 508}},
        {{0, 0, 1366, 768}, {531, 410}, 1, {835, 358}},
        {{0, 0, 1366, 768}, {539, 436}, 1, {827, 332}},
        {{0, 0, 1366, 740}, {531, 410}, 1, {835, 330}},
        {{0, 0, 800, 600}, {531, 410}, 1, {269, 190}},
        // 1920 x 1080 device pixels at the scales 1.5 and 2.
        {{0, 0, 1280, 720}, {531, 410}, 1.5, {748, 310}},
        {{0, 0, 960, 540}, {531, 410}, 2, {429, 130}},
        // Smaller than the window: its top left corner stays visible.
        {{0, 0, 400, 300}, {531, 410}, 1, {0, 0}},
        {{100, 40, 400, 300}, {531, 410}, 1, {100, 40}},
        {{0, 30, 1920, 1050}, {531, 410}, 1, {856, 508}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Available.width() << "x" << Case.Available.height()
                                        << " at " << Case.Ratio);
        const QPoint Place = FittedPlace({856, 508}, Case.Frame, Case.Available, Case.Ratio);
        EXPECT_EQ(Place, Case.Place);
        // Edges are compared as whole device pixels, because rounding can push a window over by
        // one. At 1.5 a width of 531 becomes 797: from x = 749 it would end at 1124 + 797 = 1921,
        // past 1920, while 748 gives 1122 + 797 = 1919. That is why the table says 748 and not
        // 1280 - 531.
        const auto Device = [&Case](int Logical) {
            return std::lround(Logical * Case.Ratio);
        };
        // An area too small for the window cannot hold its far edges, so there the expected corner
        // alone counts. The table's areas that are too narrow are too low as well, hence one test
        // for both axes.
        if (Case.Available.width() >= Case.Frame.width()) {
            EXPECT_LE(Device(Place.x()) + Device(Case.Frame.width()),
                      Device(Case.Available.x() + Case.Available.width()));
            EXPECT_LE(Device(Place.y()) + Device(Case.Frame.height()),
                      Device(Case.Available.y() + Case.Available.height()));
        }
    }
}

TEST_F(FormTest, UpDownArrowsChangeTheIntervalWithinItsRange) {
    // Interval and Position are separate because they part at the lower end: two downs from 100
    // propose 50 and then 0, so the interval keeps 50 while the position rests at 1. At the top
    // 100 + 38 * 50 = 2000 is reached exactly, and a further up changes nothing.
    struct TCase {
        int Ups;
        int Downs;
        int Interval;
        int Position;
    };
    // Downs come after the ups.
    const TCase Cases[] = {
        {1, 0, 150, 150},    {0, 1, 50, 50},      {0, 2, 50, 1},       {0, 3, 50, 1},
        {38, 0, 2000, 2000}, {39, 0, 2000, 2000}, {39, 1, 1950, 1950},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Ups << " up, " << Case.Downs << " down");
        // Position and interval are both set back, so every case counts from 100 whatever the one
        // before left.
        Form.UpDown1->SetPosition(100);
        Form.Timer1->setInterval(100);
        for (int i = 0; i < Case.Ups; ++i) {
            QTest::mouseClick(Form.UpDown1->UpButton(), Qt::LeftButton);
        }
        for (int i = 0; i < Case.Downs; ++i) {
            QTest::mouseClick(Form.UpDown1->DownButton(), Qt::LeftButton);
        }
        EXPECT_EQ(Form.Timer1->interval(), Case.Interval);
        EXPECT_EQ(Form.UpDown1->Position(), Case.Position);
    }

    // At the lower end the position rests at 1 while the interval stays 50; the next step up
    // proposes 51, and both take it.
    Form.UpDown1->SetPosition(100);
    QTest::mouseClick(Form.UpDown1->DownButton(), Qt::LeftButton);
    QTest::mouseClick(Form.UpDown1->DownButton(), Qt::LeftButton);
    QTest::mouseClick(Form.UpDown1->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Form.Timer1->interval(), 51);
    EXPECT_EQ(Form.UpDown1->Position(), 51);

    Form.UpDown1->setFocus();
    // The arrow key takes the same step as the button: 51 + 50 = 101.
    QTest::keyClick(Form.windowHandle(), Qt::Key_Up);
    EXPECT_EQ(Form.Timer1->interval(), 101);

    // So 1 ms is reached from 100 by down, down, up, down.
    Form.UpDown1->SetPosition(100);
    // The last down goes from 51 to 1, which is within the range, so this time the interval
    // follows the position. The earlier down from 50 proposed 0 and was refused.
    for (QToolButton* const Arrow : {Form.UpDown1->DownButton(), Form.UpDown1->DownButton(),
                                     Form.UpDown1->UpButton(), Form.UpDown1->DownButton()}) {
        QTest::mouseClick(Arrow, Qt::LeftButton);
    }
    EXPECT_EQ(Form.Timer1->interval(), 1);
    EXPECT_EQ(Form.UpDown1->Position(), 1);
}

TEST_F(FormTest, UpDownIsASpinButtonNamedByItsLabelAndNoControlIsNameless) {
    QAccessibleInterface* const Spin = QAccessible::queryAccessibleInterface(Form.UpDown1);
    ASSERT_NE(Spin, nullptr);
    EXPECT_EQ(Spin->role(), QAccessible::SpinBox);
    EXPECT_EQ(Spin->text(QAccessible::Name), "TimerInterval");
    // Label2 is the spin button's label, which AT-SPI reports as "labelled by".
    const auto Labels = Spin->relations(QAccessible::Label);
    // Exactly one label, so a screen reader does not read out two names.
    ASSERT_EQ(Labels.size(), 1);
    EXPECT_EQ(Labels[0].first->object(), Form.Label2);
    ASSERT_NE(Spin->valueInterface(), nullptr);
    EXPECT_EQ(Spin->valueInterface()->currentValue().toInt(), 100);
    QTest::mouseClick(Form.UpDown1->UpButton(), Qt::LeftButton);
    // The same interface is asked again after the click, so it has to give the present value and
    // not one remembered from before.
    EXPECT_EQ(Spin->valueInterface()->currentValue().toInt(), 150);
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(Form.UpDown1->UpButton())->text(QAccessible::Name),
        "Intervall erhöhen");
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(Form.UpDown1->DownButton())->text(QAccessible::Name),
        "Intervall verringern");

    QStringList Named;
    // Walks the tree with a list of items still to visit instead of recursion. The order of the
    // visit does not matter, as the names are sorted before they are compared.
    std::vector<QAccessibleInterface*> Left{QAccessible::queryAccessibleInterface(&Form)};
    while (!Left.empty()) {
        QAccessibleInterface* const Item = Left.back();
        Left.pop_back();
        const QAccessible::Role Role = Item->role();
        if (Role == QAccessible::PushButton || Role == QAccessible::CheckBox ||
            Role == QAccessible::SpinBox || Role == QAccessible::Table) {
            EXPECT_FALSE(Item->text(QAccessible::Name).isEmpty()) << Role;
            Named << Item->text(QAccessible::Name);
        }
        // The table is named itself but not entered, so its contents add nothing to the list.
        if (Role != QAccessible::Table) {
            for (int i = 0; i < Item->childCount(); ++i) {
                Left.push_back(Item->child(i));
            }
        }
    }
    // The full list also catches a control that is missing, doubled or new. "Stop" is in it
    // although it is disabled while idle.
    Named.sort();
    EXPECT_EQ(Named,
              QStringList({"Intervall erhöhen", "Intervall verringern", "KI einschalten",
                           "Neues Spielfeld", "RandDurchgang", "Spielfeld", "Spielfeld laden",
                           "Spielfeld speichern", "Start", "Stop", "TimerInterval"}));
}

TEST_F(FormTest, CollisionIsShownOnceAfterTheTimerStopped) {
    // Keeps the recorded box open for many intervals of 5 ms, so a timer still running beneath it
    // would step again and collide again.
    Form.BoxMilliseconds = 100;
    PressCell(Form, 1, 2);
    Form.Button1->click();
    Form.Timer1->setInterval(5);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form.Messages.empty(); }, 5000));
    // Time for some ten more intervals, in which a second message would turn up.
    SpinEvents(50);
    ASSERT_EQ(Form.Messages.size(), 1u);
    EXPECT_EQ(Form.Messages[0].Text, "Kollission\rScore: 1");
    // The state noted when the box was shown: the timer must be stopped before the message, not
    // after it.
    EXPECT_FALSE(Form.Messages[0].TimerRunning);
    EXPECT_TRUE(Form.Button1->isEnabled());
    EXPECT_FALSE(Form.Button2->isEnabled());
}

TEST_F(FormTest, FaultInTheStepIsShownAndTheGameGoesOn) {
    int Faults = 0;
    // Just the first painting throws; the later ones are counted and go through.
    Form.OnPaint = [&Faults] {
        if (++Faults == 1) {
            throw std::runtime_error("Ungültiger Index für GridSquares-Array");
        }
    };
    // Border passage keeps the snake going however many steps the timer runs.
    Form.CheckBox1->setChecked(true);
    Form.Button1->click();
    Form.Timer1->setInterval(5);
    // More than three paintings show that steps went on after the fault, not merely that the timer
    // is still marked as active.
    ASSERT_TRUE(QTest::qWaitFor([&Faults] { return Faults > 3; }, 5000));
    ASSERT_EQ(Form.Errors.size(), 1u);
    EXPECT_EQ(Form.Errors[0], "Ungültiger Index für GridSquares-Array");
    EXPECT_GT(Faults, 3);
    EXPECT_TRUE(Form.Timer1->isActive());
    // The head must be drawn where the snake now is, so the fault has not left the board behind
    // the game.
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
    Form.Timer1->setInterval(5);
    // The file error's box stays open a while; every step beneath it fails.
    Form.BoxMilliseconds = 400;
    Form.SaveName = "/nonexistent-folder/feld";
    // The click comes back after the box has closed; the timer's steps run inside it.
    Form.Button3->click();
    // Ends the faults before the counts are checked, so an error seen later could only be one that
    // had been held back.
    Form.OnPaint = nullptr;
    EXPECT_GT(Faults, 5);
    ASSERT_EQ(Form.Errors.size(), 1u);
    // As the system writes the full path: on Windows with the current drive and backslashes.
    const QString Shown =
        QDir::toNativeSeparators(QFileInfo("/nonexistent-folder/feld.ack").absoluteFilePath());
    // Just the beginning is compared, as the reason that follows is worded by the system. The path
    // ends in .ack although the name was given without it.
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
    // The lines are divided by carriage returns alone, so a line feed would leave fewer than six
    // parts.
    const QStringList Lines = QString::fromStdString(Form.Messages[0].Text).split('\r');
    ASSERT_EQ(Lines.size(), 6);
    EXPECT_EQ(Lines[0], "Wurmbahn");
    EXPECT_EQ(Lines[2], "Version 1.0");
    EXPECT_EQ(Lines[3], "Steuerung mit wasd");
    EXPECT_EQ(Lines[4], "Cheat mit f");
    EXPECT_EQ(Lines[5], "Hindernisse durch klicken erstellen!");
}

TEST_F(FormTest, MessageBoxBreaksLinesAtCarriageReturns) {
    QString Title;
    QString Text;
    int Buttons = 0;
    // Created before the box opens, because the call that shows it does not return until the box
    // is answered. The values are copied out, as the box may be gone when they are compared.
    const TModalWatcher Watcher([&](QWidget* Modal) {
        auto* const Box = qobject_cast<QMessageBox*>(Modal);
        ASSERT_NE(Box, nullptr);
        Title = Box->windowTitle();
        Text = Box->text();
        Buttons = static_cast<int>(Box->buttons().size());
        // Answering the box is what lets the blocked call return.
        Box->button(QMessageBox::Ok)->click();
    });
    Form.ShowRealMessage("Kollission\rScore: 3");
    EXPECT_EQ(Title, "Wurmbahn");
    EXPECT_EQ(Text, "Kollission\nScore: 3");
    EXPECT_EQ(Buttons, 1);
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
            // Emptied first, so the list holds one set of captions however often the watcher is
            // called.
            Captions.clear();
            for (QAbstractButton* const Button : Box->buttons()) {
                Captions << Button->text();
            }
            // A loop of its own, so that every caption has been gathered before a click closes the
            // box. The "&" marks the shortcut letter and is part of the text.
            for (QAbstractButton* const Button : Box->buttons()) {
                if (Button->text() == (Yes ? "&Ja" : "&Nein")) {
                    Button->click();
                }
            }
        });
        EXPECT_EQ(Form.AskYesNo("Datei existiert bereits. Überschreiben?"), Yes);
        EXPECT_EQ(Title, "Warnung");
        EXPECT_EQ(Icon, QMessageBox::Warning);
        // The order of the buttons follows the platform's style, so the captions are compared
        // sorted.
        Captions.sort();
        EXPECT_EQ(Captions, QStringList({"&Ja", "&Nein"}));
    }
}

TEST_F(FormTest, FileDialogsOfferFieldFilesAndLeaveOverwritingToTheHandler) {
    const QTemporaryDir Folder;
    ASSERT_TRUE(Folder.isValid());
    const QString Name = Folder.filePath("feld.ack");
    {
        // The file has to exist, or a dialog that asks about overwriting would have no cause to
        // ask. The block closes it before the dialogs look at it.
        QFile File(Name);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
    const auto Choose = [&](bool Accept, bool Save) {
        // Captured by value, since the watcher lives on after this function has returned and its
        // parameters are gone.
        return TModalWatcher([Accept, Save, Name](QWidget* Modal) {
            auto* const Dialog = qobject_cast<QFileDialog*>(Modal);
            ASSERT_NE(Dialog, nullptr);
            EXPECT_EQ(Dialog->nameFilters(), QStringList({"Acker-Dateien (*.ack)"}));
            EXPECT_EQ(Dialog->acceptMode(),
                      Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            // The lookup of the name field below works in Qt's own dialog; a native one has no
            // such child widget.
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
        // The braces end each watcher before the next is made, so one dialog is never answered by
        // two.
        const TModalWatcher Watcher = Choose(true, true);
        EXPECT_EQ(Form.RealAskSaveFileName(), Name.toStdString());
    }
    {
        const TModalWatcher Watcher = Choose(false, true);
        // Cancelling gives no name at all, which differs from an empty one.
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
        // 2500 / 1024 = 2.441, which the German locale shows as 2,44 KiB.
        File.write(QByteArray(2500, '\0'));
        // Written out before the time is set, as a later write would replace the modification time
        // with the present.
        ASSERT_TRUE(File.flush());
        ASSERT_TRUE(File.setFileTime(QDateTime(QDate(2025, 12, 24), QTime(18, 30)),
                                     QFileDevice::FileModificationTime));
    }
    // A default-constructed QLocale holds the default in force now, so this line must come before
    // the change.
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
        // The file model fills in the background: a row can be listed before its size is known, so
        // the wait covers both.
        const auto Listed = [&] {
            return Files->rowCount(Details->rootIndex()) > 0 &&
                   !Files->index(0, 1, Details->rootIndex()).data().toString().isEmpty();
        };
        EXPECT_TRUE(QTest::qWaitFor(Listed, 4000));
        Row.clear();
        // The columns are name, size, type and date. The type is read but not compared.
        for (int Column = 0; Column < 4; ++Column) {
            Row << Files->index(0, Column, Details->rootIndex()).data().toString();
        }
        Dialog->reject();
    });
    Form.RealAskOpenFileName();
    // Set back before the assertions, since a fatal one would leave the test and pass the German
    // default on to later tests.
    QLocale::setDefault(Before);
    ASSERT_EQ(Row.size(), 4);
    EXPECT_EQ(Row[0].toStdString(), "feld.ack");
    EXPECT_EQ(Row[1].toStdString(), "2,44 KiB");
    EXPECT_EQ(Row[3].toStdString(), "24.12.25 18:30");
}

TEST_F(FormTest, FieldBuiltWithTheMouseIsSavedClearedAndLoadedBack) {
    const TWorkingFolder Folder;
    const QColor Obstacle(0xAB, 0xAB, 0xAB);
    // Two opposite corners and one cell off the diagonal. Corners alone would not show rows and
    // columns swapped; 3,7 does.
    const std::array<TPoint, 3> Pressed{{{0, 0}, {24, 24}, {3, 7}}};
    PressCell(Form, 0, 0);
    // Left, right and middle button each set an obstacle.
    PressCell(Form, 24, 24, Qt::RightButton);
    PressCell(Form, 3, 7, Qt::MiddleButton);

    Form.SaveName = Folder.File("feld").toStdString();
    Form.Button3->click();
    QFile Saved(Folder.File("feld.ack"));
    ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
    const QByteArray Bytes = Saved.readAll();
    // 25 * 25 cells of 4 bytes each.
    ASSERT_EQ(Bytes.size(), 2500);
    for (const TPoint P : Pressed) {
        // The file runs down one column after another: 3,7 begins at (3 * 25 + 7) * 4 = 328 and
        // 24,24 at 2496. The length 4 is given because the value holds zero bytes, at which a
        // plain string would end.
        EXPECT_EQ(Bytes.mid((P.X * 25 + P.Y) * 4, 4), QByteArray("\x03\0\0\0", 4));
    }
    // With the three places checked above, this proves that no other cell holds an obstacle.
    EXPECT_EQ(Bytes.count('\x03'), 3);

    Form.Button4->click();
    // The field must be seen to be empty first; otherwise loading could do nothing and the colours
    // would still be right.
    EXPECT_EQ(Fill(Form, 0, 0), QColor(Qt::black));
    EXPECT_EQ(Fill(Form, 3, 7), QColor(Qt::black));

    Form.OpenName = Folder.File("feld.ack").toStdString();
    Form.Button5->click();
    for (const TPoint P : Pressed) {
        EXPECT_EQ(Fill(Form, P.X, P.Y), Obstacle) << P.X << "," << P.Y;
    }
    EXPECT_EQ(Fill(Form, 1, 1), QColor(Qt::black));
    EXPECT_TRUE(Form.Errors.empty());
}

TEST_F(FormTest, LoadedUnknownValueKeepsTheCellsColourAndABadPathIsReported) {
    const TWorkingFolder Folder;
    PressCell(Form, 0, 1);
    // 100 bytes are 25 cells, so the file covers just the first column.
    QByteArray Bytes(100, '\0');
    // Byte 4 begins the second cell of column 0, as (0 * 25 + 1) * 4 = 4. This is the obstacle set
    // above, and it now reads as 7.
    Bytes[4] = '\x07';
    QFile File(Folder.File("sieben.ack"));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Bytes);
    // Closed so that the bytes are on disk before the form reads them.
    File.close();

    Form.OpenName = File.fileName().toStdString();
    Form.Button5->click();
    EXPECT_EQ(Form.Acker.GetGridSquare(0, 1), 7);
    EXPECT_EQ(Fill(Form, 0, 1), QColor(0xAB, 0xAB, 0xAB)) << "the cell keeps its colour";

    // A folder exists but does not open as a file, so the error comes from the opening itself.
    Form.OpenName = Folder.File(".").toStdString();
    Form.Button5->click();
    ASSERT_EQ(Form.Errors.size(), 1u);
    EXPECT_TRUE(Form.Errors[0].contains("kann nicht geöffnet werden."))
        << Form.Errors[0].toStdString();
    EXPECT_TRUE(Form.isVisible());
}

// What an effect on the sounds' thread shows, read there.
struct TEffect {
    // For comparing only. The effect may be deleted once the snapshot has been taken, so this
    // pointer must not be followed.
    const QSoundEffect* Identity;
    QUrl Source;
    bool Muted;
    bool Playing;
    QSoundEffect::Status Status;
};

TSounds& SoundsOf(TTestForm& Form) {
    return *Form.Sounds;
}

std::vector<TEffect> Effects(TSounds& Sounds) {
    std::vector<TEffect> Found;
    // The list is read inside the callback and copied into plain values. Found is a local captured
    // by reference, so the call has to be finished before the return below.
    Sounds.Inspect([&Found](const QList<QSoundEffect*>& Effects) {
        for (const QSoundEffect* const Effect : Effects) {
            Found.push_back({Effect, Effect->source(), Effect->isMuted(), Effect->isPlaying(),
                             Effect->status()});
        }
    });
    return Found;
}

std::vector<TEffect> Effects(TTestForm& Form) {
    return Effects(SoundsOf(Form));
}

// The effects that play, not the ones that only keep a sample.
std::vector<TEffect> Playing(TSounds& Sounds) {
    std::vector<TEffect> Found = Effects(Sounds);
    std::erase_if(Found, [](const TEffect& Effect) { return !Effect.Playing; });
    return Found;
}

std::vector<TEffect> Playing(TTestForm& Form) {
    return Playing(SoundsOf(Form));
}

bool AllReady(TTestForm& Form) {
    const std::vector<TEffect> Found = Effects(Form);
    // An empty list also counts as ready, so the tests check how many effects there are before
    // they wait for this.
    return std::all_of(Found.begin(), Found.end(),
                       [](const TEffect& Effect) { return Effect.Status == QSoundEffect::Ready; });
}

// The window tests have no audio output; the sound tests go on as if there were one.
void PretendAnOutput(TTestForm& Form) {
    SoundsOf(Form).SetOutputCheck([] { return true; });
}

// Every message Qt prints while it lives, from any thread.
class TMessages {
public:
    TMessages() {
        // Set before the handler is installed, as a message from another thread can arrive at once
        // and would find no object.
        Current = this;
        Previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& Text) {
                // Messages come from several threads, so the list is changed under the lock. They
                // are gathered and not passed on to the handler before.
                const QMutexLocker Lock(&Current->Guard);
                Current->Printed << Text;
            });
    }
    ~TMessages() {
        // The reverse order of the constructor: first the handler goes, then the pointer it uses.
        qInstallMessageHandler(Previous);
        Current = nullptr;
    }
    TMessages(const TMessages&) = delete;
    TMessages& operator=(const TMessages&) = delete;

    QStringList Texts() const {
        // Gives a copy made under the lock, so the caller can read it while more messages arrive.
        const QMutexLocker Lock(&Guard);
        return Printed;
    }

private:
    // Qt takes a plain function as handler, which cannot carry an object, so the object is reached
    // through this static. Hence one of these may live at a time.
    static inline TMessages* Current = nullptr;
    QtMessageHandler Previous = nullptr;
    mutable QMutex Guard;
    QStringList Printed;
};

TEST_F(FormTest, SoundPlaysOnlyWhileItsFileIsInTheWorkingDirectory) {
    const TWorkingFolder Folder;
    PretendAnOutput(Form);
    Form.PlaySound("EatIt.wav");
    // A missing file makes no effect at all, not even one that failed.
    EXPECT_TRUE(Effects(Form).empty());

    WriteWav(Folder.File("EatIt.wav"));
    Form.PlaySound("EatIt.wav");
    const std::vector<TEffect> First = Playing(Form);
    ASSERT_EQ(First.size(), 1u);
    EXPECT_EQ(First[0].Source, QUrl::fromLocalFile(Folder.File("EatIt.wav")));
    EXPECT_FALSE(First[0].Muted);

    // A second meal while the first still sounds: both are heard.
    Form.PlaySound("EatIt.wav");
    const std::vector<TEffect> Both = Playing(Form);
    ASSERT_EQ(Both.size(), 2u);
    // The first play must still be among the two, which shows that the second did not replace it.
    // Either position will do, as the order of the list is not fixed.
    EXPECT_TRUE(Both[0].Identity == First[0].Identity || Both[1].Identity == First[0].Identity);

    // Meals without end keep a bounded number of effects: without an audio device, as here,
    // no play ever ends by itself.
    for (int Meal = 0; Meal < 20; ++Meal) {
        Form.PlaySound("EatIt.wav");
    }
    const std::size_t Bounded = Effects(Form).size();
    EXPECT_EQ(Bounded, 5u) << "the keeper and four plays";
    EXPECT_TRUE(QTest::qWaitFor([this] { return AllReady(Form); }));

    ASSERT_TRUE(QFile::remove(Folder.File("EatIt.wav")));
    Form.PlaySound("EatIt.wav");
    // With the file gone nothing is added. The effects made before may stay, so the number is
    // compared and not expected to be zero.
    EXPECT_EQ(Effects(Form).size(), Bounded);
}

TEST_F(FormTest, StartPreparesTheEffectsOfTheSoundFilesPresentMuted) {
    const TWorkingFolder Folder;
    WriteWav(Folder.File("HitWall.wav"));
    PretendAnOutput(Form);
    Form.Button1->click();
    // Stopped at once, so no step can add a play of its own to the effects counted next.
    Form.Button2->click();
    const std::vector<TEffect> Prepared = Effects(Form);
    // Just one of the sound files lies in the folder, and so there is one effect.
    ASSERT_EQ(Prepared.size(), 1u);
    const TEffect Keeper = Prepared[0];
    EXPECT_EQ(Keeper.Source, QUrl::fromLocalFile(Folder.File("HitWall.wav")));
    EXPECT_TRUE(Keeper.Muted);
    EXPECT_TRUE(QTest::qWaitFor([this] { return AllReady(Form); }));

    // The crash is heard from the prepared sample at once; the next Start prepares nothing new.
    Form.PlaySound("HitWall.wav");
    const std::vector<TEffect> Heard = Effects(Form);
    ASSERT_EQ(Heard.size(), 2u);
    // Told apart by identity, not by place in the list: whichever is not the keeper is the crash.
    const TEffect& Crash = Heard[0].Identity == Keeper.Identity ? Heard[1] : Heard[0];
    const TEffect& Kept = Heard[0].Identity == Keeper.Identity ? Heard[0] : Heard[1];
    EXPECT_FALSE(Crash.Muted);
    // Checked without waiting: had the sample not been loaded already, the new effect would still
    // be loading here.
    EXPECT_EQ(Crash.Status, QSoundEffect::Ready);
    EXPECT_EQ(Kept.Identity, Keeper.Identity);
    EXPECT_TRUE(Kept.Muted);
    Form.Button1->click();
    Form.Button2->click();
    const std::vector<TEffect> Again = Effects(Form);
    // One or two, as the crash may have ended by now; the keeper has to be the same object either
    // way.
    EXPECT_LE(Again.size(), 2u);
    EXPECT_TRUE(std::any_of(Again.begin(), Again.end(), [&Keeper](const TEffect& Effect) {
        return Effect.Identity == Keeper.Identity;
    }));
}

TEST_F(FormTest, SoundFileThatIsNoWavStaysSilentWithoutAMessage) {
    const TWorkingFolder Folder;
    {
        QFile File(Folder.File("HitWall.wav"));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write("no sound in here");
    }
    PretendAnOutput(Form);
    // Neither play may hold up the window. 100 ms of the measured time are the wait between them.
    QElapsedTimer Clock;
    Clock.start();
    Form.PlaySound("HitWall.wav");
    SpinEvents(100);
    Form.PlaySound("HitWall.wav");
    EXPECT_LT(Clock.elapsed(), 1000);
    // What failed does not pile up.
    EXPECT_TRUE(QTest::qWaitFor([this] {
        // Two plays have failed and one effect is left, the one that shows the error.
        const std::vector<TEffect> Left = Effects(Form);
        return Left.size() == 1 && Left[0].Status == QSoundEffect::Error;
    }));
    EXPECT_TRUE(Playing(Form).empty());
    EXPECT_TRUE(Form.Errors.empty());
    EXPECT_TRUE(Form.Messages.empty());
}

// Where an output takes streams but never plays them, as here, no play ends by itself.
TEST_F(FormTest, PlaysThatNeverEndGiveWayToTheCrashAndInTime) {
    // Plays on a real output would end by themselves, and the counts below would depend on timing.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        GTEST_SKIP() << "plays end by themselves on this system's audio output";
    }
    const TWorkingFolder Folder;
    WriteWav(Folder.File("EatIt.wav"));
    WriteWav(Folder.File("HitWall.wav"));
    PretendAnOutput(Form);
    const auto PlayMeals = [this] {
        for (int Meal = 0; Meal < 5; ++Meal) {
            Form.PlaySound("EatIt.wav");
        }
    };
    QElapsedTimer Clock;
    Clock.start();
    PlayMeals();
    // Five meals were asked for, so the fifth has taken the place of an earlier one.
    ASSERT_EQ(Playing(Form).size(), 4u) << "four meals at most";
    Form.PlaySound("HitWall.wav");
    // One more meal with four already sounding: it has to push out a meal and not the crash, as
    // the count below confirms.
    Form.PlaySound("EatIt.wav");
    const std::vector<TEffect> Heard = Playing(Form);
    ASSERT_EQ(Heard.size(), 5u);
    EXPECT_EQ(std::count_if(Heard.begin(), Heard.end(),
                            [&Folder](const TEffect& Effect) {
                                return Effect.Source ==
                                       QUrl::fromLocalFile(Folder.File("HitWall.wav"));
                            }),
              1)
        << "the crash sounds beside four meals";

    // Plays on the outputs that were are given up at once when they change, long before their
    // time is up.
    SoundsOf(Form).OutputsChanged();
    // One second is well below the 2000 ms that a play left alone lasts at least, as checked
    // further down, so a pass here is due to the change of outputs.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Playing(Form).empty(); }, 1000));
    EXPECT_LT(Clock.elapsed(), 2000);

    // Else a play is given up a while after its sound's length, 0.1 s here.
    Clock.restart();
    PlayMeals();
    ASSERT_EQ(Playing(Form).size(), 4u);
    EXPECT_TRUE(QTest::qWaitFor([this] { return Playing(Form).empty(); }, 10000));
    // The lower bound keeps a play from being cut off too early: a sound of 0.1 s gets at least 2
    // s in all.
    EXPECT_GE(Clock.elapsed(), 2000);
    // Plays given up must free their places, or the limit of four would leave the game silent.
    Form.PlaySound("EatIt.wav");
    EXPECT_EQ(Playing(Form).size(), 1u);
}

// A game with five meals and no audio output: no effect is made, and none complains that there
// is no output, as each would once for every play.
void PlayWithoutAnOutput(TTestForm& Form) {
    // Made before the game starts, so it also gathers what the preparing prints.
    const TMessages Printed;
    Form.Button1->click();
    for (int Meal = 0; Meal < 5; ++Meal) {
        Form.PlaySound("EatIt.wav");
    }
    Form.Button2->click();
    EXPECT_TRUE(Effects(Form).empty());
    const QString Said = Printed.Texts().join('\n');
    EXPECT_FALSE(Said.contains("No audio device detected")) << Said.toStdString();
}

TEST_F(FormTest, WithoutAnAudioOutputNothingIsPreparedUntilOneAppears) {
    const TWorkingFolder Folder;
    WriteWav(Folder.File("EatIt.wav"));
    WriteWav(Folder.File("HitWall.wav"));
    // Atomic because the check runs on the sounds' thread while this test changes the value on its
    // own.
    std::atomic<bool> Present = false;
    SoundsOf(Form).SetOutputCheck([&Present] { return Present.load(); });
    PlayWithoutAnOutput(Form);

    // The system's list of outputs says it changed: what Start asked for is prepared now.
    Present = true;
    // Called by hand in place of the system's notice. Nothing is asked to play in between, so both
    // effects come from the earlier Start.
    SoundsOf(Form).OutputsChanged();
    const std::vector<TEffect> Prepared = Effects(Form);
    ASSERT_EQ(Prepared.size(), 2u);
    for (const TEffect& Keeper : Prepared) {
        EXPECT_TRUE(Keeper.Muted);
    }
    Form.PlaySound("EatIt.wav");
    // The two prepared effects run muted and count as playing too; the meal makes three.
    EXPECT_EQ(Playing(Form).size(), 3u);
    EXPECT_TRUE(QTest::qWaitFor([this] { return AllReady(Form); }));
}

// Where the system has no output, as on the machines that run these tests, its own answer keeps
// the window quiet.
TEST_F(FormTest, TheSystemsAnswerWithoutAnOutputKeepsTheSoundsQuiet) {
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        GTEST_SKIP() << "this system has an audio output";
    }
    const TWorkingFolder Folder;
    // The output check is left as it is, so the system's own answer is what gets tested.
    WriteWav(Folder.File("EatIt.wav"));
    PlayWithoutAnOutput(Form);
}

// The sound server may hold up the sounds' thread for long; closing the window does not wait for
// it, and the thread finishes on its own later.
TEST(Sounds, ClosingTheWindowTakesUnderASecondWhileTheOutputCheckHangs) {
    const TWorkingFolder Folder;
    WriteWav(Folder.File("EatIt.wav"));
    // Held by pointer so that the form can be destroyed in the middle of the test and the time
    // measured.
    auto Form = std::make_unique<TTestForm>();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    // Outlives the test, as the thread may.
    const auto Asking = std::make_shared<std::atomic<QThread*>>(nullptr);
    SoundsOf(*Form).SetOutputCheck([Asking] {
        Asking->store(QThread::currentThread());
        // Four seconds are far more than the one allowed for closing, so a close that waited for
        // the thread would be noticed.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        return true;
    });
    Form->PlaySound("EatIt.wav");
    // Closing has to begin while the check hangs; without this wait the window could be gone
    // before the thread got there.
    ASSERT_TRUE(QTest::qWaitFor([&Asking] { return Asking->load() != nullptr; }));
    // Turns null when the thread object is deleted, so the end can be watched without owning the
    // thread.
    const QPointer<QThread> Thread(Asking->load());

    QElapsedTimer Clock;
    Clock.start();
    Form->close();
    Form.reset();
    // Taken before anything else, so that the checks themselves do not count.
    const qint64 Closing = Clock.elapsed();
    RecordProperty("CloseMilliseconds", static_cast<int>(Closing));
    EXPECT_LT(Closing, 1000);
    // Asked of the class and not of an object, as the form and its sounds are gone by now. It also
    // proves that the thread was still busy and closing did not wait for it.
    EXPECT_TRUE(TSounds::AnyAtWork());

    // Long enough for the rest of the four seconds and for the clearing up; it also keeps the
    // thread from running on into another test.
    EXPECT_TRUE(QTest::qWaitFor([&Thread] { return Thread.isNull(); }, 15000));
    EXPECT_FALSE(TSounds::AnyAtWork());
}

// The installed game runs anywhere and finds its sounds in its data folder; a file of the same
// name in the working directory goes first.
TEST(Sounds, ComeFromTheWorkingDirectoryElseFromTheDataFolder) {
    const TWorkingFolder Folder;
    const QTemporaryDir Data;
    ASSERT_TRUE(Data.isValid());
    // Used without a window; the folder given here is the second place to look.
    TSounds Sounds(Data.path());
    Sounds.SetOutputCheck([] { return true; });
    const auto Heard = [&Sounds] {
        QList<QUrl> Sources;
        for (const TEffect& Effect : Playing(Sounds)) {
            Sources.append(Effect.Source);
        }
        return Sources;
    };
    const QUrl Installed = QUrl::fromLocalFile(Data.filePath("EatIt.wav"));
    const QUrl Own = QUrl::fromLocalFile(Folder.File("EatIt.wav"));

    Sounds.Play("EatIt.wav");
    // The file is in neither place, so nothing is heard.
    EXPECT_TRUE(Heard().isEmpty());
    WriteWav(Data.filePath("EatIt.wav"));
    Sounds.Play("EatIt.wav");
    EXPECT_EQ(Heard(), QList<QUrl>({Installed}));
    WriteWav(Folder.File("EatIt.wav"));
    Sounds.Play("EatIt.wav");
    // The first play still sounds, so both sources are listed. The new one comes from the working
    // directory although the data folder has the file as well, which shows which place goes first.
    const QList<QUrl> Both = Heard();
    EXPECT_EQ(Both.size(), 2);
    EXPECT_TRUE(Both.contains(Installed) && Both.contains(Own));
}

} // namespace
