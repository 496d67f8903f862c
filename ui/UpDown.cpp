#include "UpDown.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

namespace {

// The styles draw the focus frame as a line on the control's outermost pixels; the arrows leave
// them free.
constexpr int FocusFrameWidth = 1;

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
    connect(Up, &QToolButton::pressed, this, &TUpDown::Hold);
    connect(Down, &QToolButton::pressed, this, &TUpDown::Hold);
}

// A held arrow repeats until it sees its release, and a release that goes to another window, or
// none at all while a modal box has the mouse, would leave it repeating for good. So while an
// arrow is down the control watches the whole application for what ends holding it.
void TUpDown::Hold() {
    QCoreApplication::instance()->installEventFilter(this);
}

void TUpDown::LetGo() {
    QCoreApplication::instance()->removeEventFilter(this);
    Up->setDown(false);
    Down->setDown(false);
}

bool TUpDown::eventFilter(QObject* Watched, QEvent* Event) {
    if (!Up->isDown() && !Down->isDown()) {
        QCoreApplication::instance()->removeEventFilter(this);
        return false;
    }
    const bool OwnWindow = Watched == window() || Watched == window()->windowHandle();
    switch (Event->type()) {
    case QEvent::MouseButtonRelease:
        // A release in the own window reaches the arrow, which ends its repeat itself.
        if (!OwnWindow && !(Watched->isWidgetType() &&
                            static_cast<const QWidget*>(Watched)->window() == window())) {
            LetGo();
        }
        break;
    case QEvent::WindowBlocked:
    case QEvent::WindowDeactivate:
    case QEvent::Leave:
        if (OwnWindow) {
            LetGo();
        }
        break;
    default:
        break;
    }
    return false;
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

void TUpDown::paintEvent([[maybe_unused]] QPaintEvent* Event) {
    if (!hasFocus()) {
        return;
    }
    QStylePainter Painter(this);
    QStyleOptionFocusRect Frame;
    Frame.initFrom(this);
    Frame.backgroundColor = palette().color(backgroundRole());
    Painter.drawPrimitive(QStyle::PE_FrameFocusRect, Frame);
}

void TUpDown::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    const QRect Inside =
        rect().adjusted(FocusFrameWidth, FocusFrameWidth, -FocusFrameWidth, -FocusFrameWidth);
    const int Half = Inside.height() / 2;
    Up->setGeometry(Inside.x(), Inside.y(), Inside.width(), Half);
    Down->setGeometry(Inside.x(), Inside.y() + Half, Inside.width(), Inside.height() - Half);
}
