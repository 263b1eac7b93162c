#include "app/app_log.h"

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
    QLoggingCategory::setFilterRules(verbose ? QStringLiteral("torvex*.debug=true")
                                             : QStringLiteral("torvex*.debug=false"));
}

} // namespace torvex::app
