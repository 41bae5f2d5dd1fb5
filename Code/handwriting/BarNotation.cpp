// The second bar of a part carries the time signature the music in it implies; the conversion
// leaves a measuring signature per staff, and the written one is rewritten from the largest.
#include "handwriting/BarNotation.h"

#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "platform/Tasks.h"
#include "score/StaveStreams.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cstdlib>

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
