// The real torvex binary under Xvfb on the virtual mouse: a macro is recorded with keys typed
// on the X server while the window holds the keyboard, saved, and played by a button press as
// key reports with the recorded pause.
#include "ui/skin/layout_entries.h"
#include "window_fixture.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace torvex::test_support {
namespace {
namespace fs = std::filesystem;
namespace mainEntry = ui::main_entry;
namespace advEntry = ui::advanced_entry;
using namespace std::chrono_literals;

// Clicks and gives the window a moment to act on it.
void clickAndSettle(Point p, int button = 1) {
    clickScreen(p, button);
    std::this_thread::sleep_for(300ms);
}

// The pixels of a rectangle of the screen, as raw RGB.
std::string pixels(Point at, const std::array<int, 4>& e) {
    return capture("import -window root -crop " + std::to_string(e[2]) + "x" +
                   std::to_string(e[3]) + "+" + std::to_string(at.x + e[0]) + "+" +
                   std::to_string(at.y + e[1]) + " +repage -depth 8 rgb:-");
}

// The key reports (0x15) of a stretch of reports.log: time in ms and the first key byte.
struct KeyReport {
    double ms = 0;
    int key = 0;
};
std::vector<KeyReport> keyReports(const std::string& log) {
    std::vector<KeyReport> out;
    std::istringstream in(log);
    std::string line;
    const std::regex form(R"(^(\d+\.\d+) 07 15 ([0-9A-F]{2}))");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, form)) {
            out.push_back({std::stod(m[1]), std::stoi(m[2], nullptr, 16)});
        }
    }
    return out;
}

// Busy loops in child processes, each ending by itself after `limit`, so that the window's
// events are late the way they are on a loaded machine.
class BusyMachine {
public:
    BusyMachine(int children, std::chrono::seconds limit) {
        for (int i = 0; i < children; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                const auto end = std::chrono::steady_clock::now() + limit;
                while (std::chrono::steady_clock::now() < end) {
                }
                ::_exit(0);
            }
            if (pid > 0) {
                pids_.push_back(pid);
            }
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;
    ~BusyMachine() {
        for (const pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> pids_;
};

// Holds a key on the X server past its repeat delay.
void holdKey(const std::string& key, std::chrono::milliseconds held) {
    capture("xdotool keydown " + key);
    std::this_thread::sleep_for(held);
    capture("xdotool keyup " + key);
}

// The event rows of `torvexctl macro show`: the lines with a down or up mark.
std::vector<std::string> eventLines(const std::string& shown) {
    std::vector<std::string> out;
    for (const std::string& line : splitLines(shown)) {
        if (line.starts_with("[")) {
            out.push_back(line);
        }
    }
    return out;
}

// The names column of `torvexctl macro list`.
std::vector<std::string> macroNames(const std::string& list) {
    std::vector<std::string> out;
    for (const std::string& line : splitLines(list)) {
        const auto first = line.find('\t');
        const auto second = line.find('\t', first + 1);
        out.push_back(first == std::string::npos ? line
                                                 : line.substr(first + 1, second - first - 1));
    }
    return out;
}

class MacroRecordE2E : public WindowFixture {
protected:
    void SetUp() override { startWindow("record-e2e", {"Xvfb", "xdotool", "import"}); }
    Point onMain(int key) const {
        return centreOf(main, layoutEntry("INI_CN/skin_main.ini", "BUTTONPOS", key));
    }
    Point advanced(int key) const {
        return centreOf(main, layoutEntry("INI_CN/skin_advance.ini", "BUTTONPOS", key));
    }
    std::string macroFile() const { return readFile(scratch / "home" / "Macro_CN.dat"); }
    // Our visible windows: the main window, and the popups and menus while they show.
    static std::string ours() { return capture("xdotool search --onlyvisible --classname torvex"); }
};

TEST_F(MacroRecordE2E, AMacroChosenInTheMenuRecordedFromTheKeyboardIsPlayedByTheButton) {
    // Button 1 gets the first user macro through the function menu: its row 9 opens the user's
    // macros beside it, and the submenu's first row is that macro.
    clickAndSettle(onMain(mainEntry::kButtonSlots.at(1)));
    ASSERT_TRUE(eventually([] { return visibleWindows("MainMenuDlg").size() == 1; }, 20s));
    const Point menu = windowPosition(visibleWindow("MainMenuDlg"));
    const int item = 28; // rows of the real menu pictures
    const auto menuShown = splitLines(ours());
    clickAndSettle({menu.x + 60, menu.y + 8 * item + item / 2});
    std::string submenu;
    ASSERT_TRUE(eventually(
        [&] {
            for (const std::string& id : splitLines(ours())) {
                if (std::find(menuShown.begin(), menuShown.end(), id) == menuShown.end()) {
                    submenu = id;
                }
            }
            return !submenu.empty();
        },
        20s));
    const Point sub = windowPosition(submenu);
    clickAndSettle({sub.x + 60, sub.y + item / 2});
    ASSERT_TRUE(eventually([] { return visibleWindows("MainMenuDlg").empty(); }, 20s));
    std::size_t from = reports().size();
    clickAndSettle(onMain(mainEntry::kApply)); // Apply
    ASSERT_TRUE(eventually([&] { return reports().size() > from + 200; }, 20s));
    EXPECT_EQ(ini::readString(scratch / "home" / "config.ini", "Config1", "K1", 8), "41");

    // The macro page with the first macro; what the lists show of the factory macro is kept to
    // compare after restoring the defaults.
    clickAndSettle(onMain(mainEntry::kTabMacro));
    const auto names = layoutEntry("INI_CN/skin_advance.ini", "MACRODISPLAY", advEntry::kMacroList);
    const auto events =
        layoutEntry("INI_CN/skin_advance.ini", "MACRODISPLAY", advEntry::kEventList);
    const Point firstName{main.x + names[0] + 20, main.y + names[1] + 6};
    const Point away{main.x + 5, main.y + 5};
    clickAndSettle(firstName);
    capture("xdotool mousemove " + std::to_string(away.x) + " " + std::to_string(away.y));
    std::this_thread::sleep_for(300ms);
    const std::string factoryNames = pixels(main, names);
    const std::string factoryEvents = pixels(main, events);
    ASSERT_FALSE(factoryEvents.empty());
    const std::string before = macroFile();

    clickAndSettle(advanced(advEntry::kRecord)); // record
    capture("xdotool keydown a");
    std::this_thread::sleep_for(100ms);
    capture("xdotool keyup a");
    std::this_thread::sleep_for(400ms);
    capture("xdotool key b");
    std::this_thread::sleep_for(200ms);
    clickAndSettle(advanced(advEntry::kRecord)); // stop
    EXPECT_EQ(macroFile(), before) << "nothing saved yet";
    EXPECT_EQ(torvex->errSoFar().find("could not be captured"), std::string::npos)
        << torvex->errSoFar();
    clickAndSettle(advanced(advEntry::kMacroSave)); // save
    ASSERT_TRUE(eventually([&] { return macroFile() != before; }, 20s));

    // The event list's context menu opens on a right-button release and Esc closes it again
    // without closing the window.
    const Point firstEvent{main.x + events[0] + 20, main.y + events[1] + 6};
    const std::string shown = ours();
    capture("xdotool mousemove " + std::to_string(firstEvent.x) + " " +
            std::to_string(firstEvent.y) + " click 3");
    EXPECT_TRUE(eventually([&] { return ours().size() > shown.size(); }, 20s)) << "no menu";
    capture("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return ours() == shown; }, 20s));
    EXPECT_FALSE(visibleWindow(kTitleCn).empty());

    // Button 1 on the mouse plays what was typed.
    from = reports().size();
    ASSERT_EQ(std::system((kTorvexCtl.string() + " vmouse " + quoted((scratch / "vm").string()) +
                           " click 1 >/dev/null")
                              .c_str()),
              0);
    std::vector<KeyReport> keys;
    ASSERT_TRUE(eventually(
        [&] {
            keys = keyReports(reports().substr(from));
            return keys.size() >= 4;
        },
        20s))
        << reports().substr(from);
    // A down, A up, B down, B up: usage 04, nothing, 05, nothing.
    ASSERT_EQ(keys.size(), 4u) << reports().substr(from);
    EXPECT_EQ(keys[0].key, 0x04);
    EXPECT_EQ(keys[1].key, 0x00);
    EXPECT_EQ(keys[2].key, 0x05);
    EXPECT_EQ(keys[3].key, 0x00);
    // The pause between A up and B down was about 400 ms when typed.
    EXPECT_GT(keys[2].ms - keys[1].ms, 250.0);
    EXPECT_LT(keys[2].ms - keys[1].ms, 1500.0);

    // A command chosen in the real menu with the keyboard: insert a left-button down before the
    // first event, then save.
    const std::string saved = macroFile();
    capture("xdotool mousemove " + std::to_string(firstEvent.x) + " " +
            std::to_string(firstEvent.y) + " click 3");
    ASSERT_TRUE(eventually([&] { return ours().size() > shown.size(); }, 20s));
    for (const char* key : {"Down", "Right", "Right", "Return"}) {
        capture(std::string("xdotool key ") + key);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(eventually([&] { return ours() == shown; }, 20s));
    clickAndSettle(advanced(advEntry::kMacroSave));
    ASSERT_TRUE(eventually([&] { return macroFile() != saved; }, 20s));
    const std::string shownMacro = capture(kTorvexCtl.string() + " --home " +
                                           quoted((scratch / "home").string()) + " macro show 0");
    // The name line, then the inserted event with the default pause before the recorded keys.
    EXPECT_NE(shownMacro.find("\n[↓]L-KEY\n    30ms\n[↓]A\n"), std::string::npos) << shownMacro;

    // Restoring the defaults brings the factory macros back, in the file and in the lists, and
    // the factory profile, which sends button 1 back to the mouse.
    clickAndSettle(firstName);
    capture("xdotool mousemove " + std::to_string(away.x) + " " + std::to_string(away.y));
    std::this_thread::sleep_for(300ms);
    ASSERT_NE(pixels(main, events), factoryEvents) << "the lists show the recorded macro";
    from = reports().size();
    clickAndSettle(onMain(mainEntry::kFactoryReset));
    ASSERT_TRUE(eventually([&] { return reports().size() > from + 200; }, 20s)) << "download";
    EXPECT_EQ(macroFile(), readFile(kData / "skins" / "INI_CN" / "defMacro.dat"));
    EXPECT_EQ(ini::readString(scratch / "home" / "config.ini", "Config1", "K1", 8),
              ini::readString(kData / "config.ini", "Config1", "K1", 8));
    clickAndSettle(firstName);
    capture("xdotool mousemove " + std::to_string(away.x) + " " + std::to_string(away.y));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pixels(main, names), factoryNames);
    EXPECT_EQ(pixels(main, events), factoryEvents);
}

TEST_F(MacroRecordE2E, HeldKeysRecordOnceOnABusyMachineAndUnrecordedKeysReachNoWidget) {
    for (const char* tool : {"xev", "stdbuf"}) {
        if (!installed(tool)) {
            TORVEX_MISSING_TOOL(tool << " is not installed");
        }
    }
    const BusyMachine busy(4, 90s);
    // The server does repeat held keys here: a plain client sees a press for every repeat.
    {
        // xev's report goes to the error file, which the test can read while it runs.
        Process probe("sh", {"-c", "exec stdbuf -oL xev -event keyboard -name torvex-probe 1>&2"},
                      scratch);
        std::string probeWindow;
        ASSERT_TRUE(eventually(
            [&] { return !(probeWindow = visibleWindow("torvex-probe")).empty(); }, 20s));
        capture("xdotool windowfocus " + probeWindow);
        std::this_thread::sleep_for(300ms);
        holdKey("c", 1200ms);
        std::size_t presses = 0;
        ASSERT_TRUE(eventually(
            [&] {
                const std::string seen = probe.errSoFar();
                presses = 0;
                for (std::size_t at = seen.find("KeyPress event"); at != std::string::npos;
                     at = seen.find("KeyPress event", at + 1)) {
                    ++presses;
                }
                return presses >= 3;
            },
            20s))
            << "the server sent no repeats: " << presses << " presses";
    }
    ASSERT_TRUE(eventually([] { return visibleWindow("torvex-probe").empty(); }, 20s));

    clickAndSettle(onMain(mainEntry::kTabMacro));
    const auto names = layoutEntry("INI_CN/skin_advance.ini", "MACRODISPLAY", advEntry::kMacroList);
    clickAndSettle({main.x + names[0] + 20, main.y + names[1] + 6}); // the first macro
    const std::string listed = capture(kTorvexCtl.string() + " --home " +
                                       quoted((scratch / "home").string()) + " macro list");

    clickAndSettle(advanced(advEntry::kRecord)); // record
    for (int i = 0; i < 3; ++i) {
        holdKey("a", 1200ms);
        std::this_thread::sleep_for(300ms);
    }
    // Two keys held together, the second past the repeat delay.
    capture("xdotool keydown a");
    std::this_thread::sleep_for(300ms);
    holdKey("b", 1200ms);
    capture("xdotool keyup a");
    // A key without a virtual key (xdotool lends it a free keycode) typed into the name field:
    // neither recorded nor typed.
    clickAndSettle(
        centreOf(main, layoutEntry("INI_CN/skin_advance.ini", "EDIT", advEntry::kMacroNameEdit)));
    capture("xdotool key EuroSign");
    std::this_thread::sleep_for(300ms);
    clickAndSettle(advanced(advEntry::kRecord)); // stop
    // New macro takes the name field's text: the same name adds nothing.
    clickAndSettle(advanced(advEntry::kMacroNew));
    const std::string before = macroFile();
    clickAndSettle(advanced(advEntry::kMacroSave)); // save
    ASSERT_TRUE(eventually([&] { return macroFile() != before; }, 20s));

    const std::string home = quoted((scratch / "home").string());
    const std::string shown = capture(kTorvexCtl.string() + " --home " + home + " macro show 0");
    const std::vector<std::string> expected = {"[↓]A", "[↑]A", "[↓]A", "[↑]A", "[↓]A",
                                               "[↑]A", "[↓]A", "[↓]B", "[↑]B", "[↑]A"};
    EXPECT_EQ(eventLines(shown), expected) << shown;
    EXPECT_EQ(macroNames(capture(kTorvexCtl.string() + " --home " + home + " macro list")),
              macroNames(listed));
}

} // namespace
} // namespace torvex::test_support
