/*
 * Drives a spin control with synthetic clicks, key presses and accessibility actions, and compares
 * its painted pixels. The fixture shows a control at 100 in a range of 1 to 2000 with steps of 50;
 * its handler notes each proposed change in Changes and answers with Allow. Tests then hold that
 * list against the position the control ends on. The two tests about keyboard focus put a control
 * of their own in a window beside another widget, since focus has to arrive from somewhere else.
 * Tests of a held arrow keep the event loop running so that it has time to repeat.
 */
#include "UpDown.h"

#include "TestForm.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// One report as the handler saw it. PositionBefore is read during the call, so it holds the old
// position only if the control reports before it moves.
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
        // Set after the range and position, so nothing those calls do can reach Changes.
        Control.SetOnChangingEx(
            [this](bool& AllowChange, std::int32_t NewValue, TUpDownDirection Direction) {
                Changes.push_back({NewValue, Direction, Control.Position()});
                // The answer goes back through the reference: false refuses the step.
                AllowChange = Allow;
            });
        Control.resize(16, 21);
        Control.show();
        // Fatal, so the test body is skipped if the window never gets on screen.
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
    // From 30 a step down proposes 30 - 50 = -20, which is reported as it is, and the control then
    // lands on 1. At an end of the range the report still comes, 2050 from 2000, though the
    // position stays.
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
        Changes.clear();
        // Comes after the clear, so the single report expected below also shows that setting the
        // position reports nothing.
        Control.SetPosition(Case.Start);
        QTest::mouseClick(Case.Arrow, Qt::LeftButton);
        ASSERT_EQ(Changes.size(), 1u);
        EXPECT_TRUE(Changes[0] == Case.Reported);
        EXPECT_EQ(Control.Position(), Case.After);
    }
}

// A refused step is still reported once, since the handler has to be asked before it can refuse.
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
    // Puts the focus elsewhere first, so that only the click can have brought it to the control.
    Other->setFocus();
    QTest::mouseClick(Inner->DownButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), Inner);
    // Keys go to the window, not straight to the control, so they arrive only by way of the focus.
    // With the click down leaving it at 0, the position runs 10, 20, 10.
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
    // Each report must have moved the position by one whole step: three make 100 + 3 * 50 = 250.
    // The range has room for 38 steps from 100, far more than the three waited for.
    EXPECT_EQ(Control.Position(), 100 + 50 * static_cast<std::int32_t>(Changes.size()));
    const auto Count = Changes.size();
    QTest::qWait(300);
    EXPECT_EQ(Changes.size(), Count);
}

// A hold ends however the button is let go. The arrow must not go on by itself, and, still down,
// it would turn the next press on it into no step at all.
TEST_F(UpDownTest, HeldArrowStopsWhenTheHoldEndsElsewhere) {
    Control.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Control));
    QWidget Other;
    Other.resize(100, 50);
    Other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Other));
    struct TCase {
        const char* What;
        // Ends the hold, notes the steps so far in Before, and lets go of the button last.
        std::function<void()> End;
    };
    // Written by each case's End and read in the loop after it returns, so a step made between the
    // two fails the case.
    std::size_t Before = 0;
    const TCase Cases[] = {
        {"a modal box opens, and the release goes to it",
         [&] {
             QMessageBox Box(QMessageBox::NoIcon, "Wurmbahn", "Kollission\nScore: 1",
                             QMessageBox::Ok, &Control);
             // The box stays open longer than a few repeats take.
             QTimer::singleShot(500, &Box, [&] {
                 QTest::mouseRelease(&Box, Qt::LeftButton);
                 Box.accept();
             });
             // Noted ahead of exec, which blocks until the box closes, so any step made under the
             // box is one too many.
             Before = Changes.size();
             Box.exec();
         }},
        {"another window takes the focus",
         [&] {
             Other.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&Other));
             // Noted once the activation is through, because the arrow may still step while the
             // test waits for it.
             Before = Changes.size();
             SpinEvents(500);
             QTest::mouseRelease(&Other, Qt::LeftButton);
         }},
        {"the window loses the mouse",
         [&] {
             // Sent by hand, so the case does not depend on where the real pointer is. The later
             // release on the arrow must add no step either, as the count is compared after it.
             QEvent Leave(QEvent::Leave);
             QApplication::sendEvent(&Control, &Leave);
             Before = Changes.size();
             SpinEvents(500);
             QTest::mouseRelease(Control.UpButton(), Qt::LeftButton);
         }},
        {"the release goes to another window",
         [&] {
             QTest::mouseRelease(&Other, Qt::LeftButton);
             // Noted last, because here the release itself is what ends the hold.
             Before = Changes.size();
         }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        // An earlier case may have left another window active.
        Control.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Control));
        Control.SetPosition(100);
        Changes.clear();
        QTest::mousePress(Control.UpButton(), Qt::LeftButton);
        // Without a first step the arrow was never seen repeating, and the checks below would
        // prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Changes.empty(); }, 5000)) << "no repeat";
        Case.End();
        EXPECT_EQ(Changes.size(), Before) << "steps after the hold ended";
        const std::size_t Ended = Changes.size();
        SpinEvents(600);
        EXPECT_EQ(Changes.size(), Ended) << "the arrow went on by itself";
        EXPECT_FALSE(Control.UpButton()->isDown());
        QTest::mouseClick(Control.UpButton(), Qt::LeftButton);
        EXPECT_EQ(Changes.size(), Ended + 1) << "the next press steps once";
    }
}

// Reached by the keyboard, the control shows the style's own focus frame, outside its arrows.
TEST(UpDownFocus, TabShowsTheStylesFocusFrame) {
    QWidget Window;
    auto* const Before = new QPushButton(QStringLiteral("Start"), &Window);
    Before->setGeometry(0, 0, 75, 25);
    auto* const Control = new TUpDown(&Window);
    Control->setGeometry(10, 40, 16, 21);
    Window.show();
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    // Tab then moves on to the control, which was created next and so follows the button in the
    // tab order.
    Before->setFocus(Qt::TabFocusReason);
    const QImage Unfocused = Control->grab().toImage();
    // What lies beneath the arrows: the background, and nothing of the control's own.
    QImage Beneath(Unfocused.size(), Unfocused.format());
    Control->render(&Beneath, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    QTest::keyClick(Window.windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Control);
    const QImage Focused = Control->grab().toImage();

    // The frame as the style draws it, beneath the arrows.
    QImage Expected = Beneath;
    {
        // The inner block ends the painter before the image is compared.
        QPainter Painter(&Expected);
        QStyleOptionFocusRect Frame;
        // Has to follow the Tab key, since the option copies the control's state, focus included.
        Frame.initFrom(Control);
        Frame.backgroundColor = Control->palette().color(Control->backgroundRole());
        Control->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Frame, &Painter, Control);
        // Children are painted over their parent, so the arrows come after the frame. Their window
        // background is left out of the flags, so it does not wipe the frame away.
        for (QToolButton* const Arrow : {Control->UpButton(), Control->DownButton()}) {
            Arrow->render(&Painter, Arrow->pos(), QRegion(), QWidget::DrawChildren);
        }
    }
    // On every side, outside the arrows, where a frame can be seen.
    const auto Shows = [&](QPoint From, QPoint Along, int Count) {
        for (QPoint At = From; Count-- > 0; At += Along) {
            if (Focused.pixel(At) != Unfocused.pixel(At)) {
                return true;
            }
        }
        return false;
    };
    const int Right = Focused.width() - 1;
    const int Bottom = Focused.height() - 1;
    EXPECT_TRUE(Shows({0, 0}, {1, 0}, Right + 1)) << "top";
    EXPECT_TRUE(Shows({0, Bottom}, {1, 0}, Right + 1)) << "bottom";
    EXPECT_TRUE(Shows({0, 0}, {0, 1}, Bottom + 1)) << "left";
    EXPECT_TRUE(Shows({Right, 0}, {0, 1}, Bottom + 1)) << "right";
    // Equality alone would also pass if the style's frame left no visible mark, and the four sides
    // alone would accept any other frame, so both are checked.
    EXPECT_EQ(Focused, Expected) << "not the style's focus frame";
}

// The position runs 100, 150, 100, 150 through a click, a decrease and an increase, which makes
// three reports. Setting 500 must leave both the position and that count as they are.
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
    EXPECT_EQ(Changes.size(), 3u);
}

} // namespace
