/*
 * Serves the session bus calls while `torvexctl run` drives the mouse. RunBusDriver answers each
 * call from the Context the run command set up (its profile number, button model, files and mouse
 * session) and writes the same files the direct commands write. Calls that send to the mouse check
 * removed_ first, then compare the channel's sent and refused counts before and after to report
 * reports that did not reach the mouse. RunBus holds the driver and the bus service and carries
 * DPI presses from the button worker thread to the service through a locked queue and an eventfd.
 */
#include "cli/run_driver.h"

#include "bus/stored_profile_calls.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "common/log.h"
#include "common/utf16.h"
#include "service/factory_reset.h"
#include "service/macros.h"
#include "service/profiles.h"
#include "service/user_files.h"

#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace torvex::cli {
namespace {

using bus::CallResult;
using bus::CallStatus;

using bus::failure;
using bus::profileName;

// The macro files of the interface language (and the fixed one) into the tables the session
// plays; what cannot be used is said as `macro list` says it.
void loadMacros(Context& c, bool fixedToo, std::vector<std::string>& warnings) {
    // Each unusable file becomes one warning line, worded by fileProblemText with the "macro file
    // not found" text for a missing one.
    for (const auto& p : service::loadMacros(c.paths(), c.files.language, c.macros, fixedToo)) {
        warnings.push_back(c.fileProblemText(p, "macro file not found: " + p.file.string()));
    }
}

} // namespace

bool RunBusDriver::mouseConnected() const {
    // removed_ is tested first, so the session is not asked once the mouse is gone.
    return !removed_ && c_.mouse->session().link().deviceFound();
}

int RunBusDriver::currentProfile() const {
    return c_.profile;
}

int RunBusDriver::dpiLevel() const {
    return c_.model.settings().dpiLevel;
}

int RunBusDriver::language() const {
    return c_.files.language;
}

std::filesystem::path RunBusDriver::settingsFolder() const {
    return c_.paths().appDir;
}

bool RunBusDriver::virtualMouse() const {
    return c_.options.virtualMouse;
}

void RunBusDriver::refreshModel(int profile) {
    // The model holds only the profile in use, which the button threads read. A change to any
    // other profile only reaches the files.
    if (profile == c_.profile) {
        c_.model.set(service::loadProfile(c_.configPath(), profile, c_.files.language), profile);
    }
}

CallResult RunBusDriver::applyProfile(int profile) {
    if (removed_) {
        return failure(CallStatus::NoMouse, "the mouse was removed");
    }
    device::MouseSession& session = c_.mouse->session();
    const auto before = session.channel().counts();
    MouseSettings settings;
    const auto result =
        service::applyStoredProfile(session, c_.configPath(), profile, c_.files.language, settings);
    // Sent, so it is the profile in use whatever else went wrong.
    c_.profile = profile;
    c_.model.set(settings, profile);
    CallResult out;
    // warnSentAsItIs adds a warning to `out` for the stored profile's problems.
    bus::warnSentAsItIs(out, profile, result.problems);
    if (!result.saved) {
        return failure(CallStatus::FileProblem,
                       "the settings were sent, but could not be saved: " + result.error);
    }
    const auto after = session.channel().counts();
    // Example: refused going from 1 to 3 while sent goes from 10 to 16 gives "2 of 6 reports did
    // not reach the mouse".
    if (const std::size_t refused = after.refused - before.refused; refused > 0) {
        return failure(CallStatus::Failed, std::to_string(refused) + " of " +
                                               std::to_string(after.sent - before.sent) +
                                               " reports did not reach the mouse");
    }
    c_.log(profileName(profile) + " applied");
    return out;
}

CallResult RunBusDriver::changeKeys(int profile, std::span<const service::Assignment> keys) {
    CallResult out = bus::changeStoredKeys(c_.configPath(), profile, c_.files.language, keys);
    if (out.status == CallStatus::Ok) {
        refreshModel(profile);
        c_.log(profileName(profile) + " saved");
    }
    return out;
}

CallResult RunBusDriver::importProfile(int profile, const std::filesystem::path& file) {
    MouseSettings imported;
    CallResult out = bus::importStoredProfile(c_.configPath(), profile, file, imported);
    if (out.status == CallStatus::Ok) {
        refreshModel(profile);
        c_.log("imported into " + profileName(profile));
    }
    return out;
}

CallResult RunBusDriver::exportProfile(int profile, const std::filesystem::path& file) {
    return bus::exportStoredProfile(c_.configPath(), profile, c_.files.language, file);
}

CallResult RunBusDriver::restoreFactory() {
    if (removed_) {
        return failure(CallStatus::NoMouse, "the mouse was removed");
    }
    // The restore works on the profile in use and loads its settings from the files before the
    // restore changes them.
    const int profile = c_.profile;
    MouseSettings settings = service::loadProfile(c_.configPath(), profile, c_.files.language);
    MacroTable table(MacroTableKind::User);
    const auto restored =
        service::restoreFactory(c_.paths(), profile, c_.files.language, settings, table);
    if (!restored.settingsRestored) {
        return failure(CallStatus::FileProblem,
                       "cannot restore the factory profiles: " + restored.settingsError);
    }
    c_.model.set(settings, profile);
    std::vector<std::string> notes;
    loadMacros(c_, false, notes); // the session plays what the files now hold
    device::MouseSession& session = c_.mouse->session();
    const auto before = session.channel().counts();
    service::sendSavedProfile(session, settings, profile);
    // The profiles were restored and sent; a macro file that could not be restored still
    // fails the call, as `reset` fails.
    if (restored.macros == FactoryMacroRestore::FactoryFileMissing) {
        const auto& p = restored.macroProblem;
        return failure(
            CallStatus::FileProblem,
            (p ? c_.fileProblemText(*p, "factory macros not found at " + p->file.string())
               : std::string("factory macros not found")) +
                "; your macros were kept");
    }
    if (restored.macros == FactoryMacroRestore::SaveFailed) {
        return failure(CallStatus::FileProblem,
                       "cannot save the factory macros: " + restored.macroError);
    }
    const auto after = session.channel().counts();
    if (const std::size_t refused = after.refused - before.refused; refused > 0) {
        return failure(CallStatus::Failed, std::to_string(refused) + " of " +
                                               std::to_string(after.sent - before.sent) +
                                               " reports did not reach the mouse");
    }
    c_.log("factory settings restored; " + profileName(profile) + " sent");
    // The warnings from reloading the macros are returned with the success.
    return {CallStatus::Ok, {}, notes};
}

CallResult RunBusDriver::reload() {
    std::string error;
    auto files = service::openUserFiles(currentPathOptions(c_.paths().appDir), &error);
    if (!files) {
        return failure(CallStatus::FileProblem, error);
    }
    c_.files.language = files->language;
    c_.files.curConfig = files->curConfig;
    std::vector<std::string> notes;
    int profile = c_.profile;
    // If CurConfig in the reloaded files names no usable profile, the profile in use stays and a
    // warning says so.
    if (const auto chosen = service::chosenProfile(std::nullopt, files->curConfig)) {
        profile = *chosen;
    } else {
        notes.push_back("warning: the current profile in " + c_.configPath().string() + " is " +
                        std::to_string(files->curConfig) + "; " + profileName(profile) +
                        " stays in use");
    }
    // Reload also loads the fixed macro file (fixedToo is true), unlike the loads after a restore
    // or an import.
    loadMacros(c_, true, notes);
    // applyProfile's own warnings are placed after the reload's notes.
    CallResult applied = applyProfile(profile);
    notes.insert(notes.end(), applied.warnings.begin(), applied.warnings.end());
    applied.warnings = std::move(notes);
    return applied;
}

std::vector<bus::MacroEntry> RunBusDriver::macros() const {
    std::vector<bus::MacroEntry> out;
    // The macro tables are shared with the button threads, so they are read under their mutex.
    std::lock_guard lock(c_.macros.mutex);
    const MacroTable& table = c_.macros.macroTable;
    for (std::size_t i = 0; i < table.usedCount(); ++i) {
        out.push_back({static_cast<int>(i), utf16ToUtf8(table.records[i].nameView())});
    }
    return out;
}

CallResult RunBusDriver::importMacros(const std::filesystem::path& file) {
    MacroTable table(MacroTableKind::User);
    const auto result = service::importMacros(file, c_.paths(), c_.files.language, table);
    if (result.fileProblem) {
        const auto& p = *result.fileProblem;
        return failure(CallStatus::FileProblem,
                       p.kind == service::FileProblem::Kind::Missing
                           ? "cannot import " + file.string() + ": no such file"
                           : "cannot import: " + p.reason);
    }
    if (result.empty) {
        return failure(CallStatus::FileProblem,
                       "cannot import " + file.string() + ": it holds no macros");
    }
    if (!result.saved) {
        return failure(CallStatus::FileProblem, result.error);
    }
    CallResult out;
    loadMacros(c_, false, out.warnings); // the buttons play the imported macros from now on
    if (result.truncated()) {
        out.warnings.push_back(file.string() + " holds " + std::to_string(result.countInFile) +
                               " macros; the first " + std::to_string(result.loaded) +
                               " were imported");
    }
    c_.log("macros imported from " + file.string());
    return out;
}

CallResult RunBusDriver::playMacro(int index) {
    std::size_t count = 0;
    {
        std::lock_guard lock(c_.macros.mutex);
        count = c_.macros.macroTable.usedCount();
    }
    // A negative index converts to a very large size_t and is refused as a macro that does not
    // exist.
    if (static_cast<std::size_t>(index) >= count) {
        return failure(CallStatus::Refused, "macro " + std::to_string(index) + " does not exist");
    }
    if (removed_) {
        return failure(CallStatus::NoMouse, "the mouse was removed");
    }
    // requestMacro refuses while a button's function is running, so the call fails instead of
    // waiting.
    if (!c_.mouse->session().buttons().requestMacro(index)) {
        return failure(CallStatus::Refused,
                       "a button's function is in progress; the macro was not played");
    }
    c_.log("playing macro " + std::to_string(index));
    return {};
}

// The eventfd is non-blocking and is not inherited by child programs. `removed` is kept by
// reference, so it must outlive this object.
RunBus::RunBus(Context& c, const bool& removed)
    : c_(c), driver_(c, removed), service_(driver_),
      presses_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void RunBus::open() {
    std::string error;
    if (service_.open(&error)) {
        c_.log("serving " + std::string(bus::kBusName) + " on the session bus");
    } else {
        c_.log("running without the session bus service: " + error);
    }
}

// Runs on the button worker thread. The level is queued under the lock, then adding 1 to the
// eventfd counter wakes the reader; a failed write is ignored.
void RunBus::dpiButtonPressed(int level) {
    {
        std::lock_guard lock(mutex_);
        levels_.push_back(level);
    }
    const uint64_t one = 1;
    (void)::write(presses_.get(), &one, sizeof one);
}

// Reading the eventfd resets its counter, so one wake-up can deliver several queued levels. The
// queue is swapped out under the lock and the service is called outside it, so the button thread
// is never held up by the service.
void RunBus::pressesReadable() {
    uint64_t count = 0;
    (void)::read(presses_.get(), &count, sizeof count);
    std::vector<int> levels;
    {
        std::lock_guard lock(mutex_);
        levels.swap(levels_);
    }
    for (const int level : levels) {
        service_.dpiButtonPressed(level);
    }
}

} // namespace torvex::cli
