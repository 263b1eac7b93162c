// The commands of torvexctl as one table: the parser, the help, and the runner read it. A new
// command is one row (and the function it runs).
#pragma once

#include <span>
#include <string_view>

namespace torvex::bus {
class Client;
}

namespace torvex::cli {

struct Context;

// What follows a command's name on the command line.
enum class Operand {
    None,
    Topic,       // help [COMMAND]
    Assignments, // KEY=VALUE... (at least one), mixed with --profile N
    File,        // FILE
    MacroNumber, // N, 0..11
    Button,      // BUTTON (slot 0..6) [--dpi L]
    ButtonNoDpi, // BUTTON (slot 0..6)
};

// How much of the mouse a command needs before it runs.
enum class MouseUse {
    None,
    Created,   // the backend and session, nothing opened (the command looks itself)
    Served,    // the virtual mouse's folder served; the command finds the mouse itself
    Connected, // served and found: no mouse ends the command with exit status 3
};

struct Needs {
    bool userFiles = true; // the settings folder, seeded and readable
    bool profile = false;  // a profile: --profile, else the current one (which must be 1..5)
    bool lock = false;     // the instance lock: only one program drives the mouse
    MouseUse mouse = MouseUse::None;
    bool buttons = false;  // the button threads' hooks over the profile in use
    bool resident = false; // stays until SIGINT/SIGTERM/SIGHUP (through a descriptor) or removal
};

struct Command {
    std::string_view name{};     // "show", "macro list", "vmouse press"
    std::string_view synopsis{}; // its line in the overview ("" when a group's first row has it)
    std::string_view summary{};  // the rest of that line
    std::string_view help{};     // `torvexctl help NAME` (a group shares one)
    Operand operand = Operand::None;
    bool profileOption = false; // accepts --profile N
    Needs needs;
    // Runs before the lock and the mouse are taken: checks and loading that fail on their own.
    int (*prepare)(Context&) = nullptr;
    int (*run)(Context&) = nullptr;
    // The command as the program that drives the mouse carries it out, when one runs on the same
    // settings folder (see remote.h); null: always `run`.
    int (*remote)(Context&, bus::Client&) = nullptr;
};

// A first word that takes a verb after it: "macro list", "vmouse DIR press".
struct CommandGroup {
    std::string_view name;
    std::string_view verbWord; // what the verb is called in messages: "subcommand", "action"
    std::string_view article;  // "a", "an"
    bool folderFirst = false;  // the virtual mouse's folder DIR comes before the verb
};

struct Options;

// How an option before the command takes its value.
enum class OptionValue {
    None,
    Required, // --home DIR or --home=DIR
    Optional, // --virtual-mouse or --virtual-mouse=DIR
};

// An option before the command.
struct GlobalOption {
    std::string_view name{};      // "--home"
    std::string_view shortName{}; // "-h", or ""
    std::string_view synopsis{};  // its place in the overview ("" keeps it out)
    std::string_view help{};      // its lines in the overview, '\n' between them
    OptionValue value = OptionValue::None;
    std::string_view valueWhat{}; // for the message of a missing value: "a folder"
    std::string_view command{};   // the command it stands for ("--help" is `help`)
    void (*set)(Options&, const std::string* value) = nullptr;
};

std::span<const GlobalOption> globalOptions();

// The options that follow a command's name: "--profile", "--dpi".
std::span<const std::string_view> commandOptions();

std::span<const Command> commandTable();
std::span<const CommandGroup> commandGroups();

// The row named `name` ("macro list"), or null.
const Command* findCommand(std::string_view name);

// The group named `name`, or null.
const CommandGroup* findCommandGroup(std::string_view name);

} // namespace torvex::cli
