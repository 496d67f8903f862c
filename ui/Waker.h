#pragma once

#include <QObject>
#include <chrono>

// What wakes the step clock.
enum class TWakerKind {
    // A kernel timer that wakes the event loop at the due time itself (Linux).
    KernelTimer,
    // A Qt timer of whole milliseconds, never before the due time: runs anywhere.
    QtTimer,
};

// One alarm on the steady clock: armed at a time point, it emits Woken once that has come.
class TStepWaker : public QObject {
    Q_OBJECT
public:
    using TClock = std::chrono::steady_clock;

    using QObject::QObject;

    virtual TWakerKind Kind() const = 0;
    // A time already past wakes at once.
    virtual void Arm(TClock::time_point When) = 0;
    virtual void Disarm() = 0;

signals:
    void Woken();
};

// The kernel timer's waker, or none where the system has no such timer or refuses one.
TStepWaker* MakeKernelWaker(QObject* Parent);
TStepWaker* MakeQtWaker(QObject* Parent);
