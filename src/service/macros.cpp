#include "service/macros.h"

#include "macro/macro_file.h"

namespace torvex::service {

std::vector<FileProblem> loadMacros(const AppPaths& paths, int language, MacroTables& tables,
                                    bool fixedToo) {
    std::vector<FileProblem> problems;
    const auto onProblem = [&](const std::filesystem::path& file, const std::string& problem) {
        problems.push_back(fileProblemFrom(file, problem));
    };
    loadMacroFile(paths.macroFilePath(language), tables.macroTable, onProblem);
    if (fixedToo) {
        loadMacroFile(paths.constMacroPath(), tables.constMacroTable, onProblem);
    }
    return problems;
}

MacroImport importMacros(const std::filesystem::path& file, const AppPaths& paths, int language,
                         MacroTable& table) {
    MacroImport result;
    MacroTable read(MacroTableKind::User);
    const auto loaded =
        loadMacroFile(file, read, [&](const std::filesystem::path& f, const std::string& p) {
            result.fileProblem = fileProblemFrom(f, p);
        });
    result.countInFile = loaded.countInFile;
    result.loaded = loaded.loaded;
    if (!loaded.fileFound) {
        if (!result.fileProblem) {
            result.fileProblem = FileProblem{file, FileProblem::Kind::Missing, {}};
        }
        return result;
    }
    if (loaded.loaded == 0) {
        result.empty = true;
        return result;
    }
    result.saved = saveMacroFile(paths.macroFilePath(language), read, &result.error);
    table = read;
    return result;
}

bool exportMacros(const std::filesystem::path& file, const MacroTable& table, std::string* error) {
    return saveMacroFile(file, table, error);
}

} // namespace torvex::service
