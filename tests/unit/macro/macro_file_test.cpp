/*
 * Checks the macro file format end to end: encodeMacroRecord turns a record into decimal digits,
 * saveMacroFile writes them under a [Macros] section after a macroNum count, and loadMacroFile
 * with decodeMacroRecord reads them back into a MacroTable. Each byte is three digits. The 44
 * header bytes come first, then four bytes per event: code, action, delay low, delay high. That
 * makes 1064 bytes, or 3192 digits. The tests pin one worked record digit for digit, key-code
 * conversion, clamping of the count, damaged or missing files and failed saves, and
 * restoreFactoryMacros.
 */
#include "common/ini_store.h"
#include "common/utf16.h"
#include "macro/key_codes.h"
#include "macro/macro_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace torvex {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;
using Bytes = std::array<std::uint8_t, kMacroRecordSize>;

// Joins times copies of group, so zero gives an empty string; used to spell runs of "000" groups.
std::string repeat(const std::string& group, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += group;
    }
    return out;
}

// The record of the worked example: "M1", played once, key A down and up, 30 ms after each.
MacroRecord exampleRecord() {
    MacroRecord r;
    r.setName(u"M1");
    r.repeatMode = 0;
    r.setRepeatCount(1);
    r.eventCount = 2;
    r.events[0] = {4, kActionDown};
    r.events[1] = {4, kActionUp};
    r.setDelay(0, 30);
    r.setDelay(1, 30);
    return r;
}

// The expected digits of exampleRecord. 077 000 049 000 are the name's two UTF-16 units, low byte
// first, and 36 zero groups finish the 40-byte name. Then 000 001 000 002 are repeat mode 0,
// repeat count 1 (low, high) and two events. Next, 065 001 030 000 is code 4 written as 065, down,
// 30 ms. The 1012 zero groups are the other 253 events times four, for 3192 digits.
const std::string kExampleDigits = "077000049000" + repeat("000", 36) + "000001000002" +
                                   "065001030000" + "065002030000" + repeat("000", 1012);

class MacroFile : public ::testing::Test {
protected:
    // Binary mode writes the text exactly as given, so embedded NULs and bare newlines reach the
    // loader unchanged.
    void put(const std::string& bytes) const { std::ofstream(file_, std::ios::binary) << bytes; }
    std::string contents() const { return test_support::readFile(file_); }
    // A file whose macro i is the example record named "N<i>".
    void putNumbered(int macroNum, int keys) const {
        // The text is built by hand rather than with saveMacroFile, so macroNum and the number of
        // keys can differ; the names are N followed by a, b, c by key index.
        std::string text = "[Macros]\nmacroNum=" + std::to_string(macroNum) + "\n";
        for (int i = 0; i < keys; ++i) {
            MacroRecord r = exampleRecord();
            r.setName(u"N" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
            text += std::to_string(i) + "=" + encodeMacroRecord(r) + "\n";
        }
        put(text);
    }

    test_support::TempDir tmp_{"torvex-macro"};
    // dir_ and file_ rely on tmp_ being declared first, since members are initialised in
    // declaration order.
    const fs::path dir_ = tmp_.path();
    const fs::path file_ = dir_ / "Macro_EN.dat";
};

TEST_F(MacroFile, WorkedExampleDigitForDigit) {
    ASSERT_EQ(kExampleDigits.size(), kMacroDigits);
    EXPECT_EQ(encodeMacroRecord(exampleRecord()), kExampleDigits);

    MacroTable table;
    table.records[0] = exampleRecord();
    table.count = 1;
    ASSERT_TRUE(saveMacroFile(file_, table));
    // The file holds macroNum first and then one key per macro index carrying its digits.
    EXPECT_EQ(contents(), "[Macros]\nmacroNum=1\n0=" + kExampleDigits + "\n");

    MacroTable loaded;
    const MacroLoadResult result = loadMacroFile(file_, loaded);
    EXPECT_TRUE(result.fileFound);
    EXPECT_EQ(loaded.count, 1);
    EXPECT_EQ(loaded.records[0], exampleRecord());
}

// Event 7's group sits at byte 44 + 4 × 7 = 72, which is digits 216 to 218. Key codes such as 4,
// 53, 100 and 40 go out as other numbers and come back as themselves, while 240 to 242 pass
// unchanged both ways.
TEST_F(MacroFile, CodesAreConvertedOnTheWayOutAndIn) {
    const struct {
        std::uint8_t code;
        const char* written;
    } cases[] = {{4, "065"},   {53, "192"},  {100, "226"}, {40, "013"},
                 {240, "240"}, {241, "241"}, {242, "242"}};
    for (const auto& c : cases) {
        MacroRecord r;
        r.events[7] = {c.code, kActionDown};
        const std::string digits = encodeMacroRecord(r);
        EXPECT_EQ(digits.substr(3 * (44 + 4 * 7), 3), c.written) << int(c.code);
        EXPECT_EQ(decodeMacroRecord(utf8ToUtf16(digits)).events[7].code, c.code);
    }
}

TEST_F(MacroFile, FullTablesRoundTrip) {
    // Every meaningful field, non-ASCII names, delays above 255 and every code that a key or a
    // mouse button can give, in both tables.
    for (const MacroTableKind kind : {MacroTableKind::User, MacroTableKind::Fixed}) {
        MacroTable table(kind);
        table.count = static_cast<int>(table.capacity());
        const char16_t* names[] = {u"连点", u"Ünïcødé", u"\U0001F600 smile",
                                   u"1234567890123456789"};
        int vk = 0;
        for (std::size_t i = 0; i < table.capacity(); ++i) {
            MacroRecord& r = table.records[i];
            r.setName(names[i % 4]);
            r.repeatMode = static_cast<std::uint8_t>(i % 3);
            r.setRepeatCount(static_cast<std::uint16_t>(65535 - i));
            r.eventCount = 254;
            for (std::size_t k = 0; k < 254; ++k) {
                // One event in 17 (k = 0, 17, …, 238, fifteen per record) uses a code from 240 to
                // 242. The rest walk vk through 0 to 255, continuing across records, so the table
                // covers every value.
                const std::uint8_t code = k % 17 == 0 ? static_cast<std::uint8_t>(240 + k % 3)
                                                      : virtualKeyToHid(vk++ % 256);
                r.events[k] = {code, static_cast<std::uint8_t>(1 + k % 2)};
                // The largest delay is 253 × 257 + 12 = 65033, which fits in 16 bits and uses both
                // delay bytes.
                r.setDelay(k, static_cast<std::uint16_t>(k * 257 + i));
            }
        }
        ASSERT_TRUE(saveMacroFile(file_, table));
        MacroTable loaded(kind);
        loadMacroFile(file_, loaded);
        EXPECT_EQ(loaded.count, table.count);
        for (std::size_t i = 0; i < kMacroTableSlots; ++i) {
            EXPECT_EQ(loaded.records[i], table.records[i]) << i;
        }
        // saveMacroFile leaves keys it does not rewrite, so the file is removed before the next
        // table kind.
        fs::remove(file_);
    }
}

TEST_F(MacroFile, TheLastGroupIsCutByTheReadBuffer) {
    // A macro value is read with room for 3191 characters, so the last file byte (the high byte
    // of the never-used delay slot 254) keeps only two of its digits.
    MacroTable table;
    table.count = 1;
    // 0xFF00 is written as the groups 000 and 255. Only digits up to index 3190 are read, so the
    // last group becomes "25" and the high byte loads as 25.
    table.records[0].setDelay(254, 0xFF00);
    ASSERT_TRUE(saveMacroFile(file_, table));
    loadMacroFile(file_, table);
    EXPECT_EQ(table.records[0].delay(254), 25 << 8);
}

TEST_F(MacroFile, SavingFewerMacrosLeavesTheOldKeys) {
    putNumbered(5, 5);
    MacroTable table;
    loadMacroFile(file_, table);
    ASSERT_EQ(table.count, 5);
    // Only three macros are saved: key 3 still holds the loaded record 3 and key 4 stays, but a
    // reload stops at macroNum.
    table.count = 3;
    ASSERT_TRUE(saveMacroFile(file_, table));
    EXPECT_EQ(ini::readString(file_, "Macros", "macroNum", 10), "3");
    EXPECT_EQ(ini::readString(file_, "Macros", "3", 4000), encodeMacroRecord(table.records[3]));
    EXPECT_FALSE(ini::readString(file_, "Macros", "4", 4000).empty());
    MacroTable again;
    loadMacroFile(file_, again);
    EXPECT_EQ(again.count, 3);
    // currentMacro is set to the last loaded index, here 2.
    EXPECT_EQ(again.currentMacro, 2);
}

TEST_F(MacroFile, MacroNumIsLimitedToTheTable) {
    const struct {
        const char* macroNum;
        MacroTableKind kind;
        int count;
    } cases[] = {
        {"3", MacroTableKind::User, 3},    {"123", MacroTableKind::User, 12},
        {"13", MacroTableKind::User, 12},  {"13", MacroTableKind::Fixed, 13},
        {"99", MacroTableKind::Fixed, 13}, {"-5", MacroTableKind::User, 0},
        {"abc", MacroTableKind::User, 0},  {"", MacroTableKind::User, 0},
        {" 7", MacroTableKind::Fixed, 7},  {"1x", MacroTableKind::User, 1},
    };
    // A User table holds 12 macros and a Fixed table 13. macroNum is read as a leading integer:
    // "123" is read as two characters, giving 12; "-5", "abc" and "" give 0; " 7" skips the space;
    // "1x" stops at the x. Twenty keys are always written, so only macroNum and the table limit
    // the count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macroNum);
        std::string text = "[Macros]\nmacroNum=" + std::string(c.macroNum) + "\n";
        for (int i = 0; i < 20; ++i) {
            MacroRecord r = exampleRecord();
            r.setName(u"N" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
            text += std::to_string(i) + "=" + encodeMacroRecord(r) + "\n";
        }
        put(text);
        MacroTable table(c.kind);
        const MacroLoadResult result = loadMacroFile(file_, table);
        EXPECT_EQ(table.count, c.count);
        EXPECT_EQ(result.loaded, c.count);
        if (c.kind == MacroTableKind::User) {
            EXPECT_EQ(table.currentMacro, c.count >= 1 ? c.count - 1 : 0);
            EXPECT_EQ(table.records[12], MacroRecord{}) << "the blank record stays blank";
        }
        // Exactly the first count slots receive names; the others keep the empty name of a new
        // table.
        for (int i = 0; i < static_cast<int>(kMacroTableSlots); ++i) {
            const auto& name = table.records[static_cast<std::size_t>(i)].nameView();
            EXPECT_EQ(name.empty(), i >= c.count) << i;
        }
    }
    put("[Macros]\nmacroNum=123\n");
    MacroTable table;
    EXPECT_EQ(loadMacroFile(file_, table).countInFile, 12); // two characters are read
}

TEST_F(MacroFile, MissingFileIsReportedAndLoadsNothing) {
    MacroTable table;
    table.records[0] = exampleRecord();
    table.count = 1;
    table.currentMacro = 0;
    table.records[3].setName(u"stale");
    int calls = 0;
    fs::path told;
    std::string problem = "unset";
    const auto onProblem = [&](const fs::path& p, const std::string& what) {
        ++calls;
        told = p;
        problem = what;
    };
    // The handler is called once with the path and an empty message; count and currentMacro drop
    // to 0 while the records are kept.
    const MacroLoadResult result = loadMacroFile(dir_ / "absent.dat", table, onProblem);
    EXPECT_FALSE(result.fileFound);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(told, dir_ / "absent.dat");
    EXPECT_EQ(problem, "") << "a missing file has no problem to name";
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.currentMacro, 0);
    EXPECT_EQ(table.records[0], exampleRecord()) << "records are left as they were";
    EXPECT_EQ(table.records[3].nameView(), u"stale");

    // A folder in its place is no macro file either, and the handler is told what it is.
    EXPECT_FALSE(loadMacroFile(dir_, table, onProblem).fileFound);
    EXPECT_NE(problem.find("is a folder"), std::string::npos) << problem;
    EXPECT_FALSE(loadMacroFile(dir_, table).fileFound); // without a handler nothing is told
}

TEST_F(MacroFile, RecordsBeyondTheCountKeepTheirBytes) {
    putNumbered(2, 2);
    MacroTable table;
    for (auto& r : table.records) {
        r.setName(u"old");
    }
    loadMacroFile(file_, table);
    EXPECT_EQ(table.records[1].nameView(), u"Nb");
    // Slots past macroNum are not cleared, so slot 2 keeps the name it had before the load.
    EXPECT_EQ(table.records[2].nameView(), u"old");
}

TEST_F(MacroFile, MalformedValuesDecodeWithinOneRecord) {
    const struct {
        std::u16string digits;
        std::size_t byte;
        std::uint8_t value;
    } cases[] = {
        {u"", 0, 0},
        {u"077", 0, 77},
        {u"07", 0, 7},
        {u"999", 0, 231},  // low 8 bits
        {u"abc077", 0, 0}, // not a number
        {u"abc077", 1, 77},
        {u"-01", 0, 255},
        {u" 5x", 0, 5},
        {u"+12", 0, 12},
        {u"1\u4e2d2", 0, 1}, // a non-digit ends the number; positions count UTF-16 units
        {u"1\u4e2d2003", 1, 3},
        {u"\U0001F600123", 1, 23}, // a surrogate pair is two units
    };
    for (const auto& c : cases) {
        const Bytes bytes = macroFileBytes(decodeMacroRecord(c.digits));
        EXPECT_EQ(bytes[c.byte], c.value) << c.byte;
    }
    // Far too long: only one record's worth is read.
    const std::u16string tooLong(100000, u'9');
    const MacroRecord r = decodeMacroRecord(tooLong);
    // Every group is 999, giving 231 = 0xE7, so both the event count and each byte of delay 254
    // are 0xE7.
    EXPECT_EQ(r.eventCount, 231);
    EXPECT_EQ(r.delay(254), 0xE7E7);
}

TEST_F(MacroFile, TruncatedAndGarbageFilesLoadSafely) {
    std::mt19937 random(11);
    std::string garbage;
    for (int i = 0; i < 30000; ++i) {
        garbage += static_cast<char>(random() & 0xFF);
    }
    // The cases are a cut record, garbage values, a file of only garbage, garbage after the
    // header, 60000 brackets before a 90000-digit value, and NULs inside a value. Each load must
    // keep count within 0 to 12 and leave slot 12 blank.
    const std::string cases[] = {
        "[Macros]\nmacroNum=2\n0=" + kExampleDigits.substr(0, 200) + "\n",
        "[Macros]\nmacroNum=12\n0=" + garbage.substr(0, 5000) + "\n",
        garbage,
        "[Macros]\nmacroNum=9\n" + garbage,
        "[Macros]\n" + std::string(60000, '[') + "\nmacroNum=99\n0=" + std::string(90000, '1') +
            "\n",
        "[Macros]\nmacroNum=3\n0=\0\0\0"s + "077",
    };
    for (const auto& text : cases) {
        put(text);
        MacroTable table;
        loadMacroFile(file_, table);
        EXPECT_GE(table.count, 0);
        EXPECT_LE(table.count, 12);
        EXPECT_EQ(table.records[12], MacroRecord{});
    }
    // The truncated example keeps what it holds and reads the rest as zeros.
    put("[Macros]\nmacroNum=1\n0=" + kExampleDigits.substr(0, 144) + "\n");
    MacroTable table;
    loadMacroFile(file_, table);
    EXPECT_EQ(table.records[0].nameView(), u"M1");
    EXPECT_EQ(table.records[0].eventCount, 2);
    EXPECT_EQ(table.records[0].events[0], (MacroEvent{4, kActionDown}));
    EXPECT_EQ(table.records[0].delay(0), 30);
    EXPECT_EQ(table.records[0].events[1], (MacroEvent{}));
}

TEST_F(MacroFile, SaveFailureIsReported) {
    std::ofstream(dir_ / "file") << "x";
    MacroTable table;
    table.count = 1;
    std::string error;
    // The target's parent is a regular file, so the file cannot be created; the save must return
    // false and fill error.
    EXPECT_FALSE(saveMacroFile(dir_ / "file" / "Macro_CN.dat", table, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(MacroFile, SaveWritesNoMoreThanTheTableHolds) {
    MacroTable table(MacroTableKind::User);
    table.count = 50;
    ASSERT_TRUE(saveMacroFile(file_, table));
    // A count of 50 is cut to the User capacity of 12, and no key 12 is written.
    EXPECT_EQ(ini::readString(file_, "Macros", "macroNum", 10), "12");
    EXPECT_TRUE(ini::readString(file_, "Macros", "12", 10).empty());
}

TEST_F(MacroFile, restoreFactoryMacros) {
    const fs::path factory = dir_ / "defMacro.dat";
    const fs::path other = dir_ / "Macro_CN.dat";
    putNumbered(4, 4); // the user's English macros
    // A copy under another file name shows that a restore touches only the target it is given.
    fs::copy_file(file_, other);
    MacroTable factoryTable;
    factoryTable.records[0] = exampleRecord();
    factoryTable.count = 1;
    ASSERT_TRUE(saveMacroFile(factory, factoryTable));

    // A missing factory file must not wipe the user's macros, in memory or on disk.
    const std::string userBytes = contents();
    MacroTable table;
    loadMacroFile(file_, table);
    const MacroTable before = table;
    int told = 0;
    // With the factory file missing, the handler is told once, and both the target's bytes and the
    // in-memory table stay as they were.
    EXPECT_EQ(
        restoreFactoryMacros(dir_ / "absent.dat", file_, table, [&](auto&, auto&) { ++told; }),
        FactoryMacroRestore::FactoryFileMissing);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(contents(), userBytes);
    EXPECT_EQ(table.count, before.count);
    EXPECT_EQ(table.records, before.records);

    // The table takes the factory contents with currentMacro 0, and the target file is rewritten
    // to match.
    EXPECT_EQ(restoreFactoryMacros(factory, file_, table), FactoryMacroRestore::Restored);
    EXPECT_EQ(table.count, 1);
    EXPECT_EQ(table.currentMacro, 0);
    EXPECT_EQ(table.records[0], exampleRecord());
    MacroTable reloaded;
    loadMacroFile(file_, reloaded);
    EXPECT_EQ(reloaded.count, 1);
    EXPECT_EQ(reloaded.records[0], exampleRecord());
    MacroTable otherLanguage;
    loadMacroFile(other, otherLanguage);
    EXPECT_EQ(otherLanguage.count, 4) << "the other language's file is not touched";

    // A regular file named file sits where a folder is needed, so the save step fails.
    std::ofstream(dir_ / "file") << "x";
    EXPECT_EQ(restoreFactoryMacros(factory, dir_ / "file" / "Macro_EN.dat", table),
              FactoryMacroRestore::SaveFailed);
}

} // namespace
} // namespace torvex
