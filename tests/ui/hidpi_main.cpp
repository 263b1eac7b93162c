#include "test_skin.h"

#include <QByteArray>
#include <gtest/gtest.h>

// Under LeakSanitizer: fontconfig keeps its caches for the life of the process on purpose.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// The screen at 200 %: set before the application exists, as a desktop would.
int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    torvex::test_support::ensureApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
