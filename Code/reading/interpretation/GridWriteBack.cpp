// Grid write-back into a bar's items.
#include "GridWriteBack.h"

#include "ReadingOptions.h"
#include "StaffGeometry.h"
#include "StaveStreamItems.h"
#include "VoiceAssignment.h"
#include "score/PageData.h"

#include <algorithm>
#include <cstring>
#include <memory>

// The index may equal the count, which appends. The tails of both arrays move up one place before
// the new row is written, so rectangles and values stay paired, and the new value starts at 0. A
// full table or an index outside 0 to the count changes nothing and answers false.
bool InsertReadRectangle(int32_t i, const int32_t rect[4])
{
    PageData& p = ReadingPageData;
    const int32_t count = std::max<int32_t>(p.rectangleCount, 0);
    if (count >= PageRectangleLimit || i < 0 || i > count)
        return false;
    std::memmove(p.rectangles[i + 1], p.rectangles[i], size_t(count - i) * sizeof p.rectangles[0]);
    std::memmove(&p.rectangleValues[i + 1], &p.rectangleValues[i], size_t(count - i) * sizeof p.rectangleValues[0]);
    std::memcpy(p.rectangles[i], rect, sizeof p.rectangles[0]);
    p.rectangleValues[i] = 0;
    p.rectangleCount = int16_t(count + 1);
    return true;
}

// Closes the gap in both arrays by moving their tails down one place. An index that names no entry
// is ignored. With 5 entries and i = 2, two entries move and the count becomes 4.
void RemoveReadRectangle(int32_t i)
{
    PageData& p = ReadingPageData;
    const int32_t count = p.rectangleCount;
    if (i < 0 || i >= count)
        return;
    std::memmove(p.rectangles[i], p.rectangles[i + 1], size_t(count - i - 1) * sizeof p.rectangles[0]);
    std::memmove(&p.rectangleValues[i], &p.rectangleValues[i + 1],
                 size_t(count - i - 1) * sizeof p.rectangleValues[0]);
    p.rectangleCount = int16_t(count - 1);
}

// The bracket is a flat line: top and bottom end up equal, and the first two values stay the
// note's. At a resolution of 160 with no handwriting bar active, a stem-down note of maxStep 10
// and bottom 420 gets 420 + 20 + 10 = 450 and flag 0; a stem-up note of maxStep 15 and top 400
// gets 400 - 20 - 10 = 370 and flag 1.
void PlaceTupletBracket(int32_t bracketRect[4], const int32_t noteRect[4], const TVoiceGridCell& cell,
                        int8_t aboveFlags[4])
{
    std::memcpy(bracketRect, noteRect, 4 * sizeof(int32_t));
    const int32_t r = GetPageResolution();
    const bool down = cell.flags & StemDownFlag;
    int32_t& top = bracketRect[2];
    int32_t& bottom = bracketRect[3];
    bool above = false;
    if (!Interpretation().HandwritingBarActive) {
        if (down && cell.maxStep < 19)
            bottom += r / 8 + r / 16;
        else if (!down && cell.maxStep < 13)
            bottom += r / 16;
        else {
            top = bottom = (top - (down ? 0 : r / 8)) - r / 16;
            above = true;
        }
    } else {
        if (down && cell.maxStep < 19)
            bottom += int32_t(r / 2.5) - r / 8;
        else if (!down && cell.maxStep < 13)
            bottom -= r / 8;
        else {
            top = bottom = (top + (down ? 0 : -int32_t(r / 2.5))) - r / 8;
            above = true;
        }
    }
    if (!above)
        top = bottom;
    aboveFlags[cell.voice & 3] = above ? 1 : 0;
}

namespace {

// The open tuplet bracket of each voice, indexed by voice 0 to 3, kept so that later notes of the
// tuplet can push the bracket further out.
struct Bracket {
    // -1 not placed yet, 0 below the notes, 1 above them.
    int8_t above[4] = {-1, -1, -1, -1};
    // What is left of the tuplet, in units of duration / 8; the bracket is no longer followed once
    // this is 2 or less.
    int32_t toCome[4] = {};
    // Rectangle table index of the bracket. Later insertions and removals happen at the current
    // item, which lies behind the bracket, so the index stays right.
    int32_t entry[4] = {-1, -1, -1, -1};
    // Rectangle of the note the bracket was last measured from; a push moves the bracket by the
    // difference to it.
    int32_t last[4][4] = {};
};

bool AllZero(const int32_t r[4]) { return r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0; }

// Walks the stream items and the grid cells in step: each note or rest item uses up one cell, by
// column and then by slot. The offset, the end and rect have to stay in agreement, since rect
// names the table entry of the item at the offset.
struct WriteBack {
    std::vector<uint8_t>& s;
    const GridColumn* grid;
    const int32_t* counts;
    int32_t columnCount;
    int32_t rect; // entry of the item at the offset, < 0 when the bar has no entries
    bool clearCertain;
    int voices = 1;
    int32_t col = 0;
    int slot = 0;
    Bracket br;

    WriteBack(std::vector<uint8_t>& stream, const GridColumn* g, const int32_t* n, int32_t columns, int32_t r,
              bool clear)
        : s(stream), grid(g), counts(n), columnCount(columns), rect(r), clearCertain(clear)
    {
    }

    // Moves the cursor past used-up and empty columns, so that it rests on a real cell or behind
    // the last column. Run needs it before the first item too, as column 0 may hold no cells.
    void Normalise()
    {
        while (col < columnCount && slot >= counts[col]) {
            ++col;
            slot = 0;
        }
    }
    const TVoiceGridCell* Cursor() const { return col < columnCount && slot < counts[col] ? &grid[col][slot] : nullptr; }
    void Advance()
    {
        ++slot;
        Normalise();
    }
    bool EarlierInColumn(bool wantEmpty) const
    {
        for (int k = 0; k < slot; ++k)
            if (grid[col][k].Empty() == wantEmpty)
                return true;
        return false;
    }
    int32_t* Rect(int32_t i) { return i >= 0 && i < PageRectangleCapacity ? ReadingPageData.rectangles[i] : nullptr; }

    // The next item slides to the same offset and its entry to the same index, so neither off nor
    // rect moves. The caller must go on without stepping over the removed length.
    void Remove(int32_t& off, int32_t& end, int len)
    {
        s.erase(s.begin() + off, s.begin() + off + len);
        end -= len;
        if (rect >= 0)
            RemoveReadRectangle(rect);
    }
    // Inserts bytes with their entry at the offset; refused, with nothing changed, when the table is full.
    bool Insert(int32_t& off, int32_t& end, const std::vector<uint8_t>& bytes, const int32_t entry[4])
    {
        // The entry goes in first because it is the part that can be refused; bytes added before
        // it could be left without an entry. Afterwards off and rect name the same item as before.
        if (rect >= 0) {
            if (!InsertReadRectangle(rect, entry))
                return false;
            ++rect;
        }
        s.insert(s.begin() + off, bytes.begin(), bytes.end());
        off += int32_t(bytes.size());
        end += int32_t(bytes.size());
        return true;
    }

    // The 14-bit span is split over two bytes, the second sharing its top two bits with the voice:
    // voice 2 and span 300 (0x12C) give 0x86, 0x2C, 0x81.
    void InsertTuplet(int32_t& off, int32_t& end, const TVoiceGridCell& c, bool note)
    {
        const int v = c.voice & 3;
        const std::vector<uint8_t> bytes{0x86, uint8_t(c.tupletSpan & 0xFF),
                                         uint8_t((v << 6) | ((c.tupletSpan >> 8) & 0x3F)),
                                         uint8_t((c.tupletNumber & 0x7F) | ((c.tupletFlags & 1) << 7)),
                                         c.tupletUnitLess1};
        int32_t entry[4] = {};
        const int32_t* own = Rect(rect);
        bool place = false;
        if (!AllZero(c.tupletRect))
            std::memcpy(entry, c.tupletRect, sizeof entry);
        else if (own && note)
            place = true;
        else if (own) {
            // A tuplet that opens with a rest gets a provisional line a quarter of the resolution
            // above the rest. Its state stays -1, so that PushBracket places it from the first
            // note that follows.
            std::memcpy(entry, own, sizeof entry);
            entry[2] = entry[3] = own[2] - GetPageResolution() / 4;
        }
        int8_t above = -1;
        if (place)
            PlaceTupletBracket(entry, own, c, br.above), above = br.above[v];
        const int32_t entryIndex = rect;
        if (!Insert(off, end, bytes, entry))
            return;
        // A bracket that came with its own rectangle is not followed. Otherwise a tupletNumber of
        // 3 with tupletUnitLess1 of 3 gives 3 * 4 = 12 to come, and each cell of duration 32 takes
        // off 4.
        if (AllZero(c.tupletRect)) {
            br.toCome[v] = c.tupletNumber * (c.tupletUnitLess1 + 1);
            br.entry[v] = entryIndex;
            br.above[v] = note ? above : -1;
            if (own)
                std::memcpy(br.last[v], Rect(rect), sizeof br.last[v]);
        }
    }

    // Moves a followed bracket outwards when a later note reaches further than the last one
    // measured. With the bracket above and the last top at 400, a note with top 380 moves both
    // edges up by 20; a note that reaches less far leaves it. Rests only use up the length.
    void PushBracket(const TVoiceGridCell& c, bool note)
    {
        const int v = c.voice & 3;
        if (br.toCome[v] > 2 && note && rect >= 0) {
            int32_t* b = Rect(br.entry[v]);
            const int32_t* own = Rect(rect);
            if (b && own) {
                if (br.above[v] == 1 && own[2] < br.last[v][2]) {
                    const int32_t d = br.last[v][2] - own[2];
                    b[2] -= d, b[3] -= d;
                    std::memcpy(br.last[v], own, sizeof br.last[v]);
                } else if (br.above[v] == 0 && own[3] > br.last[v][3]) {
                    const int32_t d = own[3] - br.last[v][3];
                    b[2] += d, b[3] += d;
                    std::memcpy(br.last[v], own, sizeof br.last[v]);
                } else if (br.above[v] == -1) {
                    PlaceTupletBracket(b, own, c, br.above);
                    std::memcpy(br.last[v], own, sizeof br.last[v]);
                }
            }
        }
        if (br.toCome[v] > 2)
            br.toCome[v] -= c.duration / 8;
    }

    // Writes 7 bytes, or 8 with the extra zero from format version 3 on. Without a rectangle of
    // its own the item takes the note's, flattened to the top edge.
    void InsertFingering(int32_t& off, int32_t& end, const TVoiceGridCell& c)
    {
        std::vector<uint8_t> bytes{0x7F, 5};
        if (FileFormatVersion >= 3)
            bytes.push_back(0);
        bytes.insert(bytes.end(), c.fingerNumbers, c.fingerNumbers + 5);
        int32_t entry[4] = {};
        if (!AllZero(c.fingeringRect))
            std::memcpy(entry, c.fingeringRect, sizeof entry);
        else if (const int32_t* own = Rect(rect)) {
            std::memcpy(entry, own, sizeof entry);
            entry[3] = entry[2];
        }
        Insert(off, end, bytes, entry);
    }

    void RewriteNote(uint8_t* it, TVoiceGridCell c)
    {
        // Bit 0 is set when an earlier cell of the column is occupied, and bit 1 survives unless
        // clearCertain is set. Duration code 3 with one dot, first in its column and with
        // clearCertain, gives 3 << 2 | 1 << 6 = 0x4C.
        it[1] = uint8_t((EarlierInColumn(false) ? 1 : 0) | (clearCertain ? 0 : (it[1] & 2)) |
                        ((c.durationCode & 15) << 2) | ((c.dots & 3) << 6));
        const bool beamed = c.durationCode <= 4 && (c.flags & (BeamedFlag | BeamContinuesFlag));
        uint8_t b4 = uint8_t((it[4] & 0xA3) | ((c.voice & 3) << 3) | ((c.flags & TimelessFlag) ? 4 : 0) |
                             (beamed ? 0x40 : 0));
        if (beamed) {
            // A beamed note not marked as continuing joins a compatible one in the column before.
            // The change is made to the local copy, so the next column still tests the grid's own
            // flags, and a run of such notes becomes one beam.
            if ((c.flags & BeamedFlag) && !(c.flags & BeamContinuesFlag) && col > 0)
                for (int k = 0; k < counts[col - 1]; ++k) {
                    const TVoiceGridCell& p = grid[col - 1][k];
                    if (p.IsNote() && (p.flags & BeamedFlag) && !(p.flags & BeamContinuesFlag) &&
                        BeamCompatible(p, c, voices)) {
                        c.flags |= BeamContinuesFlag;
                        break;
                    }
                }
            // Bit 7 marks a beam's first note; it is rewritten just for beamed notes and otherwise
            // keeps its old value.
            b4 = uint8_t((b4 & 0x7F) | ((c.flags & BeamContinuesFlag) ? 0 : 0x80));
        }
        it[4] = b4;
        it[3] = uint8_t((it[3] & 0x7F) | ((c.flags & SmallFlag) ? 0x80 : 0));
        const int dir = c.forcedDirection < 0 ? 1 : c.forcedDirection > 0 ? 2 : 0;
        it[2] = uint8_t((it[2] & ~0x1C) | ((c.flags & ColumnBreakFlag) ? 4 : 0) | (dir << 3));
    }

    // The voice is written for every rest, but the value, dots and invisible bit only when the
    // code fits three bits and bit 3 of the first byte is clear; other rests keep what they had.
    void RewriteRest(uint8_t* it, const TVoiceGridCell& c)
    {
        if (EarlierInColumn(true))
            it[0] &= 0x7F;
        it[1] = uint8_t((it[1] & 0x3F) | ((c.voice & 3) << 6));
        if (c.durationCode <= 7 && !(it[0] & 0x08)) {
            it[0] = uint8_t((it[0] & 0x8F) | ((c.durationCode & 7) << 4));
            it[1] = uint8_t((it[1] & ~0x23) | (c.dots & 3) | ((c.flags & InvisibleFlag) ? 0x20 : 0));
            if (clearCertain)
                it[1] &= uint8_t(~0x10);
        }
    }

    int32_t Run(int32_t start, int32_t end)
    {
        voices = CountGridVoices(grid, counts, columnCount, true);
        Normalise();
        int32_t off = start;
        while (off < end) {
            const int len = StreamItemLengthWithin(s.data(), end, off);
            if (len <= 0)
                break;
            const uint8_t first = s[size_t(off)];
            const int cls = StreamItemClassOf(first);
            // RewriteNote touches bytes 1 to 4, so an item shorter than five bytes must not pass
            // as a note.
            const bool isNote = cls == ItemClassNote && first >= 8 && len >= 5;
            const bool isRest = cls == ItemClassRest;
            if (cls == ItemClassBarLine) {
                std::fill(br.toCome, br.toCome + 4, 0);
            } else if (isNote || isRest) {
                const TVoiceGridCell* cell = Cursor();
                if (!cell)
                    break; // more items than cells: the rest of the bar stays as it is
                const TVoiceGridCell c = *cell;
                if (c.Empty()) {
                    Remove(off, end, len);
                    Advance();
                    continue;
                }
                if (c.tupletNumber != 0)
                    InsertTuplet(off, end, c, isNote);
                if (isNote && (c.fingeringFlags & 3) == 3)
                    InsertFingering(off, end, c);
                // Fetched only after the insertions, which may move the vector's storage and which
                // advance off.
                uint8_t* it = s.data() + off;
                if (isNote)
                    RewriteNote(it, c);
                else
                    RewriteRest(it, c);
                PushBracket(c, isNote);
                Advance();
            } else if (cls == ItemClassSpanner && (first & 0x78) == 0) {
                // Old tuplet items go, as InsertTuplet writes them anew from the grid. Those
                // written in this pass lie before the offset and are not met again.
                Remove(off, end, len);
                continue;
            } else if (cls == ItemClassSpanner) {
                const TVoiceGridCell* c = Cursor();
                // A slur whose end was never found keeps its 0xFF 0xFF mark, by which the page finish
                // deletes it.
                const bool spanUnknown = len >= 3 && s[size_t(off + 1)] == 0xFF && s[size_t(off + 2)] == 0xFF;
                // The spanner takes the voice of the cell the cursor is on, that is, of the next
                // note or rest; behind the last cell it takes voice 0.
                if (len >= 3 && !spanUnknown)
                    s[size_t(off + 2)] = uint8_t((s[size_t(off + 2)] & 0x3F) | (((c ? c->voice : 0) & 3) << 6));
            } else if (cls == ItemClassText && ((first >> 3) & 15) == 15) {
                Remove(off, end, len);
                continue;
            }
            off += len;
            if (rect >= 0)
                ++rect;
        }
        return end;
    }
};

} // namespace

int32_t WriteBackGrid(std::vector<uint8_t>& stream, int32_t start, int32_t end, const GridColumn* grid,
                      const int32_t* counts, int32_t columnCount, int32_t rectIndex, bool clearCertain)
{
    if (columnCount < 0 || columnCount > GridColumnLimit || start < 0 || end > int32_t(stream.size()) || start > end)
        return end;
    WriteBack w(stream, grid, counts, columnCount, rectIndex, clearCertain);
    return w.Run(start, end);
}

// Run stops at an unreadable item after rewriting those before it, so BuildBarVoices asks here
// first to avoid a half-changed bar. An empty range answers true.
bool BarReadsToItsEnd(const std::vector<uint8_t>& stream, int32_t start, int32_t end)
{
    if (start < 0 || end > int32_t(stream.size()) || start > end)
        return false;
    for (int32_t off = start; off < end;) {
        const int len = StreamItemLengthWithin(stream.data(), end, off);
        if (len <= 0)
            return false;
        off += len;
    }
    return true;
}

// The bar may grow or shrink, so the caller has to continue from the returned end. The certain
// marks are cleared unless advanced correction is on.
int32_t BuildBarVoices(std::vector<uint8_t>& stream, int32_t start, int32_t end, int32_t rectIndex, int numerator,
                       int denominatorCode, int staff)
{
    if (!BarReadsToItsEnd(stream, start, end))
        return end;
    auto g = std::make_unique<BarGrid>();
    FillBarGrid(stream.data(), start, end, rectIndex, g->cells, g->counts, g->columnCount);
    if (g->columnCount > GridColumnLimit)
        return end; // a bar too long for the grid stays as read
    AssignBarVoices(g->cells, g->counts, g->columnCount, numerator, denominatorCode, staff);
    return WriteBackGrid(stream, start, end, g->cells, g->counts, g->columnCount, rectIndex,
                         !ReadOptions().advancedCorrection);
}
