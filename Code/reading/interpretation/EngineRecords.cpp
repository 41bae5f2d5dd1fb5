/*
 * Turns what the engine found on a stave into note candidates and symbol records, and answers
 * where on the page engine objects stand. The two adders go through a stave's bars, translate
 * kinds into codes and copy box, confidence and marks into the next free record; after the heads
 * of a bar come the time holds of beam groups that cross staves. The queries rest on
 * WalkEngineObjects, which alone decides which boxes count and in what order. While an
 * EngineObjectIndexScope lives, box queries are answered from walks cached per thread instead of
 * from a new walk each time.
 */
#include "reading/interpretation/EngineRecords.h"

#include "reading/interpretation/EngineResultView.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

int32_t GapOf(const EngineResultView& view, int32_t engineStave)
{
    // The interline is in 1024ths of a pixel and is rounded to the nearest: 20992, or 20.5 pixels,
    // gives 21.
    return (view.StaveInterline(engineStave) + 512) >> 10;
}

// Row of line position j of an engine stave at column x; positions outside the stave continue at
// one line gap per position.
int32_t EngineLinePositionY(const EngineResultView& view, int32_t stave, int32_t lines, int32_t j, int32_t x)
{
    // With five lines and a gap of 20, position 6 lies two gaps, 40 rows, below the last line, and
    // position -1 lies 20 rows above the first.
    int32_t gap = GapOf(view, stave);
    lines = std::clamp(lines, 1, 6);
    if (j < 0)
        return view.StaveLineY(stave, 0, x) + j * gap;
    if (j >= lines)
        return view.StaveLineY(stave, lines - 1, x) + (j - lines + 1) * gap;
    return view.StaveLineY(stave, j, x);
}

bool SystemHasStave(const EngineResultView& view, int32_t system, int32_t k)
{
    // The system is checked first, so that its stave count is asked only for a system that exists.
    return system >= 0 && system < view.SystemCount() && k >= 0 && k < view.StaveCount(system);
}

// Confidence 100 gives -5, 92 gives 3, and everything from 90 down gives 5.
int16_t MarkDoubt(int32_t confidence) { return int16_t(std::min(95 - confidence, 5)); }

TAttachedMark MarkFromEngine(int32_t code, EngineKey object, int16_t staffNumber)
{
    // The object may be kNoEngineKey, when a chord has more mark flags than keys; box and
    // confidence are then whatever the view answers for that key.
    const EngineResultView& view = EngineResults();
    EngineBox b = view.ObjectBox(object);
    TAttachedMark m{};
    m.left = int16_t(b.x0), m.right = int16_t(b.x1), m.top = int16_t(b.y0), m.bottom = int16_t(b.y1);
    m.code = int16_t(code);
    m.doubt = MarkDoubt(view.ObjectConfidence(object));
    m.staffNumber = staffNumber;
    m.certainty = 100;
    return m;
}

TAttachedMark MarkFromBox(int32_t code, const HandBox& box, int16_t staffNumber)
{
    TAttachedMark m{};
    m.left = int16_t(box.left), m.right = int16_t(box.right), m.top = int16_t(box.top), m.bottom = int16_t(box.bottom);
    m.code = int16_t(code);
    // The same doubt an engine mark gets at confidence 100.
    m.doubt = -5;
    m.staffNumber = staffNumber;
    m.certainty = 100;
    return m;
}

int32_t HeadValueCode(uint8_t kind)
{
    // Small heads, kind 4, share the code of kind 3; kinds from 5 on give 0.
    static const int32_t codes[5] = {8, 7, 6, 5, 5};
    return kind < 5 ? codes[kind] : 0;
}

// Chords ordered by the left x of their first head (a chord without heads counts as x 0).
void SortChordsByHeadX(EngineChord* chords, int32_t n, const EngineResultView& view)
{
    auto x = [&](const EngineChord& c) { return c.headCount > 0 ? view.ObjectBox(c.heads[0].object).x0 : 0; };
    // Only a strictly greater x swaps two neighbours, so chords with equal x keep the engine's
    // order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int32_t i = 0; i + 1 < n; ++i)
            if (x(chords[i]) > x(chords[i + 1])) {
                std::swap(chords[i], chords[i + 1]);
                swapped = true;
            }
    }
}

void FillStemSlot(TNoteCandidate& c, const EngineChord& chord, int32_t gap)
{
    // Needs the head's box, stemDown and stemOnRight already set in the candidate. Without a stem
    // or a usable gap the slots stay as they were.
    if (!chord.hasStem || gap <= 0)
        return;
    int32_t unit = Interpretation().StaffUnit;
    int32_t slot = (c.stemDown ? 2 : 0) + (c.stemOnRight ? 1 : 0);
    // Counted in staff spaces from the edge of the head on the stem's side: a head top at 100, a
    // stem top at 40 and a gap of 20 give 3. A stem that ends inside the head comes out negative
    // and is stored as 0.
    int32_t length = c.stemDown ? RoundHalfAwayFromZero(double(chord.stemBottomY - c.bottom) / gap)
                                : RoundHalfAwayFromZero(double(c.top - chord.stemTopY) / gap);
    int32_t stemX = c.stemDown ? chord.stemBottomX : chord.stemTopX;
    // The stem's distance inward from the head's edge on its side, plus four units. With unit 2, a
    // right edge at 120 and the stem at 119 the offset is 9.
    int32_t reach = c.stemOnRight ? c.right + 4 * unit - stemX : 4 * unit + stemX - c.left;
    c.stemLength[slot] = int16_t(std::clamp(length, 0, 0x7fff));
    c.stemOffset[slot] = int16_t(reach);
}

void ValueFromFlagsAndBeams(TNoteCandidate& c, const EngineChord& chord)
{
    if (c.headCode != kHeadBlack)
        return;
    // The word and its two bytes are kept in step here: the low byte is the value by beams, the
    // high byte the second count.
    auto setWord = [&](uint16_t word) {
        c.flagBeamWord = word;
        c.valueByBeams = uint8_t(word & 0xff);
        c.valueBySecondCount = uint8_t(word >> 8);
    };
    // Flags are looked at before beams, and a chord with flags ignores its beam counts. Each flag
    // takes one off the code 5: two flags give 3, and more than five stay at 0.
    if (chord.flagCount > 0) {
        c.headCode = std::max(0, 5 - chord.flagCount);
        setWord(0x100);
        return;
    }
    int32_t a = chord.beamsLeft, b = chord.beamsRight;
    if (a <= 0 && b <= 0)
        return;
    // The side with more beams gives the value, so one beam on the left and two on the right give
    // code 3. The word tells the sides apart: 0x101 when the right has more, 0x001 when the left
    // has more or both are equal.
    if (b > a) {
        c.headCode = std::max(0, 5 - b);
        setWord(0x101);
    } else {
        c.headCode = std::max(0, 5 - a);
        setWord(0x001);
    }
}

constexpr int32_t kHeadMarkCodes[8] = {152, 149, 153, 150, 0, 144, 156, 157};   // byte 5 is not used for heads
// All three tables give mark codes: the first two are indexed by a chord's mark flag, the third by
// the head's accidental, and 0 means no mark. The rest codes must stay within 144 to 159, since
// AttachEngineMarkToSymbol refuses others.
constexpr int32_t kRestMarkCodes[8] = {152, 149, 153, 150, 155, 144, 156, 157};
constexpr int32_t kAccidentalMarkCodes[8] = {0, 129, 130, 128, 131, 132, 133, 134};

// The stave offset every head of a chord is drawn at, or INT32_MIN when they differ or it has none.
int32_t DrawnStaveOffset(const EngineChord& chord)
{
    if (chord.headCount <= 0)
        return INT32_MIN;
    for (int32_t h = 1; h < chord.headCount; ++h)
        if (chord.heads[h].staveOffset != chord.heads[0].staveOffset)
            return INT32_MIN;
    return chord.heads[0].staveOffset;
}

// Whether two chords of a beam group stand in one column: a stem that two beams share, the group two
// voices rather than one.
bool GroupHasTwoVoices(const EngineChord* chords, int32_t chordCount, int32_t group)
{
    const EngineResultView& view = EngineResults();
    for (int32_t i = 0; i < chordCount; ++i)
        for (int32_t j = i + 1; j < chordCount; ++j) {
            if (chords[i].beamGroup != group || chords[j].beamGroup != group || chords[i].headCount <= 0 ||
                chords[j].headCount <= 0)
                continue;
            const EngineBox a = view.ObjectBox(chords[i].heads[0].object);
            const EngineBox b = view.ObjectBox(chords[j].heads[0].object);
            // The boxes' right edges are exclusive: heads at 100 to 120 and 115 to 135 share a
            // column, while 100 to 120 and 120 to 140 only touch.
            if (a.x0 < b.x1 && b.x0 < a.x1)
                return true;
        }
    return false;
}

// A beam group whose heads are drawn on two staves is one voice in time: its heads drawn on the other
// stave go to that stave, and each stave the group touches keeps the time of every note of the group
// drawn on the other stave as a rest written invisible where the note stands, so that its own notes
// of the group, before and after them, keep their places in the bar. The rest is certain: the rhythm
// passes keep it. It takes the note's value without dots: the engine counts a dot by the head, which
// a stem of another voice may share; the dots the note is read with on the page are given to the
// hold once they are read (GiveTimeHoldsTheirNotesDots).
void AddCrossStaffTimeHolds(const TStaveRecord* staves, int32_t staveCount, int32_t n, int32_t staffNumber,
                            const EngineChord* chords, int32_t chordCount, const int32_t* firstCandidate,
                            TNoteCandidate* candidates, int32_t* countInOut)
{
    const EngineResultView& view = EngineResults();
    // The stave offset a chord's heads are read at: where they are drawn, unless that stave is not in
    // the system, when they stay on the chord's own.
    const auto readAt = [&](const EngineChord& chord) {
        // The same fallback as for the heads in AddEngineNoteCandidates; the two must agree, or a
        // hold would be written for a stave the notes were not moved to.
        const int32_t drawn = DrawnStaveOffset(chord);
        const int32_t target = n + drawn;
        if (drawn == INT32_MIN || drawn == 0 ||
            (target >= 0 && target < staveCount && staves[target].system == staves[n].system))
            return drawn;
        return int32_t(0);
    };
    for (int32_t ci = 0; ci < chordCount; ++ci) {
        const int32_t own = readAt(chords[ci]);
        // Left out are chords outside a beam group, chords whose heads are drawn on different
        // staves, and chords whose first head gave no candidate to copy.
        if (chords[ci].beamGroup < 0 || own == INT32_MIN || firstCandidate[ci] < 0)
            continue;
        // Asked once a hold is due: most groups stay on one stave and never need the answer.
        int twoVoices = -1;
        // The stave offsets that already have a hold for this chord, so that several chords of the
        // group on the same other stave lead to one hold and not to one each.
        int32_t held[2] = {INT32_MIN, INT32_MIN};
        for (int32_t cj = 0; cj < chordCount; ++cj) {
            const int32_t other = readAt(chords[cj]);
            if (cj == ci || chords[cj].beamGroup != chords[ci].beamGroup || other == INT32_MIN || other == own ||
                other == held[0] || other == held[1] || firstCandidate[cj] < 0)
                continue;
            // This index is within the system, because readAt answers 0 for any stave that is not.
            const int32_t target = n + other;
            if (*countInOut >= kMaxNoteCandidates)
                continue;
            if (twoVoices < 0)
                twoVoices = GroupHasTwoVoices(chords, chordCount, chords[ci].beamGroup) ? 1 : 0;
            // A group of two voices gets no holds.
            if (twoVoices)
                break;
            (held[0] == INT32_MIN ? held[0] : held[1]) = other;
            TNoteCandidate* hold = AppendNoteCandidate(candidates, countInOut);
            if (!hold)
                return;
            *hold = candidates[firstCandidate[ci]];
            // The copy brings the note's columns, value and stem. What follows moves it to the
            // other stave: for a chord read on staff 1 whose group also has notes at offset 1, the
            // hold goes to staff 2 at the chord's own x, with the line row and gap of that stave.
            hold->staffNumber = int16_t(staffNumber + other);
            hold->staffOffset = 0;
            hold->markCount = 0;
            hold->dotCount = 0;
            hold->confidence = 100;
            hold->entryKind = kEntryTimeToHold;
            hold->topLineY = int16_t(view.StaveLineY(target, 0, hold->left));
            hold->spaceHeight = int16_t(GapOf(view, target));
        }
    }
}

}  // namespace

bool AttachEngineMarkToCandidate(int32_t code, TNoteCandidate* candidates, int32_t index, uint64_t object)
{
    TNoteCandidate& c = candidates[index];
    return AddAttachedMark(c.marks, &c.markCount, MarkFromEngine(code, object, c.staffNumber));
}

bool AttachEngineMarkToSymbol(int32_t code, TRecognisedSymbol* symbols, int32_t index, const EngineChord& chord)
{
    TRecognisedSymbol& s = symbols[index];
    // Marks outside this range are refused, and so is a record whose count is out of bounds,
    // before that count is used to choose a key.
    if (code < 144 || code > 159 || s.markCount < 0 || s.markCount >= kMaxAttachedMarks)
        return false;
    // The i-th mark of a record takes the chord's i-th mark key.
    EngineKey key = s.markCount < std::min(chord.markKeyCount, kEngineChordMarkKeys) ? chord.markKeys[s.markCount]
                                                                                    : kNoEngineKey;
    return AddAttachedMark(s.marks, &s.markCount, MarkFromEngine(code, key, s.staffNumber));
}

bool AttachBoxMarkToSymbol(int32_t code, TRecognisedSymbol* symbols, int32_t index, const HandBox& box)
{
    TRecognisedSymbol& s = symbols[index];
    return AddAttachedMark(s.marks, &s.markCount, MarkFromBox(code, box, s.staffNumber));
}

bool AttachBoxMarkToCandidate(int32_t code, TNoteCandidate* candidates, int32_t index, const HandBox& box)
{
    TNoteCandidate& c = candidates[index];
    return AddAttachedMark(c.marks, &c.markCount, MarkFromBox(code, box, c.staffNumber));
}

// Three indexes name the stave: staveInSystem asks the engine for bars, n is its place among all
// stave records and serves the geometry, and staffNumber is what the records carry. False means
// that the engine has no such stave; a full candidate list still answers true.
bool AddEngineNoteCandidates(const TStaveRecord* staves, int32_t staveInSystem, int32_t staveCount,
                             TNoteCandidate* candidates, int32_t* countInOut, int32_t staffNumber, int32_t n)
{
    const EngineResultView& view = EngineResults();
    int32_t system = staves[n].system;
    if (!SystemHasStave(view, system, staveInSystem))
        return false;
    int32_t lines = staves[n].lineCount;
    // Staves of two and three lines have their steps moved, so that a head's position fits the
    // step numbering of the records.
    int32_t positionShift = lines == 2 ? 1 : lines == 3 ? -2 : 0;
    int32_t gap = GapOf(view, n);
    static thread_local EngineChord chords[kEngineBarChords];
    for (int32_t bar = 0; bar < view.BarCount(system, staveInSystem); ++bar) {
        int32_t chordCount = view.BarChords(system, staveInSystem, bar, chords, kEngineBarChords);
        // The sort must come before firstCandidate is filled, since that array is read by chord
        // index in AddCrossStaffTimeHolds.
        SortChordsByHeadX(chords, chordCount, view);
        int32_t firstCandidate[kEngineBarChords];
        for (int32_t ci = 0; ci < chordCount; ++ci) {
            const EngineChord& chord = chords[ci];
            firstCandidate[ci] = -1;
            for (int32_t h = 0; h < chord.headCount && *countInOut < kMaxNoteCandidates; ++h) {
                const EngineHead& head = chord.heads[h];
                // Kinds from 5 on are not heads; AddEngineStaveSymbols reads them as rests. Small
                // heads are taken only when the options ask for them.
                if (head.kind >= 5 || (head.kind == 4 && !ReadOptions().readSmallNotes))
                    continue;
                int32_t index = *countInOut;
                TNoteCandidate* c = AppendNoteCandidate(candidates, countInOut);
                if (!c)
                    break;
                // Stays -1 when the first head is skipped, even if later heads of the chord are
                // added; the chord then takes no part in the time holds.
                if (h == 0)
                    firstCandidate[ci] = index;
                int32_t confidence = view.ObjectConfidence(head.object);
                c->confidence = int16_t(confidence);
                c->doubt = DoubtFromConfidence(confidence);
                EngineBox box = view.ObjectBox(head.object);
                c->left = int16_t(box.x0), c->right = int16_t(box.x1), c->top = int16_t(box.y0), c->bottom = int16_t(box.y1);
                // The engine counts in the opposite direction: position 10 becomes step 6 on five
                // lines and step 4 on three.
                c->position = int16_t(16 - head.position + positionShift);
                c->headCode = HeadValueCode(head.kind);
                c->dotCount = int16_t(chord.dotCount);
                c->staffNumber = int16_t(staffNumber);
                c->source = kSourceEngine;
                c->topLineY = int16_t(view.StaveLineY(n, 0, box.x0));
                c->spaceHeight = int16_t(gap);
                c->isSmallHead = c->wasSmallHead = uint8_t(head.kind == 4);
                c->staffOffset = head.staveOffset;
                // The stem's direction and side must stand before FillStemSlot chooses its slot,
                // and the head code before ValueFromFlagsAndBeams, which changes black heads only.
                c->stemDown = uint8_t(!chord.stemUp);
                c->stemOnRight = head.stemOnRight;
                FillStemSlot(*c, chord, gap);
                ValueFromFlagsAndBeams(*c, chord);
                if (ReadOptions().readArticulation) {
                    // The chord's mark keys follow its flags; a tenuto, which a head does not take,
                    // still holds its key.
                    int32_t keyIndex = 0;
                    for (int32_t f = 0; f < 8; ++f) {
                        if (!chord.markFlags[f])
                            continue;
                        EngineKey key = keyIndex < std::min(chord.markKeyCount, kEngineChordMarkKeys)
                                            ? chord.markKeys[keyIndex]
                                            : kNoEngineKey;
                        ++keyIndex;
                        if (kHeadMarkCodes[f])
                            AttachEngineMarkToCandidate(kHeadMarkCodes[f], candidates, index, key);
                    }
                }
                if (head.accidental >= 1 && head.accidental <= 7)
                    AttachEngineMarkToCandidate(kAccidentalMarkCodes[head.accidental], candidates, index,
                                                head.accidentalKeys[0]);
                // A head drawn on the next stave of a beam group that crosses the staves is read on
                // the stave it is drawn on: its clef and key give its pitch, and its notes stay in
                // that stave's part.
                const int32_t target = n + head.staveOffset;
                // Outside the system the head stays on the chord's stave and keeps its offset.
                if (head.staveOffset != 0 && target >= 0 && target < staveCount &&
                    staves[target].system == staves[n].system) {
                    const int32_t targetLines = staves[target].lineCount;
                    // Worked out anew with the line count of the stave it is drawn on. The offset
                    // becomes 0 because the staff number now contains it.
                    c->position = int16_t(16 - head.position + (targetLines == 2 ? 1 : targetLines == 3 ? -2 : 0));
                    c->staffNumber = int16_t(staffNumber + head.staveOffset);
                    c->staffOffset = 0;
                    c->topLineY = int16_t(view.StaveLineY(target, 0, box.x0));
                    c->spaceHeight = int16_t(GapOf(view, target));
                }
            }
        }
        // Runs once the whole bar is read, as a hold copies the finished first candidate of its
        // chord and may be due for a chord that comes before the one on the other stave.
        AddCrossStaffTimeHolds(staves, staveCount, n, staffNumber, chords, chordCount, firstCandidate, candidates,
                               countInOut);
    }
    return true;
}

void InitEngineSymbolRecord(TRecognisedSymbol* symbols, int32_t count, uint64_t object, int32_t staffNumber,
                            int32_t engineStave)
{
    const EngineResultView& view = EngineResults();
    TRecognisedSymbol& s = symbols[count];
    // Fills the slot at count but does not raise the count; callers do so once the code is set.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.gap = int16_t(GapOf(view, engineStave));
    int32_t x0 = 0;
    // Without an object the record keeps zero columns, steps and similarity, and its reference row
    // is taken at column 0; the bar line writer sets its own afterwards.
    if (object != kNoEngineKey) {
        int32_t confidence = view.ObjectConfidence(object);
        EngineBox box = view.ObjectBox(object);
        s.similarity = int16_t(confidence);
        s.doubt = DoubtFromConfidence(confidence);
        s.xLeft = int16_t(box.x0), s.xRight = int16_t(box.x1);
        x0 = box.x0;
        int32_t lines = view.StaveLineCount(engineStave);
        StepsFromLinePositions([&](int32_t j) { return EngineLinePositionY(view, engineStave, lines, j, x0); }, lines,
                               box.y0, box.y1, &s.topStep, &s.bottomStep);
    }
    s.staffNumber = int16_t(staffNumber);
    s.prior = 100;
    s.refY = int16_t(view.StaveLineY(engineStave, 0, x0));
}

namespace {

int32_t EngineClefCode(const EngineClef& clef, int32_t* value)
{
    *value = 0;
    // Kinds 3 and 4 are kind 0 with an octave mark, and 5 and 6 are kind 1 with one; the value is
    // 2 for up and 1 for down, as in kClefOctaveUp and kClefOctaveDown. Kind 4 on a line other
    // than 4 thus gives code 2 with value 1.
    switch (clef.kind) {
    case 0: case 3: case 4:
        *value = clef.kind == 3 ? 2 : clef.kind == 4 ? 1 : 0;
        return clef.line == 4 ? 1 : 2;
    case 1: case 5: case 6:
        *value = clef.kind == 5 ? 2 : clef.kind == 6 ? 1 : 0;
        return clef.line != 0 ? 8 : 7;
    case 2:
        return clef.line == -2 ? 6 : clef.line == 2 ? 4 : clef.line == 4 ? 3 : 5;
    default:
        return 0;
    }
}

int32_t EngineBarlineCode(int32_t kind)
{
    // Kinds 2, 3 and 4 give the codes 50 to 52 that AddEngineBarline merges; an unknown kind gives
    // 0.
    static const int32_t codes[6] = {48, 54, 51, 50, 52, 55};
    return kind >= 0 && kind < 6 ? codes[kind] : 0;
}

// Decimal digits of a value, most significant first; none for a negative value.
int32_t DecimalDigits(int32_t v, int32_t digits[10])
{
    if (v < 0)
        return 0;
    int32_t n = 0;
    // The body runs before the test, so that 0 still gives one digit. 120 is taken apart as 0, 2,
    // 1 and then turned round.
    do {
        digits[n++] = v % 10;
        v /= 10;
    } while (v > 0 && n < 10);
    std::reverse(digits, digits + n);
    return n;
}

void AddEngineTimeSignature(const EngineTimeSignature& t, TRecognisedSymbol* symbols, int32_t* count,
                            int32_t staffNumber, int32_t n)
{
    // The sign needs equal parts of 4 or 2; any other signature is written out in digits even if
    // it was shown as a symbol.
    bool sign = t.shownAsSymbol && t.denominator == t.numerator && (t.numerator == 4 || t.numerator == 2);
    if (sign) {
        if (*count >= kMaxSymbolRecords)
            return;
        InitEngineSymbolRecord(symbols, *count, t.object, staffNumber, n);
        symbols[*count].code = t.numerator == 4 ? 42 : 43;
        symbols[*count].topStep = 6, symbols[*count].bottomStep = 10;
        ++*count;
        return;
    }
    // At least one digit above and one below must fit, or nothing is written.
    if (*count > kMaxSymbolRecords - 2)
        return;
    int32_t digits[10];
    for (int32_t part = 0; part < 2; ++part) {
        int32_t d = DecimalDigits(part == 0 ? t.numerator : t.denominator, digits);
        // The spare slots above the limit take the digits; never past the array.
        for (int32_t i = 0; i < d && *count < kSymbolRecordSlots; ++i) {
            // One record per digit, all with the box of the whole signature, so only their order
            // tells digits of one number apart. 12/8 gives codes 33 and 34 at steps 4 to 8 and
            // code 40 at steps 8 to 12.
            InitEngineSymbolRecord(symbols, *count, t.object, staffNumber, n);
            symbols[*count].code = uint16_t(32 + digits[i]);
            symbols[*count].topStep = int16_t(part == 0 ? 4 : 8);
            symbols[*count].bottomStep = int16_t(part == 0 ? 8 : 12);
            ++*count;
        }
    }
}

void AddEngineBarline(const EngineBarline& b, TRecognisedSymbol* symbols, int32_t* count, int32_t staffNumber,
                      int32_t n)
{
    if (!b.present || b.omitted || *count >= kMaxSymbolRecords)
        return;
    // A bar line has no object key; its columns come with it and are set below.
    InitEngineSymbolRecord(symbols, *count, kNoEngineKey, staffNumber, n);
    TRecognisedSymbol& s = symbols[*count];
    int32_t unit = Interpretation().StaffUnit;
    int32_t x0 = b.x0, x1 = b.x1;
    s.code = uint16_t(EngineBarlineCode(b.kind));
    // Kind 2 is widened to the left by one unit, and kind 4 to both sides. This happens before the
    // merge below, which compares the widened columns.
    if (b.kind == 2)
        x0 -= unit;
    if (b.kind == 4)
        x0 -= unit, x1 += unit;
    s.doubt = -5;
    s.prior = 100;
    s.xLeft = int16_t(x0), s.xRight = int16_t(x1);
    s.topStep = 4, s.bottomStep = 12;
    s.refY = int16_t(EngineResults().StaveLineY(n, 0, x0));
    // A bar line the engine found as two lines next to a double or repeat bar line becomes one record.
    for (int32_t i = 0; i < *count; ++i) {
        TRecognisedSymbol& e = symbols[i];
        // Looks for an earlier record of codes 50 to 52 on the same staff whose columns contain
        // the new right edge. With an old record 51 at 200 to 212, a new 48 at 205 to 210 becomes
        // a 51 at 200 to 212.
        if (e.staffNumber != s.staffNumber || e.code < 50 || e.code > 52 || !(e.xLeft < s.xRight && s.xRight <= e.xRight))
            continue;
        if (s.code < 50 || s.code > 52)
            s.code = e.code;
        s.xLeft = std::min(s.xLeft, e.xLeft);
        s.xRight = std::max(s.xRight, e.xRight);
        // The old record stays in the list, so that indexes do not shift, but gets a doubt of 100.
        e.doubt = 100;
        break;
    }
    ++*count;
}

}  // namespace

bool AddEngineStaveSymbols(const TStaveRecord* staves, int32_t staveInSystem, TRecognisedSymbol* symbols,
                           int32_t* countInOut, int32_t staffNumber, int32_t n)
{
    const EngineResultView& view = EngineResults();
    int32_t system = staves[n].system;
    if (!SystemHasStave(view, system, staveInSystem))
        return false;
    // Staves of other kinds get their bar lines only.
    bool withSymbols = staves[n].kind == 0 || staves[n].kind == 2;
    static thread_local EngineChord chords[kEngineBarChords];
    EngineClef clefs[16];
    for (int32_t bar = 0; bar < view.BarCount(system, staveInSystem); ++bar) {
        if (withSymbols) {
            int32_t clefCount = view.BarClefs(system, staveInSystem, bar, clefs, 16);
            for (int32_t i = 0; i < clefCount && *countInOut < kMaxSymbolRecords; ++i) {
                if (clefs[i].kind < 0)
                    continue;
                InitEngineSymbolRecord(symbols, *countInOut, clefs[i].object, staffNumber, n);
                int32_t value = 0;
                symbols[*countInOut].code = uint16_t(EngineClefCode(clefs[i], &value));
                symbols[*countInOut].value = value;
                ++*countInOut;
            }
            EngineTimeSignature t = view.BarTimeSignature(system, staveInSystem, bar);
            if (t.present)
                AddEngineTimeSignature(t, symbols, countInOut, staffNumber, n);
            int32_t chordCount = view.BarChords(system, staveInSystem, bar, chords, kEngineBarChords);
            for (int32_t ci = 0; ci < chordCount && *countInOut < kMaxSymbolRecords; ++ci) {
                const EngineChord& chord = chords[ci];
                // A rest is a chord whose first head has a kind from 5 to 13.
                if (chord.headCount <= 0 || chord.heads[0].kind < 5 || chord.heads[0].kind > 13)
                    continue;
                int32_t kind = chord.heads[0].kind;
                int32_t index = *countInOut;
                InitEngineSymbolRecord(symbols, index, chord.heads[0].object, staffNumber, n);
                // The engine's longest rest becomes the two-bar sign.
                symbols[index].code = uint16_t(kind == 13 ? 74 : 77 - kind);
                // Kinds 5 to 12 give codes 72 down to 65. The value is the number of bars for kind
                // 13 and the number of dots for the others.
                symbols[index].value = kind == 13 ? chord.barCount : chord.dotCount;
                ++*countInOut;
                // Flags must be taken in order on a record that starts without marks:
                // AttachEngineMarkToSymbol picks the key by the number of marks already there, and
                // every flag of a rest gives one.
                for (int32_t f = 0; f < 8; ++f)
                    if (chord.markFlags[f])
                        AttachEngineMarkToSymbol(kRestMarkCodes[f], symbols, index, chord);
            }
        }
        // Follows the bar's other symbols and checks for room itself.
        AddEngineBarline(view.BarBarline(system, staveInSystem, bar), symbols, countInOut, staffNumber, n);
    }
    return true;
}

bool HasEngineBarlineInRange(const TStaveRecord* staves, int32_t count, int32_t n, int32_t xFrom, int32_t xTo)
{
    const EngineResultView& view = EngineResults();
    int32_t system = staves[n].system, k = GetStaffIndexInSystem(staves, count, n);
    for (int32_t bar = 0; bar < view.BarCount(system, k); ++bar) {
        EngineBarline b = view.BarBarline(system, k, bar);
        // xTo belongs to the range, while xFrom must lie left of the bar line's exclusive right
        // edge.
        if (b.present && !b.omitted && b.x0 <= xTo && xFrom < b.x1)
            return true;
    }
    return false;
}

namespace {

// How MarkEngineObjectColumns treats a box: Stem is widened by a unit on both sides, Direct is
// taken as it is, and Widened counts only if it comes near the stave's lines.
enum class Reach { Stem, Direct, Widened };

// Walks the engine objects near stave n in the order of the queries; visit answers true to stop.
void WalkEngineObjects(const TStaveRecord* staves, int32_t count, int32_t n, int32_t exclude, int32_t margin,
                       const std::function<bool(const EngineBox&, Reach)>& visit)
{
    const EngineResultView& view = EngineResults();
    int32_t system = staves[n].system, k = GetStaffIndexInSystem(staves, count, n);
    if (!SystemHasStave(view, system, k))
        return;
    static thread_local EngineChord chords[kEngineBarChords];
    // The staves above and below are visited only for heads that are drawn on stave k, with their
    // accidentals and marks. Stems, clefs, signatures and bar lines come from stave k alone.
    for (int32_t other = k - 1; other <= k + 1; ++other) {
        if (!SystemHasStave(view, system, other))
            continue;
        bool own = other == k;
        for (int32_t bar = 0; bar < view.BarCount(system, other); ++bar) {
            int32_t chordCount = view.BarChords(system, other, bar, chords, kEngineBarChords);
            for (int32_t ci = 0; ci < chordCount; ++ci) {
                const EngineChord& chord = chords[ci];
                int32_t firstKind = chord.headCount > 0 ? chord.heads[0].kind : 0;
                if (chord.hasStem && own) {
                    // Stem ends are inclusive, so 1 is added to make the box's right and bottom
                    // edges exclusive.
                    EngineBox stem{std::min(chord.stemTopX, chord.stemBottomX), chord.stemTopY,
                                   std::max(chord.stemTopX, chord.stemBottomX) + 1, chord.stemBottomY + 1};
                    // A stem without heads counts as kind 0 and is visited here. Stems of small
                    // notes are left out, except that one bit of exclude, which adds instead of
                    // excluding, asks for a box round their free end. Only that box uses margin:
                    // an end at (100, 50) with margin 5 gives columns 95 to 106 and rows 45 to 56,
                    // the far edges exclusive.
                    if (firstKind <= 3 && !(exclude & kExcludeStems)) {
                        if (visit(stem, Reach::Stem))
                            return;
                    } else if (firstKind == 4 && (exclude & kIncludeSmallNoteStemEnds)) {
                        int32_t y = chord.stemUp ? chord.stemTopY : chord.stemBottomY;
                        int32_t x = chord.stemUp ? chord.stemTopX : chord.stemBottomX;
                        if (visit(EngineBox{x - margin, y - margin, x + margin + 1, y + margin + 1}, Reach::Direct))
                            return;
                    }
                }
                for (int32_t h = 0; h < chord.headCount; ++h) {
                    const EngineHead& head = chord.heads[h];
                    if (!own && other + head.staveOffset != k)
                        continue;
                    // Kinds 5 and 13 are neither heads nor rests here, so their boxes, accidentals
                    // and marks are passed over.
                    bool isHead = head.kind <= 4, isRest = head.kind >= 6 && head.kind <= 12;
                    if ((isHead && !(exclude & kExcludeHeads)) || (isRest && !(exclude & kExcludeRests)))
                        if (visit(view.ObjectBox(head.object), Reach::Direct))
                            return;
                    if (!isHead && !isRest)
                        continue;
                    if (!(exclude & kExcludeHeadAttachments))
                        for (int32_t a = 0; a < 2; ++a) {
                            if (head.accidentalKeys[a] == kNoEngineKey)
                                continue;
                            EngineBox b = view.ObjectBox(head.accidentalKeys[a]);
                            // The first accidental box is stretched by half its height above and
                            // below: rows 100 to 120 become 90 to 130.
                            if (a == 0) {
                                int32_t half = (b.y1 - b.y0) / 2;
                                b.y0 -= half, b.y1 += half;
                            }
                            if (visit(b, Reach::Widened))
                                return;
                        }
                    // The marks belong to the chord but are visited with each of its heads, so the
                    // same box can come several times.
                    if (!(exclude & kExcludeChordMarks))
                        for (int32_t m = 0; m < std::min(chord.markKeyCount, kEngineChordMarkKeys); ++m)
                            if (visit(view.ObjectBox(chord.markKeys[m]), Reach::Widened))
                                return;
                }
            }
            if (!own)
                continue;
            if (!(exclude & kExcludeClefs)) {
                EngineClef clefs[16];
                int32_t c = view.BarClefs(system, k, bar, clefs, 16);
                for (int32_t i = 0; i < c; ++i)
                    if (clefs[i].kind >= 0 && visit(view.ObjectBox(clefs[i].object), Reach::Widened))
                        return;
            }
            if (!(exclude & kExcludeKeySignatures)) {
                EngineKeySignature keys[16];
                int32_t c = view.BarKeySignatures(system, k, bar, keys, 16);
                for (int32_t i = 0; i < c; ++i)
                    if (visit(view.ObjectBox(keys[i].object), Reach::Widened))
                        return;
            }
            if (!(exclude & kExcludeBarlines)) {
                EngineBarline b = view.BarBarline(system, k, bar);
                int32_t lines = view.StaveLineCount(n);
                // The box spans the rows from the first to the last stave line, both read at the
                // bar line's left edge.
                if (b.present && !b.omitted &&
                    visit(EngineBox{b.x0, view.StaveLineY(n, 0, b.x0), b.x1,
                                    view.StaveLineY(n, std::clamp(lines, 1, 6) - 1, b.x0) + 1},
                          Reach::Widened))
                    return;
            }
            if (!(exclude & kExcludeTimeSignatures)) {
                EngineTimeSignature t = view.BarTimeSignature(system, k, bar);
                if (t.present && visit(view.ObjectBox(t.object), Reach::Widened))
                    return;
            }
        }
    }
    const std::pair<EngineStaveObjects, int32_t> families[] = {
        {EngineStaveObjects::Dynamics, kExcludeDynamics},
        {EngineStaveObjects::LyricElements, kExcludeLyrics},
        {EngineStaveObjects::FlowControls, kExcludeFlowControls},
        {EngineStaveObjects::FloatingSymbols, kExcludeFloatingSymbols},
    };
    // These objects belong to the stave, not to a bar, and therefore come after all bars in the
    // walk's order.
    for (auto [family, bit] : families) {
        if (exclude & bit)
            continue;
        for (int32_t i = 0; i < view.ObjectCount(system, k, family); ++i)
            if (visit(view.ObjectBoxAt(system, k, family, i), Reach::Widened))
                return;
    }
}

// The boxes of one walk in its order, filed by strips of page columns, so that a box query looks
// only at the boxes that reach its columns. The notehead matcher asks the same stave the same query
// a hundred thousand times a page; the walk rebuilds every bar's chords of three staves each time.
struct EngineBoxStrips {
    // The arguments of the walk, which together are the key of the cached result.
    const EngineResultView* view = nullptr;
    const TStaveRecord* staves = nullptr;
    int32_t count = 0, n = 0, exclude = 0, margin = 0;
    std::vector<EngineBox> boxes;
    int32_t firstStrip = 0, lastStrip = -1;
    std::vector<int32_t> stripStart;   // per strip its first entry, and one more for the end
    std::vector<int32_t> entries;      // box indexes, each strip's in the walk's order
};

constexpr int32_t kEngineStripShift = 5;   // strips of 32 columns
// Boxes and queries beyond these strips are filed at the nearest one; clamping both sides alike
// keeps every overlap, and a stray box's coordinates cannot make the table huge.
constexpr int32_t kLowestEngineStrip = -256, kHighestEngineStrip = 8192;

// Scopes may nest; the walks are kept until the last one of the thread ends. Being per thread, a
// scope has no effect on queries made by other threads.
struct EngineBoxStripCache {
    int32_t scopes = 0;
    std::vector<EngineBoxStrips> built;
};

thread_local EngineBoxStripCache engineBoxStripCache;

int32_t EngineStripOf(const EngineBoxStrips& s, int64_t x)
{
    // Rounds down on both sides of 0: columns 0 to 31 are strip 0, -1 to -32 are strip -1, and -33
    // is strip -2. The clamp needs a range that is not empty, so callers first make sure there are
    // boxes.
    int64_t strip = x >= 0 ? x >> kEngineStripShift : -((-x + 31) >> kEngineStripShift);
    return int32_t(std::clamp<int64_t>(strip, s.firstStrip, s.lastStrip));
}

// A box can only meet a query whose columns reach [x0, x1 - 1] (taken either way round).
std::pair<int64_t, int64_t> EngineBoxColumns(const EngineBox& b)
{
    // The result holds values, not the references minmax returns, which would point to temporaries
    // already gone.
    return std::minmax(int64_t(b.x0), int64_t(b.x1) - 1);
}

void FileEngineBoxStrips(EngineBoxStrips& s)
{
    // Answering false each time keeps the walk going to its end, so every box is collected, in the
    // walk's order.
    WalkEngineObjects(s.staves, s.count, s.n, s.exclude, s.margin, [&](const EngineBox& b, Reach) {
        s.boxes.push_back(b);
        return false;
    });
    if (s.boxes.empty())
        return;
    // The widest range is set first because EngineStripOf clamps to the range in the struct; once
    // the lowest and highest strip in use are known it is narrowed to them.
    s.firstStrip = kLowestEngineStrip, s.lastStrip = kHighestEngineStrip;
    int32_t low = kHighestEngineStrip, high = kLowestEngineStrip;
    for (const EngineBox& b : s.boxes) {
        auto [from, to] = EngineBoxColumns(b);
        low = std::min(low, EngineStripOf(s, from));
        high = std::max(high, EngineStripOf(s, to));
    }
    s.firstStrip = low, s.lastStrip = high;
    // One place more than there are strips. Counts are entered one place late, so that the running
    // sum turns them into starts: strips with 2, 0 and 3 entries hold 0, 2, 0, 3 and then 0, 2, 2,
    // 5.
    s.stripStart.assign(size_t(high - low) + 2, 0);
    for (const EngineBox& b : s.boxes) {
        auto [from, to] = EngineBoxColumns(b);
        for (int32_t strip = EngineStripOf(s, from); strip <= EngineStripOf(s, to); ++strip)
            ++s.stripStart[size_t(strip - low) + 1];
    }
    for (size_t i = 1; i < s.stripStart.size(); ++i)
        s.stripStart[i] += s.stripStart[i - 1];
    s.entries.resize(size_t(s.stripStart.back()));
    std::vector<int32_t> next(s.stripStart.begin(), s.stripStart.end() - 1);
    // Filing by rising box index leaves each strip's entries in rising order, which the early stop
    // in FindInEngineBoxStrips depends on.
    for (int32_t i = 0; i < int32_t(s.boxes.size()); ++i) {
        auto [from, to] = EngineBoxColumns(s.boxes[size_t(i)]);
        for (int32_t strip = EngineStripOf(s, from); strip <= EngineStripOf(s, to); ++strip)
            s.entries[size_t(next[size_t(strip - low)]++)] = i;
    }
}

const EngineBoxStrips& EngineBoxStripsFor(const TStaveRecord* staves, int32_t count, int32_t n, int32_t exclude,
                                          int32_t margin)
{
    const EngineResultView* view = &EngineResults();
    // Compares the pointers and not what they point to, so the engine's results and the stave
    // records must stay unchanged while a scope lives.
    for (const EngineBoxStrips& s : engineBoxStripCache.built)
        if (s.view == view && s.staves == staves && s.count == count && s.n == n && s.exclude == exclude &&
            s.margin == margin)
            return s;
    // Adding an entry may move the earlier ones, so a returned reference holds only until the next
    // new query is filed.
    EngineBoxStrips& s = engineBoxStripCache.built.emplace_back();
    s.view = view, s.staves = staves, s.count = count, s.n = n, s.exclude = exclude, s.margin = margin;
    FileEngineBoxStrips(s);
    return s;
}

// The first box of the walk that overlaps the query, as the walk itself would find it.
int32_t FindInEngineBoxStrips(const EngineBoxStrips& s, int32_t xFrom, int32_t yFrom, int32_t xTo, int32_t yTo)
{
    if (s.boxes.empty())
        return -1;
    auto [from, to] = std::minmax(xFrom, xTo);
    int32_t first = INT32_MAX;
    for (int32_t strip = EngineStripOf(s, from); strip <= EngineStripOf(s, to); ++strip) {
        const size_t row = size_t(strip - s.firstStrip);
        for (int32_t e = s.stripStart[row]; e < s.stripStart[row + 1]; ++e) {
            const int32_t i = s.entries[size_t(e)];
            // Entries rise within a strip, so nothing further in it can come before the box
            // already found.
            if (i >= first)
                break;
            const EngineBox& b = s.boxes[size_t(i)];
            // Must stay the same test as in FindEngineObjectInBox, or answers would differ inside
            // and outside a scope. The query's far edges are inclusive, the box's exclusive.
            if (b.x0 <= xTo && xFrom < b.x1 && b.y0 <= yTo && yFrom < b.y1) {
                first = i;
                break;
            }
        }
    }
    // Answers the found box's right edge, raised to at least 0 so that -1 can only mean that
    // nothing was found.
    return first == INT32_MAX ? -1 : std::max(0, s.boxes[size_t(first)].x1);
}

}  // namespace

EngineObjectIndexScope::EngineObjectIndexScope() { ++engineBoxStripCache.scopes; }

EngineObjectIndexScope::~EngineObjectIndexScope()
{
    // The swap gives the memory back, which clearing the vector would not do.
    if (--engineBoxStripCache.scopes == 0)
        std::vector<EngineBoxStrips>().swap(engineBoxStripCache.built);
}

int32_t FindEngineObjectInBox(const TStaveRecord* staves, int32_t count, int32_t n, int32_t xFrom, int32_t yFrom,
                              int32_t xTo, int32_t yTo, int32_t exclude, int32_t margin)
{
    // Both ways give the same answer. Outside a scope the walk stops at the first hit and nothing
    // is kept.
    if (engineBoxStripCache.scopes > 0)
        return FindInEngineBoxStrips(EngineBoxStripsFor(staves, count, n, exclude, margin), xFrom, yFrom, xTo, yTo);
    int32_t found = -1;
    WalkEngineObjects(staves, count, n, exclude, margin, [&](const EngineBox& b, Reach) {
        if (b.x0 <= xTo && xFrom < b.x1 && b.y0 <= yTo && yFrom < b.y1) {
            found = std::max(0, b.x1);
            return true;
        }
        return false;
    });
    return found;
}

void MarkEngineObjectColumns(uint8_t* columns, const TStaveRecord* staves, int32_t count, int32_t n, int32_t exclude,
                             int32_t margin)
{
    const EngineResultView& view = EngineResults();
    int32_t width = GetReadImageWidth();
    int32_t unit = Interpretation().StaffUnit;
    int32_t lines = std::clamp<int32_t>(view.StaveLineCount(n), 1, 6);
    // Only sets bytes and clears none, so several calls can add to one array, which must hold a
    // byte for each column of the image.
    auto mark = [&](int32_t x0, int32_t x1) {
        for (int32_t x = std::max(0, x0); x < std::min(width, x1); ++x)
            columns[x] = 1;
    };
    WalkEngineObjects(staves, count, n, exclude, margin, [&](const EngineBox& b, Reach reach) {
        if (reach != Reach::Widened) {
            int32_t widen = reach == Reach::Stem ? unit : 0;
            mark(b.x0 - widen, b.x1 + widen);
            return false;
        }
        // The box may miss the stave by half its own height. Rows 40 to 60 are compared as 30 to
        // 70, which reaches a stave whose first line is at 65 but not one at 75. The line rows are
        // read at the box's middle column, since they can differ along the stave.
        int32_t half = (b.y1 - b.y0) / 2, mid = (b.x0 + b.x1) / 2;
        int32_t top = view.StaveLineY(n, 0, mid), bottom = view.StaveLineY(n, lines - 1, mid);
        if (b.y0 - half <= bottom && b.y1 + half >= top)
            mark(b.x0, b.x1);
        return false;
    });
}
