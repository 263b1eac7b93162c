// The window's side of the session bus: while the window drives the mouse it owns the service,
// and every call is carried out the way the window's own controls would do it.
#pragma once

#include "bus/bus_service.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <thread>

class QSocketNotifier;

namespace torvex::app {

class MainWindow;

class WindowBus final : public QObject, public bus::Driver {
    Q_OBJECT
public:
    // `virtualMouse`: the window drives the built-in virtual mouse.
    explicit WindowBus(MainWindow& window, bool virtualMouse = false);
    ~WindowBus() override;

    // Takes the name on the session bus; false (logged) when there is no bus or another
    // process holds the name: the window then runs without it.
    bool open();
    bool isOpen() const { return notifier_ != nullptr; }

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
    // Handles what arrived on the bus and sets the timer for sd-bus's next timeout.
    void processBus();
    void rearm();
    // The mouse's reports since `refusedBefore`/`sentBefore` that it refused, as a failure.
    bus::CallResult sendResult(std::size_t sentBefore, std::size_t refusedBefore) const;

    MainWindow& window_;
    bool virtualMouse_ = false;
    bus::Service service_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer timer_;
};

} // namespace torvex::app
