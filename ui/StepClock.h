#pragma once

#include "Waker.h"

#include <QObject>
#include <chrono>
#include <cstdint>

// When the game's steps are due: one every interval from the start, on the monotonic clock. At
// an interval of a frame or longer every step is seen, so a wake-up takes one step however late
// it comes, and after a stall of an interval or more the schedule starts afresh. Below a frame a
// late wake-up takes the step it owes and at most one more, which keeps the rate when every
// wake-up comes a little late; a schedule further behind starts afresh. Owed steps apart, the
// step after a late one comes no sooner than a millisecond short of a full interval. A change of
// the interval never postpones the step that is due: a shorter one brings it forward to the last
// step plus the new interval, a longer one counts from the step after.
class TStepSchedule {
public:
    using TClock = std::chrono::steady_clock;
    // About one frame of a 60 Hz screen: from this interval on, two steps in one wake-up would
    // show as a jump of two cells.
    static constexpr TClock::duration OneFrame = std::chrono::milliseconds(16);

    void Restart(TClock::time_point Now, TClock::duration Interval);
    void Change(TClock::duration Interval);
    // The steps owed at Now: 0 before the next one is due, else 1, or 2 when a whole interval
    // late at an interval shorter than a frame.
    int Take(TClock::time_point Now);
    TClock::time_point NextDue() const { return Due; }

private:
    TClock::duration Interval{};
    TClock::time_point Due;
    // The last step taken, or the start.
    TClock::time_point Last;
};

// The step timer: emits timeout() for every step its schedule owes, with the calls of QTimer
// that the window makes. Unlike a QTimer's, its countdown goes on when the interval changes, so
// an interval changed faster than it runs out still lets the steps come. While a step runs a
// nested event loop, no other step starts.
class TStepClock : public QObject {
    Q_OBJECT
public:
    using TWaker = TWakerKind;

    explicit TStepClock(QObject* Parent = nullptr, TWaker Preferred = TWaker::KernelTimer);

    void start();
    void stop();
    bool isActive() const { return Active; }
    int interval() const { return Milliseconds; }
    void setInterval(int Milliseconds);
    // What wakes it: the preferred waker where the system has it, else the Qt timer.
    TWaker Waker() const { return Alarm->Kind(); }

signals:
    void timeout();

private:
    void Wake();

    int Milliseconds = 0;
    bool Active = false;
    bool Stepping = false;
    std::uint64_t Restarts = 0;
    TStepSchedule Schedule;
    TStepWaker* const Alarm;
};
