/*
 * Wakes the event loop through a timerfd. Arm sets an absolute expiry, the notifier sees the
 * descriptor become readable, and its handler drains it and emits Woken. The interval stays zero,
 * so an Arm wakes at most once and replaces the one before.
 */
#include "Waker.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// A kernel timer set to the due time wakes the event loop then.
class TKernelWaker : public TStepWaker {
public:
    TKernelWaker(QObject* Parent, int TimerFd)
        : TStepWaker(Parent), TimerFd(TimerFd),
          Notifier(new QSocketNotifier(TimerFd, QSocketNotifier::Read, this)) {
        connect(Notifier, &QSocketNotifier::activated, this, [this] {
            std::uint64_t Expirations = 0;
            // Reading resets the expiration count; unread, the descriptor would stay readable and
            // the notifier would keep firing.
            [[maybe_unused]] const auto Read =
                read(this->TimerFd, &Expirations, sizeof Expirations);
            emit Woken();
        });
    }

    ~TKernelWaker() override {
        // Left to the QObject base, the notifier would outlive the descriptor it watches.
        delete Notifier;
        close(TimerFd);
    }

    TKernelWaker(const TKernelWaker&) = delete;
    TKernelWaker& operator=(const TKernelWaker&) = delete;

    TWakerKind Kind() const override { return TWakerKind::KernelTimer; }

    void Arm(TClock::time_point When) override {
        // The steady clock is CLOCK_MONOTONIC; a time of zero would disarm the timer.
        const auto Since = std::max(When.time_since_epoch(), TClock::duration(1));
        const auto Seconds = std::chrono::duration_cast<std::chrono::seconds>(Since);
        itimerspec Due{};
        Due.it_value.tv_sec = static_cast<time_t>(Seconds.count());
        // Only the remainder below a second: 2.5 s gives tv_sec 2 and tv_nsec 500000000.
        Due.it_value.tv_nsec = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Since - Seconds).count());
        // With an absolute time, one already past expires at once.
        timerfd_settime(TimerFd, TFD_TIMER_ABSTIME, &Due, nullptr);
    }

    void Disarm() override {
        const itimerspec Never{};
        timerfd_settime(TimerFd, 0, &Never, nullptr);
    }

private:
    const int TimerFd;
    QSocketNotifier* const Notifier;
};

} // namespace

TStepWaker* MakeKernelWaker(QObject* Parent) {
    const int TimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (TimerFd < 0) {
        return nullptr;
    }
    return new TKernelWaker(Parent, TimerFd);
}
