// The game's steps per second at an interval of 1 ms (or INTERVAL) with the autopilot and border
// passage on, counted on the real window, shown and painting as in play. A collision starts the
// next game at once instead of showing its box. Every step is timed from the step clock's wake-up
// (or the end of the step before it in the same wake-up) to the end of its handlers, and every
// sound played through the window's own PlaySound, so the steps that play a sound can be told from
// the others.
//
// usage: wurmbahn_steprate SECONDS [INTERVAL]
// Prints the ticks per second over SECONDS after a warm-up of one second, as wurmbahn_floor
// --tick-rate does; then, in microseconds, the steps that played no sound and those that played
// "EatIt.wav", the first of them, the first, the longest and all calls of PlaySound, and the time
// from one step to the next within a game: within five steps after eating, and elsewhere.
#include "Main.h"
#include "RateCounter.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Microseconds(TClock::duration Span) {
    return std::chrono::duration<double, std::micro>(Span).count();
}

struct TStep {
    TClock::time_point Begin;
    TClock::time_point End;
    int Game = 0;
    bool Ate = false;
};

// Notes when each wake-up of the step clock arrives, before the clock handles it.
class TWakeWatch : public QObject {
public:
    TClock::time_point Arrived;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::SockAct || Event->type() == QEvent::Timer) {
            Arrived = TClock::now();
        }
        return QObject::eventFilter(Watched, Event);
    }
};

// Steps after an eating one that may still feel its sound: whatever playback does later on the
// event thread delays them.
constexpr std::size_t Aftermath = 5;

class TRateForm : public TForm1 {
public:
    explicit TRateForm(double Seconds) : Rate(1.0, Seconds) {
        Steps.reserve(static_cast<std::size_t>(Seconds * 2000) + 4000);
        CheckBox1->setChecked(true);
        CheckBox2->setChecked(true);
        for (QObject* const Waker : Timer1->children()) {
            Waker->installEventFilter(&Watch);
        }
        // Connected after the window's own handler, so it runs once the step is done. A second
        // step in the same wake-up begins where the first ended.
        connect(Timer1, &TStepClock::timeout, this, [this] {
            const auto Now = TClock::now();
            Steps.push_back({Watch.Arrived, Now, Games - (Crashed ? 1 : 0), Ate});
            Ate = false;
            Crashed = false;
            Watch.Arrived = Now;
            Rate.Tick();
        });
    }

    void Report() const {
        const auto First =
            std::find_if(Steps.begin(), Steps.end(), [](const TStep& Step) { return Step.Ate; });
        std::vector<double> Quiet;
        std::vector<double> Eating;
        std::vector<double> GapsAfterEating;
        std::vector<double> OtherGaps;
        std::size_t LastMeal = Steps.size();
        double AfterFirstMeal = 0;
        for (std::size_t i = 0; i < Steps.size(); ++i) {
            const TStep& Step = Steps[i];
            (Step.Ate ? Eating : Quiet).push_back(Microseconds(Step.End - Step.Begin));
            if (i > 0 && Steps[i - 1].Game == Step.Game) {
                const bool AfterMeal = LastMeal < i && i - LastMeal <= Aftermath;
                const double Gap = Microseconds(Step.Begin - Steps[i - 1].Begin);
                (AfterMeal ? GapsAfterEating : OtherGaps).push_back(Gap);
                if (AfterMeal && Steps.begin() + static_cast<std::ptrdiff_t>(LastMeal) == First) {
                    AfterFirstMeal = std::max(AfterFirstMeal, Gap);
                }
            }
            LastMeal = Step.Ate ? i : LastMeal;
        }
        std::printf("steps: %zu\ngames: %d\n", Steps.size(), Games + 1);
        Print("quiet step us", Quiet);
        Print("eating step us", Eating);
        std::printf("first eating step us: %.1f\n",
                    First == Steps.end() ? 0.0 : Microseconds(First->End - First->Begin));
        std::printf("first PlaySound us: %.1f\nlongest PlaySound us: %.1f\n",
                    Plays.empty() ? 0.0 : Plays.front(),
                    Plays.empty() ? 0.0 : *std::max_element(Plays.begin(), Plays.end()));
        Print("PlaySound us", Plays);
        Print("gap after eating us", GapsAfterEating);
        std::printf("longest gap after the first eating us: %.1f\n", AfterFirstMeal);
        Print("other gap us", OtherGaps);
    }

protected:
    void ShowMessage(const std::string&) override {
        ++Games;
        Crashed = true;
        QTimer::singleShot(0, Button1, &QPushButton::click);
    }

    void PlaySound(const std::string& FileName) override {
        const auto Begin = TClock::now();
        TForm1::PlaySound(FileName);
        const double Took = Microseconds(TClock::now() - Begin);
        Plays.push_back(Took);
        Ate = Ate || FileName == EatSound;
    }

private:
    static void Print(const char* Name, std::vector<double> Values) {
        if (Values.empty()) {
            std::printf("%s: none\n", Name);
            return;
        }
        std::sort(Values.begin(), Values.end());
        const auto At = [&](double Share) {
            return Values[static_cast<std::size_t>(Share * static_cast<double>(Values.size() - 1))];
        };
        std::printf("%s: count %zu median %.1f p99 %.1f max %.1f min %.1f\n", Name, Values.size(),
                    At(0.5), At(0.99), Values.back(), Values.front());
    }

    TRateCounter Rate;
    int Games = 0;
    // The step under way played the meal's sound, or ended its game.
    bool Ate = false;
    bool Crashed = false;
    // How long each call of PlaySound took, in order.
    std::vector<double> Plays;
    std::vector<TStep> Steps;
    TWakeWatch Watch;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication Application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wurmbahn"));
    const double Seconds = argc == 2 || argc == 3 ? std::atof(argv[1]) : 0;
    const int Interval = argc == 3 ? std::atoi(argv[2]) : 1;
    if (Seconds <= 0 || Interval <= 0) {
        std::fputs("usage: wurmbahn_steprate SECONDS [INTERVAL]\n", stderr);
        return 2;
    }
    TRateForm Form(Seconds);
    Form.Timer1->setInterval(Interval);
    Form.show();
    QTimer::singleShot(0, Form.Button1, &QPushButton::click);
    const int Result = QApplication::exec();
    Form.Report();
    return Result;
}
