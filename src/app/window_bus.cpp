/*
 * Implements the bus Driver on MainWindow: each call is checked and then carried out through the
 * window's own actions (select a profile and download, take stored keys, reset, reload), and the
 * outcome becomes a CallResult. A QSocketNotifier on the service's socket and a single-shot timer
 * for sd-bus deadlines both lead to processBus, which re-arms the timer after each pass. The four
 * window signals connected in the constructor reach the service only after open() has succeeded.
 * Reports refused by the mouse are measured by taking the channel's sent/refused counts before an
 * action and subtracting them afterwards.
 */
#include "app/window_bus.h"

#include "app/app_log.h"
#include "app/main_window.h"
#include "bus/stored_profile_calls.h"
#include "common/utf16.h"
#include "service/factory_reset.h"
#include "service/macros.h"
#include "service/profiles.h"
#include "settings/config_store.h"
#include "settings/setting_keys.h"

#include <QSocketNotifier>
#include <mutex>

namespace torvex::app {
namespace fs = std::filesystem;

namespace {

using bus::CallResult;
using bus::CallStatus;

using bus::failure;
using bus::profileName;

// Profiles are numbered from 1 to kProfileCount; 0 and negative numbers are rejected.
bool isProfile(int profile) {
    return profile >= 1 && profile <= kProfileCount;
}

CallResult noSuchProfile(int profile) {
    return failure(CallStatus::InvalidArgs,
                   "there is no profile " + std::to_string(profile) + " (1 to 5)");
}

// A missing file gets the caller's wording, which names the file; any other kind of problem keeps
// its own reason text.
std::string fileProblemText(const service::FileProblem& problem, const std::string& missing) {
    return problem.kind == service::FileProblem::Kind::Missing ? missing : problem.reason;
}

} // namespace

WindowBus::WindowBus(MainWindow& window, bool virtualMouse)
    : window_(window), virtualMouse_(virtualMouse), service_(*this) {
    // Single-shot: rearm starts it anew after each pass or event, so it fires at most once for
    // each deadline sd-bus reports.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { processBus(); });
    // Before open() succeeds, isOpen() is false and these events are dropped. After forwarding,
    // rearm follows because announcing or emitting can change sd-bus's next timeout.
    connect(&window_, &MainWindow::stateChanged, this, [this] {
        if (isOpen()) {
            service_.propertiesChanged();
            rearm();
        }
    });
    connect(&window_, &MainWindow::mouseArrived, this, [this] {
        if (isOpen()) {
            service_.mouseArrived();
            rearm();
        }
    });
    connect(&window_, &MainWindow::mouseRemoved, this, [this] {
        if (isOpen()) {
            service_.mouseRemoved();
            rearm();
        }
    });
    connect(&window_, &MainWindow::dpiButtonPressed, this, [this](int level) {
        if (isOpen()) {
            service_.dpiButtonPressed(level);
            rearm();
        }
    });
}

WindowBus::~WindowBus() = default;

bool WindowBus::open() {
    std::string error;
    if (!service_.open(&error)) {
        qCInfo(lcWindow, "not on the session bus: %s", error.c_str());
        return false;
    }
    // The notifier exists only after a successful open, and isOpen() tests exactly that.
    notifier_ = std::make_unique<QSocketNotifier>(service_.fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { processBus(); });
    qCDebug(lcWindow) << "on the session bus as" << bus::kBusName.data();
    // Whatever arrived while the name was being taken.
    processBus();
    return true;
}

void WindowBus::processBus() {
    // A call may want a message box; it opens after the call, not in a loop nested inside it.
    window_.setMessagesDeferred(true);
    service_.process();
    window_.setMessagesDeferred(false);
    rearm();
}

void WindowBus::rearm() {
    // timeoutMs gives -1 when sd-bus has no deadline, which stops the timer. Otherwise it gives
    // the milliseconds until the deadline, 0 when it is already due; a value of 250 fires
    // processBus in 250 ms.
    const int timeout = service_.timeoutMs();
    if (timeout < 0) {
        timer_.stop();
    } else {
        timer_.start(timeout);
    }
}

fs::path WindowBus::settingsFolder() const {
    return window_.paths().appDir;
}

bool WindowBus::virtualMouse() const {
    return virtualMouse_;
}

bool WindowBus::mouseConnected() const {
    return window_.mouseConnected();
}

int WindowBus::currentProfile() const {
    return window_.model().curConfig;
}

int WindowBus::dpiLevel() const {
    return window_.model().settings.dpiLevel;
}

int WindowBus::language() const {
    // Every language other than 0 is reported as 1, so bus listeners only ever see 0 or 1.
    return window_.model().language == 0 ? 0 : 1;
}

// The channel counts are cumulative, so the differences from the snapshot belong to this call. For
// example, with a snapshot of sent 10 and refused 2, and now sent 14 and refused 3, the result is
// "1 of 4 reports did not reach the mouse". With no refusal the result is Ok and has no warnings.
CallResult WindowBus::sendResult(std::size_t sentBefore, std::size_t refusedBefore) const {
    const auto counts = window_.session()->channel().counts();
    const std::size_t refused = counts.refused - refusedBefore;
    if (refused == 0) {
        return {};
    }
    return failure(CallStatus::Failed, std::to_string(refused) + " of " +
                                           std::to_string(counts.sent - sentBefore) +
                                           " reports did not reach the mouse");
}

CallResult WindowBus::applyProfile(int profile) {
    if (!isProfile(profile)) {
        return noSuchProfile(profile);
    }
    // Checked before selecting, so without a mouse the window's current profile stays as it was.
    if (!window_.mouseConnected()) {
        return failure(CallStatus::NoMouse, "the mouse is not connected; nothing was applied");
    }
    // The profile button, then Apply.
    const auto before = window_.session()->channel().counts();
    window_.selectProfile(profile);
    window_.downloadSettings();
    CallResult result = sendResult(before.sent, before.refused);
    // Only after a successful send are the problems found in the window's settings passed to
    // warnSentAsItIs together with the profile, to be added to the result.
    if (result.status == CallStatus::Ok) {
        bus::warnSentAsItIs(result, profile, profileProblems(window_.model().settings));
    }
    return result;
}

CallResult WindowBus::changeKeys(int profile, std::span<const service::Assignment> keys) {
    if (!isProfile(profile)) {
        return noSuchProfile(profile);
    }
    // Every name is checked before anything is written, so one unknown key leaves the stored file
    // untouched.
    for (const auto& [name, value] : keys) {
        if (!findSettingKey(name)) {
            return failure(CallStatus::InvalidArgs, "unknown key " + name);
        }
    }
    // The file is written first; the window takes the keys only if the write succeeded, so the
    // window and the file do not diverge.
    CallResult result = bus::changeStoredKeys(window_.paths().configPath(), profile,
                                              window_.model().language, keys);
    if (result.status == CallStatus::Ok) {
        window_.takeStoredKeys(profile, keys);
        qCInfo(lcWindow, "%s changed over the session bus", profileName(profile).c_str());
    }
    return result;
}

CallResult WindowBus::importProfile(int profile, const fs::path& file) {
    if (!isProfile(profile)) {
        return noSuchProfile(profile);
    }
    // Filled by importStoredProfile; handed to the window only when the import reports Ok.
    MouseSettings imported;
    CallResult result =
        bus::importStoredProfile(window_.paths().configPath(), profile, file, imported);
    if (result.status == CallStatus::Ok) {
        window_.takeStoredProfile(profile, imported);
    }
    return result;
}

CallResult WindowBus::exportProfile(int profile, const fs::path& file) {
    if (!isProfile(profile)) {
        return noSuchProfile(profile);
    }
    // The profile as stored, as torvexctl exports it; edits not saved in the window stay there.
    return bus::exportStoredProfile(window_.paths().configPath(), profile, window_.model().language,
                                    file);
}

CallResult WindowBus::restoreFactory() {
    // Connection state and counts are taken before the reset, which may send reports, so
    // sendResult measures exactly what the reset sent.
    const bool connected = window_.mouseConnected();
    const auto before = window_.session()->channel().counts();
    const service::FactoryReset reset = window_.resetToFactory();
    // The checks run in a fixed order: profile restore failure, factory macro file missing, macro
    // save failure, no mouse, then refused reports. The first one that applies becomes the
    // failure.
    if (!reset.settingsRestored) {
        return failure(CallStatus::FileProblem,
                       "cannot restore the factory profiles: " + reset.settingsError);
    }
    if (reset.macros == FactoryMacroRestore::FactoryFileMissing) {
        const auto& p = reset.macroProblem;
        return failure(CallStatus::FileProblem,
                       (p ? fileProblemText(*p, "factory macros not found at " + p->file.string())
                          : std::string("factory macros not found")) +
                           "; your macros were kept");
    }
    if (reset.macros == FactoryMacroRestore::SaveFailed) {
        return failure(CallStatus::FileProblem,
                       "cannot save the factory macros: " + reset.macroError);
    }
    // The factory files are already restored at this point; NoMouse tells the caller only that
    // nothing reached the mouse.
    if (!connected) {
        return failure(CallStatus::NoMouse,
                       "the factory settings were restored; the mouse is not connected");
    }
    return sendResult(before.sent, before.refused);
}

CallResult WindowBus::reload() {
    const bool connected = window_.mouseConnected();
    const auto before = window_.session()->channel().counts();
    CallResult result;
    // File problems become warnings, not a failure: the reload still counts as done.
    for (const service::FileProblem& p : window_.reloadFiles()) {
        result.warnings.push_back(fileProblemText(p, "macro file not found: " + p.file.string()));
    }
    qCInfo(lcWindow, "the files were read again over the session bus");
    // Without a mouse the call succeeds, with one more warning.
    if (!connected) {
        result.warnings.push_back("the mouse is not connected; nothing was sent");
        return result;
    }
    CallResult sent = sendResult(before.sent, before.refused);
    // A refused report replaces the result, so the file warnings gathered above are not returned
    // in that case.
    if (sent.status != CallStatus::Ok) {
        return sent;
    }
    return result;
}

std::vector<bus::MacroEntry> WindowBus::macros() const {
    std::vector<bus::MacroEntry> entries;
    MacroTables& tables = window_.macros();
    // The macro tables are guarded by their mutex; holding it for the whole loop reads usedCount
    // and the records together.
    std::lock_guard lock(tables.mutex);
    const MacroTable& table = tables.macroTable;
    for (std::size_t i = 0; i < table.usedCount(); ++i) {
        // The index is the record's position in the table; playMacro checks a requested index
        // against the count of these entries.
        entries.push_back({static_cast<int>(i), utf16ToUtf8(table.records[i].nameView())});
    }
    return entries;
}

CallResult WindowBus::importMacros(const fs::path& file) {
    // The import fills a fresh User table instead of the window's; the window takes it only after
    // the save succeeded.
    MacroTable table(MacroTableKind::User);
    const auto imported =
        service::importMacros(file, window_.paths(), window_.model().language, table);
    // The checks run in order: a file problem, then a file with no macros, then a failed save. Any
    // of them leaves the window's macros unchanged.
    if (imported.fileProblem) {
        return failure(CallStatus::FileProblem,
                       fileProblemText(*imported.fileProblem,
                                       "cannot import " + file.string() + ": no such file"));
    }
    if (imported.empty) {
        return failure(CallStatus::FileProblem,
                       "cannot import " + file.string() + ": it holds no macros");
    }
    if (!imported.saved) {
        return failure(CallStatus::FileProblem, imported.error);
    }
    // The window shows and keeps what was saved; an edit of its own goes on from there.
    window_.takeMacros(table);
    CallResult result;
    // truncated() marks a file holding more macros than were loaded. For example, 20 in the file
    // with 12 loaded gives "holds 20 macros; the first 12 were imported" as a warning on an
    // otherwise successful call.
    if (imported.truncated()) {
        result.warnings.push_back(file.string() + " holds " + std::to_string(imported.countInFile) +
                                  " macros; the first " + std::to_string(imported.loaded) +
                                  " were imported");
    }
    return result;
}

CallResult WindowBus::playMacro(int index) {
    // macros() takes the tables' lock for the count. The index must be below the number in use, so
    // with 3 macros, index 3 is refused.
    const std::size_t count = macros().size();
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        return failure(CallStatus::InvalidArgs, "macro " + std::to_string(index) +
                                                    " does not exist (there are " +
                                                    std::to_string(count) + ")");
    }
    if (!window_.mouseConnected()) {
        return failure(CallStatus::NoMouse, "the mouse is not connected; the macro was not played");
    }
    // Played by the button worker, as a button holding the macro would; the call does not wait.
    if (!window_.session()->buttons().requestMacro(index)) {
        return failure(CallStatus::Refused,
                       "the mouse is busy with a button's function; the macro was not played");
    }
    return {};
}

} // namespace torvex::app
