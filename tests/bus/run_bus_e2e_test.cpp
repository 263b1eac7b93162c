// `torvexctl run` on a private session bus with the virtual mouse: D-Bus clients nobody here
// wrote (busctl, gdbus) talk to it, and torvexctl hands its commands to it.
#include "common/ini_store.h"
#include "private_bus.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/required_tool.h"
#include "support/shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sstream>

namespace torvex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::Finished;
using test_support::kTorvexCtl;
using test_support::Process;
using test_support::readFile;

constexpr const char* kDest = "org.torvex.Torvex";
constexpr const char* kPath = "/org/torvex/Torvex";

// The reports of the virtual mouse's reports.log, as hex, in order.
std::vector<std::string> reports(const fs::path& log) {
    std::vector<std::string> out;
    std::istringstream in(readFile(log));
    for (std::string line; std::getline(in, line);) {
        if (const auto space = line.find(' '); space != std::string::npos) {
            out.push_back(line.substr(space + 1));
        }
    }
    return out;
}

std::size_t withCommand(const std::vector<std::string>& all, const std::string& command) {
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [&](const std::string& r) { return r.substr(3, 2) == command; }));
}

class RunOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"dbus-daemon", "busctl", "gdbus"}) {
            if (!test_support::installed(tool)) {
                TORVEX_MISSING_TOOL(tool << " is needed");
            }
        }
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
        // Each test has its own runtime folder (its instance lock), and the factory language.
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "zh_CN.UTF-8", 1);
        ASSERT_EQ(ctl({"show"}).status, 0); // seeds the folder
    }

    Finished ctl(std::vector<std::string> args, const fs::path& home = {}) {
        args.insert(args.begin(), {"--home", (home.empty() ? home_ : home).string()});
        return Process(kTorvexCtl, args, root_).wait();
    }
    // `torvexctl run` as the owner, once it has the name.
    std::unique_ptr<Process> startRun(bool onBus = true) {
        fs::remove(log()); // what an earlier run left
        auto run = std::make_unique<Process>(
            kTorvexCtl,
            std::vector<std::string>{"--verbose", "--home", home_.string(),
                                     "--virtual-mouse=" + vm_.string(), "run"},
            root_);
        EXPECT_TRUE(eventually([&] {
            return reports(log()).size() >= 14 && (!onBus || property("Connected") == "b true");
        })) << run->errSoFar();
        return run;
    }
    std::string busctl(const std::string& args) {
        return test_support::capture("(busctl --user " + args + " 2>&1)");
    }
    std::string property(const std::string& name) {
        std::string value =
            busctl(std::string("get-property ") + kDest + " " + kPath + " " + kDest + " " + name);
        while (!value.empty() && value.back() == '\n') {
            value.pop_back();
        }
        return value;
    }
    int vmouse(std::vector<std::string> args) {
        args.insert(args.begin(), {"vmouse", vm_.string()});
        return Process(kTorvexCtl, args, root_).wait().status;
    }
    std::string key(const std::string& section, const std::string& k, const fs::path& home = {}) {
        return ini::readString((home.empty() ? home_ : home) / "config.ini", section, k, 16);
    }
    fs::path log() const { return vm_ / "reports.log"; }

    test_support::TempDir tmp_{"torvex-bus"};
    const fs::path root_ = tmp_.path();
    test_support::PrivateBus bus_{root_};
    const fs::path home_ = root_ / "home";
    const fs::path vm_ = root_ / "vm";
};

TEST_F(RunOnTheBus, BusctlAndGdbusDriveIt) {
    auto run = startRun();
    // What any client sees first: the interface and the properties.
    const std::string introspection = test_support::capture(
        std::string("gdbus introspect --session --dest ") + kDest + " --object-path " + kPath);
    for (const char* member : {"ApplyProfile", "ChangeKeys", "DpiButtonPressed", "MouseRemoved",
                               "readonly i DpiLevel"}) {
        EXPECT_NE(introspection.find(member), std::string::npos) << member << introspection;
    }
    EXPECT_EQ(property("Profile"), "i 1");
    EXPECT_EQ(property("DpiLevel"), "i " + key("Config1", "DPI_LEVEL"));
    EXPECT_EQ(property("Language"), "i 0");
    EXPECT_EQ(property("SettingsFolder"), "s \"" + home_.string() + "\"");

    const fs::path watched = root_ / "monitor";
    Process monitor(
        "sh", {"-c", "exec gdbus monitor --session --dest \"$1\" >\"$0\"", watched.string(), kDest},
        root_);
    // It listens once it names the owner (its first line comes before the bus has its match).
    ASSERT_TRUE(
        eventually([&] { return readFile(watched).find("is owned by") != std::string::npos; }));

    // A DPI button of profile 1: the level lands in the property and the signal.
    ASSERT_EQ(vmouse({"click", "5", "--dpi", "2"}), 0);
    ASSERT_TRUE(eventually([&] { return property("DpiLevel") == "i 2"; }));

    // Profile 2 applied from gdbus: the mouse gets its fourteen reports, the file says so.
    const std::size_t before = reports(log()).size();
    const std::string applied =
        test_support::capture(std::string("gdbus call --session --dest ") + kDest +
                              " --object-path " + kPath + " --method " + kDest + ".ApplyProfile 2");
    EXPECT_EQ(applied, "(@as [],)\n");
    const auto sent = reports(log());
    ASSERT_EQ(sent.size(), before + 14);
    EXPECT_EQ(sent[before], "07 10 01 01 00 00 00 00 00");
    EXPECT_EQ(sent[before + 12], "07 13 3F 13 07 00 00 00 00");
    EXPECT_EQ(sent.back(), "07 12 00 06 00 00 00 00 00");
    EXPECT_EQ(key("Init", "CurConfig"), "2");
    EXPECT_EQ(property("Profile"), "i 2");

    // A key changed from busctl: the file holds it; a change the rules refuse is a named error.
    EXPECT_EQ(busctl(std::string("call ") + kDest + " " + kPath + " " + kDest +
                     " ChangeKeys 'ia{si}' 3 1 k2 29"),
              "as 0\n");
    EXPECT_EQ(key("Config3", "K2"), "29");
    const std::string refused = busctl(std::string("call ") + kDest + " " + kPath + " " + kDest +
                                       " ChangeKeys 'ia{si}' 3 1 K0 2");
    EXPECT_NE(refused.find("left click"), std::string::npos) << refused;
    EXPECT_EQ(key("Config3", "K0"), "1");

    ASSERT_EQ(vmouse({"unplug"}), 0);
    const Finished end = run->wait();
    EXPECT_EQ(end.status, 0) << end.err;
    std::string seen;
    EXPECT_TRUE(eventually([&] {
        seen = readFile(watched);
        return seen.find("MouseRemoved") != std::string::npos;
    })) << seen;
    EXPECT_NE(seen.find("org.torvex.Torvex.DpiButtonPressed (2,)"), std::string::npos) << seen;
    EXPECT_NE(seen.find("'DpiLevel': <2>"), std::string::npos) << seen;
    EXPECT_NE(seen.find("'Profile': <2>"), std::string::npos) << seen;
    EXPECT_NE(seen.find("'Connected': <false>"), std::string::npos) << seen;
    EXPECT_NE(seen.find("org.torvex.Torvex.MouseRemoved ()"), std::string::npos) << seen;
}

TEST_F(RunOnTheBus, TorvexctlHandsItsCommandsToTheRunningProgram) {
    auto run = startRun();
    const auto handled = [&](const std::string& member) {
        return run->errSoFar().find("D-Bus: " + member + " from") != std::string::npos;
    };

    // set: the owner saves it, and the buttons act on it at once (button 2 plays macro 0).
    const std::size_t buttonsBefore = withCommand(reports(log()), "16");
    const Finished set = ctl({"set", "K2=41"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(handled("ChangeKeys")) << run->errSoFar();
    EXPECT_EQ(key("Config1", "K2"), "41");
    ASSERT_EQ(vmouse({"click", "2"}), 0);
    EXPECT_TRUE(eventually([&] { return withCommand(reports(log()), "16") > buttonsBefore; }))
        << run->errSoFar();
    std::this_thread::sleep_for(300ms); // the macro ends

    // Its refusals and exit statuses are those of the direct command.
    const std::string configBefore = readFile(home_ / "config.ini");
    const Finished refused = ctl({"set", "--profile", "2", "K0=2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("torvexctl: refused: no button would keep the left click"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(readFile(home_ / "config.ini"), configBefore);

    // apply is no longer refused as busy: the owner sends it.
    std::size_t before = reports(log()).size();
    const Finished apply = ctl({"--virtual-mouse", "apply", "--profile", "2"});
    EXPECT_EQ(apply.status, 0) << apply.err;
    EXPECT_TRUE(handled("ApplyProfile"));
    EXPECT_EQ(reports(log()).size(), before + 14);
    EXPECT_EQ(key("Init", "CurConfig"), "2");

    // profile N is the same hand-over; plain profile asks the owner which one it drives.
    before = reports(log()).size();
    const Finished switched = ctl({"--virtual-mouse", "profile", "3", "--json"});
    EXPECT_EQ(switched.status, 0) << switched.err;
    EXPECT_EQ(switched.out, "{\"profile\":3}\n");
    EXPECT_EQ(reports(log()).size(), before + 14);
    EXPECT_EQ(key("Init", "CurConfig"), "3");
    const Finished current = ctl({"profile"});
    EXPECT_EQ(current.status, 0) << current.err;
    EXPECT_EQ(current.out, "3\n");
    EXPECT_NE(run->errSoFar().find("D-Bus: ApplyProfile"), std::string::npos);
    ASSERT_EQ(ctl({"--virtual-mouse", "profile", "2"}).status, 0);

    // A relative file is the caller's, not the owner's.
    ASSERT_EQ(ctl({"export", (root_ / "p1.ini").string(), "--profile", "1"}).status, 0);
    const Finished import =
        Process("sh",
                {"-c", "cd \"$0\" && exec \"$1\" --home \"$2\" import p1.ini --profile 4",
                 root_.string(), kTorvexCtl.string(), home_.string()},
                root_)
            .wait();
    EXPECT_EQ(import.status, 0) << import.err;
    EXPECT_TRUE(handled("ImportProfile"));
    EXPECT_EQ(key("Config4", "K2"), "41");

    // A hand edit, then reload: the owner reads it and sends the current profile.
    ASSERT_TRUE(ini::writeString(home_ / "config.ini", "Config2", "LED_STATUS", "2"));
    before = reports(log()).size();
    const Finished reload = ctl({"reload"});
    EXPECT_EQ(reload.status, 0) << reload.err;
    EXPECT_TRUE(handled("Reload"));
    const auto afterReload = reports(log());
    ASSERT_EQ(afterReload.size(), before + 14);
    // The edit is in what was sent: the same profile as the apply above, but not the same bytes.
    const std::vector<std::string> sentByReload(afterReload.end() - 14, afterReload.end());
    const std::vector<std::string> sentByApply(afterReload.end() - 28, afterReload.end() - 14);
    EXPECT_NE(sentByReload, sentByApply);

    // macro play through the owner's button worker.
    before = withCommand(reports(log()), "15");
    const Finished play = ctl({"--virtual-mouse", "macro", "play", "0"});
    EXPECT_EQ(play.status, 0) << play.err;
    EXPECT_TRUE(handled("PlayMacro"));
    EXPECT_TRUE(eventually([&] { return withCommand(reports(log()), "15") > before; }));
    const Finished missing = ctl({"--virtual-mouse", "macro", "play", "11"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("macro 11 does not exist"), std::string::npos) << missing.err;

    // The macros and the factory settings, through the owner too.
    ASSERT_EQ(ctl({"macro", "export", (root_ / "macros.dat").string()}).status, 0);
    const Finished macros = ctl({"macro", "import", (root_ / "macros.dat").string()});
    EXPECT_EQ(macros.status, 0) << macros.err;
    EXPECT_TRUE(handled("ImportMacros"));
    before = reports(log()).size();
    const Finished reset = ctl({"--virtual-mouse", "reset"});
    EXPECT_EQ(reset.status, 0) << reset.err;
    EXPECT_TRUE(handled("RestoreFactory"));
    EXPECT_EQ(reports(log()).size(), before + 14);
    EXPECT_NE(key("Config1", "K2"), "41");

    run->signal(SIGTERM);
    EXPECT_EQ(run->wait().status, 0);

    // With nobody running, everything works directly as before.
    const Finished direct = ctl({"--verbose", "set", "--profile", "5", "K3=29"});
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_NE(direct.err.find("working directly"), std::string::npos) << direct.err;
    EXPECT_EQ(key("Config5", "K3"), "29");
    const Finished nothing = ctl({"reload"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_NE(nothing.err.find("no torvex program runs"), std::string::npos) << nothing.err;
}

TEST_F(RunOnTheBus, AnOwnerOfAnotherFolderIsLeftAlone) {
    auto run = startRun();
    const fs::path other = root_ / "other";
    ASSERT_EQ(ctl({"show"}, other).status, 0);
    const std::string ownersFile = readFile(home_ / "config.ini");
    const Finished set = ctl({"set", "--profile", "3", "K2=29"}, other);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(key("Config3", "K2", other), "29");
    EXPECT_EQ(readFile(home_ / "config.ini"), ownersFile);
    EXPECT_EQ(run->errSoFar().find("ChangeKeys"), std::string::npos) << run->errSoFar();
    run->signal(SIGTERM);
    EXPECT_EQ(run->wait().status, 0);

    // Without a session bus run drives the mouse as before, and says why it serves nothing.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    auto alone = startRun(false);
    alone->signal(SIGTERM);
    const Finished end = alone->wait();
    EXPECT_EQ(end.status, 0);
    EXPECT_NE(end.err.find("running without the session bus service"), std::string::npos)
        << end.err;
}

} // namespace
} // namespace torvex
