// The one place that starts other programs: directly (never through a shell), looked up on PATH,
// with a clean signal state.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace torvex::desktop {

struct SpawnOptions {
    // When set (>= 0) the child's standard output goes to this descriptor, and its standard
    // input and error to /dev/null; otherwise it keeps ours.
    int stdoutFd = -1;
    // Its own process group: a Ctrl+C meant for us does not reach the started program.
    bool ownProcessGroup = false;
};

// Starts argv[0] with the given arguments. The child gets an empty signal mask and the default
// actions for SIGINT, SIGTERM and SIGPIPE: we may block or ignore them to take them through a
// descriptor, which the child must not inherit. Returns the child's pid, or -1 when it could not
// be started (not found, not executable) with `error` (if given) set to the errno value.
pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {},
                   int* error = nullptr);

} // namespace torvex::desktop
