/*
 * Builds the shell completion scripts for torvexctl from the command table, the command groups,
 * the global options and the setting keys. model() gathers these into a Model of space-joined word
 * lists, parts() turns it into quoted words and case or switch branches keyed by mark names, and
 * filled() puts each branch list in place of its @NAME@ mark in a fixed template. bash and zsh
 * first get the table functions and word walk they share, which themselves hold marks, so those
 * parts must be inserted before the model's marks are filled. completionScript() is the only entry
 * point and returns an empty string for a shell it does not know.
 */
#include "cli/completion.h"

#include "cli/command_table.h"
#include "cli/setting_values.h"
#include "macro/macro_record.h"
#include "settings/config_store.h"
#include "settings/mouse_settings.h"
#include "settings/setting_keys.h"

#include <algorithm>
#include <map>
#include <vector>

namespace torvex::cli {
namespace {

// What a script needs to know, taken from the tables. A list of words is one string with a
// space between words; ":file" and ":dir" stand for the shell's own file and folder completion,
// ":assign" for KEY=VALUE words.
struct Row {
    std::string name;      // "show", "macro list"
    std::string options;   // "--profile --json --names"
    std::string operand;   // the words of its operands, or "" for none
    // True only for the Assignments operand; the scripts then keep offering operand words after
    // the first operand, where otherwise they stop once one operand is typed.
    bool repeated = false; // any number of operands (KEY=VALUE...)
};

// A first word that is followed by a verb; `verbs` holds what follows that word in each table
// name, and folderFirst makes the scripts expect a folder word between the group and its verb,
// offering folders there.
struct Group {
    std::string name;
    std::string verbs;
    bool folderFirst = false;
};

// Every list is one space-joined string so that it can be pasted into a script as a single quoted
// word and split again by the shell.
struct Model {
    std::string commands; // the first words
    std::vector<Group> groups;
    std::vector<Row> rows;
    std::string options;                            // the options every command takes
    std::string valued;                             // options whose value is the next word
    // Holds ":dir" for each global option that takes a value, plus the profile numbers and DPI
    // levels set after those.
    std::map<std::string, std::string> optionValue; // what follows --home, --profile, --dpi
    std::string keys;                               // "K0= K1= ..."
    // Only keys whose valueWords are not empty get an entry; for other keys the script's case
    // finds no branch and offers nothing after the '='.
    std::vector<std::pair<std::string, std::string>> keyValues; // key and its value words
};

// Puts one space between words and none at either end; {"a","b"} gives "a b" and an empty list
// gives "".
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& w : words) {
        text += (text.empty() ? "" : " ") + w;
    }
    return text;
}

// Both ends are included: range(1, 3) gives "1 2 3", and first > last gives "".
std::string range(int first, int last) {
    std::vector<std::string> words;
    for (int n = first; n <= last; ++n) {
        words.push_back(std::to_string(n));
    }
    return joined(words);
}

// "macro list" gives "macro"; a name without a space yields npos from find, and substr then takes
// the whole name.
std::string firstWord(std::string_view name) {
    return std::string(name.substr(0, name.find(' ')));
}

// Maps a command's operand kind to the words offered for it; `commands` must already be the joined
// first words, since Topic offers them.
std::string operandWords(const Command& c, const std::string& commands) {
    switch (c.operand) {
    case Operand::None:
        return "";
    case Operand::Topic:
        return commands;
    case Operand::Assignments:
        return ":assign";
    case Operand::File:
        return ":file";
    case Operand::MacroNumber:
        // Macro numbers, like buttons and DPI levels, start at 0, while profiles start at 1.
        return range(0, static_cast<int>(kUserMacroCapacity) - 1);
    case Operand::Button:
    case Operand::ButtonNoDpi:
        return range(0, static_cast<int>(kButtonCount) - 1);
    case Operand::Profile:
        return range(1, kProfileCount);
    case Operand::Shell: {
        const auto shells = completionShells();
        // Copies the shells into a vector of strings so that joined() can take them.
        return joined({shells.begin(), shells.end()});
    }
    }
    // Reached only for an operand value outside the listed cases.
    return "";
}

// Walks the command table three times: for the first words, for each group's verbs, and for one
// Row per command.
Model model() {
    Model m;
    std::vector<std::string> commands;
    for (const Command& c : commandTable()) {
        const std::string first = firstWord(c.name);
        // Names starting with '-' are skipped, and duplicates are dropped while table order is
        // kept, so "macro list" and "macro show" add "macro" once.
        if (!first.starts_with("-") &&
            std::find(commands.begin(), commands.end(), first) == commands.end()) {
            commands.push_back(first);
        }
    }
    m.commands = joined(commands);
    for (const CommandGroup& g : commandGroups()) {
        std::vector<std::string> verbs;
        for (const Command& c : commandTable()) {
            // The length check leaves out an entry named just the group word; substr skips the
            // separating space, so "macro list" in group "macro" gives the verb "list".
            if (firstWord(c.name) == g.name && c.name.size() > g.name.size()) {
                verbs.emplace_back(c.name.substr(g.name.size() + 1));
            }
        }
        m.groups.push_back({std::string(g.name), joined(verbs), g.folderFirst});
    }
    // m.commands was set above, which operandWords needs for Topic operands.
    for (const Command& c : commandTable()) {
        if (c.name.starts_with("-")) {
            continue;
        }
        std::vector<std::string> options;
        // Commands that take KEY=VALUE operands get --profile even without the profileOption flag,
        // and only Button operands get --dpi, so ButtonNoDpi commands do not.
        if (c.profileOption || c.operand == Operand::Assignments) {
            options.emplace_back("--profile");
        }
        if (c.operand == Operand::Button) {
            options.emplace_back("--dpi");
        }
        for (const CommandFlag& f : commandFlags()) {
            // Each CommandFlag holds a pointer to a bool member of Command; the flag is offered
            // for each command whose member is true.
            if (c.*f.accepted) {
                options.emplace_back(f.name);
            }
        }
        // The row holds only this command's own options; the scripts append them to the global
        // options when offering words starting with '-'.
        m.rows.push_back({std::string(c.name), joined(options), operandWords(c, m.commands),
                          c.operand == Operand::Assignments});
    }
    std::vector<std::string> options;
    // --profile and --dpi take the next word as their value, as do globals with a required value;
    // a global with an optional value instead gets a "NAME=" word, since its value can only be
    // attached with '='.
    std::vector<std::string> valued{"--profile", "--dpi"};
    for (const GlobalOption& g : globalOptions()) {
        if (!g.shortName.empty()) {
            options.emplace_back(g.shortName);
        }
        options.emplace_back(g.name);
        if (g.value == OptionValue::Optional) {
            options.push_back(std::string(g.name) + "=");
        }
        if (g.value == OptionValue::Required) {
            valued.emplace_back(g.name);
        }
        if (g.value != OptionValue::None) {
            // Any global that takes a value, required or optional, completes to folders.
            m.optionValue[std::string(g.name)] = ":dir"; // both take a folder
        }
    }
    m.options = joined(options);
    m.valued = joined(valued);
    // Set after the loop, so these override a same-named global entry.
    m.optionValue["--profile"] = range(1, kProfileCount);
    m.optionValue["--dpi"] = range(0, static_cast<int>(kDpiLevelCount) - 1);
    std::vector<std::string> keys;
    // Each key is offered as "NAME="; since such a reply ends in '=', bash adds no space and zsh
    // adds an empty suffix, leaving the cursor ready for the value.
    for (const SettingKey& k : settingKeys()) {
        keys.push_back(std::string(k.name) + "=");
        const auto words = valueWords(k);
        if (!words.empty()) {
            m.keyValues.emplace_back(std::string(k.name), joined(words));
        }
    }
    m.keys = joined(keys);
    return m;
}

// Single quotes for the shells: the words hold no quote, but a name one day might.
std::string quoted(const std::string& text) {
    // A quote closes the quoted text, is escaped, and reopens it: it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char ch : text) {
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return out + "'";
}

// Replaces each @NAME@ of `script` by its text.
std::string filled(std::string script, const std::map<std::string, std::string>& parts) {
    // Marks are handled in the map's key order; after each replacement the search resumes past the
    // inserted text, so a text containing its own mark cannot make the loop run forever.
    for (const auto& [name, text] : parts) {
        const std::string mark = "@" + name + "@";
        for (auto at = script.find(mark); at != std::string::npos; at = script.find(mark, at)) {
            script.replace(at, mark.size(), text);
            at += text.size();
        }
    }
    return script;
}

// The cases of a `case` (bash, zsh) or `switch` (fish) that set the row's variables.
std::string rowCases(const Model& m, bool fish) {
    std::string text;
    for (const Row& r : m.rows) {
        if (fish) {
            text += "        case " + quoted(r.name) + "\n            set opts " +
                    quoted(r.options) + "; set operand " + quoted(r.operand) + "; set repeated " +
                    (r.repeated ? "1" : "0") + "\n";
        } else {
            text += "        " + quoted(r.name) + ") opts=" + quoted(r.options) +
                    " operand=" + quoted(r.operand) + " repeated=" + (r.repeated ? "1" : "0") +
                    " ;;\n";
        }
    }
    return text;
}

// In bash and zsh the branch assigns verbs and folder_first in the calling function's locals
// through dynamic scope; a word matching no group falls to the template's `*) return 1`, and the
// walk then takes it as a command.
std::string groupCases(const Model& m, bool fish) {
    std::string text;
    for (const Group& g : m.groups) {
        if (fish) {
            text += "        case " + quoted(g.name) + "\n            set verbs " +
                    quoted(g.verbs) + "; set folder_first " + (g.folderFirst ? "1" : "0") + "\n";
        } else {
            text += "        " + quoted(g.name) + ") verbs=" + quoted(g.verbs) +
                    " folder_first=" + (g.folderFirst ? "1" : "0") + " ;;\n";
        }
    }
    return text;
}

// Serves both key values and option values; each branch prints the word list, and with no default
// branch an unknown name prints nothing.
std::string valueCases(const std::vector<std::pair<std::string, std::string>>& values, bool fish) {
    std::string text;
    for (const auto& [name, words] : values) {
        text += fish ? "        case " + quoted(name) + "\n            echo " + quoted(words) + "\n"
                     : "        " + quoted(name) + ") echo " + quoted(words) + " ;;\n";
    }
    return text;
}

// optionValue is copied into a vector only so that valueCases can take it like keyValues.
std::map<std::string, std::string> parts(const Model& m, bool fish) {
    std::vector<std::pair<std::string, std::string>> optionValues(m.optionValue.begin(),
                                                                  m.optionValue.end());
    return {{"COMMANDS", quoted(m.commands)},
            {"OPTIONS", quoted(m.options)},
            {"VALUED", quoted(m.valued)},
            {"KEYS", quoted(m.keys)},
            {"ROWS", rowCases(m, fish)},
            {"GROUPS", groupCases(m, fish)},
            {"KEY_VALUES", valueCases(m.keyValues, fish)},
            {"OPTION_VALUES", valueCases(optionValues, fish)}};
}

// Every script walks the words before the cursor the same way: global options anywhere (and
// the value of those that take the next word), the command word, a group's folder and verb,
// then the command's operands; the word at the cursor is completed from where that ends.

// bash and zsh share the table functions and the walk over the words before the cursor.
constexpr std::string_view kShTables = R"script(_torvexctl_row() {
    case $1 in
@ROWS@    esac
}

_torvexctl_group() {
    case $1 in
@GROUPS@        *) return 1 ;;
    esac
}

_torvexctl_key_values() {
    case $1 in
@KEY_VALUES@    esac
}

_torvexctl_option_values() {
    case $1 in
@OPTION_VALUES@    esac
}
)script";

// The body of the loop over the words before the cursor, which leaves stage, cmd, group, expect
// and count set. A word after a valued option is skipped as that option's value; ((folder_first))
// reads the value _torvexctl_group just set; count counts operands, so a command without repeated
// operands is offered words only for its first.
constexpr std::string_view kShWalk = R"script(        if [[ -n $expect ]]; then
            expect=
            continue
        fi
        if [[ $x == -* ]]; then
            [[ " "@VALUED@" " == *" $x "* ]] && expect=$x
            continue
        fi
        case $stage in
            command)
                if _torvexctl_group "$x"; then
                    group=$x
                    stage=verb
                    ((folder_first)) && stage=folder
                else
                    cmd=$x
                    stage=operands
                fi ;;
            folder) stage=verb ;;
            verb) cmd="$group $x" stage=operands ;;
            operands) ((count++)) ;;
        esac
)script";

// bash splits words at '=', so the loop rejoins them into `w`, and cur is the whole typed word
// while `word` is only bash's last piece of it. _torvexctl_reply adds the given prefix to each
// found word and then strips whatever of cur lies before `word`, because bash replaces only that
// piece. Key names are upper-cased with ${x^^} before their values are looked up, so lower-case
// keys still complete.
constexpr std::string_view kBash =
    R"script(# bash completion for torvexctl. Written by `torvexctl completion bash` from its command table.

@SH_TABLES@
# Offers the words of $1 (or files, folders) that start with $2, each after $3. bash took the
# part of the word up to an '=' as words of their own; what it replaces is only the rest.
_torvexctl_reply() {
    local strip=${cur:0:${#cur}-${#word}} x
    local -a found=()
    case $1 in
        :file) mapfile -t found < <(compgen -f -- "$2"); compopt -o filenames 2>/dev/null ;;
        :dir) mapfile -t found < <(compgen -d -- "$2"); compopt -o filenames 2>/dev/null ;;
        *) mapfile -t found < <(compgen -W "$1" -- "$2") ;;
    esac
    COMPREPLY=()
    for x in "${found[@]}"; do
        x=$3$x
        COMPREPLY+=("${x#"$strip"}")
    done
    if [[ ${#COMPREPLY[@]} -gt 0 && $1 != :* && ${COMPREPLY[-1]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
}

_torvexctl() {
    local line=${COMP_LINE:0:COMP_POINT} pos=0 i x gap
    local -a w=()
    # The words as typed: bash splits KEY=VALUE and --option=value at the '='; join them again.
    for ((i = 0; i <= COMP_CWORD; i++)); do
        x=${COMP_WORDS[i]}
        gap=0
        while ((pos < ${#line})) && [[ ${line:pos:1} == [[:space:]] ]]; do
            ((pos++))
            gap=1
        done
        if ((${#w[@]} > 1 && !gap)) && [[ $x == =* || ${w[-1]} == *= ]]; then
            w[-1]+=$x
        else
            w+=("$x")
        fi
        ((pos += ${#x}))
    done
    local cur=${w[-1]} word=${COMP_WORDS[COMP_CWORD]}
    local stage=command group= cmd= expect= count=0 verbs= folder_first=0
    local opts= operand= repeated=0 values
    for x in "${w[@]:1:${#w[@]}-2}"; do
@SH_WALK@    done
    _torvexctl_row "$cmd"
    if [[ -n $expect ]]; then
        _torvexctl_reply "$(_torvexctl_option_values "$expect")" "$cur" ""
    elif [[ $cur == -*=* ]]; then
        values=$(_torvexctl_option_values "${cur%%=*}")
        [[ -n $values ]] && _torvexctl_reply "$values" "${cur#*=}" "${cur%%=*}="
    elif [[ $cur == -* ]]; then
        _torvexctl_reply @OPTIONS@" $opts" "$cur" ""
    elif [[ $stage == command ]]; then
        _torvexctl_reply @COMMANDS@ "$cur" ""
    elif [[ $stage == folder ]]; then
        _torvexctl_reply :dir "$cur" ""
    elif [[ $stage == verb ]]; then
        _torvexctl_reply "$verbs" "$cur" ""
    elif [[ -n $operand ]] && ((repeated || count == 0)); then
        if [[ $operand != :assign ]]; then
            _torvexctl_reply "$operand" "$cur" ""
        elif [[ $cur == *=* ]]; then
            x=${cur%%=*}
            _torvexctl_reply "$(_torvexctl_key_values "${x^^}")" "${cur#*=}" "$x="
        else
            _torvexctl_reply @KEYS@ "$cur" ""
        fi
    else
        COMPREPLY=()
    fi
}

complete -F _torvexctl torvexctl
)script";

// _torvexctl_candidates leaves a triple in `reply`: the words or :file/:dir, whether compset must
// move the text up to '=' into the prefix, and whether to add an empty suffix so no space follows
// KEY= words. At the end, a file loaded as the _torvexctl function completes at once, and
// otherwise it registers itself through compdef.
constexpr std::string_view kZsh = R"script(#compdef torvexctl
# zsh completion for torvexctl. Written by `torvexctl completion zsh` from its command table.

@SH_TABLES@
# Offers the words of $1 (or files, folders) for the word at the cursor, after its prefix up to
# an '=' when $2 is set.
_torvexctl_offer() {
    [[ -n $2 ]] && compset -P '*='
    case $1 in
        :file) _files ;;
        :dir) _files -/ ;;
        *) local -a list=(${=1}); compadd ${3:+-S ''} -- $list ;;
    esac
}

# What the word at the cursor may be, in `reply`: the words (or :file, :dir), whether they
# follow a prefix up to '=', and whether no space goes after them.
_torvexctl_candidates() {
    local cur=${words[CURRENT]} x stage=command group= cmd= expect= count=0 verbs= folder_first=0
    local opts= operand= repeated=0
    for x in ${words[2,CURRENT-1]}; do
@SH_WALK@    done
    _torvexctl_row "$cmd"
    reply=()
    if [[ -n $expect ]]; then
        reply=("$(_torvexctl_option_values $expect)" "" "")
    elif [[ $cur == -*=* ]]; then
        reply=("$(_torvexctl_option_values ${cur%%=*})" 1 "")
    elif [[ $cur == -* ]]; then
        reply=(@OPTIONS@" $opts" "" "")
    elif [[ $stage == command ]]; then
        reply=(@COMMANDS@ "" "")
    elif [[ $stage == folder ]]; then
        reply=(:dir "" "")
    elif [[ $stage == verb ]]; then
        reply=("$verbs" "" "")
    elif [[ -n $operand ]] && ((repeated || count == 0)); then
        if [[ $operand != :assign ]]; then
            reply=("$operand" "" "")
        elif [[ $cur == *=* ]]; then
            reply=("$(_torvexctl_key_values ${(U)cur%%=*})" 1 "")
        else
            reply=(@KEYS@ "" 1)
        fi
    fi
}

_torvexctl() {
    local -a reply
    _torvexctl_candidates
    (( ${#reply} )) && [[ -n $reply[1] ]] && _torvexctl_offer "$reply[1]" "$reply[2]" "$reply[3]"
}

if [[ $funcstack[1] == _torvexctl ]]; then
    _torvexctl "$@"
else
    compdef _torvexctl torvexctl
fi
)script";

// fish's `commandline -opc` does not split at '=', so the words need no rejoining; __torvexctl_row
// and __torvexctl_group hand their results back in global variables that __torvexctl_complete
// reads. `complete -f` turns off fish's own file completion, so files and folders are offered only
// through :file and :dir.
constexpr std::string_view kFish =
    R"script(# fish completion for torvexctl. Written by `torvexctl completion fish` from its command table.

function __torvexctl_row
    set -g __torvexctl_opts ''
    set -g __torvexctl_operand ''
    set -g __torvexctl_repeated 0
    set -l opts ''; set -l operand ''; set -l repeated 0
    switch $argv[1]
@ROWS@    end
    set __torvexctl_opts $opts
    set __torvexctl_operand $operand
    set __torvexctl_repeated $repeated
end

function __torvexctl_group
    set -l verbs ''; set -l folder_first 0
    switch $argv[1]
@GROUPS@        case '*'
            return 1
    end
    set -g __torvexctl_verbs $verbs
    set -g __torvexctl_folder_first $folder_first
end

function __torvexctl_key_values
    switch $argv[1]
@KEY_VALUES@    end
end

function __torvexctl_option_values
    switch $argv[1]
@OPTION_VALUES@    end
end

# Prints the words of $argv[1] (or files, folders) for the word at the cursor, each after
# $argv[2]; fish keeps those that start with what is typed.
function __torvexctl_offer
    test -n "$argv[1]"; or return
    set -l prefix $argv[2]
    set -l rest (string sub -s (math (string length -- "$prefix") + 1) -- (commandline -ct))
    set -l found
    switch $argv[1]
        case :file
            set found (__fish_complete_path "$rest")
        case :dir
            set found (__fish_complete_directories "$rest")
        case '*'
            set found (string split ' ' -- $argv[1])
    end
    for x in $found
        printf '%s%s\n' $prefix $x
    end
end

function __torvexctl_complete
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    set -l stage command; set -l group ''; set -l cmd ''; set -l expect ''; set -l count 0
    for x in $words[2..-1]
        if test -n "$expect"
            set expect ''
            continue
        end
        if string match -q -- '-*' $x
            contains -- $x (string split ' ' -- @VALUED@); and set expect $x
            continue
        end
        switch $stage
            case command
                if __torvexctl_group $x
                    set group $x
                    set stage verb
                    test $__torvexctl_folder_first = 1; and set stage folder
                else
                    set cmd $x
                    set stage operands
                end
            case folder
                set stage verb
            case verb
                set cmd "$group $x"
                set stage operands
            case operands
                set count (math $count + 1)
        end
    end
    __torvexctl_row $cmd
    if test -n "$expect"
        __torvexctl_offer (__torvexctl_option_values $expect) ''
    else if string match -q -- '-*=*' $cur
        set -l option (string split -m 1 '=' -- $cur)[1]
        set -l values (__torvexctl_option_values $option)
        test -n "$values"; and __torvexctl_offer $values "$option="
    else if string match -q -- '-*' $cur
        __torvexctl_offer (string trim -- @OPTIONS@" $__torvexctl_opts") ''
    else if test $stage = command
        __torvexctl_offer @COMMANDS@ ''
    else if test $stage = folder
        __torvexctl_offer :dir ''
    else if test $stage = verb
        __torvexctl_offer $__torvexctl_verbs ''
    else if test -n "$__torvexctl_operand"; and begin; test $__torvexctl_repeated = 1; or test $count = 0; end
        if test "$__torvexctl_operand" != :assign
            __torvexctl_offer $__torvexctl_operand ''
        else if string match -q -- '*=*' $cur
            set -l key (string split -m 1 '=' -- $cur)[1]
            __torvexctl_offer (__torvexctl_key_values (string upper -- $key)) "$key="
        else
            __torvexctl_offer @KEYS@ ''
        end
    end
end

complete -c torvexctl -f -a '(__torvexctl_complete)'
)script";

// A bash or zsh script with the parts the two share put in; their own marks are filled after.
std::string shScript(std::string_view script) {
    // The shared parts go in first because they contain @ROWS@ and the other model marks; filling
    // the model first would leave those marks unfilled in the output.
    return filled(std::string(script),
                  {{"SH_TABLES", std::string(kShTables)}, {"SH_WALK", std::string(kShWalk)}});
}

} // namespace

// The model is rebuilt on each call; bash and zsh both take the `case` branches, and fish takes
// the `switch` ones.
std::string completionScript(std::string_view shell) {
    const Model m = model();
    if (shell == "bash") {
        return filled(shScript(kBash), parts(m, false));
    }
    if (shell == "zsh") {
        return filled(shScript(kZsh), parts(m, false));
    }
    if (shell == "fish") {
        return filled(std::string(kFish), parts(m, true));
    }
    return "";
}

} // namespace torvex::cli
