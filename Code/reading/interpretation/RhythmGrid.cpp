// Placing a bar's items into the rhythm grid and the grid queries.
#include "RhythmGrid.h"

#include "ReadingOptions.h"
#include "StaveStreamItems.h"
#include "score/PageData.h"

#include <algorithm>
#include <cstring>

// Code 0 gives 8 ticks and every further code doubles that, so code 7 gives 1024, a whole note.
// Each dot adds half of what the one before it added: code 5 with two dots is 256 + 128 + 64 =
// 448.
int32_t NoteDurationTicks(int code, int dots)
{
    if (code == 15)
        return 1;
    // Besides giving unknown codes no time, this keeps the shift below within 0 to 14.
    if (code < 0 || code > 15)
        return 0;
    const int32_t base = int32_t(8) << code;
    int32_t d = base;
    for (int i = 1; i <= dots; ++i)
        d += base >> i;
    return d;
}

int16_t GetReadRectangleCount() { return ReadingPageData.rectangleCount; }

// Past the count an index names no item: a page that ran past the table keeps none.
static bool RectangleInTable(int32_t i)
{
    return i >= 0 && i < PageRectangleCapacity && i < ReadingPageData.rectangleCount;
}

int32_t GetReadRectangleTop(int32_t i) { return RectangleInTable(i) ? ReadingPageData.rectangles[i][2] : 0; }

int32_t GetReadRectangleBottom(int32_t i) { return RectangleInTable(i) ? ReadingPageData.rectangles[i][3] : 0; }

void GetReadRectangle(int32_t i, int32_t out[4])
{
    for (int k = 0; k < 4; ++k)
        out[k] = RectangleInTable(i) ? ReadingPageData.rectangles[i][k] : 0;
}

namespace {

// A tuplet header is an item of its own, ahead of the notes it governs. It waits here until the
// next note or rest takes it; a second header met before that replaces the first.
struct PendingTuplet {
    bool set = false;
    int32_t span = 0;
    uint8_t number = 0, unitLess1 = 0, flag = 0;
    int32_t rect[4] = {};
};

// Column of an item that sounds with the preceding one, or follows it.
int32_t NextColumn(bool withPrevious, int32_t current, const int32_t* counts)
{
    // An item that does not sound with the one before it opens a new column.
    if (!withPrevious)
        return current + 1;
    // The bar's first item has no column to join, even when its bit says it sounds with a previous
    // one.
    if (current < 0)
        return 0;
    // A fifth item of a full column moves on to the next one, so the caller can use counts[column]
    // as a free slot without testing it.
    return counts[current] >= GridSlots ? current + 1 : current;
}

// Hands the waiting tuplet to the cell and resets it, so that only the first note or rest after
// the header carries it.
void TakeTuplet(TVoiceGridCell& cell, PendingTuplet& t, int32_t column)
{
    if (!t.set)
        return;
    cell.tupletNumber = t.number;
    cell.tupletSpan = t.span;
    cell.tupletUnitLess1 = t.unitLess1;
    cell.tupletFlags = t.flag;
    // A tuplet read from the stream ends at its own column, so that inside-tuplet questions
    // always get the same answer.
    cell.tupletEndColumn = column;
    std::memcpy(cell.tupletRect, t.rect, sizeof t.rect);
    t = PendingTuplet{};
}

} // namespace

void FillBarGrid(const uint8_t* stream, int32_t start, int32_t end, int32_t rectIndex, GridColumn* grid,
                 int32_t* counts, int32_t& columnCount)
{
    // Only the counts are cleared. Cells are reset one by one as they are taken, so a cell at or
    // past its column's count may hold old data and must not be read.
    std::fill(counts, counts + GridColumnLimit, 0);
    int32_t current = -1;
    TVoiceGridCell* previous = nullptr;
    bool pendingMarked = false;
    bool pendingFinger = false, fingeringSeen = false;
    uint8_t fingerBytes[5] = {};
    int32_t fingerRect[4] = {};
    PendingTuplet tuplet;
    int32_t rect = rectIndex;
    // Offset of a text item's content, which depends on the version of the file format.
    const int payload = FileFormatVersion >= 3 ? 3 : 2;

    int32_t off = start;
    while (off < end) {
        const int len = StreamItemLengthWithin(stream, end, off);
        if (len <= 0)
            break; // a damaged item ends the walk
        const uint8_t* it = stream + off;
        const int cls = StreamItemClassOf(it[0]);
        if (cls == ItemClassBarLine) {
            // A text after a bar line must not mark a note before it, nor a fingering before it
            // mark a note after it.
            previous = nullptr;
            pendingMarked = false;
        } else if ((cls == ItemClassNote && it[0] >= 8 && len >= 5) || (cls == ItemClassRest && len >= 2)) {
            const bool note = cls == ItemClassNote;
            // Notes and rests keep the "sounds with the previous item" bit in different places:
            // the lowest bit of a note's second byte, the highest bit of a rest's first.
            const bool withPrevious = note ? (it[1] & 1) : (it[0] & 0x80);
            const int32_t column = NextColumn(withPrevious, current, counts);
            // Leaves before counts[column] is touched, since column 256 lies outside both arrays.
            // The items placed so far stay in the grid.
            if (column >= GridColumnLimit) {
                columnCount = column + 1;
                return;
            }
            current = column;
            TVoiceGridCell& c = grid[column][counts[column]++];
            c = TVoiceGridCell{};
            if (note) {
                c.voice = (it[4] >> 3) & 3;
                c.durationCode = (it[1] >> 2) & 15;
                c.dots = (it[1] >> 6) & 3;
                c.duration = NoteDurationTicks(c.durationCode, c.dots);
                c.flags = NoteFlag;
                // Codes below 7 are those shorter than a whole note.
                if (c.durationCode < 7)
                    c.flags |= StemmedFlag;
                if (it[3] & 0x80)
                    c.flags |= SmallFlag;
                if (it[4] & 0x04)
                    c.flags |= TimelessFlag;
                if (it[4] & 0x20)
                    c.flags |= StemDownFlag;
                if (it[2] & 0x04)
                    c.flags |= ColumnBreakFlag;
                if (it[1] & 0x02)
                    c.flags |= CertainFlag;
                // The beam bits are read only for codes 0 to 4, the values shorter than a quarter
                // (code 5, 256 ticks). The continue flag is set when bit 0x80 is clear, not when
                // it is set.
                if (c.durationCode < 5 && (it[4] & 0x40)) {
                    c.flags |= BeamedFlag;
                    if (!(it[4] & 0x80))
                        c.flags |= BeamContinuesFlag;
                }
                // Of the two-bit field, 1 fixes the stem up (-1) and 2 fixes it down (+1); 0 and 3
                // leave it free.
                const int dir = (it[2] >> 3) & 3;
                c.forcedDirection = dir == 1 ? -1 : dir == 2 ? 1 : 0;
                // The number of heads is in the upper five bits of the first byte, and each head
                // takes one byte from byte 5 on. The test against len stops a head count larger
                // than the item from reading into the next one.
                const int heads = it[0] >> 3;
                for (int h = 0; h < heads && 5 + h < len; ++h) {
                    const uint8_t step = it[5 + h] & 31;
                    c.minStep = std::min(c.minStep, step);
                    c.maxStep = std::max(c.maxStep, step);
                }
                // A fingering stands before its note. Rests in between leave it waiting, while
                // fingeringSeen stays set for all later notes of the bar.
                if (pendingFinger) {
                    c.fingeringFlags |= 1;
                    std::memcpy(c.fingerNumbers, fingerBytes, 5);
                    std::memcpy(c.fingeringRect, fingerRect, sizeof fingerRect);
                    pendingFinger = false;
                }
                if (fingeringSeen)
                    c.fingeringFlags |= 2;
            } else {
                c.voice = (it[1] >> 6) & 3;
                // This kind of rest takes a column and a voice but no time; its code 8 lies
                // outside the 0 to 7 that the other rests can have.
                if (it[0] & 0x08) {
                    c.duration = 0;
                    c.durationCode = 8;
                } else {
                    c.durationCode = (it[0] >> 4) & 7;
                    c.dots = it[1] & 3;
                    c.duration = NoteDurationTicks(c.durationCode, c.dots);
                    if (it[1] & 0x20)
                        c.flags |= InvisibleFlag;
                    if (it[1] & 0x10)
                        c.flags |= CertainFlag;
                }
            }
            if (rect >= 0) {
                c.top = int16_t(GetReadRectangleTop(rect));
                c.bottom = int16_t(GetReadRectangleBottom(rect));
            }
            TakeTuplet(c, tuplet, column);
            if (pendingMarked) {
                c.flags |= MarkedFlag;
                pendingMarked = false;
            }
            previous = &c;
        } else if (cls == ItemClassSpanner && (it[0] & 0x78) == 0 && len >= 5) {
            // The span has 14 bits, low byte first: bytes 0x20 and 0x01 give 32 + 256 = 288.
            tuplet.set = true;
            tuplet.span = it[1] + (it[2] & 0x3F) * 256;
            tuplet.number = it[3] & 0x7F;
            tuplet.flag = it[3] >> 7;
            tuplet.unitLess1 = it[4];
            if (rect >= 0)
                GetReadRectangle(rect, tuplet.rect);
            else
                std::fill(tuplet.rect, tuplet.rect + 4, 0);
        } else if (cls == ItemClassText) {
            // A fingering (kind 15) marks the next note or rest, whereas kinds 0 to 4 and 14 mark
            // the one already placed.
            const int kind = (it[0] >> 3) & 15;
            if (kind == 15 && len >= payload + 5) {
                std::memcpy(fingerBytes, it + payload, 5);
                if (rect >= 0)
                    GetReadRectangle(rect, fingerRect);
                else
                    std::fill(fingerRect, fingerRect + 4, 0);
                pendingFinger = true;
                fingeringSeen = true;
                pendingMarked = true;
            } else if ((kind <= 4 || kind == 14) && previous) {
                previous->flags |= MarkedFlag;
            }
        }
        // The rectangle table runs parallel to the stream, so the index moves on for every item,
        // also for those that get no cell.
        if (rect >= 0)
            ++rect;
        off += len;
    }
    columnCount = current + 1;
}

int CellStemSide(const TVoiceGridCell& c)
{
    // With no fixed direction and no StemDownFlag the answer is up, which also holds for rests.
    if (c.forcedDirection != 0)
        return c.forcedDirection > 0 ? 1 : -1;
    return (c.flags & StemDownFlag) ? 1 : -1;
}

int CountGridVoices(const GridColumn* grid, const int32_t* counts, int32_t columnCount, bool withColumnBreaks)
{
    if (ReadOptions().readInOneVoiceOnly)
        return 1;
    // An overfull bar reports 257 columns, one more than the arrays hold.
    const int32_t columns = std::min(columnCount, int32_t(GridColumnLimit));
    int best = 1;
    int lastNoteColumn = -1;
    for (int32_t col = 0; col < columns; ++col) {
        int value = 0;
        bool continuesUp = false, continuesDown = false, hasNote = false;
        for (int s = 0; s < counts[col]; ++s) {
            const TVoiceGridCell& c = grid[col][s];
            if (c.Empty())
                continue;
            if (c.IsNote())
                hasNote = true;
            // Timeless items need no voice of their own, so they do not raise the count.
            if (c.flags & TimelessFlag)
                continue;
            if (!withColumnBreaks && (c.flags & ColumnBreakFlag))
                continue;
            ++value;
            if (c.IsNote() && c.durationCode <= 4 && c.forcedDirection == 0 && (c.flags & BeamContinuesFlag)) {
                if (c.flags & StemDownFlag)
                    continuesDown = true;
                else
                    continuesUp = true;
            }
        }
        value = std::min(value, 4);
        // A single note whose beam continues should find a beamed note of its stem side in the
        // last note column. If there is none, a second voice is assumed: a lone up-stem note with
        // a continuing beam after a column holding only a down-stem beam gives 2. The bar's first
        // note column has nothing before it and gives 2 as well.
        if (value == 1 && (continuesUp || continuesDown)) {
            bool prevUp = false, prevDown = false;
            if (lastNoteColumn >= 0)
                for (int s = 0; s < counts[lastNoteColumn]; ++s) {
                    const TVoiceGridCell& p = grid[lastNoteColumn][s];
                    if (p.Empty() || !p.IsNote() || !(p.flags & BeamedFlag))
                        continue;
                    if (p.flags & StemDownFlag)
                        prevDown = true;
                    else
                        prevUp = true;
                }
            if ((continuesUp && !prevUp) || (continuesDown && !prevDown))
                value = 2;
        }
        best = std::max(best, value);
        // Columns of rests alone are passed over, so a beam is still traced across a rest.
        if (hasNote)
            lastNoteColumn = col;
    }
    return best;
}

bool BeamCompatible(const TVoiceGridCell& a, const TVoiceGridCell& b, int voices)
{
    if (a.Empty() || b.Empty() || !a.IsNote() || !b.IsNote() || a.durationCode > 6 || b.durationCode > 6)
        return false;
    // In a single voice a fixed stem direction on either note does not separate the two, whatever
    // their sides.
    if (voices <= 1 && (a.forcedDirection != 0 || b.forcedDirection != 0))
        return true;
    return CellStemSide(a) == CellStemSide(b);
}

int CountColumnVoices(const TVoiceGridCell* column, int n)
{
    bool seen[4] = {};
    int count = 0;
    // The Empty test has to come first: an empty cell has voice 4, which would index past seen.
    for (int s = 0; s < std::min(n, int(GridSlots)); ++s)
        if (!column[s].Empty() && !seen[column[s].voice]) {
            seen[column[s].voice] = true;
            ++count;
        }
    return count;
}

bool ColumnHasOneVoice(const TVoiceGridCell* column, int n) { return CountColumnVoices(column, n) == 1; }

bool VoiceHasNote(int voice, const TVoiceGridCell* column, int n)
{
    for (int s = 0; s < std::min(n, int(GridSlots)); ++s)
        if (!column[s].Empty() && column[s].voice == voice && column[s].IsNote())
            return true;
    return false;
}

void CopyGrid(const GridColumn* from, const int32_t* fromCounts, int32_t columnCount, GridColumn* to,
              int32_t* toCounts)
{
    // Cells beyond a column's count and columns beyond columnCount keep what the target held
    // before.
    const int32_t columns = std::min(columnCount, int32_t(GridColumnLimit));
    for (int32_t c = 0; c < columns; ++c) {
        for (int s = 0; s < fromCounts[c] && s < GridSlots; ++s)
            to[c][s] = from[c][s];
        toCounts[c] = fromCounts[c];
    }
}
