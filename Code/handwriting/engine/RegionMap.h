// The region map: the label bitmap with the regions cut out of it, the pen strokes drawn into it,
// the label allocator and the interior frame; its labelling and its region searches.
#pragma once
#include "engine/BitmapRegions.h"
#include "engine/LabelBitmap.h"
#include "engine/SearchHandles.h"

#include <cstdint>
#include <vector>

class TpEpisodeRegionVector;
class TLinePrimitive;
struct TStrokeRecord;

struct TRegionCursor
{
    size_t begin = 0, stop = 0, end = 0, current = 0;
    bool started = false;
};

struct TEpisodeCursor
{
    size_t end = 0, current = 0;
    bool started = false;
};

class TRegionMap : public TAccessMap, public TBmpUtil, public THNPObject
{
public:
    // Labels come from program-wide state: they stay unique across region maps.
    class TPatternAllocator
    {
    public:
        virtual ~TPatternAllocator() = default;
        // A multiple of 8, never 0..7 nor 0xff80..0xff87, never one still in use; 0 once a full
        // cycle has found none free.
        static uint16_t Allocate();
        static void Release(uint16_t label);
    };

    TRegionMap(TBitmap* bitmap, int32_t sizeThreshold, int32_t startX);
    ~TRegionMap() override;

    bool AddStroke(const TStrokeRecord& stroke);
    // The number of regions made; 0 also when the labels ran out.
    int16_t LabelComponents();
    bool SetInteriorFrame();
    // The pass loop's steps (ParsePasses.cpp): no-label rows along the bottom quarter stave and the
    // top half stave; every region reset from its rectangle.
    void BlankMargins();
    void RefreshRegions();
    bool ClearEpisodeBits();
    void ResetRegions();
    TContiguousRegion* AddRegion(const TSRect& rect, TContiguousRegion* parent, uint16_t label, bool atFront);
    TContiguousRegion* NewContiguousRegion(const TSRect& rect, TContiguousRegion* parent, uint16_t label);
    TBitmapRegion* FindRegionByLabel(uint16_t label) const;
    TBitmapRegion* NextRegionMatching(TRegionCursor& cursor, const TSRect& key, TRegionMapNodeSearchCallback& predicate);
    TBitmapRegion* NextRegionMatchingForward(TEpisodeCursor& cursor, const TSRect& key,
                                             TRegionMapNodeSearchCallback& predicate);
    static void ResetCursor(TRegionCursor& cursor) { cursor.started = false; }
    static void RestartSearch(TEpisodeCursor& cursor) { cursor.started = false; }
    bool IsComponentLarge(const TFillResult& fill) const;
    bool IsUsableSize(const TDim<int>& size) const;
    bool ClampToFrame(TSRect& r) const;
    bool IsLineOutsideFrame(const TLinePrimitive& line) const;
    void ReplaceLabelInRect(const TSRect& r, uint16_t oldLabel, uint16_t newLabel);
    uint32_t CollectEpisodeBits(TBitmapRegion* region, TEpisodeRegion** largest) const;
    void UniteEpisodeBounds(TSRect& out, TBitmapRegion* region, uint32_t bits) const;

    // Episode lookups; every one skips erased episodes. A cursor's positions are indices into the
    // list, and episodes appended after a search started stay unseen by it.
    TEpisodeRegion* FindEpisodeAt(const TSPoint& p) const;
    TEpisodeRegion* FindEpisodeBySlot(int slot, const TSPoint& p) const;
    TEpisodeRegion* NextEpisodeOf(TEpisodeCursor& cursor, const TBitmapRegion* region) const;
    TEpisodeRegion* SelectEpisode(const TBitmapRegion* region, uint32_t mode) const;
    TEpisodeRegion* NextEpisodeMatching(TEpisodeCursor& cursor, const TBitmapRegion* region, const TSRect& key,
                                        TRegionMapNodeSearchCallback& predicate) const;
    TEpisodeRegion* NextEpisodeMatchingAny(TEpisodeCursor& cursor, const TSRect& key,
                                           TRegionMapNodeSearchCallback& predicate) const;
    TEpisodeRegion* NextEpisodeOverlapping(TEpisodeCursor& cursor, const TBitmapRegion* region, const TSRect& key,
                                           TTRegionMapNodeSearchCallback<int16_t>& predicate, int16_t searchKey) const;
    uint32_t GetEpisodeBits(const TSPoint& p) const { return ReadPixel(p.x, p.y) & kEpisodeField; }
    bool PixelHasEpisodeBits(int32_t x, int32_t y, uint32_t mask) const { return (HighWord(ReadPixel(x, y)) & mask) != 0; }
    // Region coordinates of the region asked about: both pen bits set.
    static bool HasBothPenBits(const TBitmapRegion& region, int32_t x, int32_t y)
    {
        return region.ReadRegionPixel(x, y) > 0xbfffffffu;
    }
    int16_t InkPercentInRect(const TSRect& r, bool episodeMode, bool labelMode) const;

    // What a split piece takes over from the region it came from (RegionSplitting.cpp): the top
    // three flag bits and the strokes over it; with a point inside the piece also the masked flags.
    void TransferEpisodes(TContiguousDrawnRegion& from, TContiguousDrawnRegion& to);
    void MergeRegionFlags(TContiguousDrawnRegion& from, TContiguousDrawnRegion& to, const TSPoint* p, uint32_t flagMask);
    bool EraseEpisodesInRect(TBitmapRegion* region, uint32_t mask, const TSRect& rect, bool sidesOnly);

    // The region map's own seed fill over its whole bitmap.
    bool FillMap(int32_t x, int32_t y, uint16_t newLabel) { return Fill(m_pixels, m_stride, m_stride, m_mapHeight, x, y, newLabel); }

    std::vector<TBitmapRegion*>& GetRegions() { return m_regions; }
    TpEpisodeRegionVector* GetEpisodeList() const { return m_episodes; }
    void SetEpisodeList(TpEpisodeRegionVector* list);
    const TSRect& GetInteriorFrame() const { return m_frame; }
    int32_t GetStartX() const { return m_startX; }
    int32_t GetSizeThreshold() const { return m_sizeThreshold; }
    uint32_t sizeRuleFlags = 0;
    // When set, every labelled component's fill result is appended (large or not).
    std::vector<TFillResult>* componentLog = nullptr;

private:
    void StoreDrawnRect(TBitmapRegion& episode, const int32_t drawn[4]);

    TSRect m_frame{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
    std::vector<TBitmapRegion*> m_regions;
    TpEpisodeRegionVector* m_episodes = nullptr;
    int32_t m_sizeThreshold, m_startX;
};
