#include "StepClock.h"

#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdint>

#if defined(Q_OS_LINUX)
#include <sys/timerfd.h>
#include <unistd.h>
#endif

using TClock = TStepSchedule::TClock;

namespace {

// How much shorter than the interval the gap after a late step may be: Qt's own timers keep to a
// millisecond, and at an interval of 1 ms the owed steps still catch up in full.
constexpr TClock::duration Precision = std::chrono::milliseconds(1);

} // namespace

void TStepSchedule::Restart(TClock::time_point Now, TClock::duration Every) {
    Interval = Every;
    Due = Now + Every;
}

int TStepSchedule::Take(TClock::time_point Now) {
    if (Now < Due) {
        return 0;
    }
    const TClock::duration Late = Now - Due;
    const int Owed = Late >= Interval && Interval < OneFrame ? 2 : 1;
    // Further behind than the owed steps make up, the rest is dropped.
    Due = Late >= Owed * Interval ? Now + Interval
                                  : std::max(Due + Owed * Interval, Now + Interval - Precision);
    return Owed;
}

// Qt's own timers wait whole milliseconds, rounded up, and so come late by a fraction of one
// every time; a kernel timer set to the due time wakes the event loop then.
TStepClock::TStepClock(QObject* Parent, [[maybe_unused]] TWaker Preferred) : QObject(Parent) {
#if defined(Q_OS_LINUX)
    if (Preferred == TWaker::KernelTimer) {
        TimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    }
    if (TimerFd >= 0) {
        Notifier = new QSocketNotifier(TimerFd, QSocketNotifier::Read, this);
        connect(Notifier, &QSocketNotifier::activated, this, &TStepClock::Wake);
        return;
    }
#endif
    Fallback = new QTimer(this);
    Fallback->setSingleShot(true);
    Fallback->setTimerType(Qt::PreciseTimer);
    connect(Fallback, &QTimer::timeout, this, &TStepClock::Wake);
}

TStepClock::~TStepClock() {
#if defined(Q_OS_LINUX)
    if (TimerFd >= 0) {
        delete Notifier;
        close(TimerFd);
    }
#endif
}

TStepClock::TWaker TStepClock::Waker() const {
    return TimerFd >= 0 ? TWaker::KernelTimer : TWaker::QtTimer;
}

void TStepClock::start() {
    Active = true;
    Restart();
}

void TStepClock::stop() {
    Active = false;
    Disarm();
}

void TStepClock::setInterval(int NewMilliseconds) {
    Milliseconds = std::max(NewMilliseconds, 0);
    if (Active) {
        Restart();
    }
}

void TStepClock::Restart() {
    ++Restarts;
    Schedule.Restart(TClock::now(), std::chrono::milliseconds(Milliseconds));
    Arm(Schedule.NextDue());
}

void TStepClock::Arm(TClock::time_point When) {
#if defined(Q_OS_LINUX)
    if (TimerFd >= 0) {
        // The steady clock is CLOCK_MONOTONIC; a time of zero would disarm the timer.
        const auto Since = std::max(When.time_since_epoch(), TClock::duration(1));
        const auto Seconds = std::chrono::duration_cast<std::chrono::seconds>(Since);
        itimerspec Due{};
        Due.it_value.tv_sec = static_cast<time_t>(Seconds.count());
        Due.it_value.tv_nsec = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Since - Seconds).count());
        timerfd_settime(TimerFd, TFD_TIMER_ABSTIME, &Due, nullptr);
        return;
    }
#endif
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(When - TClock::now());
    Fallback->start(std::max(Left, std::chrono::milliseconds(0)));
}

void TStepClock::Disarm() {
#if defined(Q_OS_LINUX)
    if (TimerFd >= 0) {
        const itimerspec Never{};
        timerfd_settime(TimerFd, 0, &Never, nullptr);
        return;
    }
#endif
    Fallback->stop();
}

// A step that restarts or stops the clock ends the steps this wake-up owed. A wake-up while a
// step runs a nested event loop takes nothing; the schedule catches up once the step returns.
void TStepClock::Wake() {
#if defined(Q_OS_LINUX)
    if (TimerFd >= 0) {
        std::uint64_t Expirations = 0;
        [[maybe_unused]] const auto Read = read(TimerFd, &Expirations, sizeof Expirations);
    }
#endif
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
        Arm(Schedule.NextDue());
    }
}
