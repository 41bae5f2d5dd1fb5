/*
 * Moves one system's part of a staff to another staff number, exchanges two staves, or gives a
 * system a new staff, by rearranging the staves' byte streams. In those streams 0x80 separates
 * systems, 0x88 ends a page and 0x90 ends the stream. MoveStaffToPosition turns a wanted position
 * into a target number for ChangeStaffInSystem, which picks the kind of change. CurrentStaffLabel
 * and NewInstrumentName must be set beforehand. When a helper fails, the outermost call puts
 * streams, page starts and labels back from a snapshot.
 */
#include "score/StaffMoves.h"

#include "platform/Messages.h"
#include "score/BarsAndSystems.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageMargins.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>
#include <vector>

int32_t CurrentStaffLabel = 0;
TCHAR NewInstrumentName[128] = {};

namespace {

const OutputPageLayout& L()
{
    return InstalledOutputPageLayout;
}

int32_t LabelCount()
{
    return L().nameLabelCount ? L().nameLabelCount() : 0;
}

// Gives -1 for a label outside the list or a missing layout call; MoveSystemBetweenStaves moves
// nothing for such a number.
int32_t LabelStaff(int32_t label)
{
    return L().nameLabelStaff && label >= 0 && label < LabelCount() ? L().nameLabelStaff(label) : -1;
}

int32_t LabelSystem(int32_t label)
{
    return L().nameLabelSystem && label >= 0 && label < LabelCount() ? L().nameLabelSystem(label) : -1;
}

void SetLabelStaff(int32_t label, int32_t staff)
{
    if (L().setNameLabelStaff && label >= 0 && label < LabelCount())
        L().setNameLabelStaff(label, staff);
}

void ClearLabels()
{
    if (L().clearNameLabels)
        L().clearNameLabels();
}

void RedrawOutput()
{
    if (InstalledOutputWindowCalls.redrawOutputWindow)
        InstalledOutputWindowCalls.redrawOutputWindow();
}

// The span of system `system` on the page, bounded by the page's own end; false when the page has
// fewer systems on that staff.
bool SystemSpanOnPage(int32_t page, int32_t system, int32_t staff, int32_t* start, int32_t* end)
{
    const int32_t length = staff >= 0 && staff < StreamSlotCount ? StaveStreamTable.lengths[staff] : 0;
    const uint8_t* data = staff >= 0 && staff < StreamSlotCount ? StaveStreamTable.data[staff] : nullptr;
    // Page 1 is row 0. Clamping makes a CurrentScorePage of 0, which means no page, read row 0 as
    // well.
    const int32_t row = std::clamp(page, 1, MaxScorePages) - 1;
    int32_t at = staff < PageStartColumns ? PageStartTable[row][staff] : 0;
    int32_t breaks = 0;
    bool found = data && at < length;
    StreamWalk w(data, length, at, staff);
    // Systems count from 0, so as many breaks are passed as `system` says: for system 2 the walk
    // stops just after the second 0x80. A page or stream end met earlier means the page has too
    // few systems.
    for (; found && w.More() && breaks < system; w.Next()) {
        if (w.First() == 0x80)
            ++breaks;
        else if (w.First() == 0x88 || w.First() == 0x90)
            found = false;
    }
    if (found && breaks == system && w.More()) {
        *start = w.Offset();
        // The end is the offset of the closing break itself. The break stays outside the span, so
        // moving a span leaves the number of systems on both staves unchanged.
        for (; w.More(); w.Next())
            if (w.First() == 0x80 || w.First() == 0x88 || w.First() == 0x90)
                break;
        *end = w.More() ? w.Offset() : length;
        return true;
    }
    *start = std::max(length - 1, 0);
    *end = length;
    return false;
}

bool GrowOrReport(int32_t staff, int32_t bytes, const char* key)
{
    if (!GrowScoreStream(staff, bytes)) {
        reportMessage(nullptr, key);
        return false;
    }
    return true;
}

// Staves exchange their whole streams, lengths, names and per-staff attributes.
void ExchangeStaffData(int32_t a, int32_t b)
{
    // Handle, data pointer and length describe one block and must change slots together. The page
    // starts are offsets into the streams, so both columns are rebuilt once the swap is done.
    std::swap(StaveStreamTable.handles[a], StaveStreamTable.handles[b]);
    std::swap(StaveStreamTable.data[a], StaveStreamTable.data[b]);
    std::swap(StaveStreamTable.lengths[a], StaveStreamTable.lengths[b]);
    for (int i = 0; i < StaffNameLength; ++i)
        std::swap(OutputPageData.staffNames[a][i], OutputPageData.staffNames[b][i]);
    std::swap(StaffLineCount[a], StaffLineCount[b]);
    std::swap(StaffIsSmall[a], StaffIsSmall[b]);
    std::swap(StaffIsTextStaff[a], StaffIsTextStaff[b]);
    std::swap(StaffIsTab[a], StaffIsTab[b]);
    std::swap(StaffSpareA[a], StaffSpareA[b]);
    std::swap(StaffSpareB[a], StaffSpareB[b]);
    std::swap(StaffSpareC[a], StaffSpareC[b]);
    RebuildPageStartColumn(a);
    RebuildPageStartColumn(b);
}

void CopyAttributes(int32_t from, int32_t to)
{
    StaffLineCount[to] = StaffLineCount[from];
    StaffIsSmall[to] = StaffIsSmall[from];
    StaffIsTextStaff[to] = StaffIsTextStaff[from];
    StaffIsTab[to] = StaffIsTab[from];
    StaffSpareA[to] = StaffSpareA[from];
    StaffSpareB[to] = StaffSpareB[from];
    StaffSpareC[to] = StaffSpareC[from];
}

} // namespace

int32_t ScoreSlotCount()
{
    return std::clamp(OutputPageData.staffCount, 0, UsedStreamSlots);
}

void FindSystemSpan(int32_t page, int32_t system, int32_t staff, int32_t* start, int32_t* end)
{
    SystemSpanOnPage(page, system, staff, start, end);
}

// Collects the offsets first and writes them at the end, so a stream with too many pages leaves
// the column as it was.
bool RebuildPageStartColumn(int32_t staff)
{
    if (staff < 0 || staff >= PageStartColumns)
        return false;
    std::vector<int32_t> starts{0};
    const uint8_t* data = StaveStreamTable.data[staff];
    for (StreamWalk w(data, StaveStreamTable.lengths[staff], 0, staff); w.More(); w.Next()) {
        // A 0x88 opens a page only if something other than 0x90 follows. A break at offset 40 with
        // a note after it starts the next page at 41; the break before the final 0x90 adds no
        // page.
        if (w.First() == 0x88 && w.After() != 0x90 && w.After() >= 0) {
            if (int(starts.size()) >= MaxScorePages)
                return false;
            starts.push_back(w.Offset() + 1);
        }
    }
    for (size_t p = 0; p < starts.size(); ++p)
        PageStartTable[p][staff] = starts[p];
    return true;
}

// Works on the current page and inserts the span at the start of the same system in the target.
// True also covers having nothing to move; false means that the target stream could not grow, and
// then neither stream has changed.
bool MoveSystemBetweenStaves(int32_t fromStaff, int32_t toStaff, int32_t system)
{
    const int32_t slots = ScoreSlotCount();
    if (fromStaff == toStaff || fromStaff < 1 || toStaff < 1 || fromStaff >= std::max(slots, fromStaff + 1) ||
        fromStaff >= StreamSlotCount || toStaff >= StreamSlotCount)
        return true;
    int32_t startA, endA, startB, endB;
    if (!SystemSpanOnPage(CurrentScorePage, system, fromStaff, &startA, &endA) ||
        !SystemSpanOnPage(CurrentScorePage, system, toStaff, &startB, &endB))
        return true;   // a system the staves do not have moves nothing
    const int32_t d = endA - startA;
    if (d <= 0)
        return true;
    if (!GrowOrReport(toStaff, d + 16, "ER_memts"))
        return false;
    // The gap is opened and filled before the source is cut, because the copy still reads from the
    // source. With startA 40, endA 52 and startB 30, 12 bytes go in at 30 of one stream and 12
    // come out at 40 of the other.
    MoveStreamTail(toStaff, startB, d);
    std::memcpy(StaveStreamTable.data[toStaff] + startB, StaveStreamTable.data[fromStaff] + startA, size_t(d));
    MoveStreamTail(fromStaff, startA, -d);
    return true;
}

void RefreshStaffNameLayout()
{
    if (L().computeStaffNameLayout)
        L().computeStaffNameLayout();
    RedrawOutput();
}

// A stream with nothing but breaks and the end item counts as empty, as does one of length 0.
// Staff 0 and numbers past the slot count give false.
bool IsStaffEmpty(int32_t staff)
{
    if (staff < 1 || staff >= ScoreSlotCount())
        return false;
    for (StreamWalk w(StaveStreamTable.data[staff], StaveStreamTable.lengths[staff], 0, staff); w.More(); w.Next())
        if (w.First() != 0x80 && w.First() != 0x88 && w.First() != 0x90)
            return false;
    return true;
}

// Relies on the labels being grouped by system: the search from the picked label stops at the
// first label of another system.
bool StaffShownLaterInSystem(int32_t staff)
{
    const int32_t system = LabelSystem(CurrentStaffLabel);
    for (int32_t l = CurrentStaffLabel + 1; l < LabelCount() && LabelSystem(l) == system; ++l)
        if (LabelStaff(l) == staff)
            return true;
    return false;
}

bool StaffShownEarlierInSystem(int32_t staff)
{
    const int32_t system = LabelSystem(CurrentStaffLabel);
    for (int32_t l = CurrentStaffLabel - 1; l >= 0 && LabelSystem(l) == system; --l)
        if (LabelStaff(l) == staff)
            return true;
    return false;
}

void SelectStaffLabel(int32_t system, int32_t staff)
{
    for (int32_t l = 0; l < LabelCount(); ++l)
        if (LabelSystem(l) == system && LabelStaff(l) == staff) {
            CurrentStaffLabel = l;
            return;
        }
}

namespace {

// Everything a staff move may change, kept so that a move that fails can put the staves back.
struct StaffMoveSnapshot {
    // A move swaps blocks between slots, so the handles are kept next to the bytes: putting them
    // back undoes the swaps.
    Handle handles[StreamSlotCount] = {};
    int32_t lengths[StreamSlotCount] = {};
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<TCHAR> names;
    // These array sizes must equal those of the global tables, since the memcpy calls take their
    // length from the members.
    int32_t lineCount[68] = {};
    uint16_t small[72] = {}, text[72] = {}, tab[72] = {}, spareA[72] = {}, spareB[72] = {}, spareC[72] = {};
    std::vector<int32_t> pageStarts;
    int32_t pageCount = 0;
    int32_t staffCount = 0;
    std::vector<int32_t> labelStaves;
    int32_t currentLabel = 0;

    void Take()
    {
        bytes.assign(StreamSlotCount, {});
        for (int s = 0; s < StreamSlotCount; ++s) {
            handles[s] = StaveStreamTable.handles[s];
            lengths[s] = StaveStreamTable.lengths[s];
            if (StaveStreamTable.data[s] && lengths[s] > 0)
                bytes[s].assign(StaveStreamTable.data[s], StaveStreamTable.data[s] + lengths[s]);
        }
        names.assign(&OutputPageData.staffNames[0][0], &OutputPageData.staffNames[0][0] + sizeof OutputPageData.staffNames / sizeof(TCHAR));
        std::memcpy(lineCount, StaffLineCount, sizeof lineCount);
        std::memcpy(small, StaffIsSmall, sizeof small);
        std::memcpy(text, StaffIsTextStaff, sizeof text);
        std::memcpy(tab, StaffIsTab, sizeof tab);
        std::memcpy(spareA, StaffSpareA, sizeof spareA);
        std::memcpy(spareB, StaffSpareB, sizeof spareB);
        std::memcpy(spareC, StaffSpareC, sizeof spareC);
        pageStarts.assign(&PageStartTable[0][0], &PageStartTable[0][0] + MaxScorePages * PageStartColumns);
        pageCount = ScorePageCount;
        staffCount = OutputPageData.staffCount;
        labelStaves.clear();
        for (int32_t l = 0; l < LabelCount(); ++l)
            labelStaves.push_back(LabelStaff(l));
        currentLabel = CurrentStaffLabel;
    }

    // The order matters: a slot gets its handle back first, its data pointer is then taken from
    // the handle again because growth can move a block, and only after that are the saved bytes
    // written.
    void Restore() const
    {
        for (int s = 0; s < StreamSlotCount; ++s) {
            StaveStreamTable.handles[s] = handles[s];
            StaveStreamTable.data[s] = handles[s] ? reinterpret_cast<uint8_t*>(*handles[s]) : nullptr;
            // Blocks only grow during a move, so each still holds its old bytes' room.
            const int32_t room = StreamBlockSize(StaveStreamTable, s);
            const int32_t n = std::min<int32_t>(int32_t(bytes[size_t(s)].size()), room);
            if (n > 0)
                std::memcpy(StaveStreamTable.data[s], bytes[size_t(s)].data(), size_t(n));
            StaveStreamTable.lengths[s] = handles[s] ? std::min(lengths[s], room) : lengths[s];
        }
        std::copy(names.begin(), names.end(), &OutputPageData.staffNames[0][0]);
        std::memcpy(StaffLineCount, lineCount, sizeof lineCount);
        std::memcpy(StaffIsSmall, small, sizeof small);
        std::memcpy(StaffIsTextStaff, text, sizeof text);
        std::memcpy(StaffIsTab, tab, sizeof tab);
        std::memcpy(StaffSpareA, spareA, sizeof spareA);
        std::memcpy(StaffSpareB, spareB, sizeof spareB);
        std::memcpy(StaffSpareC, spareC, sizeof spareC);
        std::copy(pageStarts.begin(), pageStarts.end(), &PageStartTable[0][0]);
        ScorePageCount = pageCount;
        OutputPageData.staffCount = staffCount;
        for (size_t l = 0; l < labelStaves.size(); ++l)
            SetLabelStaff(int32_t(l), labelStaves[l]);
        CurrentStaffLabel = currentLabel;
    }
};

// Within a system, staff numbers must not fall from one label to the next; equal neighbours pass.
// On failure badLabel is the second label of the first falling pair.
bool LabelsAscend(int32_t* badLabel)
{
    for (int32_t l = 1; l < LabelCount(); ++l)
        if (LabelSystem(l) == LabelSystem(l - 1) && LabelStaff(l) < LabelStaff(l - 1)) {
            *badLabel = l;
            return false;
        }
    return true;
}

int32_t SystemBreaksOnPage(int32_t staff, int32_t page)
{
    const int32_t length = StaveStreamTable.lengths[staff];
    const int32_t from = PageStartTable[page - 1][staff];
    const int32_t to = page < ScorePageCount ? PageStartTable[page][staff] : length;
    int32_t n = 0;
    for (StreamWalk w(StaveStreamTable.data[staff], length, from, staff); w.More() && w.Offset() < to; w.Next())
        if (w.First() == 0x80)
            ++n;
    return n;
}

// One exchange round of staves a and t from system `system` of the first page on.
bool ExchangeRound(int32_t a, int32_t t, int32_t system)
{
    // Tails from this system on are exchanged first, then the whole streams. The net effect is
    // that the earlier parts and the names change staves while each staff keeps its own tail. With
    // A1 A2 in a and T1 T2 in t, the first step gives A1 T2 and T1 A2; the second leaves T1 A2 in
    // a and A1 T2 in t.
    int32_t startA, endA, startT, endT;
    SystemSpanOnPage(CurrentScorePage, system, a, &startA, &endA);
    SystemSpanOnPage(CurrentScorePage, system, t, &startT, &endT);
    const int32_t lengthA = StaveStreamTable.lengths[a], lengthT = StaveStreamTable.lengths[t];
    const int32_t spanA = lengthA - startA, spanT = lengthT - startT;
    std::vector<uint8_t> scratch;
    try {
        // Staff a's tail is overwritten before t receives it, so it needs a copy. Taking it before
        // any growth means a failed allocation leaves both streams untouched.
        scratch.assign(StaveStreamTable.data[a] + startA, StaveStreamTable.data[a] + lengthA);
    } catch (const std::bad_alloc&) {
        reportMessage(nullptr, "ER_memss");
        return false;
    }
    // Each staff needs room only for the difference between the tails: with 60 bytes in a and 80
    // in t, a asks for 20 + 16 and t for 0 + 16.
    if (!GrowOrReport(a, std::max(spanT - spanA, 0) + 16, "ER_memts") ||
        !GrowOrReport(t, std::max(spanA - spanT, 0) + 16, "ER_memts"))
        return false;
    std::memcpy(StaveStreamTable.data[a] + startA, StaveStreamTable.data[t] + startT, size_t(spanT));
    StaveStreamTable.lengths[a] = startA + spanT;
    std::memcpy(StaveStreamTable.data[t] + startT, scratch.data(), scratch.size());
    StaveStreamTable.lengths[t] = startT + spanA;

    std::swap(StaveStreamTable.handles[a], StaveStreamTable.handles[t]);
    std::swap(StaveStreamTable.data[a], StaveStreamTable.data[t]);
    std::swap(StaveStreamTable.lengths[a], StaveStreamTable.lengths[t]);
    for (int i = 0; i < StaffNameLength; ++i)
        std::swap(OutputPageData.staffNames[a][i], OutputPageData.staffNames[t][i]);
    // Labels of earlier systems follow their content, which now has the other number. Labels from
    // this system on stay, because the tails did.
    for (int32_t l = 0; l < LabelCount() && LabelSystem(l) < system; ++l) {
        if (LabelStaff(l) == a)
            SetLabelStaff(l, t);
        else if (LabelStaff(l) == t)
            SetLabelStaff(l, a);
    }
    RebuildPageStartColumn(a);
    RebuildPageStartColumn(t);
    return true;
}

// An exchange renumbers labels of earlier systems and can leave them out of order. Each further
// round takes the first label that is lower than the one before it and exchanges its staff with
// the number after that neighbour. For labels 5, 3 that is 3 with 6, if staff 6 exists. After 200
// rounds it gives up, and false makes the caller restore the staves.
bool ExchangeStaves(int32_t a, int32_t t, int32_t system)
{
    for (int round = 0; round < 200; ++round) {
        if (!ExchangeRound(a, t, system))
            return false;
        int32_t bad;
        if (LabelsAscend(&bad)) {
            MarkOutputScoreModified();
            return true;
        }
        const int32_t previous = LabelStaff(bad - 1);
        a = LabelStaff(bad);
        t = previous + 1 < ScoreSlotCount() ? previous + 1 : previous;
        system = LabelSystem(bad);
        if (a == t)
            break;
    }
    reportMessage(nullptr, "ER_badshft");
    return false;
}

bool NewStaffForSystem(int32_t a, int32_t system)
{
    const int32_t slots = ScoreSlotCount();
    // No more staves than a score file holds: a score that could not be opened again is lost.
    if (slots >= MaxScoreFileStaves || a < 1 || a >= slots) {
        reportMessage(nullptr, "ER_memcs");
        return false;
    }
    int32_t start, end;
    SystemSpanOnPage(CurrentScorePage, system, a, &start, &end);
    const int32_t spanLength = std::max(end - start, 0);
    const int32_t pages = std::max(ScorePageCount, 1);
    const int32_t current = std::clamp(CurrentScorePage, 1, pages);
    const int32_t lastSystem = LabelCount() > 0 ? LabelSystem(LabelCount() - 1) : system;
    // The new staff's stream, built whole before anything changes, so its exact length is known.
    std::vector<uint8_t> stream;
    // Other pages get just the breaks that staff 1 has, so the new staff has as many systems as
    // staff 1 there. With system 1 of 0 to 2 on page 1 and one break on page 2, the stream is
    // 0x80, span, 0x80, 0x88, 0x80, 0x88, 0x90.
    for (int32_t p = 1; p <= pages; ++p) {
        if (p == current) {
            stream.insert(stream.end(), size_t(std::min(system, SystemBreaksOnPage(1, p))), 0x80);
            stream.insert(stream.end(), StaveStreamTable.data[a] + start, StaveStreamTable.data[a] + start + spanLength);
            stream.insert(stream.end(), size_t(std::max(lastSystem - system, 0)), 0x80);
        } else {
            stream.insert(stream.end(), size_t(SystemBreaksOnPage(1, p)), 0x80);
        }
        stream.push_back(0x88);
    }
    stream.push_back(0x90);
    // Slots count from 0, so the slot count is itself the number of the first unused slot. If that
    // slot already holds a longer stream, needed is negative and no growth is asked for.
    const int32_t spare = slots;
    const int32_t needed = int32_t(stream.size()) - StaveStreamTable.lengths[spare];
    if (!GrowScoreStream(spare, std::max(needed, 0))) {
        reportMessage(nullptr, "ER_memcs");
        return false;
    }
    std::memcpy(StaveStreamTable.data[spare], stream.data(), stream.size());
    StaveStreamTable.lengths[spare] = int32_t(stream.size());
    // The staves above a move up one number; the spare slot becomes staff a + 1.
    for (int32_t s = spare; s > a + 1; --s)
        ExchangeStaffData(s, s - 1);
    // With 5 slots and a = 2, the loop above swaps 5 with 4 and 4 with 3. The new stream ends in
    // 3, and the former staves 3 and 4 are now 4 and 5.
    CopyAttributes(a, a + 1);
    std::copy(NewInstrumentName, NewInstrumentName + StaffNameLength, OutputPageData.staffNames[a + 1]);
    OutputPageData.staffNames[a + 1][StaffNameLength - 1] = 0;
    OutputPageData.staffCount = slots + 1;
    for (int32_t l = 0; l < LabelCount(); ++l)
        if (LabelStaff(l) > a)
            SetLabelStaff(l, LabelStaff(l) + 1);
    // Slot a took no part in the swaps, so start still fits its stream. The page index is rebuilt
    // only after this cut, which shifts a's later pages.
    MoveStreamTail(a, start, -spanLength);
    SetLabelStaff(CurrentStaffLabel, a + 1);
    BuildPageIndex();
    MarkOutputScoreModified();
    return true;
}

// Renumbers the labels first..last (inclusive, in label order) to consecutive numbers from
// `number`, moving their content of the system; in the order that never lands on a shown number.
bool RenumberLabels(int32_t first, int32_t last, int32_t number, int32_t system, bool upwards)
{
    // Towards lower numbers the lowest label goes first: turning 3, 4 into 2, 3 moves 3 to 2,
    // which frees 3 for the other. Towards higher numbers the last label goes first for the same
    // reason.
    if (upwards) {
        for (int32_t l = first; l <= last; ++l, ++number) {
            if (!MoveSystemBetweenStaves(LabelStaff(l), number, system))
                return false;
            SetLabelStaff(l, number);
        }
    } else {
        number += last - first;
        for (int32_t l = last; l >= first; --l, --number) {
            if (!MoveSystemBetweenStaves(LabelStaff(l), number, system))
                return false;
            SetLabelStaff(l, number);
        }
    }
    return true;
}

// Counts nested ChangeStaffInSystem calls made through MoveWithinSystem. Zero marks the outermost
// call, which owns the snapshot; the limit of 70 bounds the recursion.
int ChangeDepth = 0;

// Shown staves between a and t must give way first, so that labels stay in staff order. Unused
// numbers beyond them are added up until they cover the distance, then those labels are
// renumbered. False means that a stream could not grow; a refusal with a message returns true and
// so triggers no restore.
bool MoveWithinSystem(int32_t a, int32_t t, int32_t label, int32_t system)
{
    if (t < 1 || t >= ScoreSlotCount())
        return true;
    // An empty target takes a's attributes, so the moved content keeps its line count and staff
    // kind. A staff with content keeps its own.
    if (IsStaffEmpty(t))
        CopyAttributes(a, t);
    if (t < a) {
        const int32_t distance = a - t;
        if (label > 0 && LabelSystem(label - 1) == system && LabelStaff(label - 1) >= t) {
            int32_t free = 0, l = label;
            bool room = false;
            // Each pair of neighbouring labels adds d - u - 1 unused numbers. With labels 1, 4, 5,
            // a = 5 and t = 4, the distance is 1: 4 and 5 add none, 1 and 4 add 2.
            for (; l > 0 && LabelSystem(l - 1) == system; --l) {
                const int32_t u = LabelStaff(l - 1), d = LabelStaff(l);
                if (d - u > 1)
                    free += d - u - 1;
                if (free >= distance) {
                    // The surplus makes the last displaced label land on t - 1, no farther than
                    // needed. In the example above, 4 moves to 1 + 1 + (2 - 1) = 3.
                    if (!RenumberLabels(l, label - 1, u + 1 + (free - distance), system, true))
                        return false;
                    room = true;
                    break;
                }
            }
            if (!room) {
                // Numbers from 1 up to the system's first label are unused too. With labels 2, 3
                // and a move from 3 to 2, this adds 1, and 2 makes way to 1.
                free += LabelStaff(l) - 1;
                if (free >= distance) {
                    if (!RenumberLabels(l, label - 1, 1 + (free - distance), system, true))
                        return false;
                } else if (StaffHasNoEarlierContent(label) && ChangeDepth < 70) {
                    ExchangeStaffData(t, a - 1);
                    SetLabelStaff(label - 1, LabelStaff(label - 1) - 1);
                    RefreshStaffNameLayout();
                    // ChangeStaffInSystem reads its label and system from CurrentStaffLabel, so
                    // the label for a must be picked again before the nested call.
                    SelectStaffLabel(system, a);
                    ChangeStaffInSystem(a, a - 1, true);
                    return true;
                } else {
                    reportMessage(nullptr, "ER_noinstp");
                    return true;
                }
            }
        }
    } else {
        const int32_t distance = t - a;
        const int32_t count = LabelCount();
        if (label + 1 < count && LabelSystem(label + 1) == system && LabelStaff(label + 1) <= t) {
            int32_t free = 0, l = label;
            bool room = false;
            for (; l + 1 < count && LabelSystem(l + 1) == system; ++l) {
                const int32_t u = LabelStaff(l), d = LabelStaff(l + 1);
                if (d - u > 1)
                    free += d - u - 1;
                if (free >= distance) {
                    // Here the first displaced label lands on t + 1. For labels 2, 3, 6 with a = 2
                    // and t = 3, free is 2 and top is 6 - 1 - 1 = 4, so 3 moves to 4.
                    const int32_t top = d - 1 - (free - distance);
                    if (!RenumberLabels(label + 1, l, top - (l - label - 1), system, false))
                        return false;
                    room = true;
                    break;
                }
            }
            if (!room) {
                // The highest staff number is one less than the slot count. With 6 slots and 3 as
                // the last label, 4 and 5 are unused, which adds 2.
                free += ScoreSlotCount() - 1 - LabelStaff(l);
                if (free >= distance) {
                    const int32_t top = ScoreSlotCount() - 1 - (free - distance);
                    if (!RenumberLabels(label + 1, l, top - (l - label - 1), system, false))
                        return false;
                } else if (StaffHasNoEarlierContent(label) && ChangeDepth < 70) {
                    ExchangeStaffData(t, a + 1);
                    SetLabelStaff(label + 1, LabelStaff(label + 1) + 1);
                    RefreshStaffNameLayout();
                    SelectStaffLabel(system, a);
                    ChangeStaffInSystem(a, a + 1, true);
                    return true;
                } else {
                    reportMessage(nullptr, "ER_noinstf");
                    return true;
                }
            }
        }
    }
    RefreshStaffNameLayout();
    if (!MoveSystemBetweenStaves(a, t, system))
        return false;
    SetLabelStaff(label, t);
    MarkOutputScoreModified();
    return true;
}

} // namespace

void ChangeStaffInSystem(int32_t staff, int32_t target, bool clearLabels)
{
    if (staff == target)
        return;
    const int32_t label = CurrentStaffLabel;
    const int32_t system = LabelSystem(label);
    const int32_t slots = ScoreSlotCount();
    // A target one past the last staff asks for a new staff. When the label has no earlier content
    // a new name is enough, so no stream changes and no snapshot is taken.
    if (target == slots && StaffHasNoEarlierContent(label)) {
        if (staff >= 0 && staff < PageStaffEntries) {
            std::copy(NewInstrumentName, NewInstrumentName + StaffNameLength, OutputPageData.staffNames[staff]);
            OutputPageData.staffNames[staff][StaffNameLength - 1] = 0;
        }
        MarkOutputScoreModified();
        RefreshStaffNameLayout();
        ApplyAutomaticPageMargins();
        SavePageData(false, true, nullptr);
        return;
    }
    const bool outermost = ChangeDepth == 0;
    StaffMoveSnapshot* snapshot = outermost ? new StaffMoveSnapshot : nullptr;
    if (snapshot)
        snapshot->Take();
    ++ChangeDepth;
    bool ok = true;
    if (target == slots) {
        ok = NewStaffForSystem(staff, system);
    } else {
        bool shownInSystem = false, firstAppearance = StaffHasNoEarlierContent(label);
        for (int32_t l = 0; l < LabelCount(); ++l)
            if (l != label && LabelSystem(l) == system && LabelStaff(l) == target) {
                shownInSystem = true;
                firstAppearance = firstAppearance || StaffHasNoEarlierContent(l);
            }
        // The exchange needs page 1, a target that is also shown in this system, and no earlier
        // content for at least one of the two labels. Otherwise just this system's content moves.
        if (shownInSystem && firstAppearance && CurrentScorePage == 1)
            ok = ExchangeStaves(staff, target, system);
        else
            ok = MoveWithinSystem(staff, target, label, system);
    }
    --ChangeDepth;
    if (snapshot) {
        // A move that fails part-way leaves the staves as they were before it.
        if (!ok)
            snapshot->Restore();
        delete snapshot;
    }
    // Clearing waits until here because the moves and Restore address labels by index.
    if (clearLabels)
        ClearLabels();
    RedrawOutput();
}

// Numbers already shown in the system on that side of the picked label are passed without
// counting. From 2 to 4 is two steps; if 3 is shown and 4 and 5 are not, the target becomes 5.
void MoveStaffToPosition(int32_t fromStaff, int32_t toStaff)
{
    if (fromStaff == toStaff)
        return;
    const bool down = toStaff > fromStaff;
    const int32_t steps = std::abs(toStaff - fromStaff);
    int32_t target = fromStaff;
    for (int32_t counted = 0; counted < steps;) {
        target += down ? 1 : -1;
        // At either end the last valid number is kept, so a move can be shorter than asked.
        if (target < 1 || target >= ScoreSlotCount()) {
            target -= down ? 1 : -1;
            break;
        }
        if (!(down ? StaffShownLaterInSystem(target) : StaffShownEarlierInSystem(target)))
            ++counted;
    }
    if (target != fromStaff)
        ChangeStaffInSystem(fromStaff, target, false);
    ClearLabels();
    CurrentStaffRow = -2;
    RelayoutPage();
    SavePageData(false, true, nullptr);
    RedrawOutput();
}
