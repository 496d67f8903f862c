/*
 * Drives the window through mouse presses, button clicks, keys and direct calls of the tick
 * handler, then compares what the panel paints, what the grid holds and what lies on disk. Each
 * test gets its own window from the fixture, so obstacles set in one are gone in the next.
 */
#include "FormFixture.h"

#include <QFile>
#include <array>
#include <gtest/gtest.h>

namespace {

TEST_F(FormTest, StepsPaintHeadBodyFoodAndObstacleInTheirColours) {
    PressCell(Form, 10, 12, Qt::RightButton);
    Form.Button1->click();
    EXPECT_TRUE(Form.Timer1->isActive());
    EXPECT_FALSE(Form.Button1->isEnabled());
    EXPECT_TRUE(Form.Button2->isEnabled());
    // The ticks below are called by hand; one from the running timer in between would move the
    // snake past the cells checked.
    Form.Timer1->stop();

    // The cheat puts the food straight ahead, so the first step eats it and the snake grows.
    Type('f');
    Form.Timer1Timer();
    // Switched off again before the second step, so the snake stays two long: head on (1, 3), body
    // on (1, 2), and (1, 1) left empty.
    Type('f');
    Form.Timer1Timer();
    ASSERT_EQ(Form.Snake.Count(), 2);
    ASSERT_EQ(Form.Snake.GetItem(0), (TPoint{1, 3}));
    const TPoint Food = Form.FoodPos;
    ASSERT_EQ(Form.Acker.GetGridSquare(Food.X, Food.Y), sqFood);

    EXPECT_EQ(Fill(Form, 1, 3), QColor(0x99, 0xB4, 0xD1));
    EXPECT_EQ(Fill(Form, 1, 2), QColor(0x3A, 0x6E, 0xA5));
    EXPECT_EQ(Fill(Form, Food.X, Food.Y), QColor(Qt::red));
    EXPECT_EQ(Fill(Form, 10, 12), QColor(0xAB, 0xAB, 0xAB));
    EXPECT_EQ(Fill(Form, 1, 1), QColor(Qt::black));
    for (const TPoint Cell : {TPoint{1, 3}, TPoint{1, 2}, Food, TPoint{10, 12}}) {
        EXPECT_EQ(Outline(Form, Cell.X, Cell.Y), QColor(Qt::black));
    }
}

TEST_F(FormTest, FieldBuiltWithTheMouseIsSavedClearedAndLoadedBack) {
    const TWorkingFolder Folder;
    const QColor Obstacle(0xAB, 0xAB, 0xAB);
    const std::array<TPoint, 3> Pressed{{{0, 0}, {24, 24}, {3, 7}}};
    PressCell(Form, 0, 0);
    PressCell(Form, 24, 24, Qt::RightButton);
    PressCell(Form, 3, 7, Qt::MiddleButton);

    Form.SaveName = Folder.File("feld").toStdString();
    Form.Button3->click();
    QFile Saved(Folder.File("feld.ack"));
    ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
    const QByteArray Bytes = Saved.readAll();
    ASSERT_EQ(Bytes.size(), 2500);
    for (const TPoint P : Pressed) {
        // Cells lie column by column, four bytes each, lowest byte first: (3, 7) starts at (3 * 25
        // + 7) * 4 = 328. The length is given because the literal holds zero bytes.
        EXPECT_EQ(Bytes.mid((P.X * 25 + P.Y) * 4, 4), QByteArray("\x03\0\0\0", 4));
    }
    EXPECT_EQ(Bytes.count('\x03'), 3);

    Form.Button4->click();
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
    QByteArray Bytes(100, '\0');
    // Byte 4 begins cell (0, 1); the 100 bytes cover just the 25 cells of column 0.
    Bytes[4] = '\x07';
    QFile File(Folder.File("sieben.ack"));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Bytes);
    File.close();

    Form.OpenName = File.fileName().toStdString();
    Form.Button5->click();
    EXPECT_EQ(Form.Acker.GetGridSquare(0, 1), 7);
    EXPECT_EQ(Fill(Form, 0, 1), QColor(0xAB, 0xAB, 0xAB)) << "the cell keeps its colour";

    Form.OpenName = Folder.File(".").toStdString();
    Form.Button5->click();
    // A folder cannot be opened as a file. One error in all also means that the short file loaded
    // before it reported none.
    ASSERT_EQ(Form.Errors.size(), 1u);
    EXPECT_TRUE(Form.Errors[0].contains("kann nicht geöffnet werden."))
        << Form.Errors[0].toStdString();
    EXPECT_TRUE(Form.isVisible());
}

} // namespace
