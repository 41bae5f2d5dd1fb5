/*
 * Turns the handwriting results for a bar into the symbol records and note candidates that the
 * rest of the reading works on. The results come through a table of getters, any of which may be
 * unset: the counts are asked first, then each item by index. For symbols, a record is filled from
 * the item's box and the stave's lines, then given its code, and only then is the count raised.
 * AddHandwrittenSymbols covers clefs, keys, rests and barlines; time signatures and notes have
 * entry points of their own. Records already added stay when a later getter fails.
 */
#include "reading/interpretation/HandwritingRecords.h"

#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const HandwritingTallies& Tallies() { return HandwritingResults(); }

// When the getter is unset or fails, ok is false and the counts are reset to their defaults, so
// that nothing half filled is used.
HandBarCounts Counts(int32_t bar, int32_t n, bool* ok)
{
    HandBarCounts counts;
    *ok = Tallies().getBarSymbolCounts && Tallies().getBarSymbolCounts(bar, n, &counts);
    if (!*ok)
        counts = HandBarCounts{};
    return counts;
}

// Page row of line j at x: the line's height is relative to the stave's top. It is taken at x
// because a line need not be level across the page.
int32_t LineRow(const TStaveRecord* staves, int32_t n, int32_t j, int32_t x)
{
    return staves[n].top + GetStaffLineYRounded(staves, n, j, x);
}

// Distance between the first two lines at x, used as the stave's line spacing there.
int32_t GapAt(const TStaveRecord* staves, int32_t n, int32_t x)
{
    return GetStaffLineYRounded(staves, n, 1, x) - GetStaffLineYRounded(staves, n, 0, x);
}

// Kinds 0 to 7 map to 1 to 8, but 8 and 9 map to 10 and 11, leaving out 9. A kind beyond the table
// falls back to 2.
int32_t HandClefCode(uint8_t kind)
{
    static const int32_t codes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
    return kind < 10 ? codes[kind] : 2;
}

bool IsSmallGroup(int32_t kind) { return kind >= 16 && kind <= 20; }

// Digits of a value, most significant first; none for a negative value.
int32_t Digits(int32_t v, int32_t out[10])
{
    if (v < 0)
        return 0;
    int32_t n = 0;
    // The loop body runs before the test, so 0 yields the single digit 0. The digits of 12 come
    // out as 2, 1 and are reversed afterwards.
    do {
        out[n++] = v % 10;
        v /= 10;
    } while (v > 0 && n < 10);
    std::reverse(out, out + n);
    return n;
}

}  // namespace

// Fills slot `count` without checking for room or raising the count; both are the caller's part,
// as are code and value. Everything is measured at the box's left edge on stave n, while
// staffNumber is only stored.
void InitHandwrittenSymbolRecord(const TStaveRecord* staves, TRecognisedSymbol* symbols, int32_t count,
                                 const HandBox& box, int32_t confidence, int32_t staffNumber, int32_t n)
{
    TRecognisedSymbol& s = symbols[count];
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    const int32_t x = box.left;
    const int32_t gap = GapAt(staves, n, x);
    const int32_t lines = std::max<int32_t>(1, staves[n].lineCount);
    s.gap = int16_t(gap);
    s.refY = int16_t(LineRow(staves, n, 0, x));
    // Rows beyond the stave are extended by the line spacing, so that a box reaching past the
    // outer lines still gets steps. With five lines, a gap of 20 and the last line at 180,
    // position 6 lies at 180 + 2 * 20 = 220.
    StepsFromLinePositions(
        [&](int32_t j) {
            if (j < 0)
                return LineRow(staves, n, 0, x) + j * gap;
            if (j >= lines)
                return LineRow(staves, n, lines - 1, x) + (j - lines + 1) * gap;
            return LineRow(staves, n, j, x);
        },
        lines, box.top, box.bottom, &s.topStep, &s.bottomStep);
    s.similarity = int16_t(confidence);
    s.doubt = DoubtFromConfidence(confidence);
    s.xLeft = int16_t(box.left), s.xRight = int16_t(box.right);
    s.staffNumber = int16_t(staffNumber);
    s.prior = 100;
}

// A clef that finds the table full is dropped without notice, as the function returns nothing.
void AddHandwrittenSymbol(const HandClef& clef, const TStaveRecord* staves, TRecognisedSymbol* symbols,
                          int32_t* countInOut, int32_t staffNumber, int32_t n)
{
    if (*countInOut >= kMaxSymbolRecords)
        return;
    InitHandwrittenSymbolRecord(staves, symbols, *countInOut, clef.box, clef.confidence, staffNumber, n);
    symbols[*countInOut].code = uint16_t(HandClefCode(clef.kind));
    symbols[*countInOut].value = clef.value;
    ++*countInOut;
}

// Type 1 gives code 17 and type 2 gives 16. A type above 2 adds nothing.
void AddHandwrittenKeySignature(const HandKeySignature& key, const TStaveRecord* staves, TRecognisedSymbol* symbols,
                                int32_t* countInOut, int32_t staffNumber, int32_t n)
{
    if (*countInOut >= kMaxSymbolRecords || key.type > 2)
        return;
    InitHandwrittenSymbolRecord(staves, symbols, *countInOut, key.box, key.confidence, staffNumber, n);
    symbols[*countInOut].code = uint16_t(18 - key.type);
    symbols[*countInOut].value = key.count;
    ++*countInOut;
}

// The results are looked up by n, but the lines are measured on `stave`. A full table ends the
// loop and still answers true; false means that a getter was unset or failed.
bool AddHandwrittenRests(const TStaveRecord* staves, int32_t bar, int32_t n, TRecognisedSymbol* symbols,
                         int32_t* countInOut, int32_t staffNumber, int32_t stave)
{
    bool ok = false;
    HandBarCounts counts = Counts(bar, n, &ok);
    if (!ok)
        return false;
    for (int32_t i = 0; i < counts.rests && *countInOut < kMaxSymbolRecords; ++i) {
        HandRest rest;
        if (!Tallies().getRest || !Tallies().getRest(bar, n, i, &rest))
            return false;
        // A rest kind the table has no code for would make a record of code 0, which no record may hold.
        if (rest.type != 1 && rest.kind > 8)
            continue;
        int32_t index = *countInOut;
        InitHandwrittenSymbolRecord(staves, symbols, index, rest.box, rest.confidence, staffNumber, stave);
        // Type 1 has a code of its own, whatever the kind; other rests run from 64 to 72 for kinds
        // 0 to 8.
        symbols[index].code = uint16_t(rest.type == 1 ? 74 : 64 + rest.kind);
        symbols[index].value = rest.value;
        ++*countInOut;
        // The four mark kinds all attach the same code, 144, using the rest's own box.
        if (rest.markKind >= 1 && rest.markKind <= 4)
            AttachBoxMarkToSymbol(144, symbols, index, rest.box);
    }
    return true;
}

// The type decides first, and the style matters only for type 0. A null barline and any unlisted
// type or style give 48.
int32_t HandwrittenBarlineCode(const HandBarline* b)
{
    if (!b)
        return 48;
    switch (b->type) {
    case 1: return 51;
    case 2: return 50;
    case 3: return 52;
    case 0:
        switch (b->style) {
        case 2: return 54;
        case 3: return 48;
        case 4: return 55;
        case 5: return 57;
        default: return 48;
        }
    default: return 48;
    }
}

// Lets a type 0 barline whose third value is 2 become 51 when a matching one follows. Null entries
// and plain ones with neither 1 nor 2 are passed over; one with third value 1, or with another
// type or style, ends the search with the barline's own code. So null, 0, 2 gives 51, but 1, 2
// does not.
int32_t HandwrittenBarlineCodeInContext(const HandBarline* barline, const HandBarline* const* following,
                                        int32_t followingCount)
{
    int32_t code = HandwrittenBarlineCode(barline);
    if (!barline || barline->type != 0 || barline->third != 2)
        return code;
    for (int32_t i = 0; i < followingCount; ++i) {
        const HandBarline* b = following[i];
        if (!b)
            continue;
        if (b->type != 0 || b->style != 0 || b->third == 1)
            return code;
        if (b->third == 2)
            return 51;
    }
    return code;
}

// Adds one record for each stave of the system, found by walking outwards from n, which needs the
// staves of a system to stand together in the table. With n = 3, staves 2 to 4 in the system and
// staffNumber 7, the records get staves 6, 7 and 8. A full table answers false, with the earlier
// records kept.
bool AddHandwrittenBarline(const HandBarline& barline, const TStaveRecord* staves, int32_t count,
                           TRecognisedSymbol* symbols, int32_t* countInOut, int32_t staffNumber, int32_t n)
{
    int32_t first = n, last = n;
    while (first > 0 && staves[first - 1].system == staves[n].system)
        --first;
    while (last + 1 < count && staves[last + 1].system == staves[n].system)
        ++last;
    for (int32_t s = first; s <= last; ++s) {
        if (*countInOut >= kMaxSymbolRecords)
            return false;
        InitHandwrittenSymbolRecord(staves, symbols, *countInOut, barline.box, barline.confidence,
                                    staffNumber + (s - n), s);
        TRecognisedSymbol& r = symbols[*countInOut];
        r.code = uint16_t(HandwrittenBarlineCode(&barline));
        // Replaces the steps measured from the box, so the record has the same extent on each
        // stave however tall the drawn line is.
        r.topStep = 4, r.bottomStep = 12;
        ++*countInOut;
    }
    return true;
}

bool AddHandwrittenBarlines(const TStaveRecord* staves, int32_t count, int32_t bar, TRecognisedSymbol* symbols,
                            int32_t* countInOut, int32_t staffNumber, int32_t n)
{
    bool ok = false;
    HandBarCounts counts = Counts(bar, n, &ok);
    if (!ok)
        return false;
    for (int32_t i = 0; i < counts.barlines; ++i) {
        HandBarline b;
        if (!Tallies().getBarline || !Tallies().getBarline(bar, n, i, &b))
            return false;
        if (!AddHandwrittenBarline(b, staves, count, symbols, countInOut, staffNumber, n))
            return false;
    }
    return true;
}

// Forms 1 and 2 become one symbol record; other forms become one record per digit. 12/8 gives
// codes 33 and 34 at steps 4 to 8, then 40 at steps 8 to 12. The digits all share the item's box,
// so only their order in the table tells 12 from 21.
void AddHandwrittenTimeSignature(const HandTimeSignature& item, const TStaveRecord* staves,
                                 TRecognisedSymbol* symbols, int32_t* countInOut, int32_t staffNumber, int32_t n)
{
    if (item.form == 1 || item.form == 2) {
        if (*countInOut >= kMaxSymbolRecords)
            return;
        InitHandwrittenSymbolRecord(staves, symbols, *countInOut, item.box, item.confidence, staffNumber, n);
        symbols[*countInOut].code = item.form == 1 ? 42 : 43;
        symbols[*countInOut].topStep = 6, symbols[*countInOut].bottomStep = 10;
        ++*countInOut;
        return;
    }
    // A numerator and a denominator take at least one record each, so the digits are not begun
    // without two free places.
    if (*countInOut >= kMaxSymbolRecords - 1)
        return;
    int32_t digits[10];
    for (int32_t part = 0; part < 2; ++part) {
        int32_t d = Digits(part == 0 ? item.numerator : item.denominator, digits);
        for (int32_t i = 0; i < d && *countInOut < kSymbolRecordSlots; ++i) {
            InitHandwrittenSymbolRecord(staves, symbols, *countInOut, item.box, item.confidence, staffNumber, n);
            TRecognisedSymbol& r = symbols[*countInOut];
            r.code = uint16_t(32 + digits[i]);
            r.topStep = int16_t(part == 0 ? 4 : 8), r.bottomStep = int16_t(part == 0 ? 8 : 12);
            ++*countInOut;
        }
    }
}

bool AddHandwrittenTimeSignatures(const TStaveRecord* staves, int32_t bar, TRecognisedSymbol* symbols,
                                  int32_t* countInOut, int32_t staffNumber, int32_t n)
{
    bool ok = false;
    HandBarCounts counts = Counts(bar, n, &ok);
    if (!ok)
        return false;
    for (int32_t i = 0; i < counts.timeSignatures; ++i) {
        HandTimeSignature t;
        if (!Tallies().getTimeSignature || !Tallies().getTimeSignature(bar, n, i, &t))
            return false;
        AddHandwrittenTimeSignature(t, staves, symbols, countInOut, staffNumber, n);
    }
    return true;
}

// Answers false when any family failed, but still tries the others, so one missing getter does not
// lose the rest of the bar.
bool AddHandwrittenSymbols(const TStaveRecord* staves, int32_t count, TRecognisedSymbol* symbols,
                           int32_t* countInOut, int32_t staffNumber, int32_t n)
{
    const int32_t bar = kHandCurrentBar;
    bool ok = false;
    HandBarCounts counts = Counts(bar, n, &ok);
    if (!ok)
        return false;
    bool all = true;
    for (int32_t i = 0; i < counts.clefs; ++i) {
        HandClef clef;
        if (!Tallies().getClef || !Tallies().getClef(bar, n, i, &clef)) {
            all = false;
            break;
        }
        AddHandwrittenSymbol(clef, staves, symbols, countInOut, staffNumber, n);
    }
    for (int32_t i = 0; i < counts.keySignatures; ++i) {
        HandKeySignature key;
        if (!Tallies().getKeySignature || !Tallies().getKeySignature(bar, n, i, &key)) {
            all = false;
            break;
        }
        // Type 0 is filtered out here, because AddHandwrittenKeySignature would accept it and
        // write code 18.
        if (key.type == 1 || key.type == 2)
            AddHandwrittenKeySignature(key, staves, symbols, countInOut, staffNumber, n);
    }
    // The call stands before `&& all` so that it runs even after an earlier failure; the other way
    // round, it would be skipped.
    all = AddHandwrittenRests(staves, bar, n, symbols, countInOut, staffNumber, n) && all;
    all = AddHandwrittenBarlines(staves, count, bar, symbols, countInOut, staffNumber, n) && all;
    return all;
}

// Reads only the bar's first key signature. Without a match *out is left untouched, so the caller
// must set it beforehand.
void GetHandwrittenStaveHint(int32_t bar, int32_t n, int32_t* out)
{
    bool ok = false;
    HandBarCounts counts = Counts(bar, n, &ok);
    HandKeySignature k;
    if (!ok || counts.keySignatures <= 0 || !Tallies().getKeySignature || !Tallies().getKeySignature(bar, n, 0, &k))
        return;
    const uint8_t first = k.subKinds[0], second = k.subKinds[1];
    if (k.type == 1) {
        switch (first) {
        case 30: *out = 6; break;
        case 34: *out = 8; break;
        case 35: *out = 5; break;
        case 36: *out = 2; break;
        default: break;
        }
    } else if (k.type == 2) {
        // The second sub-kind is consulted only when the count is at least 2. For first = 33, a
        // count of 1 gives 6; with more, a second of 29 gives 8, 36 gives 6 and anything else 2.
        switch (first) {
        case 30: *out = 8; break;
        case 31: *out = k.count < 2 || second == 34 ? 5 : 8; break;
        case 32: *out = 2; break;
        case 33: *out = k.count < 2 ? 6 : second == 29 ? 8 : second == 36 ? 6 : 2; break;
        default: break;
        }
    }
}

// Accidentals 1 to 7 become mark codes 128 to 134; other values attach nothing.
void AttachHandwrittenAccidentalMark(const HandHead& head, TNoteCandidate* candidates, int32_t index)
{
    if (head.accidental >= 1 && head.accidental <= 7)
        AttachBoxMarkToCandidate(128 + head.accidental - 1, candidates, index, head.accidentalBox);
}

void ScanHandwrittenNoteTallies(int32_t bar, int32_t n)
{
    bool ok = false;
    HandBarCounts counts = Counts(bar, n, &ok);
    if (!ok)
        return;
    HandNoteGroup group;
    for (int32_t i = 0; i < counts.noteGroups && Tallies().getNoteGroup; ++i)
        Tallies().getNoteGroup(bar, n, i, &group);
    HandRest rest;
    for (int32_t i = 0; i < counts.rests && Tallies().getRest; ++i)
        Tallies().getRest(bar, n, i, &rest);
}

namespace {

// Tells whether a group is the same chord as the one before it, read twice: equal head count,
// value and stem, and each head at the same position and side with its left edge less than a third
// of a head further right. For a head 30 wide, an offset of 9 repeats and 10 does not. A group
// without heads never repeats.
bool RepeatsGroup(const HandNoteGroup& g, const HandNoteGroup& before)
{
    if (g.headCount == 0 || g.headCount != before.headCount || g.valueCode != before.valueCode ||
        g.stemDirection != before.stemDirection)
        return false;
    for (int32_t h = 0; h < std::min(g.headCount, kHandGroupHeads); ++h) {
        const HandHead& a = g.heads[h];
        const HandHead& b = before.heads[h];
        int32_t width = b.box.right - b.box.left;
        if (!(a.box.left - b.box.left < width / 3.0) || a.position != b.position || a.side != b.side)
            return false;
    }
    return true;
}

// Slots 0 and 1 serve stem direction 1, slots 2 and 3 the other, with the group's box standing for
// the stem. The length is in line spacings: head top 300, box top 230 and a gap of 20 give 3.5,
// rounded to 4. A gap of zero or less leaves the slots as they were, which also avoids the
// division.
void FillHandStemSlot(TNoteCandidate& c, const HandNoteGroup& g, const HandHead& head, int32_t gap)
{
    if (gap <= 0)
        return;
    const int32_t u = Interpretation().StaffUnit;
    const HandBox& stem = g.box;
    const HandBox& h = head.box;
    int32_t slot, length, reach;
    if (g.stemDirection == 1) {
        length = RoundHalfAwayFromZero(double(h.top - stem.top) / gap);
        if (head.side == 3)
            slot = 1, reach = h.right + 4 * u - stem.right;
        else
            slot = 0, reach = 4 * u + stem.left - h.left;
    } else {
        length = RoundHalfAwayFromZero(double(stem.bottom - h.bottom) / gap);
        if (head.side == 2)
            slot = 2, reach = 4 * u + stem.left - h.left;
        else
            slot = 3, reach = h.right + 4 * u - stem.right;
    }
    // A box that ends inside the head would give a negative length, which becomes 0.
    c.stemLength[slot] = int16_t(std::clamp(length, 0, 0x7fff));
    c.stemOffset[slot] = int16_t(reach);
}

bool StaveInSystem(const TStaveRecord* staves, int32_t staveCount, int32_t n, int32_t offset)
{
    int32_t t = n + offset;
    return t >= 0 && t < staveCount && staves[t].system == staves[n].system;
}

}  // namespace

// Answers true in every case: without counts it adds nothing, and a failing getter ends the list
// while the groups already fetched are still used.
bool AddHandwrittenNoteCandidates(const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
                                  int32_t* countInOut, int32_t staffNumber, int32_t n)
{
    bool ok = false;
    HandBarCounts counts = Counts(kHandCurrentBar, n, &ok);
    std::vector<HandNoteGroup> groups;
    for (int32_t i = 0; ok && i < counts.noteGroups && Tallies().getNoteGroup; ++i) {
        HandNoteGroup g;
        if (!Tallies().getNoteGroup(kHandCurrentBar, n, i, &g))
            break;
        // Keeps the later loops over the heads within the group's fixed array.
        g.headCount = std::clamp(g.headCount, 0, kHandGroupHeads);
        groups.push_back(g);
    }
    // Sorts by left edge, so that a doubled reading lands next to its twin for RepeatsGroup. Only
    // strictly greater neighbours swap, so groups with equal edges keep their order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 0; i + 1 < groups.size(); ++i)
            if (groups[i].leftX > groups[i + 1].leftX) {
                std::swap(groups[i], groups[i + 1]);
                swapped = true;
            }
    }
    SetStaffScaleMetrics(staves, n);
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const HandNoteGroup& g = groups[gi];
        // The comparison is with the direct predecessor, even if that one was itself skipped, so a
        // chain of repeats leaves just its first group.
        if (gi > 0 && RepeatsGroup(g, groups[gi - 1]))
            continue;
        if (IsSmallGroup(g.kind) && !ReadOptions().readSmallNotes)
            continue;
        for (int32_t h = 0; h < g.headCount && *countInOut < kMaxNoteCandidates; ++h) {
            const HandHead& head = g.heads[h];
            // Taken before the append, so that it names the new candidate when marks are attached
            // below.
            int32_t index = *countInOut;
            TNoteCandidate* c = AppendNoteCandidate(candidates, countInOut);
            c->confidence = int16_t(g.confidence);
            c->doubt = DoubtFromConfidence(g.confidence);
            c->left = int16_t(head.box.left), c->right = int16_t(head.box.right);
            c->top = int16_t(head.box.top), c->bottom = int16_t(head.box.bottom);
            // Shifts the position by 16 and holds it between 1 and 31: 24 becomes 8, 10 becomes 1,
            // and 47 or more becomes 31.
            c->position = int16_t(std::max(1, head.position < 47 ? head.position - 16 : 31));
            c->headCode = g.valueCode;
            c->dotCount = int16_t(g.dotCount);
            c->staffNumber = int16_t(staffNumber);
            c->source = kSourceEngine;
            int32_t gap = GapAt(staves, n, head.box.left);
            c->topLineY = int16_t(LineRow(staves, n, 0, head.box.left));
            c->spaceHeight = int16_t(gap);
            c->isSmallHead = c->wasSmallHead = uint8_t(IsSmallGroup(g.kind));
            c->entryKind = uint8_t(g.kind == 3 || g.kind == 19 ? kEntryHandwrittenGroup : kEntryOrdinary);
            c->staffOffset = head.staveOffset;
            // One above the group's index, so that 0 can mean no group. Heads of one chord share
            // it, and skipped groups leave gaps in the numbering.
            c->handGroup = int16_t(g.valueCode <= 6 ? gi + 1 : 0);
            c->stemDown = uint8_t(g.stemDirection == 0);
            c->stemOnRight = uint8_t(head.side == 3);
            FillHandStemSlot(*c, g, head, gap);
            c->valueByBeams = uint8_t(g.beam == 1);
            c->valueBySecondCount = uint8_t(g.flag == 3);
            // This runs for each head, so every head of a chord gets the group's marks, all with
            // the group's box.
            if (ReadOptions().readArticulation) {
                int32_t kindCode = g.marksKind == 1 ? 144 : g.marksKind == 5 ? 149 : g.marksKind == 6 ? 150 : 0;
                if (kindCode)
                    AttachBoxMarkToCandidate(kindCode, candidates, index, g.box);
                // The kinds are single bits but are compared as whole values, so an item matches
                // at most one row.
                static const struct { uint8_t kind; int32_t code; } items[] = {
                    {1, 152}, {2, 153}, {4, 155}, {8, 156}, {16, 157}, {32, 158}, {64, 159}};
                for (int32_t m = 0; m < std::clamp(g.markItemCount, 0, kHandGroupMarkItems); ++m)
                    for (const auto& it : items)
                        if (g.markItems[m] == it.kind)
                            AttachBoxMarkToCandidate(it.code, candidates, index, g.box);
            }
            AttachHandwrittenAccidentalMark(head, candidates, index);
            // A head drawn on another stave of the system (a beam group crossing the staves) is read
            // on the stave it is drawn on, as printed heads are: its clef and key give its pitch, its
            // part holds it, and the group's own stave gets no rest for it.
            const int32_t target = n + head.staveOffset;
            // The stave number now includes the offset, so staffOffset returns to 0 and is not
            // counted twice. The top line and spacing are measured again on the target stave,
            // while the stem slots keep the lengths taken with the group's own spacing.
            if (head.staveOffset != 0 && StaveInSystem(staves, staveCount, n, head.staveOffset)) {
                c->staffNumber = int16_t(staffNumber + head.staveOffset);
                c->staffOffset = 0;
                c->topLineY = int16_t(LineRow(staves, target, 0, head.box.left));
                c->spaceHeight = int16_t(GapAt(staves, target, head.box.left));
            }
        }
    }
    return true;
}
