#include "common/ini_store.h"

#include "common/unique_fd.h"
#include "common/utf16.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace torvex::ini {
namespace fs = std::filesystem;

namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view utf16LeBom = "\xFF\xFE";

std::string errnoText(const std::string& what, const fs::path& file) {
    return what + " " + file.string() + ": " + std::strerror(errno);
}

// Reads the whole of a regular file, refusing anything else: a FIFO would block and a device
// may never end. The size is bounded, so memory is too. `why`, when given, gets the reason.
std::optional<std::string> readOpened(int fd, const fs::path& file, std::string* why) {
    const auto fail = [&](const std::string& reason, int err) -> std::optional<std::string> {
        if (why) {
            *why = reason;
        }
        errno = err;
        return std::nullopt;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return fail(errnoText("cannot read", file), errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return fail(file.string() + " is a folder, not a file", EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(file.string() + " is not a regular file", EINVAL);
    }
    const auto tooLarge = [&] {
        return fail(file.string() + " is larger than " + std::to_string(kMaxFileSize >> 20) +
                        " MiB",
                    EFBIG);
    };
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileSize) {
        return tooLarge();
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(errnoText("cannot read", file), errno);
        }
        if (n == 0) {
            return bytes;
        }
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
            return tooLarge(); // it grew while being read
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

// Opened without blocking, so that a FIFO cannot hold the reader; it is refused once open.
std::optional<std::string> readBounded(const fs::path& file, std::string* why) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        if (why) {
            *why = errnoText("cannot read", file);
        }
        errno = err;
        return std::nullopt;
    }
    return readOpened(fd.get(), file, why);
}

Encoding detectEncoding(std::string_view bytes) {
    if (bytes.starts_with(utf8Bom)) {
        return Encoding::Utf8Bom;
    }
    if (bytes.starts_with(utf16LeBom)) {
        return Encoding::Utf16Le;
    }
    return Encoding::Utf8;
}

std::u16string decodeUtf16Le(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return units;
}

std::string encodeUtf16Le(std::u16string_view units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

template <typename Char>
bool isBlank(Char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

template <typename Char>
std::basic_string_view<Char> trim(std::basic_string_view<Char> s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

template <typename Char>
bool equalsIgnoreCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    using Unit = std::make_unsigned_t<Char>; // bytes above 0x7F must not turn negative
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(static_cast<Unit>(a[i])) != lower(static_cast<Unit>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A line of text: "\r\n", "\n" and a lone "\r" each end one.
struct Line {
    std::size_t contentEnd = 0; // before the terminator
    std::size_t next = 0;       // start of the next line
    bool terminated = false;
};

template <typename Char>
Line lineAt(std::basic_string_view<Char> text, std::size_t pos) {
    std::size_t i = pos;
    while (i < text.size() && text[i] != Char('\n') && text[i] != Char('\r')) {
        ++i;
    }
    if (i == text.size()) {
        return {i, i, false};
    }
    if (text[i] == Char('\r') && i + 1 < text.size() && text[i + 1] == Char('\n')) {
        return {i, i + 2, true};
    }
    return {i, i + 1, true};
}

// Where a key was found, or where a new one goes, in a text of code units.
struct Location {
    bool sectionFound = false;
    bool keyFound = false;
    std::size_t valueLineEnd = 0; // end of the key line's content (before "\r\n" or "\n")
    std::size_t valueStart = 0;   // value text, trimmed
    std::size_t valueEnd = 0;
    std::size_t keyEnd = 0;          // end of the key text as written in the file (trimmed)
    std::size_t insertAt = 0;        // after the section's last non-blank line (line terminator)
    bool insertNeedsNewline = false; // that line has no terminator (end of file)
};

// Both names are ASCII in practice; they are compared against the file's units without case.
template <typename Char>
Location locate(std::basic_string_view<Char> text, std::basic_string_view<Char> section,
                std::basic_string_view<Char> key) {
    Location loc;
    bool inSection = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Line l = lineAt(text, pos);
        const bool terminated = l.terminated;
        const std::size_t contentEnd = l.contentEnd;
        const std::size_t next = l.next;
        const auto line = text.substr(pos, contentEnd - pos);
        const auto trimmed = trim(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            if (inSection) {
                return loc; // the first matching section ends here; later duplicates are ignored
            }
            auto name = trimmed.substr(1);
            const auto close = name.find(static_cast<Char>(']'));
            if (close != std::basic_string_view<Char>::npos) {
                name = name.substr(0, close);
            }
            if (equalsIgnoreCase(trim(name), section)) {
                inSection = true;
                loc.sectionFound = true;
                loc.insertAt = next;
                loc.insertNeedsNewline = !terminated;
            }
        } else if (inSection && !trimmed.empty()) {
            loc.insertAt = next;
            loc.insertNeedsNewline = !terminated;
            const auto eq = line.find(static_cast<Char>('='));
            if (eq != std::basic_string_view<Char>::npos &&
                equalsIgnoreCase(trim(line.substr(0, eq)), key)) {
                std::size_t keyStart = 0;
                while (keyStart < eq && isBlank(line[keyStart])) {
                    ++keyStart;
                }
                const auto keyText = trim(line.substr(0, eq));
                const auto rawValue = line.substr(eq + 1);
                const auto value = trim(rawValue);
                loc.keyFound = true;
                loc.keyEnd = pos + keyStart + keyText.size();
                loc.valueLineEnd = contentEnd;
                loc.valueStart = pos + eq + 1;
                while (loc.valueStart < contentEnd && isBlank(text[loc.valueStart])) {
                    ++loc.valueStart;
                }
                loc.valueEnd = loc.valueStart + value.size();
                return loc;
            }
            if (eq == std::basic_string_view<Char>::npos && equalsIgnoreCase(trimmed, key)) {
                // The key alone, without '=': it is the key's line, and a write fills it in.
                std::size_t keyStart = 0;
                while (keyStart < line.size() && isBlank(line[keyStart])) {
                    ++keyStart;
                }
                loc.keyFound = true;
                loc.keyEnd = pos + keyStart + trimmed.size();
                loc.valueLineEnd = contentEnd;
                loc.valueStart = loc.valueEnd = contentEnd;
                return loc;
            }
        }
        pos = next;
    }
    return loc;
}

// The value as the caller sees it: one pair of enclosing quotes removed.
template <typename Char>
std::basic_string_view<Char> unquote(std::basic_string_view<Char> v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

template <typename Char>
std::basic_string<Char>
editText(std::basic_string_view<Char> text, const std::basic_string<Char>& sectionUnits,
         const std::basic_string<Char>& keyUnits, const std::basic_string<Char>& valueUnits) {
    // New lines end as the file's first line does.
    std::basic_string<Char> eol{Char('\n')};
    {
        const Line first = lineAt(text, 0);
        if (first.terminated) {
            eol = text.substr(first.contentEnd, first.next - first.contentEnd);
        }
    }
    const Location loc = locate<Char>(text, sectionUnits, keyUnits);
    std::basic_string<Char> out;
    out.reserve(text.size() + keyUnits.size() + valueUnits.size() + sectionUnits.size() + 8);
    if (loc.keyFound) {
        // Keep the key as the file spells it; replace everything after it on that line.
        out.append(text.substr(0, loc.keyEnd));
        out += Char('=');
        out.append(valueUnits);
        out.append(text.substr(loc.valueLineEnd));
        return out;
    }
    std::basic_string<Char> keyLine = keyUnits;
    keyLine += Char('=');
    keyLine.append(valueUnits);
    if (loc.sectionFound) {
        out.append(text.substr(0, loc.insertAt));
        if (loc.insertNeedsNewline) {
            out.append(eol);
        }
        out.append(keyLine);
        out.append(eol);
        out.append(text.substr(loc.insertAt));
        return out;
    }
    out.append(text);
    if (!text.empty() && text.back() != Char('\n') && text.back() != Char('\r')) {
        out.append(eol);
    }
    out += Char('[');
    out.append(sectionUnits);
    out += Char(']');
    out.append(eol);
    out.append(keyLine);
    out.append(eol);
    return out;
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Serialises writers of this process; the flock below serialises processes.
std::mutex& writerMutex() {
    static std::mutex m;
    return m;
}

bool writeAllFd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Locks the file itself, exclusively. The lock belongs to an inode, and writers replace the inode
// by renaming, so after locking we check that the path still names the locked inode; otherwise
// another writer has replaced it meanwhile and we lock the new one. A missing file is not made
// here (a writer killed before its first write would leave it empty): `missing` says so, and the
// writer then creates it whole.
bool lockTarget(const fs::path& file, UniqueFd& lock, bool& missing, std::string* error) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        missing = false;
        // Non-blocking, so that a FIFO in the file's place cannot hold us; it is refused below.
        const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            missing = true;
            lock.reset();
            return true;
        }
        if (fd < 0) {
            if (error) {
                *error = errnoText("cannot open", file);
            }
            return false;
        }
        lock.reset(fd);
        struct stat held {};
        if (::fstat(fd, &held) == 0 && !S_ISREG(held.st_mode)) {
            if (error) {
                *error = S_ISDIR(held.st_mode) ? file.string() + " is a folder, not a file"
                                               : file.string() + " is not a regular file";
            }
            return false;
        }
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                if (error) {
                    *error = errnoText("cannot lock", file);
                }
                return false;
            }
        }
        struct stat current {};
        if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &current) == 0 &&
            held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
            return true;
        }
    }
    if (error) {
        *error = "cannot lock " + file.string() + ": it keeps being replaced";
    }
    return false;
}

// A writer that was killed half way leaves its temporary file behind; the next writer of the
// same file removes those whose process is gone. Called with the file's lock held.
void removeOrphanedTemporaries(const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) {
            continue;
        }
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            fs::remove(entry.path(), ec);
        }
    }
}

// A symbolic link keeps pointing at the file it named; we replace the file, not the link.
fs::path resolveTarget(const fs::path& file) {
    std::error_code ec;
    if (fs::is_symlink(file, ec)) {
        const fs::path target = fs::canonical(file, ec);
        if (!ec) {
            return target;
        }
    }
    return file;
}

enum class Commit { Done, Failed, AlreadyExists };

// Writes bytes to a new, synced file beside the target, then puts it in place: renamed over an
// existing target, or linked to a missing one (which fails if another writer created it
// meanwhile). Either way the target is never seen empty or partly written.
Commit commitFile(const fs::path& file, std::string_view bytes, bool create, std::string* error) {
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string prefix = "." + file.filename().string() + ".tmp-";
    removeOrphanedTemporaries(dir, prefix);
    static std::atomic<unsigned> counter{0};
    const fs::path temp =
        dir / (prefix + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // 0666 lets the user's umask decide the mode of a new file.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        if (error) {
            *error = errnoText("cannot write", file);
        }
        return Commit::Failed;
    }
    bool ok = writeAllFd(fd.get(), bytes);
    struct stat old {};
    if (ok && !create && ::stat(file.c_str(), &old) == 0) {
        (void)::fchmod(fd.get(), old.st_mode & 07777); // keep the mode of the file we replace
    }
    ok = ok && ::fsync(fd.get()) == 0;
    if (!ok) {
        if (error) {
            *error = errnoText("cannot write", file);
        }
        fd.reset();
        ::unlink(temp.c_str());
        return Commit::Failed;
    }
    fd.reset();
    if (create) {
        if (::link(temp.c_str(), file.c_str()) != 0) {
            const int err = errno;
            if (error && err != EEXIST) {
                *error = errnoText("cannot create", file);
            }
            ::unlink(temp.c_str());
            return err == EEXIST ? Commit::AlreadyExists : Commit::Failed;
        }
        ::unlink(temp.c_str());
    } else if (::rename(temp.c_str(), file.c_str()) != 0) {
        if (error) {
            *error = errnoText("cannot replace", file);
        }
        ::unlink(temp.c_str());
        return Commit::Failed;
    }
    UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) {
        (void)::fsync(dirFd.get());
    }
    return Commit::Done;
}

// Decides the new content from the current one (`exists` false: the file is missing and `bytes`
// empty). Returns false to stop with an error; an unset `out` writes nothing.
using Producer = std::function<bool(const std::string& bytes, bool exists,
                                    std::optional<std::string>& out, std::string* error)>;

// Every write goes through here: the lock, one read of the file, one replacement.
bool transact(const fs::path& path, const Producer& produce, std::string* error) {
    const fs::path file = resolveTarget(path);
    std::lock_guard guard(writerMutex());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        UniqueFd lock;
        bool missing = false;
        if (!lockTarget(file, lock, missing, error)) {
            return false;
        }
        std::string bytes;
        if (!missing) {
            // Renaming over a read-only file would succeed in a writable folder; the user made
            // it read-only to keep it as it is.
            if (::access(file.c_str(), W_OK) != 0) {
                if (error) {
                    *error = errnoText("cannot write", file);
                }
                return false;
            }
            std::string why;
            auto read = readBounded(file, &why);
            if (!read) {
                if (error) {
                    *error = why;
                }
                return false;
            }
            bytes = std::move(*read);
        }
        std::optional<std::string> out;
        if (!produce(bytes, !missing, out, error)) {
            return false;
        }
        if (!out) {
            return true;
        }
        switch (commitFile(file, *out, missing, error)) {
        case Commit::Done:
            return true;
        case Commit::Failed:
            return false;
        case Commit::AlreadyExists:
            continue; // another writer created it meanwhile: start again on theirs
        }
    }
    if (error) {
        *error = "cannot write " + file.string() + ": it keeps being replaced";
    }
    return false;
}

// The index of one version of a file: the value of the first occurrence of each key within the
// first occurrence of each section, names folded to lower-case ASCII. Reading a key is then a
// lookup instead of a scan, which matters for large files read key by key.
template <typename Char>
std::basic_string<Char> foldName(std::basic_string_view<Char> name) {
    std::basic_string<Char> out(name);
    for (Char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<Char>(c + ('a' - 'A'));
        }
    }
    return out;
}

// Section and key joined by a line break, which neither can hold.
template <typename Char>
std::basic_string<Char> indexKey(std::basic_string_view<Char> section,
                                 std::basic_string_view<Char> key) {
    return foldName(section) + Char('\n') + foldName(key);
}

template <typename Char>
std::unordered_map<std::basic_string<Char>, std::basic_string<Char>>
buildIndex(std::basic_string_view<Char> text) {
    std::unordered_map<std::basic_string<Char>, std::basic_string<Char>> values;
    std::unordered_set<std::basic_string<Char>> sections;
    std::basic_string<Char> current;
    bool inSection = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Line l = lineAt(text, pos);
        const auto line = text.substr(pos, l.contentEnd - pos);
        pos = l.next;
        const auto trimmed = trim(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            auto name = trimmed.substr(1);
            const auto close = name.find(static_cast<Char>(']'));
            if (close != std::basic_string_view<Char>::npos) {
                name = name.substr(0, close);
            }
            current = foldName(trim(name));
            inSection = sections.insert(current).second; // a repeated section is ignored
        } else if (inSection && !trimmed.empty()) {
            const auto eq = line.find(static_cast<Char>('='));
            if (eq != std::basic_string_view<Char>::npos) {
                values.emplace(current + Char('\n') + foldName(trim(line.substr(0, eq))),
                               std::basic_string<Char>(trim(line.substr(eq + 1))));
            } else {
                values.emplace(current + Char('\n') + foldName(trimmed), std::basic_string<Char>());
            }
        }
    }
    return values;
}

} // namespace

struct ParsedFile {
    bool exists = false;
    bool utf16 = false;
    std::unordered_map<std::string, std::string> utf8Values;
    std::unordered_map<std::u16string, std::u16string> utf16Values;
};

namespace {

std::shared_ptr<const ParsedFile> parseBytes(const std::string& bytes) {
    auto parsed = std::make_shared<ParsedFile>();
    parsed->exists = true;
    switch (detectEncoding(bytes)) {
    case Encoding::Utf16Le: {
        parsed->utf16 = true;
        const std::u16string text = decodeUtf16Le(std::string_view(bytes).substr(2));
        parsed->utf16Values = buildIndex<char16_t>(text);
        break;
    }
    case Encoding::Utf8Bom:
    case Encoding::Utf8: {
        std::string_view view(bytes);
        if (view.starts_with(utf8Bom)) {
            view.remove_prefix(utf8Bom.size());
        }
        parsed->utf8Values = buildIndex<char>(view);
        break;
    }
    }
    return parsed;
}

struct CacheEntry {
    fs::path file;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime{};
    std::shared_ptr<const ParsedFile> parsed;
};

// The parsed files read last, checked against the file on every read: a file replaced or changed
// since is parsed again, so every read sees the file as it is now.
std::shared_ptr<const ParsedFile> parsedFile(const fs::path& file) {
    static std::mutex mutex;
    static std::list<CacheEntry> recent;
    constexpr std::size_t kRemembered = 8;

    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return nullptr;
    }
    {
        std::lock_guard lock(mutex);
        for (auto it = recent.begin(); it != recent.end(); ++it) {
            if (it->file == file && it->device == st.st_dev && it->inode == st.st_ino &&
                it->size == st.st_size && it->mtime.tv_sec == st.st_mtim.tv_sec &&
                it->mtime.tv_nsec == st.st_mtim.tv_nsec) {
                recent.splice(recent.begin(), recent, it);
                return recent.front().parsed;
            }
        }
    }
    // Opened once: the bytes parsed are those of one version, whatever happens meanwhile.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0) {
        return nullptr;
    }
    const auto bytes = readOpened(fd.get(), file, nullptr);
    if (!bytes) {
        return nullptr;
    }
    auto parsed = parseBytes(*bytes);
    // Time stamps are coarse (a few milliseconds on some file systems): a file changed in place
    // just now could change again without a new stamp, so only an older one is remembered.
    if (::time(nullptr) - held.st_mtim.tv_sec > 2 &&
        static_cast<off_t>(bytes->size()) == held.st_size) {
        std::lock_guard lock(mutex);
        recent.push_front({file, held.st_dev, held.st_ino, held.st_size, held.st_mtim, parsed});
        while (recent.size() > kRemembered) {
            recent.pop_back();
        }
    }
    return parsed;
}

template <typename Char>
std::basic_string<Char> editAll(std::basic_string<Char> text, const Edits& edits,
                                std::basic_string<Char> (*convert)(std::string_view)) {
    for (const auto& edit : edits) {
        const auto section = convert(trim(std::string_view(edit.section)));
        for (const auto& [key, value] : edit.entries) {
            text =
                editText<Char>(text, section, convert(trim(std::string_view(key))), convert(value));
        }
    }
    return text;
}

std::string applyEdits(const std::string& bytes, const Edits& edits) {
    switch (detectEncoding(bytes)) {
    case Encoding::Utf16Le: {
        const auto convert = [](std::string_view s) { return utf8ToUtf16(s); };
        std::string out = std::string(utf16LeBom) +
                          encodeUtf16Le(editAll<char16_t>(
                              decodeUtf16Le(std::string_view(bytes).substr(2)), edits, +convert));
        if (bytes.size() % 2 == 1) {
            out += bytes.back(); // an odd trailing byte is not ours to drop
        }
        return out;
    }
    case Encoding::Utf8Bom:
    case Encoding::Utf8:
        break;
    }
    std::string_view view(bytes);
    const bool bom = view.starts_with(utf8Bom);
    if (bom) {
        view.remove_prefix(utf8Bom.size());
    }
    const auto convert = [](std::string_view s) { return std::string(s); };
    return (bom ? std::string(utf8Bom) : std::string()) +
           editAll<char>(std::string(view), edits, +convert);
}

// Names and values that would change the file's lines are refused, so that a write touches only
// its key.
bool refusedEdits(const Edits& edits, std::string* error) {
    bool refused = false;
    for (const auto& edit : edits) {
        const auto section = trim(std::string_view(edit.section));
        refused = refused || hasLineBreak(section) || section.find(']') != std::string_view::npos;
        for (const auto& [rawKey, value] : edit.entries) {
            const auto key = trim(std::string_view(rawKey));
            refused = refused || hasLineBreak(key) || key.find('=') != std::string_view::npos ||
                      key.empty() || hasLineBreak(value);
        }
    }
    if (refused && error) {
        *error = "refusing to write a section, key or value that would break the file's lines";
    }
    return refused;
}

} // namespace

Snapshot::Snapshot() = default;
Snapshot::Snapshot(std::shared_ptr<const ParsedFile> parsed) : parsed_(std::move(parsed)) {}

bool Snapshot::exists() const {
    return parsed_ && parsed_->exists;
}

std::string Snapshot::get(std::string_view section, std::string_view key,
                          std::size_t bufferSize) const {
    // Names are compared as the file's lines are read: without surrounding blanks.
    section = trim(section);
    key = trim(key);
    if (bufferSize == 0 || !parsed_) {
        return {};
    }
    if (parsed_->utf16) {
        const auto found = parsed_->utf16Values.find(indexKey<char16_t>(
            std::u16string_view(utf8ToUtf16(section)), std::u16string_view(utf8ToUtf16(key))));
        if (found == parsed_->utf16Values.end()) {
            return {};
        }
        auto units = unquote(std::u16string_view(found->second));
        if (units.size() > bufferSize - 1) {
            units = units.substr(0, bufferSize - 1);
            if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) {
                units.remove_suffix(1); // never keep half a surrogate pair
            }
        }
        return utf16ToUtf8(units);
    }
    const auto found = parsed_->utf8Values.find(indexKey<char>(section, key));
    if (found == parsed_->utf8Values.end()) {
        return {};
    }
    const auto text = unquote(std::string_view(found->second));
    return std::string(utf8PrefixByUtf16Units(text, bufferSize - 1));
}

Snapshot readFile(const fs::path& file) {
    return Snapshot(parsedFile(file));
}

std::string readString(const fs::path& file, std::string_view section, std::string_view key,
                       std::size_t bufferSize) {
    return readFile(file).get(section, key, bufferSize);
}

std::optional<std::string> readRegularFile(const fs::path& file) {
    return readBounded(file, nullptr);
}

bool update(const fs::path& file, const Plan& plan, std::string* error) {
    return transact(
        file,
        [&](const std::string& bytes, bool exists, std::optional<std::string>& out,
            std::string* why) {
            const Snapshot current(exists ? parseBytes(bytes) : nullptr);
            Edits edits;
            if (!plan(current, edits, why) || refusedEdits(edits, why)) {
                return false;
            }
            if (!edits.empty()) {
                out = applyEdits(bytes, edits);
            }
            return true;
        },
        error);
}

bool writeSections(const fs::path& file, const Edits& edits, std::string* error) {
    if (refusedEdits(edits, error)) {
        return false;
    }
    return update(
        file,
        [&](const Snapshot&, Edits& out, std::string*) {
            out = edits;
            return true;
        },
        error);
}

bool writeStrings(const fs::path& path, std::string_view section, std::span<const KeyValue> entries,
                  std::string* error) {
    SectionEdit edit{std::string(section), {}};
    for (const auto& [key, value] : entries) {
        edit.entries.emplace_back(key, value);
    }
    return writeSections(path, Edits{std::move(edit)}, error);
}

bool writeString(const fs::path& path, std::string_view section, std::string_view key,
                 std::string_view value, std::string* error) {
    const KeyValue entry{key, value};
    return writeStrings(path, section, std::span(&entry, 1), error);
}

bool replaceWhole(const fs::path& file, std::string_view bytes, std::string* error) {
    return transact(
        file,
        [&](const std::string&, bool, std::optional<std::string>& out, std::string*) {
            out = std::string(bytes);
            return true;
        },
        error);
}

bool createWhole(const fs::path& file, std::string_view bytes, std::string* error) {
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) {
        return true; // anything there, a dangling link included, is the user's
    }
    return transact(
        file,
        [&](const std::string&, bool exists, std::optional<std::string>& out, std::string*) {
            if (!exists) {
                out = std::string(bytes);
            }
            return true;
        },
        error);
}

} // namespace torvex::ini
