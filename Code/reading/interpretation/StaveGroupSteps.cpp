/*
 * Works on the record tables of a stave group between recognition and writing: it moves rests
 * found among the note candidates into the symbol table, shifts rests that collide with notes or
 * other rests, marks the outer heads of chords and reads the bar counts printed over multi-bar
 * rests. ExtentOf supplies the pixel boxes for these checks, and StepsFromLinePositions turns rows
 * back into staff steps. The tables are plain arrays with separate counts, changed in place, so an
 * index held across a removal or a sort may afterwards name another record.
 */
#include "reading/interpretation/StaveGroupSteps.h"

#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/StaffGeometry.h"
#include "score/PageData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

bool Live(int32_t doubt) { return doubt <= kLastCountingDoubt; }

// Row of line position j of stave s at column x; positions outside the stave continue at one line
// gap per position.
int32_t LinePositionY(const TStaveRecord* staves, int32_t s, int32_t j, int32_t x, int32_t gap)
{
    const TStaveRecord& r = staves[s];
    int32_t lines = std::max<int32_t>(1, r.lineCount);
    if (j < 0)
        return r.top + GetStaffLineYRounded(staves, s, 0, x) + j * gap;
    if (j >= lines)
        return r.top + GetStaffLineYRounded(staves, s, lines - 1, x) + (j - lines + 1) * gap;
    return r.top + GetStaffLineYRounded(staves, s, j, x);
}

void StepsOfBox(const TStaveRecord* staves, int32_t s, int32_t x0, int32_t y0, int32_t y1, int32_t gap,
                int16_t* topStep, int16_t* bottomStep)
{
    StepsFromLinePositions([&](int32_t j) { return LinePositionY(staves, s, j, x0, gap); }, staves[s].lineCount, y0,
                           y1, topStep, bottomStep);
}

// A box in page pixels; x0 alone tells whether there is one.
struct Extent {
    int32_t x0 = kNoExtent, x1 = kNoExtent, y0 = kNoExtent, y1 = kNoExtent;
    bool present() const { return x0 != kNoExtent; }
};

// Finds the box of a record by kind and index, or an absent Extent if its staff is not in the
// system or the record has no such part. For symbols and notes the index must be valid, as it is
// used unchecked.
Extent ExtentOf(const TNoteCandidate* candidates, int32_t candidateCount, const TRecognisedSymbol* symbols,
                const TStaveRecord* staves, int32_t count, int32_t first, int32_t kind, int32_t index)
{
    Extent e;
    if (kind == kExtentMark) {
        // Marks are numbered through all candidates in turn: with mark counts 2, 0 and 3, index 3
        // becomes 1 after the first candidate and ends at marks[1] of the third.
        for (int32_t i = 0; i < candidateCount; ++i) {
            const TNoteCandidate& c = candidates[i];
            if (index < c.markCount) {
                const TAttachedMark& m = c.marks[index];
                return Extent{m.left, m.right, m.top, m.bottom};
            }
            index -= std::max<int32_t>(0, c.markCount);
        }
        return e;
    }
    if (kind == kExtentSymbol) {
        const TRecognisedSymbol& r = symbols[index];
        int32_t s = FindStaffInSystem(staves, count, first, r.staffNumber);
        if (s < 0)
            return e;
        // Symbols keep their height as steps, so the rows are worked out from the staff lines at
        // the symbol's left edge.
        return Extent{r.xLeft, r.xRight, GetStaffStepY(staves, count, s, r.xLeft, r.topStep),
                      GetStaffStepY(staves, count, s, r.xLeft, r.bottomStep)};
    }
    if (kind != kExtentHead && kind != kExtentStem && kind != kExtentDots)
        return e;
    const TNoteCandidate& c = candidates[index];
    int32_t s = FindStaffInSystem(staves, count, first, c.staffNumber);
    if (s < 0)
        return e;
    // Sets the metrics for this stave before StaffUnit is read; the value left by another stave
    // would scale the box wrongly.
    SetStaffScaleMetrics(staves, s);
    const int32_t u = Interpretation().StaffUnit;
    const int32_t w = GetStaffSpaceHeightRounded(staves, count, s);
    const int32_t g = c.spaceHeight;
    if (kind == kExtentHead) {
        // Head codes up to 6 lose two units on either side and code 7 loses one, so that heads
        // barely touching at their edges do not count as overlapping.
        int32_t narrow = c.headCode <= 6 ? 2 * u : c.headCode == 7 ? u : 0;
        return Extent{c.left + narrow, c.right - narrow, c.top, c.top + w};
    }
    if (kind == kExtentDots) {
        if (c.dotCount <= 0)
            return e;
        // One staff space of width per dot, starting at the head's right edge and trimmed by a
        // unit above and below.
        return Extent{c.right, c.right + c.dotCount * w, c.top + u, c.top + w - u};
    }
    // On a stave of kind 1 the stem box is the head's columns from the first line to the last,
    // whatever the stem fields hold.
    if (staves[s].kind == 1) {
        int32_t lines = std::max<int32_t>(1, staves[s].lineCount);
        return Extent{c.left, c.right, staves[s].top + GetStaffLineYRounded(staves, s, 0, c.left),
                      staves[s].top + GetStaffLineYRounded(staves, s, lines - 1, c.left)};
    }
    // The first slot with a positive length decides; the others are not looked at.
    for (int32_t slot = 0; slot < 4; ++slot) {
        int32_t length = c.stemLength[slot];
        if (length <= 0)
            continue;
        int32_t reach = c.stemOffset[slot];
        int32_t x = c.stemOnRight ? c.right + 4 * u - reach : c.left + reach - 4 * u;
        // The length counts staff spaces and half a space is added: length 3 with a space of 20
        // reaches 70 pixels. A down stem starts below the head, an up stem at its top.
        int32_t along = int32_t(std::trunc(length * double(g) + g / 2.0));
        if (c.stemDown)
            return Extent{x - u, x + u, c.top + w, c.top + w + along};
        return Extent{x - u, x + u, c.top - along, c.top};
    }
    return e;
}

// Codes 64 to 71 are what MoveRestsToSymbols writes for head codes 0 to 7; head code 8 becomes 72
// and stays out of the overlap check.
bool IsCheckedRest(const TRecognisedSymbol& s) { return s.code >= 64 && s.code <= 71; }

}  // namespace

// Steps run two per line position, from an offset that depends on the line count. For five lines
// at rows 100 to 180, 20 apart, a box from 118 to 142 gets top step 6 and bottom step 8, the lines
// at 120 and 140, thanks to the tolerance of 2 pixels. A box above position -1 keeps the starting
// top step; results stay within 0 to 15.
void StepsFromLinePositions(const std::function<int32_t(int32_t)>& lineY, int32_t lines, int32_t y0, int32_t y1,
                            int16_t* topStep, int16_t* bottomStep)
{
    int32_t start = lines == 1 ? 4 : lines == 2 ? 2 : 0;
    int32_t top = start;
    // The row is widened to 64 bits so that the tolerance cannot overflow at extreme values.
    for (int32_t j = -1; j <= 6 && lineY(j) <= int64_t(y0) + 2; ++j)
        top = std::min(start + 2 * (j + 2), 15);
    int32_t bottom = 15;
    for (int32_t j = 5; j >= -1 && lineY(j) >= int64_t(y1) - 2; --j)
        bottom = std::clamp(start + 2 * (j + 2), 0, 15);
    *topStep = int16_t(top);
    *bottomStep = int16_t(bottom);
}

// An absent box comes back as kNoExtent in all four outputs, so a caller need test just one of
// them.
void GetRecordExtent(const TNoteCandidate* candidates, int32_t candidateCount, const TRecognisedSymbol* symbols,
                     const TStaveRecord* staves, int32_t count, int32_t first, int32_t kind, int32_t index,
                     int32_t* xFrom, int32_t* xTo, int32_t* yFrom, int32_t* yTo)
{
    Extent e = ExtentOf(candidates, candidateCount, symbols, staves, count, first, kind, index);
    if (!e.present())
        e = Extent{};
    *xFrom = e.x0, *xTo = e.x1, *yFrom = e.y0, *yTo = e.y1;
}

// Candidates of the two entry kinds leave the note table in any case, but a symbol is made only
// for head codes 0 to 8 and while the symbol table has room. The final sort restores the order by
// staff and column that the appended records broke.
void MoveRestsToSymbols(const TStaveRecord* staves, int32_t first, int32_t count, TNoteCandidate* candidates,
                        int32_t* candidateCount, TRecognisedSymbol* symbols, int32_t* symbolCount)
{
    for (int32_t i = 0; i < *candidateCount;) {
        const TNoteCandidate& c = candidates[i];
        if (c.entryKind != kEntryRestToMove && c.entryKind != kEntryTimeToHold) {
            ++i;
            continue;
        }
        // Room is checked first because the pointer from AppendSymbolRecord is used without a
        // test.
        if (*symbolCount < kMaxSymbolRecords && c.headCode >= 0 && c.headCode <= 8) {
            TRecognisedSymbol* r = AppendSymbolRecord(symbols, symbolCount);
            r->code = uint16_t(64 + c.headCode);
            r->gap = c.spaceHeight;
            r->similarity = c.confidence;
            r->doubt = c.doubt;
            r->xLeft = c.left, r->xRight = c.right;
            r->prior = c.source;
            r->value = c.dotCount;
            r->staffNumber = c.staffNumber;
            r->fromRestCandidate = 1;
            r->holdsTime = c.entryKind == kEntryTimeToHold;
            r->refY = c.top;
            r->workWord = c.state;
            int32_t s = FindStaffInSystem(staves, count, first, c.staffNumber);
            if (s >= 0)
                StepsOfBox(staves, s, c.left, c.top, c.bottom, c.spaceHeight, &r->topStep, &r->bottomStep);
        }
        // The index stays put, since the next candidate moves into this place. The reference c
        // must not be read after this call.
        RemoveNoteCandidate(candidates, candidateCount, i);
    }
    SortSymbolRecords(symbols, *symbolCount);
}

// Compares each live head with the live heads of the same staff, head code and stem direction
// whose columns overlap its own. A greater position is higher; heads at equal positions do not
// displace each other, so both may keep a flag. Heads too doubtful to count keep their old flags.
void MarkChordExtremeHeads(TNoteCandidate* candidates, int32_t count, int32_t first)
{
    for (int32_t i = std::max(0, first); i < count; ++i) {
        TNoteCandidate& a = candidates[i];
        if (!Live(a.doubt))
            continue;
        a.isHighest = a.isLowest = 1;
        for (int32_t j = std::max(0, first); j < count && (a.isHighest || a.isLowest); ++j) {
            const TNoteCandidate& b = candidates[j];
            if (j == i || !Live(b.doubt) || b.staffNumber != a.staffNumber || b.headCode != a.headCode ||
                b.stemDown != a.stemDown || !(b.left < a.right && b.right > a.left))
                continue;
            if (b.position > a.position)
                a.isHighest = 0;
            if (b.position < a.position)
                a.isLowest = 0;
        }
    }
}

// Moves each colliding rest to one pixel right of the furthest left edge among the things it
// collides with, keeping its width. Changes apply at once, so later rests are measured against
// those already moved. No record is added or removed, and the count returned is the one given.
int32_t ResolveRestNoteOverlaps(const TStaveRecord* staves, int32_t count, int32_t first, TRecognisedSymbol* symbols,
                                int32_t symbolCount, const TNoteCandidate* candidates, int32_t candidateCount)
{
    const bool hand = Interpretation().HandwrittenMusicActive;
    for (int32_t d = 0; d < symbolCount; ++d) {
        TRecognisedSymbol& rest = symbols[d];
        if (!IsCheckedRest(rest))
            continue;
        Extent r = ExtentOf(candidates, candidateCount, symbols, staves, count, first, kExtentSymbol, d);
        if (!r.present())
            continue;
        // The margin around the rest is half a space for handwriting and nothing for print.
        const int32_t g = rest.gap, m = hand ? rest.gap / 2 : 0;
        const int32_t third = (r.x1 - r.x0) / 3;
        // For a rest from 100 to 130 a range spans the middle if it starts before 110 and ends
        // after 120.
        auto spansMiddle = [&](int32_t x0, int32_t x1) { return x0 < r.x0 + third && x1 > r.x1 - third; };
        // Takes a third off both ends before comparing rows: a note from 90 to 120 is tested as
        // 100 to 110.
        auto shortenedMeets = [&](int32_t y0, int32_t y1) {
            int32_t cut = (y1 - y0) / 3;
            return y0 + cut <= r.y1 && y1 - cut >= r.y0;
        };
        bool collides = false;
        int32_t rx = 0;
        for (int32_t i = 0; i < candidateCount; ++i) {
            const TNoteCandidate& n = candidates[i];
            if (n.staffNumber != rest.staffNumber || !Live(n.doubt))
                continue;
            int32_t ny0 = n.top, ny1 = n.bottom;
            // In handwriting the stem counts towards the note's height.
            if (hand && n.headCode <= 6) {
                Extent stem = ExtentOf(candidates, candidateCount, symbols, staves, count, first, kExtentStem, i);
                if (stem.present())
                    ny0 = std::min(ny0, stem.y0), ny1 = std::max(ny1, stem.y1);
            }
            // In print an overlap of columns is enough. In handwriting a note whose shortened
            // height meets the rest's rows is let off unless it also spans the rest's middle.
            bool hit = false;
            if (n.left < r.x1 + m && r.x0 - m < n.right)
                hit = !(hand && shortenedMeets(ny0, ny1) && !spansMiddle(n.left, n.right));
            // A second chance for handwriting reaches 1.5 spaces to the left and hits when the
            // rest lies above or below the note, give or take a third of a space.
            if (!hit && hand && n.left < r.x1 + m && n.right > r.x0 - 1.5 * g)
                hit = r.y1 < ny0 + g / 3.0 || ny1 - g / 3.0 < r.y0;
            if (hit) {
                collides = true;
                rx = std::max<int32_t>(rx, n.left);
            }
        }
        for (int32_t e = 0; e < symbolCount; ++e) {
            const TRecognisedSymbol& o = symbols[e];
            if (e == d || !IsCheckedRest(o) || o.staffNumber != rest.staffNumber || !Live(o.doubt) ||
                (o.fromRestCandidate && rest.fromRestCandidate))
                continue;
            // Of two rests only the right one gives way, or the later record if they start at the
            // same column, so that a pair does not push each other along.
            if (!(o.xLeft < rest.xLeft || (o.xLeft == rest.xLeft && e < d)))
                continue;
            if (!(o.xLeft < r.x1 + m && r.x0 - m < o.xRight))
                continue;
            if (hand) {
                Extent oe = ExtentOf(candidates, candidateCount, symbols, staves, count, first, kExtentSymbol, e);
                if (oe.present() && shortenedMeets(oe.y0, oe.y1) && !spansMiddle(o.xLeft, o.xRight))
                    continue;
            }
            collides = true;
            rx = std::max<int32_t>(rx, o.xLeft);
        }
        if (collides) {
            // Taken before xLeft changes. A rest from 100 to 130 hit by a note starting at 110
            // shifts by 11, to 111 to 141.
            int32_t shift = rx + 1 - rest.xLeft;
            rest.tagged = 1;
            rest.xLeft = int16_t(rx + 1);
            rest.xRight = int16_t(rest.xRight + shift);
            if (!Interpretation().TrackLayoutActive)
                rest.workWord = 0;
        } else {
            rest.tagged = 0;
        }
    }
    return symbolCount;
}

// Joins all digits and skips anything between them, so "1 2" reads as 12. Gives 0 for no digits,
// for values below 2 and for anything over 1023; that limit also keeps the sum from overflowing on
// long digit strings.
int32_t MultiBarRestCountOfText(const TCHAR* text, int32_t units)
{
    int32_t value = 0;
    bool any = false;
    for (int32_t i = 0; i < units && text[i]; ++i) {
        if (text[i] < '0' || text[i] > '9')
            continue;
        any = true;
        value = value * 10 + int32_t(text[i] - '0');
        if (value > 1023)
            return 0;   // read no further than the vote table of bar counts reaches
    }
    return any && value >= 2 ? value : 0;
}

// Fills in rests of code 74 whose count is still unknown from the nearest number printed above
// them, and marks that text as used for it.
void ReadMultiBarRestCounts(const TStaveRecord* staves, int32_t count, int32_t first, TRecognisedSymbol* symbols,
                            int32_t symbolCount, TTextItem* texts, int32_t textCount)
{
    const int32_t dpi = GetPageResolution();
    for (int32_t i = 0; i < symbolCount; ++i) {
        TRecognisedSymbol& rest = symbols[i];
        if (rest.code != 74 || rest.value != kUnknownBarCount)
            continue;
        // The count that remains when the staff or a fitting number is not found.
        rest.value = 10;
        int32_t s = FindStaffInSystem(staves, count, first, rest.staffNumber);
        if (s < 0)
            continue;
        const int32_t staveTop = staves[s].top;
        // Symbol boxes do not touch the candidates, so none are passed.
        Extent restBox = ExtentOf(nullptr, 0, symbols, staves, count, first, kExtentSymbol, i);
        const int32_t above = s > 0 ? staves[s - 1].bottom : std::numeric_limits<int32_t>::min();
        int32_t best = -1, bestNumber = 0;
        double bestDistance = 0;
        for (int32_t t = 0; t < textCount; ++t) {
            const TTextItem& x = texts[t];
            // The text must lie within the rest's columns, start between the previous stave's
            // bottom and this stave's top, and end less than a quarter inch above the stave: under
            // 75 pixels at 300 dpi.
            if (x.left < rest.xLeft || x.right > rest.xRight || x.top >= staveTop || x.top <= above ||
                staveTop - x.bottom >= dpi / 4.0)
                continue;
            int32_t number = MultiBarRestCountOfText(x.text, kShortTextUnits);
            if (number < 2)
                continue;
            double dx = (x.left + x.right) / 2.0 - (rest.xLeft + rest.xRight) / 2.0;
            double dy = (x.top + x.bottom) / 2.0 - (restBox.y0 + restBox.y1) / 2.0;
            double distance = std::hypot(dx, dy);
            if (best < 0 || distance < bestDistance)
                best = t, bestNumber = number, bestDistance = distance;
        }
        if (best >= 0) {
            rest.value = bestNumber;
            texts[best].textClass = TextTypeMultiBarRestCount;
        }
    }
}

// Returns the new count, which the caller must store; an index outside the table leaves everything
// unchanged. The ranges overlap, hence memmove.
int32_t removeSymbolRecord(TRecognisedSymbol* records, int32_t count, int32_t index)
{
    if (index < 0 || index >= count)
        return count;
    std::memmove(static_cast<void*>(records + index), records + index + 1,
                 sizeof(TRecognisedSymbol) * size_t(count - index - 1));
    return count - 1;
}

// Orders by staff, then left edge. Only strictly greater neighbours are swapped, so equal records
// keep their order and the passes come to an end.
void SortSymbolRecords(TRecognisedSymbol* records, int32_t count)
{
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int32_t i = 0; i + 1 < count; ++i) {
            const TRecognisedSymbol& a = records[i];
            const TRecognisedSymbol& b = records[i + 1];
            if (a.staffNumber > b.staffNumber || (a.staffNumber == b.staffNumber && a.xLeft > b.xLeft)) {
                std::swap(records[i], records[i + 1]);
                swapped = true;
            }
        }
    }
}

// Leaves the records before start alone and ignores the staff, so the range should hold records
// that may be mixed by column.
void SortSymbolRecordsByXFrom(TRecognisedSymbol* records, int32_t start, int32_t count)
{
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int32_t i = std::max(0, start); i + 1 < count; ++i)
            if (records[i].xLeft > records[i + 1].xLeft) {
                std::swap(records[i], records[i + 1]);
                swapped = true;
            }
    }
}

// Returns false with nothing written when the table has no room. The steps 6 and 10 are fixed and,
// on five lines, run from the second line to the fourth. The gap is twice halfGap without its
// fraction: 9.75 gives 19.
bool AddMultiBarRestSymbol(TRecognisedSymbol* records, int32_t* count, int32_t barCount, int32_t x0, int32_t x1,
                           int32_t staffNumber, double halfGap, int32_t confidence, int32_t doubt,
                           const TStaveRecord* staves, int32_t n, uint8_t byte18)
{
    TRecognisedSymbol* r = AppendSymbolRecord(records, count);
    if (!r)
        return false;
    r->code = 74;
    r->value = barCount;
    r->topStep = 6, r->bottomStep = 10;
    r->xLeft = int16_t(x0), r->xRight = int16_t(x1);
    r->doubt = int16_t(doubt);
    r->templateFlag = byte18;
    r->staffNumber = int16_t(staffNumber);
    r->similarity = int16_t(confidence);
    r->prior = 7;
    r->refY = staves ? staves[n].top : 0;
    r->gap = int16_t(std::trunc(2 * halfGap));
    return true;
}

// The candidate must lie wholly inside the range, limits included; one that merely reaches into it
// does not count.
bool HasNoteCandidateInRange(const TNoteCandidate* candidates, int32_t count, int32_t staffNumber, int32_t xFrom,
                             int32_t xTo)
{
    for (int32_t i = 0; i < count; ++i) {
        const TNoteCandidate& c = candidates[i];
        if (Live(c.doubt) && c.staffNumber == staffNumber && c.left >= xFrom && c.right <= xTo)
            return true;
    }
    return false;
}

// Staves after the removed one move down by one index, so stave indices kept elsewhere need
// adjusting.
void RemoveStaveRecord(TStaveRecord* staves, int32_t* count, int32_t index)
{
    if (index < 0 || index >= *count)
        return;
    std::move(staves + index + 1, staves + *count, staves + index);
    --*count;
}

// The middle two arguments change places in the table: a call with 10, 20, 30, 40 stores 10, 30,
// 20, 40. At 4096 entries, or with a negative count, nothing is stored.
bool AddPageRectangle(PageData* pageData, int32_t a, int32_t b, int32_t c, int32_t d)
{
    if (pageData->rectangleCount < 0 || pageData->rectangleCount >= 4096)
        return false;
    int32_t* e = pageData->rectangles[pageData->rectangleCount++];
    e[0] = a, e[1] = c, e[2] = b, e[3] = d;
    return true;
}
