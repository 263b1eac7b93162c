// A session bus of the test's own: a dbus-daemon started for it, ended with it, its address in
// DBUS_SESSION_BUS_ADDRESS for the test and every program it starts.
#pragma once

#include "support/process.h"
#include "support/shell.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace torvex::test_support {

class PrivateBus {
public:
    // Starts the daemon; address() is empty when it could not start.
    explicit PrivateBus(const std::filesystem::path& scratch)
        : addressFile_(scratch / "bus-address"),
          daemon_(std::make_unique<Process>(
              "sh",
              std::vector<std::string>{"-c",
                                       "exec dbus-daemon --session --nofork --nopidfile "
                                       "--address=unix:dir=\"$1\" --print-address=1 >\"$0\"",
                                       addressFile_.string(), scratch.string()},
              scratch)) {
        eventually(
            [&] {
                address_ = firstLine(readFile(addressFile_));
                return !address_.empty() || !daemon_->running();
            },
            std::chrono::milliseconds(10000));
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            previous_ = old;
        }
        if (!address_.empty()) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        }
    }
    ~PrivateBus() {
        if (previous_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    static std::string firstLine(const std::string& text) {
        const auto end = text.find('\n');
        return end == std::string::npos ? std::string() : text.substr(0, end);
    }

    std::filesystem::path addressFile_;
    std::unique_ptr<Process> daemon_; // killed when the test ends
    std::string address_;
    std::optional<std::string> previous_;
};

} // namespace torvex::test_support
