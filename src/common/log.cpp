#include "common/log.h"

#include <mutex>
#include <utility>

namespace torvex::log {
namespace {

// Lines come from the button threads as well as the main thread.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

Sink& currentSink() {
    static Sink sink;
    return sink;
}

} // namespace

void setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

void write(Level level, std::string_view text) {
    std::lock_guard lock(sinkMutex());
    if (const Sink& sink = currentSink()) {
        sink(level, text);
    }
}

} // namespace torvex::log
