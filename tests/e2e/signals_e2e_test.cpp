// How torvexctl ends while a macro holds the left button: every signal that can be caught, and
// the mouse pulled out, leave the mouse with nothing held and told that the program ended.
#include "macro/macro_file.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace torvex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::Finished;
using test_support::kTorvexCtl;
using test_support::Process;
using test_support::readFile;

std::vector<std::string> logLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);) {
        if (const auto space = line.find(' '); space != std::string::npos) {
            lines.push_back(line.substr(space + 1)); // the bytes, without the time
        }
    }
    return lines;
}

bool leftDown(const std::string& hex) {
    return hex.rfind("07 16 00 FE", 0) == 0;
}

struct Case {
    const char* command; // "run" (button 2 plays the macro) or "macro play"
    int signal;          // 0: the mouse is unplugged instead
};

class SignalsE2E : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
        // torvexctl on its own: a `run` here must not take the desktop's session bus name, nor
        // a command go to it (tests/bus has the session bus).
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        // The cases expect a folder in the factory language, Chinese; a new folder's language
        // follows the locale.
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "zh_CN.UTF-8", 1);
    }

    int vmouse(std::vector<std::string> args) {
        args.insert(args.begin(), {"vmouse", vm_.string()});
        return Process(kTorvexCtl, args, root_).wait().status;
    }

    test_support::TempDir tmp_{"torvex-signals"};
    const fs::path root_ = tmp_.path();
    const fs::path home_ = root_ / "home";
    const fs::path vm_ = root_ / "vm";
};

TEST_P(SignalsE2E, TheLeftButtonIsReleasedAndTheMouseToldOrNothingMoreSent) {
    const Case c = GetParam();
    fs::create_directories(home_);
    // The left button down for 3 s, a thousand times over: only the end can stop it.
    MacroTable table;
    MacroRecord& r = table.records[0];
    r.setName(u"Hold left");
    r.repeatMode = 1;
    r.setRepeatCount(1000);
    r.events[0] = {kLeftButtonCode, 1};
    r.setDelay(0, 3000);
    r.events[1] = {kLeftButtonCode, 2};
    r.setDelay(1, 10);
    r.eventCount = 2;
    table.count = 1;
    ASSERT_TRUE(saveMacroFile(home_ / "Macro_CN.dat", table));
    const bool run = std::string(c.command) == "run";
    std::vector<std::string> args{"--home", home_.string(), "--virtual-mouse=" + vm_.string()};
    if (run) {
        ASSERT_EQ(
            Process(kTorvexCtl, {"--home", home_.string(), "set", "K2=41"}, root_).wait().status,
            0);
        args.push_back("run");
    } else {
        args.insert(args.end(), {"macro", "play", "0"});
    }
    Process p(kTorvexCtl, args, root_);
    const fs::path log = vm_ / "reports.log";
    if (run) {
        ASSERT_TRUE(eventually([&] { return logLines(log).size() >= 14; })) << p.errSoFar();
        ASSERT_EQ(vmouse({"click", "2"}), 0);
    }
    ASSERT_TRUE(eventually([&] {
        const auto lines = logLines(log);
        return !lines.empty() && leftDown(lines.back());
    })) << p.errSoFar();

    if (c.signal != 0) {
        p.signal(c.signal);
        const Finished end = p.wait(20s);
        EXPECT_EQ(end.status, 0) << end.err;
        const auto lines = logLines(log);
        ASSERT_GE(lines.size(), 3u);
        // The buttons released, the keys released, then the exit report.
        EXPECT_EQ(lines[lines.size() - 3].substr(0, 11), "07 16 00 FF");
        EXPECT_EQ(lines[lines.size() - 2].substr(0, 5), "07 15");
        EXPECT_EQ(lines.back(), "07 20 00 00 00 00 00 00 00");
        return;
    }
    ASSERT_EQ(vmouse({"unplug"}), 0);
    const std::size_t atRemoval = logLines(log).size();
    // Back in at once: a program that went on playing would reach the mouse again. Watched while
    // the program is still there, not only after it ended.
    vmouse({"plug"}); // fails when the program (and its virtual mouse) is already gone
    const auto unplugged = std::chrono::steady_clock::now();
    while (p.running() && std::chrono::steady_clock::now() - unplugged < 10s) {
        const auto lines = logLines(log);
        for (std::size_t i = atRemoval; i < lines.size(); ++i) {
            EXPECT_FALSE(leftDown(lines[i])) << "the macro went on after the removal";
        }
        std::this_thread::sleep_for(20ms);
    }
    const Finished end = p.wait(1s);
    EXPECT_EQ(end.status, run ? 0 : 3) << end.err;
    EXPECT_NE(end.err.find("removed"), std::string::npos) << end.err;
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, SignalsE2E,
                         ::testing::Values(Case{"run", SIGINT}, Case{"run", SIGTERM},
                                           Case{"run", SIGHUP}, Case{"run", 0},
                                           Case{"macro play", SIGINT}, Case{"macro play", SIGTERM},
                                           Case{"macro play", SIGHUP}, Case{"macro play", 0}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             const std::string command =
                                 std::string(param.param.command) == "run" ? "Run" : "MacroPlay";
                             switch (param.param.signal) {
                             case SIGINT:
                                 return command + "Sigint";
                             case SIGTERM:
                                 return command + "Sigterm";
                             case SIGHUP:
                                 return command + "Sighup";
                             default:
                                 return command + "Unplugged";
                             }
                         });

} // namespace
} // namespace torvex
