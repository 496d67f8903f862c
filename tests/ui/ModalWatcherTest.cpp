#include "TestForm.h"

#include <QDialog>
#include <QElapsedTimer>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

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

} // namespace
