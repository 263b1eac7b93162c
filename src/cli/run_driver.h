// `torvexctl run` on the session bus: it owns org.torvex.Torvex while it drives the mouse and
// carries out the calls on its own profile and session, as the one-shot commands do on the files.
#pragma once

#include "bus/bus_service.h"
#include "common/unique_fd.h"

#include <mutex>
#include <vector>

namespace torvex::cli {

struct Context;

// What `run` does for a call. Every member runs on run's poll thread; the button threads read
// the profile through the context's ButtonModel, which is set again after every change.
class RunBusDriver : public bus::Driver {
public:
    // `removed` is the poll thread's flag for the mouse's removal.
    RunBusDriver(Context& c, const bool& removed) : c_(c), removed_(removed) {}

    bool mouseConnected() const override;
    int currentProfile() const override;
    int dpiLevel() const override;
    int language() const override;
    bus::CallResult applyProfile(int profile) override;
    bus::CallResult changeKeys(int profile, std::span<const service::Assignment> keys) override;
    bus::CallResult importProfile(int profile, const std::filesystem::path& file) override;
    bus::CallResult exportProfile(int profile, const std::filesystem::path& file) override;
    bus::CallResult restoreFactory() override;
    bus::CallResult reload() override;
    std::vector<bus::MacroEntry> macros() const override;
    bus::CallResult importMacros(const std::filesystem::path& file) override;
    bus::CallResult playMacro(int index) override;
    std::filesystem::path settingsFolder() const override;
    bool virtualMouse() const override;

private:
    // The button threads take a change to the profile they act on at once.
    void refreshModel(int profile);

    Context& c_;
    const bool& removed_;
};

// The service, its driver, and the DPI button's presses handed from the worker thread to the
// poll thread (sd-bus is used on one thread only).
class RunBus {
public:
    RunBus(Context& c, const bool& removed);

    // Takes the name; without a session bus, or with the name taken, run goes on without it and
    // says why in the log.
    void open();

    // Called on the button worker thread.
    void dpiButtonPressed(int level);

    // The descriptors for run's poll (-1 when unused), the service's timeout, and their handlers.
    int busFd() const { return service_.fd(); }
    int pressesFd() const { return presses_.get(); }
    int timeoutMs() const { return service_.timeoutMs(); }
    void busReadable() { service_.process(); }
    void pressesReadable();

    void mouseRemoved() { service_.mouseRemoved(); }

private:
    Context& c_;
    RunBusDriver driver_;
    bus::Service service_;
    UniqueFd presses_;
    std::mutex mutex_;
    std::vector<int> levels_; // guarded by mutex_
};

} // namespace torvex::cli
