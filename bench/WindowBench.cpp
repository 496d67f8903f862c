#include "AllocationCounter.h"
#include "Board.h"
#include "FloorBoard.h"
#include "Main.h"
#include "Serpentine.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

namespace {

// Shows a window and waits until the window system has exposed it.
void ShowExposed(QWidget& Window) {
    Window.show();
    while (Window.windowHandle() == nullptr || !Window.windowHandle()->isExposed()) {
        QCoreApplication::processEvents();
    }
}

// The real window; only the game-over box is left out, so a crash does not wait for a click.
class TBenchForm : public TForm1 {
public:
    using TForm1::Acker;
    using TForm1::MarkSnake;
    using TForm1::NeedFood;
    using TForm1::PaintField;
    using TForm1::Snake;

    bool Crashed = false;

    TBenchForm() {
        Generator.seed(42);
        ShowExposed(*this);
    }

protected:
    void ShowMessage(const std::string&) override { Crashed = true; }
};

struct TPaintCounts {
    std::int64_t BoardPaints = 0;
    std::int64_t BoardPixels = 0;
    std::int64_t OtherPaints = 0;
};

// Counts the paint events the application delivers: the board's, with the area they cover,
// apart from every other widget's.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(const QWidget* Watched) : Board(Watched) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TPaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    TPaintCounter(const TPaintCounter&) = delete;
    TPaintCounter& operator=(const TPaintCounter&) = delete;

    TPaintCounts Counts;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Paint) {
            if (Watched == Board) {
                ++Counts.BoardPaints;
                for (const QRect& Part : static_cast<const QPaintEvent*>(Event)->region()) {
                    Counts.BoardPixels += static_cast<std::int64_t>(Part.width()) * Part.height();
                }
            } else {
                ++Counts.OtherPaints;
            }
        }
        return false;
    }

private:
    const QWidget* const Board;
};

// Lets Qt do what it does after a handler returns: deliver the update request the board's
// update() calls posted, paint the dirty cells into the window's backing store and flush it.
void Drain() {
    QCoreApplication::processEvents();
}

// A cell's colour as the window's backing store holds it, not as a fresh rendering would.
QColor ShownColour(TBenchForm& Form, TPoint Cell) {
    const QPoint At = Form.Panel1->mapTo(&Form, TBoard::CellRect(Cell.X, Cell.Y).center());
    const QPixmap Shot = Form.screen()->grabWindow(Form.winId(), At.x(), At.y(), 1, 1);
    return Shot.isNull() ? QColor() : Shot.toImage().pixelColor(0, 0);
}

bool ShowsSnake(TBenchForm& Form) {
    const TPoint Head = Form.Snake.GetHead();
    const TPoint Tail = Form.Snake.GetItem(Form.Snake.Count() - 1);
    return ShownColour(Form, Head) == Form.Panel1->CellColour(Head.X, Head.Y) &&
           ShownColour(Form, Tail) == Form.Panel1->CellColour(Tail.X, Tail.Y) &&
           Form.Panel1->CellColour(Head.X, Head.Y) != Form.Panel1->CellColour(Tail.X, Tail.Y);
}

double Seconds(std::chrono::steady_clock::duration Span) {
    return std::chrono::duration<double>(Span).count();
}

// One iteration's time: the work and the paint it leaves Qt to do.
template <typename Work> void TimeWithItsPaint(benchmark::State& State, Work&& Run) {
    const auto Begin = std::chrono::steady_clock::now();
    Run();
    Drain();
    State.SetIterationTime(Seconds(std::chrono::steady_clock::now() - Begin));
}

void PerStep(benchmark::State& State, const char* Name, std::int64_t Count, std::int64_t Steps) {
    State.counters[Name] =
        benchmark::Counter(static_cast<double>(Count) / static_cast<double>(Steps));
}

void PaintsPer(benchmark::State& State, const char* Unit, const TPaintCounts& Counts,
               std::int64_t Runs) {
    const std::string Per = std::string("/") + Unit;
    PerStep(State, ("board paints" + Per).c_str(), Counts.BoardPaints, Runs);
    PerStep(State, ("cells painted" + Per).c_str(), Counts.BoardPixels / (CellSize * CellSize),
            Runs);
    PerStep(State, ("other paints" + Per).c_str(), Counts.OtherPaints, Runs);
}

// One step of an autopilot game with border passage, from the timer's handler to the changed
// cells in the backing store. A snake that keeps its length changes three cells: its head's,
// its neck's and the one its tail leaves. The position is set back (untimed) whenever the snake
// grew or the game ended; the counters cover the ordinary steps, those that neither placed
// food, ate nor crashed.
void OrdinaryStep(benchmark::State& State) {
    const auto Length = static_cast<std::int32_t>(State.range(0));
    TBenchForm Form;
    Form.CheckBox1->setChecked(true);
    Form.CheckBox2->setChecked(true);
    LaySerpentine(Form, Length);
    // The steps are driven here; the window's own timer would add steps of its own.
    Form.Timer1->stop();
    const TAcker StartField = Form.Acker;
    const TSnake StartSnake = Form.Snake;
    const auto SetBack = [&] {
        Form.Acker = StartField;
        Form.Snake = StartSnake;
        Form.NeedFood = true;
        Form.Crashed = false;
        // Places the food, so the timed step that follows is an ordinary one.
        Form.Timer1Timer();
        Drain();
    };
    SetBack();
    if (!ShowsSnake(Form)) {
        State.SkipWithError("the backing store does not show the board");
        return;
    }
    const TPaintCounter Paints(Form.Panel1);
    std::int64_t Steps = 0;
    TPaintCounts Ordinary;
    std::int64_t Allocations = 0;
    double HandlerSeconds = 0;
    double PaintSeconds = 0;
    for (auto _ : State) {
        if (Form.Crashed || Form.Snake.Count() != Length || Form.NeedFood) {
            SetBack();
        }
        const TPaintCounts Before = Paints.Counts;
        const std::size_t AllocationsBefore = AllocationCount();
        const auto Begin = std::chrono::steady_clock::now();
        Form.Timer1Timer();
        const auto Handled = std::chrono::steady_clock::now();
        Drain();
        const auto End = std::chrono::steady_clock::now();
        if (!Form.Crashed && Form.Snake.Count() == Length && !Form.NeedFood) {
            ++Steps;
            Ordinary.BoardPaints += Paints.Counts.BoardPaints - Before.BoardPaints;
            Ordinary.BoardPixels += Paints.Counts.BoardPixels - Before.BoardPixels;
            Ordinary.OtherPaints += Paints.Counts.OtherPaints - Before.OtherPaints;
            Allocations += static_cast<std::int64_t>(AllocationCount() - AllocationsBefore);
            HandlerSeconds += Seconds(Handled - Begin);
            PaintSeconds += Seconds(End - Handled);
        }
        State.SetIterationTime(Seconds(End - Begin));
    }
    if (!ShowsSnake(Form)) {
        State.SkipWithError("the backing store does not show the last step");
    }
    PaintsPer(State, "step", Ordinary, Steps);
    // The handler's share (the rules and PaintField's recolouring) and Qt's (the paint itself).
    State.counters["handler us"] =
        benchmark::Counter(1e6 * HandlerSeconds / static_cast<double>(Steps));
    State.counters["paint us"] =
        benchmark::Counter(1e6 * PaintSeconds / static_cast<double>(Steps));
    PerStep(State, "allocs/step", Allocations, Steps);
    State.counters["ordinary steps"] = benchmark::Counter(static_cast<double>(Steps));
}
BENCHMARK(OrdinaryStep)->Arg(10)->Arg(400)->UseManualTime();

// Gives every cell a colour other than black, a different one from its neighbours', and shifted by
// Phase: the most a repaint of the board can have to draw.
void Colourful(TBenchForm& Form, std::int32_t Phase) {
    for (std::int32_t x = 0; x < FieldSize; ++x) {
        for (std::int32_t y = 0; y < FieldSize; ++y) {
            Form.Acker.SetGridSquare(x, y, sqSnake + (x + y + Phase) % (sqHead - sqSnake + 1));
        }
    }
}

// All 625 cells painted into the backing store and flushed, as when the window is uncovered.
void FullRepaint(benchmark::State& State) {
    TBenchForm Form;
    Colourful(Form, 0);
    Form.PaintField();
    Drain();
    const TPaintCounter Paints(Form.Panel1);
    for (auto _ : State) {
        Form.Panel1->repaint();
    }
    PaintsPer(State, "run", Paints.Counts, static_cast<std::int64_t>(State.iterations()));
}
BENCHMARK(FullRepaint);

// PaintField after every cell changed colour, and the repaint that follows, as after loading a
// field file.
void RecolourAll(benchmark::State& State) {
    TBenchForm Form;
    Drain();
    const TPaintCounter Paints(Form.Panel1);
    std::int32_t Phase = 0;
    for (auto _ : State) {
        Colourful(Form, Phase);
        Phase = 1 - Phase;
        TimeWithItsPaint(State, [&Form] { Form.PaintField(); });
    }
    PaintsPer(State, "run", Paints.Counts, static_cast<std::int64_t>(State.iterations()));
}
BENCHMARK(RecolourAll)->UseManualTime();

// The floor's board on the same window system: a tick with its repaint (three cells change, as
// in an ordinary step), and a repaint of all 625 cells, each coloured.
void FloorTick(benchmark::State& State) {
    Floor::TFloorWindow Window;
    ShowExposed(Window);
    Drain();
    const TPaintCounter Paints(Window.Board);
    for (auto _ : State) {
        TimeWithItsPaint(State, [&Window] { Window.Board->Tick(); });
    }
    PaintsPer(State, "step", Paints.Counts, static_cast<std::int64_t>(State.iterations()));
}
BENCHMARK(FloorTick)->UseManualTime();

void FloorFullRepaint(benchmark::State& State) {
    Floor::TFloorWindow Window;
    ShowExposed(Window);
    Window.Board->ColourAll();
    Drain();
    const TPaintCounter Paints(Window.Board);
    for (auto _ : State) {
        Window.Board->repaint();
    }
    PaintsPer(State, "run", Paints.Counts, static_cast<std::int64_t>(State.iterations()));
}
BENCHMARK(FloorFullRepaint);

} // namespace

// The window on the offscreen platform, which paints into a real backing store in memory, unless
// QT_QPA_PLATFORM names another (xcb, on an X server).
int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QApplication Application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
