/*
 * Turns what the service layer's profile calls report into a CallResult. A failed or refused call
 * carries a status and a message with no warnings, and a call that worked is Ok, with warnings for
 * problems the profile keeps. changeStoredKeys tests its outcomes in a fixed order: profile not
 * stored, a broken rule, a failed save, then leftover problems. importStoredProfile reads the
 * exchange file and saves it, and only then hands the settings to the caller; exportStoredProfile
 * writes what loadProfile reads from config.ini.
 */
#include "bus/stored_profile_calls.h"

namespace torvex::bus {

// The warning list stays empty, since only a call that worked carries warnings.
CallResult failure(CallStatus status, std::string message) {
    return {status, std::move(message), {}};
}

// For example, 3 gives "profile 3"; the number is not range-checked here.
std::string profileName(int profile) {
    return "profile " + std::to_string(profile);
}

// Only two kinds get fixed wording; every other kind is "refused: " followed by the problem's own
// text.
std::string refusalText(const ProfileProblem& problem) {
    switch (problem.kind) {
    case ProfileProblem::Kind::NoLeftClick:
        return "refused: no button would keep the left click (function 1)";
    case ProfileProblem::Kind::NoDpiLevelEnabled:
        return "refused: at least one DPI level must stay enabled";
    default:
        return "refused: " + problem.text();
    }
}

// An empty list adds nothing; otherwise all problems are joined into a single warning line.
void warnSentAsItIs(CallResult& result, int profile, const std::vector<ProfileProblem>& problems) {
    if (!problems.empty()) {
        result.warnings.push_back("warning: " + profileName(profile) +
                                  " was sent as it is: " + joinProblems(problems));
    }
}

CallResult changeStoredKeys(const std::filesystem::path& configPath, int profile, int language,
                            std::span<const service::Assignment> keys) {
    // When several outcomes hold, the order of the checks below decides which message is given; an
    // unstored profile wins over any broken rule.
    const auto change = service::changeProfile(configPath, profile, language, keys);
    if (change.notStored) {
        return failure(CallStatus::Refused, "refused: " + configPath.string() +
                                                " holds no settings for " + profileName(profile) +
                                                "; import or reset it first");
    }
    // Only the first broken rule is reported, however many there are.
    if (!change.broken.empty()) {
        return failure(CallStatus::Refused, refusalText(change.broken.front()));
    }
    // Reached only with no rule broken, so a false here is a write failure, passed on with the
    // service's error text.
    if (!change.saved) {
        return failure(CallStatus::FileProblem, change.error);
    }
    CallResult result;
    // The change was stored; problems still left in the profile come back as one warning rather
    // than a refusal.
    if (!change.remaining.empty()) {
        result.warnings.push_back("warning: " + profileName(profile) +
                                  " still has problems: " + joinProblems(change.remaining));
    }
    return result;
}

CallResult importStoredProfile(const std::filesystem::path& configPath, int profile,
                               const std::filesystem::path& file, MouseSettings& imported) {
    const auto read = service::readExchangeFile(file);
    // A missing file gets a message naming the path; any other file problem passes on the reader's
    // reason.
    if (read.fileProblem) {
        return failure(CallStatus::FileProblem,
                       read.fileProblem->kind == service::FileProblem::Kind::Missing
                           ? "cannot import " + file.string() + ": no such file"
                           : "cannot import: " + read.fileProblem->reason);
    }
    if (read.noSettings) {
        return failure(CallStatus::FileProblem, "cannot import " + file.string() + ": it has no [" +
                                                    service::exchangeSectionName() +
                                                    "] section with settings");
    }
    std::string error;
    if (!service::saveProfile(configPath, profile, read.settings, &error)) {
        return failure(CallStatus::FileProblem, error);
    }
    // Set only after saveProfile succeeded, so every failure leaves the caller's settings
    // untouched.
    imported = read.settings;
    CallResult result;
    if (!read.problems.empty()) {
        // Taken as the file holds it; what is wrong with it is said, not refused.
        result.warnings.push_back("warning: " + profileName(profile) + " imported from " +
                                  file.string() + " as it is: " + joinProblems(read.problems));
    }
    return result;
}

CallResult exportStoredProfile(const std::filesystem::path& configPath, int profile, int language,
                               const std::filesystem::path& file) {
    // What is written is what config.ini holds for the profile in `language`, read fresh.
    const MouseSettings settings = service::loadProfile(configPath, profile, language);
    std::string error;
    if (!service::writeExchangeFile(file, settings, &error)) {
        return failure(CallStatus::FileProblem, "cannot export to " + file.string() + ": " + error);
    }
    // Ok with no message and no warnings.
    return {};
}

} // namespace torvex::bus
