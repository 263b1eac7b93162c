// Why a file the user named cannot be used, as data: each front end words it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace torvex::service {

struct FileProblem {
    enum class Kind {
        Missing,    // nothing at the path
        NotAFile,   // a folder or another non-regular file
        Unreadable, // a file that cannot be opened for reading
    };
    std::filesystem::path file;
    Kind kind = Kind::Missing;
    std::string reason; // what is wrong, naming the file; empty for Missing
};

// The problem of a file that is to be read, or nullopt when it is a readable regular file.
std::optional<FileProblem> fileProblem(const std::filesystem::path& file);

// The problem the macro-file loader reports: an empty text means the file is missing.
FileProblem fileProblemFrom(const std::filesystem::path& file, const std::string& problem);

} // namespace torvex::service
