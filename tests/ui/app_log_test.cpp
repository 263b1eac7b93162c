// The window's log lines on standard error: what users and the end-to-end tests read there.
#include "app/app_log.h"
#include "common/log.h"
#include "ui/skin/skin_log.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace torvex::app {
namespace {

// What `write` writes to file descriptor 2.
std::string standardErrorOf(const std::function<void()>& write) {
    // Points file descriptor 2 at a temporary file while write runs, so anything written to
    // descriptor 2 in that time lands in the file.
    std::FILE* capture = std::tmpfile();
    if (capture == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    // Flushes first so earlier buffered stderr text is not captured. Flushes again after write so
    // all of its text is captured before descriptor 2 is restored from the saved copy.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    write();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    // Rewinding lets the capture be read from its first byte.
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(capture);
    return text;
}

TEST(AppLog, ProblemsAlwaysReachStandardErrorAndDebugLinesOnlyWhenVerbose) {
    // Both settings are run. Warnings and information always show with the torvex prefix; debug
    // lines show only with verbose on.
    for (const bool verbose : {false, true}) {
        enableLog(verbose);
        const std::string err = standardErrorOf([] {
            qCWarning(lcWindow, "cannot save the profile: %s", "disk full");
            qCWarning(ui::lcSkin, "layout file not found: %s", "/s/skin_main.ini");
            qCInfo(lcWindow, "first frame");
            qCDebug(lcMouse) << "virtual mouse"
                             << "- pointer settings:"
                             << "none";
            qCDebug(lcWindow) << "settings in"
                              << "/home/u/.config/torvex";
        });
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        EXPECT_NE(err.find("torvex: cannot save the profile: disk full\n"), std::string::npos)
            << err;
        EXPECT_NE(err.find("torvex: layout file not found: /s/skin_main.ini\n"), std::string::npos)
            << err;
        EXPECT_NE(err.find("torvex: first frame\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("torvex: virtual mouse - pointer settings: none\n") != std::string::npos,
                  verbose)
            << err;
        EXPECT_EQ(err.find("torvex: settings in /home/u/.config/torvex\n") != std::string::npos,
                  verbose)
            << err;
    }
    // Quiet output is restored so later tests do not inherit verbose output.
    enableLog(false);
}

// The Qt-free libraries' lines reach the same standard error: problems always, what the mouse
// does (information) and debug lines only when verbose.
TEST(AppLog, TheLibrariesLogThroughTheMouseCategory) {
    // Routes log::write from the libraries into the mouse category, so the same verbose switch
    // filters those lines.
    routeLibraryLog();
    const struct {
        log::Level level;
        const char* text;
        bool quiet; // shown without --verbose
    } lines[] = {
        {log::Level::Warning, "cannot reach the HID devices (libudev failed)", true},
        {log::Level::Info, "DPI level 2", false},
        {log::Level::Debug, "pointer speed read back", false},
    };
    for (const bool verbose : {false, true}) {
        enableLog(verbose);
        const std::string err = standardErrorOf([&] {
            for (const auto& line : lines) {
                log::write(line.level, line.text);
            }
        });
        for (const auto& line : lines) {
            // Each line must appear exactly when verbose is on or the line is marked quiet; the
            // Info line, for example, shows only when verbose is on.
            EXPECT_EQ(err.find("torvex: " + std::string(line.text) + "\n") != std::string::npos,
                      verbose || line.quiet)
                << line.text << (verbose ? " (verbose)\n" : " (quiet)\n") << err;
        }
    }
    // An empty sink and quiet logging are set after the test so later tests start without the
    // route.
    log::setSink({});
    enableLog(false);
}

} // namespace
} // namespace torvex::app
