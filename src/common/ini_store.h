#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvex::ini {

// Files larger than this are refused (read as missing, writes fail with "File too large"): the
// program's own files are a few tens of kilobytes, and reading is bounded by a small multiple of
// the file's size.
inline constexpr std::size_t kMaxFileSize = 16u << 20;

// Profile-string access to INI text files, one key per call; nothing is cached between calls.
//
// Reading: lines end at CR LF, LF or a lone CR. Section and key names match without regard to
// ASCII case (first match wins); a missing file, section or key reads as the empty string, and
// so does a key written alone on its line, without '='. The value is the text after the first
// '=' with surrounding blanks removed (and one pair of enclosing quotes). It is cut to
// bufferSize - 1 UTF-16 code units, as a fixed buffer with its terminator would cut it, never
// splitting a surrogate pair. Files may be UTF-8 (with or without BOM) or UTF-16LE with BOM;
// values are returned as UTF-8.
std::string readString(const std::filesystem::path& file, std::string_view section,
                       std::string_view key, std::size_t bufferSize);

struct ParsedFile;

// One version of a file, read once and parsed: every get() sees the same version, however the
// file changes meanwhile. A missing or unreadable file gives an empty snapshot.
class Snapshot {
public:
    Snapshot();
    explicit Snapshot(std::shared_ptr<const ParsedFile> parsed);
    // As readString on the file as it was read.
    std::string get(std::string_view section, std::string_view key, std::size_t bufferSize) const;
    bool exists() const;

private:
    std::shared_ptr<const ParsedFile> parsed_;
};

Snapshot readFile(const std::filesystem::path& file);

// Writing: replaces the value of the first matching key in place (a key alone on its line gets
// "=value"), or appends the key at the end of its section, creating the section (at the end of
// the file) and the file when needed. Every other byte of the file stays as it was, its encoding
// included; new lines end as the file's first line does; new files are UTF-8 without BOM with
// "\n" line ends.
//
// The file is replaced atomically (temporary file in the same folder, fsync, rename), writers are
// serialised across threads and processes, and a failed write leaves the old file intact.
// Returns false on failure; `error`, when given, then receives a readable reason.
bool writeString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 std::string_view value, std::string* error = nullptr);

using KeyValue = std::pair<std::string_view, std::string_view>;

// Several keys of one section in one replacement of the file: the result is that of writing them
// one by one in order, but the file is rewritten (and synced) once, and either all of them or
// none reach it.
bool writeStrings(const std::filesystem::path& file, std::string_view section,
                  std::span<const KeyValue> entries, std::string* error = nullptr);

// The keys of one section that a change writes, in order.
struct SectionEdit {
    std::string section;
    std::vector<std::pair<std::string, std::string>> entries;
};
using Edits = std::vector<SectionEdit>;

// Everything one command changes in a file, as one replacement: all of it reaches the file or
// none of it.
bool writeSections(const std::filesystem::path& file, const Edits& edits,
                   std::string* error = nullptr);

// A read-modify-write under the file's lock: `plan` sees the file as it is and fills the edits;
// no other writer can change the file until they are written. The plan may run more than once
// (when another process creates the file meanwhile), each time on the file as it then is. A plan
// that returns false writes nothing (and update returns false, with whatever the plan put in
// `error`). Never leaves an empty or partial file, not even when the file is new and the process is
// killed.
using Plan = std::function<bool(const Snapshot& current, Edits& edits, std::string* error)>;
bool update(const std::filesystem::path& file, const Plan& plan, std::string* error = nullptr);

// Replaces (or creates) a file with the given bytes, atomically and durably, under the same lock
// as the writes above. New files follow the umask; a replaced file keeps its mode.
bool replaceWhole(const std::filesystem::path& file, std::string_view bytes,
                  std::string* error = nullptr);

// Creates the file with the given bytes, the same way, unless something is already there (that
// is then left as it is, and true returned).
bool createWhole(const std::filesystem::path& file, std::string_view bytes,
                 std::string* error = nullptr);

// The whole content of a regular file of at most kMaxFileSize bytes; nullopt (with errno set)
// when it is missing, not a regular file (never blocks on a FIFO or reads a device), larger, or
// unreadable.
std::optional<std::string> readRegularFile(const std::filesystem::path& file);

} // namespace torvex::ini
