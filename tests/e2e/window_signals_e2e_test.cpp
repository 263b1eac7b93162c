// How the window ends when it is not asked through its menu: each signal that can be caught,
// and its X connection broken, still leave the mouse told and the pointer speed restored.
#include "common/ini_store.h"
#include "window_fixture.h"

#include <algorithm>
#include <csignal>

namespace torvex::test_support {
namespace {
using namespace std::chrono_literals;

struct WindowEnd {
    const char* name;
    int signal;     // 0: the X server drops the window's connection instead
    int exitStatus; // a broken connection ends the program with 1
};

class WindowSignalsE2E : public WindowFixture, public ::testing::WithParamInterface<WindowEnd> {};

TEST_P(WindowSignalsE2E, TheExitPathRuns) {
    const WindowEnd e = GetParam();
    startWindow("window-signals-e2e", {"Xvfb", "xdotool"});
    const auto lines = [&] {
        const std::string log = reports();
        return std::count(log.begin(), log.end(), '\n');
    };
    ASSERT_TRUE(eventually([&] { return lines() >= 14; }, 60s)) << reports();
    if (e.signal != 0) {
        torvex->signal(e.signal);
    } else {
        // XKillClient: the server closes the window's connection, as when it goes away.
        capture("xdotool windowkill " + visibleWindow(kTitleCn));
    }
    const Finished end = torvex->wait(20s);
    torvex.reset();
    EXPECT_EQ(end.status, e.exitStatus) << end.err;
    const std::string log = reports();
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log.substr(log.rfind('\n', log.size() - 2) + 1).find(" 07 20 00 00"),
              std::string::npos)
        << log;
    EXPECT_EQ(ini::readString(scratch / "vm" / "pointer.ini", "Pointer", "Speed", 8), "10");
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, WindowSignalsE2E,
                         ::testing::Values(WindowEnd{"Sigint", SIGINT, 0},
                                           WindowEnd{"Sighup", SIGHUP, 0},
                                           WindowEnd{"XConnectionLost", 0, 1}),
                         [](const ::testing::TestParamInfo<WindowEnd>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace torvex::test_support
