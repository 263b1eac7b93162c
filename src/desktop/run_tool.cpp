/*
 * Runs a helper program under a time limit and collects its standard output. runTool spawns the
 * program with a pipe as its stdout and reads until end of file or the deadline. reap then waits
 * for the exit, killing the child once that same deadline has passed. Output counts only on exit
 * status 0. onPath tells whether a bare name resolves to an executable on PATH.
 */
#include "desktop/run_tool.h"

#include "common/unique_fd.h"
#include "desktop/process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace torvex::desktop {
namespace {

// Waits for the child until `deadline`, then kills it. Returns the wait status, or -1 when it had
// to be killed or could not be waited for.
int reap(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        // Once the deadline is past, the child gets SIGKILL and then a blocking wait, so no zombie
        // is left behind.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

bool onPath(const std::string& program) {
    // A name with a slash is not looked up on PATH, so it is not checked here.
    if (program.empty() || program.find('/') != std::string::npos) {
        return false;
    }
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        // "a::b" yields a, an empty entry and b. With no colon left, substr(0, npos) takes the
        // whole rest as the last entry.
        const std::string_view dir = rest.substr(0, colon);
        // An empty entry means the current folder.
        const std::filesystem::path candidate =
            std::filesystem::path(dir.empty() ? std::string_view(".") : dir) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(colon + 1);
    }
}

std::optional<std::string> runTool(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds limit) {
    if (argv.empty()) {
        return std::nullopt;
    }
    std::array<int, 2> pipeFds{};
    // O_CLOEXEC keeps both ends out of other children, while this child still gets the write end
    // as its stdout through dup2.
    if (::pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    const pid_t pid = spawnProcess(argv, {.stdoutFd = writeEnd.get()});
    // Our copy of the write end must close now. Otherwise read would never see end of file, and
    // every call would run to the deadline.
    writeEnd.reset();
    if (pid < 0) {
        return std::nullopt;
    }

    std::string out;
    // reap below uses the same deadline, so the limit covers both the reading and the exit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::array<char, 4096> buffer{};
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            reap(pid, deadline);
            return std::nullopt;
        }
        pollfd p{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue; // the deadline check above ends it
        }
        const ssize_t n = ::read(readEnd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A read of 0 is end of file, once every holder of the child's stdout has closed it. A
            // read error also ends the loop.
            break;
        }
        out.append(buffer.data(), static_cast<size_t>(n));
    }
    const int status = reap(pid, deadline);
    // A kill, a signal or a nonzero exit all give nullopt, while exit 0 with no output gives an
    // empty string.
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace torvex::desktop
