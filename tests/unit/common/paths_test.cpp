/*
 * Checks how AppPaths are resolved from a PathOptions description of the install, and how
 * seedUserFolder fills a new settings folder. The fixture builds an installed prefix with bin and
 * share/torvex holding one factory file for each seededFileNames() entry. Tests resolve paths from
 * that prefix, then check the folders chosen, the files copied and the bytes and permissions they
 * get. Locale tests set LC_ALL, LC_MESSAGES and LANG through LocaleEnvironment. These show how
 * languageForLocale and messagesLocale pick the language, and how a fresh config.ini gets VER_SEL
 * set to match.
 */
#include "common/paths.h"
#include "support/temp_dir.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace torvex {
namespace {
namespace fs = std::filesystem;

class Paths : public ::testing::Test {
protected:
    // Each factory file holds "factory " plus its own name, so any copy can be traced back to its
    // source.
    void SetUp() override {
        // An installed prefix: <prefix>/bin and <prefix>/share/torvex with the factory files.
        fs::create_directories(root_ / "prefix" / "bin");
        fs::create_directories(factory() / "skins" / "INI_CN");
        for (const auto& name : seededFileNames()) {
            write(factory() / name, "factory " + name);
        }
    }

    fs::path factory() const { return root_ / "prefix" / "share" / "torvex"; }
    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // An installed layout: the executable in prefix/bin, with no portable config.ini beside it
    // yet, and a user home.
    PathOptions installed() const {
        PathOptions o;
        o.exeDir = root_ / "prefix" / "bin";
        o.userHome = root_ / "home";
        return o;
    }

    test_support::TempDir tmp_{"torvex-paths"};
    const fs::path root_ = tmp_.path();
};

TEST_F(Paths, ResolvesEachMode) {
    PathOptions o = installed();
    // Without XDG or home overrides, appDir falls back to userHome/.config/torvex.
    AppPaths p = resolvePaths(o);
    EXPECT_EQ(p.appDir, root_ / "home" / ".config" / "torvex");
    EXPECT_EQ(p.factoryDir, factory());
    EXPECT_EQ(p.skinDir, factory() / "skins");
    EXPECT_FALSE(p.portable);
    EXPECT_EQ(p.configPath(), p.appDir / "config.ini");
    // The macro file index picks the language: 0 gives the CN file and 1 the EN file.
    EXPECT_EQ(p.macroFilePath(0), p.appDir / "Macro_CN.dat");
    EXPECT_EQ(p.macroFilePath(1), p.appDir / "Macro_EN.dat");
    // INI_EN has no folder in the fixture, so the path is built without checking that it exists.
    EXPECT_EQ(p.defMacroPath(1), factory() / "skins" / "INI_EN" / "defMacro.dat");

    o.xdgConfigHome = root_ / "xdg";
    EXPECT_EQ(resolvePaths(o).appDir, root_ / "xdg" / "torvex");

    // An explicit home wins over XDG_CONFIG_HOME and is used as the folder itself, without a
    // torvex subfolder.
    o.home = root_ / "chosen";
    EXPECT_EQ(resolvePaths(o).appDir, root_ / "chosen");

    // A user skin folder wins over the factory skins.
    fs::create_directories(root_ / "chosen" / "skins");
    EXPECT_EQ(resolvePaths(o).skinDir, root_ / "chosen" / "skins");

    // Portable: config.ini beside the executable.
    PathOptions portable = installed();
    // A config.ini beside the executable switches to portable mode, with appDir set to exeDir.
    write(portable.exeDir / "config.ini", "[Init]\n");
    p = resolvePaths(portable);
    EXPECT_TRUE(p.portable);
    EXPECT_EQ(p.appDir, portable.exeDir);

    // No factory folder beside the executable: the compiled-in one.
    PathOptions elsewhere;
    // exeDir has no share/torvex beside it, so factoryDir comes from compiledDataDir.
    elsewhere.exeDir = root_ / "nowhere";
    elsewhere.compiledDataDir = factory();
    elsewhere.userHome = root_ / "home";
    EXPECT_EQ(resolvePaths(elsewhere).factoryDir, factory());
}

TEST_F(Paths, SeedingCopiesMissingFilesAndNeverOverwrites) {
    const AppPaths p = resolvePaths(installed());
    // An existing config.ini must not be replaced, whatever it holds.
    write(p.appDir / "config.ini", "the user's own, damaged or not");
    std::string error;
    ASSERT_TRUE(seedUserFolder(p, &error)) << error;
    EXPECT_EQ(read(p.appDir / "config.ini"), "the user's own, damaged or not");
    EXPECT_EQ(read(p.appDir / "Macro_CN.dat"), "factory Macro_CN.dat");
    EXPECT_EQ(read(p.appDir / "constMacro.dat"), "factory constMacro.dat");

    write(p.appDir / "Macro_CN.dat", "edited");
    // Seeding again only copies files that are missing.
    ASSERT_TRUE(seedUserFolder(p));
    EXPECT_EQ(read(p.appDir / "Macro_CN.dat"), "edited");

    // A folder that cannot be created is reported.
    AppPaths blocked = p;
    write(root_ / "file", "x");
    // The path to appDir runs through a regular file, so the folder cannot be created, and the
    // error names it.
    blocked.appDir = root_ / "file" / "torvex";
    EXPECT_FALSE(seedUserFolder(blocked, &error));
    EXPECT_NE(error.find("torvex"), std::string::npos);
}

// The test expects a 0 result for "zh" alone or followed by '_' or '.', in any case. "zha_CN" and
// an empty locale give 1.
TEST(LanguageForLocale, ChineseLocalesGiveChineseAnyOtherEnglish) {
    const struct {
        const char* locale;
        int language;
    } cases[] = {{"zh_CN.UTF-8", 0},
                 {"zh_TW.UTF-8", 0},
                 {"zh_HK", 0},
                 {"zh", 0},
                 {"ZH_cn.utf8", 0},
                 {"zh.GB18030", 0},
                 {"en_US.UTF-8", 1},
                 {"de_DE", 1},
                 {"C", 1},
                 {"POSIX", 1},
                 {"", 1},
                 {"zha_CN", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(languageForLocale(c.locale), c.language) << c.locale;
    }
}

// The locale variables as a test sets them, put back afterwards.
class LocaleEnvironment {
public:
    // Saves and clears all three variables, so each test starts with no locale set. The destructor
    // restores each value or unsets it again.
    LocaleEnvironment() {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (const char* value = std::getenv(kNames[i])) {
                saved_[i] = value;
            }
            ::unsetenv(kNames[i]);
        }
    }
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (saved_[i]) {
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(kNames[i]);
            }
        }
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;
    static constexpr std::array<const char*, 3> kNames{"LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::array<std::optional<std::string>, 3> saved_;
};

// Starts with nothing set, so the result is empty. Each later variable set must take precedence
// over the earlier ones.
TEST(MessagesLocale, LcAllThenLcMessagesThenLang) {
    LocaleEnvironment env;
    EXPECT_EQ(messagesLocale(), "");
    ::setenv("LANG", "en_GB.UTF-8", 1);
    EXPECT_EQ(messagesLocale(), "en_GB.UTF-8");
    ::setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
    EXPECT_EQ(messagesLocale(), "zh_CN.UTF-8");
    ::setenv("LC_ALL", "", 1); // empty counts as unset
    EXPECT_EQ(messagesLocale(), "zh_CN.UTF-8");
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(messagesLocale(), "de_DE.UTF-8");
}

// Only a config.ini seeded into a new folder gets VER_SEL. It is 0 for a Chinese locale and 1
// otherwise, the same numbers languageForLocale returns.
TEST_F(Paths, ANewUserFolderTakesItsLanguageFromTheLocaleAndKeepsALaterChoice) {
    LocaleEnvironment env;
    const struct {
        std::string factory;
        const char* locale;
        std::string seeded;
    } cases[] = {
        {"[Init]\nCurConfig=1\nVER_SEL=0\n\n[Config1]\nK0=1\n", "en_US.UTF-8",
         "[Init]\nCurConfig=1\nVER_SEL=1\n\n[Config1]\nK0=1\n"},
        {"[Init]\nCurConfig=1\nVER_SEL=1\n", "zh_CN.UTF-8", "[Init]\nCurConfig=1\nVER_SEL=0\n"},
        // Line ends, a BOM, the case of names and blanks stay as the factory file has them.
        {"\xEF\xBB\xBF[init]\r\n  ver_sel = 0 \r\n", "C", "\xEF\xBB\xBF[init]\r\n  VER_SEL=1\r\n"},
        // Only the first [Init] is read, so only that one is set.
        {"[Init]\nVER_SEL=0\n[Init]\nVER_SEL=0\n", "de_DE",
         "[Init]\nVER_SEL=1\n[Init]\nVER_SEL=0\n"},
        // Missing key or section: added.
        {"[Init]\nCurConfig=2\n[Other]\nVER_SEL=0\n", "fr_FR",
         "[Init]\nVER_SEL=1\nCurConfig=2\n[Other]\nVER_SEL=0\n"},
        {"[Config1]\r\nK0=1", "zh_TW", "[Config1]\r\nK0=1\r\n[Init]\r\nVER_SEL=0\r\n"},
        {"", "en_US", "[Init]\nVER_SEL=1\n"},
    };
    // The factory file changes per case, and appDir is removed so that each seeding starts from
    // nothing.
    for (const auto& c : cases) {
        write(factory() / "config.ini", c.factory);
        ::setenv("LANG", c.locale, 1);
        AppPaths p = resolvePaths(installed());
        // Without the removal, the config.ini from the previous case would be kept and the new
        // locale ignored.
        fs::remove_all(p.appDir);
        std::string error;
        ASSERT_TRUE(seedUserFolder(p, &error)) << error;
        EXPECT_EQ(read(p.appDir / "config.ini"), c.seeded) << c.locale << "\n" << c.factory;
        EXPECT_EQ(read(p.appDir / "Macro_CN.dat"), "factory Macro_CN.dat");
    }
    // Once the folder is there, a new locale changes nothing.
    const AppPaths p = resolvePaths(installed());
    write(p.appDir / "config.ini", "[Init]\nVER_SEL=1\n");
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    ASSERT_TRUE(seedUserFolder(p));
    EXPECT_EQ(read(p.appDir / "config.ini"), "[Init]\nVER_SEL=1\n");
}

// Permissions come from the umask, not from the factory files. Macro_EN.dat is owner-read-only in
// the prefix, yet its copy gets 0666 & ~mask.
TEST_F(Paths, SeededFilesFollowTheUmaskAndLeaveNoTemporary) {
    LocaleEnvironment env; // no locale: config.ini gets English added
    // Makes the source mode differ from what the copy is expected to get.
    fs::permissions(factory() / "Macro_EN.dat", fs::perms::owner_read); // read-only in the prefix
    for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        const AppPaths p = resolvePaths(installed());
        fs::remove_all(p.appDir);
        // The umask is set only around seeding and restored before any checks run.
        const mode_t old = ::umask(mask);
        const bool seeded = seedUserFolder(p);
        ::umask(old);
        ASSERT_TRUE(seeded);
        for (const auto& name : seededFileNames()) {
            EXPECT_EQ(read(p.appDir / name),
                      "factory " + name + (name == "config.ini" ? "\n[Init]\nVER_SEL=1\n" : ""));
            // The factory config.ini has no line end, so seeding adds "\n" before the new [Init]
            // section.
            EXPECT_EQ(static_cast<mode_t>(fs::status(p.appDir / name).permissions()), 0666 & ~mask)
                << name;
        }
        // The folder holds exactly the seeded files, so no temporary copy is left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(p.appDir), fs::directory_iterator()),
                  static_cast<long>(seededFileNames().size()));
    }
}

// Absent and ordinary files give no reason. A folder or an oversized file gives a message naming
// it.
TEST_F(Paths, UnusableSettingsFilesAreNamed) {
    EXPECT_EQ(unusableFileReason(root_ / "absent.ini"), std::nullopt);
    write(root_ / "ok.ini", "[Init]\n");
    EXPECT_EQ(unusableFileReason(root_ / "ok.ini"), std::nullopt);
    fs::create_directories(root_ / "folder.ini");
    const auto reason = unusableFileReason(root_ / "folder.ini");
    ASSERT_TRUE(reason.has_value());
    EXPECT_NE(reason->find("folder.ini is a folder"), std::string::npos);
    std::ofstream(root_ / "huge.ini") << "[Init]\n";
    // 16u << 20 is 16777216 bytes, so one byte over makes the file too large. resize_file extends
    // it without writing the bytes.
    fs::resize_file(root_ / "huge.ini", (16u << 20) + 1);
    const auto huge = unusableFileReason(root_ / "huge.ini");
    ASSERT_TRUE(huge.has_value());
    EXPECT_NE(huge->find("huge.ini is larger than 16 MiB"), std::string::npos) << *huge;
}

} // namespace
} // namespace torvex
