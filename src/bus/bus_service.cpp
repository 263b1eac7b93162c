/*
 * Offers the program on the session bus through sd-bus, and gives command-line callers a client
 * for it. On the owning side, Service opens the user bus, registers kVtable, whose handlers reach
 * a Driver through ServiceState, and takes the well-known name. From then on it is driven from
 * outside: fd() is watched, process() handles what arrived, and timeoutMs() gives the next
 * deadline. Each method handler reads its arguments, rejects bad profiles, relative paths, bad
 * keys and macro indexes outside 0..11 itself, passes the rest to the Driver, and replies with
 * warnings or a named error. Client checks that the name has an owner and maps replies and error
 * names back into CallResult through statusForError.
 */
#include "bus/bus_service.h"

#include "common/log.h"
#include "settings/setting_keys.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <functional>
#include <systemd/sd-bus.h>
#include <type_traits>

namespace torvex::bus {

namespace {

// The same count appears in the "1..5" text of checkProfile's message.
constexpr int kProfileCount = 5;
constexpr int kMacroSlots = 12;

// std::string copies of the names, so that each sd-bus call can take a terminated C string through
// c_str().
const std::string kBusNameText(kBusName);
const std::string kObjectPathText(kObjectPath);
const std::string kInterfaceText(kInterface);

// Unrefs what sd-bus hands out, so that every early return gives it back.
struct MessageRef {
    // sd_bus_message_unref accepts null, so a MessageRef that was never filled is fine to destroy.
    sd_bus_message* m = nullptr;
    ~MessageRef() { sd_bus_message_unref(m); }
};

struct ErrorRef {
    sd_bus_error e{}; // all zero, as SD_BUS_ERROR_NULL (a C compound literal) makes it
    ~ErrorRef() { sd_bus_error_free(&e); }
};

// Each byte goes through unsigned char, since std::toupper is undefined for negative char values;
// for example "abc" becomes "ABC".
std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return out;
}

CallResult invalid(std::string message) {
    return {CallStatus::InvalidArgs, std::move(message), {}};
}

std::optional<CallResult> checkProfile(int profile) {
    if (profile < 1 || profile > kProfileCount) {
        return invalid("the profile must be 1..5, not " + std::to_string(profile));
    }
    return std::nullopt;
}

// A relative path would be taken from the owner's working folder, which the caller cannot know.
std::optional<CallResult> checkFile(const std::string& file) {
    // Only a leading '/' is required; an empty string is rejected as well.
    if (file.empty() || file.front() != '/') {
        return invalid("the file must be given by its absolute path, not '" + file + "'");
    }
    return std::nullopt;
}

// The keys as the settings-key table names them, each value within its valid values; the core
// checks the profile as a whole.
std::optional<CallResult> checkKeys(std::vector<service::Assignment>& keys) {
    // A call with an empty array is refused rather than treated as a no-op.
    if (keys.empty()) {
        return invalid("no key to change");
    }
    for (auto& [name, value] : keys) {
        // Names are accepted in any case on the bus. The upper-case form is written back into
        // keys, so the Driver receives the table's spelling.
        name = upper(name);
        const SettingKey* key = findSettingKey(name);
        if (!key) {
            return invalid("unknown key " + name);
        }
        // The message depends on the key. A key holding a button function says the value is not
        // one; any other key gives its range, so a key with a 1..4 range given 9 yields "NAME=9:
        // NAME must be 1..4".
        if (!key->accepts(value)) {
            return invalid(name + "=" + std::to_string(value) + ": " +
                           (key->functionCode ? std::to_string(value) + " is not a button function"
                                              : name + " must be " + std::to_string(key->min) +
                                                    ".." + std::to_string(key->max)));
        }
    }
    return std::nullopt;
}

} // namespace

// Ok maps to an empty name, and Failed falls through to "<interface>.Error.Failed". Any value not
// listed in the switch also ends there.
std::string errorName(CallStatus status) {
    const std::string prefix = kInterfaceText + ".Error.";
    switch (status) {
    case CallStatus::Ok:
        return {};
    case CallStatus::Refused:
        return prefix + "Refused";
    case CallStatus::NoMouse:
        return prefix + "NoMouse";
    case CallStatus::FileProblem:
        return prefix + "FileProblem";
    case CallStatus::InvalidArgs:
        return prefix + "InvalidArgs";
    case CallStatus::Failed:
        break;
    }
    return prefix + "Failed";
}

// The inverse of errorName for the four specific statuses. Any other name, including errors raised
// by the bus itself, becomes Failed, and Ok is never returned.
CallStatus statusForError(std::string_view name) {
    for (const CallStatus s : {CallStatus::Refused, CallStatus::NoMouse, CallStatus::FileProblem,
                               CallStatus::InvalidArgs}) {
        if (name == errorName(s)) {
            return s;
        }
    }
    return CallStatus::Failed;
}

// ---------------------------------------------------------------------------------------------
// The service

namespace {

// What the service holds; the handlers below reach it through sd-bus's user data.
struct ServiceState {
    explicit ServiceState(Driver& d) : driver(d) {}
    ~ServiceState() { close(); }
    ServiceState(const ServiceState&) = delete;
    ServiceState& operator=(const ServiceState&) = delete;

    // Both unref calls return null, so the fields are reset and close() can run repeatedly;
    // open(), its failure paths and the destructor all call it. The slot goes before the bus it
    // belongs to.
    void close() {
        slot = sd_bus_slot_unref(slot);
        // Flushed first: a signal emitted just before the end (the mouse's removal) still goes.
        bus = sd_bus_flush_close_unref(bus);
    }

    // The values last announced, so that only what changed is announced again.
    struct Shown {
        bool connected = false;
        int profile = 0;
        int dpiLevel = 0;
        int language = 0;
    };
    // Read live from the Driver on each call; nothing is cached here.
    Shown current() const {
        return {driver.mouseConnected(), driver.currentProfile(), driver.dpiLevel(),
                driver.language()};
    }

    // Replies to `m` with the call's warnings, or with the error its status names.
    int reply(sd_bus_message* m, const CallResult& result, sd_bus_error* error) {
        // The log line names the sender, or "?" when the message carries none.
        log::info("D-Bus: " + std::string(sd_bus_message_get_member(m)) + " from " +
                  (sd_bus_message_get_sender(m) ? sd_bus_message_get_sender(m) : "?") + ": " +
                  (result.status == CallStatus::Ok ? std::string("done") : result.message));
        // announceChanges flushes before the reply below is sent, so a listener sees the changed
        // properties before the call's answer.
        announceChanges();
        if (result.status != CallStatus::Ok) {
            const std::string text =
                result.message.empty() ? std::string("the call failed") : result.message;
            // sd_bus_error_set returns a negative errno; returning it with the error filled makes
            // sd-bus send the error as the call's reply.
            return sd_bus_error_set(error, errorName(result.status).c_str(), text.c_str());
        }
        MessageRef answer;
        int r = sd_bus_message_new_method_return(m, &answer.m);
        if (r < 0) {
            return r;
        }
        // The strv must end in a null pointer; a call without warnings replies with an empty
        // array.
        std::vector<const char*> strv;
        for (const auto& w : result.warnings) {
            strv.push_back(w.c_str());
        }
        strv.push_back(nullptr);
        r = sd_bus_message_append_strv(answer.m, const_cast<char**>(strv.data()));
        if (r < 0) {
            return r;
        }
        return sd_bus_send(nullptr, answer.m, nullptr);
    }

    // Each of the four values is compared with shown, and shown is updated even when nothing
    // changed. If only the profile moves from 2 to 3, just "Profile" is announced. The flush sends
    // it now instead of at the next process pass.
    void announceChanges() {
        if (!bus) {
            return;
        }
        const Shown now = current();
        std::vector<const char*> names;
        if (now.connected != shown.connected) {
            names.push_back("Connected");
        }
        if (now.profile != shown.profile) {
            names.push_back("Profile");
        }
        if (now.dpiLevel != shown.dpiLevel) {
            names.push_back("DpiLevel");
        }
        if (now.language != shown.language) {
            names.push_back("Language");
        }
        shown = now;
        if (names.empty()) {
            return;
        }
        names.push_back(nullptr);
        sd_bus_emit_properties_changed_strv(bus, kObjectPathText.c_str(), kInterfaceText.c_str(),
                                            const_cast<char**>(names.data()));
        sd_bus_flush(bus);
    }

    // Signals carrying a DPI level use signature "i"; the others carry no arguments. A failure to
    // emit is only logged.
    void emit(const char* member, std::optional<int> level = std::nullopt) {
        if (!bus) {
            return;
        }
        announceChanges(); // the properties first: a listener reads them on the signal
        const int r = level ? sd_bus_emit_signal(bus, kObjectPathText.c_str(),
                                                 kInterfaceText.c_str(), member, "i", *level)
                            : sd_bus_emit_signal(bus, kObjectPathText.c_str(),
                                                 kInterfaceText.c_str(), member, "");
        if (r < 0) {
            log::warning(std::string("D-Bus: cannot emit ") + member + ": " + std::strerror(-r));
        }
        sd_bus_flush(bus);
    }

    // The Driver is referenced, not owned; it must outlive the state, whose handlers call it.
    Driver& driver;
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    // Seeded in open() from current() before the name is taken.
    Shown shown;
};

using State = ServiceState;

// userdata is the ServiceState pointer handed to sd_bus_add_object_vtable in open().
State& stateOf(void* userdata) {
    return *static_cast<State*>(userdata);
}

int getConnected(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                 void* userdata, sd_bus_error*) {
    // sd-bus reads a "b" argument as int, hence the cast of the bool.
    return sd_bus_message_append(reply, "b",
                                 static_cast<int>(stateOf(userdata).driver.mouseConnected()));
}

int getProfile(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
               void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", stateOf(userdata).driver.currentProfile());
}

int getDpiLevel(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", stateOf(userdata).driver.dpiLevel());
}

int getLanguage(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", stateOf(userdata).driver.language());
}

int getSettingsFolder(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                      void* userdata, sd_bus_error*) {
    // The temporary string from string() lives to the end of this full expression, long enough for
    // the append to copy it.
    return sd_bus_message_append(reply, "s",
                                 stateOf(userdata).driver.settingsFolder().string().c_str());
}

int getVirtualMouse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                    void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "b",
                                 static_cast<int>(stateOf(userdata).driver.virtualMouse()));
}

int applyProfile(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    State& s = stateOf(userdata);
    int profile = 0;
    // A malformed argument returns the negative code directly, which sd-bus turns into an error
    // reply; bad values go through reply() as InvalidArgs instead.
    if (const int r = sd_bus_message_read(m, "i", &profile); r < 0) {
        return r;
    }
    if (const auto problem = checkProfile(profile)) {
        return s.reply(m, *problem, error);
    }
    return s.reply(m, s.driver.applyProfile(profile), error);
}

int changeKeys(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    State& s = stateOf(userdata);
    int profile = 0;
    int r = sd_bus_message_read(m, "i", &profile);
    if (r < 0) {
        return r;
    }
    std::vector<service::Assignment> keys;
    // The array is read entry by entry until sd_bus_message_read returns 0 at its end.
    if ((r = sd_bus_message_enter_container(m, 'a', "{si}")) < 0) {
        return r;
    }
    for (;;) {
        const char* name = nullptr;
        int value = 0;
        r = sd_bus_message_read(m, "{si}", &name, &value);
        if (r < 0) {
            return r;
        }
        if (r == 0) {
            break;
        }
        // name points into the message; the Assignment keeps its own copy.
        keys.emplace_back(name, value);
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) {
        return r;
    }
    // The profile is checked first, so a bad profile is reported even when the keys are also bad.
    // checkKeys upper-cases names in place before the Driver sees them.
    auto problem = checkProfile(profile);
    if (!problem) {
        problem = checkKeys(keys);
    }
    return s.reply(m, problem ? *problem : s.driver.changeKeys(profile, keys), error);
}

// Import and export share this handler, since both take a profile and an absolute file path.
int profileFile(sd_bus_message* m, void* userdata, sd_bus_error* error, bool import) {
    State& s = stateOf(userdata);
    int profile = 0;
    const char* file = nullptr;
    if (const int r = sd_bus_message_read(m, "is", &profile, &file); r < 0) {
        return r;
    }
    const std::string path(file);
    auto problem = checkProfile(profile);
    if (!problem) {
        problem = checkFile(path);
    }
    if (problem) {
        return s.reply(m, *problem, error);
    }
    return s.reply(
        m, import ? s.driver.importProfile(profile, path) : s.driver.exportProfile(profile, path),
        error);
}

int importProfile(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return profileFile(m, userdata, error, true);
}

int exportProfile(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return profileFile(m, userdata, error, false);
}

int restoreFactory(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    State& s = stateOf(userdata);
    return s.reply(m, s.driver.restoreFactory(), error);
}

int reload(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    State& s = stateOf(userdata);
    return s.reply(m, s.driver.reload(), error);
}

// This handler has no failure reply of its own: each step runs only while r is non-negative, and a
// negative r is returned for sd-bus to report. An empty table gives an empty array.
int listMacros(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = stateOf(userdata);
    MessageRef answer;
    int r = sd_bus_message_new_method_return(m, &answer.m);
    if (r >= 0) {
        r = sd_bus_message_open_container(answer.m, 'a', "(is)");
    }
    for (const auto& macro : s.driver.macros()) {
        if (r >= 0) {
            r = sd_bus_message_append(answer.m, "(is)", macro.index, macro.name.c_str());
        }
    }
    if (r >= 0) {
        r = sd_bus_message_close_container(answer.m);
    }
    if (r >= 0) {
        r = sd_bus_send(nullptr, answer.m, nullptr);
    }
    return r;
}

int importMacros(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    State& s = stateOf(userdata);
    const char* file = nullptr;
    if (const int r = sd_bus_message_read(m, "s", &file); r < 0) {
        return r;
    }
    const std::string path(file);
    if (const auto problem = checkFile(path)) {
        return s.reply(m, *problem, error);
    }
    return s.reply(m, s.driver.importMacros(path), error);
}

int playMacro(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    State& s = stateOf(userdata);
    int index = 0;
    if (const int r = sd_bus_message_read(m, "i", &index); r < 0) {
        return r;
    }
    // 0..11 covers the slots; the Driver then checks the index against the macros actually in use.
    if (index < 0 || index >= kMacroSlots) {
        return s.reply(m, invalid("the macro must be 0..11, not " + std::to_string(index)), error);
    }
    return s.reply(m, s.driver.playMacro(index), error);
}

// Unprivileged callers may call the methods. Const properties are never announced; the ones marked
// kChanging are announced by announceChanges.
constexpr uint64_t kMethod = SD_BUS_VTABLE_UNPRIVILEGED;
constexpr uint64_t kChanging = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
constexpr uint64_t kConst = SD_BUS_VTABLE_PROPERTY_CONST;

// What the object offers; data/dbus/org.torvex.Torvex.xml describes the same, and a test keeps
// the two in step.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Connected", "b", getConnected, 0, kChanging),
    SD_BUS_PROPERTY("Profile", "i", getProfile, 0, kChanging),
    SD_BUS_PROPERTY("DpiLevel", "i", getDpiLevel, 0, kChanging),
    SD_BUS_PROPERTY("Language", "i", getLanguage, 0, kChanging),
    SD_BUS_PROPERTY("SettingsFolder", "s", getSettingsFolder, 0, kConst),
    SD_BUS_PROPERTY("VirtualMouse", "b", getVirtualMouse, 0, kConst),
    SD_BUS_METHOD_WITH_NAMES("ApplyProfile", "i", SD_BUS_PARAM(profile), "as",
                             SD_BUS_PARAM(warnings), applyProfile, kMethod),
    SD_BUS_METHOD_WITH_NAMES("ChangeKeys", "ia{si}", SD_BUS_PARAM(profile) SD_BUS_PARAM(keys), "as",
                             SD_BUS_PARAM(warnings), changeKeys, kMethod),
    SD_BUS_METHOD_WITH_NAMES("ImportProfile", "is", SD_BUS_PARAM(profile) SD_BUS_PARAM(file), "as",
                             SD_BUS_PARAM(warnings), importProfile, kMethod),
    SD_BUS_METHOD_WITH_NAMES("ExportProfile", "is", SD_BUS_PARAM(profile) SD_BUS_PARAM(file), "as",
                             SD_BUS_PARAM(warnings), exportProfile, kMethod),
    SD_BUS_METHOD_WITH_NAMES("RestoreFactory", "", , "as", SD_BUS_PARAM(warnings), restoreFactory,
                             kMethod),
    SD_BUS_METHOD_WITH_NAMES("Reload", "", , "as", SD_BUS_PARAM(warnings), reload, kMethod),
    SD_BUS_METHOD_WITH_NAMES("ListMacros", "", , "a(is)", SD_BUS_PARAM(macros), listMacros,
                             kMethod),
    SD_BUS_METHOD_WITH_NAMES("ImportMacros", "s", SD_BUS_PARAM(file), "as", SD_BUS_PARAM(warnings),
                             importMacros, kMethod),
    SD_BUS_METHOD_WITH_NAMES("PlayMacro", "i", SD_BUS_PARAM(index), "as", SD_BUS_PARAM(warnings),
                             playMacro, kMethod),
    SD_BUS_SIGNAL("MouseArrived", "", 0),
    SD_BUS_SIGNAL("MouseRemoved", "", 0),
    SD_BUS_SIGNAL_WITH_NAMES("DpiButtonPressed", "i", SD_BUS_PARAM(level), 0),
    SD_BUS_VTABLE_END,
};

} // namespace

// Gives the header's Service::State a definition in terms of the ServiceState above.
struct Service::State : ServiceState {
    using ServiceState::ServiceState;
};

Service::Service(Driver& driver) : state_(std::make_unique<State>(driver)) {}

Service::~Service() = default;

// Closing first lets open() be called again from a clean state. The steps run in order: connect,
// register the object, take a snapshot of the values, then request the name. Any failure closes
// the bus and fills error when it is given.
bool Service::open(std::string* error) {
    State& s = *state_;
    s.close();
    const auto failed = [&](const std::string& what, int r) {
        if (error) {
            *error = what + ": " + std::strerror(-r);
        }
        s.close();
        return false;
    };
    int r = sd_bus_open_user(&s.bus);
    if (r < 0) {
        return failed("cannot connect to the session bus", r);
    }
    r = sd_bus_add_object_vtable(s.bus, &s.slot, kObjectPathText.c_str(), kInterfaceText.c_str(),
                                 kVtable, static_cast<ServiceState*>(&s));
    if (r < 0) {
        return failed("cannot offer " + kObjectPathText, r);
    }
    // The values a listener sees from now on, announced as they change.
    s.shown = s.current();
    // With flags 0 the request neither queues nor replaces. A name already owned yields -EEXIST,
    // and -EALREADY means it is already held on this connection; both are reported as owned by
    // another program.
    r = sd_bus_request_name(s.bus, kBusNameText.c_str(), 0);
    if (r == -EEXIST || r == -EALREADY) {
        if (error) {
            *error = kBusNameText + " is owned by another program";
        }
        s.close();
        return false;
    }
    if (r < 0) {
        return failed("cannot own " + kBusNameText, r);
    }
    return true;
}

int Service::fd() const {
    // -1 once the bus is closed, including after process() lost the connection.
    return state_->bus ? sd_bus_get_fd(state_->bus) : -1;
}

void Service::process() {
    State& s = *state_;
    if (!s.bus) {
        return;
    }
    int r = 0;
    // sd_bus_process handles one item per call and returns a positive value while more may be
    // pending, so it is called until it returns 0.
    while ((r = sd_bus_process(s.bus, nullptr)) > 0) {
    }
    if (r < 0) {
        // The bus went away (the session ends): the program goes on without it.
        log::warning(std::string("D-Bus: the session bus connection ended: ") + std::strerror(-r));
        s.close();
        return;
    }
    // Sends the replies queued by the handlers before the event loop waits again.
    sd_bus_flush(s.bus);
}

int Service::timeoutMs() const {
    uint64_t until = 0;
    // sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC time in microseconds, and UINT64_MAX
    // means no deadline.
    if (!state_->bus || sd_bus_get_timeout(state_->bus, &until) < 0 || until == UINT64_MAX) {
        return -1;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUs =
        static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    if (until <= nowUs) {
        return 0;
    }
    // Rounded up, so the timer does not fire before the deadline, and capped at 60 s. With a
    // deadline 500 µs away, (500+999)/1000 gives 1 ms; one 90 s away gives 60000.
    const uint64_t ms = (until - nowUs + 999u) / 1000u;
    return ms > 60000u ? 60000 : static_cast<int>(ms);
}

void Service::propertiesChanged() {
    state_->announceChanges();
}

void Service::mouseArrived() {
    state_->emit("MouseArrived");
}

void Service::mouseRemoved() {
    state_->emit("MouseRemoved");
}

void Service::dpiButtonPressed(int level) {
    state_->emit("DpiButtonPressed", level);
}

// ---------------------------------------------------------------------------------------------
// The client

struct Client::State {
    ~State() { sd_bus_flush_close_unref(bus); }
    sd_bus* bus = nullptr;
};

Client::Client() : state_(std::make_unique<State>()) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

// The client opens the user bus and asks the bus daemon whether the name has an owner. On every
// early return, the local Client's destructor closes the bus it opened.
std::optional<Client> Client::connectToOwner(std::string* error) {
    Client client;
    sd_bus*& bus = client.state_->bus;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        if (error) {
            *error = std::string("no session bus: ") + std::strerror(-r);
        }
        return std::nullopt;
    }
    ErrorRef e;
    MessageRef reply;
    r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &e.e, &reply.m, "s",
                           kBusNameText.c_str());
    int owned = 0;
    // The reply is read only if the call itself succeeded.
    if (r >= 0) {
        r = sd_bus_message_read(reply.m, "b", &owned);
    }
    if (r < 0) {
        if (error) {
            *error = std::string("cannot ask the session bus: ") +
                     (e.e.message ? e.e.message : std::strerror(-r));
        }
        return std::nullopt;
    }
    // An unowned name gives nullopt with the reason, not a Client whose calls would fail.
    if (!owned) {
        if (error) {
            *error = "no program owns " + kBusNameText;
        }
        return std::nullopt;
    }
    return client;
}

namespace {

// Long enough for a download and its pacing, or the owner's wait for a file lock.
constexpr uint64_t kCallTimeoutUs = 60u * 1000000u;

// Calls `member` with the arguments `append` adds, and reads the warnings of the answer.
CallResult callForWarnings(sd_bus* bus, const char* member,
                           const std::function<int(sd_bus_message*)>& append) {
    // Builds the call, lets append add the arguments, calls with kCallTimeoutUs, then maps an
    // error to a status or reads the warnings.
    MessageRef call;
    int r = sd_bus_message_new_method_call(bus, &call.m, kBusNameText.c_str(),
                                           kObjectPathText.c_str(), kInterfaceText.c_str(), member);
    if (r >= 0) {
        r = append(call.m);
    }
    // A failure while building the message is reported as Failed before anything is sent.
    if (r < 0) {
        return {CallStatus::Failed,
                std::string("cannot call ") + member + ": " + std::strerror(-r),
                {}};
    }
    ErrorRef e;
    MessageRef reply;
    r = sd_bus_call(bus, call.m, kCallTimeoutUs, &e.e, &reply.m);
    if (r < 0) {
        CallResult failed;
        // Errors named by this interface keep their status and text. A Failed status whose name is
        // missing or comes from elsewhere, such as a timeout or
        // org.freedesktop.DBus.Error.ServiceUnknown, gets a prefix naming the member that was not
        // carried out.
        failed.status = e.e.name ? statusForError(e.e.name) : CallStatus::Failed;
        failed.message = e.e.message ? e.e.message : std::strerror(-r);
        if (failed.status == CallStatus::Failed &&
            (!e.e.name || !std::string_view(e.e.name).starts_with(kInterfaceText))) {
            failed.message = "the running torvex program did not carry out " + std::string(member) +
                             ": " + failed.message;
        }
        return failed;
    }
    CallResult result;
    char** warnings = nullptr;
    // sd_bus_message_read_strv allocates the array and each string, hence the frees. A reply that
    // is not a strv leaves the warnings empty.
    if (sd_bus_message_read_strv(reply.m, &warnings) >= 0 && warnings) {
        for (char** w = warnings; *w; ++w) {
            result.warnings.emplace_back(*w);
            std::free(*w);
        }
        std::free(static_cast<void*>(warnings));
    }
    return result;
}

CallResult callForWarnings(sd_bus* bus, const char* member) {
    // For calls that take no arguments: the appender adds nothing and reports success.
    return callForWarnings(bus, member, [](sd_bus_message*) { return 0; });
}

// Strings come through sd_bus_get_property_string, which allocates the text that is freed below.
// Other types go through sd_bus_get_property_trivial with the signature character given; a "b"
// property is read into an int. Any failure gives nullopt.
template <typename T>
std::optional<T> readProperty(sd_bus* bus, const char* name, char type) {
    ErrorRef e;
    if constexpr (std::is_same_v<T, std::string>) {
        char* text = nullptr;
        if (sd_bus_get_property_string(bus, kBusNameText.c_str(), kObjectPathText.c_str(),
                                       kInterfaceText.c_str(), name, &e.e, &text) < 0) {
            return std::nullopt;
        }
        std::string out(text);
        std::free(text);
        return out;
    } else {
        T value{};
        if (sd_bus_get_property_trivial(bus, kBusNameText.c_str(), kObjectPathText.c_str(),
                                        kInterfaceText.c_str(), name, &e.e, type, &value) < 0) {
            return std::nullopt;
        }
        return value;
    }
}

} // namespace

CallResult Client::applyProfile(int profile) {
    return callForWarnings(state_->bus, "ApplyProfile", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "i", profile);
    });
}

CallResult Client::changeKeys(int profile, std::span<const service::Assignment> keys) {
    return callForWarnings(state_->bus, "ChangeKeys", [&](sd_bus_message* m) {
        int r = sd_bus_message_append(m, "i", profile);
        if (r >= 0) {
            r = sd_bus_message_open_container(m, 'a', "{si}");
        }
        for (const auto& [name, value] : keys) {
            if (r >= 0) {
                r = sd_bus_message_append(m, "{si}", name.c_str(), value);
            }
        }
        // The container is closed only if every append succeeded; otherwise the first negative
        // code is returned.
        return r < 0 ? r : sd_bus_message_close_container(m);
    });
}

CallResult Client::importProfile(int profile, const std::filesystem::path& file) {
    return callForWarnings(state_->bus, "ImportProfile", [&](sd_bus_message* m) {
        // On Linux, path::c_str() gives char text, as "s" expects.
        return sd_bus_message_append(m, "is", profile, file.c_str());
    });
}

CallResult Client::exportProfile(int profile, const std::filesystem::path& file) {
    return callForWarnings(state_->bus, "ExportProfile", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "is", profile, file.c_str());
    });
}

CallResult Client::restoreFactory() {
    return callForWarnings(state_->bus, "RestoreFactory");
}

CallResult Client::reload() {
    return callForWarnings(state_->bus, "Reload");
}

CallResult Client::importMacros(const std::filesystem::path& file) {
    return callForWarnings(state_->bus, "ImportMacros", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "s", file.c_str());
    });
}

CallResult Client::playMacro(int index) {
    return callForWarnings(state_->bus, "PlayMacro",
                           [&](sd_bus_message* m) { return sd_bus_message_append(m, "i", index); });
}

std::optional<int> Client::currentProfile() {
    return readProperty<int>(state_->bus, "Profile", 'i');
}

std::optional<std::filesystem::path> Client::settingsFolder() {
    const auto text = readProperty<std::string>(state_->bus, "SettingsFolder", 's');
    return text ? std::optional<std::filesystem::path>(*text) : std::nullopt;
}

std::optional<bool> Client::virtualMouse() {
    const auto value = readProperty<int>(state_->bus, "VirtualMouse", 'b');
    // Any non-zero int read for the "b" property counts as true.
    return value ? std::optional<bool>(*value != 0) : std::nullopt;
}

std::optional<std::vector<MacroEntry>> Client::macros() {
    ErrorRef e;
    MessageRef reply;
    int r = sd_bus_call_method(state_->bus, kBusNameText.c_str(), kObjectPathText.c_str(),
                               kInterfaceText.c_str(), "ListMacros", &e.e, &reply.m, "");
    // Any failure of the call or of the reply's shape gives nullopt; an empty macro list gives an
    // empty vector.
    if (r < 0 || sd_bus_message_enter_container(reply.m, 'a', "(is)") < 0) {
        return std::nullopt;
    }
    std::vector<MacroEntry> out;
    for (;;) {
        int index = 0;
        const char* name = nullptr;
        r = sd_bus_message_read(reply.m, "(is)", &index, &name);
        if (r < 0) {
            return std::nullopt;
        }
        if (r == 0) {
            break;
        }
        // name points into the reply; the MacroEntry keeps its own copy.
        out.push_back({index, name});
    }
    return out;
}

} // namespace torvex::bus
