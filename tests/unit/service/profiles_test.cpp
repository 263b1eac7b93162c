/*
 * Checks the profile service. changeProfile refuses an edit only when it creates a problem the
 * profile did not already have, writes only the given keys, and leaves the file byte for byte
 * unchanged when it refuses. readExchangeFile accepts files whose settings break rules and lists
 * the problems, while unusable files come back as a file problem. problemsText words the problems
 * in an interface language. Before each test and each case, the fixture rewrites profiles 1 and 2
 * in a temporary config.ini.
 */
#include "common/ini_store.h"
#include "service/profiles.h"
#include "settings/config_store.h"
#include "settings/setting_keys.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace torvex::service {
namespace {
namespace fs = std::filesystem;
using test_support::readFile;
using Kind = ProfileProblem::Kind;

class Profiles : public ::testing::Test {
protected:
    void SetUp() override { writeProfiles(); }

    // Profile 1 good, profile 2 broken three ways.
    void writeProfiles() {
        ASSERT_TRUE(saveProfile(config_, 1, builtInDefaults()));
        // With every button function set to 2 there is no left click (function 1). With all four
        // DPI levels disabled none is enabled, and LED_STATUS 9 is out of range.
        MouseSettings broken = builtInDefaults();
        broken.buttonFunction.fill(2);
        broken.dpiSetEnabled.fill(0);
        broken.ledStatus = 9;
        ASSERT_TRUE(saveProfile(config_, 2, broken));
    }

    test_support::TempDir tmp_{"torvex-service"};
    const fs::path config_ = tmp_.path() / "config.ini";
};

TEST_F(Profiles, AChangeIsRefusedOnlyForWhatItBreaks) {
    const struct {
        const char* what;
        int profile;
        std::vector<Assignment> assignments;
        std::vector<ProfileProblem> broken;    // refused for these
        std::vector<ProfileProblem> remaining; // saved, with these left
    } cases[] = {
        {"a good change", 1, {{"K0", 29}, {"K1", 1}}, {}, {}},
        {"the last left click", 1, {{"K0", 2}}, {{Kind::NoLeftClick, "", 0}}, {}},
        {"every DPI level off",
         1,
         {{"DPI_SET_EN0", 0}, {"DPI_SET_EN1", 0}, {"DPI_SET_EN2", 0}, {"DPI_SET_EN3", 0}},
         {{Kind::NoDpiLevelEnabled, "", 0}},
         {}},
        {"unrelated, on a broken profile",
         2,
         {{"DPI_SPEED", 3}},
         {},
         {{Kind::NoLeftClick, "", 0},
          {Kind::NoDpiLevelEnabled, "", 0},
          {Kind::OutOfRange, "LED_STATUS", 9}}},
        {"mending, on a broken profile",
         2,
         {{"K4", 1}, {"LED_STATUS", 1}, {"DPI_SET_EN3", 1}, {"DPI_LEVEL", 3}},
         {},
         {}},
    };
    // The defaults hold function 1 only on K0, so the "last left click" case's K0=2 removes it. In
    // the mending case, K4=1 restores a left click, DPI_SET_EN3=1 makes level 3 enabled for
    // DPI_LEVEL=3, and LED_STATUS=1 is in range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeProfiles(); // each case starts from the same two profiles
        const std::string before = readFile(config_);
        const ProfileChange change = changeProfile(config_, c.profile, 0, c.assignments);
        EXPECT_EQ(change.broken, c.broken);
        // A change is saved exactly when it breaks nothing. Problems the profile already had go
        // into remaining, not broken.
        EXPECT_EQ(change.saved, c.broken.empty());
        EXPECT_EQ(change.remaining, c.remaining);
        if (!change.saved) {
            // A refused change must leave every byte of the file as it was.
            EXPECT_EQ(readFile(config_), before);
            continue;
        }
        for (const auto& [key, value] : c.assignments) {
            // Each saved value is read back as decimal text from the profile's Config<n> section.
            EXPECT_EQ(ini::readString(config_, "Config" + std::to_string(c.profile), key, 16),
                      std::to_string(value));
        }
    }
}

TEST_F(Profiles, OnlyTheKeysGivenAreWritten) {
    // A key the file does not hold stays absent: a change never fills in the rest.
    ini::writeString(config_, "Config3", "K0", "1");
    ini::writeString(config_, "Config3", "DPI_SET_EN0", "1");
    // Config3 holds K0=1 and one enabled DPI level, so setting K1 breaks nothing and is saved.
    const ProfileChange change = changeProfile(config_, 3, 0, std::vector<Assignment>{{"K1", 3}});
    ASSERT_TRUE(change.saved) << change.error;
    EXPECT_EQ(ini::readString(config_, "Config3", "K1", 16), "3");
    // FIRE_TIME reads as "" because it is still absent: no other keys were added.
    EXPECT_EQ(ini::readString(config_, "Config3", "FIRE_TIME", 16), "");

    // A profile the file does not hold at all is not built key by key.
    const std::string before = readFile(config_);
    const ProfileChange missing = changeProfile(config_, 4, 0, std::vector<Assignment>{{"K0", 1}});
    // Profile 4 has no section, so the change is reported as notStored and nothing is written.
    EXPECT_TRUE(missing.notStored);
    EXPECT_FALSE(missing.saved);
    EXPECT_EQ(readFile(config_), before);
}

TEST_F(Profiles, AnExchangeFileIsTakenAsItHoldsIt) {
    const fs::path good = tmp_.path() / "good.ini";
    ASSERT_TRUE(writeExchangeFile(good, builtInDefaults()));
    const fs::path broken = tmp_.path() / "broken.ini";
    std::ofstream(broken) << "[Config7]\nK0=2\nK1=2\nK2=2\nK3=2\nK4=2\nK5=2\nK6=60\n";
    const fs::path other = tmp_.path() / "other.ini";
    std::ofstream(other) << "[Config1]\nK0=1\n";
    const fs::path folder = tmp_.path() / "folder.ini";
    fs::create_directory(folder);

    const ProfileImport g = readExchangeFile(good);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(g.settings, builtInDefaults());
    EXPECT_TRUE(g.problems.empty());

    const ProfileImport b = readExchangeFile(broken);
    // A broken exchange file still reads as ok(); its problems are only listed.
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.settings.buttonFunction[6], 60);
    // K0..K5 all hold 2, so no key is a left click. No DPI_SET_EN key is present, so no level is
    // enabled, and 60 is not a button function.
    EXPECT_EQ(b.problems, (std::vector<ProfileProblem>{{Kind::NoLeftClick, "", 0},
                                                       {Kind::NoDpiLevelEnabled, "", 0},
                                                       {Kind::UnknownFunction, "K6", 60}}));

    // The file holds only Config1, while the exchange section is Config7, so no settings are
    // found.
    EXPECT_TRUE(readExchangeFile(other).noSettings);
    EXPECT_EQ(exchangeSectionName(), "Config7");
    const struct {
        fs::path file;
        FileProblem::Kind kind;
    } unusable[] = {
        {tmp_.path() / "absent.ini", FileProblem::Kind::Missing},
        {folder, FileProblem::Kind::NotAFile},
    };
    for (const auto& u : unusable) {
        const ProfileImport r = readExchangeFile(u.file);
        ASSERT_TRUE(r.fileProblem.has_value()) << u.file;
        EXPECT_EQ(r.fileProblem->kind, u.kind) << u.file;
        EXPECT_EQ(r.fileProblem->file, u.file);
    }
}

TEST_F(Profiles, ProblemsAreWordedInTheInterfaceLanguage) {
    const std::vector<ProfileProblem> problems{{Kind::NoLeftClick, "", 0},
                                               {Kind::NoDpiLevelEnabled, "", 0},
                                               {Kind::DpiLevelNotEnabled, "DPI_LEVEL", 2},
                                               {Kind::UnknownFunction, "K6", 60},
                                               {Kind::OutOfRange, "DPI_SPEED", 99}};
    // Language 1 gives the same text as joinProblems.
    EXPECT_EQ(problemsText(problems, 1), joinProblems(problems));
    // Language 0 gives its own wording, joined by full-width semicolons, with the DPI_SPEED range
    // taken from the setting-key table.
    EXPECT_EQ(problemsText(problems, 0),
              "没有按键保留左键（功能1）；没有启用任何DPI档位；DPI_LEVEL 2 不是已启用的档位；"
              "K6=60 不是按键功能；DPI_SPEED=99 超出范围 " +
                  std::to_string(findSettingKey("DPI_SPEED")->min) + ".." +
                  std::to_string(findSettingKey("DPI_SPEED")->max));
    // An empty list gives empty text.
    EXPECT_EQ(problemsText({}, 0), "");
}

} // namespace
} // namespace torvex::service
