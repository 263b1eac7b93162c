#include "cli/options.h"

#include "cli/command_table.h"
#include "settings/function_codes.h"
#include "settings/setting_keys.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace torvex::cli {
namespace {

std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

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
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return text;
}

// The button functions as ranges, "0..6, 11..17 or 21..52".
std::string functionCodeRanges() {
    std::vector<std::string> ranges;
    int first = 0;
    int last = 0; // 0, no function, is a valid code
    const auto close = [&] {
        ranges.push_back(std::to_string(first) + ".." + std::to_string(last));
    };
    for (const FunctionCode& f : functionCodes()) {
        if (f.code != last + 1) {
            close();
            first = f.code;
        }
        last = f.code;
    }
    close();
    return listOf(ranges);
}

// Checks one KEY=VALUE of `set` against the settings keys; the error names the argument.
std::optional<std::string> checkAssignment(const std::string& arg,
                                           std::pair<std::string, int>& out) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
        return "expected KEY=VALUE, got '" + arg + "'";
    }
    const std::string key = upper(arg.substr(0, eq));
    const auto value = parseInt(std::string_view(arg).substr(eq + 1));
    if (!value) {
        return "'" + arg + "': the value must be a whole number";
    }
    const SettingKey* rule = findSettingKey(key);
    if (!rule) {
        return "'" + arg + "': unknown key " + key;
    }
    if (!rule->accepts(*value)) {
        return "'" + arg + "': " +
               (rule->functionCode ? std::to_string(*value) + " is not a button function (" +
                                         functionCodeRanges() + ")"
                                   : key + " must be " + std::to_string(rule->min) + ".." +
                                         std::to_string(rule->max));
    }
    out = {key, *value};
    return std::nullopt;
}

// The verbs of a group, for its messages.
std::string verbsOf(std::string_view group) {
    std::vector<std::string> verbs;
    for (const Command& c : commandTable()) {
        if (c.name.size() > group.size() && c.name.starts_with(group) &&
            c.name[group.size()] == ' ') {
            verbs.emplace_back(c.name.substr(group.size() + 1));
        }
    }
    return listOf(verbs);
}

class Parser {
public:
    explicit Parser(std::span<const std::string> args) : args_(args) {}

    ParseResult run() {
        if (auto e = globalOptions()) {
            return *e;
        }
        if (o_.command) { // --help or --version
            return ok();
        }
        if (atEnd()) {
            return fail("no command given");
        }
        const std::string first = args_[pos_++];
        if (wantsHelp()) {
            o_.command = findCommand("help");
            o_.helpTopic = first;
            return ok();
        }
        if (first.find(' ') != std::string::npos) {
            return fail("unknown command '" + first + "'"); // "macro list" is two words
        }
        std::string name = first;
        if (auto e = groupVerb(name)) {
            return fail(*e);
        }
        o_.command = findCommand(name);
        if (!o_.command || name.starts_with("--")) {
            return fail("unknown command '" + first + "'");
        }
        if (auto e = operand(name)) {
            return fail(*e);
        }
        return o_.command->operand == Operand::Assignments ? ok() : finish();
    }

private:
    bool atEnd() const { return pos_ >= args_.size(); }

    // For a group ("macro", "vmouse"), reads its verb (after the folder when the group takes
    // one first) and makes `name` the row's name, "macro list".
    std::optional<std::string> groupVerb(std::string& name) {
        const CommandGroup* group = findCommandGroup(name);
        if (!group) {
            return std::nullopt;
        }
        const std::string first = name;
        if (group->folderFirst) {
            if (auto e = pathArgument("the virtual mouse's folder DIR")) {
                return first + ": " + *e;
            }
        }
        if (atEnd()) {
            return first + " needs " + std::string(group->article) + " " +
                   std::string(group->verbWord) + ": " + verbsOf(first);
        }
        const std::string verb = args_[pos_++];
        name = first + " " + verb;
        if (!findCommand(name)) {
            return "unknown " + first + " " + std::string(group->verbWord) + " '" + verb + "'";
        }
        return std::nullopt;
    }

    // Global options come before the command.
    std::optional<ParseResult> globalOptions() {
        while (!atEnd() && args_[pos_].starts_with("--")) {
            const std::string& a = args_[pos_++];
            const auto eq = a.find('=');
            const std::string_view name = std::string_view(a).substr(0, eq);
            const auto options = cli::globalOptions();
            const auto option = std::find_if(options.begin(), options.end(),
                                             [&](const GlobalOption& g) { return g.name == name; });
            if (option == options.end() ||
                (eq != std::string::npos && option->value == OptionValue::None)) {
                return fail("unknown option " + a);
            }
            if (!option->command.empty()) {
                o_.command = findCommand(option->command);
                return std::nullopt;
            }
            std::optional<std::string> value;
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
            } else if (option->value == OptionValue::Required && !atEnd()) {
                value = args_[pos_++];
            }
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

    bool wantsHelp() const {
        return std::find(args_.begin() + static_cast<std::ptrdiff_t>(pos_), args_.end(),
                         "--help") != args_.end();
    }

    // What follows the command's name; the error is prefixed with the name where the user
    // needs to know which argument of which command.
    std::optional<std::string> operand(const std::string& name) {
        const Command& c = *o_.command;
        switch (c.operand) {
        case Operand::None:
            break;
        case Operand::Topic:
            o_.helpTopic = atEnd() ? "" : args_[pos_++];
            break;
        case Operand::Assignments:
            return assignments();
        case Operand::File:
            if (auto e = pathArgument("FILE")) {
                return name + ": " + *e;
            }
            break;
        case Operand::MacroNumber:
            if (auto e = numberArgument(o_.number, "N", 0, 11)) {
                return name + ": " + *e;
            }
            break;
        case Operand::Button:
        case Operand::ButtonNoDpi:
            return button(name);
        }
        return c.profileOption ? profileOptions() : std::nullopt;
    }

    std::optional<std::string> assignments() {
        while (!atEnd()) {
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

    ParseResult ok() { return {o_, {}}; }
    ParseResult fail(const std::string& e) { return {std::nullopt, e}; }
    ParseResult finish() {
        if (!atEnd()) {
            return fail("unexpected argument '" + args_[pos_] + "'");
        }
        return ok();
    }

    std::optional<std::string> profileOption() {
        ++pos_; // --profile
        if (atEnd()) {
            return "--profile needs a number 1..5";
        }
        const auto n = parseInt(args_[pos_]);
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
        if (atEnd() || args_[pos_].empty() || args_[pos_].starts_with("--")) {
            return std::string("needs ") + what;
        }
        o_.path = args_[pos_++];
        return std::nullopt;
    }

    std::optional<std::string> numberArgument(int& out, const char* what, int min, int max) {
        if (atEnd()) {
            return std::string("needs ") + what;
        }
        const auto n = parseInt(args_[pos_]);
        if (!n || *n < min || *n > max) {
            return std::string(what) + " '" + args_[pos_] + "' must be " + std::to_string(min) +
                   ".." + std::to_string(max);
        }
        ++pos_;
        out = *n;
        return std::nullopt;
    }

    std::span<const std::string> args_;
    std::size_t pos_ = 0;
    Options o_;
};

} // namespace

ParseResult parseCommandLine(std::span<const std::string> args) {
    return Parser(args).run();
}

std::string usageText() {
    std::string text =
        "Usage: torvexctl [--home DIR] [--virtual-mouse[=DIR]] [--trace] [--verbose] COMMAND "
        "[ARGS]\n\nConfigure the TORVEX V3 gaming mouse from the command line.\n\nCommands:\n";
    constexpr std::size_t kColumn = 33;
    for (const Command& c : commandTable()) {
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
        for (const char ch : g.help) {
            line += ch;
            if (ch == '\n') {
                line += indent;
            }
        }
        text += line + '\n';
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
        return !c.help.empty() && (c.name == command ||
                                   (c.name.starts_with(command) && c.name.size() > command.size() &&
                                    c.name[command.size()] == ' '));
    });
    return it != rows.end() && !command.empty() ? std::string(it->help) : usageText();
}

} // namespace torvex::cli
