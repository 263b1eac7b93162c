// The session D-Bus service of the program that drives the mouse (the window or `torvexctl run`),
// and the client side torvexctl uses to reach it. Plain C++ over sd-bus, no Qt: the owner puts
// fd() into its own event loop and calls process() when it is readable.
#pragma once

#include "service/profiles.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvex::bus {

inline constexpr std::string_view kBusName = "org.torvex.Torvex";
inline constexpr std::string_view kObjectPath = "/org/torvex/Torvex";
inline constexpr std::string_view kInterface = "org.torvex.Torvex";

// What a call did. A refused or failed call becomes a D-Bus error named for its kind
// ("org.torvex.Torvex.Error.Refused", …) with `message` as its text; warnings travel with a
// call that worked.
enum class CallStatus { Ok, Refused, NoMouse, FileProblem, Failed, InvalidArgs };

// The D-Bus error name of a status ("" for Ok), and the status of an error name (Failed for any
// name that is not one of ours).
std::string errorName(CallStatus status);
CallStatus statusForError(std::string_view name);

struct CallResult {
    CallStatus status = CallStatus::Ok;
    std::string message;               // why it was refused or failed
    std::vector<std::string> warnings; // said to the caller of a call that worked
};

struct MacroEntry {
    int index = 0; // 0..11
    std::string name;
};

// What the program that owns the name does for a call. Every function runs on the owner's
// thread (the one that calls Service::process), so it may use the owner's model freely.
class Driver {
public:
    virtual ~Driver() = default;

    virtual bool mouseConnected() const = 0;
    virtual int currentProfile() const = 0; // 1..5
    virtual int dpiLevel() const = 0;       // 0..3
    virtual int language() const = 0;       // 0 Chinese, 1 English

    // Makes `profile` current and sends it (the profile button, then Apply).
    virtual CallResult applyProfile(int profile) = 0;
    // Changes keys of a stored profile through the core's check; the owner's model and pages
    // take the change at once.
    virtual CallResult changeKeys(int profile, std::span<const service::Assignment> keys) = 0;
    virtual CallResult importProfile(int profile, const std::filesystem::path& file) = 0;
    virtual CallResult exportProfile(int profile, const std::filesystem::path& file) = 0;
    virtual CallResult restoreFactory() = 0;
    // Reads config.ini and the macro files again (after a hand edit) and sends the current
    // profile.
    virtual CallResult reload() = 0;
    virtual std::vector<MacroEntry> macros() const = 0;
    virtual CallResult importMacros(const std::filesystem::path& file) = 0;
    virtual CallResult playMacro(int index) = 0;

    // The settings folder the owner works on, and whether it drives the built-in virtual mouse.
    // torvexctl hands a command over only to an owner of the same folder (and mouse kind):
    // carried out elsewhere, a change would land in another folder's profiles. An owner that says
    // no folder ("") is taken to work on whatever folder the caller names.
    virtual std::filesystem::path settingsFolder() const { return {}; }
    virtual bool virtualMouse() const { return false; }
};

// The object on the session bus. Every member is called on the owner's thread; an owner with
// worker threads (the DPI button) hands their news over to it first.
class Service {
public:
    explicit Service(Driver& driver);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Connects to the session bus and takes the name; false with the reason in `error` (no bus,
    // the name is held by another process). The program then runs without the service.
    bool open(std::string* error);

    int fd() const;        // poll for input; -1 when not open
    void process();        // handles what has arrived; call when fd() is readable
    int timeoutMs() const; // sd-bus's next timeout for poll, -1 for none

    // Tell the bus what changed (properties with PropertiesChanged, and the signals).
    void propertiesChanged(); // any of Connected, Profile, DpiLevel, Language (compared)
    void mouseArrived();
    void mouseRemoved();
    void dpiButtonPressed(int level);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The client side: torvexctl asks the owner of the name, when there is one, to do a command.
class Client {
public:
    // Connects to the session bus; nullopt when there is none or nobody owns the name (then
    // torvexctl works on the files directly).
    static std::optional<Client> connectToOwner(std::string* error = nullptr);
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;

    CallResult applyProfile(int profile);
    CallResult changeKeys(int profile, std::span<const service::Assignment> keys);
    CallResult importProfile(int profile, const std::filesystem::path& file);
    CallResult exportProfile(int profile, const std::filesystem::path& file);
    CallResult restoreFactory();
    CallResult reload();
    CallResult importMacros(const std::filesystem::path& file);
    CallResult playMacro(int index);
    std::optional<int> currentProfile();
    // What the owner says of itself (Driver::settingsFolder, Driver::virtualMouse), and its
    // macros; nullopt when the call fails.
    std::optional<std::filesystem::path> settingsFolder();
    std::optional<bool> virtualMouse();
    std::optional<std::vector<MacroEntry>> macros();

private:
    Client();
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace torvex::bus
