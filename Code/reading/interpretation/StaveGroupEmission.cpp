/*
 * Turns the recognised symbols, notes and texts of one system into stream bytes, one stream slot
 * per staff. EmitGroupStep gathers the pass's pointers and counts; EmitStaveGroupStreams then
 * merges the symbols and chords of each staff from left to right through NextSymbol and NextChord,
 * handing them one at a time to a Writer that appends to ReadingStreamTable and to the rectangles
 * of ReadingPageData. BarVoices finally rewrites the bar still open. The time signature passes
 * from one staff's Writer to the next, so the order of the staves matters. A failed append ends
 * the whole group.
 */
#include "reading/interpretation/StaveGroupEmission.h"

#include "reading/interpretation/ChordHeadPairing.h"
#include "reading/interpretation/EmissionWriter.h"
#include "reading/interpretation/GridWriteBack.h"
#include "reading/stages/GuitarChordFrames.h"
#include "reading/interpretation/PageTextItems.h"
#include "reading/interpretation/ReadingClefTables.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"

#include "platform/MemoryBlocks.h"
#include "score/PageData.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace emission {

uint8_t* Writer::Stream() const { return ReadingStreamTable.data[slot]; }
int32_t Writer::Length() const { return ReadingStreamTable.lengths[slot]; }

// A failure sticks: once an append has failed, later calls append nothing and return false, so a
// caller may write several items and test failed once at the end.
bool Writer::Put(const uint8_t* bytes, int32_t count)
{
    if (failed || !AppendToReadStream(slot, bytes, count))
        failed = true;
    return !failed;
}

bool Writer::Put(std::initializer_list<uint8_t> bytes) { return Put(bytes.begin(), int32_t(bytes.size())); }

// Gives the index of the new entry, read before the append moves the count on, or -1 when the
// append is refused.
int32_t Writer::Rect(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    const int32_t at = ReadingPageData.rectangleCount;
    return AppendReadRectangle(left, right, top, bottom) ? at : -1;
}

int32_t Writer::RectCount() const { return ReadRectanglesOverflowed() ? -1 : ReadingPageData.rectangleCount; }

SpanCandidateLists Writer::Spans() const { return {g.curves, g.curveCount, g.lines, g.lineCount}; }

TextItemLists Writer::Texts() const
{
    return {g.texts, &g.textCount, g.longTexts, &g.longTextCount};
}

// A staff absent from this system has stave -1; its geometry then reads as 0 instead of indexing
// the table.
int32_t Writer::StaveTop() const { return stave >= 0 ? g.staves[stave].top : 0; }
int32_t Writer::StaveBottom() const { return stave >= 0 ? g.staves[stave].bottom : 0; }
int32_t Writer::StaveLeft() const { return stave >= 0 ? g.staves[stave].left : 0; }

int32_t Writer::StepY(int32_t x, int32_t step) const
{
    return stave >= 0 ? GetStaffStepY(g.staves, g.staveCount, stave, x, step) : 0;
}

// Drops the fraction: at 300 dpi, 45 pixels give 7.62 and so 7, where OffsetRounded gives 8. A
// resolution of 0 or less gives 0 instead of a division by zero.
int32_t Writer::Offset(int32_t pixels) const
{
    const int32_t dpi = GetPageResolution();
    return dpi > 0 ? int32_t(double(pixels) * 50.8 / dpi) : 0;
}

int32_t Writer::OffsetRounded(int32_t pixels) const
{
    const int32_t dpi = GetPageResolution();
    return dpi > 0 ? RoundHalfAwayFromZero(double(pixels) * 50.8 / dpi) : 0;
}

// Does its work once per Writer, thus once per staff of the group: the flag is set before the
// option is looked at, so later calls return at once. Both placeholders get a zero-width rectangle
// at the same column.
bool Writer::Placeholders()
{
    if (firstRestOrChordDone)
        return true;
    firstRestOrChordDone = true;
    if (!ReadOptions().advancedCorrection)
        return true;
    const PageData& p = ReadingPageData;
    const int32_t last = p.rectangleCount - 1;
    // Just right of the staff's last item, or at the stave's start when it has none yet.
    int32_t x = StaveLeft() + 8;
    // The last entry counts only when it belongs to the open bar (index barRect or later) and is
    // not that of a system record, which SystemRecord gives a left edge of -100.
    if (last >= 0 && last >= barRect && p.rectangles[last][0] != -100)
        x = p.rectangles[last][1] + 1;
    for (int k = 0; k < 2; ++k) {
        if (!Put({BarStartPlaceholder0, BarStartPlaceholder1}))
            return false;
        Rect(x, x, StaveTop(), StaveBottom());
    }
    return true;
}

// Replaces the bytes from barStart to end by what BuildBarVoices makes of them, then brings the
// stream's length into line. With the track layout active, or with an empty bar, the stream stays
// as it is.
bool Writer::BarVoices(int32_t end)
{
    if (Interpretation().TrackLayoutActive || end <= barStart)
        return true;
    std::vector<uint8_t> bar(Stream() + barStart, Stream() + end);
    std::vector<int32_t> openSlurs;
    // Slurs opened in earlier bars lie before barStart, where no byte moves, so their positions
    // stay valid.
    for (const SlurSlot& s : slurs)
        if (s.used && s.position >= barStart)
            openSlurs.push_back(s.position);
    const int32_t rect = ReadRectanglesOverflowed() ? -1 : barRect;
    const int32_t newEnd = BuildBarVoices(bar, 0, int32_t(bar.size()), rect, numerator, denominatorCode, slot);
    bar.resize(size_t(std::clamp<int32_t>(newEnd, 0, int32_t(bar.size()))));
    const int32_t tail = Length() - end;   // nothing follows an open bar; kept for safety
    // Saved before the bar is copied back, since a longer bar would overwrite these bytes.
    std::vector<uint8_t> after(Stream() + end, Stream() + end + tail);
    // A bar of 40 bytes rewritten to 46 needs 6 more; a shorter one needs no growth. Stream() is
    // called afresh afterwards, so a block moved by the growth does no harm.
    const int32_t grow = int32_t(bar.size()) - (end - barStart);
    if (grow > 0 && !GrowReadStream(slot, grow)) {
        failed = true;
        return false;
    }
    std::memcpy(Stream() + barStart, bar.data(), bar.size());
    if (!after.empty())   // an empty vector's data may be null, which memcpy may not be given
        std::memcpy(Stream() + barStart + bar.size(), after.data(), after.size());
    ReadingStreamTable.lengths[slot] = barStart + int32_t(bar.size()) + tail;
    // The rewrite may move items: the open slurs are found again, in order, among the bar's slurs
    // whose span is still unknown.
    if (!openSlurs.empty()) {
        std::vector<int32_t> found;
        for (int32_t off = barStart, step; off < barStart + int32_t(bar.size()) &&
             (step = StreamItemLengthWithin(Stream(), Length(), off)) > 0; off += step) {
            const uint8_t* it = Stream() + off;
            if ((it[0] == 0x8E || it[0] == 0xF6) && it[1] == 0xFF && it[2] == 0xFF)
                found.push_back(off);
        }
        size_t k = 0;
        std::sort(openSlurs.begin(), openSlurs.end());
        for (int32_t old : openSlurs)
            for (SlurSlot& s : slurs)
                if (s.used && s.position == old) {
                    // When the rewritten bar shows fewer open slurs than before, a slot left
                    // without one is marked unused.
                    if (k < found.size())
                        s.position = found[k++];
                    else
                        s.used = false;
                    break;
                }
    }
    return true;
}

// Bit 4096 of a link selects the long texts and the low 12 bits are the index there: 4099 means
// longTexts[3], while 3 means texts[3]. A negative link or one past its table gives the default
// TextRef. textClass points into the table itself, so setting it through the result marks the
// record.
TextRef LinkedText(const StaveGroupRecords& g, int32_t link)
{
    TextRef r;
    auto fill = [&r](auto& t, int units) {
        r.text = t.text;
        r.units = units;
        r.left = t.left, r.top = t.top, r.right = t.right, r.bottom = t.bottom;
        r.baseline = t.baseline, r.style = t.style;
        r.textClass = &t.textClass;
    };
    if (link < 0)
        return r;
    if (link & 4096) {
        const int32_t i = link & 4095;
        if (g.longTexts && i < g.longTextCount)
            fill(g.longTexts[i], kLongTextUnits);
    } else if (g.texts && link < g.textCount) {
        fill(g.texts[link], kShortTextUnits);
    }
    return r;
}

} // namespace emission

using emission::Writer;

namespace {

bool IsDeferred(const Writer& w, int32_t i) { return !w.deferred.empty() && w.deferred[size_t(i)]; }

// The column a chord is written at, doubled: the middle between its head and its stem. A head two
// voices share (a twin at its place with the other stem) stands at the head itself, and its
// up-stemmed note, the upper voice's, comes first.
int32_t ChordKey(const Writer& w, int32_t i)
{
    // A head from 100 to 120 with its stem at 120 gets (110 + 120) / 2 * 2 = 230; if shared, its
    // up-stemmed note gets 220 and the other 221. Unshared keys are even, which leaves the odd
    // value for the second voice. A twin already written has a doubt of 6 or more and no longer
    // counts.
    const TNoteCandidate& n = w.g.notes[i];
    for (int32_t k = 0; k < w.g.noteCount; ++k) {
        const TNoteCandidate& o = w.g.notes[k];
        if (k != i && o.doubt < 6 && o.staffNumber == n.staffNumber && o.left == n.left && o.top == n.top &&
            o.position == n.position && o.stemDown != n.stemDown)
            return (n.left + n.right) / 2 * 2 + (n.stemDown ? 1 : 0);
    }
    return ((n.left + n.right) / 2 + NoteStemX(w.g.notes, i, w.u)) / 2 * 2;
}

// Slot n holds staff n - 1. Written heads drop out by their doubt and postponed ones by the
// deferred flags; on equal keys the lower index wins.
int32_t NextChord(const Writer& w)
{
    int32_t best = -1, bestKey = 0;
    for (int32_t i = 0; i < w.g.noteCount; ++i) {
        const TNoteCandidate& n = w.g.notes[i];
        if (n.staffNumber != w.slot - 1 || n.doubt >= 6 || IsDeferred(w, i))
            continue;
        const int32_t key = ChordKey(w, i);
        if (best < 0 || key < bestKey)
            best = i, bestKey = key;
    }
    return best;
}

// A symbol is due before the chord if its middle is not right of the head's left edge: one from 90
// to 110 precedes a head starting at 105 but waits for one starting at 95. Without a chord (-1) no
// such limit holds.
int32_t NextSymbol(const Writer& w, int32_t chord)
{
    int32_t best = -1;
    for (int32_t i = 0; i < w.g.symbolCount; ++i) {
        const TRecognisedSymbol& s = w.g.symbols[i];
        if (s.staffNumber != w.slot - 1 || s.doubt >= 6)
            continue;
        if (chord >= 0 && (s.xLeft + s.xRight) / 2 > w.g.notes[chord].left)
            continue;
        if (best < 0 || s.xLeft < w.g.symbols[best].xLeft)
            best = i;
    }
    return best;
}

// A scale 2.5 times finer than that of Writer::Offset: 45 pixels at 300 dpi give 19. The product
// is taken in 64 bits so that it cannot overflow.
int32_t PagePosition(int32_t pixels)
{
    const int32_t dpi = GetPageResolution();
    return dpi > 0 ? int32_t(int64_t(pixels) * 127 / dpi) : 0;
}

// Expects the staves of a system to be adjacent in the table, as the walk stops at the first stave
// of another system.
int32_t SystemLeftEdge(const StaveGroupRecords& g)
{
    int32_t edge = 65536;
    for (int32_t i = g.firstStave; i < g.staveCount && g.staves[i].system == g.staves[g.firstStave].system; ++i)
        edge = std::min(edge, PagePosition(g.staves[i].left));
    return edge;
}

bool SystemRecord(Writer& w, int32_t leftEdge)
{
    uint8_t head[4];
    WriteWordLE(head, leftEdge);
    WriteWordLE(head + 2, PagePosition(w.StaveTop()));
    uint8_t item[8];
    const int n = EncodeText(TextSystemRecord, head, 4, FileFormatVersion, item);
    if (!w.Put(item, n))
        return false;
    // The negative columns lie off the page; Placeholders recognises the record by the -100.
    w.Rect(-100, -99, w.StaveTop(), w.StaveBottom());
    return true;
}

struct LastTime {
    int numerator = -1, code = -1;
    int32_t system = -1;
};

// Adds to the running count of systems, so that a second stream can be scanned as the continuation
// of a first. The numerator sits in the upper five bits of the first byte, the code in the low
// three of the second; a later signature replaces an earlier one.
void ScanTimes(const uint8_t* s, int32_t len, int32_t& systems, LastTime& t)
{
    for (int32_t off = 0, step; s && (step = StreamItemLengthWithin(s, len, off)) > 0; off += step) {
        if (s[off] == SystemBreakItem)
            ++systems;
        else if ((s[off] & 7) == ItemClassTimeSignature && !(s[off + 1] & 0x80))
            t = LastTime{s[off] >> 3, s[off + 1] & 7, systems};
    }
}

// Run as the stave-group pass's emission step.
bool EmitGroupStep(StaveGroup& group)
{
    StaveGroupRecords r;
    r.symbols = group.symbols;
    r.symbolCount = group.symbolCount ? *group.symbolCount : 0;
    r.notes = group.notes;
    r.noteCount = group.noteCount ? *group.noteCount : 0;
    r.curves = group.curves;
    r.curveCount = group.curveCount ? *group.curveCount : 0;
    r.lines = group.lines;
    r.lineCount = group.lineCount ? *group.lineCount : 0;
    r.texts = group.texts;
    r.textCount = group.textCount ? *group.textCount : 0;
    r.longTexts = group.longTexts;
    r.longTextCount = group.longTextCount ? *group.longTextCount : 0;
    r.staves = group.staves;
    r.firstStave = group.first;
    r.staveCount = group.staveCount ? *group.staveCount : 0;
    r.handwriting = group.handwriting;
    const StaveGroupDiagramList& frames = StaveGroupDiagrams();
    r.frames = frames.items;
    r.frameCount = frames.count;
    return EmitStaveGroupStreams(r);
}

} // namespace

void TimeSignatureInForce(int slotCount, int& numerator, int& denominatorCode)
{
    LastTime best;
    for (int n = 1; n < std::min(slotCount, UsedStreamSlots); ++n) {
        LastTime t;
        int32_t systems = 0;
        // The score's stream comes first and the page's own after it, with one system count
        // through both.
        ScanTimes(StaveStreamTable.data[n], StaveStreamTable.lengths[n], systems, t);
        ScanTimes(ReadingStreamTable.data[n], ReadingStreamTable.lengths[n], systems, t);
        // The >= lets a later slot win a tie.
        if (t.numerator >= 0 && t.system >= best.system)
            best = t;
    }
    numerator = best.numerator;
    denominatorCode = best.code;
}

bool EmitStaveGroupStreams(StaveGroupRecords& g)
{
    if (!g.staves || g.firstStave < 0 || g.firstStave >= g.staveCount)
        return false;
    const int S = std::clamp(GetReadBaseStaffCount(), 1, UsedStreamSlots);
    // The stream length at the last growth, per slot; the loop below compares against it to grow
    // again before the reserve runs out.
    std::vector<int32_t> lastGrowth(size_t(S), 0);
    for (int n = 1; n < S; ++n) {
        if (!GrowReadStream(n, StaffStreamGrowth))
            return false;
        lastGrowth[size_t(n)] = ReadingStreamTable.lengths[n];
    }
    // The overflow flag is cleared just for a page's first system while its table is still empty,
    // so that an overflow holds for the rest of the page.
    const bool firstSystem = g.staves[g.firstStave].system == 0;
    if (firstSystem && ReadingPageData.rectangleCount == 0)
        ReadRectanglesOverflowed() = false;
    // Clefs carry over from system to system and page to page; the tables are reset at the first
    // system of the first page alone.
    if (firstSystem && ReadingRun.ScorePagePosition <= 1) {
        for (int n = 0; n < ReadingClefSlots; ++n) {
            ReadingClefTables.code[n] = 2;
            ReadingClefTables.value[n] = 0;
        }
        if (S >= 3)
            ReadingClefTables.code[S - 1] = 8;
    }
    const int32_t leftEdge = SystemLeftEdge(g);
    int numerator = -1, code = -1;
    TimeSignatureInForce(S, numerator, code);
    const bool layout = Interpretation().TrackLayoutActive;

    for (int n = 1; n < S; ++n) {
        Writer w(g);
        w.slot = n;
        w.numerator = numerator;
        w.denominatorCode = code;
        w.deferred.assign(size_t(std::max<int32_t>(g.noteCount, 0)), 0);
        w.stave = FindStaffInSystem(g.staves, g.staveCount, g.firstStave, n - 1);
        if (w.stave >= 0) {
            // Must come before StaffUnit is read, since the unit depends on the stave chosen here.
            SetStaffScaleMetrics(g.staves, w.stave);
            w.u = Interpretation().StaffUnit;
            w.halfSpace = std::max<int32_t>(1, int32_t(GetStaffSpaceHeight(g.staves, g.staveCount, w.stave) / 2));
            w.staffKind = g.staves[w.stave].kind;
        }
        w.barStart = w.Length();
        w.barRect = ReadingPageData.rectangleCount;
        bool recordDone = false;
        // The loop ends because writing raises a record's doubt or defers it, so each pick shrinks
        // what is left.
        for (;;) {
            const int32_t chord = NextChord(w);
            const int32_t symbol = NextSymbol(w, chord);
            // Under the track layout a staff with nothing to write gets no system record;
            // otherwise an empty staff present in the system still gets one.
            if (layout && chord < 0 && symbol < 0)
                break;
            if (!recordDone) {
                recordDone = true;
                if (w.stave >= 0 && !SystemRecord(w, leftEdge))
                    return false;
            }
            if (chord < 0 && symbol < 0)
                break;
            const bool ok = symbol >= 0 ? w.WriteSymbol(symbol) : w.WriteChord(chord);
            if (!ok || w.failed)
                return false;
            if (w.Length() - lastGrowth[size_t(n)] >= StaffStreamRegrowAfter) {
                if (!GrowReadStream(n, StaffStreamGrowth))
                    return false;
                lastGrowth[size_t(n)] = w.Length();
            }
        }
        numerator = w.numerator;
        code = w.denominatorCode;
        // The bar after the last rewritten one is still in its raw form here.
        if (!w.BarVoices(w.Length()))
            return false;
    }
    if (!EmitPageTextItems(g.texts, g.textCount, g.longTexts, g.longTextCount))
        return false;
    // Slots below S were grown at the top, the others only here. ScanTimes counts these breaks, so
    // the slots must keep the same number of them to stay comparable.
    for (int n = 1; n < UsedStreamSlots; ++n)
        if (n < S || GrowReadStream(n, SystemBreakOnlyGrowth))
            if (!AppendToReadStream(n, &SystemBreakItem, 1))
                return false;
    CompactMemory();
    return true;
}

bool InstallStaveGroupEmission() { return InstallStaveGroupStep("EmitStaveGroupStreams", EmitGroupStep); }
