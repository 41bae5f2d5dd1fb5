// What a multi-bar rest sign has been misread into, a handwritten bar made whole, and a handwritten
// key moved to the instrument of another staff.
#include "reading/interpretation/MultiBarRests.h"

#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/HandwritingRecords.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"

#include "score/InstrumentDictionary.h"
#include "score/Repitch.h"

#include <algorithm>
#include <cstdlib>

// Works in place on both lists and writes the reduced counts back through the pointers. For each
// symbol of code 74 it takes out a single note or a single code 69 symbol lying wholly within the
// sign's x range on the same staff.
void CleanUpMultiBarRests(TNoteCandidate* notes, int32_t* noteCount, TRecognisedSymbol* symbols,
                          int32_t* symbolCount)
{
    if (!notes || !noteCount || !symbols || !symbolCount)
        return;
    for (int32_t r = 0; r < *symbolCount; ++r) {
        if (symbols[r].code != 74)
            continue;
        const TRecognisedSymbol R = symbols[r];
        // Each search stops at its second find, because only the difference between none, one and
        // several matters below.
        int32_t note = -1, rest = -1, notesFound = 0, restsFound = 0;
        for (int32_t k = 0; k < *noteCount && notesFound < 2; ++k)
            if (notes[k].staffNumber == R.staffNumber && notes[k].headCode > 4 && notes[k].left >= R.xLeft &&
                notes[k].right <= R.xRight)
                note = k, ++notesFound;
        for (int32_t k = 0; k < *symbolCount && restsFound < 2; ++k)
            if (symbols[k].staffNumber == R.staffNumber && symbols[k].code == 69 && symbols[k].xLeft >= R.xLeft &&
                symbols[k].xRight <= R.xRight)
                rest = k, ++restsFound;
        // The sum must be exactly one: a lone note or a lone code 69 goes, while one of each, or
        // two of a kind, stay as real content.
        if (notesFound + restsFound == 1) {
            if (rest >= 0)
                *symbolCount = removeSymbolRecord(symbols, *symbolCount, rest);
            else
                RemoveNoteCandidate(notes, noteCount, note);
        }
        // The symbol now at R's place: a four-bar sign before another sign has the open heads read
        // between them.
        if (r + 1 < *symbolCount && symbols[r].code == 73 &&
            (symbols[r + 1].code == 72 || symbols[r + 1].code == 73)) {
            const TRecognisedSymbol& four = symbols[r];
            const TRecognisedSymbol& next = symbols[r + 1];
            // k advances only when the note stays, since after a removal the next note stands at
            // the same index.
            for (int32_t k = 0; k < *noteCount;) {
                const TNoteCandidate& c = notes[k];
                // The head must bridge the gap: its box reaches from before the four's right edge
                // to beyond the next sign's left edge. With the four ending at 200 and the next
                // starting at 206, a head at 196 to 210 goes, one at 202 to 210 stays.
                if (c.staffNumber == four.staffNumber && c.headCode == 7 && c.right >= four.xRight &&
                    c.left < four.xRight && next.xLeft >= c.left && next.xLeft < c.right && c.position >= 13 &&
                    c.position <= 15)
                    RemoveNoteCandidate(notes, noteCount, k);
                else
                    ++k;
            }
        }
    }
}

namespace {

bool IsKeyCode(int32_t c) { return c >= 16 && c <= 18; }

// Both comparisons are strict, so boxes that merely touch at an edge do not overlap.
bool KeyOverlaps(const TRecognisedSymbol* symbols, int32_t count, int32_t staff, int32_t left, int32_t right)
{
    for (int32_t i = 0; i < count; ++i)
        if (symbols[i].staffNumber == staff && IsKeyCode(symbols[i].code) && symbols[i].xLeft < right &&
            left < symbols[i].xRight)
            return true;
    return false;
}

void CopyKeys(TRecognisedSymbol* symbols, int32_t* count, int32_t fromStaff, int32_t toStaff)
{
    // The end is fixed before anything is appended, so the copies are not themselves visited. The
    // overlap test uses the live count instead, so a copy just made blocks a second one over the
    // same columns.
    const int32_t end = *count;
    for (int32_t i = 0; i < end; ++i) {
        const TRecognisedSymbol k = symbols[i];
        if (k.staffNumber != fromStaff || !IsKeyCode(k.code) || KeyOverlaps(symbols, *count, toStaff, k.xLeft, k.xRight))
            continue;
        TRecognisedSymbol* copy = AppendSymbolRecord(symbols, count);
        if (!copy)
            return;
        *copy = k;
        copy->staffNumber = int16_t(toStaff);
    }
}

}  // namespace

// The steps build on each other: keys go in first so that they count as content on the left, then
// rests fill the empty staves, and only then is the last symbol sought for the closing sign. A
// null key skips the key steps, and null notes leave only symbols to fill a staff.
void CompleteHandwrittenBar(TRecognisedSymbol* symbols, int32_t* symbolCount, const TStaveRecord* staves,
                            int32_t first, int32_t end, const TNoteCandidate* notes, int32_t noteCount,
                            const HandKeySignature* handwrittenKey, bool addRests, int32_t barEnd)
{
    if (!symbols || !symbolCount || !staves || first < 0 || end <= first)
        return;
    auto staffOf = [&](int32_t n) { return staves[n].systemIndex - 1; };
    if (handwrittenKey && end == 2 && first == 0) {
        // Copying both ways gives the two staves the same keys; the second call does not send the
        // first one's copies back, as they overlap their sources.
        CopyKeys(symbols, symbolCount, staffOf(0), staffOf(1));
        CopyKeys(symbols, symbolCount, staffOf(1), staffOf(0));
    }
    auto group = [&](int32_t n) { return n < end && staves[n].system == staves[first].system; };
    if (handwrittenKey && handwrittenKey->count != 0)
        for (int32_t n = first; group(n); ++n)
            if (!KeyOverlaps(symbols, *symbolCount, staffOf(n), handwrittenKey->box.left, handwrittenKey->box.right))
                AddHandwrittenKeySignature(*handwrittenKey, staves, symbols, symbolCount, staffOf(n), n);
    // H is the right limit of the free space: the left edge of the leftmost listed sign that ends
    // beyond three quarters of the bar, or barEnd if there is none. With barEnd 400, a sign at 380
    // to 384 gives 380, and one ending at 300 is ignored.
    int32_t H = barEnd;
    for (int32_t i = 0; i < *symbolCount; ++i) {
        const int32_t c = symbols[i].code;
        if (((c >= 1 && c <= 15) || (c >= 48 && c <= 56) || (c >= 80 && c <= 87)) && symbols[i].xRight > (3 * barEnd) / 4)
            H = std::min<int32_t>(H, symbols[i].xLeft);
    }
    // G is the left limit, the furthest right edge of symbols on any staff that start before H.
    // One code 57 symbol anywhere stops the filling with rests.
    int32_t G = 0;
    bool codaGap = false;
    for (int32_t i = 0; i < *symbolCount; ++i) {
        if (symbols[i].xLeft < H)
            G = std::max<int32_t>(G, symbols[i].xRight);
        codaGap = codaGap || symbols[i].code == 57;
    }
    if (addRests && !codaGap)
        for (int32_t n = first; group(n); ++n) {
            const int32_t staff = staffOf(n);
            bool filled = false;
            for (int32_t k = 0; notes && k < noteCount && !filled; ++k)
                filled = Counts(notes[k]) && notes[k].staffNumber == staff;
            for (int32_t i = 0; i < *symbolCount && !filled; ++i)
                filled = symbols[i].staffNumber == staff && symbols[i].code >= 64 && symbols[i].code <= 74;
            if (filled)
                continue;
            TRecognisedSymbol* r = AppendSymbolRecord(symbols, symbolCount);
            if (!r)
                break;
            r->code = 74;
            r->value = 1;
            // The rest is centred in the free space and two units wide: G 100 and H 380 give 239
            // to 241.
            r->xLeft = int16_t((G + H) / 2 - 1);
            r->xRight = int16_t((G + H) / 2 + 1);
            r->topStep = 4;
            r->bottomStep = int16_t(2 * staves[n].lineCount + 2);
            r->staffNumber = int16_t(staff);
            r->fromRestCandidate = 1;
        }
    int32_t last = -1;
    for (int32_t i = 0; i < *symbolCount; ++i)
        if (last < 0 || symbols[i].xLeft > symbols[last].xLeft)
            last = i;
    if (last >= 0) {
        const int32_t c = symbols[last].code;
        // A bar whose rightmost symbol has one of these codes gets no closing sign.
        if ((c >= 16 && c <= 18) || (c >= 32 && c <= 43) || (c >= 48 && c <= 57))
            return;
    }
    // Taken once before the loop, so the signs appended there do not push one another right.
    // Without symbols the very low value lets the stave's own right edge win.
    const int32_t lastRight = last >= 0 ? symbols[last].xRight : -0x10000;
    for (int32_t n = first; group(n); ++n) {
        SetStaffScaleMetrics(staves, n);
        TRecognisedSymbol* r = AppendSymbolRecord(symbols, symbolCount);
        if (!r)
            return;
        // A stave ending at 1000, a last symbol ending at 990 and a StaffUnit of 20 put the sign
        // at 1010.
        const int32_t left = std::max<int32_t>(staves[n].right, lastRight + Interpretation().StaffUnit);
        r->code = 48;
        r->xLeft = int16_t(left);
        r->xRight = int16_t(left + 2);
        r->topStep = 4;
        r->bottomStep = int16_t(2 * staves[n].lineCount + 2);
        r->staffNumber = int16_t(staffOf(n));
    }
}

void TransposeHandwrittenKey(HandKeySignature* key, int32_t staffA, int32_t staffB, const TCHAR* instrumentA,
                             const TCHAR* instrumentB)
{
    if (!key || staffA == staffB)
        return;
    int8_t tA = 0, tB = 0;
    if (instrumentA)
        LookupInstrument(instrumentA, &tA, -1, nullptr, nullptr, nullptr);
    if (instrumentB)
        LookupInstrument(instrumentB, &tB, -1, nullptr, nullptr, nullptr);
    // Shifts a whole number of octaves apart leave the key as it is, for example 0 and -12. An
    // instrument passed as null counts as 0.
    if (tA == tB || (tA - tB) % 12 == 0)
        return;
    // The count is signed for the arithmetic, type 1 positive and other types negative, then split
    // again below: type 2 with count 3 enters as -3, and a result of 2 is stored as type 1, count
    // 2.
    int k = key->type == 1 ? key->count : -int(key->count);
    if (tA != 0)
        k = TransposeKeyCount(k, tA, false);
    if (tB != 0)
        k = TransposeKeyCount(k, tB, true);
    key->type = uint8_t(k == 0 ? 0 : k > 0 ? 1 : 2);
    key->count = uint8_t(std::abs(k));
}
