// The platform the window asks Qt for, from the session's variables and the command line.
#include "app/platform_choice.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace torvex::app {
namespace {

// One case holds the session's variables, the program's arguments and the expected platform, with
// nullopt meaning no override. As the case names show, the variables are in the order
// QT_QPA_PLATFORM, WAYLAND_DISPLAY, XDG_SESSION_TYPE and DISPLAY.
struct Case {
    const char* what;
    SessionEnvironment env;
    std::vector<std::string> args;
    std::optional<std::string> expected;
};

// The override "xcb;wayland" is chosen only when three things hold. WAYLAND_DISPLAY or
// XDG_SESSION_TYPE=wayland must mark the session, DISPLAY must be set, and the user must have set
// neither QT_QPA_PLATFORM nor a -platform argument. The program's own options do not count as a
// choice.
TEST(PlatformChoice, XWaylandOnlyForAWaylandSessionWithAnXServerAndNoChoiceOfTheUser) {
    const std::vector<Case> cases{
        {"GNOME on Wayland with XWayland", {"", "wayland-0", "wayland", ":0"}, {}, "xcb;wayland"},
        {"WAYLAND_DISPLAY alone marks the session", {"", "wayland-1", "", ":1"}, {}, "xcb;wayland"},
        {"XDG_SESSION_TYPE alone marks the session", {"", "", "wayland", ":0"}, {}, "xcb;wayland"},
        {"our own options are no choice",
         {"", "wayland-0", "wayland", ":0"},
         {"--hidden", "--virtual-mouse"},
         "xcb;wayland"},
        {"no XWayland: Qt's own choice", {"", "wayland-0", "wayland", ""}, {}, std::nullopt},
        {"an X11 session", {"", "", "x11", ":0"}, {}, std::nullopt},
        {"a console, nothing set", {"", "", "tty", ""}, {}, std::nullopt},
        {"QT_QPA_PLATFORM is the user's",
         {"wayland", "wayland-0", "wayland", ":0"},
         {},
         std::nullopt},
        {"-platform is the user's",
         {"", "wayland-0", "wayland", ":0"},
         {"--home", "/tmp/h", "-platform", "wayland"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platformOverride(c.env, c.args), c.expected) << c.what;
    }
}

// Builds an argv as main receives it: pointers into the strings of args, then a null pointer that
// argc does not count. args is taken by value, so its strings outlive the QtArguments built from
// them.
std::vector<std::string> handedToQt(std::vector<std::string> args, const SessionEnvironment& env) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    QtArguments qt(static_cast<int>(args.size()), argv.data(), env);
    std::vector<std::string> out;
    for (int i = 0; i < qt.argc(); ++i) {
        out.emplace_back(qt.argv()[i]);
    }
    EXPECT_EQ(qt.argv()[qt.argc()], nullptr) << "argv ends with a null pointer, as main's does";
    return out;
}

// With an override, -platform and its value go right after the program name. When the user gives
// their own -platform, or the session is X11, the arguments pass through unchanged.
TEST(PlatformChoice, TheChoiceIsAddedAfterTheProgramNameAndNothingElseChanges) {
    const SessionEnvironment wayland{"", "wayland-0", "wayland", ":0"};
    EXPECT_EQ(handedToQt({"torvex", "--hidden", "--home", "/h"}, wayland),
              (std::vector<std::string>{"torvex", "-platform", "xcb;wayland", "--hidden", "--home",
                                        "/h"}));
    EXPECT_EQ(handedToQt({"torvex", "-platform", "wayland"}, wayland),
              (std::vector<std::string>{"torvex", "-platform", "wayland"}));
    const SessionEnvironment x11{"", "", "x11", ":0"};
    EXPECT_EQ(handedToQt({"torvex", "--verbose"}, x11),
              (std::vector<std::string>{"torvex", "--verbose"}));
}

} // namespace
} // namespace torvex::app
