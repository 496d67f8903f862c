#include "TestForm.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// A dialog that nothing closes: the watcher acts on it in vain.
void WaitForAStubbornDialog() {
    QDialog Stubborn;
    Stubborn.setWindowTitle("Stur");
    const TModalWatcher Watcher([](QWidget*) {});
    Stubborn.exec();
}

TEST(ModalWatcher, FailsAndClosesAWindowThatStaysOpen) {
    QElapsedTimer Clock;
    Clock.start();
    EXPECT_NONFATAL_FAILURE(WaitForAStubbornDialog(), "QDialog \"Stur\" still open after 5000 ms");
    EXPECT_LT(Clock.elapsed(), 2 * TModalWatcher::Limit.count());
}

TEST(ModalWatcher, ActsAgainUntilTheWindowCloses) {
    QDialog Dialog;
    int Acts = 0;
    const TModalWatcher Watcher([&Acts](QWidget* Modal) {
        // Ignores the first two tries, as a dialog that has not settled does.
        if (++Acts == 3) {
            static_cast<QDialog*>(Modal)->accept();
        }
    });
    EXPECT_EQ(Dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(Acts, 3);
}

// A dialog that refuses to close five times, as one does that has not settled: the watcher
// tries again every quarter of a second, long enough for a dialog to settle and short enough for
// many tries within the limit. A loaded machine under Wine stalled a second, so the shortest of
// the gaps tells the retry interval.
TEST(ModalWatcher, TriesAgainEveryQuarterOfASecond) {
    QDialog Dialog;
    QElapsedTimer Clock;
    Clock.start();
    std::vector<qint64> Acts;
    const TModalWatcher Watcher([&](QWidget* Modal) {
        Acts.push_back(Clock.elapsed());
        if (Acts.size() == 6) {
            static_cast<QDialog*>(Modal)->accept();
        }
    });
    EXPECT_EQ(Dialog.exec(), QDialog::Accepted);
    ASSERT_EQ(Acts.size(), 6u);
    qint64 Shortest = Acts[1] - Acts[0];
    for (std::size_t i = 1; i < Acts.size(); ++i) {
        const qint64 Gap = Acts[i] - Acts[i - 1];
        EXPECT_GE(Gap, 250) << "try " << i;
        Shortest = std::min(Shortest, Gap);
    }
    EXPECT_LT(Shortest, 400);
}

// Closes only when the test says so, whatever the watcher does.
class TUnclosable : public QDialog {
public:
    bool Closable = false;

    void done(int Result) override {
        if (Closable) {
            QDialog::done(Result);
        }
    }
};

// Reported once with its title, then left alone: not a failure every few milliseconds until
// the test ends it a second later.
TEST(ModalWatcher, ReportsABoxThatWillNotCloseOnceAndGivesUp) {
    TUnclosable Box;
    Box.setWindowTitle("Zu");
    const auto Run = [&Box] {
        bool Timed = false;
        // Timed from the watcher's first sight of the box, as its limit is: a loaded machine
        // under Wine once stalled the first look at the box past the second to spare.
        const TModalWatcher Watcher([&Box, &Timed](QWidget*) {
            if (!std::exchange(Timed, true)) {
                QTimer::singleShot(TModalWatcher::Limit + std::chrono::seconds(1), &Box, [&Box] {
                    Box.Closable = true;
                    Box.done(QDialog::Accepted);
                });
            }
        });
        Box.exec();
    };
    EXPECT_NONFATAL_FAILURE(Run(), "QDialog \"Zu\" still open after 5000 ms");
}

// A box that opens another: the limit counts from the first, for the one it opened as for
// itself once that is gone.
TEST(ModalWatcher, TheLimitCountsFromTheFirstBoxOfAChain) {
    QDialog First;
    First.setWindowTitle("Erste");
    QDialog Second(&First);
    Second.setWindowTitle("Zweite");
    bool Opened = false;
    const auto Run = [&] {
        const TModalWatcher Watcher([&](QWidget* Modal) {
            if (Modal == &First && !Opened) {
                Opened = true;
                QTimer::singleShot(0, &Second, [&Second] { Second.exec(); });
            }
        });
        First.exec();
    };
    QElapsedTimer Clock;
    Clock.start();
    testing::TestPartResultArray Failures;
    {
        const testing::ScopedFakeTestPartResultReporter Record(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &Failures);
        Run();
    }
    EXPECT_TRUE(Opened);
    ASSERT_EQ(Failures.size(), 2);
    EXPECT_NE(std::string(Failures.GetTestPartResult(0).message()).find("\"Zweite\""),
              std::string::npos);
    EXPECT_NE(std::string(Failures.GetTestPartResult(1).message()).find("\"Erste\""),
              std::string::npos);
    EXPECT_LT(Clock.elapsed(), TModalWatcher::Limit.count() + 2000);
}

} // namespace
