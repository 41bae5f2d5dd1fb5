/*
 * Changes the names and the number of the score's staves for the instrument dialogs, and reads the
 * instrument tables those dialogs list. The staves live in slots of parallel arrays (streams, page
 * starts, names, line counts, flags); slot 0 belongs to the page texts, so list row r stands for
 * slot r + 1. Each change calls SaveUndoStep before it touches the slots and clears UndoStepSaved
 * near its end; naming a staff also lays the page out again and saves the page data. The two table
 * readers touch no score data and stay within the given size.
 */
#include "InstrumentSetup.h"
#include "Transposition.h"
#include "UndoRing.h"
#include "pages/OutputHousekeeping.h"
#include "platform/Messages.h"
#include "platform/WideFormat.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/EditRecords.h"
#include "score/InstrumentDictionary.h"
#include "score/PageMargins.h"
#include "score/Repitch.h"
#include "score/ScorePages.h"
#include "score/StaffMoves.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <utility>

int32_t InstrumentSetupRow = 0;
int32_t InstrumentSection = 0;
int32_t InstrumentLanguage = 0;

namespace {

// One place of the name's slot is kept for the closing zero.
constexpr int NameLimit = StaffNameLength - 1;

// The page record counts slots (the page texts' slot 0 and the staves), one more than the staves.
int32_t StaveCount() { return std::max(OutputPageData.staffCount - 1, 0); }
void SetStaveCount(int32_t staves) { OutputPageData.staffCount = staves + 1; }

void SetStaffName(int32_t staff, const std::u16string& name)
{
    // A longer name is cut to NameLimit characters, and the zero is written right after the copied
    // part; what an older, longer name left behind it stays in the slot.
    TCHAR* slot = OutputPageData.staffNames[staff];
    const size_t n = std::min<size_t>(name.size(), NameLimit);
    std::copy_n(name.data(), n, slot);
    slot[n] = 0;
}

// Whatever is kept per staff has to be swapped here together, page starts included; an array left
// out would stay with the wrong staff after RemoveEmptyStaff.
void SwapStaffSlots(int32_t a, int32_t b)
{
    std::swap(StaveStreamTable.handles[a], StaveStreamTable.handles[b]);
    std::swap(StaveStreamTable.data[a], StaveStreamTable.data[b]);
    std::swap(StaveStreamTable.lengths[a], StaveStreamTable.lengths[b]);
    for (auto& row : PageStartTable) std::swap(row[a], row[b]);
    std::swap_ranges(OutputPageData.staffNames[a], OutputPageData.staffNames[a] + StaffNameLength,
                     OutputPageData.staffNames[b]);
    std::swap(StaffLineCount[a], StaffLineCount[b]);
    for (uint16_t* field : {StaffSpareA, StaffSpareB, StaffSpareC, StaffIsSmall, StaffIsTextStaff, StaffIsTab})
        std::swap(field[a], field[b]);
}

bool IsBreakOrEnd(uint8_t b) { return b == 0x80 || b == 0x88 || b == 0x90; }

// Keeps only the breaks and the end mark of slot s, moving the page starts along.
void ReduceToBreaks(int32_t s)
{
    // The stream is packed in place: kept never runs ahead of read, so the forward copy cannot
    // overwrite bytes still to be read.
    uint8_t* data = StaveStreamTable.data[s];
    const int32_t length = StaveStreamTable.lengths[s];
    if (!data) return;
    int32_t kept = 0;
    int32_t read = 0;
    int page = 0;
    while (read < length) {
        // The page starts are taken in rising order along with the read position. A page that
        // began at byte 40 when 3 bytes had been kept so far begins at byte 3 afterwards.
        while (page < ScorePageCount && PageStartTable[page][s] <= read) {
            if (PageStartTable[page][s] == read) PageStartTable[page][s] = kept;
            ++page;
        }
        const int itemLength = GetStreamItemLength(data + read);
        // An item without a length, or one reaching past the stream's end, stops the packing;
        // nothing from there on is kept.
        if (itemLength <= 0 || read + itemLength > length) break;
        if (IsBreakOrEnd(data[read])) {
            std::copy(data + read, data + read + itemLength, data + kept);
            kept += itemLength;
        }
        const bool end = data[read] == 0x90;
        read += itemLength;
        if (end) break;
    }
    StaveStreamTable.lengths[s] = kept;
}

void AfterStaffChange()
{
    RefreshStaffNameLayout();
    RelayoutPage();
    UndoStepSaved = 0;
    SavePageData(false, true, nullptr);
    SetScoreModified(false);
    QueueWindowRedraw(OutputWindow);
}

} // namespace

std::u16string CleanInstrumentName(const TCHAR* typed)
{
    std::u16string name;
    // The limit counts typed characters, dropped ones included: 130 characters with two tabs near
    // the start give 125.
    for (int i = 0; typed[i] != 0 && i < NameLimit; ++i)
        if (typed[i] >= 32) name += typed[i];
    return name;
}

void ApplyInstrumentName(const TCHAR* name)
{
    // The undo step must hold the state before the notes are repitched and the name is replaced.
    SaveUndoStep();
    const int32_t s = InstrumentSetupRow + 1;
    const int32_t count = StaveCount();
    if (RewriteNotes && s >= 1 && s < PageStaffEntries) {
        // The notes keep sounding as they did: they are rewritten for the new instrument's
        // transposition against the present one (the staff still carries its old name here).
        int8_t transposition = 0;
        LookupInstrument(name, &transposition, -1, nullptr, nullptr, nullptr);
        int clef = PitchInForce, octave = PitchInForce, key = KeyInForceRewriting;
        // The key signatures are noted before RepitchStaffFrom changes them, since
        // MakeRoomForChangedKeysOnEveryPage needs the earlier ones.
        const KeySignaturesBeforeEdit keys = KeySignaturesOfEveryPage(s, s);
        RepitchStaffFrom(s, 0, true, true, transposition, &clef, &octave, &key);
        // Its key signatures are rewritten with it on every page: on a read page what follows
        // them makes room, on the pages not shown too.
        MakeRoomForChangedKeysOnEveryPage(keys);
    }
    // With 4 staves, row 3 (slot 4) is renamed and row 4 (slot 5) becomes a new staff with five
    // lines and cleared flags. Row 6 would leave a gap, so neither branch takes it.
    if (s >= 1 && s <= count) {
        SetStaffName(s, name);
    } else if (InstrumentSetupRow >= 0 && InstrumentSetupRow <= 63 && s == count + 1) {
        SetStaveCount(count + 1);
        SetStaffName(s, name);
        StaffLineCount[s] = 5;
        for (uint16_t* field : {StaffSpareA, StaffSpareB, StaffSpareC, StaffIsSmall, StaffIsTextStaff, StaffIsTab})
            field[s] = 0;
    }
    AfterStaffChange();
}

int32_t MoveStaffName(int32_t source, int32_t destination)
{
    // Only names move; streams and line counts stay in their slots. The page is not laid out again
    // here.
    const int32_t count = StaveCount();
    if (source < 0 || source >= count) return -1;
    destination = std::clamp(destination, 0, count);
    // Standing before itself or before its next neighbour is where the name already is, so no undo
    // step is spent on it.
    if (destination == source || destination == source + 1) return -1;
    SaveUndoStep();
    std::u16string moving(OutputPageData.staffNames[source + 1]);
    // Taking the name out moves the later rows up by one, so a destination below the source counts
    // one less. Moving B of A B C D E from row 1 to 4 gives newRow 3: the first loop closes the
    // gap, the second opens row 3, and the result is A C D B E.
    const int32_t newRow = destination > source ? destination - 1 : destination;
    for (int32_t r = source; r < count - 1; ++r)
        std::copy_n(OutputPageData.staffNames[r + 2], StaffNameLength, OutputPageData.staffNames[r + 1]);
    for (int32_t r = count - 1; r > newRow; --r)
        std::copy_n(OutputPageData.staffNames[r], StaffNameLength, OutputPageData.staffNames[r + 1]);
    SetStaffName(newRow + 1, moving);
    int32_t& current = InstrumentSetupRow;
    // The current row stays with the name it pointed at. In that example a current row of 2 (C)
    // becomes 1.
    if (current == source) current = newRow;
    else if (current > source && newRow >= current) --current;
    else if (current < source && newRow <= current) ++current;
    UndoStepSaved = 0;
    SetScoreModified(false);
    return current;
}

bool RemoveEmptyStaff(int32_t s)
{
    if (!IsStaffEmpty(s)) return false;
    SaveUndoStep();
    // The stream is reduced while it is still in slot s; the swaps below carry it away.
    ReduceToBreaks(s);
    const int32_t count = StaveCount();
    // Swapping along the slots leaves the reduced stream (with the score's breaks) behind the
    // last staff, ready for a staff added later.
    for (int32_t t = s; t < count; ++t) SwapStaffSlots(t, t + 1);
    // With 4 staves and s = 2 the emptied slot ends up as slot 4, just behind the 3 that remain,
    // where ApplyInstrumentName adds the next staff.
    SetStaveCount(count - 1);
    UndoStepSaved = 0;
    SetScoreModified(false);
    return true;
}

std::u16string StaffListName(int32_t staff)
{
    const TCHAR* name = OutputPageData.staffNames[staff];
    // Only a staff without a name gets the made-up one, which is not stored.
    if (name[0] != 0) return name;
    TCHAR stave[256] = {};
    getMessage("INST_STAVE", stave, 256);
    TCHAR out[256] = {};
    formatWide(out, 256, u"%s %d", stave, static_cast<int>(staff));
    return out;
}

std::vector<std::u16string> InstrumentSections(const uint8_t* table, std::size_t size)
{
    std::vector<std::u16string> sections;
    std::size_t at = 0;
    while (table && sections.size() < 9 && at < size) {
        std::size_t end = at;
        while (end < size && table[end] != 0) ++end;
        // A text without its closing zero is dropped, not listed in part. Two zeros in a row do
        // give an empty entry, which counts towards the nine.
        if (end == size) break;
        sections.push_back(MacRomanToWide(reinterpret_cast<const char*>(table + at), end - at));
        at = end + 1;
    }
    return sections;
}

std::vector<std::u16string> InstrumentsOfSection(const uint8_t* table, std::size_t size, int32_t section)
{
    std::vector<std::u16string> names;
    if (!table) return names;
    // Traced for section 0: the entries A, zero, B, zero, 2, 5, C, zero, zero give A and C. B
    // follows a name directly and is skipped, while the pair 2, 5 clears afterName, so C counts
    // again.
    std::size_t at = 0;
    int32_t current = 0;
    bool afterName = false;
    while (at < size) {
        const uint8_t b = table[at];
        if (b == 0) break;
        if (b == 3) {
            // The end mark of the wanted section ends the search; a section number past the
            // table's last gives an empty list.
            if (current == section) break;
            ++current;
            at += 2;
            afterName = false;
            continue;
        }
        if (b == 1 || b == 2) {
            at += 2;
            afterName = false;
            continue;
        }
        std::size_t end = at;
        while (end < size && table[end] != 0) ++end;
        if (end == size) break; // a name cut short ends the list
        if (current == section && !afterName)
            names.push_back(MacRomanToWide(reinterpret_cast<const char*>(table + at), end - at));
        afterName = true;
        at = end + 1;
    }
    return names;
}
