// torvexctl's commands carried out by the program that drives the mouse (the window or
// `torvexctl run`) when one runs on the same settings folder: its profile in memory takes the
// change, instead of writing over it later, and it sends to the mouse it holds.
#pragma once

#include <optional>

namespace torvex::bus {
class Client;
struct CallResult;
} // namespace torvex::bus

namespace torvex::cli {

struct Context;
struct Command;
struct Needs;

// Hands the command of `row` (one with a `remote` function, run with `needs`) to the owner of the
// session bus name when it works on c's settings folder and, for a command that sends to the mouse,
// drives the same kind of mouse; returns the exit status. nullopt when there is no such owner: the
// command then works on the files and the mouse directly.
std::optional<int> runThroughOwner(Context& c, const Command& row, const Needs& needs);

// Prints a call's warnings, and its failure as torvexctl words it; gives its exit status. The
// direct commands that share the owner's calls report through it too.
int reportCall(Context& c, const bus::CallResult& result);

// The commands as the owner carries them out; each prints what the direct command prints and
// ends with the same exit status.
int remoteApply(Context& c, bus::Client& owner);
// `profile`: the owner's current profile; `profile N` makes N current there and sends it.
int remoteProfile(Context& c, bus::Client& owner);
int remoteSet(Context& c, bus::Client& owner);
int remoteImport(Context& c, bus::Client& owner);
int remoteReset(Context& c, bus::Client& owner);
int remoteMacroImport(Context& c, bus::Client& owner);
int remoteMacroPlay(Context& c, bus::Client& owner);
int remoteReload(Context& c, bus::Client& owner);

// `reload` with nobody to ask: every program reads the files when it starts.
int reloadWithoutOwner(Context& c);

} // namespace torvex::cli
