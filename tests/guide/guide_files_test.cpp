// The user guide's pages in both languages: every link and picture they name exists (with the
// size the page gives it), both languages show the same pictures and none lies unused; the same
// holds for an installed copy, where the window's lookup finds it.
#include "app/user_guide.h"
#include "install_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "ui/popups/owner_drawn_menu.h"
#include "ui/skin/language.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace torvex::app {
namespace {
namespace fs = std::filesystem;
using test_support::readFile;

// The guide as kept in the sources; each language's page is `kSourceGuide / lang / "index.html"`,
// with its pictures in `lang / "images"` beside it.
const fs::path kSourceGuide = fs::path(TORVEX_SOURCE_DIR) / "docs" / "guide";
// These strings name the folders and key the picture sets in guideProblems, which compares
// `pictures["zh"]` with `pictures["en"]`, so they must stay exactly these two names.
const char* const kLanguages[] = {"zh", "en"};

// Reads width and height from a PNG header. After the 8-byte signature, the first chunk's length
// and type fill bytes 8 to 15, so the width is the big-endian 32-bit value at 16 and the height
// the one at 20. That is why fewer than 24 bytes, or a wrong signature, give nullopt.
std::optional<std::pair<int, int>> pngSize(const fs::path& file) {
    const std::string bytes = readFile(file);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        return std::nullopt;
    }
    const auto be32 = [&](std::size_t at) {
        int value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Big-endian: most significant byte first, e.g. bytes 00 00 00 66 give 0*256... then
            // 102.
            value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
        }
        return value;
    };
    return std::pair{be32(16), be32(20)};
}

// Collects every non-overlapping match of `re` in `text`. The smatch objects point into `text`, so
// the string passed in must outlive the returned vector.
std::vector<std::smatch> matches(const std::string& text, const std::regex& re) {
    return {std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()};
}

// Returns the value of the first `name="..."` in the tag, or an empty string when it is absent. A
// missing width or height therefore never equals a size string. The leading `\s` keeps `src` from
// matching inside a longer name such as `data-src`.
std::string attribute(const std::string& tag, const std::string& name) {
    std::smatch m;
    const std::regex re("\\s" + name + "=\"([^\"]*)\"");
    return std::regex_search(tag, m, re) ? m[1].str() : std::string();
}

// What is wrong with the guide in `guide` (empty: nothing): missing pages, links and anchors that
// lead nowhere, pictures missing, of another size than the page says, different between the
// languages, or lying unused.
std::vector<std::string> guideProblems(const fs::path& guide) {
    std::vector<std::string> problems;
    std::map<std::string, std::set<std::string>> pictures;
    for (const char* lang : kLanguages) {
        const fs::path page = guide / lang / "index.html";
        // A missing page skips that language's other checks, and its picture set stays empty.
        // Unless both pages are missing, the language comparison below then reports a difference
        // as well.
        if (!fs::is_regular_file(page)) {
            problems.push_back(page.string() + " is missing");
            continue;
        }
        const std::string text = readFile(page);
        // Both `href` and `src` are taken, so every picture's path is checked here for existence,
        // and again below for its size.
        for (const auto& m : matches(text, std::regex("\\s(?:href|src)=\"([^\"]*)\""))) {
            const std::string link = m[1].str();
            // Only files that belong to the guide are checked; web and mail links are passed over.
            if (link.starts_with("http:") || link.starts_with("https:") ||
                link.starts_with("mailto:")) {
                continue;
            }
            // "#macros" gives an empty file part, so the target is the page itself.
            // "../zh/index.html#x" splits into a file and an anchor. Without '#', `substr(0,
            // npos)` keeps the whole link.
            const auto hash = link.find('#');
            const std::string file = link.substr(0, hash);
            const fs::path target = file.empty() ? page : page.parent_path() / file;
            if (!fs::is_regular_file(target)) {
                problems.push_back(std::string(lang) + ": " + link + " leads nowhere");
                continue;
            }
            // An anchor counts as present when the literal text `id="name"` occurs anywhere in the
            // target file; ids are not parsed. For example, "#macros" looks for `id="macros"`.
            if (hash != std::string::npos && readFile(target).find("id=\"" + link.substr(hash + 1) +
                                                                   "\"") == std::string::npos) {
                problems.push_back(std::string(lang) + ": no anchor for " + link);
            }
        }
        for (const auto& m : matches(text, std::regex("<img\\s[^>]*>"))) {
            const std::string tag = m[0].str();
            const std::string src = attribute(tag, "src");
            // Pictures are keyed by file name alone. Both the cross-language comparison and the
            // unused-file check below go by these names.
            pictures[lang].insert(fs::path(src).filename().string());
            // A `src` is relative to the page's own folder.
            const auto size = pngSize(page.parent_path() / src);
            if (!size) {
                problems.push_back(std::string(lang) + ": " + src + " is no PNG");
            } else if (attribute(tag, "width") != std::to_string(size->first) ||
                       attribute(tag, "height") != std::to_string(size->second)) {
                problems.push_back(std::string(lang) + ": " + src + " is " +
                                   std::to_string(size->first) + "x" +
                                   std::to_string(size->second) + ", the page says " +
                                   attribute(tag, "width") + "x" + attribute(tag, "height"));
            }
        }
        // With an error_code, a missing images folder yields an empty iteration instead of
        // throwing, so only the page checks report it.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(guide / lang / "images", ec)) {
            // Any file in images that no `<img>` names is reported, e.g. a stray old.png.
            if (!pictures[lang].contains(entry.path().filename().string())) {
                problems.push_back(std::string(lang) + ": " + entry.path().filename().string() +
                                   " is shown nowhere");
            }
        }
    }
    // `operator[]` creates an empty set for a language whose page was missing.
    if (pictures["zh"] != pictures["en"]) {
        problems.push_back("the two languages show different pictures");
    }
    return problems;
}

// Puts each problem on its own line, for failure messages.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l + "\n";
    }
    return out;
}

// What the window of a language can show: the captions and function names of its skin, the
// items of its menus, its title and its messages, and the texts the window composes in code.
std::string windowTexts(int language) {
    // Everything goes into one string that unknownQuotes searches by substring, so a quote is
    // accepted wherever it occurs, even across two neighbouring texts. Language 0 reads the INI_CN
    // skin, any other language INI_EN.
    std::string texts;
    const fs::path source(TORVEX_SOURCE_DIR);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(
             source / "data/skins" / (language == 0 ? "INI_CN" : "INI_EN"), ec)) {
        if (entry.path().extension() == ".ini") {
            texts += readFile(entry.path());
        }
    }
    // The lambda takes itself as its first argument, so this generic lambda can recurse through
    // submenus of any depth. Each item's UTF-16 text is added as UTF-8.
    const auto addMenu = [&texts](const auto& self, const ui::MenuItem& item) -> void {
        texts += QString::fromUtf16(item.text).toStdString() + "\n";
        for (const ui::MenuItem& child : item.children) {
            self(self, child);
        }
    };
    addMenu(addMenu, ui::menuResource(ui::trayMenuResource(language)));
    addMenu(addMenu, ui::menuResource(ui::contextMenuResource(language)));
    texts += ui::windowTitle(language).toStdString() + "\n" +
             ui::plugInMessage(language).toStdString() + "\n";
    // Texts the window composes are found by reading these two sources whole, so any substring of
    // either file counts as shown.
    for (const char* file : {"src/ui/skin/page_composer.cpp", "src/app/main_window.cpp"}) {
        texts += readFile(source / file);
    }
    return texts;
}

// The quoted texts (<q>...</q>) of a page that the window of its language never shows.
std::vector<std::string> unknownQuotes(const std::string& html, int language) {
    // The window texts are built once per call, then searched for each quote.
    const std::string texts = windowTexts(language);
    std::vector<std::string> unknown;
    // Takes the text up to the first '<'. A quote with markup inside it does not match at all, so
    // it goes unchecked.
    for (const auto& m : matches(html, std::regex("<q>([^<]*)</q>"))) {
        if (texts.find(m[1].str()) == std::string::npos) {
            unknown.push_back(m[1].str());
        }
    }
    return unknown;
}

TEST(Guide, QuotesOnlyWhatTheWindowOfItsLanguageShows) {
    // Language 0 is Chinese and 1 is English, matching windowTexts and userGuidePage.
    for (int language : {0, 1}) {
        const std::string html = readFile(kSourceGuide / userGuidePage(language));
        // Requiring more than 50 quotes keeps the check from passing on a page that lost its
        // quoting.
        EXPECT_GT(matches(html, std::regex("<q>")).size(), 50u) << language;
        const auto unknown = unknownQuotes(html, language);
        EXPECT_TRUE(unknown.empty()) << language << ":\n" << joined(unknown);
    }
    // A text the window spells otherwise, or shows only in the other language, is caught.
    EXPECT_EQ(unknownQuotes("<q>Left click</q> <q>Lefft click</q> <q>左键</q>", 1),
              (std::vector<std::string>{"Lefft click", "左键"}));
}

TEST(Guide, EveryLinkAndPictureOfBothLanguagesExists) {
    // Runs on the sources; the installed copy is checked by the fixture test further down.
    const auto problems = guideProblems(kSourceGuide);
    EXPECT_TRUE(problems.empty()) << joined(problems);
    // The guide shows each page and popup of the window.
    for (const char* picture : {"main", "function-menu", "submenu", "warning", "lighting", "macros",
                                "event-menu", "tray-menu"}) {
        // Each picture must exist in both languages, by the same file name.
        for (const char* lang : kLanguages) {
            EXPECT_TRUE(fs::is_regular_file(kSourceGuide / lang / "images" /
                                            (std::string(picture) + ".png")))
                << lang << " " << picture;
        }
    }
}

// The check itself sees each kind of fault, on a copy of the guide with one fault each.
TEST(Guide, ProblemsInACopyAreFound) {
    // `what` labels the case, `make` damages a copy of the guide, and `expected` is the exact
    // problem line guideProblems must produce for it.
    struct Fault {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* expected;
    };
    // Replaces only the first occurrence. When `from` is absent, ASSERT_NE returns from this
    // lambda only: the file stays unchanged and the test fails on that assertion.
    const auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
        std::string text = readFile(file);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    };
    const std::vector<Fault> faults{
        {"picture removed", [](const fs::path& g) { fs::remove(g / "en/images/warning.png"); },
         "en: images/warning.png leads nowhere"},
        {"anchor gone",
         [&](const fs::path& g) { edit(g / "zh/index.html", "id=\"macros\"", "id=\"macro\""); },
         "zh: no anchor for #macros"},
        {"stale size",
         [&](const fs::path& g) {
             // The expected line's 102x40 is read from this PNG's header, so it follows the
             // committed picture.
             edit(g / "en/index.html", "images/tray-menu.png\" width=\"102\"",
                  "images/tray-menu.png\" width=\"100\"");
         },
         "en: images/tray-menu.png is 102x40, the page says 100x40"},
        {"picture unused",
         [](const fs::path& g) {
             // The copy is named by no page, so it lies unused.
             fs::copy_file(g / "zh/images/main.png", g / "zh/images/old.png");
         },
         "zh: old.png is shown nowhere"},
        {"other language's page missing",
         [](const fs::path& g) { fs::remove(g / "zh/index.html"); },
         "en: ../zh/index.html leads nowhere"},
    };
    // Each fault gets a fresh copy, so faults never combine. The check only requires the expected
    // line to be among the problems; others may appear too, e.g. removing the zh page also makes
    // the picture sets differ.
    for (const Fault& fault : faults) {
        // The copy is made under this test's own temporary directory.
        test_support::TempDir tmp("torvex-guide");
        fs::copy(kSourceGuide, tmp.path() / "guide", fs::copy_options::recursive);
        fault.make(tmp.path() / "guide");
        const auto problems = guideProblems(tmp.path() / "guide");
        EXPECT_NE(std::find(problems.begin(), problems.end(), fault.expected), problems.end())
            << fault.what << ":\n"
            << joined(problems);
    }
}

TEST(Guide, LookupTakesTheFirstFolderThatHoldsTheLanguagesPage) {
    test_support::TempDir tmp("torvex-guide");
    // Folders are probed in order; "empty" holds no page at all.
    const fs::path empty = tmp.path() / "empty";
    const fs::path englishOnly = tmp.path() / "en-only";
    const fs::path both = tmp.path() / "both";
    fs::create_directories(empty);
    for (const auto& [folder, lang] :
         {std::pair{englishOnly, "en"}, std::pair{both, "en"}, std::pair{both, "zh"}}) {
        fs::create_directories(folder / lang);
        std::ofstream(folder / lang / "index.html") << "<html></html>";
    }
    const std::vector<fs::path> folders{empty, englishOnly, both};
    // Language 1 (English) takes the first folder with en/index.html, which is englishOnly, though
    // "both" also has one.
    EXPECT_EQ(findUserGuide(1, folders), englishOnly / "en/index.html");
    // Language 0 (Chinese) passes over englishOnly, which lacks zh, and finds it in "both".
    EXPECT_EQ(findUserGuide(0, folders), both / "zh/index.html");
    // No folder with the page gives nullopt.
    EXPECT_EQ(findUserGuide(0, std::vector<fs::path>{empty}), std::nullopt);
}

// The folders looked up beside the build tree's programs must lead to the source pages themselves.
TEST(Guide, TheBuildTreeFindsTheSourcesBesideItsPrograms) {
    for (int language : {0, 1}) {
        const auto page =
            findUserGuide(language, userGuideFolders(fs::path(TORVEX_BINARY_DIR) / "bin"));
        ASSERT_TRUE(page) << language;
        // `fs::equivalent` compares the files, not the spellings of the paths.
        EXPECT_TRUE(fs::equivalent(*page, kSourceGuide / userGuidePage(language)));
    }
}

using InstalledGuide = install::Installed;

TEST_F(InstalledGuide, TheInstalledCopyIsCompleteAndFoundFromTheProgramsFolder) {
    // The installed guide goes through the same checks as the sources.
    const fs::path guide = prefix() / "share/doc/torvex/guide";
    const auto problems = guideProblems(guide);
    EXPECT_TRUE(problems.empty()) << joined(problems);
    for (int language : {0, 1}) {
        // From the installed programs folder, the lookup must land on the installed copy.
        EXPECT_EQ(findUserGuide(language, userGuideFolders(prefix() / "bin")),
                  guide / userGuidePage(language));
    }
}

} // namespace
} // namespace torvex::app
