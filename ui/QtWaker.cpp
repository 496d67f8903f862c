#include "Waker.h"

#include <QTimer>
#include <algorithm>

namespace {

// Qt's own timers wait whole milliseconds, rounded up, and so come late by a fraction of one
// every time.
class TQtWaker : public TStepWaker {
public:
    explicit TQtWaker(QObject* Parent) : TStepWaker(Parent), Timer(new QTimer(this)) {
        Timer->setSingleShot(true);
        Timer->setTimerType(Qt::PreciseTimer);
        connect(Timer, &QTimer::timeout, this, &TStepWaker::Woken);
    }

    TWakerKind Kind() const override { return TWakerKind::QtTimer; }

    void Arm(TClock::time_point When) override {
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(When - TClock::now());
        Timer->start(std::max(Left, std::chrono::milliseconds(0)));
    }

    void Disarm() override { Timer->stop(); }

private:
    QTimer* const Timer;
};

} // namespace

TStepWaker* MakeQtWaker(QObject* Parent) {
    return new TQtWaker(Parent);
}
