// The real window under Xvfb on the virtual mouse, reached by D-Bus clients nobody here wrote
// (busctl and gdbus) on a private session bus: introspection, properties, apply, a key change the
// window shows and sends, the DPI button and removal signals, and torvexctl's `set` going through
// the window so that the window's own save keeps it.
#include "common/ini_store.h"
#include "support/programs.h"
#include "support/required_tool.h"
#include "support/skin_layout.h"
#include "support/x_server.h"
#include "support/x_windows.h"
#include "ui/skin/layout_entries.h"

#include <QImage>
#include <QRect>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace torvex::test_support {
namespace {
namespace fs = std::filesystem;
namespace mainEntry = ui::main_entry;
using namespace std::chrono_literals;

constexpr const char* kDest = "org.torvex.Torvex";
constexpr const char* kPath = "/org/torvex/Torvex";

std::array<int, 4> mainEntryRect(int entry) {
    return layoutEntry("INI_CN/skin_main.ini", "BUTTONPOS", entry);
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The device code of the last button-function report (07 10 <button> <code>) for a physical
// button in the virtual mouse's log, or -1.
int lastButtonCode(const std::string& log, int physical) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "07 10 %02X ", physical);
    int code = -1;
    for (const std::string& line : splitLines(log)) {
        const auto at = line.find(prefix);
        if (at != std::string::npos) {
            code = std::stoi(line.substr(at + 9, 2), nullptr, 16);
        }
    }
    return code;
}

class WindowBusE2E : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "dbus-daemon", "busctl", "gdbus", "import"}) {
            if (!installed(tool)) {
                TORVEX_MISSING_TOOL(tool << " is not installed");
            }
        }
        scratch =
            fs::path(TORVEX_BINARY_DIR) / "tests" / "window-bus-e2e" / std::to_string(::getpid());
        fs::remove_all(scratch);
        fs::create_directories(scratch / "home");
        for (const char* f : {"config.ini", "Macro_CN.dat", "Macro_EN.dat", "constMacro.dat"}) {
            fs::copy_file(kData / f, scratch / "home" / f);
        }
        // A bus of the test's own: the user's session never sees the name, nor the test it.
        const auto lines = splitLines(
            capture("dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null"));
        ASSERT_EQ(lines.size(), 2u) << "dbus-daemon did not start";
        busAddress = lines[0];
        busPid = std::stoi(lines[1]);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
        x = std::make_unique<XServer>(scratch);
        ASSERT_TRUE(x->ready()) << x->error();
    }
    void TearDown() override {
        if (monitor) {
            monitor->stop(SIGTERM, 10s);
        }
        if (torvex) {
            torvex->stop(SIGTERM, 20s);
        }
        if (busPid > 0) {
            ::kill(busPid, SIGTERM);
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    void startWindow() {
        torvex = std::make_unique<Process>(
            kTorvex,
            std::vector<std::string>{"--verbose", "--virtual-mouse=" + vm().string(), "--home",
                                     home().string()},
            scratch);
        ASSERT_TRUE(eventually([&] { return !(window = visibleWindow(kTitleCn)).empty(); }, 60s))
            << diagnose(*torvex);
        main = windowPosition(window);
        ASSERT_TRUE(eventually([&] { return lineCount(reports()) >= 14; }, 30s));
        ASSERT_TRUE(eventually(
            [&] { return capture("busctl --user list --no-pager").find(kDest) != npos; }, 30s))
            << diagnose(*torvex);
    }
    // Starts `gdbus monitor` on the window's name; what it prints goes to `monitorLog()`.
    void startMonitor() {
        monitor = std::make_unique<Process>(
            "/bin/sh",
            std::vector<std::string>{"-c", "exec gdbus monitor --session --dest " +
                                               std::string(kDest) + " > " +
                                               quoted(monitorFile().string())},
            scratch);
        // It names the owner once the bus has its subscription; its first line, which names the
        // watched name too, comes before.
        ASSERT_TRUE(
            eventually([&] { return readFile(monitorFile()).find("is owned by") != npos; }, 20s))
            << readFile(monitorFile());
    }
    // Its standard error too (where a call's error goes): capture() drops the outer one.
    std::string busctl(const std::string& args) const {
        return capture("(busctl --user --no-pager " + args + " 2>&1)");
    }
    std::string property(const std::string& name) const {
        return busctl(std::string("get-property ") + kDest + " " + kPath + " " + kDest + " " +
                      name);
    }
    std::string gdbusCall(const std::string& method, const std::string& args) const {
        return capture(std::string("(gdbus call --session --dest ") + kDest + " --object-path " +
                       kPath + " --method " + kDest + "." + method + " " + args + " 2>&1)");
    }
    void clickEntry(int entry) { clickScreen(centreOf(main, mainEntryRect(entry))); }
    QImage shotOf(int entry, const std::string& name) const {
        const fs::path file = scratch / (name + ".png");
        capture("import -window " + window + " " + quoted(file.string()));
        const auto e = mainEntryRect(entry);
        return QImage(QString::fromStdString(file.string()))
            .convertToFormat(QImage::Format_RGB32)
            .copy(QRect(e[0], e[1], e[2], e[3]));
    }
    std::string stored(const char* section, const char* key) const {
        return ini::readString(home() / "config.ini", section, key, 16);
    }
    fs::path home() const { return scratch / "home"; }
    fs::path vm() const { return scratch / "vm"; }
    fs::path monitorFile() const { return scratch / "monitor.log"; }
    std::string reports() const { return readFile(vm() / "reports.log"); }
    int vmouse(std::vector<std::string> args) const {
        args.insert(args.begin(), {"vmouse", vm().string()});
        return Process(kTorvexCtl, args, scratch).wait().status;
    }

    static constexpr auto npos = std::string::npos;
    fs::path scratch;
    std::string busAddress;
    int busPid = -1;
    std::unique_ptr<XServer> x;
    std::unique_ptr<Process> torvex;
    std::unique_ptr<Process> monitor;
    std::string window;
    Point main;
};

TEST_F(WindowBusE2E, BusctlAndGdbusDriveTheWindow) {
    startWindow();
    if (HasFatalFailure()) {
        return;
    }

    // Both clients read the interface the window serves.
    const std::string introspected =
        busctl(std::string("introspect ") + kDest + " " + kPath + " " + kDest);
    for (const char* member :
         {".ApplyProfile", ".ChangeKeys", ".ImportProfile", ".ExportProfile", ".RestoreFactory",
          ".Reload", ".ListMacros", ".ImportMacros", ".PlayMacro", ".Connected", ".Profile",
          ".DpiLevel", ".Language", ".MouseArrived", ".MouseRemoved", ".DpiButtonPressed"}) {
        EXPECT_NE(introspected.find(member), npos) << member << "\n" << introspected;
    }
    const std::string xml = capture(std::string("gdbus introspect --session --dest ") + kDest +
                                    " --object-path " + kPath);
    EXPECT_NE(xml.find("interface org.torvex.Torvex"), npos) << xml;
    EXPECT_NE(xml.find("ChangeKeys(in  i profile,"), npos) << xml;

    // The properties say what the window shows: mouse here, profile 1, level 0, Chinese.
    EXPECT_EQ(property("Connected"), "b true\n");
    EXPECT_EQ(property("Profile"), "i 1\n");
    EXPECT_EQ(property("DpiLevel"), "i 0\n");
    EXPECT_EQ(property("Language"), "i 0\n");
    const std::string all =
        capture(std::string("gdbus call --session --dest ") + kDest + " --object-path " + kPath +
                " --method org.freedesktop.DBus.Properties.GetAll " + kDest);
    EXPECT_NE(all.find("'Connected': <true>"), npos) << all;
    EXPECT_NE(all.find("'Profile': <1>"), npos) << all;

    startMonitor();
    if (HasFatalFailure()) {
        return;
    }

    // Slot 5 of profile 1 is "DPI down": the level it reports is the window's and the bus's.
    ASSERT_EQ(vmouse({"click", "5", "--dpi", "2"}), 0);
    EXPECT_TRUE(eventually(
        [&] { return readFile(monitorFile()).find("DpiButtonPressed (2,)") != npos; }, 20s))
        << readFile(monitorFile());
    EXPECT_TRUE(eventually([&] { return property("DpiLevel") == "i 2\n"; }, 10s))
        << property("DpiLevel");
    EXPECT_NE(readFile(monitorFile()).find("'DpiLevel': <2>"), npos) << readFile(monitorFile());

    // Apply profile 2: the fourteen reports, and the window's profile.
    const std::size_t before = lineCount(reports());
    EXPECT_EQ(gdbusCall("ApplyProfile", "2"), "(@as [],)\n");
    EXPECT_TRUE(eventually([&] { return lineCount(reports()) >= before + 14; }, 20s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(lineCount(reports()), before + 14);
    EXPECT_EQ(property("Profile"), "i 2\n");
    EXPECT_EQ(stored("Init", "CurConfig"), "2");
    EXPECT_NE(readFile(monitorFile()).find("'Profile': <2>"), npos) << readFile(monitorFile());

    // A key of the profile shown: the file holds it, the window paints it and its Apply sends it.
    const int slot = mainEntry::kButtonSlots.at(3);
    const QImage shownBefore = shotOf(slot, "slot-before");
    EXPECT_EQ(busctl(std::string("call ") + kDest + " " + kPath + " " + kDest +
                     " ChangeKeys 'ia{si}' 2 1 K3 4"),
              "as 0\n");
    EXPECT_EQ(stored("Config2", "K3"), "4");
    EXPECT_TRUE(eventually([&] { return shotOf(slot, "slot-after") != shownBefore; }, 10s))
        << "the slot of K3 looks as before";
    // A refusal is a named error with the core's words; nothing changes.
    const std::string refused = busctl(std::string("call ") + kDest + " " + kPath + " " + kDest +
                                       " ChangeKeys 'ia{si}' 2 1 K0 2");
    EXPECT_NE(refused.find("left click"), npos) << refused;
    EXPECT_EQ(stored("Config2", "K0"), "1");
    const std::size_t beforeApply = reports().size();
    clickEntry(mainEntry::kApply);
    ASSERT_TRUE(eventually([&] { return lineCount(reports().substr(beforeApply)) >= 14; }, 20s));
    EXPECT_EQ(lastButtonCode(reports(), 5), 4) << "K3 is physical button 5; Forward is code 4";

    // torvexctl's set goes through the window: the window's model takes it, so the window's
    // own save of that profile keeps it.
    clickEntry(mainEntry::kProfiles.at(2));
    EXPECT_TRUE(eventually([&] { return property("Profile") == "i 3\n"; }, 10s));
    const Finished set =
        Process(kTorvexCtl, {"--home", home().string(), "set", "--profile", "3", "K2=4"}, scratch)
            .wait(30s);
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(stored("Config3", "K2"), "4");
    EXPECT_TRUE(eventually(
        [&] { return torvex->errSoFar().find("profile 3 changed over the session bus") != npos; },
        10s))
        << torvex->errSoFar();
    clickEntry(mainEntry::kSave);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(stored("Config3", "K2"), "4") << "the window's save kept the change";

    // Pulling the mouse: the removal signal, then the window ends as it always has.
    ASSERT_EQ(vmouse({"unplug"}), 0);
    EXPECT_TRUE(eventually(
        [&] { return readFile(monitorFile()).find("org.torvex.Torvex.MouseRemoved") != npos; },
        20s))
        << readFile(monitorFile());
    const Finished end = torvex->wait(20s);
    EXPECT_EQ(end.status, 0) << end.err;
}

} // namespace
} // namespace torvex::test_support
