// The floor the game is measured against: the lightest honest program of its kind. The floor's
// window (FloorBoard.h) and a timer, linked with Widgets and Multimedia as the game is.
//
// usage: wurmbahn_floor [--tick-rate SECONDS]
//   (none)               idle, as before a game: the timer runs only once a mouse press on the
//                        board has started it at 100 ms, as Start starts a game
//   --tick-rate SECONDS  ticks every millisecond from the start, prints the ticks per second
//                        over SECONDS after a warm-up of one second and quits
#include "FloorBoard.h"
#include "RateCounter.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

int Usage() {
    std::fputs("usage: wurmbahn_floor [--tick-rate SECONDS]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication Application(argc, argv);
    const QStringList Arguments = QCoreApplication::arguments();
    double RateSeconds = 0;
    if (Arguments.size() == 3 && Arguments[1] == QLatin1String("--tick-rate")) {
        RateSeconds = Arguments[2].toDouble();
        if (RateSeconds <= 0) {
            return Usage();
        }
    } else if (Arguments.size() != 1) {
        return Usage();
    }

    Floor::TFloorWindow Window;
    Floor::TFloorBoard* const Board = Window.Board;

    QTimer Timer;
    Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Timer, &QTimer::timeout, Board, &Floor::TFloorBoard::Tick);
    std::unique_ptr<TRateCounter> Rate;
    if (RateSeconds > 0) {
        Rate = std::make_unique<TRateCounter>(1.0, RateSeconds);
        QObject::connect(&Timer, &QTimer::timeout, [&Rate] { Rate->Tick(); });
        Timer.start(1);
    } else {
        Board->OnPress = [&Timer] {
            if (!Timer.isActive()) {
                Timer.start(100);
            }
        };
    }
    Window.show();
    return QApplication::exec();
}
