/*
 * Turns why a file cannot be read into a FileProblem kind: Missing, NotAFile or Unreadable.
 */
#include "service/file_problem.h"

#include "common/paths.h"

#include <system_error>

namespace torvex::service {

FileProblem fileProblemFrom(const std::filesystem::path& file, const std::string& problem) {
    // An empty text is the loader's sign that the file was not found.
    if (problem.empty()) {
        return {file, FileProblem::Kind::Missing, {}};
    }
    std::error_code ec;
    // The error_code form does not throw; if the status cannot be read, exists is false and the
    // file counts as Unreadable.
    const auto status = std::filesystem::status(file, ec);
    const bool notAFile =
        std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
    return {file, notAFile ? FileProblem::Kind::NotAFile : FileProblem::Kind::Unreadable, problem};
}

std::optional<FileProblem> fileProblem(const std::filesystem::path& file) {
    if (const auto reason = unusableFileReason(file)) {
        return fileProblemFrom(file, *reason);
    }
    std::error_code ec;
    // With no reason given, anything that is not a regular file, or cannot be checked, is reported
    // Missing.
    if (!std::filesystem::is_regular_file(file, ec)) {
        return FileProblem{file, FileProblem::Kind::Missing, {}};
    }
    return std::nullopt;
}

} // namespace torvex::service
