/*
 * Checks that the form's step clock runs on the kernel timer, not Qt's.
 */
#include "FormFixture.h"

#include <gtest/gtest.h>

namespace {

TEST_F(FormTest, StepsWakeByTheKernelTimer) {
    EXPECT_EQ(Form.Timer1->Waker(), TStepClock::TWaker::KernelTimer);
}

} // namespace
