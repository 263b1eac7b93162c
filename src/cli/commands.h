// The commands of torvexctl, each a thin adapter over the application service.
#pragma once

#include "cli/options.h"

#include <iosfwd>
#include <string>

namespace torvex {
struct ProfileProblem;
}

namespace torvex::cli {

struct Context;

// Runs one parsed command line: sets up what the command's row needs, then runs it; returns
// the exit status. Normal output goes to `out`, messages and the report trace to `err`.
int runCommand(const Options& options, std::ostream& out, std::ostream& err);

// What `profile` prints once c.profile is the current one: the number (only when none was
// chosen on the command line), or with --json the object.
void printProfile(const Context& c);

// The functions of the command table.
int help(Context& c);
int version(Context& c);
int devices(Context& c);
int show(Context& c);
int functions(Context& c);
int profile(Context& c);
int completion(Context& c);
int set(Context& c);
int apply(Context& c);
int exportProfile(Context& c);
int importProfile(Context& c);
int reset(Context& c);
int macroList(Context& c);
int macroShow(Context& c);
int macroExport(Context& c);
int macroImport(Context& c);
int prepareMacroPlay(Context& c);
int macroPlay(Context& c);
int prepareRun(Context& c);
int run(Context& c);
int vmouse(Context& c);

} // namespace torvex::cli
