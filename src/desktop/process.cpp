/*
 * Starts a program through posix_spawnp, which searches PATH itself and uses no shell. argv is
 * turned into a null-terminated char* array, and optional file actions rewire descriptors 0 to 2.
 * Spawn attributes reset the child's signal mask and three signal dispositions before the exec.
 * The result is the pid, or -1 with the error number.
 */
#include "desktop/process.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace torvex::desktop {

pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options, int* error) {
    if (argv.empty()) {
        if (error) {
            *error = EINVAL;
        }
        return -1;
    }
    // The copy is made because the spawn call takes non-const char pointers, and args must stay
    // alive until posix_spawnp returns.
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    cargs.reserve(args.size() + 1);
    for (auto& a : args) {
        cargs.push_back(a.data());
    }
    cargs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdoutFd >= 0) {
        // These run in order in the child: stdin from /dev/null, the given descriptor onto 1, then
        // stderr to /dev/null. dup2 leaves the new descriptor 1 without close-on-exec, so a pipe
        // made with O_CLOEXEC still reaches the child.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.ownProcessGroup) {
        // Group 0 means a new group whose id is the child's own pid.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = 0;
    // glibc reports a failed exec here (ENOENT when the program is not installed).
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, &attr, cargs.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number rather than setting errno.
    if (rc != 0) {
        if (error) {
            *error = rc;
        }
        return -1;
    }
    return pid;
}

} // namespace torvex::desktop
