// The macro files: the user's and the fixed table, loading, import and export. A file that
// cannot be used is reported as a FileProblem, the same way for every path.
#pragma once

#include "common/paths.h"
#include "macro/macro_record.h"
#include "service/file_problem.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvex::service {

// Loads the user macro table of `language` (and, with fixedToo, the fixed one). A table whose
// file cannot be used is left empty; its problem is returned. The tables change under their
// lock, so the button threads may be running.
std::vector<FileProblem> loadMacros(const AppPaths& paths, int language, MacroTables& tables,
                                    bool fixedToo);

// A macro file read into a table of its own.
struct MacroRead {
    std::optional<FileProblem> fileProblem; // the file cannot be read: `table` is empty
    MacroTable table{MacroTableKind::User};
    int countInFile = 0; // its macroNum as read
    int loaded = 0;      // macros taken (the table's capacity at most)
};

// Reads `file` and nothing more: the window shows an imported set and saves it only when the
// user does.
MacroRead readMacros(const std::filesystem::path& file);

struct MacroImport {
    std::optional<FileProblem> fileProblem; // the file cannot be read: nothing changed
    bool empty = false;                     // the file holds no macros: nothing changed
    int countInFile = 0;                    // its macroNum as read
    int loaded = 0;                         // macros taken (the table's capacity at most)
    bool saved = false;
    std::string error; // why the save failed

    bool truncated() const { return saved && countInFile > loaded; }
};

// Replaces the user's macros of `language` with those of `file` and saves them; `table` gets
// them. A file that cannot be read or holds none changes nothing (importing nothing would erase
// the user's macros).
MacroImport importMacros(const std::filesystem::path& file, const AppPaths& paths, int language,
                         MacroTable& table);

// Writes the table to `file`.
bool exportMacros(const std::filesystem::path& file, const MacroTable& table,
                  std::string* error = nullptr);

} // namespace torvex::service
