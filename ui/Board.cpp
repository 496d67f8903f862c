#include "Board.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

bool HasColour(std::int32_t Code) {
    return Code >= sqEmpty && Code <= sqHead;
}

// The same error as the field's for a cell that is not on the board.
std::size_t CheckedIndex(std::int32_t Column, std::int32_t Row) {
    if (!IsOnBoard({Column, Row})) {
        throw EAccessViolation(BadGridIndex);
    }
    return CellIndex({Column, Row});
}

} // namespace

// Body, obstacle and head take the desktop, application-workspace and active-caption colours of
// the classic desktop scheme, which stand out against the black of an empty cell.
TBoard::TBoard(QWidget* Parent)
    : QWidget(Parent), Palette{QColor(Qt::black), QColor(0x3A, 0x6E, 0xA5), QColor(Qt::red),
                               QColor(0xAB, 0xAB, 0xAB), QColor(0x99, 0xB4, 0xD1)} {
    setFixedSize(FieldSize * CellSize, FieldSize * CellSize);
    // Every pixel is painted by paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Called for all 625 cells on every step, so it compares codes, not colours.
void TBoard::SetCellCode(std::int32_t Column, std::int32_t Row, std::int32_t Code) {
    std::int32_t& Cell = Codes[CheckedIndex(Column, Row)];
    if (HasColour(Code) && Code != Cell) {
        Cell = Code;
        update(CellRect(Column, Row));
    }
}

QColor TBoard::CellColour(std::int32_t Column, std::int32_t Row) const {
    return Palette[static_cast<std::size_t>(Codes[CheckedIndex(Column, Row)])];
}

QRect TBoard::CellRect(std::int32_t Column, std::int32_t Row) {
    return {Column * CellSize, Row * CellSize, CellSize, CellSize};
}

// Only the parts of the dirty region are painted, not their bounding rectangle, which spans the
// board when a step changes a cell at each end of the snake. Outlines and empty cells are both
// black, so each part is filled black once and only the other cells get their inner square.
void TBoard::paintEvent(QPaintEvent* Event) {
    QPainter Painter(this);
    for (const QRect& Part : Event->region()) {
        Painter.fillRect(Part, Qt::black);
        const std::int32_t FirstColumn = std::max(0, Part.left() / CellSize);
        const std::int32_t LastColumn = std::min(FieldSize - 1, Part.right() / CellSize);
        const std::int32_t FirstRow = std::max(0, Part.top() / CellSize);
        const std::int32_t LastRow = std::min(FieldSize - 1, Part.bottom() / CellSize);
        for (std::int32_t x = FirstColumn; x <= LastColumn; ++x) {
            for (std::int32_t y = FirstRow; y <= LastRow; ++y) {
                const std::int32_t Code = Codes[CellIndex({x, y})];
                if (Code != sqEmpty) {
                    Painter.fillRect(CellRect(x, y).adjusted(1, 1, -1, -1),
                                     Palette[static_cast<std::size_t>(Code)]);
                }
            }
        }
    }
}

void TBoard::mousePressEvent(QMouseEvent* Event) {
    const QPointF At = Event->position();
    const auto Column = static_cast<std::int32_t>(std::floor(At.x() / CellSize));
    const auto Row = static_cast<std::int32_t>(std::floor(At.y() / CellSize));
    if (IsOnBoard({Column, Row})) {
        emit CellPressed(Column, Row);
    }
}
