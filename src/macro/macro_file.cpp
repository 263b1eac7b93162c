/*
 * Stores macro tables in an INI file and reads them back. Each record becomes a fixed-size byte
 * array with its event codes turned into virtual-key codes, and each byte is written as three
 * decimal digits; reading reverses both steps. loadMacroFile takes the count and the records from
 * a single snapshot of the file and limits the count to the table. saveMacroFile writes the count
 * and the used records as one replacement of the file. restoreFactoryMacros loads into a copy and
 * commits it to the table and the user file only once the factory file has been found.
 */
#include "macro/macro_file.h"

#include "common/ini_store.h"
#include "common/leading_int.h"
#include "common/paths.h"
#include "common/utf16.h"
#include "macro/key_codes.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace torvex {

namespace {

constexpr std::string_view kSection = "Macros";
constexpr std::string_view kCountKey = "macroNum";
// Read buffers, terminator included: macroNum keeps two characters, a macro 3191.
constexpr std::size_t kCountBuffer = 3;
constexpr std::size_t kMacroBuffer = kMacroDigits;
// Bytes 40..43 hold the repeat mode, the two repeat-count bytes and the event count, after the
// name.
constexpr std::size_t kHeaderBytes = 44;

} // namespace

std::array<std::uint8_t, kMacroRecordSize> macroFileBytes(const MacroRecord& record) {
    std::array<std::uint8_t, kMacroRecordSize> bytes{};
    for (std::size_t i = 0; i < kMacroNameUnits; ++i) {
        // Each name unit is written low byte first, so u'A' gives 0x41 followed by 0x00.
        bytes[2 * i] = static_cast<std::uint8_t>(record.name[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(record.name[i] >> 8);
    }
    bytes[40] = record.repeatMode;
    bytes[41] = record.repeatCountBytes[0];
    bytes[42] = record.repeatCountBytes[1];
    bytes[43] = record.eventCount;
    // Every slot is written, including those past eventCount, so stale events survive a save and a
    // load. Slot k starts at byte 44 + 4k, so slot 2 starts at 52.
    for (std::size_t k = 0; k < kMacroEventSlots; ++k) {
        const std::size_t f = kHeaderBytes + 4 * k;
        // The code is written as a virtual key and read back through virtualKeyToHid, its inverse
        // on the mapped part; any other code passes through unchanged both ways.
        bytes[f] = hidToVirtualKey(record.events[k].code);
        bytes[f + 1] = record.events[k].action;
        bytes[f + 2] = record.delays[k][0];
        bytes[f + 3] = record.delays[k][1];
    }
    return bytes;
}

MacroRecord macroRecordFromFileBytes(const std::array<std::uint8_t, kMacroRecordSize>& bytes) {
    MacroRecord record;
    for (std::size_t i = 0; i < kMacroNameUnits; ++i) {
        // Two bytes per name unit, low byte first, as macroFileBytes writes them.
        record.name[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    record.repeatMode = bytes[40];
    record.repeatCountBytes = {bytes[41], bytes[42]};
    record.eventCount = bytes[43];
    for (std::size_t k = 0; k < kMacroEventSlots; ++k) {
        const std::size_t f = kHeaderBytes + 4 * k;
        record.events[k] = {virtualKeyToHid(bytes[f]), bytes[f + 1]};
        record.delays[k] = {bytes[f + 2], bytes[f + 3]};
    }
    return record;
}

std::string encodeMacroRecord(const MacroRecord& record) {
    std::string digits;
    digits.reserve(kMacroDigits);
    // Every byte gives exactly three digits, so a record always gives kMacroDigits characters.
    for (const std::uint8_t b : macroFileBytes(record)) {
        // Three digits with leading zeros: 7 -> "007", 42 -> "042", 200 -> "200".
        digits += static_cast<char>('0' + b / 100);
        digits += static_cast<char>('0' + b / 10 % 10);
        digits += static_cast<char>('0' + b % 10);
    }
    return digits;
}

MacroRecord decodeMacroRecord(std::u16string_view digits) {
    std::array<std::uint8_t, kMacroRecordSize> bytes{};
    // Text that runs short stops the loop and leaves the remaining bytes at 0. A group read as 300
    // keeps its low 8 bits, 300 & 0xFF = 44.
    for (std::size_t f = 0; f < kMacroRecordSize; ++f) {
        const std::size_t start = 3 * f;
        if (start >= digits.size()) {
            break;
        }
        bytes[f] = static_cast<std::uint8_t>(leadingInt(digits.substr(start, 3)) & 0xFF);
    }
    return macroRecordFromFileBytes(bytes);
}

MacroLoadResult loadMacroFile(const std::filesystem::path& file, MacroTable& table,
                              const MacroFileProblemHandler& onProblem) {
    MacroLoadResult result;
    std::error_code ec;
    const auto problem = unusableFileReason(file);
    // Reading still goes ahead when the file is not found: a path that is unusable or is not a
    // regular file counts as not found and is reported through onProblem.
    result.fileFound = !problem && std::filesystem::is_regular_file(file, ec);
    if (!result.fileFound) {
        if (onProblem) {
            onProblem(file, problem.value_or(std::string()));
        }
        // Go on as with an empty file: the reads below give an empty count.
    }

    // One read of the file: the count and the records come from the same version of it, however
    // often another process rewrites it meanwhile.
    const ini::Snapshot snapshot = ini::readFile(file);
    result.countInFile = leadingInt(snapshot.get(kSection, kCountKey, kCountBuffer));
    // The tables have no room beyond their capacity and a negative count means none.
    const int count = std::clamp(result.countInFile, 0, static_cast<int>(table.capacity()));
    table.count = count;
    if (table.kind == MacroTableKind::User) {
        // For the user table, the last loaded macro becomes current, or slot 0 when none was
        // loaded.
        table.currentMacro = count >= 1 ? count - 1 : 0;
    }
    for (int i = 0; i < count; ++i) {
        const std::string value = snapshot.get(kSection, std::to_string(i), kMacroBuffer);
        table.records[static_cast<std::size_t>(i)] = decodeMacroRecord(utf8ToUtf16(value));
    }
    // loaded is the clamped count, so it differs from countInFile whenever the clamp changed it;
    // -1 in the file gives 0.
    result.loaded = count;
    return result;
}

bool saveMacroFile(const std::filesystem::path& file, const MacroTable& table, std::string* error) {
    // usedCount clamps the count, so a negative or oversized count never writes more than the
    // table's capacity.
    const std::size_t count = table.usedCount();
    std::vector<std::pair<std::string, std::string>> texts{
        {std::string(kCountKey), std::to_string(count)}};
    for (std::size_t i = 0; i < count; ++i) {
        texts.emplace_back(std::to_string(i), encodeMacroRecord(table.records[i]));
    }
    // macroNum first, then the macros in order, as one replacement of the file: a failed save
    // leaves the old set whole instead of a new count over old macros.
    const std::vector<ini::KeyValue> entries(texts.begin(), texts.end());
    return ini::writeStrings(file, kSection, entries, error);
}

FactoryMacroRestore restoreFactoryMacros(const std::filesystem::path& factoryFile,
                                         const std::filesystem::path& userFile, MacroTable& table,
                                         const MacroFileProblemHandler& onProblem,
                                         std::string* error) {
    // Loading into a copy leaves table untouched when the factory file is missing. The copy starts
    // from table, so records past the factory count keep their contents.
    MacroTable loaded = table;
    if (!loadMacroFile(factoryFile, loaded, onProblem).fileFound) {
        if (error) {
            *error = "factory macro file missing: " + factoryFile.string();
        }
        return FactoryMacroRestore::FactoryFileMissing;
    }
    table = loaded;
    // The table keeps the factory macros even when the save fails.
    return saveMacroFile(userFile, table, error) ? FactoryMacroRestore::Restored
                                                 : FactoryMacroRestore::SaveFailed;
}

} // namespace torvex
