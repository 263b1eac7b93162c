/*
 * Checks the INI reader and writer from the outside: how readString cuts, trims and decodes
 * values, and how writeString, writeStrings, update and createWhole change only what they are
 * asked to. Each test works on config.ini in its own temporary folder and compares the file's raw
 * bytes before and after. The later tests fork child processes to lower privileges, cap the file
 * size, kill a writer part way through, or run writers side by side. They check that a failed or
 * interrupted write leaves either the old file or the new one, and no temporary file beside it.
 */
#include "common/ini_store.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace torvex::ini {
namespace {
namespace fs = std::filesystem;

// Fixture owning a fresh folder per test; file_ is the INI under test and strayFiles() catches
// anything else left in the folder.
class IniStore : public ::testing::Test {
protected:
    // Reachable for the unprivileged user inChild() switches to when we run as root.
    void SetUp() override { ::chmod(dir_.c_str(), 0755); }
    // Some tests take the write permission away; removing the folder needs it back.
    void TearDown() override { ::chmod(dir_.c_str(), 0755); }

    // Writes raw bytes in binary mode, so CR, LF, BOMs and invalid UTF-8 reach the file unchanged.
    void put(const std::string& bytes) const { put(file_, bytes); }
    static void put(const fs::path& p, const std::string& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the next read looks at the file.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string contents() const { return contents(file_); }
    static std::string contents(const fs::path& p) { return test_support::readFile(p); }
    // Every name in the folder other than config.ini. A write that goes through a temporary file
    // must rename or remove it, so tests expect this to be empty.
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.path() != file_) {
                names.push_back(e.path().filename().string());
            }
        }
        return names;
    }

    // Declared before dir_ and file_ because members are initialised in declaration order, and
    // both paths are taken from it.
    test_support::TempDir tmp_{"torvex-ini"};
    const fs::path dir_ = tmp_.path();
    const fs::path file_ = dir_ / "config.ini";
};

// Each case reads through a buffer of the given size, counted like the C string buffers of
// profile-string reading: at most buffer - 1 characters come back. For "  k0 =  12345  " with a
// buffer of 5, the blanks are trimmed and 4 characters are kept, giving "1234". Buffers of 1 and 0
// give "".
TEST_F(IniStore, ReadsWithProfileStringRules) {
    put("; a comment\n"
        "[Init]\n"
        "CurConfig=3\n"
        "[config1]\n"
        "  k0 =  12345  \n"
        "K1=\"quoted\"\n"
        "K2='x'\n"
        "K3=\"unbalanced\n"
        "Empty=\n"
        "NoEquals\n"
        "Name=宏编程\xF0\x9F\x98\x80!\n"
        "[Config1]\n"
        "K0=ignored, the first section wins\n"
        "K4=also ignored\n");
    // The name must decode to 3 UTF-16 units, so a buffer of 4 fits all of it. The trailing
    // four-byte sequence needs two units, so it only comes back with a buffer of 6. The '!' is cut
    // at both 5 and 6.
    const struct {
        const char* section;
        const char* key;
        std::size_t buffer;
        const char* expected;
    } cases[] = {
        {"Init", "CurConfig", 5, "3"},
        {"INIT", "curconfig", 5, "3"}, // names match without case
        {"Config1", "K0", 5, "1234"},  // cut to buffer - 1, blanks trimmed
        {"Config1", "K0", 10, "12345"},
        {"Config1", "K0", 1, ""},
        {"Config1", "K0", 0, ""},
        {"Config1", "K1", 20, "quoted"}, // one pair of enclosing quotes goes
        {"Config1", "K2", 20, "x"},
        {"Config1", "K3", 20, "\"unbalanced"},
        {"Config1", "Empty", 20, ""},
        {"Config1", "NoEquals", 20, ""},
        {"Config1", "K4", 20, ""},        // only in the ignored duplicate section
        {"Config1", "Name", 4, "宏编程"}, // counted in UTF-16 units
        {"Config1", "Name", 5, "宏编程"}, // the pair does not fit in one unit
        {"Config1", "Name", 6, "宏编程\xF0\x9F\x98\x80"},
        {"Config2", "K0", 5, ""},   // missing section
        {"Init", "Missing", 5, ""}, // missing key
    };
    // The streamed message names the section, key and buffer, so a failing row can be found.
    for (const auto& c : cases) {
        EXPECT_EQ(readString(file_, c.section, c.key, c.buffer), c.expected)
            << c.section << '.' << c.key << '/' << c.buffer;
    }
    // A missing file and a path that is a folder both read as an empty string, not as an error.
    EXPECT_EQ(readString(dir_ / "absent.ini", "Init", "CurConfig", 5), "");
    EXPECT_EQ(readString(dir_, "Init", "CurConfig", 5), ""); // a folder reads as nothing
}

// Every way of changing the file must show on the next read, even when the store keeps the parsed
// form of old files between reads.
TEST_F(IniStore, ReadsSeeEveryChangeOfTheFileHoweverItIsMade) {
    const auto age = [&](int hours) {
        fs::last_write_time(file_, fs::file_time_type::clock::now() - std::chrono::hours(hours));
    };
    put("[A]\nk=1\n");
    age(3); // old files are the ones whose parsed form is kept between reads
    EXPECT_EQ(readString(file_, "A", "k", 5), "1");
    EXPECT_EQ(readString(file_, "A", "k", 5), "1");

    // Same length as before and aged again, so the expected "2" shows that a matching size and an
    // old time stamp do not make the store reuse what it read before.
    put("[A]\nk=2\n"); // in place, same size, an old time stamp again
    age(2);
    EXPECT_EQ(readString(file_, "A", "k", 5), "2");

    // A rename swaps the file for another one under the same name, and the new time stamp is aged
    // again as well.
    const fs::path other = dir_ / "other.ini";
    put(other, "[A]\nk=3\n");
    fs::rename(other, file_); // replaced by another file
    age(2);
    EXPECT_EQ(readString(file_, "A", "k", 5), "3");

    // The store's own write must also be seen by the next read. Removing the file must make the
    // key read as empty, not as a remembered value.
    ASSERT_TRUE(writeString(file_, "A", "k", "4"));
    EXPECT_EQ(readString(file_, "A", "k", 5), "4");
    fs::remove(file_);
    EXPECT_EQ(readString(file_, "A", "k", 5), "");
}

// A UTF-8 BOM is skipped before the first section. A file that starts with FF FE is read as
// UTF-16LE.
TEST_F(IniStore, ReadsUtf8WithBomAndUtf16Le) {
    put("\xEF\xBB\xBF[Macros]\r\nmacroNum=2\r\n");
    EXPECT_EQ(readString(file_, "Macros", "macroNum", 3), "2");

    const std::u16string text = u"[Init]\r\nVER_SEL=1\r\nTitle=鼠标\r\n";
    // Builds UTF-16LE by hand, low byte first for each unit, after the FF FE byte order mark.
    std::string bytes = "\xFF\xFE";
    for (char16_t u : text) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    put(bytes);
    EXPECT_EQ(readString(file_, "init", "ver_sel", 5), "1");
    EXPECT_EQ(readString(file_, "Init", "Title", 10), "鼠标");
    // A buffer of 2 leaves room for one UTF-16 unit, and the first character takes exactly one.
    EXPECT_EQ(readString(file_, "Init", "Title", 2), "鼠");

    // The file is written back in the encoding it was read in. VER_SEL is changed in place, and
    // the new section comes after the last line with the same CRLF ends.
    ASSERT_TRUE(writeString(file_, "Init", "VER_SEL", "0"));
    ASSERT_TRUE(writeString(file_, "New", "Key", "值"));
    const std::u16string expected = u"[Init]\r\nVER_SEL=0\r\nTitle=鼠标\r\n[New]\r\nKey=值\r\n";
    std::string expectedBytes = "\xFF\xFE";
    for (char16_t u : expected) {
        expectedBytes += static_cast<char>(u & 0xFF);
        expectedBytes += static_cast<char>(u >> 8);
    }
    EXPECT_EQ(contents(), expectedBytes); // stays UTF-16LE with its BOM and CRLF
}

TEST_F(IniStore, NamesBeyondAsciiMatchInEveryEncoding) {
    const std::string utf16Bom = "\xFF\xFE";
    // Runs once on an empty file and once on a file holding only a UTF-16 BOM. The same non-ASCII
    // names must round-trip in both encodings.
    for (const std::string& start : {std::string(), utf16Bom}) {
        put(start);
        // The key ends in a byte that is not valid UTF-8, so a match must still work on such
        // bytes.
        ASSERT_TRUE(writeString(file_, "配置", "名前\xFF", "1"));
        ASSERT_TRUE(writeString(file_, "配置", "名前\xFF", "2")); // found again, not appended
        EXPECT_EQ(readString(file_, "配置", "名前\xFF", 10), "2");
        // A key is only found by its full name; the same name without its last byte is another
        // key.
        EXPECT_EQ(readString(file_, "配置", "名前", 10), "");
    }
    put("[A]\nk\xE9=1\n"); // Latin-1 bytes in a UTF-8 file still name their key
    EXPECT_EQ(readString(file_, "a", "k\xE9", 10), "1");
}

// Hand-written lines, comments and blank lines must survive byte for byte. Only the lines that are
// written change.
TEST_F(IniStore, WriteChangesOnlyTheKeyWritten) {
    const std::string original = "; torvex settings, edited by hand\r\n"
                                 "\r\n"
                                 "[Init]\r\n"
                                 "CurConfig=1\r\n"
                                 "VER_SEL=0\r\n"
                                 "\r\n"
                                 "[Config1]\r\n"
                                 "  K0 = 1\r\n"
                                 "# not a key\r\n"
                                 "Unknown=kept\r\n"
                                 "\r\n"
                                 "[Other]\r\n"
                                 "K0=7";
    put(original);

    ASSERT_TRUE(writeString(file_, "config1", "k0", "42"));
    std::string expected = original;
    // Replaces the 8 characters of "  K0 = 1": the leading blanks stay, and the blanks around '='
    // and the old value go.
    expected.replace(expected.find("  K0 = 1"), 8,
                     "  K0=42"); // key kept as spelled, value replaced
    EXPECT_EQ(contents(), expected);

    ASSERT_TRUE(
        writeString(file_, "Config1", "K1", "5")); // appended to its section, before the gap
    // The new key goes after the last non-blank line of its section. 14 is the length of
    // "Unknown=kept\r\n", so the insertion point is just before the blank line that ends the
    // section.
    expected.insert(expected.find("Unknown=kept\r\n") + 14, "K1=5\r\n");
    EXPECT_EQ(contents(), expected);

    // The last line had no line end, so the writer first ends it with the file's CRLF, then adds
    // the key with the same ending.
    ASSERT_TRUE(writeString(file_, "Other", "K1", "8")); // section at end of file without a newline
    expected += "\r\nK1=8\r\n";
    EXPECT_EQ(contents(), expected);

    // A section that is not there is appended at the end of the file, with its header.
    ASSERT_TRUE(writeString(file_, "Config7", "K0", "1")); // new section at the end
    expected += "[Config7]\r\nK0=1\r\n";
    EXPECT_EQ(contents(), expected);

    EXPECT_EQ(readString(file_, "Other", "K0", 5), "7");
    // gtest builds the streamed message only when the check fails, so front() is only reached when
    // the list is not empty.
    EXPECT_TRUE(strayFiles().empty()) << strayFiles().front();
}

TEST_F(IniStore, CreatesFileAndSectionsAndKeepsUtf8Bom) {
    // A missing file is created. With no existing line ends to copy, the new lines end in LF.
    ASSERT_TRUE(writeString(file_, "Init", "CurConfig", "0"));
    ASSERT_TRUE(writeString(file_, "Config6", "K0", "1"));
    ASSERT_TRUE(writeString(file_, "Init", "VER_SEL", "1"));
    EXPECT_EQ(contents(), "[Init]\nCurConfig=0\nVER_SEL=1\n[Config6]\nK0=1\n");

    // A UTF-8 BOM already in the file is kept, and the non-ASCII value is stored as UTF-8 after
    // it.
    put("\xEF\xBB\xBF[A]\nx=1\n");
    ASSERT_TRUE(writeString(file_, "A", "x", "名前"));
    EXPECT_EQ(contents(), "\xEF\xBB\xBF[A]\nx=名前\n");
}

// The batch result is compared with one writeString per entry in the same order. A key named twice
// keeps its last value, and "k0" finds the existing K0 without respelling it.
TEST_F(IniStore, ABatchWritesLikeSingleWritesInOrder) {
    const std::string original = "[Config1]\r\nK0=1\r\n\r\n[Init]\r\nCurConfig=1\r\n";
    put(original);
    const KeyValue entries[] = {{"K1", "2"}, {"k0", "9"}, {"K1", "3"}, {"FIRE_TIME", "50"}};
    ASSERT_TRUE(writeStrings(file_, "Config1", entries));
    const std::string batched = contents();

    put(original);
    for (const auto& [key, value] : entries) {
        ASSERT_TRUE(writeString(file_, "Config1", key, value));
    }
    EXPECT_EQ(contents(), batched);
    EXPECT_EQ(batched,
              "[Config1]\r\nK0=9\r\nK1=3\r\nFIRE_TIME=50\r\n\r\n[Init]\r\nCurConfig=1\r\n");

    // One bad entry refuses the whole batch.
    const KeyValue bad[] = {{"K2", "1"}, {"K3", "x\ny"}};
    // The newline inside the second value rejects the whole batch, and the first entry is not
    // written either.
    EXPECT_FALSE(writeStrings(file_, "Config1", bad));
    EXPECT_EQ(contents(), batched);
}

// Each case writes one key, then checks the exact bytes and reads the value back. The writer must
// copy the file's own line end, including lone CR.
TEST_F(IniStore, LineEndsOfEveryKindAreKeptAndABareKeyIsFilledIn) {
    struct Case {
        const char* name;
        std::string before;
        std::string section, key, value;
        std::string after;
    };
    const Case cases[] = {
        {"lone CR ends lines", "[A]\rk=1\rj=2\r", "A", "j", "9", "[A]\rk=1\rj=9\r"},
        {"new key after lone CRs", "[A]\rk=1\r[B]\rx=0\r", "A", "n", "5",
         "[A]\rk=1\rn=5\r[B]\rx=0\r"},
        {"new section after lone CRs", "[A]\rk=1", "B", "x", "1", "[A]\rk=1\r[B]\rx=1\r"},
        {"CR LF kept", "[A]\r\nk=1\r\n", "A", "n", "2", "[A]\r\nk=1\r\nn=2\r\n"},
        {"bare key filled in place", "[S]\nK1\nK2=3\n", "S", "k1", "16", "[S]\nK1=16\nK2=3\n"},
        {"bare key with blanks", "[S]\r\n  K1  \r\n", "S", "K1", "7", "[S]\r\n  K1=7\r\n"},
    };
    // SCOPED_TRACE adds the case name to any failure inside this iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.before);
        ASSERT_TRUE(writeString(file_, c.section, c.key, c.value));
        EXPECT_EQ(contents(), c.after);
        EXPECT_EQ(readString(file_, c.section, c.key, 20), c.value);
    }
    // Reading must also split on lone CR, including a last line with no line end.
    put("[A]\rk=1\rj=2\r[B]\rk=3");
    EXPECT_EQ(readString(file_, "A", "k", 5), "1");
    EXPECT_EQ(readString(file_, "A", "j", 5), "2");
    EXPECT_EQ(readString(file_, "B", "k", 5), "3");
}

// A FIFO would block an open for reading until a writer appears, and /dev/zero never ends. Both
// must be refused by type before any content is read.
TEST_F(IniStore, TargetsThatAreNotRegularFilesAreRefusedWithoutBlocking) {
    const fs::path fifo = dir_ / "pipe.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device = "/dev/zero";
    for (const fs::path& target : {fifo, device}) {
        SCOPED_TRACE(target.string());
        std::string error;
        EXPECT_FALSE(writeString(target, "Config7", "K0", "1", &error));
        EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
        EXPECT_EQ(readString(target, "Config7", "K0", 5), "");
        // readRegularFile gives a false result for both targets, just as the reads above return
        // empty strings.
        EXPECT_FALSE(readRegularFile(target));
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    // lstat checks the path itself, showing that the write did not replace the FIFO with a regular
    // file or leave a temporary beside it.
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // not replaced by a regular file
    EXPECT_EQ(strayFiles(), std::vector<std::string>{"pipe.ini"});
}

TEST_F(IniStore, FilesAboveTheSizeLimitAreRefused) {
    // "[A]\nk=1\n" is 8 bytes, so this file is kMaxFileSize + 8 bytes long. It reads as empty, and
    // a write is refused and leaves it unchanged.
    put("[A]\nk=1\n" + std::string(kMaxFileSize, ';'));
    EXPECT_EQ(readString(file_, "A", "k", 5), "");
    std::string error;
    EXPECT_FALSE(writeString(file_, "A", "k", "2", &error));
    EXPECT_NE(error.find("larger than 16 MiB"), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(file_), kMaxFileSize + 8);
    // 8 header bytes plus kMaxFileSize - 8 fill bytes make exactly kMaxFileSize, which is still
    // accepted.
    put("[A]\nk=1\n" + std::string(kMaxFileSize - 8, ';')); // at the limit: still a file
    EXPECT_EQ(readString(file_, "A", "k", 5), "1");
}

TEST_F(IniStore, AReadModifyWriteSeesOneVersionAndWritesEverySectionAtOnce) {
    put("[Config2]\nK0=1\n[Init]\nCurConfig=1\n");
    std::string error;
    // update hands the plan one Snapshot of the file and collects Edits for several sections. All
    // of them are written together, and only if the plan returns true.
    ASSERT_TRUE(update(
        file_,
        [](const Snapshot& current, Edits& edits, std::string*) {
            EXPECT_TRUE(current.exists());
            // Snapshot::get finds the names without regard to case, and this value is copied into
            // the new section.
            const std::string k0 = current.get("config2", "k0", 5);
            edits.push_back({"Init", {{"CurConfig", "2"}}});
            edits.push_back({"Config6", {{"K0", k0}}});
            return true;
        },
        &error))
        << error;
    // The existing key is changed in place, and the new section is appended at the end.
    EXPECT_EQ(contents(), "[Config2]\nK0=1\n[Init]\nCurConfig=2\n[Config6]\nK0=1\n");

    // A plan that refuses writes nothing and says why.
    EXPECT_FALSE(update(
        file_,
        [](const Snapshot&, Edits& edits, std::string* why) {
            edits.push_back({"Init", {{"CurConfig", "9"}}});
            *why = "refused";
            return false;
        },
        &error));
    EXPECT_EQ(error, "refused");
    EXPECT_EQ(readString(file_, "Init", "CurConfig", 5), "2");

    // A new file is created whole; a file already there is left by createWhole.
    const fs::path fresh = dir_ / "fresh.ini";
    // createWhole only writes a file that does not exist yet. The second call still succeeds but
    // leaves the first content.
    ASSERT_TRUE(createWhole(fresh, "[A]\nx=1\n"));
    ASSERT_TRUE(createWhole(fresh, "[B]\n"));
    EXPECT_EQ(contents(fresh), "[A]\nx=1\n");
}

// Blanks, including tab, form feed and vertical tab, are trimmed from section and key names before
// matching and writing.
TEST_F(IniStore, NamesAreTakenWithoutSurroundingBlanks) {
    ASSERT_TRUE(writeString(file_, " Init\t", "Key\f", "1"));
    ASSERT_TRUE(writeString(file_, "Init", " Key", "2")); // the same key, not a second one
    EXPECT_EQ(contents(), "[Init]\nKey=2\n");
    EXPECT_EQ(readString(file_, "Init ", "\vKey", 5), "2");
}

// Each refused write would change the file's structure: a newline in a value, ']' in a section,
// '=' in a key, or a key that is blank after trimming.
TEST_F(IniStore, RefusesTextThatWouldBreakTheFile) {
    put("[A]\nx=1\n");
    std::string error;
    EXPECT_FALSE(writeString(file_, "A", "x", "1\n[B]", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(writeString(file_, "A]", "x", "1"));
    EXPECT_FALSE(writeString(file_, "A", "x=y", "1"));
    EXPECT_FALSE(writeString(file_, "A", " ", "1"));
    EXPECT_EQ(contents(), "[A]\nx=1\n");
}

TEST_F(IniStore, SurvivesGarbageAndHugeLines) {
    std::string garbage;
    // 4096 bytes in a fixed pattern covering all 256 byte values. These lines are neither sections
    // nor keys, and the writer must keep them unchanged.
    for (int i = 0; i < 4096; ++i) {
        garbage += static_cast<char>((i * 131 + 7) % 256);
    }
    const std::string longLine(200000, 'x');
    put(garbage + "\n[S]\nk=" + longLine + "\n" + garbage);
    // A buffer of 10 gives 9 characters. The second read uses a buffer larger than the
    // 200000-character line, so the whole value comes back.
    EXPECT_EQ(readString(file_, "S", "k", 10), "xxxxxxxxx");
    EXPECT_EQ(readString(file_, "S", "k", 300000).size(), longLine.size());
    ASSERT_TRUE(writeString(file_, "S", "k", "short"));
    // Only the value changes; the garbage before and after, including the last part with no line
    // end, is rewritten byte for byte.
    EXPECT_EQ(contents(), garbage + "\n[S]\nk=short\n" + garbage);
}

// The write must go to the file the link points to. The link stays a link, and the target keeps
// its 0640 permission bits.
TEST_F(IniStore, WritesThroughASymlinkAndKeepsTheFileMode) {
    const fs::path real = dir_ / "real.ini";
    put(real, "[A]\nx=1\n");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, file_);
    ASSERT_TRUE(writeString(file_, "A", "x", "2"));
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(contents(real), "[A]\nx=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Runs `body` in a child process, as an unprivileged user when we are root (root ignores
// permissions), and returns the child's exit status.
template <typename Body>
int inChild(Body body) {
    // The child ends with _exit, so gtest's handlers and the parent's static destructors never run
    // in it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Drops to group and user 65534, group first, because setgid is no longer allowed once the
        // user id has been dropped. Exit code 99 marks a failed drop.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 100 stands for a child that did not exit normally, for example one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The file is 0666 so that the lowered child could write it. Each failure below must come from the
// folder, the size limit or the file mode, not from ownership.
TEST_F(IniStore, FailedWritesLeaveTheOldFileIntact) {
    const std::string original = "[Init]\nCurConfig=1\n";
    put(original);
    ::chmod(file_.c_str(), 0666);

    // A read-only folder: no temporary file can be made there.
    ::chmod(dir_.c_str(), 0555);
    // The folder is 0555 here, so no temporary file can be created beside config.ini. The write
    // must fail and give a reason.
    EXPECT_EQ(inChild([&] {
                  std::string error;
                  const bool ok = writeString(file_, "Init", "CurConfig", "2", &error);
                  return !ok && !error.empty() ? 0 : 1;
              }),
              0);
    ::chmod(dir_.c_str(), 0777);

    // The file system refuses the bytes half way (a file-size limit stands in for a full disk).
    const auto writeFailsWhenFull = [&](const fs::path& file) {
        // The child returns 0 when the write fails.
        return inChild([&] {
                   // Ignoring SIGXFSZ turns writing past the limit into a failing write call
                   // instead of killing the child.
                   std::signal(SIGXFSZ, SIG_IGN);
                   // An 8-byte limit is less than the whole new file, so the write fails part way.
                   const rlimit limit{8, 8};
                   ::setrlimit(RLIMIT_FSIZE, &limit);
                   return writeString(file, "Init", "CurConfig", "12345678901") ? 1 : 0;
               }) == 0;
    };
    EXPECT_TRUE(writeFailsWhenFull(file_));
    EXPECT_EQ(contents(), original);
    EXPECT_TRUE(strayFiles().empty()) << strayFiles().front();

    // The same failure on a file that did not exist leaves no file: an empty one would pass
    // for an existing file, and its absence would no longer be reported.
    const fs::path fresh = dir_ / "Macro_CN.dat";
    // With no file before the write, a failed write must leave no file at all.
    EXPECT_TRUE(writeFailsWhenFull(fresh));
    EXPECT_FALSE(fs::exists(fresh));

    // A read-only file in a writable folder is refused, not replaced.
    ::chmod(file_.c_str(), 0444);
    // The file mode is 0444 but the folder is writable, so a temporary could be renamed over the
    // file. The error must say "cannot write" instead.
    EXPECT_EQ(inChild([&] {
                  std::string error;
                  const bool ok = writeString(file_, "Init", "CurConfig", "2", &error);
                  return !ok && error.find("cannot write") != std::string::npos ? 0 : 1;
              }),
              0);
    ::chmod(file_.c_str(), 0666);
    EXPECT_EQ(contents(), original);

    std::string error;
    // The parent folder does not exist, and the error names it.
    EXPECT_FALSE(writeString(dir_ / "missing" / "config.ini", "A", "b", "c", &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(writeString(dir_, "A", "b", "c", &error)); // a folder is not a file
}

// Rewrites all 23 keys together and kills the writer at different moments. Every key must then
// show the same version number.
TEST_F(IniStore, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    // Every version of the file holds the same number in all its keys; a mix of two versions
    // would show two numbers.
    constexpr int keys = 23;
    // Writes one version of the file: KEY0 to KEY22 in Config1, all set to v, in a single batch.
    const auto version = [&](int v) {
        std::vector<std::string> names, values;
        for (int k = 0; k < keys; ++k) {
            names.push_back("KEY" + std::to_string(k));
            values.push_back(std::to_string(v));
        }
        std::vector<KeyValue> entries;
        for (int k = 0; k < keys; ++k) {
            entries.emplace_back(names[static_cast<std::size_t>(k)],
                                 values[static_cast<std::size_t>(k)]);
        }
        return writeStrings(file_, "Config1", entries);
    };
    ASSERT_TRUE(version(0));
    for (int round = 0; round < 12; ++round) {
        // The child loops over versions until it is killed, so the kill lands in the middle of
        // some write.
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int v = 1;; ++v) {
                version(v);
            }
        }
        ::usleep(static_cast<useconds_t>(3000 + round * 1700)); // somewhere inside a write
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // The value of KEY0 tells which version survived, and every other key must match it.
        const std::string first = readString(file_, "Config1", "KEY0", 16);
        ASSERT_FALSE(first.empty());
        for (int k = 1; k < keys; ++k) {
            ASSERT_EQ(readString(file_, "Config1", "KEY" + std::to_string(k), 16), first)
                << "round " << round << ", key " << k;
        }
    }
    // The next write clears what the killed writers left behind.
    ASSERT_TRUE(version(99));
    EXPECT_TRUE(strayFiles().empty()) << strayFiles().front();
}

TEST_F(IniStore, ConcurrentWritersOfDifferentKeysLoseNothing) {
    put("[Init]\nCurConfig=1\n");
    // 3 processes with 2 threads each write 25 keys, spread over Config0 to Config2 by k % 3. That
    // is 150 distinct keys written at once.
    constexpr int processes = 3;
    constexpr int threads = 2;
    constexpr int keys = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<std::thread> workers;
            bool ok = true;
            for (int t = 0; t < threads; ++t) {
                workers.emplace_back([&, t] {
                    for (int k = 0; k < keys; ++k) {
                        const std::string key = "P" + std::to_string(p) + "T" + std::to_string(t) +
                                                "K" + std::to_string(k);
                        // Each write reads, changes and replaces the whole file. A key is lost
                        // unless writes from other threads and processes are kept apart.
                        if (!writeString(file_, "Config" + std::to_string(k % 3), key,
                                         std::to_string(k))) {
                            ok = false;
                        }
                    }
                });
            }
            for (auto& w : workers) {
                w.join();
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Any child exiting with a non-zero status had at least one write that returned false.
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Every key written by every process and thread must be in the file with its own value.
    for (int p = 0; p < processes; ++p) {
        for (int t = 0; t < threads; ++t) {
            for (int k = 0; k < keys; ++k) {
                const std::string key =
                    "P" + std::to_string(p) + "T" + std::to_string(t) + "K" + std::to_string(k);
                EXPECT_EQ(readString(file_, "Config" + std::to_string(k % 3), key, 10),
                          std::to_string(k))
                    << key;
            }
        }
    }
    // The key present before the writers started must also survive.
    EXPECT_EQ(readString(file_, "Init", "CurConfig", 5), "1");
    EXPECT_TRUE(strayFiles().empty()) << strayFiles().front();
}

} // namespace
} // namespace torvex::ini
