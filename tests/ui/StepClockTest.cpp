#include "StepClock.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>
#include <vector>

// The waker's name in a test's report.
void PrintTo(TStepClock::TWaker Waker, std::ostream* Out) {
    *Out << (Waker == TStepClock::TWaker::KernelTimer ? "KernelTimer" : "QtTimer");
}

namespace {

using namespace std::chrono_literals;
using TClock = TStepSchedule::TClock;

constexpr TClock::duration Interval = 100ms;
const TClock::time_point Start = TClock::time_point() + 1h;

TClock::time_point After(double Intervals, TClock::duration Every = Interval) {
    return Start + std::chrono::round<TClock::duration>(Intervals * Every);
}

TEST(StepSchedule, OwesOneStepPerIntervalAndCatchesUpOnlyBelowAFrame) {
    struct TCase {
        const char* What;
        TClock::duration Every;
        double WokenAt;
        int Steps;
        double NextDue;
    };
    // The times are in intervals from the start.
    const TCase Cases[] = {
        {"before the first step is due", Interval, 0.99, 0, 1},
        {"on time", Interval, 1, 1, 2},
        {"late by under a millisecond: the next keeps its time", Interval, 1.005, 1, 2},
        {"late by more: the next comes a millisecond short of an interval after it", Interval, 1.6,
         1, 2.59},
        {"a stall of one interval: one step, the next a full interval later", Interval, 2, 1, 3},
        {"a stall of 2.5 intervals: one step, the next a full interval later", Interval, 3.5, 1,
         4.5},
        {"a stall of 10 intervals: one step, the next a full interval later", Interval, 11, 1, 12},
        {"a stall of one interval of a frame: one step", TStepSchedule::OneFrame, 2, 1, 3},
        {"a stall of one interval just below a frame: the owed step comes too",
         TStepSchedule::OneFrame - 1ms, 2, 2, 3},
        {"1 ms, a whole interval late: the owed step comes too", 1ms, 2, 2, 3},
        {"1 ms, almost two late: the owed step keeps the schedule", 1ms, 2.99, 2, 3},
        {"1 ms, further behind: the rest is dropped, the next a full interval later", 1ms, 7.3, 2,
         8.3},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TStepSchedule Schedule;
        Schedule.Restart(Start, Case.Every);
        EXPECT_EQ(Schedule.NextDue(), After(1, Case.Every));
        EXPECT_EQ(Schedule.Take(After(Case.WokenAt, Case.Every)), Case.Steps);
        EXPECT_EQ(Schedule.NextDue(), After(Case.NextDue, Case.Every));
    }
}

// Wake-ups at 1 ms that come a little slower than the interval, as a Qt timer's do, still give
// one step per interval over time, each wake-up taking one or two.
TEST(StepSchedule, SlowWakeUpsAtTheShortestIntervalKeepTheRate) {
    constexpr TClock::duration Shortest = 1ms;
    TStepSchedule Schedule;
    Schedule.Restart(Start, Shortest);
    int Steps = 0;
    TClock::time_point Now = Start;
    for (int WakeUp = 0; WakeUp < 1000; ++WakeUp) {
        Now += Shortest * 107 / 100;
        const int Taken = Schedule.Take(Now);
        ASSERT_GE(Taken, 1);
        ASSERT_LE(Taken, 2);
        Steps += Taken;
    }
    EXPECT_EQ(Steps, (Now - Start) / Shortest);
}

TEST(StepSchedule, RestartCountsFromItsOwnTimeWithTheNewInterval) {
    TStepSchedule Schedule;
    Schedule.Restart(Start, Interval);
    ASSERT_EQ(Schedule.Take(After(1)), 1);
    const TClock::time_point Changed = After(1.5);
    Schedule.Restart(Changed, 30ms);
    EXPECT_EQ(Schedule.NextDue(), Changed + 30ms);
    EXPECT_EQ(Schedule.Take(Changed + 29ms), 0);
    EXPECT_EQ(Schedule.Take(Changed + 30ms), 1);
    EXPECT_EQ(Schedule.NextDue(), Changed + 60ms);
}

// The clock with each waker, in the event loop. Machines under load wake late, never early, so
// the checks bound the steps from above exactly and from below loosely.
class StepClockTest : public testing::TestWithParam<TStepClock::TWaker> {
protected:
    StepClockTest() : Clock(nullptr, GetParam()) {
        QObject::connect(&Clock, &TStepClock::timeout, [this] {
            Steps.push_back({TClock::now(), WakeUps});
            if (OnStep) {
                OnStep(static_cast<int>(Steps.size()));
            }
            // Runs once control is back in the event loop: the next step's wake-up is another.
            QTimer::singleShot(0, &Clock, [this] { ++WakeUps; });
        });
    }

    void RunFor(std::chrono::milliseconds Span) {
        QEventLoop Loop;
        QTimer::singleShot(Span, &Loop, &QEventLoop::quit);
        Loop.exec();
    }

    // Runs the clock at an interval of Milliseconds for Span, the second step sleeping for longer
    // than an interval.
    void RunWithAStall(int Milliseconds, std::chrono::milliseconds Span) {
        Clock.setInterval(Milliseconds);
        OnStep = [](int Step) {
            if (Step == 2) {
                std::this_thread::sleep_for(55ms);
            }
        };
        Clock.start();
        RunFor(Span);
        Clock.stop();
    }

    struct TStep {
        TClock::time_point At;
        int WakeUp;
    };

    TStepClock Clock;
    std::vector<TStep> Steps;
    int WakeUps = 0;
    std::function<void(int)> OnStep;
};

TEST_P(StepClockTest, NoStepComesBeforeItsTime) {
    Clock.setInterval(20);
    const TClock::time_point Started = TClock::now();
    Clock.start();
    EXPECT_TRUE(Clock.isActive());
    RunFor(300ms);
    Clock.stop();
    EXPECT_FALSE(Clock.isActive());
    const TClock::time_point Stopped = TClock::now();
    RunFor(60ms);
    ASSERT_GE(Steps.size(), 5u);
    for (std::size_t i = 0; i < Steps.size(); ++i) {
        EXPECT_GE(Steps[i].At - Started, static_cast<long>(i + 1) * 20ms) << "step " << i;
        EXPECT_LT(Steps[i].At, Stopped) << "step " << i;
    }
}

TEST_P(StepClockTest, BelowAFrameAStallIsFollowedByTheOwedStepAndNoMore) {
    RunWithAStall(10, 200ms);
    ASSERT_GE(Steps.size(), 5u);
    EXPECT_EQ(Steps[2].WakeUp, Steps[1].WakeUp + 1) << "the stall's own wake-up is over";
    EXPECT_EQ(Steps[3].WakeUp, Steps[2].WakeUp) << "the owed step in the same wake-up";
    EXPECT_GT(Steps[4].WakeUp, Steps[3].WakeUp) << "at most one extra step";
    // A full interval after the wake-up that took the two.
    EXPECT_GE(Steps[4].At - Steps[3].At, 9ms) << "the schedule starts afresh";
}

TEST_P(StepClockTest, AtAFrameOrLongerAStallIsFollowedByOneStep) {
    RunWithAStall(20, 250ms);
    ASSERT_GE(Steps.size(), 4u);
    EXPECT_GT(Steps[3].WakeUp, Steps[2].WakeUp) << "no second step in the late wake-up";
    EXPECT_GE(Steps[3].At - Steps[2].At, 19ms) << "the schedule starts afresh";
}

TEST_P(StepClockTest, AStepThatStopsTheClockEndsTheOwedSteps) {
    Clock.setInterval(10);
    OnStep = [this](int Step) {
        if (Step == 1) {
            std::this_thread::sleep_for(35ms);
        } else if (Step == 2) {
            Clock.stop();
        }
    };
    Clock.start();
    RunFor(100ms);
    EXPECT_EQ(Steps.size(), 2u);
    EXPECT_FALSE(Clock.isActive());
}

TEST_P(StepClockTest, ChangingTheIntervalRestartsTheSchedule) {
    Clock.setInterval(1000);
    Clock.start();
    RunFor(50ms);
    ASSERT_TRUE(Steps.empty());
    const TClock::time_point Changed = TClock::now();
    Clock.setInterval(30);
    EXPECT_EQ(Clock.interval(), 30);
    RunFor(400ms);
    Clock.stop();
    ASSERT_GE(Steps.size(), 3u);
    EXPECT_LT(Steps[0].At - Changed, 300ms);
    for (std::size_t i = 0; i < Steps.size(); ++i) {
        EXPECT_GE(Steps[i].At - Changed, static_cast<long>(i + 1) * 30ms) << "step " << i;
    }
}

TEST_P(StepClockTest, NoStepStartsWhileAStepRunsANestedEventLoop) {
    Clock.setInterval(10);
    int Depth = 0;
    int Deepest = 0;
    OnStep = [&](int Step) {
        Deepest = std::max(Deepest, ++Depth);
        if (Step == 1) {
            RunFor(60ms);
        }
        --Depth;
    };
    Clock.start();
    RunFor(150ms);
    Clock.stop();
    EXPECT_EQ(Deepest, 1);
    ASSERT_GE(Steps.size(), 4u);
    EXPECT_EQ(Steps[2].WakeUp, Steps[1].WakeUp) << "the step owed after the nested loop";
    EXPECT_GT(Steps[3].WakeUp, Steps[2].WakeUp);
}

INSTANTIATE_TEST_SUITE_P(Wakers, StepClockTest,
                         testing::Values(TStepClock::TWaker::KernelTimer,
                                         TStepClock::TWaker::QtTimer),
                         [](const testing::TestParamInfo<TStepClock::TWaker>& Info) {
                             return Info.param == TStepClock::TWaker::KernelTimer ? "KernelTimer"
                                                                                  : "QtTimer";
                         });

} // namespace
