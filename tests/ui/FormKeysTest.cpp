/*
 * Checks how the window shares the keyboard with its controls: Tab order, steering letters,
 * modifiers, Escape, and where the focus goes when a game starts or ends. Keys are sent to the
 * window's handle, so they take the same path whichever control has the focus. The tests then read
 * the direction, the cheat flag, the timer and the focused widget.
 */
#include "FormFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST_F(FormTest, TabVisitsTheTabStopsInDesignedOrder) {
    Form.Button1->setFocus();
    // Stop is disabled while idle and the field buttons are no tab stops.
    const QWidget* const Expected[] = {Form.CheckBox1, Form.UpDown1, Form.CheckBox2, Form.Button1};
    // Four Tabs from "Start" make a full circle, so the last one has to come back to it.
    for (const QWidget* const Next : Expected) {
        QTest::keyClick(Form.windowHandle(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Next) << Next->objectName().toStdString();
    }
    Form.Button1->click();
    Form.Button2->setFocus();
    // During a game "Start" is disabled, so going back from "Stop" skips it and wraps round to the
    // last tab stop.
    QTest::keyClick(Form.windowHandle(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Form.CheckBox2);
}

TEST_F(FormTest, LettersSteerWhicheverControlHasTheFocus) {
    struct TCase {
        QWidget* Focus;
        char Key;
        TPoint Direction;
    };
    // Rows grow downwards, so 'w' is {0, -1}. Capitals expect {0, 0}, the value set before each
    // key, which means that they changed nothing.
    const TCase Cases[] = {
        {Form.CheckBox1, 'w', {0, -1}}, {Form.CheckBox2, 'a', {-1, 0}},
        {Form.Button1, 's', {0, 1}},    {Form.Button4, 'd', {1, 0}},
        {Form.UpDown1, 'w', {0, -1}},   {Form.CheckBox1, 'W', {0, 0}},
        {Form.Button1, 'A', {0, 0}},    {Form.CheckBox2, 'S', {0, 0}},
        {Form.Button4, 'D', {0, 0}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Focus->objectName().toStdString() + " " + Case.Key);
        Case.Focus->setFocus();
        Form.NewDirection = {0, 0};
        Type(Case.Key);
        EXPECT_EQ(Form.NewDirection, Case.Direction);
        // A control must not take the letter as a shortcut that moves the focus.
        EXPECT_EQ(QApplication::focusWidget(), Case.Focus);
    }

    Form.CheckBox1->setFocus();
    Type('f');
    EXPECT_TRUE(Form.Cheat);
    // Only the small letter toggles: 'f' switches the cheat on, 'F' leaves it on, the next 'f'
    // switches it off.
    Type('F');
    EXPECT_TRUE(Form.Cheat);
    Type('f');
    EXPECT_FALSE(Form.Cheat);

    // The window looks at the key first, then the control still gets it.
    Type(' ');
    EXPECT_TRUE(Form.CheckBox1->isChecked());
}

// The text as the systems send it: Alt+d and Meta+d still say "d", AltGr as Linux reports it is
// a group switch, as Windows reports it Ctrl and Alt together.
TEST_F(FormTest, OnlyCharactersTypedWithoutAltCtrlOrMetaSteer) {
    struct TCase {
        const char* What;
        Qt::KeyboardModifiers Modifiers;
        bool Steers;
    };
    const TCase Cases[] = {
        {"plain", Qt::NoModifier, true},
        {"Alt", Qt::AltModifier, false},
        {"Ctrl", Qt::ControlModifier, false},
        {"Meta", Qt::MetaModifier, false},
        {"Alt and Shift", Qt::AltModifier | Qt::ShiftModifier, false},
        {"Ctrl and Meta", Qt::ControlModifier | Qt::MetaModifier, false},
        {"AltGr on Linux", Qt::GroupSwitchModifier, true},
        {"AltGr on Windows", Qt::ControlModifier | Qt::AltModifier, true},
        {"keypad", Qt::KeypadModifier, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        Form.NewDirection = {0, 0};
        // The flag carries over from case to case, so the expectation is relative: a steering case
        // flips it, any other leaves it as it was.
        const bool Cheat = Form.Cheat;
        for (const auto& [Key, Text] : {std::pair{Qt::Key_D, "d"}, std::pair{Qt::Key_F, "f"}}) {
            // Built by hand so that the text stays "d" or "f" whatever modifiers are held.
            // sendEvent delivers it before returning, so the event may live on the stack and the
            // results can be read straight after the loop.
            QKeyEvent Press(QEvent::KeyPress, Key, Case.Modifiers, QString::fromLatin1(Text));
            QCoreApplication::sendEvent(Form.windowHandle(), &Press);
        }
        EXPECT_EQ(Form.NewDirection, (Case.Steers ? TPoint{1, 0} : TPoint{0, 0}));
        EXPECT_EQ(Form.Cheat, Case.Steers ? !Cheat : Cheat);
    }
}

TEST_F(FormTest, EscapeStopsARunningGameAndDoesNothingWhileIdle) {
    QTest::keyClick(Form.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(Form.isVisible());
    EXPECT_TRUE(Form.Button1->isEnabled());
    EXPECT_FALSE(Form.Timer1->isActive());
    EXPECT_EQ(Form.Snake.Count(), 0);

    Form.Button1->click();
    // Moves the focus off "Stop", so that Escape has to work from another control as well.
    Form.CheckBox2->setFocus();
    QTest::keyClick(Form.windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(Form.Timer1->isActive());
    EXPECT_TRUE(Form.Button1->isEnabled());
    EXPECT_FALSE(Form.Button2->isEnabled());
    EXPECT_TRUE(Form.isVisible());
}

// Stopping passes the focus to "Start" as starting passes it to "Stop", from whichever control
// the arrow keys moved it to meanwhile, so the next Space starts a new game instead of switching
// border passage.
TEST_F(FormTest, FocusGoesToStartHoweverTheGameEndsWhereverItWas) {
    enum class TWay { Button, Escape, Collision };
    const std::pair<TWay, const char*> Ways[] = {
        {TWay::Button, "Stop clicked"}, {TWay::Escape, "Escape"}, {TWay::Collision, "collision"}};
    // These keys move the focus among the controls. Every way of ending is paired with every list,
    // which makes 3 * 5 = 15 rounds on the same window, so each round must leave it idle and its
    // field as it was.
    const std::pair<std::vector<Qt::Key>, const char*> Arrows[] = {
        {{}, "no arrow"},
        {{Qt::Key_Down}, "down"},
        {{Qt::Key_Right, Qt::Key_Right}, "right, right"},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "down three times"},
        {{Qt::Key_Left}, "left"},
    };
    for (const auto& [Way, Name] : Ways) {
        for (const auto& [Keys, Pressed] : Arrows) {
            SCOPED_TRACE(std::string(Name) + ", " + Pressed);
            if (Way == TWay::Collision) {
                // The cell the snake enters with its first step, so a single tick ends the game.
                // It has to be blocked before that tick.
                Form.Acker.SetGridSquare(1, 2, sqObstacle);
            }
            QTest::mouseClick(Form.Button1, Qt::LeftButton);
            ASSERT_TRUE(Form.Timer1->isActive());
            EXPECT_EQ(QApplication::focusWidget(), Form.Button2);
            for (const Qt::Key Key : Keys) {
                QTest::keyClick(Form.windowHandle(), Key);
            }
            if (!Keys.empty()) {
                EXPECT_NE(QApplication::focusWidget(), Form.Button2) << "the arrows moved it";
            }
            switch (Way) {
            case TWay::Button:
                QTest::mouseClick(Form.Button2, Qt::LeftButton);
                break;
            case TWay::Escape:
                QTest::keyClick(Form.windowHandle(), Qt::Key_Escape);
                break;
            case TWay::Collision:
                // Messages pile up over the rounds; without clearing them the count of one below
                // would hold only for the first collision.
                Form.Messages.clear();
                // Called directly, so the collision comes at once and does not wait for the
                // timer's interval.
                Form.Timer1Timer();
                ASSERT_EQ(Form.Messages.size(), 1u);
                break;
            }
            ASSERT_FALSE(Form.Timer1->isActive());
            EXPECT_EQ(QApplication::focusWidget(), Form.Button1);

            // Compared with its own value from just before Space, since the window and its check
            // boxes live on through all rounds.
            const bool Passage = Form.CheckBox1->isChecked();
            Type(' ');
            EXPECT_EQ(Form.CheckBox1->isChecked(), Passage) << "Space changes no rule";
            EXPECT_TRUE(Form.Timer1->isActive()) << "Space starts the next game";
            // Ends the game that Space started, so the next round finds "Start" enabled again.
            Form.Button2->click();
            // Clears the way for the next round; where no obstacle was set, the cell is simply
            // written empty again.
            Form.Acker.SetGridSquare(1, 2, sqEmpty);
        }
    }
}

} // namespace
