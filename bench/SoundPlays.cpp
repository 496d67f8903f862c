// Resident memory over many plays of "EatIt.wav" through the window's own PlaySound, one every
// INTERVAL milliseconds, in the working directory, which has to hold the sound. A play while four
// still sound is not heard; the others end by themselves.
//
// usage: wurmbahn_soundplays PLAYS [INTERVAL]   (INTERVAL 5 by default)
// Prints the resident memory after a warm-up of 500 plays and after PLAYS more, each read half
// a second after the last play, and the growth between them, in KiB.
#include "Main.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int WarmUpPlays = 500;
constexpr int SettleMilliseconds = 500;

class TPlayForm : public TForm1 {
public:
    using TForm1::PlaySound;
};

long ResidentKiB() {
    QFile Status(QStringLiteral("/proc/self/status"));
    if (!Status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QRegularExpressionMatch Found =
        QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(Status.readAll());
    return Found.hasMatch() ? Found.captured(1).toLong() : -1;
}

// Plays Count times, one every Interval, then waits for the last ones to end and calls Done.
void PlayMany(TPlayForm& Form, QTimer& Pace, int Count, const std::function<void()>& Done) {
    QObject::disconnect(&Pace, nullptr, nullptr, nullptr);
    QObject::connect(&Pace, &QTimer::timeout, [&Form, &Pace, Count, Done, Played = 0]() mutable {
        Form.PlaySound(EatSound);
        if (++Played == Count) {
            Pace.stop();
            QTimer::singleShot(SettleMilliseconds, Done);
        }
    });
    Pace.start();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication Application(argc, argv);
    const int Plays = argc >= 2 ? std::atoi(argv[1]) : 0;
    const int Interval = argc >= 3 ? std::atoi(argv[2]) : 5;
    if (Plays <= 0 || Interval < 0 || argc > 3 || !QFile::exists(QString::fromUtf8(EatSound))) {
        std::fputs("usage: wurmbahn_soundplays PLAYS [INTERVAL], in a folder with EatIt.wav\n",
                   stderr);
        return 2;
    }
    TPlayForm Form;
    QTimer Pace;
    Pace.setTimerType(Qt::PreciseTimer);
    Pace.setInterval(Interval);
    long Before = 0;
    PlayMany(Form, Pace, WarmUpPlays, [&] {
        Before = ResidentKiB();
        PlayMany(Form, Pace, Plays, [&] {
            const long After = ResidentKiB();
            std::printf("resident after warm-up KiB: %ld\nresident after %d plays KiB: %ld\n"
                        "growth KiB: %ld\n",
                        Before, Plays, After, After - Before);
            QCoreApplication::quit();
        });
    });
    return QApplication::exec();
}
