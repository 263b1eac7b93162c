// Collects what the plain libraries log (common/log.h) while it lives, so that a test can check
// what was said; the sink is dropped again at the end.
#pragma once

#include "common/log.h"

#include <string>
#include <string_view>
#include <vector>

namespace torvex::test_support {

class LogCapture {
public:
    LogCapture() {
        log::setSink([this](log::Level, std::string_view line) { lines.emplace_back(line); });
    }
    ~LogCapture() { log::setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines;
};

} // namespace torvex::test_support
