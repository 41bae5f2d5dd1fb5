/*
 * Finishes the item streams of a page's staves once they have been read. With advanced correction
 * on, it first numbers the rectangles at which each staff's systems begin, then refits the rhythm
 * bar by bar under the time signature in force, keeping that numbering in step as bars gain or
 * lose items. Slurs, ties and lone beams are settled afterwards on the streams the fit has left,
 * with or without the correction. Streams are walked item by item in ReadingStreamTable, while
 * StaveStreamTable supplies the time that held before this page. InstallPageFinish has to be
 * called for the reading stages to run any of this.
 */
#include "reading/interpretation/PageFinish.h"

#include "reading/interpretation/PageTextItems.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/RhythmCorrection.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/interpretation/StreamPasses.h"
#include "reading/interpretation/TimeSignatureInference.h"
#include "score/BeamGroups.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

HandwritingTimeHook gHandwritingTime;

// Decides which items own a rectangle. Each count and walk here uses this one rule, since a
// rectangle is found only by counting items up to it.
bool CountsAsRectangle(uint8_t first) { return !((first & 7) == 0 && first >= SystemBreakItem); }

// Gives 0 at the end of the stream, which is what stops the walks below.
int ItemAt(const uint8_t* s, int32_t len, int32_t off) { return off < len ? StreamItemLengthWithin(s, len, off) : 0; }

int32_t RectangleItems(const std::vector<uint8_t>& s, int32_t from, int32_t to)
{
    int32_t n = 0;
    for (int32_t off = from, step; off < to && (step = ItemAt(s.data(), to, off)) > 0; off += step)
        n += CountsAsRectangle(s[size_t(off)]);
    return n;
}

// A numerator of -1 means that no time signature is known.
struct Time {
    int numerator = -1, code = 0;
};

// The number of system breaks already in the score's stream is the index of the system where the
// new page continues, and the time is looked up there.
Time ScoreTimeBefore(int slot)
{
    int32_t systems = 0;
    if (const uint8_t* s = StaveStreamTable.data[slot]) {
        const int32_t len = StaveStreamTable.lengths[slot];
        for (int32_t off = 0, step; (step = ItemAt(s, len, off)) > 0; off += step)
            systems += s[off] == SystemBreakItem;
    }
    Time t;
    int32_t length = 0;
    if (!TimeSignatureAtBar(StaveStreamTable, systems, t.numerator, t.code, length, UsedStreamSlots))
        t = Time{};
    return t;
}

Time ReadingTimeAt(int32_t system, int slotCount)
{
    Time t;
    int32_t length = 0;
    if (!TimeSignatureAtBar(ReadingStreamTable, system, t.numerator, t.code, length, slotCount))
        t = Time{};
    return t;
}

Time HandwritingTime()
{
    int numerator = 4, denominator = 4;
    // The hook may have changed the values before reporting failure, so 4/4 is set again.
    if (!gHandwritingTime.timeAtBar || !gHandwritingTime.timeAtBar(numerator, denominator)) {
        numerator = 4;
        denominator = 4;
    }
    return Time{numerator, DurationCodeOfLength(denominator)};
}

// Fits every bar of one staff's reading stream and puts the result back into its slot.
void FitStaffBars(int slot, int slotCount, SystemFirstRectTable& rects, BarRhythmSearch& search)
{
    const int32_t oldLength = ReadingStreamTable.lengths[slot];
    // A first rectangle below 0 means the staff has no items to number.
    if (!ReadingStreamTable.data[slot] || oldLength <= 0 || rects.Get(slot, 0) < 0)
        return;
    // The fit can lengthen or shorten bars, so it works on a copy; the table's stream is replaced
    // only at the end.
    std::vector<uint8_t> s(ReadingStreamTable.data[slot], ReadingStreamTable.data[slot] + oldLength);
    const bool handwriting = Interpretation().HandwritingBarActive;
    Time t = ScoreTimeBefore(slot);
    // rect is the rectangle number of the item at off, barRect that of the bar's first item. Both
    // must move together with off.
    int32_t barStart = 0, barRect = rects.Get(slot, 0), rect = barRect;
    int32_t system = 0;
    for (int32_t off = 0, step; (step = ItemAt(s.data(), int32_t(s.size()), off)) > 0;) {
        const uint8_t b = s[size_t(off)];
        // The upper five bits of the first byte are the numerator and the low three bits of the
        // second the denominator code. A second byte with its high bit set is not taken as a time.
        if ((b & 7) == ItemClassTimeSignature && step >= 2 && !(s[size_t(off) + 1] & 0x80))
            t = Time{b >> 3, s[size_t(off) + 1] & 7};
        if (handwriting)
            t = HandwritingTime();
        if ((b & 7) == ItemClassBarLine && b <= SystemBreakItem) {
            // A bar is fitted from two rectangles up. After an ordinary bar line that line is
            // itself the first of them, so one item following it is enough.
            if (rect >= barRect + 2) {
                const int32_t before = rect - barRect;
                const int32_t end = FitAndRewriteBar(search, s, barStart, off, barRect, t.numerator, t.code, slot);
                // Rectangles are numbered across all staves, so a changed bar shifts every later
                // start. If a bar held rectangles 40 to 45 and is rewritten with seven items,
                // change is 1 and each start from 46 on goes up by one; entries of -1 stay.
                const int32_t change = RectangleItems(s, barStart, end) - before;
                if (change != 0)
                    for (int32_t& r : rects.first)
                        if (r >= rect)
                            r += change;
                rect += change;
                // Continues at the bar line's new place, behind the rewritten bar.
                off = end;
            }
            if (b < SystemBreakItem) {
                barStart = off;
                barRect = rect;
            } else {
                // A system break owns no rectangle, so the next bar starts behind it and its
                // number comes from the table: the other staves' items of the finished system lie
                // in between.
                ++system;
                t = handwriting ? HandwritingTime() : ReadingTimeAt(system, slotCount);
                barStart = off + 1;
                barRect = rect = rects.Get(slot, system);
                // Without a start for this system its bars cannot be numbered. The walk ends, and
                // the bars fitted so far are still stored.
                if (barRect < 0)
                    break;
                off += 1;
                continue;
            }
        }
        rect += CountsAsRectangle(b);
        // The length is asked again because the fit may have rewritten the stream since step was
        // taken.
        off += ItemAt(s.data(), int32_t(s.size()), off);
    }
    const int32_t newLength = int32_t(s.size());
    // A stream that cannot get the room it grew by keeps what was read.
    if (newLength > oldLength && !GrowReadStream(slot, newLength - oldLength))
        return;
    std::memcpy(ReadingStreamTable.data[slot], s.data(), s.size());
    ReadingStreamTable.lengths[slot] = newLength;
}

} // namespace

HandwritingTimeHook& HandwritingTimeHooks() { return gHandwritingTime; }

// Numbers rectangles system by system and, within a system, slot by slot. If two slots hold 5 and
// 3 rectangles in the first system, their starts are 0 and 5, and the first slot's second system
// starts at 8. A slot that has no such system keeps -1.
void BuildSystemFirstRects(int slotCount, SystemFirstRectTable& table)
{
    slotCount = std::clamp(slotCount, 0, UsedStreamSlots);
    int systems = 1;
    for (int slot = 0; slot < slotCount; ++slot) {
        const uint8_t* s = ReadingStreamTable.data[slot];
        const int32_t len = s ? ReadingStreamTable.lengths[slot] : 0;
        int breaks = 1;
        for (int32_t off = 0, step; (step = ItemAt(s, len, off)) > 0; off += step)
            breaks += s[off] == SystemBreakItem;
        systems = std::max(systems, breaks);
    }
    table.systems = systems;
    table.first.assign(size_t(UsedStreamSlots) * size_t(systems), -1);
    // Each slot's cursor stays where its last system ended, so the next round resumes there.
    std::vector<int32_t> cursor(size_t(slotCount), 0);
    int32_t running = 0;
    for (int k = 0; k < systems; ++k)
        for (int slot = 0; slot < slotCount; ++slot) {
            const uint8_t* s = ReadingStreamTable.data[slot];
            const int32_t len = s ? ReadingStreamTable.lengths[slot] : 0;
            int32_t& off = cursor[size_t(slot)];
            if (off >= len || s[off] == PageBreakItem || s[off] == EndOfStreamItem)
                continue;
            table.At(slot, k) = running;
            for (int step; (step = ItemAt(s, len, off)) > 0;) {
                const uint8_t b = s[off];
                running += CountsAsRectangle(b);
                off += step;
                // The break has already been stepped over, which leaves the cursor on the next
                // system's first item.
                if (b == SystemBreakItem || b == PageBreakItem || b == EndOfStreamItem)
                    break;
            }
        }
}

bool FinishPageStreams(const PageFinishSettings& settings)
{
    const int slotCount = std::clamp(settings.slotCount, 0, UsedStreamSlots);
    // The starts must be known before any bar is fitted. Time inference is left out for
    // handwriting, where HandwritingTime supplies the time of every bar.
    if (settings.advancedCorrection) {
        SystemFirstRectTable rects;
        BuildSystemFirstRects(slotCount, rects);
        if (!Interpretation().HandwritingBarActive)
            InferPageTimeSignatures(TimeSurveyPage{slotCount, settings.pageNumber});
        auto search = std::make_unique<BarRhythmSearch>();
        // Slot 0 is not fitted, yet its rectangles were numbered above, as they come before those
        // of the staves.
        for (int slot = 1; slot < slotCount; ++slot)
            FitStaffBars(slot, slotCount, rects, *search);
    }
    for (int slot = 1; slot < slotCount; ++slot) {
        uint8_t* s = ReadingStreamTable.data[slot];
        // Read after the fit, which may have changed the length.
        const int32_t len = ReadingStreamTable.lengths[slot];
        if (!s || len <= 0)
            continue;
        ResolveSlurSpans(s, 0, len);
        SlursToTies(s, 0, len, slot);
        // A beam read over one note only (its partner read with a flag, or dropped by the rhythm
        // fit) would be drawn as a stub of a beam: the note keeps its flags instead.
        UnbeamLoneNotes(s, len);
    }
    return true;
}

bool FinishPageStreams()
{
    // A page that ran past the rectangle table keeps no boxes rather than boxes of other items.
    if (ReadRectanglesOverflowed())
        ReadingPageData.rectangleCount = 0;
    PageFinishSettings settings;
    settings.advancedCorrection = ReadOptions().advancedCorrection;
    // Turns a position counted from 1 into one counted from 0; a position of 0 also gives 0.
    settings.pageNumber = std::max(0, ReadingRun.ScorePagePosition - 1);
    // Slot 0 holds the page texts; the page's staves follow it.
    settings.slotCount = std::min(GetReadBaseStaffCount(), UsedStreamSlots);
    return FinishPageStreams(settings);
}

void InstallPageFinish()
{
    // The stage hook takes no result, so the lambda drops the returned bool.
    ReadingStages().finishPageStreams = [] { FinishPageStreams(); };
}
