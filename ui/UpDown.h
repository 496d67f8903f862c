#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

class QToolButton;

enum class TUpDownDirection { updUp, updDown };

// An up-down control with two arrow buttons and no edit box. Before each step it reports the
// proposed position (current position plus or minus Increment, not yet kept within Min..Max),
// so the owner sees where the step would lead even past the ends. To assistive technology it is
// a spin button whose value is the position. A held arrow repeats only while it is held: the
// repeat ends when the button is let go anywhere, when the window loses the mouse or the focus,
// and when a modal box blocks the window. With the keyboard focus it shows the style's focus
// frame around its arrows.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    using TChangingEx =
        std::function<void(bool& AllowChange, std::int32_t NewValue, TUpDownDirection Direction)>;

    explicit TUpDown(QWidget* Parent = nullptr);

    std::int32_t Min() const { return FMin; }
    std::int32_t Max() const { return FMax; }
    std::int32_t Increment() const { return FIncrement; }
    std::int32_t Position() const { return FPosition; }
    void SetMin(std::int32_t Value);
    void SetMax(std::int32_t Value);
    void SetIncrement(std::int32_t Value) { FIncrement = Value; }
    void SetPosition(std::int32_t Value);

    void SetOnChangingEx(TChangingEx Handler) { OnChangingEx = std::move(Handler); }

    // One step as a press of an arrow gives it.
    void Step(TUpDownDirection Direction);

    QToolButton* UpButton() const { return Up; }
    QToolButton* DownButton() const { return Down; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void Hold();
    void LetGo();

    QToolButton* const Up;
    QToolButton* const Down;
    std::int32_t FMin = 0;
    std::int32_t FMax = 100;
    std::int32_t FIncrement = 1;
    std::int32_t FPosition = 0;
    TChangingEx OnChangingEx;
};
