// The floor the game is measured against: the lightest honest program of its kind. A Qt Widgets
// window of the game's size with a menu bar, a 375 x 375 board of 625 cells and a timer, linked
// with Widgets and Multimedia as the game is. Each tick moves a dot with a trail one cell on, so
// three cells change colour, as in an ordinary game step.
//
// usage: wurmbahn_floor [--tick-rate SECONDS]
//   (none)               idle, as before a game: the timer runs only once a mouse press on the
//                        board has started it at 100 ms, as Start starts a game
//   --tick-rate SECONDS  ticks every millisecond from the start, prints the ticks per second
//                        over SECONDS after a warm-up of one second and quits
#include "RateCounter.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int Cells = 25;
constexpr int CellPixels = 15;
constexpr int Trail = 10;

enum TShade : std::uint8_t { Dark, Body, Head };

class TFloorBoard : public QWidget {
public:
    explicit TFloorBoard(QWidget* Parent) : QWidget(Parent) {
        setFixedSize(Cells * CellPixels, Cells * CellPixels);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    std::function<void()> OnPress;

    void Tick() {
        Recolour(Step, Body);
        Step = (Step + 1) % (Cells * Cells);
        Recolour(Step, Head);
        Recolour((Step + Cells * Cells - Trail) % (Cells * Cells), Dark);
    }

protected:
    // Black first, which is the outlines and every dark cell; then the inner squares of the rest.
    void paintEvent(QPaintEvent* Event) override {
        QPainter Painter(this);
        for (const QRect& Part : Event->region()) {
            Painter.fillRect(Part, Qt::black);
            for (int x = Part.left() / CellPixels; x <= Part.right() / CellPixels; ++x) {
                for (int y = Part.top() / CellPixels; y <= Part.bottom() / CellPixels; ++y) {
                    const TShade Shade = Shades[static_cast<std::size_t>(x * Cells + y)];
                    if (Shade != Dark) {
                        Painter.fillRect(x * CellPixels + 1, y * CellPixels + 1, CellPixels - 2,
                                         CellPixels - 2, Palette[Shade]);
                    }
                }
            }
        }
    }

    void mousePressEvent(QMouseEvent*) override {
        if (OnPress) {
            OnPress();
        }
    }

private:
    // Step i of a path that runs down the columns, alternately down and up.
    void Recolour(int i, TShade Shade) {
        const int x = i / Cells;
        const int y = x % 2 == 0 ? i % Cells : Cells - 1 - i % Cells;
        Shades[static_cast<std::size_t>(x * Cells + y)] = Shade;
        update(x * CellPixels, y * CellPixels, CellPixels, CellPixels);
    }

    std::array<TShade, Cells * Cells> Shades{};
    const std::array<QColor, 3> Palette = {QColor(Qt::black), QColor(0x3A, 0x6E, 0xA5),
                                           QColor(0x99, 0xB4, 0xD1)};
    int Step = 0;
};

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

    QMainWindow Window;
    Window.setWindowTitle(QStringLiteral("Floor"));
    Window.menuBar()->addAction(QStringLiteral("Info"));
    auto* const Central = new QWidget(&Window);
    Window.setCentralWidget(Central);
    auto* const Board = new TFloorBoard(Central);
    Board->move(8, 8);
    Window.move(856, 508);
    Window.resize(531, 394 + Window.menuBar()->sizeHint().height());

    QTimer Timer;
    Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Timer, &QTimer::timeout, Board, &TFloorBoard::Tick);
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
