#include "StepClock.h"

#include <QScopedValueRollback>
#include <algorithm>
#include <cstdint>

using TClock = TStepSchedule::TClock;

namespace {

// How much shorter than the interval the gap after a late step may be: Qt's own timers keep to a
// millisecond, and at an interval of 1 ms the owed steps still catch up in full.
constexpr TClock::duration Precision = std::chrono::milliseconds(1);

TStepWaker* MakeWaker(QObject* Parent, TWakerKind Preferred) {
    TStepWaker* const Kernel =
        Preferred == TWakerKind::KernelTimer ? MakeKernelWaker(Parent) : nullptr;
    return Kernel != nullptr ? Kernel : MakeQtWaker(Parent);
}

} // namespace

void TStepSchedule::Restart(TClock::time_point Now, TClock::duration Every) {
    Interval = Every;
    Last = Now;
    Due = Now + Every;
}

// A due time already past is a step at once.
void TStepSchedule::Change(TClock::duration Every) {
    Interval = Every;
    Due = std::min(Due, Last + Every);
}

int TStepSchedule::Take(TClock::time_point Now) {
    if (Now < Due) {
        return 0;
    }
    Last = Now;
    const TClock::duration Late = Now - Due;
    const int Owed = Late >= Interval && Interval < OneFrame ? 2 : 1;
    // Further behind than the owed steps make up, the rest is dropped.
    Due = Late >= Owed * Interval ? Now + Interval
                                  : std::max(Due + Owed * Interval, Now + Interval - Precision);
    return Owed;
}

TStepClock::TStepClock(QObject* Parent, TWaker Preferred)
    : QObject(Parent), Alarm(MakeWaker(this, Preferred)) {
    connect(Alarm, &TStepWaker::Woken, this, &TStepClock::Wake);
}

void TStepClock::start() {
    Active = true;
    ++Restarts;
    Schedule.Restart(TClock::now(), std::chrono::milliseconds(Milliseconds));
    Alarm->Arm(Schedule.NextDue());
}

void TStepClock::stop() {
    Active = false;
    Alarm->Disarm();
}

void TStepClock::setInterval(int NewMilliseconds) {
    Milliseconds = std::max(NewMilliseconds, 0);
    Schedule.Change(std::chrono::milliseconds(Milliseconds));
    if (Active) {
        Alarm->Arm(Schedule.NextDue());
    }
}

// A step that restarts or stops the clock ends the steps this wake-up owed. A wake-up while a
// step runs a nested event loop takes nothing; the schedule catches up once the step returns.
void TStepClock::Wake() {
    if (!Active || Stepping) {
        return;
    }
    const int Owed = Schedule.Take(TClock::now());
    {
        const QScopedValueRollback<bool> Busy(Stepping, true);
        const std::uint64_t Started = Restarts;
        for (int Step = 0; Step < Owed && Active && Restarts == Started; ++Step) {
            emit timeout();
        }
    }
    if (Active) {
        Alarm->Arm(Schedule.NextDue());
    }
}
