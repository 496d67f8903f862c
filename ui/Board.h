#pragma once

#include "Types.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <cstdint>

// A cell's edge in logical pixels.
constexpr std::int32_t CellSize = 15;

// The board: FieldSize x FieldSize cells of CellSize x CellSize logical pixels, each a filled
// square with a one-pixel black outline. It keeps each cell's code and repaints only the cells
// whose code changes to another with a colour. To assistive technology it is a table named
// "Spielfeld" whose cells are named after their content.
class TBoard : public QWidget {
    Q_OBJECT
public:
    explicit TBoard(QWidget* Parent = nullptr);

    // Colours the cell after a cell code; a code without a colour leaves the cell as it is.
    void SetCellCode(std::int32_t Column, std::int32_t Row, std::int32_t Code);
    QColor CellColour(std::int32_t Column, std::int32_t Row) const;
    // The code last set, whether it has a colour or not.
    std::int32_t CellCode(std::int32_t Column, std::int32_t Row) const;

    static QRect CellRect(std::int32_t Column, std::int32_t Row);

signals:
    // A press of any mouse button on a cell.
    void CellPressed(std::int32_t Column, std::int32_t Row);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    void AnnounceCell(std::int32_t Column, std::int32_t Row);

    // Each cell's last code that has a colour, and its last code of all.
    std::array<std::int32_t, FieldSize * FieldSize> Codes{};
    std::array<std::int32_t, FieldSize * FieldSize> Contents{};
    // The colours of the codes sqEmpty ... sqHead.
    const std::array<QColor, sqHead + 1> Palette;
};
