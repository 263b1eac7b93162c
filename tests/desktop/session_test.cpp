// A settings download and the exit path put the mapped values into the desktop's own settings,
// through the same session the window and torvexctl use (here over the virtual mouse).
#include "common/ini_store.h"
#include "desktop/pointer_backends.h"
#include "desktop/run_tool.h"
#include "desktop/user_speed_keeper.h"
#include "device/runtime/mouse_session.h"
#include "sim/virtual_mouse.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace torvex::desktop {
namespace {
namespace fs = std::filesystem;

class DesktopSession : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "GSETTINGS_BACKEND", "DBUS_SESSION_BUS_ADDRESS"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        ::setenv("HOME", dir_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1); // no desktop to tell here
        fs::create_directories(dir_ / "config");
    }
    void TearDown() override {
        for (const auto& [name, v] : saved_) {
            v ? ::setenv(name.c_str(), v->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }

    // Downloads settings with the given pointer and wheel choices, then runs the exit path
    // (unless the program is to crash first: then the session just ends).
    void downloadThenExit(desktop::PointerSettings& pointer, uint8_t pointerSpeed,
                          uint8_t wheelSpeed, const std::function<void()>& afterDownload,
                          bool crash = false) {
        sim::VirtualMouse mouse;
        MacroTables macros;
        device::MouseSession session(mouse, macros, pointer, dir_ / "config.ini", {});
        ASSERT_TRUE(session.findDevice());
        MouseSettings settings;
        settings.buttonFunction = {1, 2, 3, 5, 4, 16, 15};
        settings.dpiSetEnabled = {1, 1, 1, 1};
        settings.pointerSpeed = pointerSpeed;
        settings.wheelSpeed = wheelSpeed;
        const auto result = session.download(settings, 1);
        EXPECT_TRUE(result.saved) << result.error;
        afterDownload();
        if (!crash) {
            session.exitPath();
        }
    }

    torvex::test_support::TempDir tmp_{"torvex-session"};
    const fs::path dir_ = tmp_.path();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A desktop's pointer speed as its own tools read and write it, raw.
struct DesktopStore {
    const char* name;
    std::vector<std::string> tools;
    std::function<std::unique_ptr<PointerSettings>()> make;
    std::function<std::string()> read; // "" when the desktop has no value of its own
    std::function<void(const std::string&)> write;
};

std::string chomp(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::vector<DesktopStore> desktopStores() {
    const std::string schema = "org.gnome.desktop.peripherals.mouse";
    return {
        {"gnome",
         {"gsettings"},
         [] { return std::make_unique<GnomePointerSettings>(); },
         [schema] {
             return chomp(runTool({"gsettings", "get", schema, "speed"}).value_or("?"));
         },
         [schema](const std::string& v) {
             runTool({"gsettings", "set", schema, "speed", v});
         }},
        {"kde",
         {"kreadconfig5", "kwriteconfig5"},
         [] { return std::make_unique<KdePointerSettings>("kreadconfig5", "kwriteconfig5"); },
         [] {
             return chomp(runTool({"kreadconfig5", "--file", "kcminputrc", "--group", "Mouse",
                                   "--key", "XLbInptPointerAcceleration"})
                              .value_or("?"));
         },
         [](const std::string& v) {
             runTool({"kwriteconfig5", "--file", "kcminputrc", "--group", "Mouse", "--key",
                      "XLbInptPointerAcceleration", "--", v});
         }},
    };
}

// The user's own speed, set before the program starts, is back after it ends: after a clean
// exit, and after a crash followed by a new start and exit. The program's own speed is never
// taken for the user's, and a value off the 1..20 grid comes back exactly.
TEST_F(DesktopSession, TheUsersOwnSpeedIsBackAfterExitAndAfterACrash) {
    const fs::path kept = dir_ / "state" / "torvex" / "pointer-speed.ini";
    for (const auto& store : desktopStores()) {
        SCOPED_TRACE(store.name);
        if (!std::all_of(store.tools.begin(), store.tools.end(), onPath) || store.read() == "?") {
            ADD_FAILURE() << store.name << ": the desktop's tools are missing";
            continue;
        }
        // Compared as numbers: gsettings prints the double in full ("0.55000000000000004").
        const auto value = [&] { return std::strtod(store.read().c_str(), nullptr); };
        const auto run = [&](uint8_t choice, double during, bool crash) {
            UserSpeedKeeper keeper(store.make(), kept);
            downloadThenExit(
                keeper, choice, 2, [&] { EXPECT_EQ(value(), during); }, crash);
        };
        const auto rememberedValue = [&] {
            const std::string text = ini::readString(kept, "UserPointerSpeed", store.name, 64);
            return text.empty() ? -2.0 : std::strtod(text.c_str(), nullptr);
        };
        store.write("0.55");
        run(9, 0.8, false); // choice 9: speed 18
        EXPECT_EQ(value(), 0.55);
        EXPECT_EQ(rememberedValue(), -2.0); // forgotten once put back

        run(9, 0.8, true);
        EXPECT_EQ(rememberedValue(), 0.55);
        run(0, -0.9, false); // the next start changes it again; the first value stays kept
        EXPECT_EQ(value(), 0.55);
        EXPECT_EQ(rememberedValue(), -2.0);

        // An exit with nothing remembered leaves the user's value alone.
        UserSpeedKeeper idle(store.make(), kept);
        idle.putBackAtExit();
        EXPECT_EQ(value(), 0.55);
    }
}

// Plasma has no key until the user sets one; after the program it has none again, so its own
// default keeps applying.
TEST_F(DesktopSession, KdeWithoutAValueOfItsOwnGetsNoneBackAndKeepsTheWheelLines) {
    if (!onPath("kreadconfig5") || !onPath("kwriteconfig5")) {
        GTEST_SKIP() << "kreadconfig5/kwriteconfig5 are not installed";
    }
    UserSpeedKeeper kde(std::make_unique<KdePointerSettings>("kreadconfig5", "kwriteconfig5"),
                        dir_ / "kept.ini");
    const fs::path input = dir_ / "config" / "kcminputrc";
    const fs::path globals = dir_ / "config" / "kdeglobals";
    // Pointer choice 0 is system speed 1; wheel choice 9 is 10 lines.
    downloadThenExit(kde, 0, 9, [&] {
        EXPECT_EQ(ini::readString(input, "Mouse", "XLbInptPointerAcceleration", 32), "-0.9");
        EXPECT_EQ(ini::readString(globals, "KDE", "WheelScrollLines", 32), "10");
    });
    EXPECT_EQ(torvex::test_support::readFile(input).find("XLbInptPointerAcceleration"),
              std::string::npos);
    EXPECT_EQ(ini::readString(globals, "KDE", "WheelScrollLines", 32), "10");
}

// Where the user's value cannot be read or kept, the speed is not changed at all: a change then
// could never be undone.
TEST_F(DesktopSession, TheSpeedStaysWhenTheUsersOwnCannotBeKept) {
    const fs::path desk = dir_ / "desk.ini";
    ASSERT_TRUE(ini::writeString(dir_ / "blocked", "x", "y", "z")); // a file, not a folder
    struct Case {
        const char* what;
        std::unique_ptr<PointerSettings> desktop;
        fs::path file;
    };
    Case cases[] = {
        {"state folder is a file", std::make_unique<FilePointerSettings>(desk),
         dir_ / "blocked" / "pointer-speed.ini"},
        {"speed unreadable", std::make_unique<NoPointerSettings>(), dir_ / "kept.ini"},
    };
    ASSERT_TRUE(FilePointerSettings(desk).setSpeed(7));
    for (auto& c : cases) {
        UserSpeedKeeper keeper(std::move(c.desktop), c.file);
        EXPECT_FALSE(keeper.setSpeed(18)) << c.what;
        EXPECT_EQ(keeper.remembered(), std::nullopt) << c.what;
        keeper.putBackAtExit();
    }
    EXPECT_EQ(FilePointerSettings(desk).speed(), 7);
    EXPECT_FALSE(fs::exists(dir_ / "kept.ini"));
}

TEST_F(DesktopSession, GnomeGetsTheSpeedAndTheWheelIsLeftAlone) {
    if (!onPath("gsettings") ||
        !runTool({"gsettings", "list-keys", "org.gnome.desktop.peripherals.mouse"})) {
        GTEST_SKIP() << "gsettings or the mouse schema is not installed";
    }
    const test_support::LogCapture log;
    UserSpeedKeeper gnome(std::make_unique<GnomePointerSettings>(), dir_ / "kept.ini");
    const auto stored = [] {
        return runTool({"gsettings", "get", "org.gnome.desktop.peripherals.mouse", "speed"})
            .value_or("?");
    };
    // Pointer choice 9 is system speed 18; the exit path puts the schema's default back.
    downloadThenExit(gnome, 9, 9, [&] { EXPECT_EQ(stored().substr(0, 3), "0.8") << stored(); });
    EXPECT_EQ(stored(), "0.0\n");
    EXPECT_EQ(log.lines.size(), 1u); // the wheel note, once
}

} // namespace
} // namespace torvex::desktop
