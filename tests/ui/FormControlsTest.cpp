#include "Desktop.h"
#include "FormFixture.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST_F(FormTest, StartsIdleWithABlackBoardAndTheDesignedInterval) {
    const QImage Board = Form.Panel1->grab().toImage();
    // 25 cells of 15 pixels each way.
    ASSERT_EQ(Board.size(), QSize(375, 375));
    for (int x = 0; x < Board.width(); ++x) {
        for (int y = 0; y < Board.height(); ++y) {
            // ASSERT rather than EXPECT: a wrong board stops at its first pixel instead of
            // reporting up to 140625 of them.
            ASSERT_EQ(Pixel(Board, x, y), QColor(Qt::black)) << x << "," << y;
        }
    }
    EXPECT_TRUE(Form.Button1->isEnabled());
    EXPECT_FALSE(Form.Button2->isEnabled());
    EXPECT_FALSE(Form.CheckBox1->isChecked());
    EXPECT_FALSE(Form.CheckBox2->isChecked());
    EXPECT_FALSE(Form.Timer1->isActive());
    EXPECT_EQ(Form.Timer1->interval(), 100);
    EXPECT_EQ(Form.UpDown1->Position(), 100);
    EXPECT_EQ(Form.windowTitle(), "Wurmbahn");
    EXPECT_EQ(Form.centralWidget()->size(), QSize(531, 394));
    EXPECT_EQ(Form.pos(), QPoint(856, 508));
}

TEST_F(FormTest, ControlsSitWhereDesignedAndTheirCaptionsFit) {
    for (const TControl& Control : Controls) {
        SCOPED_TRACE(Control.Name);
        const auto* const Widget = Form.findChild<QWidget*>(Control.Name);
        ASSERT_NE(Widget, nullptr);
        EXPECT_EQ(Widget->parentWidget(), Form.centralWidget());
        EXPECT_EQ(Widget->geometry(), Control.Place);
        // Controls without a caption have a null pointer in the table and are checked for their
        // place only.
        if (Control.Caption != nullptr) {
            ExpectCaptionFits(Widget, Control.Caption);
        }
    }
    EXPECT_EQ(Form.Info1->text(), "Info");
    EXPECT_TRUE(Form.MainMenu1->actions().contains(Form.Info1));
}

// However the frame is dragged, the designed client area stays whole; larger, the controls keep
// their places at the top left.
TEST_F(FormTest, WindowGrowsButShrinksNoSmallerThanItsDesign) {
    const QSize Designed(531, 394);
    // Each size is too small in at least one direction: 531 by 100 only in height, 530 by 393 by a
    // single pixel in both.
    for (const QSize Asked : {QSize(62, 65), QSize(531, 100), QSize(200, 300), QSize(530, 393)}) {
        SCOPED_TRACE(testing::Message() << Asked.width() << "x" << Asked.height());
        Form.resize(Asked);
        QApplication::processEvents();
        EXPECT_EQ(Form.centralWidget()->size(), Designed);
        // The menu bar takes its height from the window, so the smallest window is that much
        // taller than the designed client area.
        EXPECT_EQ(Form.size(), Designed + QSize(0, Form.MainMenu1->height()));
    }
    Form.resize(900, 700);
    QApplication::processEvents();
    EXPECT_EQ(Form.centralWidget()->size(), QSize(900, 700 - Form.MainMenu1->height()));
    for (const TControl& Control : Controls) {
        SCOPED_TRACE(Control.Name);
        EXPECT_EQ(Form.findChild<QWidget*>(Control.Name)->geometry(), Control.Place);
    }
}

// Tahoma's metrics at 11 pixels where the face is installed (the test program registers it as
// the game does).
TEST(FormFont, DesignedFaceAt11Pixels) {
    ExpectFittedFace(true);
}

TEST(FormPlace, DesignedPlaceWhereTheWindowFitsElseJustInsideTheAvailableArea) {
    struct TCase {
        QRect Available;
        QSize Frame;
        double Ratio;
        QPoint Place;
    };
    // Where the designed place does not fit, the window is moved back to the far edge: 1366 - 531
    // = 835 and 768 - 410 = 358. At the scale 1.5 the plain result 1280 - 531 = 749 is one too
    // many: 1123.5 and 796.5 round up to 1124 + 797 = 1921 device pixels. At 748 the sum is 1122 +
    // 797 = 1919, within 1920.
    const TCase Cases[] = {
        {{0, 0, 1920, 1080}, {531, 410}, 1, {856, 508}},
        {{0, 0, 1920, 1080}, {539, 436}, 1, {856, 508}},
        {{0, 0, 1366, 768}, {531, 410}, 1, {835, 358}},
        {{0, 0, 1366, 768}, {539, 436}, 1, {827, 332}},
        {{0, 0, 1366, 740}, {531, 410}, 1, {835, 330}},
        {{0, 0, 800, 600}, {531, 410}, 1, {269, 190}},
        // 1920 x 1080 device pixels at the scales 1.5 and 2.
        {{0, 0, 1280, 720}, {531, 410}, 1.5, {748, 310}},
        {{0, 0, 960, 540}, {531, 410}, 2, {429, 130}},
        // Smaller than the window: its top left corner stays visible.
        {{0, 0, 400, 300}, {531, 410}, 1, {0, 0}},
        {{100, 40, 400, 300}, {531, 410}, 1, {100, 40}},
        {{0, 30, 1920, 1050}, {531, 410}, 1, {856, 508}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Available.width() << "x" << Case.Available.height()
                                        << " at " << Case.Ratio);
        const QPoint Place = FittedPlace({856, 508}, Case.Frame, Case.Available, Case.Ratio);
        EXPECT_EQ(Place, Case.Place);
        // Position and size are rounded separately, as two halves rounded up can push the far edge
        // one pixel out even when the logical numbers fit.
        const auto Device = [&Case](int Logical) {
            return std::lround(Logical * Case.Ratio);
        };
        // An area smaller than the window cannot hold it, so only its top left corner is checked
        // for those cases, by the comparison above.
        if (Case.Available.width() >= Case.Frame.width()) {
            EXPECT_LE(Device(Place.x()) + Device(Case.Frame.width()),
                      Device(Case.Available.x() + Case.Available.width()));
            EXPECT_LE(Device(Place.y()) + Device(Case.Frame.height()),
                      Device(Case.Available.y() + Case.Available.height()));
        }
    }
}

TEST_F(FormTest, UpDownArrowsChangeTheIntervalWithinItsRange) {
    struct TCase {
        int Ups;
        int Downs;
        int Interval;
        int Position;
    };
    // Downs come after the ups.
    const TCase Cases[] = {
        {1, 0, 150, 150},    {0, 1, 50, 50},      {0, 2, 50, 1},       {0, 3, 50, 1},
        {38, 0, 2000, 2000}, {39, 0, 2000, 2000}, {39, 1, 1950, 1950},
    };
    // An arrow moves by 50 within 1 to 2000. From 100, 38 ups give exactly 2000 and the 39th
    // changes nothing, so one down after it leads to 1950. Two downs go to 50 and then below the
    // range: the position stops at 1, the interval stays at 50.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Ups << " up, " << Case.Downs << " down");
        // Both values are put back, since a case that ends at the lower limit leaves them
        // different.
        Form.UpDown1->SetPosition(100);
        Form.Timer1->setInterval(100);
        for (int i = 0; i < Case.Ups; ++i) {
            QTest::mouseClick(Form.UpDown1->UpButton(), Qt::LeftButton);
        }
        for (int i = 0; i < Case.Downs; ++i) {
            QTest::mouseClick(Form.UpDown1->DownButton(), Qt::LeftButton);
        }
        EXPECT_EQ(Form.Timer1->interval(), Case.Interval);
        EXPECT_EQ(Form.UpDown1->Position(), Case.Position);
    }

    // At the lower end the position rests at 1 while the interval stays 50; the next step up
    // proposes 51, and both take it.
    Form.UpDown1->SetPosition(100);
    QTest::mouseClick(Form.UpDown1->DownButton(), Qt::LeftButton);
    QTest::mouseClick(Form.UpDown1->DownButton(), Qt::LeftButton);
    QTest::mouseClick(Form.UpDown1->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Form.Timer1->interval(), 51);
    EXPECT_EQ(Form.UpDown1->Position(), 51);

    // The key is sent to the window and goes to whichever control has the focus, so the arrows
    // need it first. One step up from 51 gives 101.
    Form.UpDown1->setFocus();
    QTest::keyClick(Form.windowHandle(), Qt::Key_Up);
    EXPECT_EQ(Form.Timer1->interval(), 101);

    // So 1 ms is reached from 100 by down, down, up, down.
    Form.UpDown1->SetPosition(100);
    for (QToolButton* const Arrow : {Form.UpDown1->DownButton(), Form.UpDown1->DownButton(),
                                     Form.UpDown1->UpButton(), Form.UpDown1->DownButton()}) {
        QTest::mouseClick(Arrow, Qt::LeftButton);
    }
    // From 51 a step down gives exactly 1, which is within the range, so this time the interval
    // takes it. From 50 the same step would have given 0.
    EXPECT_EQ(Form.Timer1->interval(), 1);
    EXPECT_EQ(Form.UpDown1->Position(), 1);
}

// Held, the upper arrow lengthens the interval ten times a second, faster than it runs out; the
// snake goes on stepping, each step no later than the interval in force at the one before allows.
// Under load a step comes late only as long as the event loop was held up, which a timer of its
// own, ticking every few milliseconds, measures. A change that postponed the due step would
// hold each step back by half its gap for as long as the arrow is held.
TEST_F(FormTest, HoldingTheUpperArrowKeepsTheSnakeStepping) {
    struct TStep {
        qint64 At;
        int Interval;
    };
    std::vector<TStep> Steps;
    std::vector<qint64> Ticks;
    QElapsedTimer Clock;
    Clock.start();
    QObject::connect(Form.Timer1, &TStepClock::timeout, &Form, [&] {
        Steps.push_back({Clock.elapsed(), Form.Timer1->interval()});
    });
    QTimer Probe;
    Probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Probe, &QTimer::timeout, [&] { Ticks.push_back(Clock.elapsed()); });
    Probe.start(5);
    Form.CheckBox1->setChecked(true);
    Form.Button1->click();
    ASSERT_TRUE(QTest::qWaitFor([&Steps] { return !Steps.empty(); }, 2000));
    const std::size_t Pressed = Steps.size();
    QTest::mousePress(Form.UpDown1->UpButton(), Qt::LeftButton);
    SpinEvents(3000);
    const qint64 Released = Clock.elapsed();
    QTest::mouseRelease(Form.UpDown1->UpButton(), Qt::LeftButton);
    Ticks.push_back(Clock.elapsed());
    ASSERT_TRUE(Form.Timer1->isActive()) << "border passage: no collision";
    EXPECT_GE(Form.Timer1->interval(), 1000) << "the arrow repeated";
    EXPECT_GE(Steps.size() - Pressed, 5u) << "steps while the arrow was held";
    // The longest the event loop went without a tick between From and To.
    const auto HeldUp = [&Ticks](qint64 From, qint64 To) {
        qint64 Longest = 0;
        for (std::size_t k = 1; k < Ticks.size(); ++k) {
            if (Ticks[k] > From && Ticks[k - 1] < To) {
                Longest = std::max(Longest, Ticks[k] - Ticks[k - 1]);
            }
        }
        return Longest;
    };
    // For the waker's and the ticks' own precision.
    constexpr qint64 Slack = 25;
    for (std::size_t i = Pressed; i < Steps.size(); ++i) {
        const TStep& Before = Steps[i - 1];
        EXPECT_LE(Steps[i].At - Before.At, Before.Interval + HeldUp(Before.At, Steps[i].At) + Slack)
            << "step " << i << " at " << Steps[i].Interval << " ms";
    }
    EXPECT_LE(Released - Steps.back().At,
              Steps.back().Interval + HeldUp(Steps.back().At, Released) + Slack)
        << "from the last step to the release";
}

TEST_F(FormTest, UpDownIsASpinButtonNamedByItsLabelAndNoControlIsNameless) {
    QAccessibleInterface* const Spin = QAccessible::queryAccessibleInterface(Form.UpDown1);
    ASSERT_NE(Spin, nullptr);
    EXPECT_EQ(Spin->role(), QAccessible::SpinBox);
    EXPECT_EQ(Spin->text(QAccessible::Name), "TimerInterval");
    // Label2 is the spin button's label, which AT-SPI reports as "labelled by".
    const auto Labels = Spin->relations(QAccessible::Label);
    ASSERT_EQ(Labels.size(), 1);
    EXPECT_EQ(Labels[0].first->object(), Form.Label2);
    ASSERT_NE(Spin->valueInterface(), nullptr);
    // The value is read again after a click, so the interface has to report the live position, 100
    // and then 150.
    EXPECT_EQ(Spin->valueInterface()->currentValue().toInt(), 100);
    QTest::mouseClick(Form.UpDown1->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Spin->valueInterface()->currentValue().toInt(), 150);
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(Form.UpDown1->UpButton())->text(QAccessible::Name),
        "Intervall erhöhen");
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(Form.UpDown1->DownButton())->text(QAccessible::Name),
        "Intervall verringern");

    QStringList Named;
    // Walks the accessible tree from the window down, with a list of items still to visit in place
    // of recursion. Controls that users operate must have a name; other roles are only passed
    // through.
    std::vector<QAccessibleInterface*> Left{QAccessible::queryAccessibleInterface(&Form)};
    while (!Left.empty()) {
        QAccessibleInterface* const Item = Left.back();
        Left.pop_back();
        const QAccessible::Role Role = Item->role();
        if (Role == QAccessible::PushButton || Role == QAccessible::CheckBox ||
            Role == QAccessible::SpinBox || Role == QAccessible::Table) {
            EXPECT_FALSE(Item->text(QAccessible::Name).isEmpty()) << Role;
            Named << Item->text(QAccessible::Name);
        }
        // The board counts as one control. Its 625 cells are not visited, as their names are the
        // board test's concern.
        if (Role != QAccessible::Table) {
            for (int i = 0; i < Item->childCount(); ++i) {
                Left.push_back(Item->child(i));
            }
        }
    }
    // The walk takes the last child first, so sorting makes the list independent of the order of
    // the controls. The comparison is exact: a control added, lost or named twice changes it.
    Named.sort();
    EXPECT_EQ(Named,
              QStringList({"Intervall erhöhen", "Intervall verringern", "KI einschalten",
                           "Neues Spielfeld", "RandDurchgang", "Spielfeld", "Spielfeld laden",
                           "Spielfeld speichern", "Start", "Stop", "TimerInterval"}));
}

} // namespace
