/*
 * Builds the profile operations a front end calls on top of the config store: loading and saving a
 * profile section, changing chosen keys of a stored profile, reading and writing the exchange
 * section, and sending a profile to the mouse session. changeProfile and applyStoredProfile read
 * inside the ini::update callback, so the profile they check or record comes from the same
 * snapshot their edits are applied to. Their results leave the callback through captured locals.
 * Each path that yields settings also runs profileProblems on them.
 */
#include "service/profiles.h"

#include "common/ini_store.h"
#include "device/runtime/mouse_session.h"
#include "settings/config_store.h"
#include "settings/setting_keys.h"

#include <algorithm>
#include <map>

namespace torvex::service {
namespace {

// True when `section` of `file` holds at least one settings key with a value.
bool holdsSettings(const ini::Snapshot& file, const std::string& section) {
    // The buffer size matches the one loadConfiguration reads with, so a key counts only if a load
    // would see text for it; one such key is enough.
    const auto keys = settingKeys();
    return std::any_of(keys.begin(), keys.end(), [&](const SettingKey& key) {
        return !file.get(section, key.name, key.readWidth + 1).empty();
    });
}

// The Chinese line of one problem.
std::string chineseText(const ProfileProblem& problem) {
    // OutOfRange leaves the switch and gets the range text below; a key that findSettingKey does
    // not know gets no range, e.g. "<key>=9 超出范围" alone.
    const std::string v = std::to_string(problem.value);
    switch (problem.kind) {
    case ProfileProblem::Kind::NoLeftClick:
        return "没有按键保留左键（功能1）";
    case ProfileProblem::Kind::NoDpiLevelEnabled:
        return "没有启用任何DPI档位";
    case ProfileProblem::Kind::DpiLevelNotEnabled:
        return problem.key + " " + v + " 不是已启用的档位";
    case ProfileProblem::Kind::UnknownFunction:
        return problem.key + "=" + v + " 不是按键功能";
    case ProfileProblem::Kind::OutOfRange:
        break;
    }
    const SettingKey* row = findSettingKey(problem.key);
    return problem.key + "=" + v + " 超出范围" +
           (row ? " " + std::to_string(row->min) + ".." + std::to_string(row->max) : "");
}

} // namespace

MouseSettings loadProfile(const std::filesystem::path& configPath, int profile, int language) {
    MouseSettings settings;
    loadConfiguration(configPath, profile, false, language, settings);
    return settings;
}

bool saveProfile(const std::filesystem::path& configPath, int profile,
                 const MouseSettings& settings, std::string* error) {
    return saveConfiguration(configPath, profile, settings, error);
}

ProfileChange changeProfile(const std::filesystem::path& configPath, int profile, int language,
                            std::span<const Assignment> assignments) {
    ProfileChange change;
    const std::string section = configSectionName(profile, false, 0);
    MouseSettings after;
    const bool written = ini::update(
        configPath,
        [&](const ini::Snapshot& current, ini::Edits& edits, std::string*) {
            // Starts each run of the callback from an empty result, so nothing set on an earlier
            // run is left in it.
            change = {};
            // Returning false from the callback writes nothing; notStored is how the caller tells
            // this refusal apart from a failed write.
            if (!holdsSettings(current, section)) {
                change.notStored = true;
                return false;
            }
            MouseSettings before;
            loadConfiguration(current, profile, false, language, before);
            after = before;
            // The map also orders the written keys by name, not by their order in `assignments`.
            std::map<std::string, std::string> values; // the last value of a key given twice wins
            for (const auto& [name, value] : assignments) {
                const SettingKey* key = findSettingKey(name);
                if (!key) {
                    change.error = "unknown key " + name;
                    return false;
                }
                // The text stored is read back through get, so the file holds what the settings
                // field took, not the raw argument.
                key->set(after, value);
                values[name] = std::to_string(key->get(after));
            }
            // Compares the profile before and after, so only a problem the change brings refuses
            // it; problems the profile already had do not.
            change.broken = problemsIntroduced(before, after);
            if (!change.broken.empty()) {
                return false;
            }
            // Only the keys given are written.
            edits.push_back({section, {values.begin(), values.end()}});
            return true;
        },
        &change.error);
    // False covers both a refusal and a failed write; notStored, broken and error tell which.
    if (written) {
        change.saved = true;
        // `after` is filled by the callback, so it is checked only when the write went through.
        change.remaining = profileProblems(after);
    }
    return change;
}

std::string exchangeSectionName() {
    return configSectionName(kExchangeConfigNumber, false, 0);
}

ProfileImport readExchangeFile(const std::filesystem::path& file) {
    ProfileImport result;
    result.fileProblem = fileProblem(file);
    if (result.fileProblem) {
        return result;
    }
    // A file without the section would import as all zeros and wipe the profile.
    const ini::Snapshot snapshot = ini::readFile(file);
    // Checked before loading, because loadConfiguration fills missing keys without telling.
    if (!holdsSettings(snapshot, exchangeSectionName())) {
        result.noSettings = true;
        return result;
    }
    // With fromReset false the language is not used, so 0 still gives the exchange section.
    loadConfiguration(snapshot, kExchangeConfigNumber, false, 0, result.settings);
    result.problems = profileProblems(result.settings);
    return result;
}

std::string problemsText(const std::vector<ProfileProblem>& problems, int language) {
    // Any language other than 0 gets the English wording.
    if (language != 0) {
        return joinProblems(problems);
    }
    std::string line;
    for (const ProfileProblem& problem : problems) {
        // A full-width semicolon goes between items and none before the first; an empty list gives
        // an empty string.
        line += (line.empty() ? "" : "；") + chineseText(problem);
    }
    return line;
}

bool writeExchangeFile(const std::filesystem::path& file, const MouseSettings& settings,
                       std::string* error) {
    return exportConfiguration(file, settings, error);
}

ProfileApply applyProfile(device::MouseSession& session, const MouseSettings& settings, int profile,
                          std::function<void()> repaint) {
    ProfileApply result;
    result.problems = profileProblems(settings);
    // The download both sends and saves; its state, save result and error are copied as they are.
    const auto download = session.download(settings, profile, std::move(repaint));
    result.state = download.state;
    result.saved = download.saved;
    result.error = download.error;
    return result;
}

ProfileApply applyStoredProfile(device::MouseSession& session,
                                const std::filesystem::path& configPath, int profile, int language,
                                MouseSettings& settings) {
    ProfileApply result;
    bool loaded = false;
    result.saved = ini::update(
        configPath,
        [&](const ini::Snapshot& current, ini::Edits& edits, std::string*) {
            loadConfiguration(current, profile, false, language, settings);
            loaded = true;
            // appliedEdits gives CurConfig, Config6 and Config<profile> in that order, so pop_back
            // removes exactly the profile's own section.
            edits = appliedEdits(profile, settings);
            edits.pop_back(); // Config<profile> is what the file holds already
            return true;
        },
        &result.error);
    if (!loaded) { // the file cannot be written; the mouse still gets the profile
        // Read outside any lock, so this copy may differ from what another process writes next.
        loadConfiguration(configPath, profile, false, language, settings);
    }
    result.problems = profileProblems(settings);
    // result.state stays default here; saved and error come from the config.ini update, not from
    // this download.
    session.download(settings, profile, {}, false);
    return result;
}

ProfileApply sendSavedProfile(device::MouseSession& session, const MouseSettings& settings,
                              int profile) {
    ProfileApply result;
    result.problems = profileProblems(settings);
    session.download(settings, profile, {}, false);
    // Marked saved without a write, since the settings are taken as already on disk.
    result.saved = true;
    return result;
}

} // namespace torvex::service
