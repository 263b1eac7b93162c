/*
 * Loads macro files into local tables outside the lock and assigns them under it, so the button
 * threads see either the old table or the whole new one. readMacros reads into a table of its own;
 * importMacros builds on it, saving to the user's file before handing the table over.
 */
#include "service/macros.h"

#include "macro/macro_file.h"

#include <mutex>

namespace torvex::service {

std::vector<FileProblem> loadMacros(const AppPaths& paths, int language, MacroTables& tables,
                                    bool fixedToo) {
    std::vector<FileProblem> problems;
    const auto onProblem = [&](const std::filesystem::path& file, const std::string& problem) {
        // One problem per file that fails, so the list holds zero, one or two.
        problems.push_back(fileProblemFrom(file, problem));
    };
    MacroTable user(MacroTableKind::User);
    loadMacroFile(paths.macroFilePath(language), user, onProblem);
    MacroTable fixed(MacroTableKind::Fixed);
    if (fixedToo) {
        loadMacroFile(paths.constMacroPath(), fixed, onProblem);
    }
    // The lock is held only for the assignment; the user table is replaced even when its file
    // failed.
    std::lock_guard lock(tables.mutex);
    tables.macroTable = std::move(user);
    if (fixedToo) {
        tables.constMacroTable = std::move(fixed);
    }
    return problems;
}

MacroRead readMacros(const std::filesystem::path& file) {
    MacroRead result;
    const auto loaded = loadMacroFile(
        file, result.table, [&](const std::filesystem::path& f, const std::string& problem) {
            result.fileProblem = fileProblemFrom(f, problem);
        });
    result.countInFile = loaded.countInFile;
    result.loaded = loaded.loaded;
    if (!loaded.fileFound && !result.fileProblem) {
        // A file not found whose loader reported nothing is still marked Missing.
        result.fileProblem = FileProblem{file, FileProblem::Kind::Missing, {}};
    }
    if (result.fileProblem) {
        // On any problem the part loaded is dropped for an empty user table; countInFile and
        // loaded still tell what was read.
        result.table = MacroTable(MacroTableKind::User);
    }
    return result;
}

MacroImport importMacros(const std::filesystem::path& file, const AppPaths& paths, int language,
                         MacroTable& table) {
    MacroImport result;
    MacroRead read = readMacros(file);
    result.fileProblem = std::move(read.fileProblem);
    result.countInFile = read.countInFile;
    result.loaded = read.loaded;
    if (result.fileProblem) {
        return result;
    }
    if (read.loaded == 0) {
        // Nothing loaded: neither `table` nor the user's file changes.
        result.empty = true;
        return result;
    }
    result.saved = saveMacroFile(paths.macroFilePath(language), read.table, &result.error);
    // `table` takes the macros even when the save failed; then saved is false and error says why.
    table = std::move(read.table);
    return result;
}

bool exportMacros(const std::filesystem::path& file, const MacroTable& table, std::string* error) {
    return saveMacroFile(file, table, error);
}

} // namespace torvex::service
