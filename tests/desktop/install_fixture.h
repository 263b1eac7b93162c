// An installed copy of this build in a temporary prefix, for the install tests: one install per
// test process, and the helpers they share.
#pragma once

#include "support/process.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace torvex::install {
namespace fs = std::filesystem;
using test_support::Process;

// The program's path, looked up on PATH as a shell would.
inline std::optional<fs::path> which(const std::string& program) {
    // With PATH unset, the search falls back to /usr/bin and /bin.
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Using <= also visits an empty last entry, as in "a:b:", which yields a bare relative name
    // looked up from the current directory, as a shell would; for "a:b" the loop tries a, then b,
    // then stops at start 4.
    while (start <= dirs.size()) {
        // With no colon left, find gives npos, which is clamped so the last entry runs to the end.
        const size_t colon = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, colon - start)) / program;
        // The first executable match in PATH order wins.
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = colon + 1;
    }
    return std::nullopt;
}

inline bool installed(const std::string& program) {
    return which(program).has_value();
}

inline test_support::Finished
runTool(const std::string& program, const std::vector<std::string>& args, const fs::path& scratch) {
    const auto found = which(program);
    // A missing tool gives a default Finished without running anything; a found one gets up to 120
    // seconds.
    return found ? Process(*found, args, scratch).wait(std::chrono::seconds(120))
                 : test_support::Finished{};
}

// Sets or unsets an environment variable for one scope, then puts back the earlier value, or its
// absence; copying is disabled so the restore happens once.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class Installed : public ::testing::Test {
protected:
    // Runs cmake --install of this build once per suite into the temporary prefix, keeping its
    // status and output so that each test's SetUp can fail with them.
    static void SetUpTestSuite() {
        tmp_.emplace("torvex-install");
        fs::create_directories(scratch());
        const auto done =
            Process(TORVEX_CMAKE_COMMAND,
                    {"--install", TORVEX_BINARY_DIR, "--prefix", prefix().string()}, scratch())
                .wait(std::chrono::seconds(120));
        installStatus_ = done.status;
        installError_ = done.out + done.err;
    }
    // Dropping the TempDir removes the prefix and scratch tree.
    static void TearDownTestSuite() { tmp_.reset(); }
    void SetUp() override { ASSERT_EQ(installStatus_, 0) << installError_; }
    static const fs::path& root() { return tmp_->path(); }
    static fs::path prefix() { return root() / "prefix"; }
    static fs::path scratch() { return root() / "scratch"; }

    // One install for the whole suite: it takes a while.
    static inline std::optional<test_support::TempDir> tmp_;
    // Stays -1 until SetUpTestSuite has run, so SetUp fails if the install never ran.
    static inline int installStatus_ = -1;
    static inline std::string installError_;
};

} // namespace torvex::install
