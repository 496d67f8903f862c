#include "Board.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Body, obstacle and head take the desktop, application-workspace and active-caption colours of
// the classic desktop scheme, which stand out against the black of an empty cell.
std::optional<QColor> ColourOf(std::int32_t Code) {
    switch (Code) {
    case sqEmpty:
        return QColor(Qt::black);
    case sqSnake:
        return QColor(0x3A, 0x6E, 0xA5);
    case sqFood:
        return QColor(Qt::red);
    case sqObstacle:
        return QColor(0xAB, 0xAB, 0xAB);
    case sqHead:
        return QColor(0x99, 0xB4, 0xD1);
    default:
        return std::nullopt;
    }
}

} // namespace

TBoard::TBoard(QWidget* Parent) : QWidget(Parent) {
    Colours.fill(Qt::black);
    setFixedSize(FieldSize * CellSize, FieldSize * CellSize);
    // Every pixel is painted by paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

std::size_t TBoard::Index(std::int32_t Column, std::int32_t Row) {
    return static_cast<std::size_t>(Column * FieldSize + Row);
}

void TBoard::SetCellCode(std::int32_t Column, std::int32_t Row, std::int32_t Code) {
    const std::optional<QColor> Colour = ColourOf(Code);
    QColor& Cell = Colours.at(Index(Column, Row));
    if (Colour && *Colour != Cell) {
        Cell = *Colour;
        update(CellRect(Column, Row));
    }
}

QColor TBoard::CellColour(std::int32_t Column, std::int32_t Row) const {
    return Colours.at(Index(Column, Row));
}

QRect TBoard::CellRect(std::int32_t Column, std::int32_t Row) {
    return {Column * CellSize, Row * CellSize, CellSize, CellSize};
}

void TBoard::paintEvent(QPaintEvent* Event) {
    QPainter Painter(this);
    const QRect Dirty = Event->rect();
    const std::int32_t FirstColumn = std::max(0, Dirty.left() / CellSize);
    const std::int32_t LastColumn = std::min(FieldSize - 1, Dirty.right() / CellSize);
    const std::int32_t FirstRow = std::max(0, Dirty.top() / CellSize);
    const std::int32_t LastRow = std::min(FieldSize - 1, Dirty.bottom() / CellSize);
    for (std::int32_t x = FirstColumn; x <= LastColumn; ++x) {
        for (std::int32_t y = FirstRow; y <= LastRow; ++y) {
            const QRect Cell = CellRect(x, y);
            Painter.fillRect(Cell, Qt::black);
            Painter.fillRect(Cell.adjusted(1, 1, -1, -1), Colours[Index(x, y)]);
        }
    }
}

void TBoard::mousePressEvent(QMouseEvent* Event) {
    const QPointF At = Event->position();
    const auto Column = static_cast<std::int32_t>(std::floor(At.x() / CellSize));
    const auto Row = static_cast<std::int32_t>(std::floor(At.y() / CellSize));
    if (Column >= 0 && Column < FieldSize && Row >= 0 && Row < FieldSize) {
        emit CellPressed(Column, Row);
    }
}
