/*
 * Turns arrow clicks, the Up and Down keys and the actions of assistive technology into the same
 * call, Step, which asks the owner's handler first and then moves the position through
 * SetPosition. The accessible object holds no state of its own: it reads the range and position
 * from the control whenever it is asked.
 */
#include "UpDown.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QToolButton>
#include <algorithm>

namespace {

QToolButton* MakeArrow(QWidget* Parent, Qt::ArrowType Arrow) {
    auto* const Button = new QToolButton(Parent);
    Button->setArrowType(Arrow);
    // A held arrow keeps sending clicked, so each repeat is a full step that the handler can
    // refuse.
    Button->setAutoRepeat(true);
    // The control itself takes the focus, so the arrow keys work after a click on an arrow.
    Button->setFocusPolicy(Qt::NoFocus);
    return Button;
}

class TUpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TUpDownAccessible(TUpDown* Control)
        : QAccessibleWidget(Control, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType Type) override {
        if (Type == QAccessible::ValueInterface) {
            // With two base classes the cast picks the address of the value part; a plain this
            // would hand Qt the wrong one.
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(Type);
    }

    QVariant currentValue() const override { return Control()->Position(); }
    // The position moves only by steps, so that the owner hears of every change before it.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return Control()->Max(); }
    QVariant minimumValue() const override { return Control()->Min(); }
    QVariant minimumStepSize() const override { return Control()->Increment(); }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& Action) override {
        if (Action == increaseAction()) {
            Control()->Step(TUpDownDirection::updUp);
        } else if (Action == decreaseAction()) {
            Control()->Step(TUpDownDirection::updDown);
        } else {
            QAccessibleWidget::doAction(Action);
        }
    }

private:
    TUpDown* Control() const { return static_cast<TUpDown*>(widget()); }
};

QAccessibleInterface* MakeUpDownAccessible(const QString& ClassName, QObject* Object) {
    if (ClassName == QLatin1String("TUpDown")) {
        return new TUpDownAccessible(static_cast<TUpDown*>(Object));
    }
    // Null tells Qt that this factory does not serve the class, so it goes on looking elsewhere.
    return nullptr;
}

} // namespace

TUpDown::TUpDown(QWidget* Parent)
    : QWidget(Parent), Up(MakeArrow(this, Qt::UpArrow)), Down(MakeArrow(this, Qt::DownArrow)) {
    // Before anything that would ask for the control's accessible interface.
    QAccessible::installFactory(MakeUpDownAccessible);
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
    const std::int32_t Before = FPosition;
    // std::clamp needs a lower bound no greater than the upper, so Min wins while the two are
    // crossed: with Min 5 and Max 3 every value gives 5.
    FPosition = std::clamp(Value, FMin, std::max(FMin, FMax));
    if (FPosition != Before) {
        QAccessibleValueChangeEvent Event(this, FPosition);
        QAccessible::updateAccessibility(&Event);
    }
}

void TUpDown::Step(TUpDownDirection Direction) {
    // Not clamped yet: at position 100 with Max 100 and Increment 1 the handler is told 101, then
    // SetPosition brings it back to 100 and sends no event.
    const std::int32_t NewValue =
        FPosition + (Direction == TUpDownDirection::updUp ? FIncrement : -FIncrement);
    // Stays true without a handler, so an unattended control steps freely.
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
        // The base class ignores the key, which lets it travel on to the parent widget.
        QWidget::keyPressEvent(Event);
        break;
    }
}

void TUpDown::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    const int Half = height() / 2;
    Up->setGeometry(0, 0, width(), Half);
    // Down takes the odd pixel, so no gap is left: a height of 25 gives 12 and 13.
    Down->setGeometry(0, Half, width(), height() - Half);
}
