/*
 * Restores the profiles first and the macros only after that succeeds, gathering both outcomes
 * into one FactoryReset.
 */
#include "service/factory_reset.h"

#include "settings/config_store.h"

namespace torvex::service {

FactoryReset restoreFactory(const AppPaths& paths, int profile, int language,
                            MouseSettings& settings, MacroTable& macros) {
    FactoryReset result;
    if (!restoreFactorySettings(paths.configPath(), profile, language, settings,
                                &result.settingsError)) {
        // Profiles failed: the macros are left alone and result.macros keeps its
        // FactoryFileMissing default.
        return result;
    }
    result.settingsRestored = true;
    result.macros = restoreFactoryMacros(
        paths.defMacroPath(language), paths.macroFilePath(language), macros,
        [&](const std::filesystem::path& file, const std::string& problem) {
            // Each report replaces the previous one, so the last problem is kept.
            result.macroProblem = fileProblemFrom(file, problem);
        },
        &result.macroError);
    return result;
}

} // namespace torvex::service
