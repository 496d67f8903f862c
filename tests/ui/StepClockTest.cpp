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

// Changes come after a step at 1 and before the one due at 2; the times are in intervals of
// 100 ms from the start.
TEST(StepSchedule, AChangeOfTheIntervalNeverPostponesTheDueStep) {
    struct TCase {
        const char* What;
        std::vector<TClock::duration> Changes;
        double Due;
        double After;
    };
    const TCase Cases[] = {
        {"shorter: the last step plus the new interval", {30ms}, 1.3, 1.6},
        {"shorter twice: from the last step, not from the first change", {30ms, 20ms}, 1.2, 1.4},
        {"longer: the due step keeps its time, the next counts from it", {300ms}, 2, 5},
        {"the same again, as at the upper end: nothing moves", {100ms}, 2, 3},
        {"an arrow held up: the due step keeps its time", {150ms, 200ms, 250ms, 300ms}, 2, 5},
        {"down to 1 ms, as at the lower end", {50ms, 1ms}, 1.01, 1.02},
        {"up again from 1 ms: counts from the step after", {1ms, 51ms}, 1.01, 1.52},
        {"none, as when a proposal is refused", {}, 2, 3},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TStepSchedule Schedule;
        Schedule.Restart(Start, Interval);
        ASSERT_EQ(Schedule.Take(After(1)), 1);
        for (const TClock::duration Change : Case.Changes) {
            Schedule.Change(Change);
        }
        EXPECT_EQ(Schedule.NextDue(), After(Case.Due));
        EXPECT_EQ(Schedule.Take(After(Case.Due) - 1us), 0);
        EXPECT_EQ(Schedule.Take(After(Case.Due)), 1);
        EXPECT_EQ(Schedule.NextDue(), After(Case.After));
    }
}

// Woken late, a shorter interval's step comes at once, and the one after a full new interval
// later.
TEST(StepSchedule, AShorterIntervalWhoseStepIsPastStepsAtOnce) {
    TStepSchedule Schedule;
    Schedule.Restart(Start, Interval);
    ASSERT_EQ(Schedule.Take(After(1)), 1);
    Schedule.Change(30ms);
    EXPECT_EQ(Schedule.Take(After(1.5)), 1);
    EXPECT_EQ(Schedule.NextDue(), After(1.5) + 29ms);
}

// The clock with each waker, in the event loop. Machines under load wake late, never early, so
// the checks bound the steps from above exactly and from below loosely, and find the wake-ups
// they look at by what they took rather than by their place in the run.
class StepClockTest : public testing::TestWithParam<TStepClock::TWaker> {
protected:
    StepClockTest() : Clock(nullptr, GetParam()) {
        QObject::connect(&Clock, &TStepClock::timeout, [this] {
            Steps.push_back({TClock::now(), WakeUps});
            if (OnStep) {
                OnStep(static_cast<int>(Steps.size()));
            }
        });
    }

    // Connected after the clock's own handler, so a wake-up is counted once its steps are over.
    void SetUp() override {
        auto* const Waker = Clock.findChild<TStepWaker*>();
        ASSERT_NE(Waker, nullptr);
        QObject::connect(Waker, &TStepWaker::Woken, [this] { ++WakeUps; });
    }

    // For what nothing comes in: the event loop runs the whole span.
    static void RunFor(std::chrono::milliseconds Span) {
        QEventLoop Loop;
        QTimer::singleShot(Span, &Loop, &QEventLoop::quit);
        Loop.exec();
    }

    // Runs the event loop until Done holds, at most for a few seconds.
    static bool RunUntil(const std::function<bool()>& Done) {
        QEventLoop Loop;
        QTimer Check;
        QObject::connect(&Check, &QTimer::timeout, [&] {
            if (Done()) {
                Loop.quit();
            }
        });
        Check.start(1);
        QTimer::singleShot(5s, &Loop, &QEventLoop::quit);
        Loop.exec();
        return Done();
    }

    bool RunUntilSteps(std::size_t Count) {
        return RunUntil([this, Count] { return Steps.size() >= Count; });
    }

    // Runs the clock at an interval of Milliseconds until it has taken Count steps, the second
    // step sleeping for longer than an interval.
    void RunWithAStall(int Milliseconds, std::size_t Count) {
        Clock.setInterval(Milliseconds);
        OnStep = [](int Step) {
            if (Step == 2) {
                std::this_thread::sleep_for(55ms);
            }
        };
        Clock.start();
        EXPECT_TRUE(RunUntilSteps(Count));
        Clock.stop();
    }

    // The first step of a later wake-up than that of step First.
    std::size_t NextWakeUp(std::size_t First) const {
        std::size_t Next = First + 1;
        while (Next < Steps.size() && Steps[Next].WakeUp == Steps[First].WakeUp) {
            ++Next;
        }
        return Next;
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
    EXPECT_TRUE(RunUntilSteps(5));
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

// The stall may fall on the first or the second step of a wake-up; the wake-up after it comes
// at least four intervals late either way.
TEST_P(StepClockTest, BelowAFrameAStallIsFollowedByTheOwedStepAndNoMore) {
    RunWithAStall(10, 6);
    const std::size_t Late = NextWakeUp(1);
    ASSERT_GE(Steps.size(), Late + 3);
    EXPECT_EQ(Steps[Late + 1].WakeUp, Steps[Late].WakeUp) << "the owed step in the same wake-up";
    EXPECT_GT(Steps[Late + 2].WakeUp, Steps[Late + 1].WakeUp) << "at most one extra step";
    // A full interval after the wake-up that took the two.
    EXPECT_GE(Steps[Late + 2].At - Steps[Late + 1].At, 9ms) << "the schedule starts afresh";
}

TEST_P(StepClockTest, AtAFrameOrLongerAStallIsFollowedByOneStep) {
    RunWithAStall(20, 4);
    ASSERT_GE(Steps.size(), 4u);
    EXPECT_GT(Steps[2].WakeUp, Steps[1].WakeUp) << "the stalled step had its wake-up alone";
    EXPECT_GT(Steps[3].WakeUp, Steps[2].WakeUp) << "no second step in the late wake-up";
    EXPECT_GE(Steps[3].At - Steps[2].At, 19ms) << "the schedule starts afresh";
}

// Step 1 sleeps for three and a half intervals, so the wake-up after it owes two steps; the first
// of them stops or restarts the clock.
TEST_P(StepClockTest, AStepThatStopsOrRestartsTheClockEndsTheOwedSteps) {
    for (const bool Restart : {false, true}) {
        SCOPED_TRACE(Restart ? "restarted" : "stopped");
        Steps.clear();
        std::size_t Acted = 0;
        TClock::time_point Restarted;
        OnStep = [&](int Step) {
            if (Step == 1) {
                std::this_thread::sleep_for(35ms);
            } else if (Acted == 0 && Steps.back().WakeUp > Steps.front().WakeUp) {
                Acted = Steps.size() - 1;
                Restarted = TClock::now();
                if (Restart) {
                    Clock.start();
                } else {
                    Clock.stop();
                }
            }
        };
        Clock.setInterval(10);
        Clock.start();
        ASSERT_TRUE(RunUntil([&] { return Acted > 0; }));
        if (Restart) {
            ASSERT_TRUE(RunUntilSteps(Acted + 2));
            Clock.stop();
            EXPECT_GT(Steps[Acted + 1].WakeUp, Steps[Acted].WakeUp) << "the owed step dropped";
            EXPECT_GE(Steps[Acted + 1].At - Restarted, 10ms) << "a full interval from the restart";
        } else {
            RunFor(50ms);
            EXPECT_EQ(Steps.size(), Acted + 1);
            EXPECT_FALSE(Clock.isActive());
        }
    }
}

// A shorter interval brings the due step forward, here to at once; a longer one lets the due
// step keep its time and counts from it.
TEST_P(StepClockTest, ChangingTheIntervalNeverPostponesTheDueStep) {
    Clock.setInterval(1000);
    const TClock::time_point Started = TClock::now();
    Clock.start();
    RunFor(150ms);
    ASSERT_TRUE(Steps.empty());
    const TClock::time_point Shortened = TClock::now();
    Clock.setInterval(100);
    EXPECT_EQ(Clock.interval(), 100);
    ASSERT_TRUE(RunUntilSteps(3));
    EXPECT_GE(Steps[0].At - Started, 100ms);
    EXPECT_LT(Steps[0].At - Shortened, 60ms) << "at once: the start plus 100 ms is past";
    for (std::size_t i = 1; i < Steps.size(); ++i) {
        EXPECT_GE(Steps[i].At - Steps[i - 1].At, 99ms) << "step " << i;
    }

    const std::size_t Before = Steps.size();
    const TClock::time_point Lengthened = TClock::now();
    Clock.setInterval(600);
    ASSERT_TRUE(RunUntilSteps(Before + 2));
    Clock.stop();
    EXPECT_LT(Steps[Before].At - Lengthened, 300ms) << "the due step keeps its time";
    EXPECT_GE(Steps[Before + 1].At - Steps[Before].At, 599ms) << "the next counts from it";
}

// Step 1 runs its nested loop for at least three intervals, so the wake-up after the one that
// took it owes two steps, whether or not that one had taken two.
TEST_P(StepClockTest, NoStepStartsWhileAStepRunsANestedEventLoop) {
    Clock.setInterval(10);
    int Depth = 0;
    int Deepest = 0;
    OnStep = [&](int Step) {
        Deepest = std::max(Deepest, ++Depth);
        if (Step == 1) {
            const TClock::time_point Over = Steps[0].At + 30ms;
            EXPECT_TRUE(RunUntil([Over] { return TClock::now() >= Over; }));
        }
        --Depth;
    };
    Clock.start();
    EXPECT_TRUE(RunUntilSteps(5));
    Clock.stop();
    EXPECT_EQ(Deepest, 1);
    const std::size_t After = NextWakeUp(0);
    ASSERT_GE(Steps.size(), After + 3);
    EXPECT_EQ(Steps[After + 1].WakeUp, Steps[After].WakeUp) << "the step owed after the loop";
    EXPECT_GT(Steps[After + 2].WakeUp, Steps[After + 1].WakeUp);
}

INSTANTIATE_TEST_SUITE_P(Wakers, StepClockTest,
                         testing::Values(TStepClock::TWaker::KernelTimer,
                                         TStepClock::TWaker::QtTimer),
                         [](const testing::TestParamInfo<TStepClock::TWaker>& Info) {
                             return Info.param == TStepClock::TWaker::KernelTimer ? "KernelTimer"
                                                                                  : "QtTimer";
                         });

} // namespace
