/*
 * Finds the user guide's HTML page and words the window's messages about it. userGuideFolders
 * builds the ordered list of candidate folders from the program's folder and the compiled-in
 * folder. findUserGuide walks that list and returns the page from the first folder where it is a
 * regular file. The two message functions only format a path for display.
 */
#include "app/user_guide.h"

#include <system_error>

namespace torvex::app {
namespace fs = std::filesystem;

fs::path userGuidePage(int language) {
    // Only 0 selects "zh"; any other value, such as 1 or 7, gives en/index.html.
    return fs::path(language == 0 ? "zh" : "en") / "index.html";
}

std::vector<fs::path> userGuideFolders(const fs::path& exeDir) {
    std::vector<fs::path> folders;
    if (!exeDir.empty()) {
        // lexically_normal drops "." and ".." segments, so the comparison below sees the same
        // folder as equal even when it is spelled through a relative step.
        folders.push_back((exeDir / TORVEX_GUIDE_FROM_BINDIR).lexically_normal());
    }
    const fs::path compiled(TORVEX_GUIDE_DIR);
    // The compiled folder is not listed twice when the program-relative one already is it; an
    // empty exeDir leaves the compiled folder as the only candidate.
    if (folders.empty() || folders.front() != compiled) {
        folders.push_back(compiled);
    }
    return folders;
}

std::optional<fs::path> findUserGuide(int language, std::span<const fs::path> folders) {
    for (const fs::path& folder : folders) {
        const fs::path page = folder / userGuidePage(language);
        // With the error_code overload, a folder that cannot be examined counts as not holding the
        // page instead of throwing, and the search moves on.
        std::error_code ec;
        if (fs::is_regular_file(page, ec)) {
            return page;
        }
    }
    return std::nullopt;
}

QString guideNotOpenedMessage(int language, const fs::path& page) {
    const QString where = QString::fromStdString(page.string());
    // Any language other than 0 gets the English text, as in userGuidePage.
    return language != 0
               ? QStringLiteral("No program could open the user guide. Open this file "
                                "in a web browser:\n%1")
                     .arg(where)
               : QStringLiteral("没有可以打开使用说明的程序。请用网页浏览器打开这个文件：\n%1")
                     .arg(where);
}

QString guideMissingMessage(int language, const fs::path& expected) {
    const QString where = QString::fromStdString(expected.string());
    return language != 0
               ? QStringLiteral("The user guide is not installed. It belongs here:\n%1").arg(where)
               : QStringLiteral("使用说明没有安装。它应当在这里：\n%1").arg(where);
}

} // namespace torvex::app
