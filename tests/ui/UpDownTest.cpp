/*
 * Drives a TUpDown through simulated mouse clicks, key presses and accessibility actions and
 * checks both its position and what it reports. The fixture's handler stores each proposed change
 * in Changes and answers it with Allow, so a test can compare the proposal, the position at that
 * moment and the position afterwards. Tests that count reports rely on every step calling the
 * handler exactly once.
 */
#include "UpDown.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <vector>

namespace {

// One call of the handler; PositionBefore is read during the call, so it shows whether the control
// had already moved.
struct TChange {
    std::int32_t NewValue;
    TUpDownDirection Direction;
    std::int32_t PositionBefore;

    friend bool operator==(const TChange&, const TChange&) = default;
};

class UpDownTest : public testing::Test {
protected:
    void SetUp() override {
        Control.SetMin(1);
        Control.SetMax(2000);
        Control.SetIncrement(50);
        Control.SetPosition(100);
        Control.SetOnChangingEx(
            [this](bool& AllowChange, std::int32_t NewValue, TUpDownDirection Direction) {
                Changes.push_back({NewValue, Direction, Control.Position()});
                // The answer goes back through the reference, so a test refuses steps by clearing
                // Allow beforehand.
                AllowChange = Allow;
            });
        Control.resize(16, 21);
        Control.show();
        // A failure here is fatal in SetUp, so the test body is not run against a window that
        // never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Control));
    }

    TUpDown Control;
    std::vector<TChange> Changes;
    bool Allow = true;
};

TEST_F(UpDownTest, ReportsTheUnclampedProposalBeforeItMovesAndThenKeepsToTheRange) {
    struct TCase {
        std::int32_t Start;
        QToolButton* Arrow;
        TChange Reported;
        std::int32_t After;
    };
    // From 30 a step down proposes 30 - 50 = -20, which is reported as it is, while the position
    // stops at the minimum 1. At 2000 a step up still reports 2050 though the position cannot
    // move.
    const TCase Cases[] = {
        {100, Control.UpButton(), {150, TUpDownDirection::updUp, 100}, 150},
        {100, Control.DownButton(), {50, TUpDownDirection::updDown, 100}, 50},
        {30, Control.DownButton(), {-20, TUpDownDirection::updDown, 30}, 1},
        {1, Control.DownButton(), {-49, TUpDownDirection::updDown, 1}, 1},
        {1990, Control.UpButton(), {2040, TUpDownDirection::updUp, 1990}, 2000},
        {2000, Control.UpButton(), {2050, TUpDownDirection::updUp, 2000}, 2000},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Start);
        // Cleared before the position is set, so the count of one below also shows that
        // SetPosition reports nothing itself.
        Changes.clear();
        Control.SetPosition(Case.Start);
        QTest::mouseClick(Case.Arrow, Qt::LeftButton);
        ASSERT_EQ(Changes.size(), 1u);
        EXPECT_TRUE(Changes[0] == Case.Reported);
        EXPECT_EQ(Control.Position(), Case.After);
    }
}

TEST_F(UpDownTest, RefusedChangeKeepsThePosition) {
    Allow = false;
    QTest::mouseClick(Control.UpButton(), Qt::LeftButton);
    EXPECT_EQ(Control.Position(), 100);
    EXPECT_EQ(Changes.size(), 1u);
}

TEST_F(UpDownTest, ArrowKeysStepOnceAClickOnAnArrowGaveItTheFocus) {
    QWidget Window;
    TUpDown* const Inner = new TUpDown(&Window);
    Inner->SetMax(1000);
    Inner->SetIncrement(10);
    Inner->setGeometry(10, 10, 16, 21);
    QWidget* const Other = new QWidget(&Window);
    Other->setFocusPolicy(Qt::StrongFocus);
    Window.show();
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    // The focus starts elsewhere, so that only the click can have brought it to Inner.
    Other->setFocus();
    QTest::mouseClick(Inner->DownButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), Inner);
    // Sent to the window, not to Inner, so the keys arrive by way of the focus. The click down
    // leaves the position at 0, and the keys take it to 10, 20 and back to 10.
    QTest::keyClick(Window.windowHandle(), Qt::Key_Up);
    QTest::keyClick(Window.windowHandle(), Qt::Key_Up);
    QTest::keyClick(Window.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(Inner->Position(), 10);
}

// Held until it has repeated, however long a busy machine makes that take.
TEST_F(UpDownTest, HeldArrowRepeats) {
    QTest::mousePress(Control.UpButton(), Qt::LeftButton);
    // What it waited for is checked below.
    static_cast<void>(QTest::qWaitFor([&] { return Changes.size() >= 3; }, 5000));
    QTest::mouseRelease(Control.UpButton(), Qt::LeftButton);
    EXPECT_GE(Changes.size(), 3u);
    // Holds while the range is not reached: from 100 to 2000 there is room for 38 steps of 50.
    EXPECT_EQ(Control.Position(), 100 + 50 * static_cast<std::int32_t>(Changes.size()));
    const auto Count = Changes.size();
    // Time for a repeat that outlived the release to show up as a further report.
    QTest::qWait(300);
    EXPECT_EQ(Changes.size(), Count);
}

TEST_F(UpDownTest, IsASpinButtonWhoseValueIsThePosition) {
    QAccessibleInterface* const Spin = QAccessible::queryAccessibleInterface(&Control);
    ASSERT_NE(Spin, nullptr);
    EXPECT_EQ(Spin->role(), QAccessible::SpinBox);
    QAccessibleValueInterface* const Value = Spin->valueInterface();
    ASSERT_NE(Value, nullptr);
    EXPECT_EQ(Value->currentValue().toInt(), 100);
    EXPECT_EQ(Value->minimumValue().toInt(), 1);
    EXPECT_EQ(Value->maximumValue().toInt(), 2000);
    EXPECT_EQ(Value->minimumStepSize().toInt(), 50);
    QTest::mouseClick(Control.UpButton(), Qt::LeftButton);
    EXPECT_EQ(Value->currentValue().toInt(), 150);

    // A step asked for by assistive technology is reported first like a press of an arrow; a
    // value set outright would bypass the report, so it is not taken.
    ASSERT_NE(Spin->actionInterface(), nullptr);
    Spin->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    ASSERT_EQ(Changes.size(), 2u);
    EXPECT_TRUE(Changes[1] == (TChange{100, TUpDownDirection::updDown, 150}));
    Spin->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(Value->currentValue().toInt(), 150);
    Value->setCurrentValue(500);
    EXPECT_EQ(Control.Position(), 150);
    // The click, the decrease and the increase make three; setting the value added none.
    EXPECT_EQ(Changes.size(), 3u);
}

} // namespace
