/*
 * Drives the macro page: selecting, creating and deleting macros, switching repetition, editing a
 * macro's events through a context menu, and saving the table. The macro table is shared with the
 * playback worker and is read or changed only under tables_.mutex. Page controls are updated
 * outside the lock, often from data copied while holding it. The event list alternates event and
 * delay rows, so event k is row 2k and the delay after it is row 2k+1. rightButtonReleased and
 * contextMenuClosed record the clicked row, the macro and the event in state_, and menuCommand
 * acts on them afterwards.
 */
#include "macro/macro_editor.h"

#include "common/leading_int.h"
#include "common/utf16.h"
#include "macro/event_rows.h"
#include "macro/macro_file.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace torvex {

namespace {

// These are the limits of the 16-bit delay and repeat-count fields.
constexpr int kMaxDelay = 65535;
constexpr int kMaxRepeatCount = 65535;
// The highest macro index the page lets the user select or edit.
constexpr int kLastEditableMacro = static_cast<int>(kUserMacroCapacity) - 1;

std::u16string number(int value) {
    return utf8ToUtf16(std::to_string(value));
}

// Each command has two menu item ids, one per menu language, and both lead to the same command.
struct MenuId {
    int english;
    int chinese;
    EventMenuCommand command;
};

using Kind = EventMenuCommand::Kind;

constexpr MenuId kMenuIds[] = {
    {32802, 32817, {Kind::InsertBefore, kLeftButtonCode, kActionDown}},
    {32803, 32818, {Kind::InsertBefore, kLeftButtonCode, kActionUp}},
    {32804, 32820, {Kind::InsertBefore, kRightButtonCode, kActionDown}},
    {32805, 32821, {Kind::InsertBefore, kRightButtonCode, kActionUp}},
    {32806, 32823, {Kind::InsertBefore, kMiddleButtonCode, kActionDown}},
    {32807, 32824, {Kind::InsertBefore, kMiddleButtonCode, kActionUp}},
    {32809, 32829, {Kind::InsertAfter, kLeftButtonCode, kActionDown}},
    {32810, 32830, {Kind::InsertAfter, kLeftButtonCode, kActionUp}},
    {32811, 32831, {Kind::InsertAfter, kRightButtonCode, kActionDown}},
    {32812, 32832, {Kind::InsertAfter, kRightButtonCode, kActionUp}},
    {32813, 32833, {Kind::InsertAfter, kMiddleButtonCode, kActionDown}},
    {32814, 32834, {Kind::InsertAfter, kMiddleButtonCode, kActionUp}},
    {32780, 32835, {Kind::ModifyDelay, 0, 0}},
    {32781, 32836, {Kind::Delete, 0, 0}},
};

} // namespace

// An id found in neither column gives nothing, and menuCommand ignores it.
std::optional<EventMenuCommand> eventMenuCommand(int menuId) {
    for (const MenuId& m : kMenuIds) {
        if (m.english == menuId || m.chinese == menuId) {
            return m.command;
        }
    }
    return std::nullopt;
}

// The text before "ms" is read when it is present, otherwise the whole text, so both a delay row
// and a bare typed number are accepted.
std::uint16_t delayFromRowText(std::u16string_view text) {
    const std::size_t ms = text.find(u"ms");
    const int value = leadingInt(ms == std::u16string_view::npos ? text : text.substr(0, ms));
    // The stored field has 16 bits: a larger typed value keeps the longest pause rather than
    // wrapping round to a short one, and a negative one gives no pause.
    return static_cast<std::uint16_t>(std::clamp(value, 0, kMaxDelay));
}

// A repeat count is at least 1: "0" or a negative value gives 1, and 70000 gives 65535.
std::uint16_t repeatCountFromText(std::u16string_view text) {
    return static_cast<std::uint16_t>(std::clamp(leadingInt(text), 1, kMaxRepeatCount));
}

// User macros are the used slots 0..usedCount-1. Every caller here holds tables_.mutex, because
// usedCount reads the shared count.
bool MacroEditor::isUserMacro(int macro) const {
    return macro >= 0 && static_cast<std::size_t>(macro) < tables_.macroTable.usedCount();
}

void MacroEditor::selectLastRowOfCurrentMacro() {
    const std::lock_guard lock(tables_.mutex);
    const int m = tables_.macroTable.currentMacro;
    int events = 0;
    if (m >= 0 && static_cast<std::size_t>(m) < kMacroTableSlots) {
        events = static_cast<int>(
            shownEventCount(tables_.macroTable.records[static_cast<std::size_t>(m)]));
    }
    // The last of n events is on row 2n-2, so 3 events select row 4. An empty or out-of-range
    // macro selects row 0.
    state_.eventListRow = events > 0 ? 2 * events - 2 : 0;
}

void MacroEditor::showMacroEvents(MacroPageControls& page, int macro) {
    page.clearEventRows();
    // The counts are reset before the early returns, so an empty or invalid macro leaves them at
    // zero.
    state_.downCount = 0;
    state_.upCount = 0;
    if (macro < 0 || static_cast<std::size_t>(macro) >= kMacroTableSlots) {
        return;
    }
    // The record is copied under the lock so the rows can be built and shown without holding it.
    MacroRecord record;
    {
        const std::lock_guard lock(tables_.mutex);
        record = tables_.macroTable.records[static_cast<std::size_t>(macro)];
    }
    if (shownEventCount(record) == 0) {
        return;
    }
    const auto rows = eventRows(record);
    for (const std::string& row : rows) {
        page.addEventRow(utf8ToUtf16(row));
    }
    const MarkCounts counts = markCounts(record);
    state_.downCount = counts.down;
    state_.upCount = counts.up;
    page.invalidate();
    // While recording, the newest event's row is selected; otherwise the remembered row is kept.
    page.selectEventRow(state_.recording ? static_cast<int>(rows.size()) - 1 : state_.eventListRow);
    // Only repeat mode 1 shows the stored count with the field enabled; any other mode shows 1
    // with the field disabled.
    if (record.repeatMode == 1) {
        page.setRepeatText(number(record.repeatCount()));
        page.setRepeatEnabled(true);
    } else {
        page.setRepeatText(u"1");
        page.setRepeatEnabled(false);
    }
}

// An index outside 0..kLastEditableMacro, including -1 for no selection, changes nothing.
void MacroEditor::selectMacro(MacroPageControls& page) {
    const int row = page.macroSelection();
    if (row < 0 || row > kLastEditableMacro) {
        return;
    }
    {
        const std::lock_guard lock(tables_.mutex);
        tables_.macroTable.currentMacro = row;
    }
    page.setNameText(page.macroRowText(row));
    showMacroEvents(page, row);
}

void MacroEditor::refillMacroList(MacroPageControls& page) {
    std::vector<std::u16string> names;
    int current = 0;
    {
        const std::lock_guard lock(tables_.mutex);
        for (std::size_t i = 0; i < tables_.macroTable.usedCount(); ++i) {
            names.emplace_back(tables_.macroTable.records[i].nameView());
        }
        const int rows = static_cast<int>(names.size());
        // The current macro is limited to the existing rows: with 5 names a current of 9 becomes
        // 4. With no names the result is max(-1, 0) = 0, but it is not stored.
        current = std::max(std::min(tables_.macroTable.currentMacro, rows - 1), 0);
        if (rows != 0) {
            tables_.macroTable.currentMacro = current;
        }
    }
    // The names were collected under the lock; the list control is filled only after the lock is
    // released.
    page.clearMacroRows();
    for (const std::u16string& name : names) {
        page.addMacroRow(name);
    }
    if (names.empty()) {
        return; // the other controls keep what they show
    }
    page.selectMacroRow(current);
    // selectMacro reads the selection back from the page, so selectMacroRow has to come first.
    selectMacro(page);
}

void MacroEditor::newMacro(MacroPageControls& page) {
    std::u16string typed = page.nameText();
    page.focusMacroList();
    // The record holds 19 units and its terminator; a longer name is cut, and an embedded zero
    // would end it anyway.
    typed.erase(std::min(typed.find(u'\0'), typed.size()));
    const std::u16string_view name = fitMacroName(typed);
    int current = 0;
    bool created = false;
    {
        const std::lock_guard lock(tables_.mutex);
        MacroTable& table = tables_.macroTable;
        // A full table refuses even a name that already exists, and an empty name creates nothing;
        // both leave the selection as it was.
        if (table.usedCount() >= kUserMacroCapacity || name.empty()) {
            return;
        }
        // findMacroByName returns the existing index, or usedCount for an unknown name, so typing
        // an existing name only selects that macro.
        const int i = findMacroByName(table, name);
        table.currentMacro = i;
        current = i;
        if (static_cast<std::size_t>(i) == table.usedCount()) {
            MacroRecord& r = table.records[static_cast<std::size_t>(i)];
            r.setName(name);
            r.repeatMode = 0;
            r.setRepeatCount(1);
            r.eventCount = 0;
            // The count grows only when the name took the next free slot.
            table.count = i + 1;
            created = true;
        }
    }
    if (created) {
        page.clearEventRows();
        page.addMacroRow(name);
    }
    page.selectMacroRow(current);
    selectMacro(page);
}

void MacroEditor::deleteMacro(MacroPageControls& page) {
    // Nothing is deleted while recording or when the list is empty.
    if (state_.recording || page.macroRowCount() < 1) {
        return;
    }
    const int b = page.macroSelection();
    {
        const std::lock_guard lock(tables_.mutex);
        MacroTable& table = tables_.macroTable;
        if (!isUserMacro(b)) {
            return; // nothing selected: nothing to delete
        }
        const auto used = table.usedCount();
        const auto first = table.records.begin();
        // Later records move down one slot. Deleting 1 of 4 moves slots 2..3 to 1..2, and slot 3
        // becomes the freed slot.
        std::move(first + b + 1, first + static_cast<std::ptrdiff_t>(used), first + b);
        // The freed slot keeps its name and event bytes, as a file save writes only used slots.
        MacroRecord& freed = table.records[used - 1];
        freed.repeatMode = 0;
        freed.setRepeatCount(1);
        freed.eventCount = 0;
        table.count = static_cast<int>(used) - 1;
    }
    page.removeMacroRow(b);
    // The row before the deleted one is selected, or row 0 when the first macro was deleted.
    const int c = b >= 1 ? b - 1 : 0;
    page.selectMacroRow(c);
    {
        const std::lock_guard lock(tables_.mutex);
        tables_.macroTable.currentMacro = c;
    }
    // showMacroEvents returns before touching the repeat field when a record has no events, so
    // with the last macro gone the name and repeat fields are reset here.
    if (page.macroRowCount() == 0) {
        page.setNameText(u"");
        page.setRepeatText(u"1");
        page.setRepeatEnabled(false);
    } else {
        page.setNameText(page.macroRowText(c));
    }
    showMacroEvents(page, c);
}

MacroSaveResult MacroEditor::saveMacros(MacroPageControls& page,
                                        const std::filesystem::path& macroFile) {
    // The typed count is normalised, and the field is rewritten only when the clamp changed the
    // value: "0" is shown again as "1".
    const std::u16string text = page.repeatText();
    const std::uint16_t count = repeatCountFromText(text);
    if (count != leadingInt(text)) {
        page.setRepeatText(number(count));
    }
    MacroTable copy;
    {
        const std::lock_guard lock(tables_.mutex);
        const int m = tables_.macroTable.currentMacro;
        // The count is stored only into the current macro, and only when it is a user macro.
        if (isUserMacro(m)) {
            tables_.macroTable.records[static_cast<std::size_t>(m)].setRepeatCount(count);
        }
        copy = tables_.macroTable;
    }
    // Written from a copy so the playback worker is not held up by the file.
    MacroSaveResult result;
    // Any error text from the write ends up in result.error.
    result.saved = saveMacroFile(macroFile, copy, &result.error);
    return result;
}

// Switches between mode 0 and mode 1; any non-zero mode counts as on and turns to 0.
void MacroEditor::toggleRepeat(MacroPageControls& page) {
    std::optional<std::uint16_t> shownCount;
    {
        const std::lock_guard lock(tables_.mutex);
        const int m = tables_.macroTable.currentMacro;
        if (!isUserMacro(m)) {
            return;
        }
        MacroRecord& r = tables_.macroTable.records[static_cast<std::size_t>(m)];
        if (r.repeatMode == 0) {
            r.repeatMode = 1;
            shownCount = r.repeatCount();
        } else {
            r.repeatMode = 0;
        }
    }
    // Turning repetition on shows the stored count; turning it off shows 1 with the field
    // disabled.
    page.setRepeatText(shownCount ? number(*shownCount) : u"1");
    page.setRepeatEnabled(shownCount.has_value());
    page.invalidate();
}

// The row under the pointer is the first visible row plus the whole item heights below the list
// top. With scrollTop 3, itemHeight 16, pointerY 40 and listTop 8, this is (48 + 40 - 8) / 16 = 5.
// long long keeps the product from overflowing int, and a zero height gives row 0.
int MacroEditor::eventRowAt(int scrollTop, int itemHeight, int pointerY, int listTop) {
    if (itemHeight == 0) {
        return 0;
    }
    const long long offset = static_cast<long long>(scrollTop) * itemHeight + pointerY - listTop;
    return static_cast<int>(offset / itemHeight);
}

// Selects the clicked row and remembers it and the row count for menuCommand. A menu is offered
// only inside the list, and only on an existing row or on an empty list.
bool MacroEditor::rightButtonReleased(MacroPageControls& page, int row, bool pointerInsideList) {
    state_.eventListRow = row;
    page.selectEventRow(row);
    state_.eventRowCount = page.eventRowCount();
    return pointerInsideList && (row < state_.eventRowCount || state_.eventRowCount == 0);
}

// Runs when the menu closes, before its command is handled, and fixes which macro and event the
// command acts on. An index above kLastEditableMacro is capped, while -1 stays and is later
// refused by isUserMacro. Event row 2k and the delay row 2k+1 both give event k, so rows 4 and 5
// give event 2.
void MacroEditor::contextMenuClosed(MacroPageControls& page) {
    const int macro = page.macroSelection();
    state_.editMacro = std::min(macro, kLastEditableMacro);
    // No selection (-1) gives event 0.
    state_.editEvent = std::max(page.eventSelection(), 0) / 2;
}

MenuOutcome MacroEditor::menuCommand(MacroPageControls& page, int menuId) {
    const auto command = eventMenuCommand(menuId);
    if (!command || state_.recording) {
        return MenuOutcome::Ignored;
    }
    {
        const std::lock_guard lock(tables_.mutex);
        // The lock is released again after the check, because insertEvent and deleteEvent take it
        // themselves.
        if (!isUserMacro(state_.editMacro)) {
            return MenuOutcome::Ignored;
        }
    }
    const int m = state_.editMacro;
    InsertResult inserted = InsertResult::Inserted;
    switch (command->kind) {
    case Kind::ModifyDelay:
        // Only a delay row, which has an odd index, opens the delay editor; the new value is
        // stored later by storeEditedDelay.
        if (state_.eventRowCount != 0 && state_.eventListRow >= 0 &&
            state_.eventListRow < state_.eventRowCount && state_.eventListRow % 2 == 1) {
            return MenuOutcome::BeginDelayEdit;
        }
        return MenuOutcome::Ignored;
    case Kind::Delete:
        deleteEvent(m, state_.editEvent);
        break;
    case Kind::InsertBefore:
        inserted = insertEvent(m, state_.editEvent, command->code, command->action);
        break;
    case Kind::InsertAfter:
        // When events exist, the new event goes after the chosen one; into an empty list it
        // becomes event 0.
        if (page.eventRowCount() > 0) {
            inserted = insertEvent(m, state_.editEvent + 1, command->code, command->action);
        } else {
            inserted = insertEvent(m, 0, command->code, command->action);
            // This replaces the +2 that insertEvent applied, so the single new event is the one
            // selected.
            state_.eventListRow = 0;
        }
        break;
    }
    // The list is rebuilt even when the insert overflowed.
    showMacroEvents(page, m);
    return inserted == InsertResult::Overflow ? MenuOutcome::Overflow : MenuOutcome::Done;
}

void MacroEditor::storeEditedDelay(MacroPageControls& page) {
    // The delay text comes from the row that was right-clicked; when there is no such row, nothing
    // changes.
    const auto text = page.eventRowText(state_.eventListRow);
    if (!text) {
        return;
    }
    {
        const std::lock_guard lock(tables_.mutex);
        if (!isUserMacro(state_.editMacro) || state_.editEvent < 0) {
            return;
        }
        // editEvent k is the delay after event k, since delay row 2k+1 divides down to k.
        tables_.macroTable.records[static_cast<std::size_t>(state_.editMacro)].setDelay(
            static_cast<std::size_t>(state_.editEvent), delayFromRowText(*text));
    }
    showMacroEvents(page, state_.editMacro);
}

InsertResult MacroEditor::insertEvent(int macro, int position, std::uint8_t code,
                                      std::uint8_t action) {
    {
        const std::lock_guard lock(tables_.mutex);
        if (!isUserMacro(macro)) {
            return InsertResult::NoSuchMacro;
        }
        MacroRecord& r = tables_.macroTable.records[static_cast<std::size_t>(macro)];
        const std::size_t count = r.eventCount;
        // A record already holding kMaxMacroEvents events refuses the insert, and nothing moves.
        if (count + 1 > kMaxMacroEvents) {
            return InsertResult::Overflow;
        }
        // A position past the end appends, so no stale slot ever becomes an event.
        const std::size_t p =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(position, 0)), count);
        // Events and delays are shifted up from the end down to p, back to front, so no slot is
        // overwritten before it has moved.
        for (std::size_t i = count; i > p; --i) {
            r.events[i] = r.events[i - 1];
            r.delays[i] = r.delays[i - 1];
        }
        r.events[p] = {code, action};
        // The new event always starts with kDefaultEventDelay after it.
        r.setDelay(p, kDefaultEventDelay);
        r.eventCount = static_cast<std::uint8_t>(count + 1);
    }
    // The selection moves down two rows, one event row and its delay row, but only after a
    // successful insert.
    state_.eventListRow += 2;
    return InsertResult::Inserted;
}

void MacroEditor::deleteEvent(int macro, int position) {
    {
        const std::lock_guard lock(tables_.mutex);
        if (!isUserMacro(macro)) {
            return;
        }
        MacroRecord& r = tables_.macroTable.records[static_cast<std::size_t>(macro)];
        // The shown count is used, so a stored count beyond kMaxMacroEvents drops to
        // kMaxMacroEvents - 1.
        const std::size_t count = shownEventCount(r);
        const std::size_t newCount = count == 0 ? 0 : count - 1;
        // Deleting the last event, or giving a position past it, needs no shift and only shrinks
        // the count. With 4 events, position 3 or position 7 both remove event 3.
        if (position >= 0 && static_cast<std::size_t>(position) < newCount) {
            for (std::size_t i = static_cast<std::size_t>(position); i < newCount; ++i) {
                r.events[i] = r.events[i + 1];
                r.delays[i] = r.delays[i + 1];
            }
        }
        r.eventCount = static_cast<std::uint8_t>(newCount);
    }
    // The selection moves up two rows, stopping at row 0, so row 2 also goes to 0.
    state_.eventListRow = state_.eventListRow > 2 ? state_.eventListRow - 2 : 0;
}

} // namespace torvex
