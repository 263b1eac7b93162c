/*
 * Checks parseCommandLine on whitespace-split lines, where each ParseResult carries either Options
 * or an error text. It covers every command form resolving to its table name, global options
 * before or after the command, --opt=value forms, help and version shortcuts, and the exact
 * wording of errors, including the nearest-name suggestion. One test walks commandTable() and
 * settingKeys() to require that usageText() and helpText() mention every command and every key
 * with its range.
 */
#include "cli/command_table.h"
#include "cli/options.h"
#include "settings/setting_keys.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace torvex::cli {
namespace {

// No quoting and no empty words, so "" yields no words and takes the "no command" path.
std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

ParseResult parse(const std::string& line) {
    return parseCommandLine(split(line));
}

// Multi-word commands report names such as "macro list" or "vmouse press". Every --help form
// resolves to the help command, and --version is itself a command name.
TEST(CliOptions, AcceptsEveryCommandForm) {
    const struct {
        const char* line;
        std::string_view command;
    } cases[] = {
        {"devices", "devices"},
        {"--home /h --virtual-mouse=/v --trace --verbose show --profile 3", "show"},
        {"set K0=1 --profile 2 fire_time=300", "set"},
        {"apply", "apply"},
        {"export out.ini --profile 5", "export"},
        {"import in.ini", "import"},
        {"reset", "reset"},
        {"reset --profile 4", "reset"},
        {"macro list", "macro list"},
        {"macro show 11", "macro show"},
        {"macro export m.dat", "macro export"},
        {"macro import m.dat", "macro import"},
        {"macro play 0", "macro play"},
        {"run", "run"},
        {"vmouse /d press 6 --dpi 3", "vmouse press"},
        {"vmouse /d release 0", "vmouse release"},
        {"vmouse /d click 2", "vmouse click"},
        {"vmouse /d unplug", "vmouse unplug"},
        {"vmouse /d plug", "vmouse plug"},
        {"vmouse /d state", "vmouse state"},
        {"--version", "--version"},
        {"--help", "help"},
        {"apply --help", "help"},
        {"help macro", "help"},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse(c.line);
        ASSERT_TRUE(r.options.has_value()) << c.line << ": " << r.error;
        EXPECT_EQ(r.options->command->name, c.command) << c.line;
    }

    // The lower-case "k3" is stored as "K3". "--virtual-mouse=/v" both sets the flag and records
    // the folder.
    const Options o =
        *parse("--home /h --virtual-mouse=/v set --profile 2 k3=29 FIRE_TIME=8").options;
    EXPECT_EQ(o.home, std::filesystem::path("/h"));
    EXPECT_TRUE(o.virtualMouse);
    EXPECT_EQ(o.virtualMouseDir, std::filesystem::path("/v"));
    EXPECT_EQ(o.profile, 2);
    EXPECT_EQ(o.assignments,
              (std::vector<std::pair<std::string, int>>{{"K3", 29}, {"FIRE_TIME", 8}}));
    // For vmouse the folder comes first, then the action; 6 is the button number and --dpi fills
    // dpi.
    const Options v = *parse("vmouse /d press 6 --dpi 3").options;
    EXPECT_EQ(v.path, std::filesystem::path("/d"));
    EXPECT_EQ(v.number, 6);
    EXPECT_EQ(v.dpi, 3);
    // --help after a command makes that command the help topic.
    EXPECT_EQ(parse("apply --help").options->helpTopic, "apply");
    EXPECT_EQ(parse("--home=/h show").options->home, std::filesystem::path("/h"));
    // Without a value, --virtual-mouse turns the flag on and leaves the folder empty.
    const Options demo = *parse("--virtual-mouse run").options;
    EXPECT_TRUE(demo.virtualMouse);
    EXPECT_FALSE(demo.virtualMouseDir.has_value());
}

// What users of other command-line programs expect: short -h and -V, --opt=value for every
// option, global options after the command as well as before it.
TEST(CliOptions, FollowsTheConventionsOfItsPeers) {
    // -V wins even after a command. After a command, -h or --help takes that command's first word
    // as the topic, so "macro list --help" gives "macro". Fields not given stay empty optionals.
    const struct {
        const char* line;
        std::string_view command;
        std::string topic;
        std::optional<int> profile;
        std::optional<int> dpi;
        std::optional<std::filesystem::path> home;
    } cases[] = {
        {"-h", "help", "", {}, {}, {}},
        {"-V", "--version", "", {}, {}, {}},
        {"show -V", "--version", "", {}, {}, {}},
        {"show -h", "help", "show", {}, {}, {}},
        {"macro list --help", "help", "macro", {}, {}, {}},
        {"--help set", "help", "set", {}, {}, {}},
        {"help", "help", "", {}, {}, {}},
        {"help vmouse", "help", "vmouse", {}, {}, {}},
        {"show --profile=2", "show", "", 2, {}, {}},
        {"export f.ini --profile=5", "export", "", 5, {}, {}},
        {"set --profile=3 K0=1", "set", "", 3, {}, {}},
        {"vmouse /d click 2 --dpi=1", "vmouse click", "", {}, 1, {}},
        {"show --home /h --profile 4", "show", "", 4, {}, "/h"},
        {"show --profile 4 --home=/h", "show", "", 4, {}, "/h"},
        {"set K0=1 --home /h", "set", "", {}, {}, "/h"},
        {"vmouse /d state --home /h", "vmouse state", "", {}, {}, "/h"},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse(c.line);
        ASSERT_TRUE(r.options.has_value()) << c.line << ": " << r.error;
        EXPECT_EQ(r.options->command->name, c.command) << c.line;
        EXPECT_EQ(r.options->helpTopic, c.topic) << c.line;
        EXPECT_EQ(r.options->profile, c.profile) << c.line;
        EXPECT_EQ(r.options->dpi, c.dpi) << c.line;
        EXPECT_EQ(r.options->home, c.home) << c.line;
    }
    // --trace is honoured after the command too, next to other global flags.
    EXPECT_TRUE(parse("show --virtual-mouse --trace --verbose").options->trace);
}

// A mistake names the argument and, for a typo, the nearest command or option of the table;
// a word far from all of them gets no guess.
TEST(CliOptions, SuggestsTheNearestNameForATypo) {
    // Unlike the substring checks elsewhere, the whole error must match. A difference in case only
    // ("SHOW") still earns a suggestion, while "frobnicate" is too far from every name to get one.
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"shwo", "unknown command 'shwo' (did you mean 'show'?)"},
        {"SHOW", "unknown command 'SHOW' (did you mean 'show'?)"},
        {"exprot f", "unknown command 'exprot' (did you mean 'export'?)"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"help nosuch", "help: unknown command 'nosuch'"},
        {"help aply", "help: unknown command 'aply' (did you mean 'apply'?)"},
        {"nosuch --help", "unknown command 'nosuch'"},
        {"--hme /h show", "unknown option --hme (did you mean '--home'?)"},
        {"-x show", "unknown option -x"},
        {"show --profil 2", "unknown option --profil (did you mean '--profile'?)"},
        {"show --vebrose", "unknown option --vebrose (did you mean '--verbose'?)"},
        {"show --profile=", "--profile needs a number 1..5"},
        {"macro lst", "unknown macro subcommand 'lst' (did you mean 'list'?)"},
        {"vmouse /d clik 2", "unknown vmouse action 'clik' (did you mean 'click'?)"},
        {"vmouse /d click 2 --dpi=9", "vmouse click: --dpi level '9' must be 0..3"},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse(c.line);
        EXPECT_FALSE(r.options.has_value()) << c.line;
        EXPECT_EQ(r.error, c.error) << c.line;
    }
}

TEST(CliCommandTable, TheHelpFollowsTheTables) {
    // Every command has its help, reached by its first word, and a line in the overview.
    const std::string overview = usageText();
    for (const Command& c : commandTable()) {
        // Skipped are the "--"-named entries such as --version, and help itself.
        if (c.name.starts_with("--") || c.name == "help") {
            continue;
        }
        // When the name has no space, find gives npos and substr keeps the whole name.
        const std::string first(c.name.substr(0, c.name.find(' ')));
        // Each command must have its own help text rather than the overview, must name "torvexctl
        // <word>", and must have a line of its own in the overview, indented by two spaces.
        EXPECT_NE(helpText(first), overview) << c.name;
        EXPECT_NE(helpText(first).find("torvexctl " + first), std::string::npos) << c.name;
        EXPECT_NE(overview.find("\n  " + first + " "), std::string::npos) << c.name;
    }
    // set's help lists every settings key with its values ("DPI_SET0..3 0..4" for a series).
    std::string setHelp = helpText("set");
    // Newlines become spaces, so a key and its values still match when the help wraps between
    // them.
    std::replace(setHelp.begin(), setHelp.end(), '\n', ' ');
    for (const SettingKey& key : settingKeys()) {
        std::string name(key.name);
        // A series is every key of the same length sharing the stem. DPI_SET0..DPI_SET3 count 4
        // and give "DPI_SET0..3"; the button keys repeat the stem, giving "K0..K6"; a lone
        // MACRO_MODE2 counts 1 and keeps its name.
        if (std::isdigit(static_cast<unsigned char>(name.back()))) {
            const std::string stem = name.substr(0, name.size() - 1);
            const auto series =
                std::count_if(settingKeys().begin(), settingKeys().end(), [&](const SettingKey& k) {
                    return k.name.size() == name.size() && k.name.starts_with(stem);
                });
            // The buttons are named in full: "K0..K6"; MACRO_MODE2 is no series.
            if (series > 1) {
                name = stem + "0.." + (key.functionCode ? stem : "") + std::to_string(series - 1);
            }
        }
        // Button-function keys must be followed by "(button functions"; every other key by its
        // min..max range.
        const std::string values = key.functionCode
                                       ? "(button functions"
                                       : std::to_string(key.min) + ".." + std::to_string(key.max);
        EXPECT_NE(setHelp.find(name + " " + values), std::string::npos) << name;
    }
}

TEST(CliOptions, ErrorsNameTheBadArgument) {
    const struct {
        const char* line;
        const char* mentions;
    } cases[] = {
        {"", "no command"},
        {"frobnicate", "frobnicate"},
        {"--bogus show", "--bogus"},
        {"--home", "--home"},
        {"--home= show", "--home needs a folder"},
        {"--virtual-mouse= show", "--virtual-mouse= needs"},
        {"--trace=1 show", "--trace=1"},
        {"show --profile 6", "--profile 6"},
        {"show --profile x", "--profile x"},
        {"show extra", "extra"},
        {"set", "KEY=VALUE"},
        {"set K7=1", "K7"},
        {"set K0=7", "K0=7"},
        {"set K0=53", "K0=53"},
        {"set DPI_SET0=5", "DPI_SET0"},
        {"set FIRE_TIME=301", "FIRE_TIME"},
        {"set FIRE_TIME=12abc", "FIRE_TIME=12abc"},
        {"set =3", "=3"},
        {"export", "FILE"},
        {"macro", "subcommand"},
        {"macro show 12", "N '12'"},
        {"macro play -1", "N '-1'"},
        {"macro erase", "erase"},
        {"vmouse /d press 7", "BUTTON '7'"},
        {"vmouse /d press 1 --dpi 4", "--dpi level '4'"},
        {"vmouse /d release 1 --dpi 1", "--dpi"},
        {"vmouse /d dance", "dance"},
        {"vmouse", "DIR"},
    };
    // Only a substring is required: each error must at least quote the bad argument or name what
    // is missing.
    for (const auto& c : cases) {
        const ParseResult r = parse(c.line);
        EXPECT_FALSE(r.options.has_value()) << c.line;
        EXPECT_NE(r.error.find(c.mentions), std::string::npos) << c.line << " -> " << r.error;
    }
}

} // namespace
} // namespace torvex::cli
