#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdint>
#include <cstdio>

// Counts ticks over a span that begins after a warm-up, then prints the rate to standard output
// and quits the application. The game's benchmark and the floor count alike.
class TRateCounter {
public:
    TRateCounter(double WarmUpSeconds, double SpanSeconds)
        : WarmUp(static_cast<std::int64_t>(WarmUpSeconds * 1e9)),
          Span(static_cast<std::int64_t>(SpanSeconds * 1e9)) {
        Clock.start();
    }

    void Tick() {
        const std::int64_t Now = Clock.nsecsElapsed();
        if (Begin < 0) {
            if (Now >= WarmUp) {
                Begin = Now;
            }
            return;
        }
        ++Ticks;
        if (Now - Begin >= Span && !Done) {
            Done = true;
            std::printf("ticks per second: %.1f\n",
                        static_cast<double>(Ticks) * 1e9 / static_cast<double>(Now - Begin));
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    }

private:
    QElapsedTimer Clock;
    const std::int64_t WarmUp;
    const std::int64_t Span;
    std::int64_t Begin = -1;
    std::int64_t Ticks = 0;
    bool Done = false;
};
