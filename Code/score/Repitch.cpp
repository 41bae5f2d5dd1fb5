// Re-pitching a staff: two running contexts (the one the stream is written in and the one it is
// rewritten into), each with its table of accidentals in force per staff position.
#include "score/Repitch.h"

#include "score/InstrumentDictionary.h"
#include "score/PageData.h"
#include "score/PitchSpelling.h"
#include "score/StaveStreams.h"
#include "score/StemDirections.h"

#include <cstdlib>

namespace {

// Both members are null together, so callers test only data before they dereference length. The
// length is a pointer into the owning table, not a copy.
struct StaffStream {
    uint8_t* data = nullptr;
    int32_t* length = nullptr;
};

// Without pageData the stream comes from StaveStreamTable. A slot out of range, a page without
// both of its arrays and an empty slot give the null pair.
StaffStream StreamOf(int staff, const PageData* pageData)
{
    StaffStream s;
    if (staff < 0 || staff >= StreamSlotCount)
        return s;
    if (!pageData) {
        s.data = StaveStreamTable.data[staff];
        s.length = &StaveStreamTable.lengths[staff];
    } else if (pageData->streamData && pageData->streamLengths) {
        s.data = pageData->streamData[staff];
        s.length = &pageData->streamLengths[staff];
    }
    if (!s.data)
        s.length = nullptr;
    return s;
}

int ClefCodeOf(const uint8_t* clef) { return (clef[0] >> 3) & 15; }
int ClefOctaveOf(const uint8_t* clef) { return clef[1] & 7; }
// Bits 4 to 6 hold the count and bit 3 the side: 0x38 gives 3 sharps, 0x30 gives -3. Bit 7 is
// ignored here; RepitchStaffFrom tests it itself.
int KeyOf(uint8_t signature)
{
    const int count = (signature >> 4) & 7;
    return (signature & 8) ? count : -count;
}

// Diatonic step of the bottom staff line's neighbours: position + offset, step 0 middle C.
int ClefPositionOffset(int clef)
{
    // The index is not checked, so callers must keep clef within 0..7, as RepitchNote does on
    // entry. Each code lies a third below the one before: middle C is position 8 for clef 0 and
    // position 10 for clef 1.
    static const int Offsets[8] = {-8, -10, -12, -14, -16, -18, -20, -22};
    return Offsets[clef];
}

int NaturalWrittenPitch(int position, int clef, int octave)
{
    static const int LetterSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
    const int d = position + ClefPositionOffset(clef);
    // Division rounded towards minus infinity, so that the letter index below stays in 0..6 under
    // middle C. For d = -1, oct is -1 and the letter 6, giving 60 - 12 + 11 = 59.
    const int oct = d >= 0 ? d / 7 : -((-d + 6) / 7);
    int pitch = 60 + 12 * oct + LetterSemitones[d - 7 * oct];
    switch (octave) {
    case 1: pitch -= 12; break;
    case 2: pitch += 12; break;
    case 3: pitch -= 24; break;
    case 4: pitch += 24; break;
    default: break;
    }
    return pitch;
}

// Codes 6 and 7 alter like 2 and 3; ShownAccidental picks them where a single sharp or flat
// follows a double one. Code 0 means no sign is written, and RepitchNote then takes the alteration
// from its table instead.
int AlterationOfCode(int code)
{
    static const int Alterations[8] = {0, 0, 1, -1, 2, -2, 1, -1};
    return Alterations[code & 7];
}

// The accidental code that shows alteration `a` against what the table already implies.
int ShownAccidental(int a, int inForce)
{
    switch (a) {
    case 0: return inForce != 0 ? 1 : 0;
    case 1: return inForce == 2 ? 6 : inForce == 1 ? 0 : 2;
    case -1: return inForce == -2 ? 7 : inForce == -1 ? 0 : 3;
    case 2: return inForce == 2 ? 0 : 4;
    case -2: return inForce == -2 ? 0 : 5;
    default: return 0;
    }
}

void BuildTable(int16_t* table, int key, int clef)
{
    for (int i = 0; i < RepitchTableSize; ++i)
        table[i] = 0;
    BuildKeySignatureAccidentals(table, key > 0, std::abs(key), clef);
}

// The result is 0 for a staff outside the name table or without a name, and t stays 0 unless the
// lookup writes it.
int InstrumentTransposition(int staff, const PageData* pageData)
{
    const PageData& page = pageData ? *pageData : OutputPageData;
    if (staff < 0 || staff >= PageStaffEntries || !page.staffNames[staff][0])
        return 0;
    int8_t t = 0;
    LookupInstrument(page.staffNames[staff], &t, -1, nullptr, nullptr, nullptr);
    return t;
}

} // namespace

// One pass serves both directions: before the offset each new clef or key replaces the last, while
// from the offset on one is taken only if none was found yet. An item exactly at the offset counts
// as after it. An item that cannot be measured ends the walk with what was found so far.
void GetPitchContextAt(int staff, int32_t offset, int* outKey, int* outClef, int* outOctave,
                       const PageData* pageData)
{
    int key = 0, clef = 1, octave = 0;
    bool haveKey = false, haveClef = false;
    const StaffStream s = StreamOf(staff, pageData);
    if (s.data) {
        const int32_t length = *s.length;
        for (int32_t at = 0; at < length;) {
            const int n = StreamItemLengthWithin(s.data, length, at);
            if (n <= 0)
                break;
            const uint8_t* item = s.data + at;
            const bool before = at < offset;
            // Bar lines before the offset do not stop the walk; the first one at or after it does,
            // so a signature of a later bar is not taken.
            if (!before && (IsBarLineItem(item[0]) || item[0] == EndOfStreamItem))
                break;
            const int cls = StreamItemClassOf(item[0]);
            if (cls == ItemClassClef && (before || !haveClef)) {
                clef = ClefCodeOf(item);
                octave = ClefOctaveOf(item);
                haveClef = true;
            } else if (cls == ItemClassKeySignature && (before || !haveKey)) {
                key = KeyOf(item[0]);
                haveKey = true;
            }
            // After the offset only the first clef and key count.
            if (!before && haveClef && haveKey)
                break;
            at += n;
        }
    }
    if (outKey)
        *outKey = key;
    if (outClef)
        *outClef = clef;
    if (outOctave)
        *outOctave = octave;
}

// The sign of steps is dropped and only down sets the direction; a choice out of range counts as
// 1. For 9 steps, choice 2 and down: 12 * 1 + Rows[2][2] = 15, returned as -15.
int IntervalSemitones(bool down, int steps, int choice)
{
    static const int Rows[3][7] = {
        {1, 3, 5, 6, 8, 10, 12},
        {0, 2, 4, 5, 7, 9, 11},
        {-1, 1, 3, 4, 6, 8, 10},
    };
    if (steps < 0)
        steps = -steps;
    if (choice < 0 || choice > 2)
        choice = 1;
    const int s = 12 * (steps / 7) + Rows[choice][steps % 7];
    return down ? -s : s;
}

int TransposeKeyCount(int key, int semitones, bool negate)
{
    const int e = negate ? -semitones : semitones;
    // The second remainder brings negative intervals into 0..11: -3 becomes 9.
    const int r = ((e % 12) + 12) % 12;
    const int k = key;
    int n = k;
    switch (r) {
    case 0: return key;
    // In each case the two formulas differ by 12 fifths, the same key spelled the other way, and
    // the test on k keeps the count small. Key 2 up one semitone gives 2 - 5 = -3, D major to E
    // flat major.
    case 1: n = k < -1 ? k + 7 : k - 5; break;
    case 2: n = k > 3 ? k - 10 : k + 2; break;
    case 3: n = k < -3 ? k + 9 : k - 3; break;
    case 4: n = k > 1 ? k - 8 : k + 4; break;
    case 5: n = k < -5 ? k + 11 : k > 6 ? k - 13 : k - 1; break;
    case 6: n = k < 0 ? k + 6 : k - 6; break;
    case 7: n = k > 4 ? k - 11 : k + 1; break;
    case 8: n = k < -2 ? k + 8 : k - 4; break;
    case 9: n = k > 2 ? k - 9 : k + 3; break;
    case 10: n = k < -4 ? k + 10 : k - 2; break;
    default: n = k <= 0 ? k + 5 : k - 7; break;
    }
    // The side follows the sign of semitones as passed, before negate is applied. Key 0 moved by 6
    // stays at -6, moved by -6 it becomes 6.
    if (semitones > 0) {
        if (n == 6)
            n = -6;
        else if (n == 7)
            n = -5;
    } else if (semitones < 0) {
        if (n == -6)
            n = 6;
        else if (n == -5)
            n = 7;
    }
    return n;
}

// Each head is decoded to a sounding pitch in the old context and spelled again in the new one.
// Both tables change as the heads pass, so the notes of a bar must come in stream order with the
// same two tables.
void RepitchNote(uint8_t* stream, int32_t length, int32_t offset, bool refit, int oldTransposition,
                 int oldClef, int oldOctave, int16_t* oldTable, int oldKey, int newTransposition, int newClef,
                 int newOctave, int16_t* newTable, int newKey)
{
    if (!stream || !oldTable || !newTable || oldClef < 0 || oldClef > 7 || newClef < 0 || newClef > 7)
        return;
    const int n = StreamItemLengthWithin(stream, length, offset);
    if (n <= 0 || StreamItemClassOf(stream[offset]) != ItemClassNote)
        return;
    uint8_t* note = stream + offset;
    const int heads = note[0] >> 3;
    // Only octave settings 1 to 4 shift the staff step, so larger values are passed on as none.
    const int spellOctave = newOctave >= 5 ? 0 : newOctave;
    for (int h = 0; h < heads; ++h) {
        // A head byte holds the staff position in its low five bits and the accidental code in the
        // top three.
        uint8_t& head = note[5 + h];
        const int p = head & 31;
        const int code = head >> 5;
        const int written = NaturalWrittenPitch(p, oldClef, oldOctave);
        int v;
        if (code != 0) {
            v = AlterationOfCode(code);
            // A written sign stays in force at this position for later heads, until the caller
            // rebuilds the table.
            oldTable[p] = int16_t(v);
        } else {
            v = oldTable[p];
        }
        // The test uses the written pitch, since oldKey is the written key. Notes of the scale are
        // respelled from the new key; the others keep a spelling derived from their own alteration
        // v.
        const bool inKey = IsPitchInKeyScale(written + v, v, oldKey);
        // With transposition -2, a written 62 without alteration sounds as 60; newTransposition is
        // then taken off to get the new written pitch.
        const int sounding = written + oldTransposition + v;
        int a, q;
        if (inKey) {
            a = KeyAccidentalOfPitch(sounding - newTransposition, newKey);
            q = SpelledStaffStep(sounding - newTransposition, newKey, newClef + 1, spellOctave);
        } else {
            a = ChooseTransposedAccidental(sounding, v, -newTransposition);
            q = TransposedStaffStep(sounding, v, -newTransposition, newClef + 1, spellOctave);
        }
        // The shown sign depends on what was in force before this head, so it must be worked out
        // before the next line updates the table.
        head = uint8_t((q & 31) | (ShownAccidental(a, newTable[q & 31]) << 5));
        newTable[q & 31] = int16_t(a);
    }
    // The stem direction is set only once all heads have their new positions.
    if (refit)
        SetBeamGroupStemDirection(stream, length, offset);
}

// An early return leaves the caller's arguments untouched. Otherwise the sentinels are resolved
// against the old context, then one walk rewrites the items while both contexts follow the clefs,
// keys and bar lines it meets.
void RepitchStaffFrom(int staff, int32_t startOffset, bool refit, bool rewriteKeys, int newTransposition,
                      int* newClefArg, int* newOctaveArg, int* newKeyArg, int* oldKeyArg, int* oldClefArg,
                      int* oldOctaveArg, PageData* pageData)
{
    if (staff < 0 || staff >= StreamSlotCount || StaffIsTab[staff])
        return;
    int newClef = newClefArg ? *newClefArg : PitchInForce;
    int newOctave = newOctaveArg ? *newOctaveArg : PitchInForce;
    int newKey = newKeyArg ? *newKeyArg : PitchInForce;
    if (newClef != PitchInForce && (newClef < 0 || newClef > 7))
        return;

    int oldKey, oldClef, oldOctave;
    GetPitchContextAt(staff, startOffset, &oldKey, &oldClef, &oldOctave, pageData);
    if (oldKeyArg)
        oldKey = *oldKeyArg;
    if (oldClefArg)
        oldClef = *oldClefArg;
    if (oldOctaveArg)
        oldOctave = *oldOctaveArg;

    const int instrument = InstrumentTransposition(staff, pageData);
    if (newTransposition == PitchInForce)
        newTransposition = instrument;
    if (newClef == PitchInForce)
        newClef = oldClef;
    if (newOctave == PitchInForce)
        newOctave = oldOctave;
    // Must be worked out before newKey is resolved, which overwrites the sentinel that asks for
    // rewriting.
    const bool rewrite = rewriteKeys || newKey == KeyInForceRewriting;
    if (newKey == PitchInForce || newKey == KeyInForceRewriting)
        newKey = oldKey;

    int16_t oldTable[RepitchTableSize], newTable[RepitchTableSize];
    // Captures by reference, so each call uses the keys and clefs as they stand then. Calling it
    // drops the accidentals gathered so far in both tables.
    auto rebuild = [&] {
        BuildTable(newTable, newKey, newClef);
        BuildTable(oldTable, oldKey, oldClef);
    };
    rebuild();

    const StaffStream s = StreamOf(staff, pageData);
    if (s.data) {
        for (int32_t at = startOffset < 0 ? 0 : startOffset; at < *s.length;) {
            const int n = StreamItemLengthWithin(s.data, *s.length, at);
            if (n <= 0)
                break;
            uint8_t* item = s.data + at;
            switch (StreamItemClassOf(item[0])) {
            case ItemClassClef:
                // A clef in the stream is left as it is and takes over in both contexts, so a new
                // clef passed by the caller holds only up to here.
                newClef = oldClef = ClefCodeOf(item);
                newOctave = oldOctave = ClefOctaveOf(item);
                rebuild();
                break;
            case ItemClassBarLine:
                rebuild();
                break;
            case ItemClassKeySignature: {
                const bool passedOver = item[0] & 0x80;
                const int w = KeyOf(item[0]);
                if (newTransposition == instrument || !rewrite) {
                    // This leaves the switch without a rebuild, so a passed-over signature changes
                    // neither the keys nor the accidentals in force.
                    if (passedOver)
                        break;
                    oldKey = newKey = w;
                } else {
                    if (passedOver && oldKey != 0)
                        break;
                    oldKey = w;
                    // The inner call turns the written key into the sounding one, the outer writes
                    // that for the new transposition. With instrument -2, new transposition 0 and
                    // w = 2, the inner gives 0 and the outer keeps it.
                    newKey = TransposeKeyCount(TransposeKeyCount(w, -instrument, true), -newTransposition, false);
                    const int magnitude = std::abs(newKey) & 7;
                    // Only the class bits survive from the old byte, so bit 7 is cleared and a
                    // rewritten signature is no longer passed over. A new key of 3 sets 0x38, one
                    // of -3 sets 0x30.
                    item[0] = uint8_t((item[0] & 7) | (newKey > 0 ? 8 : 0) | (magnitude << 4));
                }
                rebuild();
                break;
            }
            case ItemClassNote:
                RepitchNote(s.data, *s.length, at, refit, instrument, oldClef, oldOctave, oldTable, oldKey,
                            newTransposition, newClef, newOctave, newTable, newKey);
                break;
            default:
                break;
            }
            at += n;
        }
    }

    // Written back even when the staff has no stream, so the caller gets resolved values in place
    // of the sentinels.
    if (newClefArg)
        *newClefArg = newClef;
    if (newOctaveArg)
        *newOctaveArg = newOctave;
    if (newKeyArg)
        *newKeyArg = newKey;
    if (oldKeyArg)
        *oldKeyArg = oldKey;
    if (oldClefArg)
        *oldClefArg = oldClef;
    if (oldOctaveArg)
        *oldOctaveArg = oldOctave;
}
