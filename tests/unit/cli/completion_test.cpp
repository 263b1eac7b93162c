// The completion scripts as the shells run them: the files the build wrote (the ones that are
// installed), loaded into a real bash, zsh and fish.
#include "settings/function_codes.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace torvex {
namespace {
namespace fs = std::filesystem;
using test_support::Finished;
using test_support::Process;

// Every test loads its script from this folder under the build tree: "torvexctl" for bash,
// "_torvexctl" for zsh and "torvexctl.fish" for fish. TORVEX_BINARY_DIR must be defined when this
// file is compiled.
const fs::path kScripts = fs::path(TORVEX_BINARY_DIR) / "completions";

// Splits at '\n' with getline. A final newline adds no empty element, but empty lines in the
// middle stay: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Exact, case-sensitive match by linear search; order and duplicates do not matter.
bool has(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// POSIX `command -v` exits 0 only when the program can be found. The tests use this to skip a
// shell that is absent instead of failing.
bool installed(const std::string& program, const fs::path& scratch) {
    return Process("sh", {"-c", "command -v " + program}, scratch).wait().status == 0;
}

// One word per entry of functionCodes(), in table order, each with `prefix` put in front. Bash and
// zsh are compared in this order; the fish test sorts both sides first.
std::vector<std::string> functionWords(const std::string& prefix) {
    std::vector<std::string> words;
    for (const FunctionCode& f : functionCodes()) {
        words.push_back(prefix + functionArgument(f));
    }
    return words;
}

// Each test gets its own temporary folder, which is also the working directory of every process it
// starts.
class Completion : public ::testing::Test {
protected:
    // What bash's completion function offers for `line`, given the words bash splits it into
    // (it splits at '=': "K5=" is "K5" "="). The replies replace the last of those words.
    std::vector<std::string> bash(const std::string& line, std::vector<std::string> words) {
        // Inside bash -c, "bash" becomes $0, the script path $1 and the line $2. The script is
        // sourced, and a failure there exits 9. COMP_POINT is set to the length of the line, so
        // the cursor is at its end. After `shift 2` the remaining arguments are exactly
        // COMP_WORDS, and the last one is the word being completed.
        std::vector<std::string> args{
            "-c",
            "source \"$1\" || exit 9; COMP_LINE=$2 COMP_POINT=${#2}; shift 2; COMP_WORDS=(\"$@\");"
            " COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _torvexctl; printf '%s\\n' "
            "\"${COMPREPLY[@]}\"",
            "bash", (kScripts / "torvexctl").string(), line};
        // The words come after the line, so they arrive as $3 and on and end up in COMP_WORDS.
        args.insert(args.end(), words.begin(), words.end());
        const Finished f = Process("bash", args, dir_).wait();
        // A status of 9 means the script could not be sourced; the output is still parsed, so the
        // case comparisons report as well.
        EXPECT_EQ(f.status, 0) << line << ": " << f.err;
        auto replies = lines(f.out);
        // With an empty COMPREPLY, printf '%s\n' still prints one empty line. Dropping empty lines
        // turns "no replies" into an empty vector.
        replies.erase(std::remove(replies.begin(), replies.end(), ""), replies.end());
        return replies;
    }

    // dir_ is initialised from tmp_, so tmp_ must stay declared before it.
    test_support::TempDir tmp_{"torvex-completion"};
    const fs::path dir_ = tmp_.path();
};

TEST_F(Completion, BashOffersCommandsOptionsKeysAndValuesFromTheTables) {
    // These give path completion something real to match: the vmouse and --home cases expect the
    // folder, and the import case expects the file.
    fs::create_directories(dir_ / "vm-folder");
    std::ofstream(dir_ / "profile.ini") << "";
    // The trailing '/' lets cases type absolute paths, such as d + "vm-f" completing to d +
    // "vm-folder".
    const std::string d = dir_.string() + "/";
    const struct {
        std::string line;
        std::vector<std::string> words;
        std::vector<std::string> exactly; // empty: see `includes`
        std::vector<std::string> includes{};
    } cases[] = {
        {"torvexctl sh", {"torvexctl", "sh"}, {"show"}},
        {"torvexctl ma", {"torvexctl", "ma"}, {"macro"}},
        {"torvexctl --home /h fu", {"torvexctl", "--home", "/h", "fu"}, {"functions"}},
        {"torvexctl macro s", {"torvexctl", "macro", "s"}, {"show"}},
        {"torvexctl vmouse /v cl", {"torvexctl", "vmouse", "/v", "cl"}, {"click"}},
        {"torvexctl vmouse " + d + "vm-f", {"torvexctl", "vmouse", d + "vm-f"}, {d + "vm-folder"}},
        {"torvexctl set K5=fo", {"torvexctl", "set", "K5", "=", "fo"}, {"forward"}},
        {"torvexctl set k5=play", {"torvexctl", "set", "k5", "=", "play"}, {"play-pause"}},
        // Right after '=' bash completes the "=" itself.
        {"torvexctl set DPI_SET0=",
         {"torvexctl", "set", "DPI_SET0", "="},
         {"=800", "=1200", "=1600", "=2400", "=3200"}},
        {"torvexctl set K0=1 FI", {"torvexctl", "set", "K0", "=", "1", "FI"}, {"FIRE_TIME="}},
        {"torvexctl set LED_STATUS=",
         {"torvexctl", "set", "LED_STATUS", "="},
         {"=0", "=1", "=2", "=3"}},
        {"torvexctl set FIRE_TIME=", {"torvexctl", "set", "FIRE_TIME", "="}, {}},
        {"torvexctl show --pro", {"torvexctl", "show", "--pro"}, {"--profile"}},
        {"torvexctl show --profile ",
         {"torvexctl", "show", "--profile", ""},
         {"1", "2", "3", "4", "5"}},
        {"torvexctl show --profile=4", {"torvexctl", "show", "--profile", "=", "4"}, {"4"}},
        {"torvexctl show --", {"torvexctl", "show", "--"}, {}, {"--json", "--names", "--home"}},
        {"torvexctl devices --n", {"torvexctl", "devices", "--n"}, {}}, // devices takes no --names
        {"torvexctl --home=" + d + "vm", {"torvexctl", "--home", "=", d + "vm"}, {d + "vm-folder"}},
        {"torvexctl import " + d + "pro", {"torvexctl", "import", d + "pro"}, {d + "profile.ini"}},
        {"torvexctl profile ", {"torvexctl", "profile", ""}, {"1", "2", "3", "4", "5"}},
        {"torvexctl profile 2 ", {"torvexctl", "profile", "2", ""}, {}},
        {"torvexctl completion ", {"torvexctl", "completion", ""}, {"bash", "zsh", "fish"}},
        {"torvexctl help pr", {"torvexctl", "help", "pr"}, {"profile"}},
    };
    // When `includes` is empty, `exactly` must match in full, so an empty `exactly` means bash
    // must offer nothing, as for "FIRE_TIME=" or "profile 2 ". Otherwise only the listed words
    // must be present.
    for (const auto& c : cases) {
        const auto replies = bash(c.line, c.words);
        if (c.includes.empty()) {
            EXPECT_EQ(replies, c.exactly) << c.line;
        }
        for (const auto& word : c.includes) {
            EXPECT_TRUE(has(replies, word)) << c.line << ": " << word;
        }
    }
    // Every function of the table, in the form set takes, and nothing else.
    EXPECT_EQ(bash("torvexctl set K5=", {"torvexctl", "set", "K5", "="}), functionWords("="));
    // Only the count is checked, so adding or removing a settings key changes the 23 here.
    EXPECT_EQ(bash("torvexctl set K5= ", {"torvexctl", "set", "K5", "=", ""}).size(), 23u)
        << "after a space, the keys again";
}

// The real thing: an interactive bash and zsh on a terminal, TAB pressed, the line run.
// `torvexctl` is a shell function there that prints its arguments.
TEST_F(Completion, BashAndZshCompleteAtARealPrompt) {
    // The driver needs Python's pty module to give the shell a real terminal.
    if (!installed("python3", dir_)) {
        GTEST_SKIP() << "python3 drives the terminal";
    }
    // The driver forks a pty and starts the shell interactively without rc files. It runs the
    // setup line, types each line plus TAB, then Enter, and prints everything the terminal shows.
    // Each settle() reads until 0.3 s pass quietly or 10 s have gone by.
    const fs::path driver = dir_ / "drive.py";
    std::ofstream(driver) << R"(
import os, pty, select, sys, time
shell, setup, lines = sys.argv[1], sys.argv[2], sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.environ["TERM"] = "dumb"
    os.execvp(shell, [shell, "--norc", "--noprofile", "-i"] if shell == "bash" else [shell, "-f", "-i"])
def settle(wait=0.3):
    out = b""
    end = time.time() + 10
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], wait)
        if not ready:
            break
        try:
            out += os.read(fd, 4096)
        except OSError:
            break
    return out
settle()
os.write(fd, setup.encode() + b"\n")
os.write(fd, b"torvexctl() { printf RAN; printf '<%s>' \"$@\"; echo; }\n")
settle()
# Input is taken in order, so a slow machine only makes output late: all of it is kept.
for typed in lines:
    os.write(fd, typed.encode() + b"\t")
    sys.stdout.write(settle().decode(errors="replace"))
    os.write(fd, b"\n")
    sys.stdout.write(settle().decode(errors="replace"))
os.write(fd, b"exit\n")
sys.stdout.write(settle(2).decode(errors="replace"))
)";
    // Each line is left unfinished. TAB must complete it to the form shown at the same index of
    // `ran`: "torvexctl set K5=forw" becomes "K5=forward", and the stub function then prints
    // "RAN<set><K5=forward>".
    const std::vector<std::string> typed{"torvexctl sh", "torvexctl set K5=forw",
                                         "torvexctl macro pl",
                                         "torvexctl set --profile=3 dpi_set0=32"};
    // Each entry is searched for anywhere in the captured output, in no particular order.
    const std::vector<std::string> ran{"RAN<show>", "RAN<set><K5=forward>", "RAN<macro><play>",
                                       "RAN<set><--profile=3><dpi_set0=3200>"};
    // Bash sources the script directly. zsh puts kScripts in front of fpath and runs compinit with
    // its dump file in the temporary folder, so nothing is written to the user's home.
    const struct {
        std::string shell;
        std::string setup;
    } shells[] = {
        {"bash", "source '" + (kScripts / "torvexctl").string() + "'"},
        // As a session loads it: compinit finds the file in fpath.
        {"zsh", "fpath=('" + kScripts.string() +
                    "' $fpath); autoload -U compinit; compinit -u -d '" +
                    (dir_ / "zcompdump").string() + "'"},
    };
    for (const auto& s : shells) {
        if (!installed(s.shell, dir_)) {
            continue; // zsh is optional
        }
        std::vector<std::string> args{driver.string(), s.shell, s.setup};
        args.insert(args.end(), typed.begin(), typed.end());
        // The 60 s limit leaves room for several settle() calls, each of which may wait up to 10
        // s.
        const Finished f = Process("python3", args, dir_).wait(std::chrono::seconds(60));
        // ASSERT stops the whole test at the first shell that fails to run the driver.
        ASSERT_EQ(f.status, 0) << s.shell << ": " << f.err;
        for (const auto& r : ran) {
            EXPECT_NE(f.out.find(r), std::string::npos) << s.shell << ": " << r << " in\n" << f.out;
        }
    }
}

TEST_F(Completion, FishCompletesFromTheSameTables) {
    if (!installed("fish", dir_)) {
        GTEST_SKIP() << "fish is not installed";
    }
    const std::string script = (kScripts / "torvexctl.fish").string();
    // `fish -n` only parses the script, so a syntax error is reported here rather than as wrong
    // completions below.
    ASSERT_EQ(Process("fish", {"-n", script}, dir_).wait().status, 0);
    // The script is sourced and then `complete -C` prints the candidates for the line, one per
    // line. Anything on stderr fails the case.
    const auto complete = [&](const std::string& line) {
        const Finished f =
            Process("fish", {"-c", "source $argv[1]; complete -C $argv[2]", script, line}, dir_)
                .wait();
        EXPECT_EQ(f.err, "") << line;
        return lines(f.out);
    };
    EXPECT_EQ(complete("torvexctl sh"), (std::vector<std::string>{"show"}));
    // Unlike bash, fish offers the whole token, so the key and '=' stay in front of the function
    // name.
    EXPECT_EQ(complete("torvexctl set K5=fo"), (std::vector<std::string>{"K5=forward"}));
    // fish sorts what it offers.
    auto all = functionWords("K5=");
    // Both lists are sorted, so only the set of words is compared.
    auto offered = complete("torvexctl set K5=");
    std::sort(all.begin(), all.end());
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, all);
    // "/tmp" fills the DIR operand; "p" then matches exactly the two actions plug and press.
    EXPECT_EQ(complete("torvexctl vmouse /tmp p"), (std::vector<std::string>{"plug", "press"}));
    EXPECT_TRUE(has(complete("torvexctl show --"), "--json"));
}

TEST_F(Completion, ZshLoadsItAndOffersFromTheSameTables) {
    if (!installed("zsh", dir_)) {
        GTEST_SKIP() << "zsh is not installed";
    }
    const std::string script = (kScripts / "_torvexctl").string();
    // `zsh -n` only parses the file, so a syntax error is caught before the function is called.
    ASSERT_EQ(Process("zsh", {"-n", script}, dir_).wait().status, 0);
    // Loaded as a session loads it (compinit, then the file from fpath), the function is bound
    // to the command; the words it offers for a line come from _torvexctl_candidates.
    const auto offered = [&](std::vector<std::string> words) {
        // $1 is kScripts and $2 is the dump file. Exit 8 means compinit failed; exit 7 means
        // compinit did not bind torvexctl to _torvexctl. words and CURRENT are set as zsh
        // completion sets them. ${=reply[1]} splits the first reply element at whitespace, so the
        // candidates are printed one per line.
        std::vector<std::string> args{
            "-f",
            "-c",
            "fpath=(\"$1\" $fpath); autoload -U compinit && compinit -u -d \"$2\" || exit 8;"
            " [[ $_comps[torvexctl] == _torvexctl ]] || exit 7; source \"$1/_torvexctl\";"
            " shift 2; words=(\"$@\"); CURRENT=$#words; _torvexctl_candidates;"
            " print -rl -- ${=reply[1]}",
            "zsh",
            kScripts.string(),
            (dir_ / "zcompdump").string()};
        args.insert(args.end(), words.begin(), words.end());
        const Finished f = Process("zsh", args, dir_).wait();
        EXPECT_EQ(f.status, 0) << f.err;
        return lines(f.out);
    };
    EXPECT_TRUE(has(offered({"torvexctl", "sh"}), "show"));
    // For "K5=fo" the candidates are neither narrowed by "fo" nor prefixed with "K5=": the whole
    // function list comes back, in table order.
    EXPECT_EQ(offered({"torvexctl", "set", "K5=fo"}), functionWords(""));
    // The subcommands must come in exactly this order.
    EXPECT_EQ(offered({"torvexctl", "macro", ""}),
              (std::vector<std::string>{"list", "show", "export", "import", "play"}));
    EXPECT_EQ(offered({"torvexctl", "show", "--profile", ""}),
              (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

} // namespace
} // namespace torvex
