/*
 * Answers questions about bars, systems and pages by walking a staff's item stream up to an
 * offset. BarCounter holds the numbering rules for one system; GetBarNumberAt feeds it items, adds
 * up its result at each system break and turns to FindSystemOnOtherStaff when the staff had no bar
 * line there. Page questions combine such walks with PageStartTable, the offsets at which pages
 * start on each staff. Counts are worked out afresh on each call, but the prevailing time
 * signature is kept in two globals and holds for the page that was current when
 * findPrevailingTimeSignature ran.
 */
#include "score/BarsAndSystems.h"

#include "score/OutputPageLayout.h"
#include "score/StaveStreams.h"

#include <algorithm>

int32_t PrevailingTimeNumerator = -1;
int32_t PrevailingTimeDenominatorCode = -1;

namespace {

ScoreLayoutServices layout;

// A read-only view of the stream tables that makes bad slots harmless to walk: a slot out of range
// or without data has length 0, and so has one with a negative length.
struct Streams {
    uint8_t* const* data;
    const int32_t* lengths;
    int staffCount;

    const uint8_t* Data(int s) const { return s >= 0 && s < StreamSlotCount ? data[s] : nullptr; }
    int32_t Length(int s) const
    {
        if (s < 0 || s >= StreamSlotCount || !data[s])
            return 0;
        return std::max<int32_t>(lengths[s], 0);
    }
};

// A null pageData means OutputPageData. Either table can be replaced by the caller's, but the
// staff count still comes from the page data.
Streams StreamsOf(const PageData* pageData, uint8_t* const* dataTable = nullptr, const int32_t* lengthTable = nullptr)
{
    const PageData* p = pageData ? pageData : &OutputPageData;
    return Streams{dataTable ? dataTable : p->streamData, lengthTable ? lengthTable : p->streamLengths,
                   p->staffCount};
}

// The count is split over two bytes, low four bits first: 5 in the high half of byte 0 and 1 in
// byte 1 give 5 + 16 = 21 bars.
int MultiBarCount(const uint8_t* item) { return (item[0] >> 4) + 16 * (item[1] & 0x3F); }
bool IsMultiBarRest(const uint8_t* item) { return (item[0] & 7) == ItemClassRest && (item[0] & 0x08); }
bool HasPickupMark(const uint8_t* item)
{
    return (item[0] & 7) == ItemClassTimeSignature && (item[1] & 0x08) && !(item[1] & 0x80);
}
bool IsStartRepeat(uint8_t b) { return b >= 0x10 && b <= 0x17; }

// The bar-counting rules that one system of a staff follows; `counted` is what the score has
// counted before this system (for the pickup test).
struct BarCounter {
    int counted = 0;
    bool ignorePickups = false;
    int bars = 0;
    bool barSeen = false, noteSeen = false, skipNextBar = false;

    void Item(const uint8_t* item)
    {
        const uint8_t b = item[0];
        switch (b & 7) {
        case ItemClassNote:
            noteSeen = true;
            break;
        case ItemClassRest:
            noteSeen = true;
            // The bar line after the rest counts its last bar, so a rest of 4 adds 3 here and the
            // bar line adds the fourth.
            if (b & 0x08)
                bars += MultiBarCount(item) - 1;
            break;
        case ItemClassTimeSignature:
            // A pickup can stand only before the first counted bar of the score. Its closing bar
            // line is then passed over, so the bar after it is still number 1.
            if (!ignorePickups && counted + bars == 0 && !barSeen && HasPickupMark(item))
                skipNextBar = true;
            break;
        case ItemClassBarLine:
            if (b < 0x80) {
                // A start repeat that opens a system closes no bar. Once a note, rest or bar line
                // has gone before, the same item counts as a bar line.
                const bool leadingRepeat = IsStartRepeat(b) && !barSeen && !noteSeen;
                if (!skipNextBar && b != BarLineCodaGap && !leadingRepeat)
                    ++bars;
                // Set even for a bar line that was not counted: it tells GetBarNumberAt that this
                // staff has bar lines of its own in the system.
                barSeen = true;
                skipNextBar = false;
            } else if (b == PageBreakItem || b == EndOfStreamItem) {
                skipNextBar = false;
            }
            break;
        default:
            break;
        }
    }
};

// The comparison is strict, so the offset of a system break still belongs to the system which that
// break ends.
int SystemBreaksBefore(const Streams& st, int staff, int32_t position)
{
    int k = 0;
    for (StreamWalk w(st.Data(staff), st.Length(staff), 0, staff); w.More() && w.Offset() < position; w.Next())
        if (w.First() == SystemBreakItem)
            ++k;
    return k;
}

int StaffOrderCount()
{
    if (layout.staffOrderCount)
        return layout.staffOrderCount();
    return std::max(OutputPageData.staffCount - 1, 0);
}

int StaffOrderAt(int row)
{
    if (layout.staffOrderAt)
        return layout.staffOrderAt(row);
    return row + 1;
}

// An index out of range answers 0, which is also the start of the stream.
int32_t PageStart(int page, int staff)
{
    if (page < 0 || page >= MaxScorePages || staff < 0 || staff >= PageStartColumns)
        return 0;
    return PageStartTable[page][staff];
}

} // namespace

void InstallScoreLayoutServices(const ScoreLayoutServices& services) { layout = services; }
const ScoreLayoutServices& InstalledScoreLayoutServices() { return layout; }

// Numbers the system by the k breaks before position, then looks for the same system on staves 1
// upwards and takes the first that has content. On failure the outputs stay untouched. With k = 2
// and a staff's second break at offset 40, the system starts at 41, or at 42 if a page break
// stands at 41.
bool FindSystemOnOtherStaff(const PageData* pageData, int staff, int32_t position, int* outStaff,
                            int32_t* outPosition, const int32_t* minimumPositions, uint8_t* const* dataTable,
                            const int32_t* lengthTable)
{
    const Streams st = StreamsOf(pageData, dataTable, lengthTable);
    const int k = SystemBreaksBefore(st, staff, position);
    if (st.staffCount < 2)
        return false;
    const int last = std::min(st.staffCount, UsedStreamSlots);
    for (int j = 1; j < last; ++j) {
        if (j == staff)
            continue;
        const uint8_t* d = st.Data(j);
        const int32_t n = st.Length(j);
        if (n <= 0)
            continue;
        int32_t at = -1;
        if (k == 0) {
            at = 0;
        } else {
            int seen = 0;
            StreamWalk w(d, n, 0, j);
            for (; w.More(); w.Next())
                if (w.First() == SystemBreakItem && ++seen == k)
                    break;
            if (!w.More())
                continue; // fewer system breaks
            at = w.Offset() + 1;
        }
        // Nothing in that system: it starts with a system break, or a page break and a system break.
        if (at < n && d[at] == SystemBreakItem)
            continue;
        if (at + 1 < n && d[at] == PageBreakItem && d[at + 1] == SystemBreakItem)
            continue;
        if (at < n && d[at] == PageBreakItem)
            ++at;
        // The first system is exempt from the minimum and keeps its start near offset 0.
        if (k > 0 && minimumPositions)
            at = std::max(at, minimumPositions[j]);
        if (outStaff)
            *outStaff = j;
        if (outPosition)
            *outPosition = at;
        return true;
    }
    return false;
}

// Uses plainer rules than GetBarNumberAt: each bar line counts, with no regard for pickups or
// leading repeats. An empty stream gives 0 bars and 0 systems, and the answer is true in every
// case.
bool CountBarsToPosition(int page, int staff, int32_t position, int* outBars, int* outSystems,
                         const PageData* pageData)
{
    const Streams st = StreamsOf(pageData);
    // The last valid offset caps the walk; for an empty stream it is -1 and the loop does not run.
    const int32_t bound = std::min(position, st.Length(staff) - 1);
    int bars = 0, systems = 0;
    for (StreamWalk w(st.Data(staff), st.Length(staff), PageStart(page, staff), staff); w.More() && w.Offset() <= bound;
         w.Next()) {
        const uint8_t b = w.First();
        if (b == SystemBreakItem) {
            ++systems;
            bars = 0;
        } else if (IsBarLineItem(b)) {
            ++bars;
        } else if (IsMultiBarRest(w.Item())) {
            bars += MultiBarCount(w.Item()) - 1;
        }
    }
    if (outBars)
        *outBars = bars;
    if (outSystems)
        *outSystems = systems;
    return true;
}

// Counts the bars completed up to and including the item at position, then adds 1. After three
// counted bar lines the answer is 4, so the offset of a counted bar line itself gives the number
// of the bar after it.
int GetBarNumberAt(int staff, int32_t position, const PageData* pageData, bool ignorePickups)
{
    const Streams st = StreamsOf(pageData);
    const int32_t bound = std::min(position, st.Length(staff) - 1);
    if (bound < 0)
        return 1;
    BarCounter c;
    c.ignorePickups = ignorePickups;
    int count = 0;
    for (StreamWalk w(st.Data(staff), st.Length(staff), 0, staff); w.More() && w.Offset() <= bound; w.Next()) {
        if (w.First() != SystemBreakItem) {
            c.Item(w.Item());
            continue;
        }
        // A system without a bar line on this staff would add too few bars and shift all later
        // numbers, so its bars are counted on another staff. This happens when the closing system
        // break is reached; a system still open at position is not borrowed.
        if (!c.barSeen) {
            int other = 0;
            int32_t from = 0;
            if (FindSystemOnOtherStaff(pageData, staff, w.Offset(), &other, &from)) {
                BarCounter borrowed;
                borrowed.ignorePickups = ignorePickups;
                // The borrowed count must know what came before, or a pickup mark in a later
                // system would be taken for one at the start of the score.
                borrowed.counted = count + c.bars;
                for (StreamWalk o(st.Data(other), st.Length(other), from, other); o.More(); o.Next()) {
                    if (o.First() == SystemBreakItem)
                        break;
                    borrowed.Item(o.Item());
                }
                c.bars += borrowed.bars;
            }
        }
        count += c.bars;
        // A fresh counter keeps the flags of one system, such as a pending skip, from reaching the
        // next. The setting for pickups has to be put back by hand.
        c = BarCounter{};
        c.ignorePickups = ignorePickups;
        c.counted = count;
    }
    return count + c.bars + 1;
}

// With 8 bars on each page, page 2 starts at bar number 9, so first is 8; its end gives number 17,
// and taking off 2 yields 15, the last completed bar counted from 0. A page number out of range
// gives 0 and 0, and an empty page cannot go below 0.
void GetPageBarRange(int* outFirst, int* outLast)
{
    int first = 0, last = 0;
    const int p = CurrentScorePage;
    if (p >= 1 && p <= ScorePageCount && p <= MaxScorePages) {
        first = GetBarNumberAt(1, PageStart(p - 1, 1), &OutputPageData, false) - 1;
        const int32_t end = p < ScorePageCount ? PageStart(p, 1) : StaveStreamTable.lengths[1];
        last = GetBarNumberAt(1, end, &OutputPageData, false) - 2;
    }
    if (outFirst)
        *outFirst = std::max(first, 0);
    if (outLast)
        *outLast = std::max(last, 0);
}

int32_t GetBarPosition(int bar, int staff, const PageData* pageData)
{
    const Streams st = StreamsOf(pageData);
    const int32_t n = st.Length(staff);
    if (bar < 1 || n <= 0)
        return 0;
    int count = 0;
    for (StreamWalk w(st.Data(staff), n, 0, staff); w.More(); w.Next()) {
        if (IsBarLineItem(w.First()))
            ++count;
        else if (IsMultiBarRest(w.Item()))
            count += MultiBarCount(w.Item());
        else
            continue;
        // Stops at the item that brings the count up to bar: for bar 3 of single bars, the offset
        // of the third bar line.
        if (count >= bar)
            return w.Offset();
    }
    return n;
}

// Relies on page starts that rise along the staff. With starts 0, 50 and 120, offsets 50 and 119
// give page index 1 and offset 120 gives 2. Stopping at last keeps i + 1 inside the table.
int GetPageIndexOfPosition(int32_t position, int staff)
{
    if (ScorePageCount < 2 || staff < 0 || staff >= PageStartColumns)
        return 0;
    const int last = std::min(ScorePageCount, MaxScorePages) - 1;
    int i = 0;
    while (i < last && PageStartTable[i + 1][staff] <= position)
        ++i;
    return i;
}

// Goes by where the bar ends on staff 1. A bar beyond the end of the stream is placed at the
// stream's length and so falls on the last page.
int GetPageOfBar(int bar)
{
    const int i = GetPageIndexOfPosition(GetBarPosition(bar, 1, &OutputPageData), 1);
    const int page = i <= 0 ? 1 : i + 1;
    return std::min(page, std::max(ScorePageCount, 1));
}

// Looks through all staves before the current page for the latest time signature, ordered by
// system and then by bar within it. One in system 2, bar 0 beats one in system 1, bar 3, whichever
// staff holds it. On page 1 both globals stay -1.
void findPrevailingTimeSignature()
{
    PrevailingTimeNumerator = -1;
    PrevailingTimeDenominatorCode = -1;
    const Streams st = StreamsOf(&OutputPageData);
    if (st.staffCount < 2 || CurrentScorePage <= 1)
        return;
    int bestSystem = -1, bestBar = -1;
    const int last = std::min(st.staffCount, UsedStreamSlots);
    for (int s = 1; s < last; ++s) {
        const int32_t end = PageStart(CurrentScorePage - 1, s);
        int j = 0, c = 0;
        for (StreamWalk w(st.Data(s), st.Length(s), 0, s); w.More() && w.Offset() < end; w.Next()) {
            const uint8_t b = w.First();
            if (b == SystemBreakItem) {
                ++j;
                c = 0;
            } else if ((b & 7) == ItemClassBarLine) {
                if (!(b & 0x50))
                    ++c;
            } else if ((b & 7) == ItemClassTimeSignature && !(w.Item()[1] & 0x80)) {
                // On a tie the later find wins, so a second signature in the same bar replaces the
                // first, and a higher staff number replaces a lower one.
                if (j > bestSystem || (j == bestSystem && c >= bestBar)) {
                    PrevailingTimeNumerator = b >> 3;
                    PrevailingTimeDenominatorCode = w.Item()[1] & 7;
                    bestSystem = j;
                    bestBar = c;
                }
            }
        }
    }
}

bool StaffHasNoEarlierContent(int row)
{
    const int s = StaffOrderAt(row);
    if (s < 0 || s >= UsedStreamSlots)
        return false;
    // The page laid out: a page laid out away from view (printed while another is shown) names its
    // staves as it does shown.
    const int32_t page = LaidOutScorePage();
    const int32_t start = page >= 1 ? PageStart(page - 1, s) : 0;
    if (start > 0) {
        for (StreamWalk w(StaveStreamTable.data[s], StaveStreamTable.lengths[s], 0, s); w.More() && w.Offset() < start;
             w.Next())
            if (!IsStructuralItem(w.First()) || w.First() > EndOfStreamItem)
                return false;
    }
    // A staff listed twice on the page counts as new in its first row only.
    for (int r = 0; r < row; ++r)
        if (StaffOrderAt(r) == s)
            return false;
    return true;
}

bool StaffGroupHasNoEarlierContent(int row, const PageData* pageData)
{
    if (!StaffHasNoEarlierContent(row))
        return false;
    if (!layout.staffContinuesInstrument)
        return true;
    // The service is asked whether row r continues the row above it. Going up, the row checked is
    // therefore r - 1; going down, it is r itself. If rows 3 and 4 both continue row 2, asking
    // about row 3 checks rows 3, 2 and 4.
    for (int r = row; r > 0 && layout.staffContinuesInstrument(r, pageData); --r)
        if (!StaffHasNoEarlierContent(r - 1))
            return false;
    const int rows = StaffOrderCount();
    for (int r = row + 1; r < rows && layout.staffContinuesInstrument(r, pageData); ++r)
        if (!StaffHasNoEarlierContent(r))
            return false;
    return true;
}
