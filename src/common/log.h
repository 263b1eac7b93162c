// The log of the Qt-free libraries: one sink, set by each front end (torvexctl writes it to
// standard error, the window to its logging category). Without a sink nothing is written.
#pragma once

#include <functional>
#include <string_view>

namespace torvex::log {

enum class Level { Debug, Info, Warning };

using Sink = std::function<void(Level, std::string_view)>;

// Replaces the sink (an empty one drops every line). Set it before threads that log start.
void setSink(Sink sink);

void write(Level level, std::string_view text);
inline void debug(std::string_view text) {
    write(Level::Debug, text);
}
inline void info(std::string_view text) {
    write(Level::Info, text);
}
inline void warning(std::string_view text) {
    write(Level::Warning, text);
}

} // namespace torvex::log
