// The construct map's sets and scores: the bounds of a candidate, whether it overlaps any of a set,
// the coverage of one candidate and of a set of candidates over a set of regions; with the pixel
// count of a region they are weighed by.
#include "engine/BitmapRegions.h"
#include "engine/Construct.h"
#include "engine/ConstructMap.h"

// A rectangle is cut to the region's bounds and its pixels are counted afresh each time; only the
// count of the whole region is kept.
int32_t TBitmapRegion::GetPixelCount(const TSRect* r) const
{
    if (r)
    {
        TSRect cut = m_bounds;
        return cut.Intersect(*r) ? CountPixelsInRect(cut) : 0;
    }
    // A negative count means not yet counted, so a region found empty keeps its 0 and is not
    // walked again.
    if (m_pixelCount < 0)
    {
        m_pixelCount = 0;
        for (int32_t y = 0; y < m_size.height; ++y)
            for (int32_t x = 0; x < m_size.width; ++x) m_pixelCount += ContainsPixel(x, y);
    }
    return m_pixelCount;
}

// The rectangle only decides whether the stored bounds are reused; the bounds are not cut to it.
// The reference points into the entry, and a later call with another rectangle overwrites it.
const TSRect& TConstructMap::GetEntryBounds(int16_t index, const TSRect& r)
{
    TConstructMapEntry& e = m_candidates[size_t(index)];
    if (e.bounds.left == kEmptyValue || !(e.boundsFor == r))
    {
        e.bounds = e.construct->GetFullBounds();
        e.boundsFor = r;
    }
    return e.bounds;
}

// The candidate's own bit is not skipped, so a set that holds it compares the candidate with
// itself. Bits past the candidate count are ignored.
bool TConstructMap::OverlapsAnyInSet(int16_t index, uint32_t set)
{
    const TSRect b = m_candidates[size_t(index)].construct->GetFullBounds();
    const int16_t n = BitLength(set);
    for (int16_t k = 0; k < n && k < kMaxEntries; ++k)
        if ((set & BitAtIndex(k)) && k < m_candidateCount && GetEntryBounds(k, b).Overlaps(b)) return true;
    return false;
}

// With 80 of 100 pixels covered, one required region gives 80 + 30 - 30 = 80, none gives 50 and
// two give 110.
int16_t TConstructMap::CoverageScore(int16_t index, int32_t* covered, int32_t* total)
{
    *covered = *total = 0;
    const TConstructMapEntry& e = m_candidates[size_t(index)];
    for (int i = 0; i < m_regionCount; ++i)
    {
        if (!(e.claimMask & BitAtIndex(i))) continue;
        *covered += e.construct->CountCoveredPixels(m_regions[size_t(i)]);
        *total += m_regions[size_t(i)]->CountOwnPixels();
    }
    return int16_t(PercentOf(*covered, *total) + 30 * BitCount(e.requiredMask) - 30);
}

void TConstructMap::GetEntryCoverage(int16_t index, int32_t* covered, int32_t* total)
{
    CoverageScore(index, covered, total);
}

// Two regions covered to 90 percent score 90 + 60 - 30 = 120. The covered sum takes in all regions
// a candidate claims, the total just those in the region set.
int16_t TConstructMap::SetCoverageScore(uint32_t candidates, uint32_t regions)
{
    int32_t sum = 0, total = 0;
    for (int16_t i = 0; i < m_candidateCount; ++i)
        if (candidates & BitAtIndex(i))
        {
            int32_t covered = 0, all = 0;
            GetEntryCoverage(i, &covered, &all);
            sum += covered;
        }
    for (int i = 0; i < m_regionCount; ++i)
        if (regions & BitAtIndex(i)) total += m_regions[size_t(i)]->CountOwnPixels();
    return int16_t(PercentOf(sum, total) + 30 * BitCount(regions) - 30);
}
