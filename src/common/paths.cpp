/*
 * Decides where the program's files live and prepares the user folder. currentPathOptions gathers
 * the executable folder, an optional --home and the environment; resolvePaths turns these into an
 * AppPaths; seedUserFolder then creates appDir and copies the missing seeded files from
 * factoryDir. On the way, config.ini passes through withLanguage, so a new user starts in the
 * session's language. unusableFileReason is a separate check that callers make before reading a
 * settings file.
 */
#include "common/paths.h"

#include "common/ini_store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace torvex {
namespace fs = std::filesystem;

namespace {

// The error_code overload is used, so a missing path or denied access reads as false instead of
// throwing.
bool isDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// An unset variable, or one not starting with '/', gives nullopt; an empty value fails the '/'
// test too, so it counts as unset.
std::optional<fs::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt; // relative XDG values are to be ignored
    }
    return fs::path(value);
}

// Strips spaces and tabs from both ends; all-blank text gives an empty view.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Compares byte by byte, ignoring ASCII case; texts of different lengths never match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The factory config.ini with VER_SEL of its first [Init] section set to `language`, added when
// missing; every other byte stays. A UTF-16 file is left as it is.
std::string withLanguage(std::string_view factory, int language) {
    std::string text(factory);
    if (text.starts_with("\xFF\xFE")) {
        return text;
    }
    const std::string value = std::to_string(language);
    // New lines use the file's own line ending: CRLF if one appears anywhere, else LF.
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::size_t initHeaderEnd = std::string::npos;
    // A UTF-8 byte-order mark is skipped, so a section header on the first line is still
    // recognised.
    std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // Each pass looks at the trimmed line in [pos, end). Once [Init] has been found, the next
    // section header ends the scan.
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line = trimmed(std::string_view(text).substr(pos, end - pos));
        if (line.starts_with('[')) {
            if (initHeaderEnd != std::string::npos) {
                break; // the first [Init] is the one that is read
            }
            const auto close = line.find(']');
            if (close != std::string_view::npos &&
                equalsIgnoringCase(trimmed(line.substr(1, close - 1)), "Init")) {
                // Records where the header line ends; a missing VER_SEL is inserted at that point.
                initHeaderEnd = end;
            }
        } else if (initHeaderEnd != std::string::npos) {
            const auto equals = line.find('=');
            // With no '=', the whole line is taken as the key, so a bare VER_SEL line is replaced
            // too.
            if (equalsIgnoringCase(trimmed(line.substr(0, equals)), "VER_SEL")) {
                const std::size_t lineStart = text.find_first_not_of(" \t", pos);
                // The replacement runs from after the indentation to the line end and keeps the
                // line break. For example, '  ver_sel = 1' with language 0 becomes '  VER_SEL=0'.
                text.replace(lineStart, end - lineStart, "VER_SEL=" + value);
                return text;
            }
        }
        // A CRLF pair counts as one line end, and a lone CR or LF as one. On the last line, end
        // equals the text size, so pos moves past it and the loop ends.
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    if (initHeaderEnd != std::string::npos) {
        // Example: '[Init]' LF 'A=1' LF becomes '[Init]' LF 'VER_SEL=0' LF 'A=1' LF for language
        // 0.
        text.insert(initHeaderEnd, eol + "VER_SEL=" + value);
        return text;
    }
    // With no [Init] at all, a new section is appended, after a line break if the last line lacks
    // one.
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') {
        text += eol;
    }
    return text + "[Init]" + eol + "VER_SEL=" + value + eol;
}

// What a seeded file starts as: a new user starts in the language of the session.
std::string seededContent(std::string_view name, std::string_view factory) {
    // Only config.ini is altered; the macro files are copied byte for byte.
    if (name == "config.ini") {
        return withLanguage(factory, languageForLocale(messagesLocale()));
    }
    return std::string(factory);
}

} // namespace

// Only the first two letters decide, and they must not run on into a third letter. 'zh',
// 'zh_CN.UTF-8' and 'ZH-tw' give 0, while 'zhx', 'C' and an empty locale give 1.
int languageForLocale(std::string_view locale) {
    return locale.size() >= 2 && std::tolower(static_cast<unsigned char>(locale[0])) == 'z' &&
                   std::tolower(static_cast<unsigned char>(locale[1])) == 'h' &&
                   (locale.size() == 2 || !std::isalpha(static_cast<unsigned char>(locale[2])))
               ? 0
               : 1;
}

// The first variable that is set and non-empty wins, in the usual POSIX order for message locales.
std::string messagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return {};
}

const std::vector<std::string>& seededFileNames() {
    static const std::vector<std::string> names{"config.ini", "Macro_CN.dat", "Macro_EN.dat",
                                                "constMacro.dat"};
    return names;
}

// factoryDir is chosen first, then appDir, then skinDir from both. An empty exeDir skips both the
// beside-executable check and the portable check.
AppPaths resolvePaths(const PathOptions& options) {
    AppPaths paths;
    // With exeDir /opt/t/bin, this is /opt/t/bin/../share/torvex, stored normalised as
    // /opt/t/share/torvex.
    const fs::path besideExe = options.exeDir / ".." / "share" / "torvex";
    if (!options.exeDir.empty() && isDir(besideExe)) {
        paths.factoryDir = besideExe.lexically_normal();
    } else if (!options.compiledDataDir.empty() && isDir(options.compiledDataDir)) {
        paths.factoryDir = options.compiledDataDir;
    }

    // An explicit home is checked first, so --home wins over a portable config.ini beside the
    // executable.
    if (options.home) {
        paths.appDir = *options.home;
    } else if (!options.exeDir.empty() && isFile(options.exeDir / "config.ini")) {
        paths.appDir = options.exeDir;
        paths.portable = true;
    } else if (options.xdgConfigHome) {
        paths.appDir = *options.xdgConfigHome / "torvex";
    } else if (options.userHome) {
        paths.appDir = *options.userHome / ".config" / "torvex";
    } else {
        // With neither variable set, this is a relative path under the current folder.
        paths.appDir = fs::path(".config") / "torvex";
    }

    // A user skin folder takes precedence over the factory one. With no factory folder,
    // appDir/skins is used even if it does not exist.
    if (isDir(paths.appDir / "skins") || paths.factoryDir.empty()) {
        paths.skinDir = paths.appDir / "skins";
    } else {
        paths.skinDir = paths.factoryDir / "skins";
    }
    return paths;
}

// When /proc/self/exe cannot be read, exeDir stays empty, which turns off portable mode and the
// beside-executable factory folder.
PathOptions currentPathOptions(std::optional<fs::path> home) {
    PathOptions options;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        options.exeDir = exe.parent_path();
    }
    if (home) {
        options.home = fs::absolute(*home, ec);
    }
    options.xdgConfigHome = absoluteEnv("XDG_CONFIG_HOME");
    options.userHome = absoluteEnv("HOME");
#ifdef TORVEX_DATADIR
    options.compiledDataDir = TORVEX_DATADIR;
#endif
    return options;
}

// appDir is created even in portable mode, but nothing is copied there in that mode or when no
// factory folder is known.
bool seedUserFolder(const AppPaths& paths, std::string* error) {
    std::error_code ec;
    fs::create_directories(paths.appDir, ec);
    if (ec || !isDir(paths.appDir)) {
        if (error) {
            *error = "cannot create the folder " + paths.appDir.string() + ": " +
                     (ec ? ec.message() : "not a folder");
        }
        return false;
    }
    if (paths.factoryDir.empty() || paths.portable) {
        return true;
    }
    // The loop stops at the first failed copy. Files copied before it stay in place, and the rest
    // are still missing, so they are seeded on a later start.
    for (const auto& name : seededFileNames()) {
        const fs::path from = paths.factoryDir / name;
        const fs::path to = paths.appDir / name;
        // Anything already there is the user's, even if damaged: never replace it.
        if (fs::symlink_status(to, ec).type() != fs::file_type::not_found || !isFile(from)) {
            continue;
        }
        // Copied through the same atomic replacement as every write: a first start killed or
        // out of room leaves the file missing (and seeded again next time), never short. The
        // copy is made 0666 under the umask and so always writable by its owner.
        const auto bytes = ini::readRegularFile(from);
        std::string reason;
        if (!bytes || !ini::createWhole(to, seededContent(name, *bytes), &reason)) {
            // When the read failed, the reason comes from errno; otherwise it is the one
            // createWhole reported.
            if (error) {
                *error = "cannot copy " + from.string() + " to " + to.string() + ": " +
                         (bytes ? reason : std::string(std::strerror(errno)));
            }
            return false;
        }
    }
    return true;
}

// The checks run in this order: a missing file passes, then a folder, any other non-regular type
// or status error, read permission, and finally size.
std::optional<std::string> unusableFileReason(const fs::path& file) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) {
        return std::nullopt;
    }
    if (status.type() == fs::file_type::directory) {
        return file.string() + " is a folder, not a file";
    }
    if (ec || status.type() != fs::file_type::regular) {
        return file.string() + " is not a regular file";
    }
    if (::access(file.c_str(), R_OK) != 0) {
        return file.string() + " cannot be read: " + std::strerror(errno);
    }
    // The limit is shown in MiB, and a failed size query is not taken as too large.
    if (fs::file_size(file, ec) > ini::kMaxFileSize && !ec) {
        return file.string() + " is larger than " + std::to_string(ini::kMaxFileSize >> 20) +
               " MiB, too large for a settings file";
    }
    return std::nullopt;
}

} // namespace torvex
