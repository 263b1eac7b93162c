/*
 * Keeps ordered lists of calculator and terminal program names and starts the first one that
 * spawnProcess can launch, each in its own process group. A started child is waited for by a
 * detached thread, so it does not stay behind as a zombie after it exits.
 */
#include "desktop/launcher.h"

#include "desktop/process.h"

#include <array>
#include <cerrno>
#include <sys/wait.h>
#include <thread>

namespace torvex::desktop {
namespace {

constexpr std::array<std::string_view, 5> kCalculators{"gnome-calculator", "kcalc", "galculator",
                                                       "mate-calc", "xcalc"};
constexpr std::array<std::string_view, 5> kTerminals{"x-terminal-emulator", "gnome-terminal",
                                                     "konsole", "xfce4-terminal", "xterm"};

} // namespace

std::span<const std::string_view> calculatorCandidates() {
    return kCalculators;
}
std::span<const std::string_view> terminalCandidates() {
    return kTerminals;
}

std::string launchFirstAvailable(std::span<const std::string_view> candidates) {
    for (const std::string_view candidate : candidates) {
        std::string program(candidate);
        // A candidate that cannot be started gives no positive pid, and the next one is tried.
        const pid_t pid = desktop::spawnProcess({program}, {.ownProcessGroup = true});
        if (pid > 0) {
            std::thread([pid] {
                int status = 0;
                // waitpid is retried when a signal interrupts it.
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return program;
        }
    }
    return {};
}

} // namespace torvex::desktop
