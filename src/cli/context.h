// What a command of torvexctl runs with: its options and streams, and what its row of the
// command table asked for, set up by the runner before the command's function is called.
#pragma once

#include "cli/options.h"
#include "common/instance_lock.h"
#include "common/unique_fd.h"
#include "macro/macro_record.h"
#include "service/button_functions.h"
#include "service/file_problem.h"
#include "service/mouse_connection.h"
#include "service/user_files.h"
#include "settings/profile_check.h"

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace torvex::cli {

struct Context {
    const Options& options;
    std::ostream& out;
    std::ostream& err;

    service::UserFiles files{}; // with needs.userFiles
    int profile = 0;            // with needs.profile: 1..5
    std::optional<InstanceLock> lock{};
    MacroTables macros{};         // what the session plays; the command loads it
    service::ButtonModel model{}; // with needs.buttons: the profile the button threads read
    std::unique_ptr<service::MouseConnection> mouse{};
    UniqueFd signalFd{}; // with needs.resident: SIGINT and SIGTERM
    // With needs.buttons: told of each DPI button press, on the button worker thread; set before
    // the threads start.
    std::function<void(int level)> dpiLevelChanged{};

    const AppPaths& paths() const { return files.paths; }
    std::filesystem::path configPath() const { return files.paths.configPath(); }

    void log(const std::string& text) const;
    // Prints "torvexctl: TEXT" and returns `status`.
    int fail(const std::string& text, int status = kExitFailure) const;
    void warn(const std::string& text) const { fail(text); }
    // "torvexctl: warning: WHAT: problem; problem" when there are problems.
    void warnProblems(const std::string& what, const std::vector<ProfileProblem>& problems) const;
    // The front end's words for a file that cannot be used; `missing` is said of a missing one
    // ("macro file not found", "cannot import"), the others name what is wrong.
    std::string fileProblemText(const service::FileProblem& problem,
                                const std::string& missing) const;
};

} // namespace torvex::cli
