#include "app/app_log.h"

#include "common/log.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <string_view>

namespace torvex::app {

Q_LOGGING_CATEGORY(lcWindow, "torvex.window", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMouse, "torvex.mouse", QtInfoMsg)

namespace {

QtMessageHandler qtHandler = nullptr;

bool ours(const QMessageLogContext& context) {
    return context.category != nullptr &&
           std::string_view(context.category).starts_with(std::string_view("torvex"));
}

void writeLine(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (!ours(context)) {
        qtHandler(type, context, text);
        return;
    }
    // One write per line, so lines of different threads do not interleave.
    const QByteArray line = "torvex: " + text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void enableLog(bool verbose) {
    if (qtHandler == nullptr) {
        qtHandler = qInstallMessageHandler(writeLine);
    }
    // The mouse says what it does on every button press (DPI levels, launches, macros): only a
    // user who asked to follow it wants that on standard error.
    QLoggingCategory::setFilterRules(
        verbose ? QStringLiteral("torvex*.debug=true")
                : QStringLiteral("torvex*.debug=false\ntorvex.mouse.info=false"));
}

void routeLibraryLog() {
    log::setSink([](log::Level level, std::string_view text) {
        const int size = static_cast<int>(text.size());
        switch (level) {
        case log::Level::Debug:
            qCDebug(lcMouse, "%.*s", size, text.data());
            break;
        case log::Level::Info:
            qCInfo(lcMouse, "%.*s", size, text.data());
            break;
        case log::Level::Warning:
            qCWarning(lcMouse, "%.*s", size, text.data());
            break;
        }
    });
}

} // namespace torvex::app
