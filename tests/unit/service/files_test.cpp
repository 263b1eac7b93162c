/*
 * Checks how the service layer reports file trouble and protects the user's data. fileProblem
 * sorts a path into missing, not a file or unreadable, and the macro load, import, read and
 * factory-reset calls pass those problems back. Each test runs in a fresh temporary directory, and
 * the fixture creates its app and skin folders first. The import, read and reset cases check the
 * result by loading the user's macro file again with loadMacros and counting its used records.
 */
#include "macro/macro_file.h"
#include "service/factory_reset.h"
#include "service/file_problem.h"
#include "service/macros.h"
#include "settings/config_store.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace torvex::service {
namespace {
namespace fs = std::filesystem;

// Builds a user table whose first count records are named, with count set to match. A count of 0
// gives an empty table that can still be saved or exported.
MacroTable tableOf(int count) {
    MacroTable table(MacroTableKind::User);
    for (int i = 0; i < count; ++i) {
        table.records[static_cast<std::size_t>(i)].setName(u"m");
    }
    table.count = count;
    return table;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        paths_.appDir = tmp_.path() / "app";
        paths_.skinDir = tmp_.path() / "skin";
        fs::create_directories(paths_.appDir);
        fs::create_directories(paths_.skinDir / "INI_CN");
    }

    test_support::TempDir tmp_{"torvex-service"};
    AppPaths paths_;
};

TEST_F(Files, AFileProblemSaysWhatIsWrong) {
    const fs::path file = tmp_.path() / "f.ini";
    std::ofstream(file) << "x";
    const fs::path folder = tmp_.path() / "d";
    fs::create_directory(folder);
    // An existing regular file has no problem.
    EXPECT_FALSE(fileProblem(file).has_value());
    const auto missing = fileProblem(tmp_.path() / "none");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->kind, FileProblem::Kind::Missing);
    // A missing file has an empty reason, while a folder's reason contains its path.
    EXPECT_EQ(missing->reason, "");
    const auto notAFile = fileProblem(folder);
    ASSERT_TRUE(notAFile.has_value());
    EXPECT_EQ(notAFile->kind, FileProblem::Kind::NotAFile);
    EXPECT_NE(notAFile->reason.find(folder.string()), std::string::npos) << notAFile->reason;
    // The loader's text for a file that is there but cannot be read.
    EXPECT_EQ(fileProblemFrom(file, "f.ini cannot be read: denied").kind,
              FileProblem::Kind::Unreadable);
}

TEST_F(Files, MacroFilesReportTheirProblemsOneWay) {
    MacroTables tables;
    auto problems = loadMacros(paths_, 0, tables, true);
    // With the last argument true and neither file present, two Missing problems come back: the
    // user's macro file first, then the constant macro file.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].file, paths_.macroFilePath(0));
    EXPECT_EQ(problems[1].file, paths_.constMacroPath());
    EXPECT_EQ(problems[0].kind, FileProblem::Kind::Missing);

    fs::create_directory(paths_.macroFilePath(1));
    // With false, only one problem is reported: the folder standing at macroFilePath(1).
    problems = loadMacros(paths_, 1, tables, false);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, FileProblem::Kind::NotAFile);

    ASSERT_TRUE(saveMacroFile(paths_.macroFilePath(0), tableOf(2)));
    EXPECT_TRUE(loadMacros(paths_, 0, tables, false).empty());
    // Once the file exists, loading reports nothing and the table holds the two saved records.
    EXPECT_EQ(tables.macroTable.usedCount(), 2u);
}

TEST_F(Files, AMacroImportThatWouldEraseTheMacrosChangesNothing) {
    const fs::path mine = paths_.macroFilePath(0);
    ASSERT_TRUE(saveMacroFile(mine, tableOf(3)));
    const fs::path empty = tmp_.path() / "empty.dat";
    ASSERT_TRUE(exportMacros(empty, tableOf(0)));
    const fs::path two = tmp_.path() / "two.dat";
    ASSERT_TRUE(exportMacros(two, tableOf(2)));

    MacroTable table(MacroTableKind::User);
    // A missing import file yields a fileProblem rather than a failed save.
    const MacroImport none = importMacros(tmp_.path() / "absent.dat", paths_, 0, table);
    ASSERT_TRUE(none.fileProblem.has_value());
    EXPECT_EQ(none.fileProblem->kind, FileProblem::Kind::Missing);
    // An import holding no macros is flagged empty, and the user's file still loads with its 3
    // macros.
    EXPECT_TRUE(importMacros(empty, paths_, 0, table).empty);
    MacroTables check;
    loadMacros(paths_, 0, check, false);
    EXPECT_EQ(check.macroTable.usedCount(), 3u);

    // A non-empty import replaces both the given table and the user's file, so each now holds 2.
    const MacroImport ok = importMacros(two, paths_, 0, table);
    EXPECT_TRUE(ok.saved) << ok.error;
    EXPECT_FALSE(ok.truncated());
    EXPECT_EQ(table.usedCount(), 2u);
    loadMacros(paths_, 0, check, false);
    EXPECT_EQ(check.macroTable.usedCount(), 2u);
}

TEST_F(Files, AMacroFileIsReadWithoutTouchingTheUsersFile) {
    const fs::path mine = paths_.macroFilePath(0);
    ASSERT_TRUE(saveMacroFile(mine, tableOf(3)));
    const fs::path two = tmp_.path() / "two.dat";
    ASSERT_TRUE(exportMacros(two, tableOf(2)));
    const fs::path empty = tmp_.path() / "empty.dat";
    ASSERT_TRUE(exportMacros(empty, tableOf(0)));
    const fs::path folder = tmp_.path() / "folder.dat";
    fs::create_directory(folder);

    const struct {
        fs::path file;
        std::optional<FileProblem::Kind> problem;
        std::size_t macros;
    } cases[] = {
        {two, std::nullopt, 2},
        {empty, std::nullopt, 0}, // an empty set is a set: the user may save it or not
        {tmp_.path() / "absent.dat", FileProblem::Kind::Missing, 0},
        {folder, FileProblem::Kind::NotAFile, 0},
    };
    for (const auto& c : cases) {
        const MacroRead read = readMacros(c.file);
        // Kind and file are compared only when both sides expect a problem. usedCount and loaded
        // must still match the case's macro count, which is 0 for the unusable paths.
        EXPECT_EQ(read.fileProblem.has_value(), c.problem.has_value()) << c.file;
        if (read.fileProblem && c.problem) {
            EXPECT_EQ(read.fileProblem->kind, *c.problem) << c.file;
            EXPECT_EQ(read.fileProblem->file, c.file);
        }
        EXPECT_EQ(read.table.usedCount(), c.macros) << c.file;
        EXPECT_EQ(read.loaded, static_cast<int>(c.macros)) << c.file;
    }
    // The user's file, saved with 3 macros, must still load as 3 after every read.
    MacroTables check;
    loadMacros(paths_, 0, check, false);
    EXPECT_EQ(check.macroTable.usedCount(), 3u) << "reading saves nothing";
}

TEST_F(Files, AFactoryResetWithoutTheFactoryMacrosKeepsTheUsersMacros) {
    const fs::path config = paths_.configPath();
    const fs::path data = fs::path(TORVEX_SOURCE_DIR) / "data";
    // config.ini is copied from the source tree's data folder, so this depends on
    // TORVEX_SOURCE_DIR being defined at build time.
    fs::copy_file(data / "config.ini", config);
    ASSERT_TRUE(saveMacroFile(paths_.macroFilePath(0), tableOf(3)));

    MouseSettings settings;
    MacroTable table(MacroTableKind::User);
    // Profile 2, language 0, with no factory macro file at defMacroPath(0): the settings are
    // restored, but the reset is not complete.
    const FactoryReset noMacros = restoreFactory(paths_, 2, 0, settings, table);
    EXPECT_TRUE(noMacros.settingsRestored);
    EXPECT_FALSE(noMacros.complete());
    EXPECT_EQ(noMacros.macros, FactoryMacroRestore::FactoryFileMissing);
    ASSERT_TRUE(noMacros.macroProblem.has_value());
    EXPECT_EQ(noMacros.macroProblem->file, paths_.defMacroPath(0));
    MacroTables check;
    loadMacros(paths_, 0, check, false);
    EXPECT_EQ(check.macroTable.usedCount(), 3u);
    // The settings came back all the same, and `settings` is the profile asked for.
    MouseSettings factory2;
    // The expected settings are profile 2's reset section, language 0, read straight from the data
    // file.
    loadConfiguration(data / "config.ini", 2, true, 0, factory2);
    EXPECT_EQ(settings, factory2);

    fs::copy_file(data / "skins" / "INI_CN" / "defMacro.dat", paths_.defMacroPath(0));
    // With the factory macro file in place, the same call completes with no macro problem.
    const FactoryReset full = restoreFactory(paths_, 2, 0, settings, table);
    EXPECT_TRUE(full.complete());
    EXPECT_FALSE(full.macroProblem.has_value());
}

} // namespace
} // namespace torvex::service
