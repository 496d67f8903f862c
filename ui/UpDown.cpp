#include "UpDown.h"

#include <QKeyEvent>
#include <QToolButton>
#include <algorithm>

namespace {

QToolButton* MakeArrow(QWidget* Parent, Qt::ArrowType Arrow) {
    auto* const Button = new QToolButton(Parent);
    Button->setArrowType(Arrow);
    Button->setAutoRepeat(true);
    // The control itself takes the focus, so the arrow keys work after a click on an arrow.
    Button->setFocusPolicy(Qt::NoFocus);
    return Button;
}

} // namespace

TUpDown::TUpDown(QWidget* Parent)
    : QWidget(Parent), Up(MakeArrow(this, Qt::UpArrow)), Down(MakeArrow(this, Qt::DownArrow)) {
    setFocusPolicy(Qt::StrongFocus);
    connect(Up, &QToolButton::clicked, this, [this] { Step(TUpDownDirection::updUp); });
    connect(Down, &QToolButton::clicked, this, [this] { Step(TUpDownDirection::updDown); });
}

void TUpDown::SetMin(std::int32_t Value) {
    FMin = Value;
    FPosition = std::max(FPosition, FMin);
}

void TUpDown::SetMax(std::int32_t Value) {
    FMax = Value;
    FPosition = std::min(FPosition, FMax);
}

void TUpDown::SetPosition(std::int32_t Value) {
    FPosition = std::clamp(Value, FMin, std::max(FMin, FMax));
}

void TUpDown::Step(TUpDownDirection Direction) {
    const std::int32_t NewValue =
        FPosition + (Direction == TUpDownDirection::updUp ? FIncrement : -FIncrement);
    bool AllowChange = true;
    if (OnChangingEx) {
        OnChangingEx(AllowChange, NewValue, Direction);
    }
    if (AllowChange) {
        SetPosition(NewValue);
    }
}

void TUpDown::keyPressEvent(QKeyEvent* Event) {
    switch (Event->key()) {
    case Qt::Key_Up:
        Step(TUpDownDirection::updUp);
        break;
    case Qt::Key_Down:
        Step(TUpDownDirection::updDown);
        break;
    default:
        QWidget::keyPressEvent(Event);
        break;
    }
}

void TUpDown::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    const int Half = height() / 2;
    Up->setGeometry(0, 0, width(), Half);
    Down->setGeometry(0, Half, width(), height() - Half);
}
