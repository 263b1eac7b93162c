/*
 * Parses torvexctl's arguments into Options in two passes. The first pass takes the global options
 * and the --json/--names flags out of the list, wherever they stand, and leaves everything else in
 * rest_. The second pass walks rest_ as the command word, a group's verb, the row's operand and
 * any trailing --profile. Each step returns an error string instead of printing, which is what
 * lets parseCommandLine be tested without output. The suggestion lists, the usage text and each
 * command's help are all built from the command table and the global options.
 */
#include "cli/options.h"

#include "cli/command_table.h"
#include "cli/setting_values.h"
#include "cli/suggest.h"
#include "common/leading_int.h"
#include "settings/setting_keys.h"

#include <algorithm>
#include <cctype>

namespace torvex::cli {
namespace {

// Keys are looked up in upper case, so `set dpi=2` finds the same key as `set DPI=2`. Passing
// toupper the byte as an unsigned char keeps it defined for bytes above 127.
std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// "a, b or c".
std::string listOf(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Trace for {"a","b","c"}: i=0 adds "a", i=1 adds ", b", i=2 adds " or c", giving "a, b or
        // c". A single word comes back alone, and an empty list gives "".
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return text;
}

// Checks one KEY=VALUE of `set` against the settings keys and turns a name given for the value
// into its number; the error names the argument.
std::optional<std::string> checkAssignment(const std::string& arg,
                                           std::pair<std::string, int>& out) {
    const auto eq = arg.find('=');
    // An '=' at position 0 means there is no key, so "=3" is refused just as "dpi" with no '=' is.
    if (eq == std::string::npos || eq == 0) {
        return "expected KEY=VALUE, got '" + arg + "'";
    }
    const std::string key = upper(arg.substr(0, eq));
    const SettingKey* rule = findSettingKey(key);
    if (!rule) {
        return "'" + arg + "': unknown key " + key;
    }
    // Only the text after the first '=' is parsed, so "x=1=2" hands "1=2" to parseSettingValue.
    // That function also decides what an empty value after '=' means.
    const SettingValue value = parseSettingValue(*rule, std::string_view(arg).substr(eq + 1));
    if (!value.value) {
        return "'" + arg + "': " + value.error;
    }
    // The key is stored upper-cased, so later code sees one spelling whatever case the user typed.
    out = {key, *value.value};
    return std::nullopt;
}

// The first words of the commands: "show", "macro", "vmouse", "help".
std::vector<std::string> commandWords() {
    std::vector<std::string> words;
    for (const Command& c : commandTable()) {
        // A row's first word is its name up to the first space: "macro list" gives "macro". Each
        // word is kept once, and rows whose name starts with '-' are left out.
        std::string word(c.name.substr(0, c.name.find(' ')));
        if (!word.starts_with("-") && std::find(words.begin(), words.end(), word) == words.end()) {
            words.push_back(word);
        }
    }
    return words;
}

// Everything an unknown option is compared with for a suggestion: the global options by long name,
// the commands' own options, and the flags.
std::vector<std::string> optionNames() {
    std::vector<std::string> names;
    for (const GlobalOption& g : globalOptions()) {
        names.emplace_back(g.name);
    }
    for (const std::string_view o : commandOptions()) {
        names.emplace_back(o);
    }
    for (const CommandFlag& f : commandFlags()) {
        names.emplace_back(f.name);
    }
    return names;
}

std::vector<std::string> verbList(std::string_view group) {
    std::vector<std::string> verbs;
    for (const Command& c : commandTable()) {
        // The space test keeps a row named, for example, "macrox" out of the "macro" group. Row
        // "macro list" under group "macro" yields "list".
        if (c.name.size() > group.size() && c.name.starts_with(group) &&
            c.name[group.size()] == ' ') {
            verbs.emplace_back(c.name.substr(group.size() + 1));
        }
    }
    return verbs;
}

// The verbs of a group, for its messages.
std::string verbsOf(std::string_view group) {
    return listOf(verbList(group));
}

// A topic of `help`: a command, or the first word of one.
bool isHelpTopic(const std::string& topic) {
    const auto words = commandWords();
    // An empty topic stands for the overview and is always accepted.
    return topic.empty() || std::find(words.begin(), words.end(), topic) != words.end();
}

// One-shot parser: run() fills o_, and the order of its steps matters. globalOptions must fill
// rest_ before args_ points at it, and pos_ only moves forward through args_.
class Parser {
public:
    explicit Parser(std::span<const std::string> args) : all_(args) {}

    ParseResult run() {
        // Global options may stand anywhere; what is left is the command and its arguments.
        if (auto e = globalOptions()) {
            return *e;
        }
        // args_ is a view of rest_. rest_ is not changed after this point, so the view stays valid
        // for the rest of the parse.
        args_ = rest_;
        // --help or --version became the command. Only the first leftover word is read as the help
        // topic, and any words after it are ignored because finish() is not called: "--help macro
        // list" asks for "macro".
        if (o_.command) { // --help or --version
            if (o_.command->operand == Operand::Topic) {
                o_.helpTopic = atEnd() ? "" : args_[pos_];
                if (!isHelpTopic(o_.helpTopic)) {
                    return unknownCommand(o_.helpTopic);
                }
            }
            return ok();
        }
        if (atEnd()) {
            return fail("no command given");
        }
        const std::string first = args_[pos_++];
        if (first.starts_with("-")) {
            return fail("unknown option " + first + suggestion(first, optionNames()));
        }
        // A single argument containing a space, such as "macro list" in quotes, is refused here.
        // Row names contain spaces, so findCommand would otherwise match it.
        if (first.find(' ') != std::string::npos) {
            return fail("unknown command '" + first + "'"); // "macro list" is two words
        }
        std::string name = first;
        // For a group word, groupVerb consumes the verb and turns `name` into the two-word row
        // name. For any other word it leaves `name` as it is.
        if (auto e = groupVerb(name)) {
            return fail(*e);
        }
        o_.command = findCommand(name);
        if (!o_.command) {
            return unknownCommand(first);
        }
        if (auto e = operand(name)) {
            return fail(*e);
        }
        // Flags are only checked once the row is known, because the row's `accepted` member says
        // which flags it takes. So `torvexctl --json show` and `torvexctl show --json` give the
        // same result.
        for (const CommandFlag* flag : flags_) {
            if (!(o_.command->*flag->accepted)) {
                return fail(name + " takes no " + std::string(flag->name));
            }
            o_.*flag->set = true;
        }
        // The Assignments operand consumes every argument up to the end, so there is nothing left
        // for finish() to check.
        return o_.command->operand == Operand::Assignments ? ok() : finish();
    }

private:
    ParseResult unknownCommand(const std::string& word) {
        return fail("unknown command '" + word + "'" + suggestion(word, commandWords()));
    }

    bool atEnd() const { return pos_ >= args_.size(); }

    // For a group ("macro", "vmouse"), reads its verb (after the folder when the group takes
    // one first) and makes `name` the row's name, "macro list".
    std::optional<std::string> groupVerb(std::string& name) {
        // A word that is not a group returns nullopt and leaves `name` unchanged for findCommand
        // to judge.
        const CommandGroup* group = findCommandGroup(name);
        if (!group) {
            return std::nullopt;
        }
        const std::string first = name;
        // A group marked folderFirst takes its folder before the verb, stored in o_.path, so the
        // form is "GROUP DIR VERB".
        if (group->folderFirst) {
            if (auto e = pathArgument("the virtual mouse's folder DIR")) {
                return first + ": " + *e;
            }
        }
        // The message names the group, the row's article and verb word, and the list of valid
        // verbs from verbsOf.
        if (atEnd()) {
            return first + " needs " + std::string(group->article) + " " +
                   std::string(group->verbWord) + ": " + verbsOf(first);
        }
        const std::string verb = args_[pos_++];
        name = first + " " + verb;
        if (!findCommand(name)) {
            return "unknown " + first + " " + std::string(group->verbWord) + " '" + verb + "'" +
                   suggestion(verb, verbList(first));
        }
        return std::nullopt;
    }

    // Takes the global options out of the arguments, wherever they stand, and keeps the rest
    // in rest_ with the command's own "--profile=N" split into "--profile N". The first of
    // --help and --version, before or after the command, becomes the command.
    std::optional<ParseResult> globalOptions() {
        const auto options = cli::globalOptions();
        // A single pass over all_, in which `i` may skip one extra argument when a Required option
        // takes the next word as its value.
        for (std::size_t i = 0; i < all_.size(); ++i) {
            const std::string& a = all_[i];
            // Plain words, and "-" on its own, are arguments for the command rather than options.
            if (!a.starts_with("-") || a == "-") {
                rest_.push_back(a);
                continue;
            }
            const auto eq = a.find('=');
            // `name` is the part before '=', or the whole argument when there is no '='.
            const std::string_view name = std::string_view(a).substr(0, eq);
            const auto option = std::find_if(options.begin(), options.end(), [&](const auto& g) {
                return g.name == name || (!g.shortName.empty() && g.shortName == name);
            });
            const auto flags = commandFlags();
            const auto flag = std::find_if(flags.begin(), flags.end(),
                                           [&](const CommandFlag& f) { return f.name == name; });
            // Flags are matched before global options, and a flag written with "=value" is an
            // error.
            if (flag != flags.end()) {
                if (eq != std::string::npos) {
                    return fail(std::string(name) + " takes no value");
                }
                flags_.push_back(&*flag);
                continue;
            }
            // Any option that is not global is left for the command. Only its own options written
            // with '=' are split: "--profile=3" becomes "--profile" and "3". Other unknown options
            // stay as written so finish() can report them.
            if (option == options.end()) {
                const auto own = commandOptions();
                if (eq != std::string::npos &&
                    std::find(own.begin(), own.end(), name) != own.end()) {
                    rest_.emplace_back(name);
                    rest_.push_back(a.substr(eq + 1));
                } else {
                    rest_.push_back(a);
                }
                continue;
            }
            // An option that takes no value but was written with '=' is reported as unknown, with
            // the whole argument quoted.
            if (eq != std::string::npos && option->value == OptionValue::None) {
                return fail("unknown option " + a);
            }
            // Options that stand for a command set o_.command only if none is set yet, so the
            // first of --help and --version wins.
            if (!option->command.empty()) {
                if (!o_.command) {
                    o_.command = findCommand(option->command);
                }
                continue;
            }
            std::optional<std::string> value;
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
            } else if (option->value == OptionValue::Required && i + 1 < all_.size()) {
                value = all_[++i];
            }
            // With a value, an empty value is refused. Without one, only a Required option is
            // refused. So "--virtual-mouse" passes nullptr to set, "--virtual-mouse=" is an error,
            // and "--home" as the last argument is an error.
            if (value ? value->empty() : option->value == OptionValue::Required) {
                // "--virtual-mouse= needs a folder": the option without = needs nothing.
                return fail(std::string(name) +
                            (option->value == OptionValue::Optional ? "=" : "") + " needs " +
                            std::string(option->valueWhat));
            }
            option->set(o_, value ? &*value : nullptr);
        }
        return std::nullopt;
    }

    // What follows the command's name; the error is prefixed with the name where the user
    // needs to know which argument of which command.
    std::optional<std::string> operand(const std::string& name) {
        const Command& c = *o_.command;
        switch (c.operand) {
        case Operand::None:
            break;
        case Operand::Topic:
            // The help row takes an optional topic. An empty topic stands for the overview.
            o_.helpTopic = atEnd() ? "" : args_[pos_++];
            if (!isHelpTopic(o_.helpTopic)) {
                return "help: unknown command '" + o_.helpTopic + "'" +
                       suggestion(o_.helpTopic, commandWords());
            }
            break;
        case Operand::Assignments:
            return assignments();
        case Operand::File:
            if (auto e = pathArgument("FILE")) {
                return name + ": " + *e;
            }
            break;
        case Operand::MacroNumber:
            // Macro numbers are 0..11, stored in o_.number.
            if (auto e = numberArgument(o_.number, "N", 0, 11)) {
                return name + ": " + *e;
            }
            break;
        case Operand::Button:
        case Operand::ButtonNoDpi:
            return button(name);
        case Operand::Profile:
            // The profile number is optional and is read only when the next word does not start
            // with '-'. operandGiven separates "profile 3" from a bare "profile". A later
            // --profile, read by profileOptions for rows that allow it, overwrites the same field.
            if (!atEnd() && !args_[pos_].starts_with("-")) {
                int profile = 0;
                if (auto e = numberArgument(profile, "N", 1, 5)) {
                    return name + ": " + *e;
                }
                o_.profile = profile;
                o_.operandGiven = true;
            }
            break;
        case Operand::Shell:
            return shell(name);
        }
        // The cases that return above (Assignments, Button, ButtonNoDpi, Shell) never reach this
        // point, so only the other rows take trailing --profile options.
        return c.profileOption ? profileOptions() : std::nullopt;
    }

    std::optional<std::string> assignments() {
        while (!atEnd()) {
            // --profile may stand among the KEY=VALUE pairs. Any other word is handed to
            // checkAssignment, so a stray word fails as a bad assignment.
            if (args_[pos_] == "--profile") {
                if (auto e = profileOption()) {
                    return e;
                }
                continue;
            }
            std::pair<std::string, int> assignment;
            if (auto e = checkAssignment(args_[pos_++], assignment)) {
                return e;
            }
            o_.assignments.push_back(assignment);
        }
        if (o_.assignments.empty()) {
            return "set needs at least one KEY=VALUE";
        }
        return std::nullopt;
    }

    std::optional<std::string> button(const std::string& name) {
        // BUTTON is 0..6, followed by an optional "--dpi LEVEL" in 0..3. A ButtonNoDpi row
        // consumes the --dpi and then refuses it.
        if (auto e = numberArgument(o_.number, "BUTTON", 0, 6)) {
            return name + ": " + *e;
        }
        if (!atEnd() && args_[pos_] == "--dpi") {
            ++pos_;
            if (o_.command->operand == Operand::ButtonNoDpi) {
                return name + " takes no --dpi";
            }
            int level = 0;
            if (auto e = numberArgument(level, "--dpi level", 0, 3)) {
                return name + ": " + *e;
            }
            o_.dpi = level;
        }
        return std::nullopt;
    }

    std::optional<std::string> shell(const std::string& name) {
        const auto shells = completionShells();
        std::vector<std::string> known(shells.begin(), shells.end());
        if (atEnd()) {
            // Example of the message when no shell is given: "NAME needs a shell: " followed by
            // the shells listed in the "a, b or c" form.
            return name + " needs a shell: " + listOf(known);
        }
        const std::string& word = args_[pos_++];
        if (std::find(known.begin(), known.end(), word) == known.end()) {
            return name + ": unknown shell '" + word + "'" + suggestion(word, known) + "; " +
                   listOf(known);
        }
        o_.shell = word;
        return std::nullopt;
    }

    ParseResult ok() { return {o_, {}}; }
    ParseResult fail(const std::string& e) { return {std::nullopt, e}; }
    ParseResult finish() {
        // Only the first leftover argument is reported: as an unknown option with a suggestion
        // when it starts with '-', otherwise as unexpected.
        if (!atEnd()) {
            const std::string& a = args_[pos_];
            if (a.starts_with("-")) {
                return fail("unknown option " + a + suggestion(a, optionNames()));
            }
            return fail("unexpected argument '" + a + "'");
        }
        return ok();
    }

    std::optional<std::string> profileOption() {
        ++pos_; // --profile
        // An empty argument after --profile counts the same as a missing one.
        if (atEnd() || args_[pos_].empty()) {
            return "--profile needs a number 1..5";
        }
        // Each --profile overwrites o_.profile, so with several the last one wins.
        const auto n = wholeInt(args_[pos_]);
        if (!n || *n < 1 || *n > 5) {
            return "--profile " + args_[pos_] + ": the profile must be 1..5";
        }
        ++pos_;
        o_.profile = *n;
        return std::nullopt;
    }

    std::optional<std::string> profileOptions() {
        while (!atEnd() && args_[pos_] == "--profile") {
            if (auto e = profileOption()) {
                return e;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> pathArgument(const char* what) {
        // A FILE or DIR may not be empty or start with "--". Words like "-" or "-x" are still
        // accepted as paths.
        if (atEnd() || args_[pos_].empty() || args_[pos_].starts_with("--")) {
            return std::string("needs ") + what;
        }
        o_.path = args_[pos_++];
        return std::nullopt;
    }

    // On failure pos_ does not move and `out` is left unchanged. `what` names the argument in the
    // message, such as "N '12' must be 0..11".
    std::optional<std::string> numberArgument(int& out, const char* what, int min, int max) {
        if (atEnd()) {
            return std::string("needs ") + what;
        }
        const auto n = wholeInt(args_[pos_]);
        if (!n || *n < min || *n > max) {
            return std::string(what) + " '" + args_[pos_] + "' must be " + std::to_string(min) +
                   ".." + std::to_string(max);
        }
        ++pos_;
        out = *n;
        return std::nullopt;
    }

    // all_ is the caller's argument list, which must outlive the parser. args_ views rest_ from
    // run() on, and pos_ is the next unread index in args_.
    std::span<const std::string> all_;
    std::vector<std::string> rest_;
    std::vector<const CommandFlag*> flags_; // --json and --names, wherever they stood
    std::span<const std::string> args_;
    std::size_t pos_ = 0;
    Options o_;
};

} // namespace

// A fresh Parser is used for each call, because its state is only meant to be walked once.
ParseResult parseCommandLine(std::span<const std::string> args) {
    return Parser(args).run();
}

std::string usageText() {
    std::string text =
        "Usage: torvexctl [--home DIR] [--virtual-mouse[=DIR]] [--trace] [--verbose] COMMAND "
        "[ARGS]\n\nConfigure the TORVEX V3 gaming mouse from the command line.\n\nCommands:\n";
    // Summaries start at column 35 (two spaces of indent plus 33). A synopsis of 33 or more
    // characters gets a single space instead: with 40 characters the line is resized to 43.
    constexpr std::size_t kColumn = 33;
    for (const Command& c : commandTable()) {
        // Rows without a synopsis are left out of the overview.
        if (c.synopsis.empty()) {
            continue;
        }
        std::string line = "  " + std::string(c.synopsis);
        if (!c.summary.empty()) {
            line.resize(2 + std::max(kColumn, c.synopsis.size() + 1), ' ');
            line += c.summary;
        }
        text += line + '\n';
    }
    text += "\nOptions:\n";
    constexpr std::size_t kOptionColumn = 25;
    const std::string indent(2 + kOptionColumn, ' ');
    for (const GlobalOption& g : globalOptions()) {
        if (g.synopsis.empty()) {
            continue;
        }
        std::string line = "  " + std::string(g.synopsis);
        line.resize(2 + std::max(kOptionColumn, g.synopsis.size() + 1), ' ');
        // A multi-line help text continues each line after the 27-space indent, so it lines up
        // under its first line.
        for (const char ch : g.help) {
            line += ch;
            if (ch == '\n') {
                line += indent;
            }
        }
        text += line + '\n';
    }
    // The commands that take --json, "show, devices, ... or vmouse state".
    std::vector<std::string> json;
    for (const Command& c : commandTable()) {
        if (c.jsonOption) {
            json.emplace_back(c.name);
        }
    }
    std::string sentence = "With --json,";
    for (std::size_t i = 0; i < json.size(); ++i) {
        // The last two commands are joined with " and " here, unlike listOf's " or ".
        sentence += (i == 0 ? " " : i + 1 == json.size() ? " and " : ", ") + json[i];
    }
    sentence += " print one JSON object instead of text.";
    // Wrapped as the rest of the text is, at 92 columns.
    text += '\n';
    std::size_t lineStart = text.size();
    // Each piece is the next word together with the space in front of it; the first piece, "With",
    // has none because the search starts at at+1. When a piece would push the line past 92
    // characters, a newline is added first and the piece's leading space is skipped. lineStart
    // begins after the '\n' added above, so only the sentence's own text is counted.
    for (std::size_t at = 0; at < sentence.size();) {
        const std::size_t space = std::min(sentence.find(' ', at + 1), sentence.size());
        if (text.size() - lineStart + (space - at) > 92) {
            text += '\n';
            lineStart = text.size();
            ++at; // the space that became the line break
        }
        text += sentence.substr(at, space - at);
        at = space;
    }
    return text + R"(
Without --profile a command works on the current profile ([Init] CurConfig of config.ini).
Exit status: 0 done, 1 failed (the message says why), 2 bad arguments, 3 no mouse found,
4 another torvex program is driving the mouse, 5 the mouse is there but this user may not
open its /dev/hidraw node (see the udev rule 70-torvex.rules).
)";
}

std::string helpText(const std::string& command) {
    const auto rows = commandTable();
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const Command& c) {
        // The first row that has help and matches either the exact name or a group word followed
        // by a space is chosen. So "macro" gives the help of the first "macro ..." row that has
        // help.
        return !c.help.empty() && (c.name == command ||
                                   (c.name.starts_with(command) && c.name.size() > command.size() &&
                                    c.name[command.size()] == ' '));
    });
    // An empty or unknown topic gives the overview.
    return it != rows.end() && !command.empty() ? std::string(it->help) : usageText();
}

} // namespace torvex::cli
