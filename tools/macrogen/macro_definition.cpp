/*
 * Turns a line-based macro definition text into a MacroDefinition, and writes a finished macro
 * table to disk. Parser walks the text line by line and keeps the table being built, whether a
 * table line was seen, whether a macro is open, and the line number for errors. Each line either
 * sets the table kind, adds an output path, opens or closes a macro, or appends key events to the
 * open macro. The first failing line stops parsing. writeFreshMacroFile saves a table through a
 * sibling ".new" file that is then renamed over the target.
 */
#include "macrogen/macro_definition.h"

#include "common/utf16.h"
#include "macro/key_codes.h"
#include "macro/macro_file.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace torvex::macrogen {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF lines parse like LF ones; an
// all-blank input gives an empty view.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Any run of spaces and tabs counts as one separator: "  a  b " gives "a" and "b". The views point
// into the input and live only as long as it does.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        s = trim(s);
        if (s.empty()) {
            return out;
        }
        const auto end = s.find_first_of(" \t");
        out.push_back(s.substr(0, end));
        if (end == std::string_view::npos) {
            return out;
        }
        s.remove_prefix(end);
    }
}

// The whole string must be a decimal number, with the optional leading minus that std::from_chars
// allows. "12x", "+3", " 7", "" and values too large for long all give nothing.
std::optional<long> parseNumber(std::string_view s) {
    long value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// "250ms" -> 250 (0..65535); anything else -> nothing.
std::optional<std::uint16_t> parseDelay(std::string_view s) {
    // At least one character must come before "ms", so "ms" alone is refused. "-5ms" parses to -5
    // and then fails the range check.
    if (s.size() < 3 || !s.ends_with("ms")) {
        return std::nullopt;
    }
    const auto value = parseNumber(s.substr(0, s.size() - 2));
    if (!value || *value < 0 || *value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

std::optional<std::uint8_t> parseKey(std::string_view s) {
    // A '#' followed by a number names a key by its code: "#57" gives 57. "#300" and "#x" fail
    // here instead of falling back to a name lookup, while a lone "#" is looked up as a name.
    if (s.size() > 1 && s.front() == '#') {
        const auto value = parseNumber(s.substr(1));
        if (value && *value >= 0 && *value <= 255) {
            return static_cast<std::uint8_t>(*value);
        }
        return std::nullopt;
    }
    // The key names " ' " and the others with blanks cannot be written as one word; these
    // spellings stand for them.
    if (s == "'") {
        return eventCodeForKeyName(" ' ");
    }
    return eventCodeForKeyName(s);
}

struct Keystroke {
    std::uint8_t code;
    bool shift;
};

// The US-layout key for an ASCII character.
std::optional<Keystroke> keystrokeFor(char c) {
    // Letters share one run of codes in alphabetical order, and shift tells the cases apart: 'c'
    // gives 4 + 2 = 6 unshifted, and 'C' gives 6 shifted.
    if (c >= 'a' && c <= 'z') {
        return Keystroke{static_cast<std::uint8_t>(4 + (c - 'a')), false};
    }
    if (c >= 'A' && c <= 'Z') {
        return Keystroke{static_cast<std::uint8_t>(4 + (c - 'A')), true};
    }
    // '1' to '9' are consecutive, so '5' gives 30 + 4 = 34; '0' is not in this run and comes from
    // the table below.
    if (c >= '1' && c <= '9') {
        return Keystroke{static_cast<std::uint8_t>(30 + (c - '1')), false};
    }
    struct Entry {
        char c;
        std::uint8_t code;
        bool shift;
    };
    static constexpr Entry kOthers[] = {
        {'0', 39, false},  {' ', 44, false}, {'-', 45, false}, {'_', 45, true},  {'=', 46, false},
        {'+', 46, true},   {'[', 47, false}, {']', 48, false}, {';', 51, false}, {':', 51, true},
        {'\'', 52, false}, {'"', 52, true},  {',', 54, false}, {'.', 55, false}, {'/', 56, false},
        {'?', 56, true},   {'!', 30, true},  {'@', 31, true},  {'#', 32, true},  {'(', 38, true},
        {')', 39, true},
    };
    // Any character missing from this table, such as a tab or a non-ASCII byte, gives nothing, and
    // the caller then rejects the whole type line.
    for (const Entry& e : kOthers) {
        if (e.c == c) {
            return Keystroke{e.code, e.shift};
        }
    }
    return std::nullopt;
}

constexpr std::uint8_t kLeftShift = 225;

class Parser {
public:
    ParseResult run(std::string_view text) {
        std::size_t pos = 0;
        // The bound is <= so that a last line without a newline is still parsed. A text ending in
        // a newline adds one empty line, which parseLine accepts. Blank and comment lines count
        // toward line_ too.
        while (pos <= text.size()) {
            auto end = text.find('\n', pos);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            ++line_;
            if (!parseLine(text.substr(pos, end - pos))) {
                // The error reads "N: message", with N the 1-based number of the failing line; no
                // later line is read.
                return {std::nullopt, std::to_string(line_) + ": " + error_};
            }
            pos = end + 1;
        }
        // An unclosed macro is reported with the number of the last line read.
        if (inMacro_) {
            return {std::nullopt, std::to_string(line_) + ": macro without end"};
        }
        if (!tableGiven_) {
            return {std::nullopt, "no table line (user or fixed)"};
        }
        return {std::move(def_), {}};
    }

private:
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // Valid only once a macro line has raised count to at least 1. Every caller is reached only
    // while a macro is open or right after that increment.
    MacroRecord& record() {
        return def_.table.records[static_cast<std::size_t>(def_.table.count - 1)];
    }

    bool addEvent(std::uint8_t code, std::uint8_t action, std::uint16_t delay) {
        MacroRecord& r = record();
        // The cap is checked before writing, so eventCount never goes past kMaxMacroEvents.
        if (r.eventCount >= kMaxMacroEvents) {
            return fail("a macro holds at most 254 events");
        }
        r.events[r.eventCount] = {code, action};
        // Each event carries its own pause, which a later wait line may overwrite.
        r.setDelay(r.eventCount, delay);
        ++r.eventCount;
        return true;
    }

    // Splits "KEY... [Nms]" into keys and the pause.
    bool keysAndDelay(const std::vector<std::string_view>& w, std::size_t first,
                      std::vector<std::uint8_t>& keys, std::uint16_t& delay) {
        delay = kDefaultEventDelay;
        std::size_t last = w.size();
        // Only the last word is tried as a pause; a word that looks like a pause anywhere else is
        // looked up as a key name.
        if (last > first) {
            if (const auto d = parseDelay(w[last - 1])) {
                delay = *d;
                --last;
            }
        }
        for (std::size_t i = first; i < last; ++i) {
            const auto code = parseKey(w[i]);
            if (!code) {
                return fail("unknown key name '" + std::string(w[i]) + "'");
            }
            keys.push_back(*code);
        }
        // A line holding only a pause, such as "press 100ms", fails here.
        if (keys.empty()) {
            return fail("a key name is missing");
        }
        return true;
    }

    bool parseLine(std::string_view raw) {
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') {
            return true;
        }
        const auto w = words(line);
        // The line is trimmed and non-empty, so there is at least one word and cmd starts at the
        // line's first character. rest keeps the inner spacing after cmd, which macro names and
        // type text need.
        const std::string_view cmd = w.front();
        const std::string_view rest = trim(line.substr(cmd.size()));

        if (cmd == "table") {
            if (tableGiven_ || def_.table.count > 0) {
                return fail("the table is given once, before the macros");
            }
            if (rest == "user" || rest == "fixed") {
                def_.table =
                    MacroTable(rest == "user" ? MacroTableKind::User : MacroTableKind::Fixed);
                tableGiven_ = true;
                return true;
            }
            return fail("table is 'user' or 'fixed'");
        }
        if (cmd == "output") {
            const std::filesystem::path out(std::string{rest});
            // Rejects empty paths, absolute paths and any ".." component, so "a/../b" fails as
            // well as "../b". Each output line adds one path.
            if (rest.empty() || out.is_absolute() ||
                std::find(out.begin(), out.end(), "..") != out.end()) {
                return fail("output is a path inside the data folder");
            }
            def_.outputs.push_back(out);
            return true;
        }
        if (cmd == "macro") {
            if (!tableGiven_) {
                return fail("the table line comes first");
            }
            if (inMacro_) {
                return fail("the previous macro has no end");
            }
            // Checked before the name, so a full table fails even when the name is valid.
            if (static_cast<std::size_t>(def_.table.count) >= def_.table.capacity()) {
                return fail("the table holds at most " + std::to_string(def_.table.capacity()) +
                            " macros");
            }
            const std::u16string name = utf8ToUtf16(rest);
            // A name that fitMacroName would shorten is refused instead of being cut.
            if (name.empty() || fitMacroName(name).size() != name.size()) {
                return fail("a macro name has 1 to 19 UTF-16 code units");
            }
            // findMacroByName returns count when nothing matches, so any other result means a
            // duplicate name.
            if (findMacroByName(def_.table, name) != def_.table.count) {
                return fail("a macro of this name exists already");
            }
            // count rises first so that record() points at the new slot. The slot then starts from
            // MacroRecord's defaults, with a repeat count of 1 until a repeat line changes it.
            ++def_.table.count;
            record() = MacroRecord{};
            record().setName(name);
            record().setRepeatCount(1);
            inMacro_ = true;
            return true;
        }
        // Every command below needs an open macro.
        if (!inMacro_) {
            return fail("'" + std::string(cmd) + "' outside a macro");
        }
        if (cmd == "end") {
            if (w.size() != 1) {
                return fail("end takes nothing");
            }
            inMacro_ = false;
            return true;
        }
        if (cmd == "repeat") {
            const auto n = w.size() == 2 ? parseNumber(w[1]) : std::nullopt;
            if (!n || *n < 1 || *n > 65535) {
                return fail("repeat takes a count of 1 to 65535");
            }
            // Sets repeatMode to 1 as well as the count; a later repeat line overwrites both.
            record().repeatMode = 1;
            record().setRepeatCount(static_cast<std::uint16_t>(*n));
            return true;
        }
        if (cmd == "wait") {
            const auto d = w.size() == 2 ? parseDelay(w[1]) : std::nullopt;
            if (!d) {
                return fail("wait takes a pause such as 500ms");
            }
            // wait replaces the pause of the event before it. After "press A", the line "wait
            // 500ms" changes the pause of A's up event to 500.
            if (record().eventCount == 0) {
                return fail("wait follows an event");
            }
            record().setDelay(record().eventCount - 1u, *d);
            return true;
        }
        if (cmd == "type") {
            if (rest.empty()) {
                return fail("type needs text");
            }
            // The text is typed one character at a time, inner spaces included: "type Hi yo" gives
            // a shifted H, then i, a space, y and o.
            for (const char c : rest) {
                const auto k = keystrokeFor(c);
                if (!k) {
                    return fail(std::string("cannot type '") + c + "'");
                }
                // A shifted character gives four events (shift down, key down, key up, shift up)
                // and an unshifted one gives two, all with the default pause. If the cap is
                // reached partway, the line fails and run returns no definition, so partial events
                // never leave the parser.
                if ((k->shift && !addEvent(kLeftShift, kActionDown, kDefaultEventDelay)) ||
                    !addEvent(k->code, kActionDown, kDefaultEventDelay) ||
                    !addEvent(k->code, kActionUp, kDefaultEventDelay) ||
                    (k->shift && !addEvent(kLeftShift, kActionUp, kDefaultEventDelay))) {
                    return false;
                }
            }
            return true;
        }
        if (cmd == "down" || cmd == "up" || cmd == "press" || cmd == "combo") {
            std::vector<std::uint8_t> keys;
            std::uint16_t delay = 0;
            if (!keysAndDelay(w, 1, keys, delay)) {
                return false;
            }
            if (cmd != "combo" && keys.size() != 1) {
                return fail(std::string(cmd) + " takes one key");
            }
            // down and up add one event each, and press runs as a combo of one key.
            if (cmd == "down" || cmd == "up") {
                return addEvent(keys[0], cmd == "down" ? kActionDown : kActionUp, delay);
            }
            // Keys go down in the order written and come up in reverse, each with the line's
            // pause: "combo A B 50ms" gives A down, B down, B up, A up, all at 50.
            for (const std::uint8_t k : keys) {
                if (!addEvent(k, kActionDown, delay)) {
                    return false;
                }
            }
            for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
                if (!addEvent(*it, kActionUp, delay)) {
                    return false;
                }
            }
            return true;
        }
        return fail("unknown line '" + std::string(cmd) + "'");
    }

    MacroDefinition def_;
    bool tableGiven_ = false;
    bool inMacro_ = false;
    int line_ = 0;
    std::string error_;
};

} // namespace

// A fresh Parser for each call, because a Parser's state is never reset.
ParseResult parseMacroDefinition(std::string_view text) {
    return Parser{}.run(text);
}

ParseResult parseMacroDefinitionFile(const std::filesystem::path& file) {
    // Read in binary so the bytes reach the parser unchanged; trim removes the carriage returns
    // left at line ends.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {std::nullopt, "cannot read " + file.string()};
    }
    std::ostringstream text;
    text << in.rdbuf();
    ParseResult result = parseMacroDefinition(text.str());
    if (!result.definition) {
        // Gives "path:N: message"; errors without a line number come out as "path:message".
        result.error = file.string() + ":" + result.error;
    }
    return result;
}

bool writeFreshMacroFile(const std::filesystem::path& file, const MacroTable& table,
                         std::string* error) {
    std::error_code ec;
    // A bare file name has no parent, and then no folder is created.
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) {
            if (error) {
                *error = "cannot create " + file.parent_path().string() + ": " + ec.message();
            }
            return false;
        }
    }
    // The table is written to the target's name with ".new" appended and then renamed over the
    // target, so the target is either left as it was or replaced by a complete file. A stale .new
    // is removed first, and a failed one is removed afterwards.
    std::filesystem::path fresh = file;
    fresh += ".new";
    std::filesystem::remove(fresh, ec);
    if (!saveMacroFile(fresh, table, error)) {
        std::filesystem::remove(fresh, ec);
        return false;
    }
    std::filesystem::rename(fresh, file, ec);
    if (ec) {
        if (error) {
            *error = "cannot replace " + file.string() + ": " + ec.message();
        }
        std::filesystem::remove(fresh, ec);
        return false;
    }
    return true;
}

} // namespace torvex::macrogen
