// The manual pages: clean for a man-page checker, and torvexctl's page names every command and
// option of the command table in its tags.
#include "cli/command_table.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace torvex {
namespace {
namespace fs = std::filesystem;
using test_support::Finished;
using test_support::Process;
using test_support::readFile;

const fs::path kPackaging = fs::path(TORVEX_SOURCE_DIR) / "packaging";

TEST(ManPages, PassTheLintWithoutAWarning) {
    test_support::TempDir tmp{"torvex-man"};
    const Finished probe = Process("sh", {"-c", "command -v mandoc"}, tmp.path()).wait();
    if (probe.status != 0) {
        GTEST_SKIP() << "mandoc is not installed (Debian package mandoc)";
    }
    for (const char* page : {"torvex.1", "torvexctl.1"}) {
        const Finished lint =
            Process("mandoc", {"-T", "lint", "-W", "warning", (kPackaging / page).string()},
                    tmp.path())
                .wait();
        EXPECT_EQ(lint.status, 0) << page;
        EXPECT_EQ(lint.out + lint.err, "") << page;
    }
}

// A line as it reads: ".BR \-V ", " \-\-version" is "-V, --version" (the font macros with two
// fonts join their arguments, .B and .I put spaces between them), without font changes.
std::string asRead(const std::string& line) {
    std::string text = line;
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(^\.([BIR]{1,2}) (.*)$)"))) {
        const bool joined = m[1].length() == 2;
        std::vector<std::string> words;
        std::string word;
        bool quoted = false;
        bool any = false;
        for (const char ch : m[2].str()) {
            if (ch == '"') {
                quoted = !quoted;
                any = true;
            } else if (ch == ' ' && !quoted) {
                if (any || !word.empty()) {
                    words.push_back(word);
                }
                word.clear();
                any = false;
            } else {
                word += ch;
            }
        }
        if (any || !word.empty()) {
            words.push_back(word);
        }
        text.clear();
        for (std::size_t i = 0; i < words.size(); ++i) {
            text += (i > 0 && !joined ? " " : "") + words[i];
        }
    }
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// The tags of the page: the line after .TP or .TQ.
std::vector<std::string> tags(const std::string& page) {
    std::vector<std::string> out;
    std::istringstream in(page);
    bool next = false;
    for (std::string line; std::getline(in, line);) {
        if (next) {
            out.push_back(asRead(line));
        }
        next = line == ".TP" || line == ".TQ";
    }
    return out;
}

TEST(ManPages, TorvexctlDocumentsEveryCommandAndOption) {
    const std::vector<std::string> pageTags = tags(readFile(kPackaging / "torvexctl.1"));
    const auto tagged = [&](const std::string& start, const std::string& contains) {
        return std::any_of(pageTags.begin(), pageTags.end(), [&](const std::string& t) {
            return t.starts_with(start) && t.find(contains) != std::string::npos;
        });
    };
    for (const cli::Command& c : cli::commandTable()) {
        if (c.name.starts_with("-")) {
            continue; // reached through its option
        }
        const std::string name(c.name);
        const auto space = name.find(' ');
        // "vmouse DIR press|release|click": the verb follows the folder.
        const std::string first = name.substr(0, space);
        const std::string verb = space == std::string::npos ? "" : name.substr(space + 1);
        EXPECT_TRUE(tagged(first == "vmouse" ? first : name, verb)) << name;
        if (c.profileOption || c.operand == cli::Operand::Assignments) {
            EXPECT_TRUE(tagged(name, "[--profile N]")) << name;
        }
        // The flags a command takes stand in its tag: "show [--profile N] [--names] [--json]".
        for (const cli::CommandFlag& f : cli::commandFlags()) {
            if (c.*f.accepted) {
                EXPECT_TRUE(
                    tagged(first == "vmouse" ? first : name, "[" + std::string(f.name) + "]"))
                    << name << " " << f.name;
            }
        }
    }
    for (const cli::GlobalOption& g : cli::globalOptions()) {
        const std::string name(g.name);
        EXPECT_TRUE(g.shortName.empty() ? tagged(name, "")
                                        : tagged(std::string(g.shortName) + ", " + name, ""))
            << name;
    }
    for (const std::string_view o : cli::commandOptions()) {
        EXPECT_TRUE(tagged("", std::string(o))) << o;
    }
    for (const cli::CommandFlag& f : cli::commandFlags()) {
        EXPECT_TRUE(tagged(std::string(f.name), "")) << f.name;
    }
}

} // namespace
} // namespace torvex
