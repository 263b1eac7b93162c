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

// The refusal of a change, in the words `set` has always used for the profile-wide rules.
std::string refusal(const ProfileProblem& p);

// The functions of the command table.
int help(Context& c);
int version(Context& c);
int devices(Context& c);
int show(Context& c);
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
