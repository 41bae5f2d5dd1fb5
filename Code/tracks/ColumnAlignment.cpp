#include "tracks/ColumnAlignment.h"

#include "tracks/TrackModel.h"

#include <algorithm>

double AccidentalWidth(int32_t accidental)
{
    static const double widths[7] = {3.8, 3.8, 3.8, 3.8, 5.3, 5.3, 5.3};
    return accidental >= 1 && accidental <= 7 ? widths[accidental - 1] : 0;
}

void AlignAllVoices(LayoutState& layout, double* xTable, double* maxOut)
{
    const uint32_t tracks = std::min<uint32_t>(TrackModel.trackCount, kMaxTracks);
    double nextX = 0, tableX = 0;
    for (uint32_t t = 0; t < tracks; ++t)
        for (uint32_t s = 0; s < kLayoutStaves; ++s)
            for (uint32_t v = 0; v < kLayoutVoices; ++v) {
                nextX = std::max(nextX, layout.voice(t, s, v).nextX);
                if (xTable) tableX = std::max(tableX, xTable[VoiceTableIndex(t, s, v)]);
            }
    for (uint32_t t = 0; t < tracks; ++t)
        for (uint32_t s = 0; s < kLayoutStaves; ++s)
            for (uint32_t v = 0; v < kLayoutVoices; ++v) {
                layout.voice(t, s, v).nextX = nextX;
                if (xTable) xTable[VoiceTableIndex(t, s, v)] = tableX;
            }
    if (maxOut) *maxOut = nextX;
}

int16_t StaveGapFromClearances(const Clearance* upperList, int32_t upperCount, const Clearance* lowerList,
                               int32_t lowerCount, int32_t allowance, int32_t slack)
{
    auto within = [](int32_t v, int32_t from, int32_t to) { return v >= from && v <= to; };
    int32_t gap = 0;
    for (int32_t i = 0; i < std::clamp(upperCount, 0, kClearanceEntries); ++i) {
        const Clearance& q = upperList[i];
        gap = std::max(gap, q.height - allowance);
        for (int32_t j = 0; j < std::clamp(lowerCount, 0, kClearanceEntries); ++j) {
            const Clearance& p = lowerList[j];
            const bool meet = within(q.xStart, p.xStart - slack, p.xEnd + slack) ||
                              within(q.xEnd, p.xStart - slack, p.xEnd + slack) ||
                              (within(p.xStart, q.xStart - slack, q.xEnd + slack) && within(p.xEnd, q.xStart - slack, q.xEnd + slack));
            if (meet) gap = std::max(gap, q.height + p.height - allowance);
        }
    }
    return static_cast<int16_t>(std::clamp(gap, -32768, 32767));
}

uint32_t TrackNoteTotal(uint32_t track)
{
    if (track >= TrackModel.trackCount) return 0;
    // Under the shared-array switch both staves are one array, counted once.
    const uint32_t staves = TrackModel.sharedStaffArray ? 1 : std::min<uint32_t>(TrackModel.tracks[track].staffCount, 2);
    uint32_t total = 0;
    for (uint32_t s = 0; s < staves; ++s)
        if (const CTrackStaff* staff = trackStaffSlot(TrackModel, track, s)) total += staff->count;
    return total;
}
