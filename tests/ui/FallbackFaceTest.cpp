#include "Desktop.h"
#include "FormFixture.h"

#include <QFontDatabase>
#include <gtest/gtest.h>

namespace {

// Without the designed face a smaller size of the system's; Windows' own Tahoma cannot be taken
// away, so this holds elsewhere.
TEST(FormFont, WithoutTheDesignedFaceTheFittedFallback) {
    QFontDatabase::removeAllApplicationFonts();
    ExpectFittedFace(false);
    EXPECT_GE(RegisterDesignedFace(), 0);
}

} // namespace
