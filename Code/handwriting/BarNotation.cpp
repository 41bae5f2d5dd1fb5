// The second bar of a part carries the time signature the music in it implies; the conversion
// leaves a measuring signature per staff, and the written one is rewritten from the largest.
#include "handwriting/BarNotation.h"

#include "handwriting/input/InkDocument.h"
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

constexpr uint8_t kTimeSigClass = 3;
constexpr uint8_t kMeasuringSignature = 192;
constexpr uint8_t kWrittenSignature = 0x08;
constexpr uint8_t kHiddenSignature = 0x80;
constexpr uint8_t kBarFittedSignature = 0x10;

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

BarTimeSignature timeSignatureOfContent(int32_t content)
{
    for (int32_t n = 3; n <= 9; ++n)
        if (const int32_t v = std::max(1, content >> n); v < 32) return {v, n - 3};
    return {std::max(1, content >> 10), 7};
}

void freeBarNotation(CInkBar* bar)
{
    if (!bar) return;
    for (CInkStaffNotes& staff : bar->staffNotes) freeInkStaffNotes(staff);
    bar->staffCount = 0;
    std::free(bar->notationBlock.bytes);
    bar->notationBlock = CInkNotationBlock{};
}

uint8_t* findTimeSigItem(CInkBar* bar, int32_t staff, bool measured)
{
    if (!bar || staff < 0 || staff >= 2) return nullptr;
    const CInkStaffNotes& notes = bar->staffNotes[staff];
    for (uint32_t r = 0; notes.notes && r < notes.count; ++r)
    {
        const CTrackNote& note = notes.notes[r];
        const int32_t extra = std::min<int32_t>(note.extraEventCount, kMaxExtraEvents);
        for (int32_t e = 0; e < extra; ++e)
            if (uint8_t* item = TimeSigItemIn(note.extraEvents[e], measured)) return item;
        if (note.mainEventCount > 0)
            if (uint8_t* item = TimeSigItemIn(note.mainEvents, measured)) return item;
    }
    return nullptr;
}

void fitBarTimeSignature(CInkBar* bar)
{
    if (!bar || !isSecondBar(bar)) return;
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
                everyStaffMeasured = false;
                continue;
            }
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

// A record's buffers copied, so that the bar owns its own; false when memory ran out (the record
// then holds no buffer it does not own).
bool NotationOwnEventBuffers(CTrackEvent& e)
{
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
        for (int32_t e = 0; e < int32_t(kMaxExtraEvents); ++e)
            if (e < extra) NotationOwnEventBuffers(n.extraEvents[e]);
            else n.extraEvents[e].items = nullptr, n.extraEvents[e].boxes = nullptr;
    }
    to.notes = notes;
    to.count = from.count;
}

}  // namespace

bool buildBarNotation(CInkBar* bar, uint8_t* const* streams, const int32_t* streamLengths, const PageData* page)
{
    MutexGuard guard(HandScoreLock);
    if (!bar) return false;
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
    const uint32_t first = TrackModel.trackCount;
    int32_t barIndex = 0;
    const bool fitted = convertScoreToTracks(streams, streamLengths, rows.data(), n, nullptr, barIndex, nullptr, nullptr,
                                             true, numerator, DurationCodeOfLength(denominator), isSecondBar(bar),
                                             false, true);
    if (TrackModel.trackCount <= first)
    {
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
    for (uint32_t t = TrackModel.trackCount; t-- > first;) XHRemoveTrack(t, true);
    fitBarTimeSignature(bar);
    return true;
}
