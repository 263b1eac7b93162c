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
bool holdsSettings(const std::filesystem::path& file, const std::string& section) {
    const auto keys = settingKeys();
    return std::any_of(keys.begin(), keys.end(), [&](const SettingKey& key) {
        return !ini::readString(file, section, key.name, key.readWidth + 1).empty();
    });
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
    if (!holdsSettings(configPath, configSectionName(profile, false, 0))) {
        change.notStored = true;
        return change;
    }
    const MouseSettings before = loadProfile(configPath, profile, language);
    MouseSettings after = before;
    std::map<std::string, std::string> written; // the last value of a key given twice wins
    for (const auto& [name, value] : assignments) {
        const SettingKey* key = findSettingKey(name);
        if (!key) {
            change.error = "unknown key " + name;
            return change;
        }
        key->set(after, value);
        written[name] = std::to_string(key->get(after));
    }
    change.broken = problemsIntroduced(before, after);
    if (!change.broken.empty()) {
        return change;
    }
    // Only the keys given are written, in one replacement of the file.
    const std::vector<ini::KeyValue> entries(written.begin(), written.end());
    if (!ini::writeStrings(configPath, configSectionName(profile, false, 0), entries,
                           &change.error)) {
        return change;
    }
    change.saved = true;
    change.remaining = profileProblems(after);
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
    if (!holdsSettings(file, exchangeSectionName())) {
        result.noSettings = true;
        return result;
    }
    importConfiguration(file, result.settings);
    result.problems = profileProblems(result.settings);
    return result;
}

bool writeExchangeFile(const std::filesystem::path& file, const MouseSettings& settings,
                       std::string* error) {
    return exportConfiguration(file, settings, error);
}

ProfileApply applyProfile(device::MouseSession& session, const MouseSettings& settings, int profile,
                          std::function<void()> repaint) {
    ProfileApply result;
    result.problems = profileProblems(settings);
    const auto download = session.download(settings, profile, std::move(repaint));
    result.saved = download.saved;
    result.error = download.error;
    return result;
}

} // namespace torvex::service
