// The construct map: after the stages of a pass, the constructs that claim one region and the
// regions connected to it through them, numbered (at most 31 each), with "candidate c claims
// region r" kept as bit sets and the coverage scores over them (ConstructSets.cpp); one candidate
// is elected, accumulated and refined, the candidates it beat are removed, and the answer says
// whether the map's regions are all explained (ConstructMap.cpp).
#pragma once
#include "engine/ValueTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TConstruct;
class TContiguousRegion;
class TObjectAccumulator;

struct TConstructMapEntry
{
    TConstruct* construct = nullptr;
    uint32_t claimMask = 0;     // regions of the map it claims, by region index
    uint32_t requiredMask = 0;  // regions whose component it needs whole (exclusive to it)
    int16_t confidenceCache = 0x7fff;
    int16_t coverageCache = 0x7fff;
    int32_t coveredPixels = 0;
    int32_t regionPixels = 0;
    // Its full bounds, kept for the rectangle they were asked for.
    TSRect bounds{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
    TSRect boundsFor{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
};

class TConstructMap : public THNPObject
{
public:
    static constexpr int kMaxEntries = 31;

    // Without an accumulator the map only gathers and scores (nothing can be elected).
    explicit TConstructMap(TObjectAccumulator* accumulator = nullptr, TContiguousRegion* region = nullptr);
    // The regions and constructs outlive the map: their indices into it go with it.
    ~TConstructMap() override;
    TConstructMap(const TConstructMap&) = delete;
    TConstructMap& operator=(const TConstructMap&) = delete;

    bool Resolve(int32_t round);

    int16_t CachedConfidence(int index);
    int16_t CoverageQuality(int index);
    // The candidate index chosen among the available mask, -1 for none.
    int SelectBest(uint32_t available);
    static TConstruct* RootOf(TConstruct* c);

    // Gathering: a region with the constructs committed on it, a construct linked to a region it
    // claims, a construct made a candidate (its index kept in its link number).
    bool AddRegion(TContiguousRegion* region);
    bool AddConstructToRegion(TConstruct* c, TContiguousRegion* region);
    bool AddCandidate(TConstruct* c, int32_t value = 0);
    // Whether the region refuses the construct (a stem whose heads' end the region excludes);
    // `value` is what the region's rule makes of the construct's kind.
    virtual bool RegionRefuses(TContiguousRegion* region, TConstruct* c, int32_t* value);

    // The sets and their scores (ConstructSets.cpp).
    bool OverlapsAnyInSet(int16_t index, uint32_t set);
    // PercentOf(covered, total) + 30 per required region - 30, over the candidate's claimed regions.
    int16_t CoverageScore(int16_t index, int32_t* covered, int32_t* total);
    int16_t SetCoverageScore(uint32_t candidates, uint32_t regions);
    const TSRect& GetEntryBounds(int16_t index, const TSRect& r);
    void GetEntryCoverage(int16_t index, int32_t* covered, int32_t* total);

    int16_t GetCandidateCount() const { return m_candidateCount; }
    int16_t GetRegionCount() const { return m_regionCount; }
    TConstructMapEntry& Entry(int i) { return m_candidates[size_t(i)]; }
    TContiguousRegion* Region(int i) const { return m_regions[size_t(i)]; }
    uint32_t GetLineKindMask() const { return m_lineKindMask; }
    uint32_t GetFlag5Mask() const { return m_flag5Mask; }
    bool AllFlagged() const { return m_allFlagged != 0; }

    // After a stem is refused as a note already recorded: the candidates that may still be
    // elected, the other voice of a chord drawn with a stem on each side of its heads.
    uint32_t OtherVoicesOf(const TStemConstruct& refused, uint32_t available) const;
    // After a stem is elected (pen input): the candidate stem of the other role on the same
    // heads whose line runs away from them on the far side, the other voice; -1 none.
    int SharedHeadVoice(TStemConstruct& winner, uint32_t available);
    static bool RunsAwayFrom(const TStemConstruct& twin, const TStemConstruct& winner);
    // After a stemless chord is elected on a scanned page: the candidate stem on the same line
    // that found tails at its free end, the best rated; -1 none.
    int TailedStemOfLine(const TStemConstruct& stemless, uint32_t available);
    // Records that voice as the winner is recorded; true when its cut changed the map.
    bool AcceptSharedHeadVoice(int index, int32_t round, uint32_t& covered);

private:
    bool ReportToCaller(TConstruct* c);
    int IndexOf(TContiguousRegion* region) const;

    TObjectAccumulator* m_accumulator;
    std::vector<TConstructMapEntry> m_candidates;
    TContiguousRegion* m_seedRegion;
    std::vector<TContiguousRegion*> m_regions;
    int16_t m_candidateCount = 0;
    int16_t m_regionsSeen = 0;
    uint32_t m_lineKindMask = 0;  // beam groups and stems
    uint32_t m_flag5Mask = 0;     // candidates with construct flag bit 5
    uint8_t m_allFlagged = 1;     // every candidate has construct flag bit 3
    int16_t m_regionCount = 0;
    int16_t m_candidatesAdded = 0;
};
