// Restore defaults: the five factory profiles and the factory macros of the interface language.
#pragma once

#include "common/paths.h"
#include "macro/macro_file.h"
#include "macro/macro_record.h"
#include "service/file_problem.h"
#include "settings/mouse_settings.h"

#include <optional>
#include <string>

namespace torvex::service {

struct FactoryReset {
    bool settingsRestored = false;
    std::string settingsError; // why the profiles could not be restored (then nothing more ran)
    FactoryMacroRestore macros = FactoryMacroRestore::FactoryFileMissing;
    std::optional<FileProblem> macroProblem; // the factory macro file cannot be used
    std::string macroError;                  // why the restored macros could not be saved

    bool complete() const { return settingsRestored && macros == FactoryMacroRestore::Restored; }
};

// Restores the factory profiles and the factory macros. `settings` comes in as the profile in
// use (profile 1 keeps its macro mode) and leaves as the restored profile `profile`. Then the
// factory
// macros of `language` go into `macros` and the user's file. A missing factory macro file keeps
// the user's macros.
FactoryReset restoreFactory(const AppPaths& paths, int profile, int language,
                            MouseSettings& settings, MacroTable& macros);

} // namespace torvex::service
