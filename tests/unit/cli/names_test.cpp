// torvexctl's words for values and its per-command options: function names and DPI values in
// `set`, --json and --names, `profile [N]` and `completion SHELL` as the parser takes them.
#include "cli/command_table.h"
#include "cli/options.h"
#include "cli/setting_values.h"
#include "settings/setting_keys.h"

#include <gtest/gtest.h>
#include <sstream>

namespace torvex::cli {
namespace {

// Splitting with >> allows no quoting. "K5=" stays a single word, and no empty word can arise.
ParseResult parse(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return parseCommandLine(words);
}

// Names and DPI values become the numbers stored, before anything else sees them.
TEST(CliNames, SetTakesNamesAndDpiValuesAsTheirNumbers) {
    // Both the key and the value are matched case-insensitively. Names accept '-', '_' or
    // CamelCase: "play-pause", "PlayPause". DPI values map to steps: 800 gives 0, 2400 gives 3,
    // 3200 gives 4. A number 0..4 is kept as a step.
    const struct {
        const char* assignment;
        const char* key;
        int value;
    } cases[] = {
        {"K5=forward", "K5", 4},
        {"k5=FORWARD", "K5", 4},
        {"K0=Left-click", "K0", 1},
        {"K0=left_click", "K0", 1},
        {"K3=play-pause", "K3", 29},
        {"K3=PlayPause", "K3", 29},
        {"K6=macro-12", "K6", 52},
        {"K6=macro-1", "K6", 41},
        {"K2=17", "K2", 17},
        {"K2=0", "K2", 0},
        {"DPI_SET0=800", "DPI_SET0", 0},
        {"dpi_set3=3200", "DPI_SET3", 4},
        {"DPI_SET1=2400", "DPI_SET1", 3},
        {"DPI_SET2=4", "DPI_SET2", 4}, // a step stays a step
        {"DPI_SET2=0", "DPI_SET2", 0},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse(std::string("set ") + c.assignment);
        ASSERT_TRUE(r.options) << c.assignment << ": " << r.error;
        ASSERT_EQ(r.options->assignments.size(), 1u);
        // The stored key is the table's upper-case name; "dpi_set3" is stored as "DPI_SET3".
        EXPECT_EQ(r.options->assignments[0], (std::pair<std::string, int>{c.key, c.value}))
            << c.assignment;
    }
}

// Each error must contain every listed piece. For a near miss such as "forwrd" that means the bad
// assignment, the nearest name, the valid names and a pointer to `torvexctl functions`.
TEST(CliNames, UnknownNamesAndValuesAreRefusedWithWhatIsValid) {
    const struct {
        const char* assignment;
        std::vector<const char*> mentions;
    } cases[] = {
        {"K5=forwrd",
         {"'K5=forwrd'", "did you mean 'forward'", "left-click", "macro-12",
          "torvexctl functions"}},
        {"K5=macro-13", {"unknown button function 'macro-13'", "play-pause"}},
        {"K5=", {"unknown button function ''", "forward"}},
        {"K5=前进", {"unknown button function '前进'"}},
        {"DPI_SET0=900", {"DPI_SET0 must be a step 0..4 or a DPI value 800, 1200", "3200"}},
        {"DPI_SET0=5", {"DPI_SET0 must be"}},
        {"DPI_SET0=fast", {"DPI_SET0 must be"}},
        {"DPI_LEVEL=800", {"DPI_LEVEL must be 0..3"}}, // a level is not a DPI step
        {"FIRE_TIME=forward", {"whole number"}},
    };
    // Each refusal yields no options at all, so nothing half-parsed reaches a command.
    for (const auto& c : cases) {
        const ParseResult r = parse(std::string("set ") + c.assignment);
        EXPECT_FALSE(r.options) << c.assignment;
        for (const char* m : c.mentions) {
            EXPECT_NE(r.error.find(m), std::string::npos) << c.assignment << " -> " << r.error;
        }
    }
}

// Keys without named values give an empty meaning (DPI_LEVEL, FIRE_TIME). Numbers outside the
// tables give "not a function" or "not a step".
TEST(CliNames, MeaningsShownBesideTheNumbers) {
    const struct {
        const char* key;
        int value;
        const char* meaning;
    } cases[] = {
        {"K0", 1, "Left click"},        {"K5", 16, "DPI down"},     {"K1", 0, "no function"},
        {"K1", 7, "not a function"},    {"DPI_SET0", 0, "800 dpi"}, {"DPI_SET3", 4, "3200 dpi"},
        {"DPI_SET1", 44, "not a step"}, {"DPI_LEVEL", 2, ""},       {"FIRE_TIME", 50, ""},
    };
    for (const auto& c : cases) {
        // findSettingKey is dereferenced unchecked, so every key in the cases must exist in the
        // table.
        EXPECT_EQ(valueMeaning(*findSettingKey(c.key), c.value), c.meaning) << c.key << c.value;
    }
}

// --json and --names stand anywhere after the program name, but only for the commands that
// take them; profile takes an optional N that turns it into sending the profile.
TEST(CliNames, FlagsAndTheNewOperands) {
    // operandGiven is true only for `profile N`; "show --profile 2" sets profile to 2 but leaves
    // it false.
    const struct {
        const char* line;
        std::string_view command;
        bool json;
        bool names;
        std::optional<int> profile;
        bool operandGiven;
    } cases[] = {
        {"show --json", "show", true, false, {}, false},
        {"--json show --profile 2", "show", true, false, 2, false},
        {"show --names --profile=3", "show", false, true, 3, false},
        {"devices --json", "devices", true, false, {}, false},
        {"macro list --json", "macro list", true, false, {}, false},
        {"macro show 3 --json", "macro show", true, false, {}, false},
        {"vmouse /d state --json", "vmouse state", true, false, {}, false},
        {"functions --json", "functions", true, false, {}, false},
        {"profile", "profile", false, false, {}, false},
        {"profile --json", "profile", true, false, {}, false},
        {"profile 4", "profile", false, false, 4, true},
        {"profile 5 --json", "profile", true, false, 5, true},
        {"completion zsh", "completion", false, false, {}, false},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse(c.line);
        ASSERT_TRUE(r.options) << c.line << ": " << r.error;
        EXPECT_EQ(r.options->command->name, c.command) << c.line;
        EXPECT_EQ(r.options->json, c.json) << c.line;
        EXPECT_EQ(r.options->names, c.names) << c.line;
        EXPECT_EQ(r.options->profile, c.profile) << c.line;
        EXPECT_EQ(r.options->operandGiven, c.operandGiven) << c.line;
    }
    // profile N sends the profile: it needs the lock and the mouse, plain profile only the files.
    const Options send = *parse("profile 2").options;
    // neededBy reads the options as well as the command, so the same command needs different
    // things depending on operandGiven.
    EXPECT_TRUE(neededBy(*send.command, send).lock);
    EXPECT_EQ(neededBy(*send.command, send).mouse, MouseUse::Connected);
    const Options print = *parse("profile").options;
    EXPECT_FALSE(neededBy(*print.command, print).lock);
    EXPECT_EQ(neededBy(*print.command, print).mouse, MouseUse::None);
    // The shell name is stored as typed.
    EXPECT_EQ(parse("completion fish").options->shell, "fish");

    const struct {
        const char* line;
        const char* error;
    } refused[] = {
        {"set K0=1 --json", "set takes no --json"},
        {"devices --names", "devices takes no --names"},
        {"macro play 1 --json", "macro play takes no --json"},
        {"show --json=yes", "--json takes no value"},
        {"show --jsn", "unknown option --jsn (did you mean '--json'?)"},
        {"profile 0", "profile: N '0' must be 1..5"},
        {"profile 2 3", "unexpected argument '3'"},
        {"completion", "completion needs a shell: bash, zsh or fish"},
        {"completion tcsh", "completion: unknown shell 'tcsh'"},
        {"completion bsh", "(did you mean 'bash'?)"},
    };
    // Only a substring of the error is required, so extra text around it does not fail the case.
    for (const auto& c : refused) {
        const ParseResult r = parse(c.line);
        EXPECT_FALSE(r.options) << c.line;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.line << " -> " << r.error;
    }
}

} // namespace
} // namespace torvex::cli
