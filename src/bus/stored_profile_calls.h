// The calls that change the stored profiles, carried out on config.ini the same way by every
// owner of the service, with the words torvexctl uses for their refusals and warnings. The owner
// then brings its model in step with what was stored.
#pragma once

#include "bus/bus_service.h"
#include "service/profiles.h"
#include "settings/profile_check.h"

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace torvex::bus {

CallResult failure(CallStatus status, std::string message);

// "profile N".
std::string profileName(int profile);

// The words for a change a profile-wide rule refuses.
std::string refusalText(const ProfileProblem& problem);

// "warning: profile N was sent as it is: …", or nothing for a profile without problems.
void warnSentAsItIs(CallResult& result, int profile, const std::vector<ProfileProblem>& problems);

// Changes keys of a stored profile through the core's check.
CallResult changeStoredKeys(const std::filesystem::path& configPath, int profile, int language,
                            std::span<const service::Assignment> keys);

// Stores the profile of an exchange file as `profile`, as the file holds it; `imported` gets it.
CallResult importStoredProfile(const std::filesystem::path& configPath, int profile,
                               const std::filesystem::path& file, MouseSettings& imported);

// Writes the profile as stored (not an owner's unsaved edits) to an exchange file.
CallResult exportStoredProfile(const std::filesystem::path& configPath, int profile, int language,
                               const std::filesystem::path& file);

} // namespace torvex::bus
