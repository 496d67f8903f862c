/*
 * Shows a real board window and checks it from outside: the pixels it draws, the regions it
 * repaints, the cell signals it sends on a mouse press and the table it offers to assistive tools.
 * Tests set cells through SetCellCode and then read back either a grabbed image, the recorded
 * paint region or the accessible names. A fresh, exposed board with an empty paint record is set
 * up for each test. Cells are 15 pixels wide on a 25 by 25 grid, and the calls to the board take
 * the column before the row.
 */
#include "Board.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Records which parts of the board get repainted.
class TWatchedBoard : public TBoard {
public:
    // Union of the regions of the paint events so far. It only grows, so a test empties it before
    // the next phase it wants to watch.
    QRegion Painted;

protected:
    void paintEvent(QPaintEvent* Event) override {
        Painted += Event->region();
        TBoard::paintEvent(Event);
    }
};

// Offset 7 is the middle of a 15 pixel cell, clear of the outline. Grabbing renders the widget
// anew, so this reads the current colour without waiting for the screen.
QColor FillOf(TBoard& Board, std::int32_t Column, std::int32_t Row) {
    return Board.grab().toImage().pixelColor(Column * CellSize + 7, Row * CellSize + 7);
}

class BoardTest : public testing::Test {
protected:
    // A window paints itself in full when it appears. The wait lets those paints arrive before the
    // record is emptied; otherwise the whole board would count as repainted.
    void SetUp() override {
        Board.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Board));
        QTest::qWait(20);
        Board.Painted = QRegion();
    }

    // Waits until the changes reach the screen.
    void Flush() { QTest::qWait(50); }

    TWatchedBoard Board;
};

TEST_F(BoardTest, EachCodeHasItsFillAndEveryCellABlackOutline) {
    struct TCase {
        std::int32_t Code;
        QColor Fill;
    };
    const TCase Cases[] = {
        {sqSnake, QColor(0x3A, 0x6E, 0xA5)},    {sqFood, QColor(Qt::red)},
        {sqObstacle, QColor(0xAB, 0xAB, 0xAB)}, {sqHead, QColor(0x99, 0xB4, 0xD1)},
        {sqEmpty, QColor(Qt::black)},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Code);
        Board.SetCellCode(6, 9, Case.Code);
        EXPECT_EQ(Board.CellColour(6, 9), Case.Fill);
        const QImage Image = Board.grab().toImage();
        // The diagonal from 1 to 13 crosses each inner row and column once, so a fill that stops
        // short on some side is noticed without reading all 169 inner pixels.
        for (int d = 1; d < CellSize - 1; ++d) {
            EXPECT_EQ(Image.pixelColor(6 * CellSize + d, 9 * CellSize + d), Case.Fill);
        }
        for (int d = 0; d < CellSize; ++d) {
            EXPECT_EQ(Image.pixelColor(6 * CellSize + d, 9 * CellSize), QColor(Qt::black));
            EXPECT_EQ(Image.pixelColor(6 * CellSize + d, 9 * CellSize + 14), QColor(Qt::black));
            EXPECT_EQ(Image.pixelColor(6 * CellSize, 9 * CellSize + d), QColor(Qt::black));
            EXPECT_EQ(Image.pixelColor(6 * CellSize + 14, 9 * CellSize + d), QColor(Qt::black));
        }
    }
}

TEST_F(BoardTest, CodeOutsideTheKnownOnesKeepsTheCellsColour) {
    for (const std::int32_t Code : {sqFood, sqObstacle}) {
        Board.SetCellCode(24, 0, Code);
        const QColor Before = FillOf(Board, 24, 0);
        // Values just beside the known codes, a negative one and a huge one: the board must take
        // them without using them as an index. Two starting colours show that the old colour is
        // kept, not a fixed one substituted.
        for (const std::int32_t Foreign : {7, 5, -1, 1 << 30}) {
            Board.SetCellCode(24, 0, Foreign);
            EXPECT_EQ(FillOf(Board, 24, 0), Before) << Foreign;
        }
    }
}

// Four calls but two repaints: (0, 0) is already empty, and 7 is no known code, so neither changes
// a colour. Setting food on food in the second phase must repaint nothing.
TEST_F(BoardTest, RepaintsOnlyTheCellsWhoseColourChanged) {
    Board.SetCellCode(3, 4, sqFood);
    Board.SetCellCode(20, 21, sqHead);
    Board.SetCellCode(0, 0, sqEmpty);
    Board.SetCellCode(12, 12, 7);
    Flush();
    EXPECT_EQ(Board.Painted, QRegion(TBoard::CellRect(3, 4)) + TBoard::CellRect(20, 21));

    Board.Painted = QRegion();
    Board.SetCellCode(3, 4, sqFood);
    Flush();
    EXPECT_TRUE(Board.Painted.isEmpty());
}

TEST_F(BoardTest, PressOfAnyButtonReportsTheCell) {
    struct TCase {
        Qt::MouseButton Button;
        QPoint At;
        std::int32_t Column;
        std::int32_t Row;
    };
    // Points on the edges of cells: pixel 14 is the last of cell 0, 15 the first of cell 1, and
    // 374 = 25 * 15 - 1 the last of the board. The point (14, 15) gives column 0, row 1, which
    // tells the axes apart.
    const TCase Cases[] = {
        {Qt::LeftButton, {0, 14}, 0, 0},          {Qt::RightButton, {374, 374}, 24, 24},
        {Qt::MiddleButton, {15, 29}, 1, 1},       {Qt::LeftButton, {14, 15}, 0, 1},
        {Qt::RightButton, {7 * 15 + 3, 2}, 7, 0},
    };
    QSignalSpy Presses(&Board, &TBoard::CellPressed);
    for (const TCase& Case : Cases) {
        QTest::mousePress(&Board, Case.Button, {}, Case.At);
        // Released before the count is taken, so a signal sent on release as well would show up as
        // a second one.
        QTest::mouseRelease(&Board, Case.Button, {}, Case.At);
        ASSERT_EQ(Presses.size(), 1) << Case.At.x() << "," << Case.At.y();
        EXPECT_EQ(Presses[0][0].toInt(), Case.Column);
        EXPECT_EQ(Presses[0][1].toInt(), Case.Row);
        Presses.clear();
    }
}

// Takes the column first like the board's own calls, while Qt's cellAt wants the row first; the
// swap happens here. The board must have a table interface, as the result is used without a check.
QAccessibleInterface* CellOf(TBoard& Board, std::int32_t Column, std::int32_t Row) {
    return QAccessible::queryAccessibleInterface(&Board)->tableInterface()->cellAt(Row, Column);
}

TEST_F(BoardTest, IsATableOfCellsNamedAfterTheirContent) {
    QAccessibleInterface* const Table = QAccessible::queryAccessibleInterface(&Board);
    ASSERT_NE(Table, nullptr);
    EXPECT_EQ(Table->role(), QAccessible::Table);
    EXPECT_EQ(Table->text(QAccessible::Name), "Spielfeld");
    ASSERT_NE(Table->tableInterface(), nullptr);
    EXPECT_EQ(Table->tableInterface()->rowCount(), 25);
    EXPECT_EQ(Table->tableInterface()->columnCount(), 25);
    EXPECT_EQ(Table->childCount(), 625);
    EXPECT_EQ(Table->tableInterface()->cellAt(25, 0), nullptr);
    EXPECT_EQ(Table->tableInterface()->cellAt(0, -1), nullptr);

    // Column 6, row 9: rows and columns cannot be swapped unseen.
    QAccessibleInterface* const Cell = CellOf(Board, 6, 9);
    ASSERT_NE(Cell, nullptr);
    EXPECT_EQ(Cell->role(), QAccessible::Cell);
    EXPECT_EQ(Cell->parent(), Table);
    ASSERT_NE(Cell->tableCellInterface(), nullptr);
    EXPECT_EQ(Cell->tableCellInterface()->rowIndex(), 9);
    EXPECT_EQ(Cell->tableCellInterface()->columnIndex(), 6);
    // Children are numbered row by row: 9 * 25 + 6 = 231. Index and child must be inverse to each
    // other.
    EXPECT_EQ(Table->indexOfChild(Cell), 9 * 25 + 6);
    EXPECT_EQ(Table->child(9 * 25 + 6), Cell);
    EXPECT_EQ(Cell->rect(), QRect(Board.mapToGlobal(QPoint(6 * 15, 9 * 15)), QSize(15, 15)));
    EXPECT_EQ(Table->childAt(Cell->rect().center().x(), Cell->rect().center().y()), Cell);

    struct TCase {
        std::int32_t Code;
        const char* Name;
    };
    const TCase Cases[] = {
        {sqEmpty, "leer"},         {sqSnake, "Schlange"}, {sqHead, "Kopf"},  {sqFood, "Futter"},
        {sqObstacle, "Hindernis"}, {7, "unbekannt"},      {-1, "unbekannt"}, {sqEmpty, "leer"},
    };
    // The same Cell object is asked after each change, so its name has to follow the board's
    // current code. Code 7 keeps the old colour but is still named as unknown. The mirrored cell,
    // column 9 and row 6, must stay empty throughout.
    for (const TCase& Case : Cases) {
        Board.SetCellCode(6, 9, Case.Code);
        EXPECT_EQ(Cell->text(QAccessible::Name), QString::fromUtf8(Case.Name)) << Case.Code;
        EXPECT_EQ(CellOf(Board, 9, 6)->text(QAccessible::Name), "leer");
    }
}

} // namespace
