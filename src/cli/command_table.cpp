/*
 * Holds the fixed tables that torvexctl's parser and help read: the commands, the global options,
 * the option words a command may take, and the command groups. All of them are constexpr arrays in
 * an unnamed namespace, reached only as spans or through the two lookups. A command is found by
 * its full name, so a grouped command is "macro play" with its space. The --version and --help
 * options point at command entries by name instead of setting an option. Each command entry states
 * its Needs and its local run function, and some entries also name a remote function.
 */
#include "cli/command_table.h"

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/remote.h"

#include <algorithm>
#include <array>

namespace torvex::cli {
namespace {

constexpr std::string_view kMacroHelp =
    "Usage: torvexctl macro list | show N | export FILE | import FILE | play N\n\n"
    "  list         the macros of the interface language, one a line\n"
    "  show N       macro N (0..11) as the macro page lists its events\n"
    "  export FILE  write all macros to FILE (.dat)\n"
    "  import FILE  replace the macros with those of FILE and save them\n"
    "  play N       play macro N through the mouse once, as a button press would\n";

// All six vmouse entries share this text; it gives --dpi only to press and click, which is why
// release takes Operand::ButtonNoDpi.
constexpr std::string_view kVmouseHelp =
    "Usage: torvexctl vmouse DIR press|release|click BUTTON [--dpi L] | unplug | plug | "
    "state\n\nDrives a virtual mouse served by another torvex program started with\n"
    "--virtual-mouse=DIR. BUTTON is the button slot 0..6; --dpi sets the level (0..3)\nthe "
    "press reports. state prints the decoded device state as JSON.\n";

// What the commands need, by kind.
constexpr Needs kNothing{.userFiles = false};
// kFiles leaves every field of Needs at its default; kNothing differs by setting userFiles false
// and is used by the vmouse entries, help and --version.
constexpr Needs kFiles{};
// Adds only the profile flag; show, set, export and import use it.
constexpr Needs kProfile{.profile = true};
// Used only by devices; apply, macro play and run ask for MouseUse::Connected and reset for
// MouseUse::Served, each written out in place together with lock.
constexpr Needs kMouseCreated{.mouse = MouseUse::Created};

// findCommand searches these entries front to back, and every name is unique. Only the first entry
// of the macro and vmouse groups carries a synopsis, written for the whole group; the others carry
// only the shared help. Entries with a remote function (set, apply, import, reset, macro import,
// macro play, reload) match Client calls of bus_service.h: changeKeys, applyProfile,
// importProfile, restoreFactory, importMacros, playMacro and reload. Both macro play and run have
// a prepare function as well as run.
constexpr std::array kCommands{
    Command{.name = "devices",
            .synopsis = "devices",
            .summary = "HID interfaces seen; the mouse's collections and report lengths",
            .help = "Usage: torvexctl devices\n\nLists every HID interface with its vendor and "
                    "product id, usage page, usage and report lengths,\nmarks the mouse's "
                    "collections, and says which pointer-settings backend is in use.\n",
            .needs = kMouseCreated,
            .run = devices},
    Command{.name = "show",
            .synopsis = "show [--profile N]",
            .summary = "a profile's keys in file order, one KEY=VALUE a line",
            .help = "Usage: torvexctl show [--profile N]\n\nPrints the profile's keys in "
                    "the order they are written, one KEY=VALUE a line.\n",
            .profileOption = true,
            .needs = kProfile,
            .run = show},
    Command{.name = "set",
            .synopsis = "set [--profile N] KEY=VALUE...",
            .summary = "change keys of a profile and save them",
            .help = "Usage: torvexctl set [--profile N] KEY=VALUE...\n\nChanges keys of a profile "
                    "in config.ini. Keys: K0..K6 (button functions 0..6, 11..17,\n21..52), "
                    "DPI_LEVEL 0..3, WHEEL_STATUS 0..1, MACRO_MODE2 0..1, DPI_SET0..3 0..4,\n"
                    "DPI_SET_EN0..3 0..1, LED_STATUS 0..3, DPI_SPEED 0..9, WHEEL_SPEED 0..9, "
                    "USB_SPEED 0..255,\nFIRE_TIME 0..300. The result must keep a button on left "
                    "click (1), at least one DPI\nlevel enabled, and DPI_LEVEL on an enabled "
                    "level; otherwise nothing is written.\nA profile that already breaks one of "
                    "them still takes changes that break nothing more,\nwith a warning. Nothing "
                    "is sent to the mouse: use apply.\n",
            .operand = Operand::Assignments,
            .needs = kProfile,
            .run = set,
            .remote = remoteSet},
    Command{.name = "apply",
            .synopsis = "apply [--profile N]",
            .summary = "make profile N current and send it to the mouse",
            .help = "Usage: torvexctl apply [--profile N]\n\nMakes profile N current "
                    "(default: the current one), saves it as the applied copy and\nsends "
                    "it to the mouse, with the desktop's pointer speed and wheel lines.\n",
            .profileOption = true,
            .needs = {.profile = true, .lock = true, .mouse = MouseUse::Connected},
            .run = apply,
            .remote = remoteApply},
    Command{.name = "export",
            .synopsis = "export FILE [--profile N]",
            .summary = "write a profile as section Config7 of FILE",
            .help = "Usage: torvexctl export FILE [--profile N]\n\nWrites the profile as "
                    "section Config7 of FILE; the rest of FILE stays as it was.\n",
            .operand = Operand::File,
            .profileOption = true,
            .needs = kProfile,
            .run = exportProfile},
    Command{.name = "import",
            .synopsis = "import FILE [--profile N]",
            .summary = "read section Config7 of FILE into a profile and save it",
            .help = "Usage: torvexctl import FILE [--profile N]\n\nReads section Config7 "
                    "of FILE into the profile and saves it. Nothing is sent: use apply.\nA "
                    "profile that breaks a rule of set is taken as it is, with a warning.\n",
            .operand = Operand::File,
            .profileOption = true,
            .needs = kProfile,
            .run = importProfile,
            .remote = remoteImport},
    Command{.name = "reset",
            .synopsis = "reset [--profile N]",
            .summary = "restore the factory profiles and macros, send profile N",
            .help = "Usage: torvexctl reset [--profile N]\n\nRestores the five factory "
                    "profiles and the factory macros of the interface language,\nthen makes "
                    "profile N current (default: the current one) and sends it to the "
                    "mouse.\nThe other language's macros are kept.\n",
            .profileOption = true,
            // Served before anything is restored: a folder that cannot be served fails
            // the command before anything changes.
            .needs = {.profile = true, .lock = true, .mouse = MouseUse::Served},
            .run = reset,
            .remote = remoteReset},
    Command{.name = "macro list",
            .synopsis = "macro list | show N | export FILE | import FILE | play N",
            .help = kMacroHelp,
            .needs = kFiles,
            .run = macroList},
    Command{.name = "macro show",
            .help = kMacroHelp,
            .operand = Operand::MacroNumber,
            .needs = kFiles,
            .run = macroShow},
    Command{.name = "macro export",
            .help = kMacroHelp,
            .operand = Operand::File,
            .needs = kFiles,
            .run = macroExport},
    Command{.name = "macro import",
            .help = kMacroHelp,
            .operand = Operand::File,
            .needs = kFiles,
            .run = macroImport,
            .remote = remoteMacroImport},
    Command{
        .name = "macro play",
        .help = kMacroHelp,
        .operand = Operand::MacroNumber,
        .needs = {.lock = true, .mouse = MouseUse::Connected, .buttons = true, .resident = true},
        .prepare = prepareMacroPlay,
        .run = macroPlay,
        .remote = remoteMacroPlay},
    Command{.name = "run",
            .synopsis = "run",
            .summary = "stay resident and perform the buttons' host-side functions",
            .help =
                "Usage: torvexctl run\n\nSends the current profile to the mouse, then stays "
                "resident and performs the host-side\nfunctions of its buttons (media keys, "
                "macros, calculator, terminal) until the mouse\nis removed or SIGTERM, SIGINT or "
                "SIGHUP arrives; then tells the mouse and puts the\ndesktop's pointer speed "
                "back as it was before torvex changed it.\n",
            .needs = {.profile = true,
                      .lock = true,
                      .mouse = MouseUse::Connected,
                      .buttons = true,
                      .resident = true},
            .prepare = prepareRun,
            .run = run},
    Command{.name = "reload",
            .synopsis = "reload",
            .summary = "have the running torvex program read its files again",
            .help = "Usage: torvexctl reload\n\nAsks the torvex program that drives the mouse "
                    "(the window or torvexctl run) to read\nconfig.ini and the macro files "
                    "again after a hand edit, and to send the current\nprofile. With none "
                    "running there is nothing to do: each reads the files when it starts.\n",
            .needs = kFiles,
            .run = reloadWithoutOwner,
            .remote = remoteReload},
    Command{.name = "vmouse press",
            .synopsis = "vmouse DIR press|release|click BUTTON [--dpi L] | unplug | plug | "
                        "state",
            .help = kVmouseHelp,
            .operand = Operand::Button,
            .needs = kNothing,
            .run = vmouse},
    Command{.name = "vmouse release",
            .help = kVmouseHelp,
            .operand = Operand::ButtonNoDpi,
            .needs = kNothing,
            .run = vmouse},
    Command{.name = "vmouse click",
            .help = kVmouseHelp,
            .operand = Operand::Button,
            .needs = kNothing,
            .run = vmouse},
    Command{.name = "vmouse unplug", .help = kVmouseHelp, .needs = kNothing, .run = vmouse},
    Command{.name = "vmouse plug", .help = kVmouseHelp, .needs = kNothing, .run = vmouse},
    Command{.name = "vmouse state", .help = kVmouseHelp, .needs = kNothing, .run = vmouse},
    Command{.name = "help",
            .synopsis = "help [COMMAND]",
            .summary = "this text, or a command's own",
            .operand = Operand::Topic,
            .needs = kNothing,
            .run = help},
    // Reached through the option only: a command word never starts with "--".
    Command{.name = "--version", .needs = kNothing, .run = version},
};

// A set function gets the option's value as a pointer: --home, with OptionValue::Required,
// dereferences it without a check, while --virtual-mouse, with Optional, may get nullptr. The last
// two entries carry a command name instead of a set function; "--version" and "help" are names of
// entries in kCommands, also reached through -V and -h.
constexpr std::array kGlobalOptions{
    GlobalOption{.name = "--home",
                 .synopsis = "--home DIR",
                 .help = "keep settings and macros in DIR (default ~/.config/torvex)",
                 .value = OptionValue::Required,
                 .valueWhat = "a folder",
                 .set = [](Options& o, const std::string* dir) { o.home = *dir; }},
    GlobalOption{.name = "--virtual-mouse",
                 .synopsis = "--virtual-mouse[=DIR]",
                 .help = "use the built-in virtual mouse instead of the hardware; with DIR,\n"
                         "apply, reset, macro play and run also serve DIR/control (see\n"
                         "vmouse), log to DIR/reports.log and keep the pointer speed and\n"
                         "wheel lines in DIR/pointer.ini",
                 .value = OptionValue::Optional,
                 .valueWhat = "a folder",
                 .set =
                     [](Options& o, const std::string* dir) {
                         // Set whether or not a folder came with the option; a bare
                         // --virtual-mouse passes nullptr, so virtualMouseDir keeps whatever it
                         // held before.
                         o.virtualMouse = true;
                         if (dir) {
                             o.virtualMouseDir = *dir;
                         }
                     }},
    GlobalOption{.name = "--trace",
                 .synopsis = "--trace",
                 .help = "print every report sent to the mouse on standard error",
                 .set = [](Options& o, const std::string*) { o.trace = true; }},
    GlobalOption{.name = "--verbose",
                 .synopsis = "--verbose",
                 .help = "say what is being done on standard error",
                 .set = [](Options& o, const std::string*) { o.verbose = true; }},
    GlobalOption{.name = "--version",
                 .shortName = "-V",
                 .synopsis = "-V, --version",
                 .help = "print the version",
                 .command = "--version"},
    GlobalOption{.name = "--help",
                 .shortName = "-h",
                 .synopsis = "-h, --help",
                 .help = "print this text, or with a command, the command's own",
                 .command = "help"},
};

// Option words that follow a command, unlike kGlobalOptions: --profile goes with the commands
// whose synopsis shows [--profile N], and --dpi goes with vmouse press and click.
constexpr std::array<std::string_view, 2> kCommandOptions{"--profile", "--dpi"};

// "macro" and "vmouse" are the first words of the multi-word names in kCommands; "macro play", for
// example, belongs to the first group. In each group the second and third strings agree as a noun
// and its article ("a subcommand", "an action"), and only vmouse sets the last field.
constexpr std::array kGroups{
    CommandGroup{"macro", "subcommand", "a", false},
    CommandGroup{"vmouse", "action", "an", true},
};

} // namespace

// Each span views a namespace-scope constexpr array, so it stays valid for the whole run and needs
// no copy.
std::span<const Command> commandTable() {
    return kCommands;
}

std::span<const GlobalOption> globalOptions() {
    return kGlobalOptions;
}

std::span<const std::string_view> commandOptions() {
    return kCommandOptions;
}

std::span<const CommandGroup> commandGroups() {
    return kGroups;
}

// A linear search on the exact full name. findCommand("macro") gives nullptr, since the group word
// alone is found by findCommandGroup, while findCommand("macro play") gives that entry;
// "--version" is found here too, as the entry its option names.
const Command* findCommand(std::string_view name) {
    const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                                 [&](const Command& c) { return c.name == name; });
    return it != kCommands.end() ? &*it : nullptr;
}

// The same search over the two groups; any word but "macro" or "vmouse", "vmouse press" included,
// gives nullptr.
const CommandGroup* findCommandGroup(std::string_view name) {
    const auto it = std::find_if(kGroups.begin(), kGroups.end(),
                                 [&](const CommandGroup& g) { return g.name == name; });
    return it != kGroups.end() ? &*it : nullptr;
}

} // namespace torvex::cli
