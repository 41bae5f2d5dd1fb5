/*
 * Turns the keypad's lit flags and one command code into bit changes in the current item's edit
 * record, then stores that record. ApplyKeypadToSelection picks a path by the item's class, the
 * low three bits of byte 0 (4 chord, 5 rest, 6 stored as it stands), and the helpers rewrite their
 * own bit fields in place. The edit record, edit box, item index and selected list are shared
 * globals, so a step that swaps the record or moves the item has to put them in order for the next
 * key. A chord is stored before its tie is toggled, because the tie borrows the same edit state.
 */
#include "KeypadApply.h"

#include "ChordEditing.h"
#include "KeypadLayouts.h"
#include "Selection.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstring>

int32_t KeypadLoopShift = 0;
int32_t KeypadLoopEntry = -1;

namespace {

const uint8_t* const Lit = KeypadLitFlags;

// Value keys from the longest down, with their value codes; the last lit one wins.
constexpr struct {
    uint8_t code, value;
} ValueKeys[] = {{54, 8}, {4, 7}, {3, 6}, {0, 5}, {1, 4}, {2, 3}, {74, 2}, {57, 1}, {56, 0}};
// Each key owns one bit of the chord's byte 3. Together they fill 0x7F and leave out 0x80, which
// GraceCueAndHead and the codes 73 and 87 handle.
constexpr struct {
    uint8_t code, bit;
} ArticulationBits[] = {{6, 0x01}, {32, 0x02}, {7, 0x04}, {35, 0x08}, {36, 0x10}, {39, 0x20}, {34, 0x40}};
constexpr struct {
    uint8_t code, accidental;
} AccidentalKeys[] = {{40, 4}, {41, 5}, {14, 1}, {13, 2}, {12, 3}, {42, 6}, {45, 7}, {132, 0}};

// With no voice chosen yet (-1) this gives voice 0, so a negative number is never shifted into a
// record.
int Voice() { return CurrentKeypadVoice >= 0 ? CurrentKeypadVoice & 3 : 0; }
uint8_t Reattach() { return SelectedItemCount < 2 ? 1 : 0; }

void Store(bool replace, bool insert)
{
    StoreEditRecord(replace, insert ? 1 : 0, EditUndoDue, Reattach(), 0);
}

// The dot count the keys give; the current one when no dot key applies.
int Dots(int32_t code, int dots)
{
    const struct {
        int code, dots;
    } keys[] = {{5, 1}, {59, 2}, {58, 3}};
    // With code -1 the last lit key wins, so 5 and 58 both lit give three dots. A named dot key
    // gives its count when lit and 0 when not.
    for (const auto& k : keys) {
        if (code == k.code)
            dots = Lit[k.code] ? k.dots : 0;
        else if (code == -1 && Lit[k.code])
            dots = k.dots;
    }
    return dots;
}

// Choosing the kind that is already in the top three bits of byte 2 removes it: with 5 stored, 5
// gives 0 and 6 gives 6.
void ApplyArticulationCode(uint8_t* r, int kind)
{
    const int now = (r[2] >> 5) & 7;
    r[2] = uint8_t((r[2] & 0x1F) | ((now == kind ? 0 : kind) << 5));
}

// Both bits are cleared first, so the lit flags alone decide: 87 sets 0x04 and 0x80, 73 only 0x80.
void GraceCueAndHead(uint8_t* r)
{
    r[4] &= uint8_t(~0x04);
    r[3] &= uint8_t(~0x80);
    if (Lit[87]) {
        r[4] |= 0x04;
        r[3] |= 0x80;
    }
    if (Lit[73])
        r[3] |= 0x80;
    r[4] = uint8_t((r[4] & ~3) | (Lit[51] ? 1 : 0));
}

void ChordArticulations(uint8_t* r, int32_t code, bool toggle)
{
    // The kind field holds one value, so among several lit keys 8 goes before 33 and 33 before 9.
    // Bit 0x80 of byte 3 is no articulation and is kept.
    if (!toggle) {
        const int kind = Lit[8] ? 5 : Lit[33] ? 6 : Lit[9] ? 1 : 0;
        r[2] = uint8_t((r[2] & 0x1F) | (kind << 5));
        uint8_t bits = 0;
        for (const auto& a : ArticulationBits)
            if (Lit[a.code])
                bits |= a.bit;
        r[3] = uint8_t((r[3] & 0x80) | bits);
        if (code == -1)
            GraceCueAndHead(r);
        return;
    }
    // With toggle set, -1 names no articulation, so those already in the chord stay.
    if (code == -1) {
        GraceCueAndHead(r);
        return;
    }
    for (const auto& a : ArticulationBits)
        if (code == a.code)
            r[3] ^= a.bit;
    switch (code) {
    case 8: ApplyArticulationCode(r, 5); break;
    case 9: ApplyArticulationCode(r, 1); break;
    case 33: ApplyArticulationCode(r, 6); break;
    case 131:
        r[2] &= 0x1F;
        r[3] &= 0x80;
        break;
    case 51: r[4] = uint8_t((r[4] & ~3) | ((r[4] & 3) == 0 ? 1 : 0)); break;
    // If 0x04 is set, this key removes it and keeps 0x80, so the next press finds 0x80 alone and
    // clears it.
    case 73:
        if (r[4] & 0x04)
            r[3] |= 0x80;
        else
            r[3] ^= 0x80;
        r[4] &= uint8_t(~0x04);
        break;
    // Switching 0x04 on brings 0x80 with it; switching it off leaves 0x80 as it was.
    case 87:
        if (!(r[4] & 0x04))
            r[3] |= 0x80;
        r[4] ^= 0x04;
        break;
    default: break;
    }
}

void RestArticulation(uint8_t* r, int32_t code, bool toggle)
{
    // The field takes bits 2 to 4 of byte 1, above the two dot bits, so the mask 0x1C leaves dots
    // and voice alone.
    int pause = (r[1] >> 2) & 7;
    if (!toggle)
        pause = Lit[9] ? 1 : 0;
    else if (code == 9)
        pause = pause == 1 ? 0 : 1;
    else if (code == 131)
        pause = 0;
    r[1] = uint8_t((r[1] & ~0x1C) | (pause << 2));
}

void Accidentals(uint8_t* r, int32_t code, int low, int high)
{
    // Here -1 means that no key applies and the heads keep their accidentals, while 0 clears them.
    // A named key that is not lit gives 0.
    int accidental = -1;
    for (const auto& a : AccidentalKeys) {
        if (code == -1 && Lit[a.code])
            accidental = a.accidental;
        else if (code == a.code)
            accidental = Lit[a.code] ? a.accidental : 0;
    }
    if (accidental < 0)
        return;
    // Head h has its byte at 5 + h; the low five bits are kept and only the top three take the
    // accidental.
    for (int h = low; h <= high; ++h)
        r[5 + h] = uint8_t((r[5 + h] & 0x1F) | (accidental << 5));
}

void Beam(uint8_t* r, int32_t code, bool toggle)
{
    const int beam = Lit[61] ? 3 : Lit[62] ? 1 : Lit[63] ? 0 : -1;
    if (beam >= 0)
        r[4] = uint8_t((r[4] & 0x3F) | (beam << 6));
    if (code == 129)
        r[4] &= 0x3F;
    // This bit is flipped, not set, so applying it twice undoes it. A pass over everything lit
    // therefore flips it only when toggle is on.
    if (code == 69 || (toggle && code == -1 && Lit[69]))
        r[4] ^= 0x20;
}

int32_t RecordLength(const uint8_t* r) { return GetStreamItemLength(r); }

// A tie of the chord's voice between the chord and the previous chord of its staff is removed;
// otherwise a tie goes in front of the chord.
void ToggleTie()
{
    const int32_t chord = EditItemIndex;
    const DrawnItemEntry* entry = DrawnItemAt(chord);
    if (!entry)
        return;
    const int voice = (EditRecord[4] >> 3) & 3;
    const int32_t staff = entry->staff;
    // Walks back as far as the nearest earlier chord of this staff, whatever its voice, and skips
    // the items of other staves.
    for (int32_t i = chord - 1; i >= 0; --i) {
        const DrawnItemEntry* p = DrawnItemAt(i);
        if (!p || p->staff != staff)
            continue;
        const uint8_t* item = DrawnItemRecord(i);
        if (!item || (item[0] & 7) == 4)
            break;
        if (item[0] != 0x96 || (item[2] >> 6) != voice)
            continue;
        // The tie leaves the selected list before it is deleted. If its entry lay before the one
        // the command loop is on, the later entries have moved down and the loop must follow: with
        // the tie at entry 1 and the loop at 3, the loop's item is now at 2.
        for (int s = 0; s < SelectedItemCount && s < SelectedItemCapacity; ++s)
            if (SelectedItemList[s] == i) {
                KeypadLoopShift = KeypadLoopEntry >= 0 && s < KeypadLoopEntry ? -1 : 0;
                std::copy(SelectedItemList + s + 1, SelectedItemList + SelectedItemCount, SelectedItemList + s);
                --SelectedItemCount;
                break;
            }
        PickedItemIndex = i;
        PrepareEditRecord(false);
        DeleteEditItem(EditUndoDue, 0);
        for (int s = 0; s < SelectedItemCount && s < SelectedItemCapacity; ++s)
            if (SelectedItemList[s] > i)
                --SelectedItemList[s];
        // The chord, one place down now, stays the current and picked item with its record in the
        // edit buffer (which the tie had taken): a further key changes the chord, not the item
        // before the tie.
        PickedItemIndex = chord - 1;
        PrepareEditRecord(false);
        EditRecordLength = RecordLength(EditRecord);
        return;
    }

    const bool stem = EditRecord[4] & 0x20;
    uint8_t* chordRecord = EditRecord;
    // The tie stands at the chord's right edge, in the page's anchor units (the drawn box is in
    // page units, which differ on a page read at a layout scale). The edit box is the chord's
    // again afterwards: a further key stores the chord with it.
    int32_t chordBox[4];
    DrawnItemAnchors(chord, chordBox);
    EditInsertBefore = true;
    EditBox[0] = EditBox[1] = chordBox[1];
    EditBox[2] = EditBox[3] = chordBox[2];
    uint8_t* tie = EditRecordBuffers.spanner;
    // Byte 2 has the voice in its top two bits, where the search above reads it; voice 1 gives
    // 0x40.
    const uint8_t bytes[5] = {0x96, 0x01, uint8_t(voice << 6), 0x40, uint8_t(0x0A | (stem ? 0x80 : 0))};
    std::memcpy(tie, bytes, sizeof bytes);
    EditRecord = tie;
    EditRecordLength = 0;
    StoreEditRecord(false, 0, EditUndoDue, Reattach(), 0);
    EditRecord = chordRecord;
    std::memcpy(EditBox, chordBox, sizeof EditBox);
    // The tie takes the chord's old index and the chord moves up by one: chord 7 becomes 8 and the
    // tie is 7.
    const int32_t tieIndex = chord;
    EditItemIndex = chord + 1;
    // The view draws the picked item selected: the chord, not the tie now in its old place.
    if (PickedItemIndex == tieIndex)
        PickedItemIndex = EditItemIndex;
    EditRecordLength = RecordLength(EditRecord);
    // Existing entries are moved up before the tie is added, or the tie's own entry would be
    // raised too. A full list leaves the tie out.
    if (MultipleSelectionActive()) {
        for (int s = 0; s < SelectedItemCount && s < SelectedItemCapacity; ++s)
            if (SelectedItemList[s] >= tieIndex)
                ++SelectedItemList[s];
        if (SelectedItemCount < SelectedItemCapacity)
            SelectedItemList[SelectedItemCount++] = int16_t(tieIndex);
    }
}

void StoreChord(bool replace, bool insertFlag)
{
    // The split has to come before the store writes the record out, and the join after it, when
    // the chord is on the page.
    if (insertFlag && replace)
        SplitChordSelection();
    Store(replace, insertFlag);
    if (insertFlag)
        JoinSimultaneousChords();
    EditRecordLength = RecordLength(EditRecord);
}

} // namespace

void ApplyKeypadToSelection(bool replace, bool insertFlag, int32_t code, bool toggle)
{
    if (EditItemIndex < 0 || !DrawnItemAt(EditItemIndex) || !EditRecord)
        return;
    uint8_t* r = EditRecord;
    const int cls = r[0] & 7;
    if (cls == 6) {
        const int kind = r[0] >> 3;
        Store(replace, kind == 0 || kind == 2 ? false : insertFlag);
        return;
    }
    if (cls != 4 && cls != 5)
        return;
    const bool tab = DrawnItemOnTabStaff(EditItemIndex);

    // Bar rest: stored at once.
    if (code == 134 && (cls == 4 || !(r[0] & 8))) {
        // 0x1D is class 5 with the bar rest bit 0x08 and 1 in the value bits. The record is built
        // afresh, so the old item's dots and articulations are dropped.
        uint8_t* rest = EditRecordBuffers.rest;
        rest[0] = 0x1D;
        rest[1] = uint8_t(Voice() << 6);
        EditRecord = rest;
        Store(replace, insertFlag || !replace);
        EditRecordLength = RecordLength(EditRecord);
        return;
    }

    if (!Lit[128]) {
        if (cls == 5 && code == 128) {
            // The rest becomes a chord of one note.
            const uint8_t rest0 = r[0], rest1 = r[1];
            // Moves the rest's fields to their places in a chord: bytes 0x55 and 0x01 (value 5,
            // one dot) give 0x54 in byte 1.
            uint8_t* note = EditRecordBuffers.note;
            const int value = std::min((rest0 >> 4) & 7, 8);
            note[0] = 0x0C;
            note[1] = uint8_t(((rest1 & 3) << 6) | ((rest0 >> 7) & 1) | (value << 2));
            note[2] = uint8_t(((rest1 >> 2) & 7) << 5);
            note[3] = 0;
            note[4] = uint8_t(Voice() << 3);
            note[5] = tab ? 0 : 16;
            EditRecord = r = note;
            Store(replace, insertFlag);
            EditRecordLength = RecordLength(EditRecord);
        }
        // Tests the record again instead of cls, which still says rest when the note was built
        // just above.
        if ((r[0] & 7) == 4) {
            int value = (r[1] >> 2) & 15, dots = r[1] >> 6;
            // A changed value drops the old dots; a dot key that applies puts its own count in
            // afterwards.
            for (const auto& k : ValueKeys)
                if (Lit[k.code] && k.value != value) {
                    value = k.value;
                    dots = 0;
                }
            dots = Dots(code, dots);
            r[1] = uint8_t((r[1] & 3) | (value << 2) | (dots << 6));
        }
    } else if (cls == 4 && code == 128) {
        // The chord becomes a rest, or a breve two whole rests.
        const int value = (r[1] >> 2) & 15, dots = r[1] >> 6, kind = (r[2] >> 5) & 7;
        uint8_t* rest = EditRecordBuffers.rest;
        // A rest has three value bits, so 8 would run over into bit 7. Two rests of value 7 stand
        // in for it, the second a quarter inch to the right.
        if (value == 8) {
            rest[0] = 0x75;
            rest[1] = uint8_t(dots | (Voice() << 6));
        } else {
            rest[0] = uint8_t((value << 4) + 5 + ((r[1] & 1) << 7));
            rest[1] = uint8_t(dots | (kind << 2) | (Voice() << 6));
        }
        EditRecord = rest;
        Store(replace, insertFlag || !replace);
        if (value == 8) {
            const int32_t quarterInch = OutputPageData.resolution / 4;
            EditBox[0] += quarterInch;
            EditBox[1] += quarterInch;
            StoreEditRecord(false, 1, EditUndoDue, Reattach(), 0);
        }
        EditRecordLength = RecordLength(EditRecord);
        return;
    } else if (cls == 5) {
        int value = (r[0] >> 4) & 7;
        bool barRest = r[0] & 8;
        // Key 54 comes first in the table, so an ordinary value key that is also lit overrides the
        // bar rest. With key 0 lit, 0x1D becomes 0x55.
        for (const auto& k : ValueKeys) {
            if (k.code == 54) {
                if ((Lit[54] || Lit[134]) && !barRest) {
                    r[0] = 0x1D;
                    barRest = true;
                }
            } else if (Lit[k.code] && (k.value != value || barRest)) {
                // An ordinary value makes a bar rest an ordinary rest again.
                r[0] = uint8_t((r[0] & 0x87) | (k.value << 4));
                value = k.value;
                barRest = false;
            }
        }
        r[1] = uint8_t((r[1] & ~3) | Dots(code, r[1] & 3));
    }

    if ((r[0] & 7) == 5) {
        RestArticulation(r, code, toggle);
        Store(replace, insertFlag);
        EditRecordLength = RecordLength(EditRecord);
        return;
    }

    // A chord.
    ChordArticulations(r, code, toggle);
    if (!tab) {
        int low, high;
        SelectedHeadRange(r, &low, &high);
        if (low >= 0)
            Accidentals(r, code, low, high);
    }
    Beam(r, code, toggle);
    StoreChord(replace, insertFlag);
    // Runs after the store, since ToggleTie loads other records into the edit state and changes
    // the chord's index.
    if (code == 29 || (code == -1 && Lit[29]))
        ToggleTie();
}
