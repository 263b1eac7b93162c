// Profiles: loading, saving, changing keys, the exchange files, and sending one to the mouse.
// Every path that builds a profile reports what is wrong with it through profileProblems.
#pragma once

#include "device/protocol/download.h"
#include "service/file_problem.h"
#include "settings/mouse_settings.h"
#include "settings/profile_check.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvex::device {
class MouseSession;
}

namespace torvex::service {

// Profile `profile` (1..5) of config.ini as it is stored.
MouseSettings loadProfile(const std::filesystem::path& configPath, int profile, int language);

// Saves every key of the profile; false with the reason in `error` (the file is then unchanged).
bool saveProfile(const std::filesystem::path& configPath, int profile,
                 const MouseSettings& settings, std::string* error = nullptr);

// One KEY=VALUE; the key is a settings-key name, the value within its valid values.
using Assignment = std::pair<std::string, int>;

struct ProfileChange {
    bool saved = false;
    // Refused: the file holds no settings for the profile (it reads as all zeros), and a few
    // keys written into it would make half a profile.
    bool notStored = false;
    // Set when the change was refused: the rules it would break. Nothing was written.
    std::vector<ProfileProblem> broken;
    // The problems the profile still has after a saved change (it was broken before).
    std::vector<ProfileProblem> remaining;
    std::string error; // the write failed (nothing refused)
};

// Changes keys of a stored profile and writes only those keys. The profile is read, checked and
// written under one lock of the file, so that two changes at once are each checked against the
// other's result. A change is refused only when
// it brings a problem the profile did not have; an unrelated change to a broken profile is
// saved, with its problems in `remaining`. A profile the file does not hold is not changed.
ProfileChange changeProfile(const std::filesystem::path& configPath, int profile, int language,
                            std::span<const Assignment> assignments);

// A profile read from an exchange file (its [Config7] section). The profile is taken as the
// file holds it; `problems` says what is wrong with it, for the front end to warn about.
struct ProfileImport {
    std::optional<FileProblem> fileProblem; // the file cannot be read
    bool noSettings = false;                // the file has no [Config7] section with settings
    MouseSettings settings;
    std::vector<ProfileProblem> problems;

    bool ok() const { return !fileProblem && !noSettings; }
};

ProfileImport readExchangeFile(const std::filesystem::path& file);

// The problems as one line in the interface language (0 Chinese, 1 English), for a front end
// that words them for the user: the English is ProfileProblem::text() joined by "; ".
std::string problemsText(const std::vector<ProfileProblem>& problems, int language);

// The section an exchange file holds ("Config7"), for messages.
std::string exchangeSectionName();

// Writes the profile as the exchange section of `file`; the rest of the file stays.
bool writeExchangeFile(const std::filesystem::path& file, const MouseSettings& settings,
                       std::string* error = nullptr);

// Sends a profile to the mouse and saves it as current and applied (what the session's
// download does). The profile goes as it is; `problems` lists what is wrong with it.
struct ProfileApply {
    device::DownloadState state; // what the mouse was told (DPI code, lighting)
    bool saved = false;
    std::string error; // why the save failed
    std::vector<ProfileProblem> problems;
};

ProfileApply applyProfile(device::MouseSession& session, const MouseSettings& settings, int profile,
                          std::function<void()> repaint = {});

// Sends a profile as stored: it is read and recorded as current and applied under one lock of
// config.ini (so a change saved meanwhile by another process is neither lost nor half taken),
// then sent. `settings` gets the profile sent.
ProfileApply applyStoredProfile(device::MouseSession& session,
                                const std::filesystem::path& configPath, int profile, int language,
                                MouseSettings& settings);

// Sends a profile that is already saved (as restore defaults saves it), without saving again.
ProfileApply sendSavedProfile(device::MouseSession& session, const MouseSettings& settings,
                              int profile);

} // namespace torvex::service
