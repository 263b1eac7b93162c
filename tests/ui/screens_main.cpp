#include <QApplication>
#include <QByteArray>
#include <QTemporaryFile>
#include <gtest/gtest.h>

// Under LeakSanitizer: fontconfig keeps its caches for the life of the process on purpose.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// Two screens side by side, at 100 % and at 200 %, as a laptop with an external monitor has
// them: Qt's offscreen platform takes them from a configuration file.
int main(int argc, char** argv) {
    QTemporaryFile config;
    if (!config.open()) {
        return 2;
    }
    config.write(R"({ "screens": [
        { "name": "plain", "x": 0, "y": 0, "width": 1920, "height": 1200,
          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 },
        { "name": "fine", "x": 1920, "y": 0, "width": 3840, "height": 2400,
          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2 } ] })");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
