#include "cli/commands.h"
#include "cli/options.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = torvex::cli::parseCommandLine(args);
    if (!parsed.options) {
        std::cerr << "torvexctl: " << parsed.error << "\nTry 'torvexctl --help'.\n";
        return torvex::cli::kExitUsage;
    }
    int status = torvex::cli::runCommand(*parsed.options, std::cout, std::cerr);
    // Output that never reached its file (a full disk, a closed pipe) is a failure: a script
    // saving `show` as a backup must not believe it worked.
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::cerr << "torvexctl: cannot write to standard output\n";
        if (status == torvex::cli::kExitOk) {
            status = torvex::cli::kExitFailure;
        }
    }
    return status;
}
