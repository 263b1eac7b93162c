/*
 * Checks how MouseOptions choose the devices. With virtualMouse set, both MouseConnection and
 * MouseDevices use a virtual mouse: it serves through a folder when one is given, and otherwise
 * uses no desktop pointer settings. A folder path that is really a regular file still names the
 * pointer file, but serve then fails with an error. The last test drives buttonHooks, which reads
 * settings from a ButtonModel, writes DPI level changes back into it, reports them to a callback,
 * and logs both level changes and macro repetitions.
 */
#include "common/log.h"
#include "service/button_functions.h"
#include "service/mouse_connection.h"
#include "sim/virtual_mouse.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace torvex::service {
namespace {
namespace fs = std::filesystem;

TEST(MouseConnection, TheVirtualMouseWithAndWithoutItsFolder) {
    test_support::TempDir tmp{"torvex-service"};
    MacroTables macros;
    const fs::path config = tmp.path() / "config.ini";

    // Without virtualMouseDir, serve succeeds with nothing to set up.
    MouseConnection demo({.virtualMouse = true}, config, macros);
    EXPECT_NE(demo.virtualMouse(), nullptr);
    std::string error;
    EXPECT_TRUE(demo.serve(&error)); // nothing to serve
    EXPECT_TRUE(demo.find());
    EXPECT_EQ(demo.session().pointer().name(), "none"); // a demo leaves the desktop alone

    const fs::path dir = tmp.path() / "vm";
    fs::create_directory(dir);
    MouseConnection served({.virtualMouse = true, .virtualMouseDir = dir}, config, macros);
    // The pointer settings live in pointer.ini inside the given folder, named with a "file:"
    // prefix.
    EXPECT_EQ(served.session().pointer().name(), "file:" + (dir / "pointer.ini").string());
    ASSERT_TRUE(served.serve(&error)) << error;
    // Serving creates a control entry in the folder.
    EXPECT_TRUE(fs::exists(dir / "control"));
    EXPECT_TRUE(served.find());

    const fs::path notAFolder = tmp.path() / "file";
    std::ofstream(notAFolder) << "x";
    MouseConnection refused({.virtualMouse = true, .virtualMouseDir = notAFolder}, config, macros);
    EXPECT_FALSE(refused.serve(&error));
    EXPECT_FALSE(error.empty());
}

// The devices alone, for a front end that runs its own session: the same choice as a connection.
TEST(MouseDevices, TheVirtualMouseAndItsPointerSettings) {
    test_support::TempDir tmp{"torvex-service"};
    const fs::path dir = tmp.path() / "vm";
    const fs::path notAFolder = tmp.path() / "file";
    std::ofstream(notAFolder) << "x";
    const struct {
        fs::path folder; // empty: none
        std::string pointer;
        bool served;
    } cases[] = {
        {{}, "none", true},
        {dir, "file:" + (dir / "pointer.ini").string(), true},
        {notAFolder, "file:" + (notAFolder / "pointer.ini").string(), false},
    };
    for (const auto& c : cases) {
        MouseOptions options{.virtualMouse = true};
        if (!c.folder.empty()) {
            options.virtualMouseDir = c.folder;
        }
        MouseDevices devices(options);
        ASSERT_NE(devices.virtualMouse(), nullptr);
        // The backend is the virtual mouse object itself, compared by address.
        EXPECT_EQ(&devices.backend(), static_cast<device::HidBackend*>(devices.virtualMouse()));
        EXPECT_EQ(devices.pointer().name(), c.pointer);
        std::string error;
        EXPECT_EQ(devices.serve(&error), c.served) << c.pointer;
        EXPECT_EQ(error.empty(), c.served) << error;
        // In the case without a folder, c.folder / "control" is the relative path "control", which
        // must not exist in the working directory either.
        EXPECT_EQ(fs::exists(c.folder / "control"), c.served && !c.folder.empty()) << c.pointer;
    }
}

TEST(ButtonFunctions, TheDpiLevelComesBackIntoTheModelAndTheLog) {
    std::vector<std::pair<log::Level, std::string>> lines;
    // The sink captures lines by reference, so it is cleared with setSink({}) below, before lines
    // goes out of scope.
    log::setSink([&](log::Level level, std::string_view text) { lines.emplace_back(level, text); });

    ButtonModel model;
    MouseSettings settings = builtInDefaults();
    settings.macroMode = 1;
    // The 3 becomes curConfig in the settings view below.
    model.set(settings, 3);
    int told = -1;
    const device::ButtonEventHooks hooks = buttonHooks(model, [&](int level) { told = level; });
    const device::ButtonSettings view = hooks.settings();
    EXPECT_EQ(view.buttonFunction, settings.buttonFunction);
    EXPECT_EQ(view.macroMode, 1);
    EXPECT_EQ(view.curConfig, 3);

    // One call updates the model's dpiLevel, calls the callback given to buttonHooks and writes an
    // info line.
    hooks.dpiLevelChanged(2);
    EXPECT_EQ(model.settings().dpiLevel, 2);
    EXPECT_EQ(told, 2);
    // Repetition index 0 is logged as "repetition 1", and the kind Fixed as "fixed macro".
    hooks.repetitionPlayed(MacroTableKind::Fixed, 4, 0);
    log::setSink({});
    log::info("dropped"); // without a sink nothing is written

    const std::vector<std::pair<log::Level, std::string>> expected{
        {log::Level::Info, "DPI level 2"},
        {log::Level::Info, "fixed macro 4: repetition 1 played"}};
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace torvex::service
