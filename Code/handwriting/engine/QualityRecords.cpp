/*
 * Folds ratings into one quality, for a plain mask of candidates or for a mask weighed against a
 * given entry. Both mask functions gather cached confidences into an aggregate, which sorts them
 * and combines them pairwise.
 */
#include "engine/QualityRecords.h"

#include "engine/Construct.h"
#include "engine/ConstructMap.h"

#include <algorithm>

TQMRecord TQMCombine(const TQMRecord& a, const TQMRecord& b)
{
    const int lo = std::min(a.Get(), b.Get()), hi = std::max(a.Get(), b.Get());
    // The lower rating moves the higher one: 30 and 80 give 80 - 16 = 64, while 60 and 80 give 80
    // + 2 = 82.
    if (lo < 50) return TQMRecord(hi - ((50 - lo) * hi) / 100);
    return TQMRecord(hi + ((lo - 50) * (100 - hi)) / 100);
}

TQMRecord TQMAggregate::GetCombined()
{
    if (empty()) return TQMRecord();
    // The pairwise rule depends on order, so sorting makes the result independent of how records
    // were added.
    std::sort(begin(), end(), [](const TQMRecord& x, const TQMRecord& y) { return x.Get() > y.Get(); });
    TQMRecord result = front();
    for (size_t i = 1; i < size(); ++i) result = TQMCombine(result, (*this)[i]);
    return result;
}

int16_t TQMQualityOfMask(TConstructMap& map, uint32_t mask)
{
    int only = 0;
    if (mask && !(mask & (mask - 1)))
    {
        while (!(mask & (1u << only))) ++only;
        return map.CachedConfidence(only);
    }
    TQMAggregate aggregate;
    for (int i = 0; i < BitLength(mask); ++i)
        if (mask & BitAtIndex(i)) aggregate.Add(map.CachedConfidence(i));
    return aggregate.GetCombined().Get();
}

int16_t TQMQualityOfMaskWith(TConstructMap& map, TConstructMapEntry& e, uint32_t m2, uint32_t m)
{
    TQMAggregate aggregate;
    for (int i = 0; i < BitLength(m); ++i)
    {
        if (!(m & BitAtIndex(i))) continue;
        TConstructMapEntry& other = map.Entry(i);
        if (m2 & BitAtIndex(i))
            aggregate.Add(e.confidenceCache);
        else if (other.claimMask & e.claimMask)
        {
            // If e rates the other 70 and gets 40 back, d is 30 and a confidence of 80 counts as
            // 56.
            const int16_t d = int16_t(e.construct->RateRelation(other.construct) - other.construct->RateRelation(e.construct));
            aggregate.Add(int16_t(((100 - d) * map.CachedConfidence(i)) / 100));
        }
        else
            aggregate.Add(map.CachedConfidence(i));
    }
    return aggregate.GetCombined().Get();
}
