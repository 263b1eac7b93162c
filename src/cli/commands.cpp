#include "cli/commands.h"

#include "bus/stored_profile_calls.h"
#include "cli/command_table.h"
#include "cli/completion.h"
#include "cli/context.h"
#include "cli/remote.h"
#include "cli/run_driver.h"
#include "cli/setting_values.h"
#include "common/log.h"
#include "common/unique_fd.h"
#include "common/utf16.h"
#include "device/protocol/download.h"
#include "device/protocol/report_trace.h"
#include "device/transport/link_diagnosis.h"
#include "device/transport/linux_hid_backend.h"
#include "macro/event_rows.h"
#include "macro/key_codes.h"
#include "service/factory_reset.h"
#include "service/macros.h"
#include "service/profiles.h"
#include "settings/config_store.h"
#include "settings/function_codes.h"
#include "settings/setting_keys.h"
#include "sim/virtual_mouse.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace torvex::cli {

void Context::log(const std::string& text) const {
    if (options.verbose) {
        err << "torvexctl: " << text << '\n';
    }
}

int Context::fail(const std::string& text, int status) const {
    err << "torvexctl: " << text << '\n';
    return status;
}

void Context::warnProblems(const std::string& what,
                           const std::vector<ProfileProblem>& problems) const {
    if (!problems.empty()) {
        warn("warning: " + what + ": " + joinProblems(problems));
    }
}

std::string Context::fileProblemText(const service::FileProblem& problem,
                                     const std::string& missing) const {
    return problem.kind == service::FileProblem::Kind::Missing ? missing : problem.reason;
}

void printProfile(const Context& c) {
    if (c.options.json) {
        c.out << nlohmann::ordered_json{{"profile", c.profile}}.dump() << '\n';
    } else if (!c.options.operandGiven) {
        c.out << c.profile << '\n';
    }
}

namespace {

// Objects keep their keys in the order they are written: the order the text output has.
using Json = nlohmann::ordered_json;

// One JSON object on one line. Text that is not valid UTF-8 (a damaged name) is written with
// U+FFFD in its place rather than failing the command.
void printJson(const Context& c, const Json& json) {
    c.out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

std::string hex4(unsigned value) {
    std::ostringstream text;
    text << std::hex << std::setw(4) << std::setfill('0') << value;
    return text.str();
}

std::string profileName(int profile) {
    return "profile " + std::to_string(profile);
}

// Loads the user macro table of the interface language (and the fixed one); false, with a
// message, when a file is missing or cannot be used (then its table stays empty).
bool loadMacros(Context& c, bool fixedToo) {
    const auto problems = service::loadMacros(c.paths(), c.files.language, c.macros, fixedToo);
    for (const auto& p : problems) {
        c.warn(c.fileProblemText(p, "macro file not found: " + p.file.string()));
    }
    return problems.empty();
}

// A macro name for one line of output: control characters are escaped, so that a name cannot
// split the line or move the cursor.
std::string printableName(std::u16string_view name) {
    std::u16string out;
    for (const char16_t ch : name) {
        const bool control = ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
        if (!control) {
            out += ch;
            continue;
        }
        std::string escaped;
        switch (ch) {
        case u'\n':
            escaped = "\\n";
            break;
        case u'\r':
            escaped = "\\r";
            break;
        case u'\t':
            escaped = "\\t";
            break;
        default: {
            std::ostringstream hex;
            hex << "\\x" << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
                << static_cast<unsigned>(ch);
            escaped = hex.str();
            break;
        }
        }
        out.append(escaped.begin(), escaped.end());
    }
    return utf16ToUtf8(out);
}

std::string repeatText(const MacroRecord& r) {
    return r.repeatMode == 0 ? "once" : std::to_string(r.repeatCount()) + " times";
}

// Says why no usable mouse was found; kExitOk, or the status to end with: a node this user may
// not open has its own, since the fix (the udev rule) differs from plugging the mouse in.
int findMouse(Context& c) {
    if (c.mouse->find()) {
        return kExitOk;
    }
    const device::MouseDiagnosis& diagnosis = c.mouse->diagnosis();
    c.warn(device::mouseProblemMessage(diagnosis));
    return diagnosis.problem == device::MouseProblem::NoAccess ? kExitNoAccess : kExitNoMouse;
}

// Creates the mouse the row asks for; kExitOk or the status to end with (the message is out).
int setUpMouse(Context& c, const Needs& needs) {
    const service::MouseOptions options{c.options.virtualMouse, c.options.virtualMouseDir};
    // Looked up when a press comes: `run` sets it before the threads start.
    auto dpiLevelChanged = [&c](int level) {
        if (c.dpiLevelChanged) {
            c.dpiLevelChanged(level);
        }
    };
    c.mouse = std::make_unique<service::MouseConnection>(
        options, c.configPath(), c.macros,
        needs.buttons ? service::buttonHooks(c.model, dpiLevelChanged)
                      : device::ButtonEventHooks{});
    if (c.options.trace) {
        const auto start = std::chrono::steady_clock::now();
        c.mouse->session().channel().setTraceHook([&c, start](const device::FeatureTrace& t) {
            c.err << device::traceLine(t, start) << '\n' << std::flush;
        });
    }
    if (needs.mouse == MouseUse::Created) {
        return kExitOk;
    }
    // Every command that sends to the mouse serves the virtual mouse's folder, so that a
    // one-shot command leaves its trace as `run` does.
    std::string error;
    if (!c.mouse->serve(&error)) {
        return c.fail("cannot serve the virtual mouse in " + c.options.virtualMouseDir->string() +
                      ": " + error);
    }
    if (needs.mouse == MouseUse::Connected) {
        return findMouse(c);
    }
    return kExitOk;
}

// SIGINT, SIGTERM and SIGHUP (the terminal closed) arrive through a descriptor, beside the
// hotplug monitor's. Blocked before any thread starts, so that every thread inherits the mask
// and none dies of them: each of them ends the program through its exit path.
void blockEndSignals(Context& c) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    c.signalFd = UniqueFd(::signalfd(-1, &signals, SFD_CLOEXEC));
}

// Routes the service's log: warnings always, the rest with --verbose.
void routeLog(const Options& options, std::ostream& err) {
    log::setSink([verbose = options.verbose, &err](log::Level level, std::string_view text) {
        if (level == log::Level::Warning || verbose) {
            err << "torvexctl: " << text << '\n';
        }
    });
}

// Sets up what the row needs, in the order that keeps a failure from changing anything: the
// user's files, the profile, the command's own checks, the lock, then the mouse.
int prologue(Context& c, const Command& row, const Needs& needs, bool& delegated) {
    if (needs.userFiles) {
        // A mistyped --home must not grow a whole tree: the folder is made only inside one that
        // exists, and the user is told it was.
        const auto& home = c.options.home;
        std::error_code ec;
        const bool created = home && !std::filesystem::exists(*home, ec);
        if (created) {
            const auto parent = std::filesystem::absolute(*home, ec).parent_path();
            if (!std::filesystem::is_directory(parent, ec)) {
                return c.fail("--home " + home->string() + ": the folder " + parent.string() +
                              " does not exist");
            }
        }
        std::string error;
        auto files = service::openUserFiles(currentPathOptions(home), &error);
        if (!files) {
            return c.fail(error);
        }
        c.files = std::move(*files);
        if (created) {
            c.err << "torvexctl: created " << home->string()
                  << " and seeded it with the default settings and macros\n";
        }
        c.log("settings in " + c.paths().appDir.string() + ", skin in " +
              c.paths().skinDir.string());
    }
    // A program that drives the mouse on these files carries the command out itself.
    if (row.remote) {
        if (const auto status = runThroughOwner(c, row, needs)) {
            delegated = true;
            return *status;
        }
    }
    if (needs.profile) {
        const auto profile = service::chosenProfile(c.options.profile, c.files.curConfig);
        if (!profile) {
            std::ostringstream text; // the path quoted, as it has always been
            text << "the current profile in " << c.configPath() << " is " << c.files.curConfig
                 << "; choose one with --profile 1..5";
            return c.fail(text.str());
        }
        c.profile = *profile;
    }
    if (row.prepare) {
        if (const int status = row.prepare(c); status != kExitOk) {
            return status;
        }
    }
    if (needs.lock) {
        std::string holder;
        const bool virtualMouse = c.options.virtualMouse;
        c.lock = InstanceLock::tryAcquire(InstanceLock::keyFor(virtualMouse, c.paths().appDir),
                                          "torvexctl", &holder);
        if (!c.lock) {
            return c.fail(InstanceLock::busyMessage(virtualMouse, c.paths().appDir, holder) +
                              ". Use it, or end it first.",
                          kExitBusy);
        }
    }
    if (needs.resident) {
        blockEndSignals(c);
    }
    return needs.mouse == MouseUse::None ? kExitOk : setUpMouse(c, needs);
}

} // namespace

int runCommand(const Options& options, std::ostream& out, std::ostream& err) {
    routeLog(options, err);
    Context c{.options = options, .out = out, .err = err};
    const Command& row = *options.command;
    bool delegated = false;
    int status = prologue(c, row, neededBy(row, options), delegated);
    if (status == kExitOk && !delegated) {
        status = row.run(c);
    }
    c.mouse.reset(); // the session's threads end before the lock and the descriptor go
    c.signalFd.reset();
    log::setSink({});
    return status;
}

int help(Context& c) {
    c.out << helpText(c.options.helpTopic);
    return kExitOk;
}

int version(Context& c) {
    c.out << "torvexctl " << TORVEX_VERSION << '\n';
    return kExitOk;
}

// Which of the mouse's collections an interface is, or "".
std::string mouseRole(const device::HidInterfaceInfo& i) {
    const bool ours = i.vendorId == device::kMouseVendorId &&
                      i.productId == device::kMouseProductId &&
                      i.caps.usage == device::kVendorUsage;
    if (ours && i.caps.usagePage == device::kReadUsagePage) {
        return "input";
    }
    if (ours && i.caps.usagePage == device::kWriteUsagePage) {
        return "feature";
    }
    return "";
}

int devices(Context& c) {
    const auto interfaces = c.mouse->backend().enumerate();
    device::MouseSession& session = c.mouse->session();
    if (c.options.json) {
        Json list = Json::array();
        for (const auto& i : interfaces) {
            const std::string role = mouseRole(i);
            list.push_back({{"path", i.path},
                            {"vendorId", hex4(i.vendorId)},
                            {"productId", hex4(i.productId)},
                            {"usagePage", hex4(i.caps.usagePage)},
                            {"usage", hex4(i.caps.usage)},
                            {"inputReportLength", i.caps.inputReportByteLength},
                            {"outputReportLength", i.caps.outputReportByteLength},
                            {"featureReportLength", i.caps.featureReportByteLength},
                            {"mouseCollection", role.empty() ? Json() : Json(role)}});
        }
        session.findDevice();
        const auto& link = session.link();
        printJson(c, {{"interfaces", list},
                      {"mouse",
                       {{"found", link.deviceFound()},
                        {"input",
                         {{"handle", device::handleStateText(link.readHandle())},
                          {"reportLength", link.readCaps().inputReportByteLength}}},
                        {"feature",
                         {{"handle", device::handleStateText(link.writeHandle())},
                          {"reportLength", link.writeCaps().featureReportByteLength}}}}},
                      {"pointerSettings", session.pointer().name()}});
        return kExitOk;
    }
    c.out << "HID interfaces: " << interfaces.size() << '\n';
    for (const auto& i : interfaces) {
        std::ostringstream line;
        line << std::hex << std::setfill('0') << "  " << i.path << "  " << std::setw(4)
             << i.vendorId << ':' << std::setw(4) << i.productId << "  usage " << std::setw(4)
             << i.caps.usagePage << '/' << std::setw(4) << i.caps.usage << std::dec << "  input "
             << i.caps.inputReportByteLength << "  output " << i.caps.outputReportByteLength
             << "  feature " << i.caps.featureReportByteLength;
        if (const std::string role = mouseRole(i); !role.empty()) {
            line << "  <- mouse " << role << " collection";
        }
        c.out << line.str() << '\n';
    }
    session.findDevice();
    const auto& link = session.link();
    const auto state = [](const device::DeviceHandle& h) { return device::handleStateText(h); };
    c.out << "mouse: " << (link.deviceFound() ? "found" : "not found") << "; input collection "
          << state(link.readHandle()) << " (report length " << link.readCaps().inputReportByteLength
          << "), feature collection " << state(link.writeHandle()) << " (report length "
          << link.writeCaps().featureReportByteLength << ")\n";
    c.out << "pointer settings: " << session.pointer().name() << '\n';
    return kExitOk;
}

int show(Context& c) {
    const MouseSettings settings =
        service::loadProfile(c.configPath(), c.profile, c.files.language);
    if (c.options.json) {
        Json keys = Json::object();
        Json functions = Json::object();
        Json dpi = Json::object();
        for (const SettingKey& key : settingKeys()) {
            const int value = key.get(settings);
            keys[std::string(key.name)] = value;
            if (key.functionCode) {
                const FunctionCode* row = findFunctionCode(value);
                functions[std::string(key.name)] = row ? Json(row->english) : Json();
            } else if (isDpiStepKey(key)) {
                const auto step = static_cast<std::size_t>(value);
                dpi[std::string(key.name)] = value >= 0 && step < kDpiStepValues.size()
                                                 ? Json(kDpiStepValues[step])
                                                 : Json();
            }
        }
        printJson(c,
                  {{"profile", c.profile}, {"keys", keys}, {"functions", functions}, {"dpi", dpi}});
        return kExitOk;
    }
    for (const auto& [key, value] : configurationEntries(settings)) {
        c.out << key << '=' << value;
        const SettingKey* rule = findSettingKey(key);
        if (c.options.names && rule) {
            if (const std::string meaning = valueMeaning(*rule, rule->get(settings));
                !meaning.empty()) {
                c.out << " (" << meaning << ')';
            }
        }
        c.out << '\n';
    }
    return kExitOk;
}

int functions(Context& c) {
    if (c.options.json) {
        Json list = Json::array();
        for (const FunctionCode& f : functionCodes()) {
            list.push_back({{"code", f.code},
                            {"name", functionArgument(f)},
                            {"english", f.english},
                            {"chinese", f.chinese}});
        }
        printJson(c, {{"functions", list}});
        return kExitOk;
    }
    for (const FunctionCode& f : functionCodes()) {
        std::ostringstream line;
        line << std::setw(2) << f.code << "  " << std::left << std::setw(16) << functionArgument(f)
             << std::setw(16) << f.english << f.chinese;
        c.out << line.str() << '\n';
    }
    return kExitOk;
}

int profile(Context& c) {
    if (c.options.operandGiven) {
        // Choosing a profile in the window and applying it: the same as apply --profile N.
        if (const int status = apply(c); status != kExitOk) {
            return status;
        }
    } else {
        const auto current = service::chosenProfile(std::nullopt, c.files.curConfig);
        if (!current) {
            std::ostringstream text; // the path quoted, as the other commands say it
            text << "the current profile in " << c.configPath() << " is " << c.files.curConfig
                 << ", not 1..5; make one current with: torvexctl profile N";
            return c.fail(text.str());
        }
        c.profile = *current;
    }
    printProfile(c);
    return kExitOk;
}

int completion(Context& c) {
    c.out << completionScript(c.options.shell);
    return kExitOk;
}

int set(Context& c) {
    const int status =
        reportCall(c, bus::changeStoredKeys(c.configPath(), c.profile, c.files.language,
                                            c.options.assignments));
    if (status == kExitOk) {
        c.log(profileName(c.profile) + " saved");
    }
    return status;
}

// Says how many of the reports sent since `before` did not reach the mouse; kExitOk when all
// did. A download is not a success because it was attempted.
int undelivered(Context& c, const device::FeatureChannel::Counts& before) {
    const auto after = c.mouse->session().channel().counts();
    const std::size_t refused = after.refused - before.refused;
    if (refused == 0) {
        return kExitOk;
    }
    return c.fail(std::to_string(refused) + " of " + std::to_string(after.sent - before.sent) +
                  " reports did not reach the mouse");
}

int apply(Context& c) {
    MouseSettings settings;
    const auto before = c.mouse->session().channel().counts();
    const auto result = service::applyStoredProfile(c.mouse->session(), c.configPath(), c.profile,
                                                    c.files.language, settings);
    c.warnProblems(profileName(c.profile) + " was sent as it is", result.problems);
    if (!result.saved) {
        return c.fail("the settings were sent, but could not be saved: " + result.error);
    }
    if (const int status = undelivered(c, before); status != kExitOk) {
        return status;
    }
    c.log(profileName(c.profile) + " applied");
    return kExitOk;
}

int exportProfile(Context& c) {
    return reportCall(
        c, bus::exportStoredProfile(c.configPath(), c.profile, c.files.language, c.options.path));
}

int importProfile(Context& c) {
    MouseSettings imported;
    const int status = reportCall(
        c, bus::importStoredProfile(c.configPath(), c.profile, c.options.path, imported));
    if (status == kExitOk) {
        c.log("imported into " + profileName(c.profile));
    }
    return status;
}

int reset(Context& c) {
    MouseSettings settings = service::loadProfile(c.configPath(), c.profile, c.files.language);
    MacroTable table(MacroTableKind::User);
    const auto restored =
        service::restoreFactory(c.paths(), c.profile, c.files.language, settings, table);
    if (!restored.settingsRestored) {
        return c.fail("cannot restore the factory profiles: " + restored.settingsError);
    }
    int status = kExitOk;
    if (restored.macros == FactoryMacroRestore::FactoryFileMissing) {
        const auto& p = restored.macroProblem;
        c.warn((p ? c.fileProblemText(*p, "factory macros not found at " + p->file.string())
                  : std::string("factory macros not found")) +
               "; your macros were kept");
        status = kExitFailure;
    } else if (restored.macros == FactoryMacroRestore::SaveFailed) {
        c.warn("cannot save the factory macros: " + restored.macroError);
        status = kExitFailure;
    }
    const int found = findMouse(c);
    // Restoring saved the profile as applied in the same replacement; this only sends it.
    const auto before = c.mouse->session().channel().counts();
    service::sendSavedProfile(c.mouse->session(), settings, c.profile);
    if (found != kExitOk) {
        return found; // no mouse was said already; its reports could not arrive
    }
    const int delivery = undelivered(c, before);
    return status != kExitOk ? status : delivery;
}

// How many times a macro plays: once, or its repeat count.
int plays(const MacroRecord& r) {
    return r.repeatMode == 0 ? 1 : r.repeatCount();
}

std::string macroName(const MacroRecord& r) {
    return utf16ToUtf8(r.nameView());
}

int macroList(Context& c) {
    if (!loadMacros(c, false)) {
        return kExitFailure;
    }
    const MacroTable& table = c.macros.macroTable;
    if (c.options.json) {
        Json list = Json::array();
        for (std::size_t i = 0; i < table.usedCount(); ++i) {
            const MacroRecord& r = table.records[i];
            list.push_back({{"index", i},
                            {"name", macroName(r)},
                            {"events", shownEventCount(r)},
                            {"plays", plays(r)}});
        }
        printJson(c, {{"macros", list}});
        return kExitOk;
    }
    for (std::size_t i = 0; i < table.usedCount(); ++i) {
        const MacroRecord& r = table.records[i];
        c.out << i << '\t' << printableName(r.nameView()) << '\t' << shownEventCount(r)
              << " events\t" << repeatText(r) << '\n';
    }
    return kExitOk;
}

int macroShow(Context& c) {
    if (!loadMacros(c, false)) {
        return kExitFailure;
    }
    const MacroTable& table = c.macros.macroTable;
    if (static_cast<std::size_t>(c.options.number) >= table.usedCount()) {
        return c.fail("macro " + std::to_string(c.options.number) + " does not exist (there are " +
                      std::to_string(table.usedCount()) + ")");
    }
    const MacroRecord& r = table.records[static_cast<std::size_t>(c.options.number)];
    if (c.options.json) {
        Json events = Json::array();
        for (std::size_t k = 0; k < shownEventCount(r); ++k) {
            const MacroEvent e = r.events[k];
            const Json action = e.action == kActionDown ? Json("down")
                                : e.action == kActionUp ? Json("up")
                                                        : Json();
            events.push_back({{"code", e.code},
                              {"key", keyName(e.code)},
                              {"action", action},
                              {"delayMs", r.delay(k)}});
        }
        printJson(c, {{"index", c.options.number},
                      {"name", macroName(r)},
                      {"plays", plays(r)},
                      {"events", events}});
        return kExitOk;
    }
    c.out << printableName(r.nameView()) << " (" << repeatText(r) << ")\n";
    for (const auto& row : eventRows(r)) {
        c.out << row << '\n';
    }
    if (shownEventCount(r) > 0) {
        c.out << "    " << r.delay(shownEventCount(r) - 1) << "ms after the last event\n";
    }
    return kExitOk;
}

int macroExport(Context& c) {
    if (!loadMacros(c, false)) {
        return kExitFailure;
    }
    std::string error;
    if (!service::exportMacros(c.options.path, c.macros.macroTable, &error)) {
        return c.fail("cannot export to " + c.options.path.string() + ": " + error);
    }
    return kExitOk;
}

int macroImport(Context& c) {
    const auto& file = c.options.path;
    MacroTable table(MacroTableKind::User);
    const auto result = service::importMacros(file, c.paths(), c.files.language, table);
    if (result.fileProblem) {
        const auto& p = *result.fileProblem;
        return c.fail(p.kind == service::FileProblem::Kind::Missing
                          ? "cannot import " + file.string() + ": no such file"
                          : "cannot import: " + p.reason);
    }
    if (result.empty) {
        return c.fail("cannot import " + file.string() + ": it holds no macros");
    }
    if (!result.saved) {
        return c.fail(result.error);
    }
    if (result.truncated()) {
        c.warn(file.string() + " holds " + std::to_string(result.countInFile) +
               " macros; the first " + std::to_string(result.loaded) + " were imported");
    }
    return kExitOk;
}

int prepareMacroPlay(Context& c) {
    if (!loadMacros(c, false)) {
        return kExitFailure;
    }
    if (static_cast<std::size_t>(c.options.number) >= c.macros.macroTable.usedCount()) {
        return c.fail("macro " + std::to_string(c.options.number) + " does not exist");
    }
    return kExitOk;
}

// Why a resident command stops waiting.
enum class End { Signal, Removed, Done };

// Whether the mouse found earlier is still enumerated: a removal between finding it and
// creating the hotplug monitor would otherwise go unseen.
bool stillPlugged(Context& c) {
    const std::string path = c.mouse->session().link().devicePath();
    const auto interfaces = c.mouse->backend().enumerate();
    return std::any_of(interfaces.begin(), interfaces.end(),
                       [&](const device::HidInterfaceInfo& i) { return i.path == path; });
}

// Waits for an end signal, the mouse's removal (through the hotplug monitor, when there is one)
// or `doneFd` becoming readable (-1: never). With `bus`, serves the session bus meanwhile.
End waitForEnd(Context& c, const bool& removed, device::HotplugMonitor* monitor, int doneFd,
               RunBus* bus = nullptr) {
    device::DeviceLink& link = c.mouse->session().link();
    while (!removed) {
        std::array<pollfd, 5> fds{
            pollfd{c.signalFd.get(), POLLIN, 0}, pollfd{monitor ? monitor->fd() : -1, POLLIN, 0},
            pollfd{doneFd, POLLIN, 0}, pollfd{bus ? bus->busFd() : -1, POLLIN, 0},
            pollfd{bus ? bus->pressesFd() : -1, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), bus ? bus->timeoutMs() : -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            c.warn(std::string("cannot wait for the mouse: ") + std::strerror(errno));
            return End::Signal; // ends as a signal would, through the exit path
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            (void)::read(c.signalFd.get(), &info, sizeof info);
            c.log("signal " + std::to_string(info.ssi_signo) + ": ending");
            return End::Signal;
        }
        if (monitor && (fds[1].revents & POLLIN)) {
            link.pumpHotplug(*monitor);
        }
        if (fds[2].revents & POLLIN) {
            return End::Done;
        }
        if (bus && (fds[4].revents & POLLIN)) {
            bus->pressesReadable();
        }
        if (bus) {
            bus->busReadable(); // also when only its timeout passed
        }
    }
    return End::Removed;
}

int macroPlay(Context& c) {
    device::MouseSession& session = c.mouse->session();
    bool removed = false; // set on this thread, by pumpHotplug
    session.link().setRemovalHandler([&] { removed = true; });
    auto monitor = c.mouse->backend().createMonitor();
    if (!stillPlugged(c)) {
        return c.fail("the mouse was removed; the macro was not played", kExitNoMouse);
    }
    UniqueFd done(::eventfd(0, EFD_CLOEXEC));
    if (!done) {
        return c.fail(std::string("cannot play the macro: ") + std::strerror(errno));
    }
    // The macro plays on its own thread, so that this one can watch for signals and removal
    // and cut it short at its next pause.
    std::thread player([&] {
        session.buttons().playMacro(MacroTableKind::User, c.options.number, 0);
        const uint64_t one = 1;
        (void)::write(done.get(), &one, sizeof one);
    });
    const End end = waitForEnd(c, removed, monitor.get(), done.get());
    if (end != End::Done) {
        session.buttons().stop(); // aborts the pacing: the player sends nothing more
    }
    player.join();
    if (end == End::Removed) {
        return c.fail("the mouse was removed; the macro was cut short", kExitNoMouse);
    }
    if (end == End::Signal) {
        // What the macro held must not stay down in the mouse after the program is gone, and
        // the mouse is told the program ends. The pointer speed was never changed here.
        session.buttons().releaseHeldInputs();
        device::sendExitReport(session.channel(), session.link());
    }
    return kExitOk;
}

int prepareRun(Context& c) {
    loadMacros(c, true); // a missing file plays nothing rather than refusing to run
    c.model.set(service::loadProfile(c.configPath(), c.profile, c.files.language), c.profile);
    return kExitOk;
}

int run(Context& c) {
    device::MouseSession& session = c.mouse->session();
    bool removed = false;
    session.link().setRemovalHandler([&] { removed = true; });
    auto monitor = c.mouse->backend().createMonitor();
    removed = !stillPlugged(c);

    // Start-up as the window does it: send the profile, then act on the buttons. A report that
    // did not arrive is said; a mouse that went away ends the program below.
    // The profile is read and recorded as applied under one lock, so a `set` that lands while
    // run starts is neither lost nor undone.
    const auto before = session.channel().counts();
    MouseSettings settings;
    const auto result =
        service::applyStoredProfile(session, c.configPath(), c.profile, c.files.language, settings);
    c.model.set(settings, c.profile);
    undelivered(c, before);
    c.warnProblems(profileName(c.profile) + " was sent as it is", result.problems);
    if (!result.saved) {
        c.warn("could not save the settings: " + result.error);
    }
    // Owns the session bus name while it drives the mouse: calls are served between the
    // signals and hotplug notices, on this thread.
    RunBus bus(c, removed);
    c.dpiLevelChanged = [&bus](int level) { bus.dpiButtonPressed(level); };
    session.start();
    bus.open();
    c.log("running; " + profileName(c.profile));

    if (waitForEnd(c, removed, monitor.get(), -1, &bus) == End::Removed) {
        c.warn("the mouse was removed");
        bus.mouseRemoved();
    }
    session.exitPath();
    c.dpiLevelChanged = {}; // the threads have ended
    return kExitOk;
}

int vmouse(Context& c) {
    // The verb is the second word of the row's name.
    const std::string_view name = c.options.command->name;
    std::string line(name.substr(name.find(' ') + 1));
    const Operand operand = c.options.command->operand;
    if (operand == Operand::Button || operand == Operand::ButtonNoDpi) {
        // The command line speaks of button slots; the mouse of its physical button numbers.
        line += " " + std::to_string(physicalButton[static_cast<std::size_t>(c.options.number)]);
        if (c.options.dpi) {
            line += " dpi " + std::to_string(*c.options.dpi);
        }
    }
    std::string error;
    const auto reply = sim::sendControlCommand(c.options.path, line, &error);
    if (!reply) {
        return c.fail(error);
    }
    if (!reply->ok) {
        return c.fail("the virtual mouse refused '" + line + "': " + reply->text);
    }
    if (!reply->text.empty()) {
        c.out << reply->text << '\n';
    }
    return kExitOk;
}

} // namespace torvex::cli
