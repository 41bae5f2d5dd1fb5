/*
 * Checks whether the notes and rests of a bar add up to its time signature, staff by staff and for
 * four voices. FindRhythmErrorBars walks the staff streams, gathers items into events, adds the
 * events to voice totals and weighs those totals at bar lines. The outcome goes to the drawing
 * hooks, to fault records, to counts or to a warning that lists pages. Lengths share one unit, in
 * which a 4/4 bar is 1024. Drawing finds its places in ScreenItemTable, so the page must be laid
 * out first, and marks appear only once InstallRhythmMarkDrawing has filled the hooks.
 */
#include "RhythmCheck.h"

#include "ScoreCoordinates.h"
#include "StaffWalk.h"
#include "SymbolGlyphs.h"
#include "TupletLength.h"
#include "platform/DialogIcons.h"
#include "platform/Messages.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/interpretation/VoiceTiming.h"
#include "score/BarsAndSystems.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstdlib>
#include <string>

// When off, a drawing run of FindRhythmErrorBars returns at once and no marks are drawn.
bool ShowBadTimingSetting = true;
// When off, the warning run and a plain count both return at once with zero counts; a run that
// collects fault records goes ahead regardless.
bool ShowBTWarningSetting = true;
// Holds page numbers, cut to 255 characters and a terminator. It is rewritten only when a warning
// run finds faults, so it keeps the previous list otherwise.
TCHAR BadTimingBarsText[256] = {};
// Entries may be empty; the check tests each one before calling it.
RhythmCheckClients RhythmClients;

namespace {
// Equals 8 << 15, the base duration RhythmItemDuration gives to length code 15. A voice total that
// reaches it at a bar line is taken as exactly one bar.
constexpr std::int32_t FillsBar = 0x40000;

// n counts of the note length with code k. The default applies at the start of a staff until a
// signature is met.
struct TimeSignature {
    std::int32_t n = 4, k = 5;
    // In the units of RhythmItemDuration: n = 4, k = 5 gives (4 << 5) * 8 = 1024, and n = 3, k = 4
    // gives 384.
    std::int32_t Length() const { return (n << k) * 8; }
};

// An item of the right class whose second byte has its top bit set does not count as a signature
// here.
bool IsTimeSignature(const std::uint8_t* item) { return StreamItemClassOf(item[0]) == ItemClassTimeSignature && !(item[1] & 0x80); }

// The latest time signature at or before the system'th system break over all staves of the score.
bool TimeSignatureAtSystem(int system, int staffCount, TimeSignature& out)
{
    // Stays negative until something is found; the function then returns false and leaves out
    // untouched, so callers keep the signature they had.
    int bestSystem = -1;
    // Other staves are searched too, so a signature written on one staff also rules staves that
    // don't show it.
    for (int s = 1; s < staffCount && s < StreamSlotCount; ++s) {
        int sys = 0;
        // The count is 0 before the first break and the walk ends only on passing the system asked
        // for, so signatures inside that system are seen as well.
        for (StreamWalk w(StaveStreamTable.data[s], StaveStreamTable.lengths[s], 0, s); w.More() && sys <= system; w.Next()) {
            const std::uint8_t* item = w.Item();
            if (item[0] == SystemBreakItem) {
                ++sys;
            } else if (IsTimeSignature(item) && w.ItemLength() >= 2 && sys > bestSystem) {
                bestSystem = sys;
                out.n = item[0] >> 3;
                out.k = item[1] & 7;
            }
        }
    }
    return bestSystem >= 0;
}

// Turns a stream offset into the system index TimeSignatureAtSystem expects; a break standing
// exactly at offset is not counted.
int SystemBreaksBefore(int slot, std::int32_t offset)
{
    int n = 0;
    for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot], 0, slot); w.More() && w.Offset() < offset; w.Next())
        if (w.First() == SystemBreakItem) ++n;
    return n;
}

void AppendNumber(std::u16string& text, std::int32_t n)
{
    for (char c : std::to_string(n)) text += static_cast<char16_t>(c);
}

// Finds the laid-out box of a stream item by staff and offset; -1 means it has none in the current
// layout, which the drawing hooks must accept.
std::int32_t ScreenItemOf(int staff, std::int32_t position)
{
    for (int i = 0; i < ScreenItemCount && i < ScreenItemCapacity; ++i)
        if (ScreenItemTable[i].staff == staff && ScreenItemTable[i].offset == position) return i;
    return -1;
}

// Running state of a staff's four voices. fill holds whole-bar rests apart from total, since they
// are added only after total has been snapped to the bar.
struct Voices {
    std::int32_t total[4] = {};
    std::int32_t fill[4] = {};
    bool tupletSeen[4] = {};
    bool tupletActive[4] = {};
    std::int32_t nominal[4] = {}, actual[4] = {}, sum[4] = {};
    // Leaves tupletActive and its lengths alone, so a tuplet not yet used up goes on scaling in
    // the next bar.
    void ClearBar()
    {
        std::fill(std::begin(total), std::end(total), 0);
        std::fill(std::begin(fill), std::end(fill), 0);
        std::fill(std::begin(tupletSeen), std::end(tupletSeen), false);
    }
};

// Items that sound together: one item and those that join it. Per voice, the larger of the note
// sum and the rest sum counts.
struct Event {
    bool open = false;
    std::int32_t notes[4] = {}, rests[4] = {};
    bool has[4] = {};
};
}

// Notes and rests keep the length code and dots in different bits. Each dot adds half of the part
// before: code 5 is 8 << 5 = 256, with one dot 384, with two 448.
std::int32_t RhythmItemDuration(const std::uint8_t* item)
{
    int code, dots;
    if (StreamItemClassOf(item[0]) == ItemClassNote) {
        // Takes no time in the bar, so it adds nothing to its voice.
        if (item[4] & 4) return 0;   // grace note
        code = (item[1] >> 2) & 15;
        dots = item[1] >> 6;
    } else {
        code = (item[0] >> 4) & 7;
        dots = item[1] & 3;
    }
    const std::int32_t base = 8 << code;
    std::int32_t d = base;
    for (int i = 1; i <= dots; ++i) d += base >> i;
    return d;
}

// Rounds d * nominal / actual to the nearest unit, halves upwards, by computing the double first.
// With d = 128, nominal 256 and actual 384 the double is 170 and the result 85, so three such
// notes give 255, not 256.
std::int32_t ScaleTupletDuration(std::int32_t d, std::int32_t nominal, std::int32_t actual)
{
    if (actual <= 0) return d;
    // 64 bits keep the product from overflowing for long durations.
    const std::int64_t t = (2LL * d * nominal) / actual;
    return static_cast<std::int32_t>((t + (t & 1)) / 2);
}

// The reading's rhythm pass snaps voice times by the same rule; it lives there once.
void CompleteVoicesAtBar(std::int32_t totals[4], std::int32_t L) { SnapVoiceTimesToBar(totals, L); }

// Judges the snapped totals T against bar length L. A short voice is excused when a lower-numbered
// main voice fills the bar: with L = 1024, totals 768, 0, 0, 0 are faulty, but 768, 1024, 0, 0 are
// not.
bool IsBarFaulty(const std::int32_t T[4], std::int32_t L, const bool tupletSeen[4], bool countRequested)
{
    // The quick way out: voice 0 is exact, or empty with voice 1 in use, and the others are empty
    // or exact.
    bool inOrder = T[0] == L || (T[0] == 0 && T[1] != 0);
    for (int v = 1; v < 4 && inOrder; ++v) inOrder = T[v] == 0 || T[v] == L;
    if (inOrder) return false;
    int tol[4];
    // 8 is the shortest undotted length, so 1017 passes in a bar of 1024 and 1016 does not.
    // Tuplets get twice that because their rounded parts rarely add up exactly.
    for (int v = 0; v < 4; ++v) tol[v] = tupletSeen[v] ? 16 : 8;
    const auto off = [&](int v, int t) { return std::abs(T[v] - L) >= t; };
    if (T[0] - L >= tol[0]) return true;
    // An empty voice 0 is a fault only when the caller asked for a fault count; a warning run lets
    // a wholly empty bar pass.
    if (L - T[0] >= tol[0] && (T[0] != 0 || countRequested) && off(1, tol[0])) return true;
    // A total below the tolerance counts as an unused voice. Too long is a fault at once, too
    // short only if voice 0 misses the bar as well.
    if (T[1] >= tol[1] && (T[1] - L >= tol[1] || (L - T[1] >= tol[1] && off(0, tol[1])))) return true;
    for (int v = 2; v < 4; ++v)
        if (T[v] >= tol[v] && (T[v] - L >= tol[v] || (L - T[v] >= tol[v] && off(0, tol[v]) && off(1, tol[v]))))
            return true;
    return false;
}

// Runs in one of four ways: drawing marks, filling faultRecords, counting, or, with none of these
// asked for, warning. Only the warning run can return something other than true, namely the
// dialog's answer.
bool FindRhythmErrorBars(bool drawMarks, std::int32_t* barCount, std::int32_t* faultCount, bool* timeSigFound,
                         std::int32_t page, RhythmFaultRecord* faultRecords, PageData* pageRecord)
{
    // Cleared before the early returns, so callers read zeros when a setting turns the check off.
    if (barCount) *barCount = 0;
    if (faultCount) *faultCount = 0;
    if (timeSigFound) *timeSigFound = false;
    if (drawMarks && !ShowBadTimingSetting) return true;
    if (!drawMarks && !faultRecords && !ShowBTWarningSetting) return true;

    PageData& record = pageRecord ? *pageRecord : OutputPageData;
    // The caller's record is changed here: it is tied to the streams walked below before
    // GetBarNumberAt receives it.
    record.streamData = StaveStreamTable.data;
    record.streamLengths = StaveStreamTable.lengths;
    const bool countRequested = faultCount != nullptr;
    const bool warning = !drawMarks && !faultRecords && !faultCount;
    const bool busy = !drawMarks && !faultRecords;
    if (busy) BeginBusy();

    std::int32_t bars = 0, faults = 0, recordCount = 0, pageCount = 0;
    std::int32_t pages[RhythmPageListCapacity];
    bool stop = false;
    const std::int32_t current = CurrentScorePage;
    const int staffCount = std::min<int>(record.staffCount, StreamSlotCount);

    for (int s = 1; s < staffCount && !stop; ++s) {
        const std::uint8_t* data = StaveStreamTable.data[s];
        const std::int32_t length = StaveStreamTable.lengths[s];
        if (!data || length <= 0) continue;
        const auto pageStart = [s](std::int32_t p) { return PageStartTable[p - 1][s]; };   // p from 1
        std::int32_t from = 0, to = length, firstPage = 1;
        // A negative page means the shown page when drawing and the whole score otherwise.
        const std::int32_t rangePage = drawMarks ? (page >= 0 ? page : current) : page;
        if (rangePage >= 1 && rangePage <= ScorePageCount) {
            // Drawing starts one page early, so that the signature, an open tuplet or bar and the
            // last bar line are known when the page begins. For page 3 the walk covers pages 2 and
            // 3, but marks only the shown page.
            firstPage = drawMarks && rangePage > 1 ? rangePage - 1 : rangePage;
            from = pageStart(firstPage);
            if (rangePage < ScorePageCount) to = pageStart(rangePage + 1);
        } else if (drawMarks || page >= 0) {
            continue;   // no such page
        }
        to = std::min(to, length);

        TimeSignature ts;
        int system = 0;
        // Starting in mid-stream, the walk takes over the system index and signature that the
        // skipped items would have given.
        if (from > 0) {
            system = SystemBreaksBefore(s, from);
            if (TimeSignatureAtSystem(system, staffCount, ts) && timeSigFound) *timeSigFound = true;
        }
        std::int32_t pageNumber = firstPage;
        Voices voices;
        Event event;
        bool metSinceSystem = false;    // a note, rest or bar line since the last system break
        bool metSinceBar = false;       // a note or rest since the last bar line
        bool skipNextBar = false;       // the first bar line after an empty system start
        std::uint8_t previousFirst = 0xFF;
        std::int32_t barStartX = 0;

        // Adds the finished event to its voices' totals and must run before anything that changes
        // tuplets or weighs the bar.
        const auto closeEvent = [&] {
            if (!event.open) return;
            for (int v = 0; v < 4; ++v) {
                if (!event.has[v]) continue;
                std::int32_t d = std::max(event.notes[v], event.rests[v]);
                if (voices.tupletActive[v]) {
                    voices.sum[v] += d;
                    // sum counts written lengths. With actual 384 and events of 128 the sums are
                    // 128, 256 and 384, so three are scaled and the third ends the tuplet. An
                    // event that overshoots counts in full and ends it too.
                    if (voices.sum[v] <= voices.actual[v]) {
                        d = ScaleTupletDuration(d, voices.nominal[v], voices.actual[v]);
                        if (voices.sum[v] == voices.actual[v]) voices.tupletActive[v] = false;
                    } else {
                        voices.tupletActive[v] = false;
                    }
                }
                voices.total[v] += d;
            }
            event = Event{};
        };

        for (StreamWalk w(data, length, from, s); w.More() && w.Offset() < to && !stop; w.Next()) {
            const std::uint8_t* item = w.Item();
            const std::int32_t at = w.Offset();
            while (pageNumber < ScorePageCount && at >= pageStart(pageNumber + 1)) ++pageNumber;
            const int cls = StreamItemClassOf(item[0]);
            const bool joins = (cls == ItemClassNote && w.ItemLength() >= 5 && (item[1] & 1)) ||
                               (cls == ItemClassRest && (item[0] & 0x8f) == 0x85);
            // A tuplet start or bar line never joins, so the pending event is booked under the old
            // tuplet and into the old bar.
            if (!joins) closeEvent();

            if (cls == ItemClassNote || cls == ItemClassRest) {
                // Items too short to hold the bytes read below are passed over.
                if (w.ItemLength() < (cls == ItemClassNote ? 5 : 2)) continue;
                metSinceSystem = metSinceBar = true;
                if (cls == ItemClassRest && (item[0] & 8)) {
                    // This rest lasts one bar of the signature in force, whatever its length code
                    // says.
                    voices.fill[item[1] >> 6] += ts.Length();
                    continue;
                }
                const int v = cls == ItemClassNote ? (item[4] >> 3) & 3 : item[1] >> 6;
                event.open = true;
                event.has[v] = true;
                (cls == ItemClassNote ? event.notes[v] : event.rests[v]) += RhythmItemDuration(item);
            } else if (cls == ItemClassSpanner && ((item[0] >> 3) & 15) == 0 && w.ItemLength() >= 5) {
                const int v = item[2] >> 6;
                // A new tuplet replaces one still running in the same voice.
                voices.tupletActive[v] = true;
                voices.tupletSeen[v] = true;
                voices.nominal[v] = TupletLengthOf(item);
                voices.actual[v] = TupletWrittenLengthOf(item);
                voices.sum[v] = 0;
            } else if (cls == ItemClassTimeSignature && w.ItemLength() >= 2 && IsTimeSignature(item)) {
                ts.n = item[0] >> 3;
                ts.k = item[1] & 7;
                if (timeSigFound) *timeSigFound = true;
            } else if (item[0] == SystemBreakItem || item[0] == PageBreakItem) {
                // Notes or rests since the last bar line mean the break cuts a bar open. Totals
                // are not cleared at a break, so such a bar is summed on into the next system.
                const bool interrupted = metSinceBar || at == pageStart(std::min(pageNumber, ScorePageCount));
                if (drawMarks && pageNumber == current && interrupted && RhythmClients.drawRhythmErrorMark)
                    RhythmClients.drawRhythmErrorMark(ScreenItemOf(s, at));
                if (item[0] == SystemBreakItem) {
                    // Two breaks in a row, the second a system break, leave the next bar line
                    // unchecked.
                    if (previousFirst == SystemBreakItem || previousFirst == PageBreakItem) skipNextBar = true;
                    ++system;
                    TimeSignature found;
                    // Looked up afresh across the staves at each system; if none is found, the
                    // present signature stays.
                    if (TimeSignatureAtSystem(system, staffCount, found)) ts = found;
                    metSinceSystem = false;
                }
            } else if (IsBarLineItem(item[0])) {
                const std::uint8_t type = item[0] & 0xF8;
                const bool startRepeatAtSystemStart = type == BarLineStartRepeat && !metSinceSystem;
                metSinceSystem = true;
                // These lines close no bar: what was gathered is dropped unchecked, and
                // previousFirst is set by hand because continue skips the end of the loop.
                if (type == BarLineCodaGap || startRepeatAtSystemStart || skipNextBar) {
                    skipNextBar = false;
                    voices.ClearBar();
                    metSinceBar = false;
                    previousFirst = item[0];
                    continue;
                }
                // Read at the bar line, so a signature change anywhere in the bar governs the
                // whole bar.
                const std::int32_t L = ts.Length();
                std::int32_t T[4];
                std::copy(std::begin(voices.total), std::end(voices.total), T);
                // Works on a copy, and before fill is added, so only counted notes and rests are
                // snapped.
                CompleteVoicesAtBar(T, L);
                for (int v = 0; v < 4; ++v) {
                    T[v] += voices.fill[v];
                    if (T[v] >= FillsBar) T[v] = L;
                }
                if (drawMarks) {
                    // Totals go to the hook for faulty and correct bars alike; IsBarFaulty is not
                    // consulted when drawing.
                    if (pageNumber == current && RhythmClients.drawBarDurationError) {
                        BarDurationCheck bar;
                        std::copy(T, T + 4, bar.totals);
                        std::copy(std::begin(voices.tupletSeen), std::end(voices.tupletSeen), bar.tupletSeen);
                        bar.numerator = ts.n;
                        bar.denominatorCode = ts.k;
                        bar.staff = s;
                        bar.position = at;
                        bar.screenItem = ScreenItemOf(s, at);
                        bar.barStartX = barStartX;
                        bar.selected = RhythmClients.isSelectedRhythmError && RhythmClients.isSelectedRhythmError(s, at);
                        RhythmClients.drawBarDurationError(bar);
                    }
                    // The right edge of this bar line is where the next bar starts. A line without
                    // a box leaves the older value.
                    if (const std::int32_t box = ScreenItemOf(s, at); box >= 0) barStartX = ScreenItemTable[box].x2;
                } else {
                    ++bars;
                    if (IsBarFaulty(T, L, voices.tupletSeen, countRequested)) {
                        ++faults;
                        // Faults beyond the capacity are still counted but not stored.
                        if (faultRecords && recordCount < RhythmFaultCapacity)
                            faultRecords[recordCount++] = {pageNumber, GetBarNumberAt(s, at, &record, false) - 2, s, at};
                        if (std::find(pages, pages + pageCount, pageNumber) == pages + pageCount) {
                            if (pageCount < RhythmPageListCapacity) pages[pageCount++] = pageNumber;
                            // A full page list ends the walk for the remaining staves too, in
                            // counting and recording runs as well.
                            if (pageCount >= RhythmPageListCapacity) stop = true;
                        }
                    }
                }
                voices.ClearBar();
                metSinceBar = false;
            }
            previousFirst = item[0];
        }
    }
    if (busy) EndBusy();
    if (barCount) *barCount = bars;
    if (faultCount) *faultCount = faults;

    if (faultRecords) {
        // Faults were collected staff by staff; readers get them by page, then bar, then staff.
        const auto before = [](const RhythmFaultRecord& a, const RhythmFaultRecord& b) {
            if (a.page != b.page) return a.page < b.page;
            if (a.bar != b.bar) return a.bar < b.bar;
            return a.staff < b.staff;
        };
        for (bool swapped = true; swapped;) {
            swapped = false;
            // Only neighbours strictly out of order are swapped, so equal entries keep their
            // stream order and the loop is sure to end.
            for (int i = 0; i + 1 < recordCount; ++i)
                if (before(faultRecords[i + 1], faultRecords[i])) {
                    std::swap(faultRecords[i], faultRecords[i + 1]);
                    swapped = true;
                }
        }
    }
    if (!warning || pageCount == 0) return true;

    // Pages were noted in the order the staves met them.
    std::sort(pages, pages + pageCount);
    std::u16string text;
    AppendNumber(text, pages[0]);
    TCHAR piece[64];
    // At most six numbers are listed; from seven pages on, the closing text stands for the rest.
    for (int i = 1; i < std::min(pageCount, 6); ++i) {
        getMessage("MGS_comma", piece, 64);
        text += piece;
        AppendNumber(text, pages[i]);
    }
    if (pageCount >= 7) {
        getMessage("MGS_andmore", piece, 64);
        text += piece;
    }
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    std::copy(text.begin(), text.begin() + n, BadTimingBarsText);
    BadTimingBarsText[n] = 0;
    return RhythmClients.showBTMessageDialog ? RhythmClients.showBTMessageDialog() : true;
}

// Connects the check to the renderer's drawing functions; must be called again after
// ResetRhythmCheck.
void InstallRhythmMarkDrawing()
{
    RhythmClients.drawBarDurationError = [](const BarDurationCheck& bar) {
        // Rejects the -1 of a bar line that has no box.
        if (bar.screenItem < 0 || bar.screenItem >= ScreenItemCapacity) return;
        const ScreenItemBox& box = ScreenItemTable[bar.screenItem];
        int totals[4];
        unsigned char tolerances[4];
        for (int v = 0; v < 4; ++v) {
            totals[v] = bar.totals[v];
            tolerances[v] = bar.tupletSeen[v] ? 1 : 0;
        }
        // The first bar of a system starts at the staff's left end, not at the last bar line of the
        // system before.
        double start = bar.barStartX;
        // Suppose the last line of the system above ended at x = 1900 and this one stands at 400:
        // 1900 >= 400, so the row's left end is used.
        if ((start <= 0 || start >= box.x1) && box.row >= 0 && box.row < StaffRowTableSize)
            start = StaffRowTables.left[box.row];
        DrawBarDurationError(totals, bar.numerator, bar.denominatorCode, box.x1, -box.y1, tolerances, true, start,
                             box.y2 - box.y1, bar.selected);
    };
    RhythmClients.drawRhythmErrorMark = [](std::int32_t screenItem) {
        if (screenItem < 0 || screenItem >= ScreenItemCapacity) return;
        const ScreenItemBox& box = ScreenItemTable[screenItem];
        DrawRhythmErrorMark(box.x1, box.y1, box.y2 - box.y1);
    };
}

// Also empties the hooks, so nothing is drawn or asked until they are filled again.
void ResetRhythmCheck()
{
    ShowBadTimingSetting = ShowBTWarningSetting = true;
    RhythmClients = RhythmCheckClients{};
    BadTimingBarsText[0] = 0;
}
