// The second bar of a part carries the time signature the music in it implies; the conversion
// leaves a measuring signature per staff, and the written one is rewritten from the largest.
#include "handwriting/BarNotation.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkParts.h"
#include "platform/Tasks.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "tracks/RescoreStaves.h"
#include "tracks/ScoreConversion.h"
#include "score/StaveStreams.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The low three bits of an item's first byte are its class; in a time signature the five bits
// above hold the numerator, so it can't exceed 31.
constexpr uint8_t kTimeSigClass = 3;
// These three are tested or set in the item's second byte, whose low three bits hold the beat
// unit's code. Hiding a written signature with code 2 makes it 0x8A, or 138, still below 192 and
// so not taken for a measuring one.
constexpr uint8_t kMeasuringSignature = 192;
constexpr uint8_t kWrittenSignature = 0x08;
constexpr uint8_t kHiddenSignature = 0x80;
// A bit of the bar's barFlags, unlike the item bits above.
constexpr uint8_t kBarFittedSignature = 0x10;

// Returns a pointer into the event's own buffer, so the caller can rewrite the signature in place.
// Items shorter than two bytes are passed over, having no second byte to test.
uint8_t* TimeSigItemIn(const CTrackEvent& event, bool measured)
{
    if (!event.items) return nullptr;
    for (StreamWalk w(event.items, int32_t(event.itemsLength)); w.More(); w.Next())
    {
        if ((w.First() & 7) != kTimeSigClass || w.ItemLength() < 2) continue;
        const uint8_t second = w.Item()[1];
        if (measured ? second >= kMeasuringSignature : (second & kWrittenSignature) != 0)
            return event.items + w.Offset();
    }
    return nullptr;
}

}  // namespace

// Content is numerator << code << 3, so each higher code doubles the beat unit. The lowest code
// that keeps the numerator under 32 wins: 768 is tried as 96, 48 and then 24, giving numerator 24
// with code 2. A content built from an item reduces without remainder, as its own numerator
// already fits at its own code.
BarTimeSignature timeSignatureOfContent(int32_t content)
{
    for (int32_t n = 3; n <= 9; ++n)
        if (const int32_t v = std::max(1, content >> n); v < 32) return {v, n - 3};
    // Reached from content 16384 on: 31 << 7 << 3 is 31744, which gives 31 with code 7.
    return {std::max(1, content >> 10), 7};
}

// This zeroes staffCount as well, so a caller that still needs the count must read it first.
// Clearing the block's pointer after the free makes a second call harmless.
void freeBarNotation(CInkBar* bar)
{
    if (!bar) return;
    for (CInkStaffNotes& staff : bar->staffNotes) freeInkStaffNotes(staff);
    bar->staffCount = 0;
    std::free(bar->notationBlock.bytes);
    bar->notationBlock = CInkNotationBlock{};
}

// Searches the records in order, extra events before the main one, and returns the first match.
// The pointer leads into the bar's notation and is valid only until that is freed.
uint8_t* findTimeSigItem(CInkBar* bar, int32_t staff, bool measured)
{
    if (!bar || staff < 0 || staff >= 2) return nullptr;
    const CInkStaffNotes& notes = bar->staffNotes[staff];
    for (uint32_t r = 0; notes.notes && r < notes.count; ++r)
    {
        const CTrackNote& note = notes.notes[r];
        // The stored count is capped at the size of the fixed event array.
        const int32_t extra = std::min<int32_t>(note.extraEventCount, kMaxExtraEvents);
        for (int32_t e = 0; e < extra; ++e)
            if (uint8_t* item = TimeSigItemIn(note.extraEvents[e], measured)) return item;
        if (note.mainEventCount > 0)
            if (uint8_t* item = TimeSigItemIn(note.mainEvents, measured)) return item;
    }
    return nullptr;
}

// Acts on the second bar's whole column in two passes: the first finds the largest measured
// content over all parts and staves, the second writes that one result into every signature found.
// It runs after the staff notes are in place.
void fitBarTimeSignature(CInkBar* bar)
{
    if (!bar || !isSecondBar(bar)) return;
    // buildBarNotation calls in here with this lock already held, so the lock must allow its
    // holder to take it again.
    MutexGuard guard(HandScoreLock);
    const int32_t index = barIndexInPart(partOfBar(bar), bar);
    int32_t content = 0;
    bool everyStaffMeasured = true;
    for (int32_t p = 0; p < inkPartCount(); ++p)
    {
        CInkBar* b = barAtIndex(p, index);
        for (int32_t s = 0; b && s < int32_t(std::min<uint32_t>(b->staffCount, 2)); ++s)
        {
            const uint8_t* item = findTimeSigItem(b, s, true);
            if (!item)
            {
                // One staff without a measuring signature is enough to give up the fit for the
                // column; parts with no bar at this index don't count.
                everyStaffMeasured = false;
                continue;
            }
            // First byte 27 and second byte 197 mean numerator 3 and code 5, a content of 3 << 5
            // << 3 = 768.
            content = std::max(content, (item[0] >> 3) << (item[1] & 7) << 3);
        }
    }
    const bool fits = everyStaffMeasured && content != 0;
    const BarTimeSignature fitted = timeSignatureOfContent(content);
    for (int32_t p = 0; p < inkPartCount(); ++p)
    {
        CInkBar* b = barAtIndex(p, index);
        if (!b) continue;
        for (int32_t s = 0; s < int32_t(std::min<uint32_t>(b->staffCount, 2)); ++s)
            if (uint8_t* written = findTimeSigItem(b, s, false))
            {
                // Adding 8 sets the written bit and leaves the hidden bit clear, so a signature
                // hidden earlier shows again: numerator 24 with code 2 becomes bytes 195 and 10.
                // Without a fit only the hidden bit is added and the old value stays.
                if (fits)
                    written[0] = uint8_t(fitted.numerator * 8 + kTimeSigClass), written[1] = uint8_t(fitted.code + 8);
                else
                    written[1] |= kHiddenSignature;
            }
        if (fits)
            b->barFlags |= kBarFittedSignature;
        else
            b->barFlags &= uint8_t(~kBarFittedSignature);
    }
}

namespace {

constexpr int32_t kMaxColumns = 512;
// A flag in a box's link, above the column key. Such a box has no say in where its column stands
// but is still placed on it.
constexpr int32_t kKeepOutOfColumns = 0x40000000;
// A box with this flag is set left of its column once and then unlinked from it.
constexpr int32_t kDetached = 0x20000000;
constexpr int32_t kKeyFlags = kKeepOutOfColumns | kDetached;
// An x beyond real ones, so the first box measured replaces it. It has the same number as a link
// flag but is compared as a coordinate.
constexpr int32_t kNoX = 0x40000000;
constexpr uint8_t kBarColumnsAligned = 0x20;

// Boxes from all parts whose link keys match: sum and count give their mean left edge, x the place
// the column finally gets.
struct NotationColumn {
    int32_t key = 0;
    int64_t sum = 0;
    int32_t count = 0;
    int32_t x = 0;
    std::vector<int32_t> smallest;   // per part and voice
};

// Hands out the boxes by reference, as alignment writes into them. The mask limits the voice to
// the four slots a part has; equal voices on both staves share a slot.
template <class Visit> void forEachElement(CInkBar* bar, Visit visit)
{
    for (uint32_t s = 0; s < std::min<uint32_t>(bar->staffCount, 2); ++s) {
        CInkStaffNotes& notes = bar->staffNotes[s];
        for (uint32_t r = 0; notes.notes && r < notes.count; ++r) {
            CTrackNote& note = notes.notes[r];
            const auto event = [&](CTrackEvent& e) {
                for (uint32_t i = 0; e.boxes && i < e.boxCount; ++i)
                    visit(e.boxes[i], note.voice & 3);
            };
            for (int32_t e = 0; e < std::min<int32_t>(note.extraEventCount, kMaxExtraEvents); ++e)
                event(note.extraEvents[e]);
            if (note.mainEventCount > 0)
                event(note.mainEvents);
        }
    }
}

// Keys one apart are the same column: beside a column at 240, key 241 joins it and 242 does not.
// The pointer is invalid once a column is added, so the caller takes it anew.
NotationColumn* columnOf(std::vector<NotationColumn>& columns, int32_t key)
{
    for (NotationColumn& c : columns)
        if (std::abs(c.key - key) <= 1)
            return &c;
    return nullptr;
}

// Gathers the boxes of one bar index over all parts into columns, averages and sorts them, spreads
// them apart, and then writes the shared places back into each part's boxes.
void alignColumnAt(int32_t index)
{
    const int32_t parts = inkPartCount();
    const int32_t slots = parts * 4;
    const int32_t sp = static_cast<int32_t>(staffLineSpacing(0, kCurrentPart));
    int32_t left = -1;
    std::vector<NotationColumn> columns;
    for (int32_t p = 0; p < parts; ++p) {
        CInkBar* bar = barAtIndex(p, index);
        if (!bar)
            continue;
        // The header of the first part with a bar here sets the left limit for all parts; clamping
        // it to 0 or more stops it being read again.
        if (left < 0) {
            InkRect header;
            getHeaderSymbolsBounds(bar, &header);
            left = std::max(0, header.right);
        }
        forEachElement(bar, [&](CTrackBox& box, int32_t voice) {
            if (box.link < 0 || (box.link & kKeepOutOfColumns))
                return;
            const int32_t key = box.link & ~kKeyFlags;
            NotationColumn* c = columnOf(columns, key);
            if (!c) {
                // Past the limit a box with a new key gets no column and stays where it was.
                if (int32_t(columns.size()) >= kMaxColumns)
                    return;
                columns.push_back(NotationColumn{key, 0, 0, 0, std::vector<int32_t>(size_t(slots), kNoX)});
                c = &columns.back();
            }
            int32_t& smallest = c->smallest[size_t(p * 4 + voice)];
            smallest = std::min(smallest, box.x0);
            c->sum += box.x0;
            ++c->count;
        });
    }
    if (columns.empty())
        return;
    for (NotationColumn& c : columns)
        c.x = c.count ? static_cast<int32_t>(c.sum / c.count) : 0;
    // Ordered by mean place and not by key, because the spreading below compares each column with
    // its left neighbour.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const NotationColumn& a, const NotationColumn& b) { return a.x < b.x; });
    // Columns only move right. With sp 10 and left 100, means of 90, 130 and 200 become 120, 160
    // and 200.
    columns[0].x = std::max(columns[0].x, std::max(left, 0) + 2 * sp);
    for (size_t i = 1; i < columns.size(); ++i)
        columns[i].x = std::max(columns[i].x, columns[i - 1].x + 4 * sp);
    for (int32_t p = 0; p < parts; ++p) {
        CInkBar* bar = barAtIndex(p, index);
        if (!bar)
            continue;
        bool changed = false;
        int32_t widest = 0;
        forEachElement(bar, [&](CTrackBox& box, int32_t voice) {
            if (box.link < 0)
                return;
            const NotationColumn* c = columnOf(columns, box.link & ~kKeyFlags);
            if (!c)
                return;
            changed = true;
            widest = std::max(widest, c->x);
            // For a column at 160 and sp 10, a box from 30 to 42 moves to 140 to 152. The link of
            // -1 makes a later run pass over it.
            if (box.link & kDetached) {
                const int32_t span = box.x1 - box.x0;
                box.link = -1;
                box.x0 = c->x - 2 * sp;
                box.x1 = box.x0 + span;
                return;
            }
            const int32_t smallest = c->smallest[size_t(p * 4 + voice)];
            box.anchorX = c->x;
            // Keeps a box's offset from the leftmost one of its part and voice: left edges 155 and
            // 163 give 0 and 8. A voice that only has boxes kept out of the columns has no
            // leftmost one, hence 0.
            box.spare = smallest == kNoX ? 0 : box.x0 - smallest;
        });
        if (changed) {
            bar->barFlags |= kBarColumnsAligned;
            // The bar only grows: a last column at 200 with sp 10 needs a width of at least 250.
            bar->width = std::max(bar->width, widest + 5 * sp);
        }
    }
}

} // namespace

// With a bar given, only its column is aligned and includeCurrent is ignored. With null, every bar
// index of the current part is aligned, the current bar's only on request.
void alignNotationColumns(CInkBar* bar, bool includeCurrent)
{
    MutexGuard guard(HandScoreLock);
    if (bar) {
        const int32_t index = barIndexInPart(partOfBar(bar), bar);
        if (index >= 0)
            alignColumnAt(index);
        return;
    }
    const CTrack* track = partAt(kCurrentPart);
    if (!track)
        return;
    const int32_t current = track->currentBar ? barIndexInPart(kCurrentPart, track->currentBar) : -1;
    int32_t index = 0;
    for (const CInkBar* b = track->firstBar; b; b = b->next, ++index)
        if (includeCurrent || index != current)
            alignColumnAt(index);
}

namespace {

// A record's buffers copied, so that the bar owns its own; false when memory ran out (the record
// then holds no buffer it does not own).
bool NotationOwnEventBuffers(CTrackEvent& e)
{
    // The record came as a byte copy, so these pointers still belong to the source. They are
    // nulled before any allocation, so that an early return can't leave a borrowed buffer to be
    // freed twice.
    const uint8_t* items = e.items;
    const CTrackBox* boxes = e.boxes;
    e.items = nullptr, e.boxes = nullptr;
    if (items && e.itemsLength)
    {
        e.items = static_cast<uint8_t*>(std::malloc(e.itemsLength));
        if (!e.items) return e.itemsLength = 0, e.boxCount = 0, false;
        std::memcpy(e.items, items, e.itemsLength);
    }
    else
        e.itemsLength = 0;
    if (boxes && e.boxCount)
    {
        e.boxes = static_cast<CTrackBox*>(std::malloc(sizeof(CTrackBox) * e.boxCount));
        if (!e.boxes) return e.boxCount = 0, false;
        std::memcpy(static_cast<void*>(e.boxes), boxes, sizeof(CTrackBox) * e.boxCount);
    }
    else
        e.boxCount = 0;
    return true;
}

void CopyStaffNotationRecords(const CTrackStaff& from, CInkStaffNotes& to)
{
    // Overwrites without freeing, so the target must have been released before, as
    // buildBarNotation does.
    to = CInkStaffNotes{};
    if (!from.notes || from.count == 0) return;
    auto* notes = static_cast<CTrackNote*>(std::malloc(sizeof(CTrackNote) * from.count));
    if (!notes) return;
    std::memcpy(static_cast<void*>(notes), from.notes, sizeof(CTrackNote) * from.count);
    for (uint32_t i = 0; i < from.count; ++i)
    {
        CTrackNote& n = notes[i];
        if (n.mainEventCount > 0) NotationOwnEventBuffers(n.mainEvents);
        else n.mainEvents.items = nullptr, n.mainEvents.boxes = nullptr;
        const int32_t extra = std::clamp<int32_t>(n.extraEventCount, 0, kMaxExtraEvents);
        // Runs over all slots and not just the used ones, since the byte copy brought the source's
        // pointers in the unused ones too.
        for (int32_t e = 0; e < int32_t(kMaxExtraEvents); ++e)
            if (e < extra) NotationOwnEventBuffers(n.extraEvents[e]);
            else n.extraEvents[e].items = nullptr, n.extraEvents[e].boxes = nullptr;
    }
    to.notes = notes;
    to.count = from.count;
}

void KeepNotationBlock(CInkNotationBlock& block, const SavedScoreSource& source)
{
    block = CInkNotationBlock{};
    // With an empty stream or no memory the block has no bytes, but the page size and rectangle
    // are still stored.
    if (!source.firstStream.empty())
        if (auto* bytes = static_cast<uint8_t*>(std::malloc(source.firstStream.size()))) {
            std::memcpy(bytes, source.firstStream.data(), source.firstStream.size());
            block.bytes = bytes;
            block.length = static_cast<uint32_t>(source.firstStream.size());
        }
    block.point = InkPoint{source.pageWidth, source.pageHeight};
    block.rect = InkRect{source.top, source.left, source.bottom, source.right};
}

}  // namespace

// Converts the streams into temporary tracks at the end of TrackModel, copies the first one's
// staves into the bar and removes them again. The bar's old notation is dropped before converting,
// so a false result, meaning no track was added, leaves it without notes.
bool buildBarNotation(CInkBar* bar, uint8_t* const* streams, const int32_t* streamLengths, const PageData* page)
{
    MutexGuard guard(HandScoreLock);
    if (!bar) return false;
    // Read before freeBarNotation sets it to 0.
    int32_t n = int32_t(bar->staffCount);
    freeBarNotation(bar);
    std::vector<RescoreRow> rows(RescoreRowCapacity);
    int32_t rowCount = std::max(n, 1);
    nameRescoreStaves(streams, streamLengths, rows.data(), &rowCount, page);
    n = std::clamp(std::max(n, 1), 1, rowCount);
    int32_t numerator = 4, denominator = 4;
    CInkBar* ref = bar;
    getTimeSignatureAtBar(&ref, nullptr, &numerator, &denominator, nullptr);
    if (numerator <= 0 || denominator <= 0) numerator = 4, denominator = 4;
    // Tracks from this index on are the ones the conversion adds, and only those are removed at
    // the end.
    const uint32_t first = TrackModel.trackCount;
    int32_t barIndex = 0;
    // The page's rectangles give each item's box its place in the bar: without them every event
    // stood at the bar's left edge, the typeset strip stacking a bar's notes into one column.
    SavedScoreSource source;
    const bool fitted = convertScoreToTracks(streams, streamLengths, rows.data(), n, nullptr, barIndex, &source, page,
                                             true, numerator, DurationCodeOfLength(denominator), isSecondBar(bar),
                                             false, true);
    // The page texts recognised with the bar (its first stream) are the bar's notation block, which
    // the score file keeps and the main score's first page takes its title and composer from.
    // Without it a bar read again dropped the texts its file had brought, and a bar read here never
    // carried its own.
    KeepNotationBlock(bar->notationBlock, source);
    if (TrackModel.trackCount <= first)
    {
        // Restores the count freeBarNotation cleared, capped at the two staves a bar can hold.
        bar->staffCount = uint32_t(std::min(n, 2));
        return false;
    }
    if (fitted)
        bar->barFlags |= kBarFittedSignature;
    else
        bar->barFlags &= uint8_t(~kBarFittedSignature);
    bar->staffCount = uint32_t(std::min(n, 2));
    const CTrack& temporary = TrackModel.tracks[first];
    for (uint32_t s = 0; s < bar->staffCount; ++s) CopyStaffNotationRecords(temporary.staves[s], bar->staffNotes[s]);
    // Removed from the last one down, so the remaining indexes stay valid, and only after the
    // records were copied out.
    for (uint32_t t = TrackModel.trackCount; t-- > first;) XHRemoveTrack(t, true);
    // Comes last because it reads the staff notes just copied; on a second bar it also decides the
    // fitted flag anew over all parts.
    fitBarTimeSignature(bar);
    return true;
}
