/*
 * Opens the user's settings folder for a front end: it seeds the folder, refuses an unusable
 * config.ini, then reads the language and the current profile from one snapshot. chosenProfile
 * then picks the profile a command acts on.
 */
#include "service/user_files.h"

#include "settings/config_store.h"

namespace torvex::service {

std::optional<UserFiles> openUserFiles(const PathOptions& options, std::string* error) {
    UserFiles files{resolvePaths(options), 0, 0};
    std::string reason;
    if (!seedUserFolder(files.paths, &reason)) {
        if (error) {
            *error = reason;
        }
        return std::nullopt;
    }
    if (auto problem = unusableFileReason(files.paths.configPath())) {
        if (error) {
            *error = std::move(*problem);
        }
        return std::nullopt;
    }
    const ini::Snapshot config = ini::readFile(files.paths.configPath()); // one read for both
    // Any nonzero VER_SEL counts as English (1).
    files.language = readLanguage(config) != 0 ? 1 : 0;
    files.curConfig = readCurConfig(config);
    return files;
}

std::optional<int> chosenProfile(std::optional<int> requested, int curConfig) {
    if (requested) {
        return requested;
    }
    // A stored 0, or 6 (the applied copy), gives nullopt, so the command must name a profile.
    if (curConfig >= 1 && curConfig <= kProfileCount) {
        return curConfig;
    }
    return std::nullopt;
}

} // namespace torvex::service
