// torvexctl killed at every file-system call of a command, and commands raced on the same files:
// every file is always the old or the new version of itself, and no change is lost or mixed.
#include "macro/macro_file.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace torvex {
namespace {
namespace fs = std::filesystem;
using test_support::Finished;
using test_support::kTorvexCtl;
using test_support::Process;
using test_support::readFile;

// What a folder holds: each file's bytes by name, a killed writer's hidden temporaries left out
// (the next writer removes them).
using Files = std::map<std::string, std::string>;

Files filesIn(const fs::path& dir) {
    Files files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.find(".tmp-") == std::string::npos) {
            files[name] = readFile(e.path());
        }
    }
    return files;
}

MacroTable macroSet(char letter, int count) {
    MacroTable table(MacroTableKind::User);
    for (int i = 0; i < count; ++i) {
        MacroRecord& r = table.records[static_cast<std::size_t>(i)];
        const std::u16string name{static_cast<char16_t>(letter), static_cast<char16_t>('0' + i)};
        r.setName(name.c_str());
        r.events[0] = {4, 0};
        r.eventCount = 1;
    }
    table.count = count;
    return table;
}

class KillAndRace : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
        // torvexctl on its own: a `run` here must not take the desktop's session bus name, nor
        // a command go to it (tests/bus has the session bus).
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        // The preloaded library is not sanitised; an instrumented torvexctl must accept it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv(
            "ASAN_OPTIONS",
            ((asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0")
                .c_str(),
            1);
        ASSERT_EQ(ctlIn(seeded_, {"show"}).status, 0);
        ASSERT_EQ(saveMacroFile(root_ / "three.dat", macroSet('a', 3)), true);
        ASSERT_EQ(saveMacroFile(root_ / "five.dat", macroSet('b', 5)), true);
    }

    // torvexctl on settings folder `home`; with `killAt`, killed at that file call; with
    // `countFile`, the number of its file calls is written there.
    Finished ctlIn(const fs::path& home, std::vector<std::string> args, long killAt = 0,
                   const fs::path& countFile = {}) {
        std::vector<std::string> all{"LD_PRELOAD=" + std::string(TORVEX_KILL_SHIM),
                                     "TORVEX_KILL_AT=" + std::to_string(killAt)};
        if (!countFile.empty()) {
            all.push_back("TORVEX_KILL_COUNT=" + countFile.string());
        }
        all.push_back(kTorvexCtl.string());
        all.insert(all.end(), {"--home", home.string()});
        all.insert(all.end(), args.begin(), args.end());
        return Process("env", all, root_).wait();
    }

    test_support::TempDir tmp_{"torvex-kill"};
    const fs::path root_ = tmp_.path();
    const fs::path seeded_ = root_ / "seeded";
};

// Each command runs once whole (its file calls are counted and its result kept), then once per
// call, killed just before it, on a fresh copy of the same starting folder.
TEST_F(KillAndRace, ACommandKilledAtAnyFileCallLeavesEveryFileOldOrNew) {
    struct Case {
        const char* name;
        bool firstStart;                         // an empty settings folder instead of a seeded one
        std::optional<std::string> exportTarget; // its content before the command, or none
        std::vector<std::string> args;
    };
    const std::string target = (root_ / "work" / "target").string();
    const Case cases[] = {
        {"first start", true, std::nullopt, {"show"}},
        {"set", false, std::nullopt, {"set", "--profile", "2", "FIRE_TIME=120", "K2=3"}},
        {"apply", false, std::nullopt, {"--virtual-mouse", "apply", "--profile", "3"}},
        {"reset", false, std::nullopt, {"--virtual-mouse", "reset", "--profile", "4"}},
        {"import", false, std::nullopt, {"import", (root_ / "exchange.ini").string()}},
        {"export to a new file", false, std::nullopt, {"export", target, "--profile", "3"}},
        {"export over a file", false, "[Other]\nkept=1\n", {"export", target, "--profile", "3"}},
        {"macro import", false, std::nullopt, {"macro", "import", (root_ / "five.dat").string()}},
        {"macro export to a new file", false, std::nullopt, {"macro", "export", target}},
    };
    ASSERT_EQ(
        ctlIn(seeded_, {"export", (root_ / "exchange.ini").string(), "--profile", "5"}).status, 0);
    // A starting folder whose profiles and macros differ from what the commands write.
    ASSERT_EQ(ctlIn(seeded_, {"set", "--profile", "4", "FIRE_TIME=16"}).status, 0);
    ASSERT_EQ(ctlIn(seeded_, {"macro", "import", (root_ / "three.dat").string()}).status, 0);

    const fs::path work = root_ / "work";
    const fs::path home = work / "home";
    const auto prepare = [&](const Case& c) {
        fs::remove_all(work);
        fs::create_directories(work);
        if (c.firstStart) {
            fs::create_directories(home);
        } else {
            fs::copy(seeded_, home);
        }
        if (c.exportTarget) {
            std::ofstream(target, std::ios::binary) << *c.exportTarget;
        }
    };
    const auto state = [&] {
        Files all = filesIn(home);
        for (auto& [name, bytes] : filesIn(work)) {
            all["../" + name] = std::move(bytes);
        }
        return all;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c);
        const Files before = state();
        const fs::path countFile = root_ / "count";
        const Finished whole = ctlIn(home, c.args, 0, countFile);
        ASSERT_EQ(whole.status, 0) << whole.err;
        const Files after = state();
        ASSERT_NE(before, after);
        const long calls = std::stol(readFile(countFile));
        ASSERT_GT(calls, 0);
        int mixed = 0;
        for (long k = 1; k <= calls; ++k) {
            prepare(c);
            const Finished killed = ctlIn(home, c.args, k);
            EXPECT_EQ(killed.status, 128 + SIGKILL) << "call " << k << ": " << killed.err;
            const Files now = state();
            std::set<std::string> names;
            for (const auto* files : {&before, &after, &now}) {
                for (const auto& entry : *files) {
                    names.insert(entry.first);
                }
            }
            for (const auto& name : names) {
                if (name == "reports.log") {
                    continue;
                }
                const auto find = [&](const Files& f) {
                    const auto it = f.find(name);
                    return it == f.end() ? std::optional<std::string>() : it->second;
                };
                const auto is = find(now);
                if (is != find(before) && is != find(after)) {
                    ++mixed;
                    ADD_FAILURE() << "killed at call " << k << " of " << calls << ": " << name
                                  << " is neither the old nor the new version ("
                                  << (is ? std::to_string(is->size()) + " bytes" : "missing")
                                  << ")";
                }
            }
        }
        EXPECT_EQ(mixed, 0) << calls << " kill points";
    }
}

// apply reads a profile and records it as applied while set changes it: set's value survives.
TEST_F(KillAndRace, SetRacingApplyOnTheSameProfileLosesNothing) {
    int lost = 0;
    constexpr int kRounds = 40;
    for (int i = 0; i < kRounds; ++i) {
        const std::string value = std::to_string(8 * (i % 30 + 1));
        Process apply("env",
                      {kTorvexCtl.string(), "--home", seeded_.string(), "--virtual-mouse", "apply",
                       "--profile", "2"},
                      root_);
        Process set("env",
                    {kTorvexCtl.string(), "--home", seeded_.string(), "set", "--profile", "2",
                     "FIRE_TIME=" + value},
                    root_);
        const Finished s = set.wait();
        apply.wait();
        ASSERT_EQ(s.status, 0) << s.err;
        const Finished show = ctlIn(seeded_, {"show", "--profile", "2"});
        if (show.out.find("FIRE_TIME=" + value + "\n") == std::string::npos) {
            ++lost;
        }
    }
    EXPECT_EQ(lost, 0) << "of " << kRounds;
}

// Two sets at once: each is checked against the other's result, so the left click stays.
TEST_F(KillAndRace, TwoSetsAtOnceNeverBreakTheProfilesRules) {
    int broken = 0;
    constexpr int kRounds = 40;
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(ctlIn(seeded_, {"set", "--profile", "2", "K0=1", "K1=2"}).status, 0);
        Process a("env",
                  {kTorvexCtl.string(), "--home", seeded_.string(), "set", "--profile", "2", "K0=2",
                   "K1=1"},
                  root_);
        Process b(
            "env",
            {kTorvexCtl.string(), "--home", seeded_.string(), "set", "--profile", "2", "K1=3"},
            root_);
        a.wait();
        b.wait();
        const std::string shown = ctlIn(seeded_, {"show", "--profile", "2"}).out;
        bool leftClick = false;
        for (int k = 0; k < 7; ++k) {
            leftClick =
                leftClick || shown.find("K" + std::to_string(k) + "=1\n") != std::string::npos;
        }
        broken += leftClick ? 0 : 1;
    }
    EXPECT_EQ(broken, 0) << "of " << kRounds;
}

// macro list while another process imports two sets in turn: every listing is one of them.
TEST_F(KillAndRace, AMacroFileReadWhileRewrittenIsOneVersion) {
    ASSERT_EQ(ctlIn(seeded_, {"macro", "import", (root_ / "three.dat").string()}).status, 0);
    const std::string three = ctlIn(seeded_, {"macro", "list"}).out;
    ASSERT_EQ(ctlIn(seeded_, {"macro", "import", (root_ / "five.dat").string()}).status, 0);
    const std::string five = ctlIn(seeded_, {"macro", "list"}).out;
    ASSERT_NE(three, five);
    const fs::path stop = root_ / "stop";
    // A shell loop keeps the writer going for the whole test without starting it per import.
    Process writer("sh",
                   {"-c",
                    "while [ ! -e \"$1\" ]; do \"$2\" --home \"$3\" macro import \"$4\"; \"$2\" "
                    "--home \"$3\" macro import \"$5\"; done",
                    "sh", stop.string(), kTorvexCtl.string(), seeded_.string(),
                    (root_ / "three.dat").string(), (root_ / "five.dat").string()},
                   root_);
    int torn = 0;
    constexpr int kReads = 200;
    for (int i = 0; i < kReads; ++i) {
        const Finished list = ctlIn(seeded_, {"macro", "list"});
        if (list.out != three && list.out != five) {
            ++torn;
        }
    }
    std::ofstream(stop) << "";
    writer.wait();
    EXPECT_EQ(torn, 0) << "of " << kReads;
}

} // namespace
} // namespace torvex
