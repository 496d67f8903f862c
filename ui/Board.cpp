#include "Board.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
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

QString ContentName(std::int32_t Code) {
    switch (Code) {
    case sqEmpty:
        return QStringLiteral("leer");
    case sqSnake:
        return QStringLiteral("Schlange");
    case sqFood:
        return QStringLiteral("Futter");
    case sqObstacle:
        return QStringLiteral("Hindernis");
    case sqHead:
        return QStringLiteral("Kopf");
    default:
        return QStringLiteral("unbekannt");
    }
}

// One cell of the board's accessible table, named after the cell's content.
class TCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TCellAccessible(TBoard* Board, std::int32_t Column, std::int32_t Row)
        : Board(Board), Column(Column), Row(Row) {}

    bool isValid() const override { return !Board.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return Board->window()->windowHandle(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(Board);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text Kind) const override {
        return Kind == QAccessible::Name ? ContentName(Board->CellCode(Column, Row)) : QString();
    }
    // The names follow the field; nothing else sets them.
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QRect Cell = TBoard::CellRect(Column, Row);
        return {Board->mapToGlobal(Cell.topLeft()), Cell.size()};
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State State;
        State.invisible = !Board->isVisible();
        return State;
    }
    void* interface_cast(QAccessible::InterfaceType Type) override {
        return Type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    // The board has no selection and no headers; every cell spans one row and one column.
    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return Column; }
    int rowIndex() const override { return Row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    const QPointer<TBoard> Board;
    const std::int32_t Column;
    const std::int32_t Row;
};

// The board as a table of FieldSize rows and columns. Its cells are made when they are first
// asked for and kept until the board goes, so a step announces only the cells a reader has seen.
class TBoardAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TBoardAccessible(TBoard* Board)
        : QAccessibleWidget(Board, QAccessible::Table, QStringLiteral("Spielfeld")) {}
    ~TBoardAccessible() override {
        for (const QAccessible::Id Id : CellIds) {
            if (Id != 0) {
                QAccessible::deleteAccessibleInterface(Id);
            }
        }
    }
    TBoardAccessible(const TBoardAccessible&) = delete;
    TBoardAccessible& operator=(const TBoardAccessible&) = delete;

    void* interface_cast(QAccessible::InterfaceType Type) override {
        if (Type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(Type);
    }

    int childCount() const override { return FieldSize * FieldSize; }
    QAccessibleInterface* child(int Index) const override {
        return Index >= 0 && Index < childCount() ? cellAt(Index / FieldSize, Index % FieldSize)
                                                  : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        const auto* const Cell = dynamic_cast<const TCellAccessible*>(Child);
        if (Cell == nullptr || Cell->table() != this) {
            return -1;
        }
        return Cell->rowIndex() * FieldSize + Cell->columnIndex();
    }
    QAccessibleInterface* childAt(int X, int Y) const override {
        const QPoint At = widget()->mapFromGlobal(QPoint(X, Y));
        if (!widget()->rect().contains(At)) {
            return nullptr;
        }
        return cellAt(At.y() / CellSize, At.x() / CellSize);
    }

    QAccessibleInterface* cellAt(int Row, int Column) const override {
        if (!IsOnBoard({Column, Row})) {
            return nullptr;
        }
        QAccessible::Id& Id = CellIds[CellIndex({Column, Row})];
        if (Id == 0) {
            Id = QAccessible::registerAccessibleInterface(
                new TCellAccessible(static_cast<TBoard*>(widget()), Column, Row));
        }
        return QAccessible::accessibleInterface(Id);
    }
    int columnCount() const override { return FieldSize; }
    int rowCount() const override { return FieldSize; }
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }

    // Nothing on the board can be selected.
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // The table keeps its shape; only its cells' names change.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    void CellChanged(std::int32_t Column, std::int32_t Row) const {
        if (const QAccessible::Id Id = CellIds[CellIndex({Column, Row})]; Id != 0) {
            QAccessibleEvent Event(QAccessible::accessibleInterface(Id), QAccessible::NameChanged);
            QAccessible::updateAccessibility(&Event);
        }
    }

private:
    mutable std::array<QAccessible::Id, FieldSize * FieldSize> CellIds{};
};

QAccessibleInterface* MakeBoardAccessible(const QString& ClassName, QObject* Object) {
    if (ClassName == QLatin1String("TBoard")) {
        return new TBoardAccessible(static_cast<TBoard*>(Object));
    }
    return nullptr;
}

} // namespace

// Body, obstacle and head take the desktop, application-workspace and active-caption colours of
// the classic desktop scheme, which stand out against the black of an empty cell.
TBoard::TBoard(QWidget* Parent)
    : QWidget(Parent), Palette{QColor(Qt::black), QColor(0x3A, 0x6E, 0xA5), QColor(Qt::red),
                               QColor(0xAB, 0xAB, 0xAB), QColor(0x99, 0xB4, 0xD1)} {
    // Before anything that would ask for the board's accessible interface.
    QAccessible::installFactory(MakeBoardAccessible);
    setFixedSize(FieldSize * CellSize, FieldSize * CellSize);
    // Every pixel is painted by paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Called for all 625 cells on every step, so it compares codes, not colours.
void TBoard::SetCellCode(std::int32_t Column, std::int32_t Row, std::int32_t Code) {
    const std::size_t Index = CheckedIndex(Column, Row);
    if (Code != Contents[Index]) {
        Contents[Index] = Code;
        AnnounceCell(Column, Row);
    }
    std::int32_t& Cell = Codes[Index];
    if (HasColour(Code) && Code != Cell) {
        Cell = Code;
        update(CellRect(Column, Row));
    }
}

std::int32_t TBoard::CellCode(std::int32_t Column, std::int32_t Row) const {
    return Contents[CheckedIndex(Column, Row)];
}

// Only while assistive technology listens, so that a step without it costs nothing more.
void TBoard::AnnounceCell(std::int32_t Column, std::int32_t Row) {
    if (!QAccessible::isActive()) {
        return;
    }
    if (const auto* const Table =
            dynamic_cast<const TBoardAccessible*>(QAccessible::queryAccessibleInterface(this))) {
        Table->CellChanged(Column, Row);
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
