// torvexctl's names, active profile and JSON as a user and a script meet them: the real binary,
// a temporary settings folder, the virtual mouse, and jq reading the JSON.
#include "common/ini_store.h"
#include "common/utf16.h"
#include "macro/macro_file.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/temp_dir.h"

#include <fstream>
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

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class CliNames : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "zh_CN.UTF-8", 1);
        ASSERT_EQ(ctl({"show"}).status, 0); // seeds the folder
    }

    Finished ctl(std::vector<std::string> args) {
        args.insert(args.begin(), {"--home", home_.string()});
        return Process(kTorvexCtl, args, root_).wait();
    }
    std::string key(const std::string& section, const std::string& k) const {
        return ini::readString(home_ / "config.ini", section, k, 16);
    }
    // What jq's `filter` gives for `json` (raw strings, one a line); the status is jq's, so a
    // document jq cannot parse fails the test.
    std::string jq(const std::string& json, const std::string& filter,
                   const std::string& mode = "-e") {
        const fs::path file = root_ / "doc.json";
        std::ofstream(file, std::ios::binary) << json;
        const Finished f = Process("jq", {mode, "-r", filter, file.string()}, root_).wait();
        EXPECT_EQ(f.status, 0) << filter << " on " << json << '\n' << f.err;
        return f.out;
    }
    // The command's standard output, which must be one JSON object and nothing more.
    std::string json(std::vector<std::string> args) {
        const Finished f = ctl(std::move(args));
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_EQ(jq(f.out, "type"), "object\n");
        EXPECT_EQ(jq(f.out, "[inputs] | length", "-n"), "1\n"); // one document, nothing more
        return f.out;
    }

    test_support::TempDir tmp_{"torvex-names"};
    const fs::path root_ = tmp_.path();
    const fs::path home_ = root_ / "home";
    const fs::path vm_ = root_ / "vm";
};

TEST_F(CliNames, SetTakesNamesAndShowNamesThem) {
    const Finished set =
        ctl({"set", "--profile", "2", "K5=Forward", "k6=play-pause", "DPI_SET0=1600"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(key("Config2", "K5"), "4");
    EXPECT_EQ(key("Config2", "K6"), "29");
    EXPECT_EQ(key("Config2", "DPI_SET0"), "2");

    const std::string plain = ctl({"show", "--profile", "2"}).out;
    EXPECT_NE(plain.find("\nK5=4\nK6=29\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.find('('), std::string::npos) << "plain show stays KEY=VALUE";
    const std::string named = ctl({"show", "--profile", "2", "--names"}).out;
    EXPECT_EQ(lineCount(named), lineCount(plain));
    for (const char* line : {"\nK5=4 (Forward)\n", "\nK6=29 (Play/Pause)\n",
                             "\nDPI_SET0=2 (1600 dpi)\n", "\nDPI_LEVEL=", "\nFIRE_TIME="}) {
        EXPECT_NE(named.find(line), std::string::npos) << line << " in\n" << named;
    }

    // An unknown name is a usage error that lists the names and changes nothing.
    const std::string before = readFile(home_ / "config.ini");
    const Finished unknown = ctl({"set", "--profile", "2", "K1=FIRE_TIME=3", "K2=forwards"});
    EXPECT_EQ(unknown.status, 2);
    const Finished typo = ctl({"set", "--profile", "2", "K0=1", "K2=forwrd"});
    EXPECT_EQ(typo.status, 2);
    EXPECT_NE(typo.err.find("did you mean 'forward'"), std::string::npos) << typo.err;
    EXPECT_NE(typo.err.find("show-desktop"), std::string::npos) << typo.err;
    EXPECT_EQ(readFile(home_ / "config.ini"), before);

    // The functions command lists every name set takes, with its code and both names.
    const Finished functions = ctl({"functions"});
    ASSERT_EQ(functions.status, 0);
    EXPECT_EQ(lineCount(functions.out), 45u);
    EXPECT_NE(functions.out.find(" 4  forward         Forward         前进\n"), std::string::npos)
        << functions.out;
    EXPECT_NE(functions.out.find("29  play-pause      Play/Pause      播放/暂停\n"),
              std::string::npos);
}

TEST_F(CliNames, ProfilePrintsTheCurrentOneAndProfileNSendsN) {
    EXPECT_EQ(ctl({"profile"}).out, "1\n");
    const Finished send = ctl({"--virtual-mouse=" + vm_.string(), "profile", "3"});
    ASSERT_EQ(send.status, 0) << send.err;
    EXPECT_EQ(send.out, "");
    // The mouse got the fourteen reports of a download, and profile 3 is current and applied.
    EXPECT_EQ(lineCount(readFile(vm_ / "reports.log")), 14u);
    EXPECT_EQ(key("Init", "CurConfig"), "3");
    std::istringstream profile3(ctl({"show", "--profile", "3"}).out);
    for (std::string line; std::getline(profile3, line);) {
        const auto eq = line.find('=');
        EXPECT_EQ(key("Config6", line.substr(0, eq)), line.substr(eq + 1)) << line;
    }
    EXPECT_EQ(ctl({"profile"}).out, "3\n");
    EXPECT_EQ(jq(json({"profile", "--json"}), ".profile"), "3\n");
    EXPECT_EQ(jq(json({"--virtual-mouse", "profile", "2", "--json"}), ".profile"), "2\n");
    EXPECT_EQ(key("Init", "CurConfig"), "2");

    // A current profile out of range is said, not printed as if it were one.
    ASSERT_TRUE(ini::writeString(home_ / "config.ini", "Init", "CurConfig", "9"));
    const Finished broken = ctl({"profile"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_NE(broken.err.find("is 9, not 1..5"), std::string::npos) << broken.err;
}

TEST_F(CliNames, EveryJsonCommandPrintsOneObjectThatJqReads) {
    // Names a careless writer would break: quotes, a backslash, Chinese, control characters,
    // and half of a surrogate pair left by a damaged file.
    MacroTable table;
    const std::u16string tricky = u"say \"hi\" \\ 宏\x01\n\t";
    table.records[0].setName(tricky.c_str());
    table.records[0].events[0] = {4, 1};
    table.records[0].setDelay(0, 40);
    table.records[0].events[1] = {4, 2};
    table.records[0].setDelay(1, 60);
    table.records[0].eventCount = 2;
    table.records[0].repeatMode = 1;
    table.records[0].setRepeatCount(3);
    const char16_t broken[] = {u'a', 0xD800, u'b', 0};
    table.records[1].setName(broken);
    table.count = 2;
    ASSERT_TRUE(saveMacroFile(home_ / "Macro_CN.dat", table));

    const std::string list = json({"macro", "list", "--json"});
    EXPECT_EQ(jq(list, ".macros[0].name"), utf16ToUtf8(tricky) + "\n");
    EXPECT_EQ(jq(list, ".macros[0] | [.index, .events, .plays] | @csv"), "0,2,3\n");
    EXPECT_EQ(jq(list, ".macros[1].name"), "a\xEF\xBF\xBD"
                                           "b\n"); // U+FFFD
    EXPECT_EQ(jq(list, ".macros | length"), "2\n");
    const std::string shown = json({"macro", "show", "0", "--json"});
    EXPECT_EQ(jq(shown, ".name"), utf16ToUtf8(tricky) + "\n");
    EXPECT_EQ(jq(shown, ".events | map([.code, .key, .action, .delayMs] | @csv) | .[]"),
              "4,\"A\",\"down\",40\n4,\"A\",\"up\",60\n");

    ASSERT_EQ(ctl({"set", "--profile", "4", "K5=macro-2", "DPI_SET3=2400"}).status, 0);
    const std::string show = json({"show", "--profile", "4", "--json"});
    EXPECT_EQ(jq(show, ".profile"), "4\n");
    EXPECT_EQ(jq(show, ".keys | length"), "23\n");
    EXPECT_EQ(jq(show, ".keys | keys_unsorted | first, last"), "K0\nFIRE_TIME\n");
    EXPECT_EQ(jq(show, "[.keys.K5, .functions.K5, .keys.DPI_SET3, .dpi.DPI_SET3] | @csv"),
              "42,\"Macro 2\",3,2400\n");
    // Every key of the text form is in the JSON with the same value.
    std::istringstream text(ctl({"show", "--profile", "4"}).out);
    for (std::string line; std::getline(text, line);) {
        const auto eq = line.find('=');
        EXPECT_EQ(jq(show, ".keys." + line.substr(0, eq)), line.substr(eq + 1) + "\n") << line;
    }

    const std::string devices = json({"--virtual-mouse", "devices", "--json"});
    EXPECT_EQ(jq(devices, ".interfaces | length"), "3\n");
    EXPECT_EQ(jq(devices, "[.interfaces[].mouseCollection | select(. != null)] | @csv"),
              "\"input\",\"feature\"\n");
    EXPECT_EQ(jq(devices, ".mouse.found"), "true\n");
    EXPECT_EQ(jq(devices, ".interfaces[1] | .vendorId + \":\" + .productId"), "18f8:1286\n");

    const std::string functions = json({"functions", "--json"});
    EXPECT_EQ(jq(functions, ".functions | length"), "45\n");
    EXPECT_EQ(jq(functions, ".functions[] | select(.code == 23) | [.name, .english, .chinese] | "
                            "@tsv"),
              "e-mail\tE-mail\t邮件\n");

    // The virtual mouse's state, while `run` serves it.
    Process run(kTorvexCtl, {"--home", home_.string(), "--virtual-mouse=" + vm_.string(), "run"},
                root_);
    ASSERT_TRUE(eventually([&] { return lineCount(readFile(vm_ / "reports.log")) >= 14; }))
        << run.errSoFar();
    const Finished state =
        Process(kTorvexCtl, {"vmouse", vm_.string(), "state", "--json"}, root_).wait();
    ASSERT_EQ(state.status, 0) << state.err;
    EXPECT_EQ(jq(state.out, "type"), "object\n");
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait().status, 0);
}

} // namespace
} // namespace torvex
