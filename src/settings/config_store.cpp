/*
 * Reads and writes configuration sections and [Init] values of ini files. configSectionName picks
 * the section, loadConfiguration fills every settings key from one snapshot, and writes go out
 * either as ini write calls or as edit lists (configurationEdit, appliedEdits) that callers pass
 * to ini::update. restoreFactorySettings builds all of its edits inside a single update, reading
 * the factory sections from the same snapshot it replaces.
 */
#include "settings/config_store.h"

#include "common/ini_store.h"
#include "common/leading_int.h"
#include "settings/setting_keys.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace torvex {

namespace {

constexpr std::string_view kInitSection = "Init";
constexpr std::string_view kCurConfigKey = "CurConfig";
constexpr std::string_view kLanguageKey = "VER_SEL";
constexpr std::string_view kDpiLevelKey = "DPI_LEVEL";

// Buffer size of the [Init] reads, terminator included: numbers are cut to 4 characters.
constexpr std::size_t kNumberBuffer = 5;

int readNumber(const ini::Snapshot& file, std::string_view section, std::string_view key,
               std::size_t bufferSize) {
    // The buffer size caps how many characters reach leadingInt.
    return leadingInt(file.get(section, key, bufferSize));
}

std::uint8_t lowByte(int value) {
    // Keeps the low 8 bits: 257 gives 1, and -1 gives 255.
    return static_cast<std::uint8_t>(value & 0xFF);
}

} // namespace

std::string configSectionName(int number, bool fromReset, int language) {
    if (!fromReset) {
        // Outside a reset the language plays no part: profile 3 is "Config3" in either language.
        return "Config" + std::to_string(number);
    }
    // The English factory profile 5 refers to the English factory macros, so it goes with
    // every English interface, as the macro files do.
    if (number == 5 && language != 0) {
        return "CfgReset_EN5";
    }
    return "CfgReset" + std::to_string(number);
}

void loadConfiguration(const std::filesystem::path& file, int number, bool fromReset, int language,
                       MouseSettings& settings) {
    loadConfiguration(ini::readFile(file), number, fromReset, language, settings);
}

void loadConfiguration(const ini::Snapshot& file, int number, bool fromReset, int language,
                       MouseSettings& settings) {
    const std::string section = configSectionName(number, fromReset, language);
    for (const SettingKey& key : settingKeys()) {
        // Every field is overwritten, so nothing earlier in `settings` survives a load.
        key.set(settings, readNumber(file, section, key.name, key.readWidth + 1));
    }
}

std::vector<std::pair<std::string, std::string>>
configurationEntries(const MouseSettings& settings) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const SettingKey& key : settingKeys()) {
        entries.emplace_back(std::string(key.name), std::to_string(key.get(settings)));
    }
    return entries;
}

ini::SectionEdit configurationEdit(int number, const MouseSettings& settings) {
    return {configSectionName(number, false, 0), configurationEntries(settings)};
}

ini::Edits appliedEdits(int curConfig, const MouseSettings& settings) {
    // Callers depend on this order: the last edit is Config<curConfig>, which applyStoredProfile
    // and restoreFactorySettings drop.
    return {{std::string(kInitSection), {{std::string(kCurConfigKey), std::to_string(curConfig)}}},
            configurationEdit(kAppliedConfigNumber, settings),
            configurationEdit(curConfig, settings)};
}

bool saveApplied(const std::filesystem::path& file, int curConfig, const MouseSettings& settings,
                 std::string* error) {
    return ini::writeSections(file, appliedEdits(curConfig, settings), error);
}

bool saveConfiguration(const std::filesystem::path& file, int number, const MouseSettings& settings,
                       std::string* error) {
    // The keys are written in their order as one replacement of the file: the same result as
    // key-by-key writes, one sync instead of twenty-three, and never half a profile on disk.
    const auto entries = configurationEntries(settings);
    // views is built from entries and used while entries is still in scope.
    std::vector<ini::KeyValue> views(entries.begin(), entries.end());
    return ini::writeStrings(file, configSectionName(number, false, 0), views, error);
}

bool saveDpiLevel(const std::filesystem::path& file, int number, int dpiLevel, std::string* error) {
    return ini::writeString(file, configSectionName(number, false, 0), kDpiLevelKey,
                            std::to_string(dpiLevel), error);
}

std::uint8_t readLanguage(const std::filesystem::path& file) {
    return readLanguage(ini::readFile(file));
}

std::uint8_t readLanguage(const ini::Snapshot& file) {
    return lowByte(readNumber(file, kInitSection, kLanguageKey, kNumberBuffer));
}

bool writeLanguage(const std::filesystem::path& file, int language, std::string* error) {
    return ini::writeString(file, kInitSection, kLanguageKey, std::to_string(language), error);
}

int readCurConfig(const std::filesystem::path& file) {
    return readCurConfig(ini::readFile(file));
}

int readCurConfig(const ini::Snapshot& file) {
    return readNumber(file, kInitSection, kCurConfigKey, kNumberBuffer);
}

bool writeCurConfig(const std::filesystem::path& file, int curConfig, std::string* error) {
    return ini::writeString(file, kInitSection, kCurConfigKey, std::to_string(curConfig), error);
}

bool restoreFactorySettings(const std::filesystem::path& configPath, int curConfig, int language,
                            MouseSettings& settings, std::string* error) {
    const MouseSettings given = settings;
    MouseSettings result;
    const bool ok = ini::update(
        configPath,
        [&](const ini::Snapshot& current, ini::Edits& edits, std::string*) {
            // Starts from the caller's settings so that fields the defaults keep, such as
            // macroMode, come from them.
            MouseSettings s = given;
            applyBuiltInDefaults(s); // keeps macroMode, so Config1 gets the user's mode
            edits.push_back(configurationEdit(1, s));
            std::array<MouseSettings, kProfileCount + 1> restored{};
            restored[1] = s;
            // Reusing `s` carries nothing over, since each load overwrites every field; restored
            // is indexed by profile number, with slot 0 unused.
            for (int number = kProfileCount; number >= 2; --number) {
                loadConfiguration(current, number, true, language, s);
                edits.push_back(configurationEdit(number, s));
                restored[static_cast<std::size_t>(number)] = s;
            }
            // For 1..5 the reset profile is recorded as applied; end() - 1 skips
            // Config<curConfig>, which the loop above already edits.
            if (curConfig >= 1 && curConfig <= kProfileCount) {
                result = restored[static_cast<std::size_t>(curConfig)];
                auto applied = appliedEdits(curConfig, result);
                edits.insert(edits.end(), applied.begin(), applied.end() - 1);
            } else {
                // Outside 1..5 the section is read from the snapshot as it was before these edits,
                // and no CurConfig or Config6 is written.
                loadConfiguration(current, curConfig, false, language, result);
            }
            return true;
        },
        error);
    if (ok) {
        // `settings` changes only when the file was written.
        settings = result;
    }
    return ok;
}

void importConfiguration(const std::filesystem::path& file, MouseSettings& settings) {
    loadConfiguration(file, kExchangeConfigNumber, false, 0, settings);
}

bool exportConfiguration(const std::filesystem::path& file, const MouseSettings& settings,
                         std::string* error) {
    return saveConfiguration(file, kExchangeConfigNumber, settings, error);
}

} // namespace torvex
