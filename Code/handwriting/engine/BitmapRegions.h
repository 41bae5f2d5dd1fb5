// Bitmap regions: a rectangle of the region map and the rule that says which of its pixels belong
// to it. The drawn region adds its direction grid and line primitives, the map's region class the
// parser's bookkeeping; the component record and the episode view are small values of one construct.
#pragma once
#include "engine/Closures.h"
#include "engine/LabelBitmap.h"
#include "engine/Primitives.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TRegionMap;
class TEpisodeRegion;
class TLinePrimitive;
class TConstruct;
class TContiguousDrawnRegion;

class TBitmapRegion
{
public:
    TBitmapRegion(TRegionMap* map, const TSRect& rect, uint16_t label);
    virtual ~TBitmapRegion() = default;
    TBitmapRegion(const TBitmapRegion&) = delete;
    TBitmapRegion& operator=(const TBitmapRegion&) = delete;

    // Region coordinates count from the bounds' left and top; pixels outside the map read as
    // background through the map's checked accessor.
    virtual bool ContainsPoint(const TSPoint& p) const { return ContainsPixel(p.x, p.y); }
    virtual bool ContainsPixel(int32_t x, int32_t y) const;
    virtual bool ExcludesPixel(int32_t x, int32_t y) const { return !ContainsPixel(x, y); }
    // The region as a region of the label map's own strokes, or null.
    virtual TContiguousDrawnRegion* AsDrawnRegion() { return nullptr; }
    virtual const TContiguousDrawnRegion* AsDrawnRegion() const { return nullptr; }

    bool SetRect(const TSRect& rect);
    uint32_t ReadRegionPixel(int32_t x, int32_t y) const;  // checked, region coordinates
    uint32_t* GetPixel(int32_t x, int32_t y) const;       // unchecked address, region coordinates
    uint32_t* GetMapPixel(int32_t x, int32_t y) const;    // unchecked address, map coordinates
    bool IsOwnMapPixel(int32_t x, int32_t y) const;
    bool IsOwnPixel(int32_t x, int32_t y) const { return ContainsPixel(x, y); }
    uint32_t GetPenBitsAt(int32_t x, int32_t y) const;
    bool IsBackgroundAt(int32_t x, int32_t y) const;

    // Pixel tests and segment walks (map coordinates unless said). Outside the map pixels read as
    // background with no label; painting skips them.
    bool IsOwnPixelExcept(int32_t x, int32_t y, uint32_t excluded) const;
    bool IsOwnPixelExceptCounting(int32_t x, int32_t y, int16_t& counter, uint32_t excluded) const;
    bool IsOwnOrdinaryPenPixel(int32_t x, int32_t y) const;
    bool IsOwnPen4Pixel(int32_t x, int32_t y) const;
    bool IsOwnPen5Pixel(int32_t x, int32_t y) const;
    bool IsOwnOrdinaryPenLocalPixel(int32_t x, int32_t y) const;  // region coordinates
    bool IsOwnPixelWithBits(int32_t x, int32_t y, uint32_t bits) const;
    int16_t TraceSegment(const TSPoint& p, const TSPoint& q) const;
    bool TraceSegmentPen(const TSPoint& p, const TSPoint& q, uint32_t penBits, int16_t* gapPercent,
                         int16_t* penPercent) const;
    int16_t SegmentCoverage(const TSPoint& p, const TSPoint& q) const;               // region coordinates
    int16_t SegmentOrdinaryPenCoverage(const TSPoint& p, const TSPoint& q) const;    // region coordinates
    int16_t CountLabelOnSegment(const TSPoint& p, const TSPoint& q, uint16_t label) const;
    bool FindLabelOnSegment(const TSPoint& p, const TSPoint& q, uint16_t label, TSPoint* out) const;
    bool FindForeignInkOnSegment(const TSPoint& p, const TSPoint& q, uint16_t label, TSPoint* out) const;
    double PaintSegmentUntil(const TSPoint& p, const TSPoint& q, uint16_t newLabel, uint16_t stopLabel);
    struct TLabelRecord
    {
        int32_t x, y;
        uint16_t label;
    };
    int16_t PaintSegmentRecorded(const TSPoint& p, const TSPoint& q, uint16_t newLabel, std::vector<TLabelRecord>& log);
    void RestoreLabels(const std::vector<TLabelRecord>& log, size_t count);
    bool FewForeignOnSegment(const TSPoint& top, const TSPoint& bottom, int32_t limit, uint16_t label) const;
    bool DominantEpisodeOnSegment(const TSPoint& p, const TSPoint& q, TSPoint* point, int* slot) const;

    // Scans of the region's pixels (map coordinates unless said; 0x7fffffff for none).
    int32_t CountPixelsInRect(const TSRect& r) const;
    int32_t CountContainedPixels(const TSRect& r) const;
    int16_t PercentContainedInRect(const TSRect& r) const;
    int32_t CountForeignPixels(const TSRect& r) const;
    int32_t CountNonBackground(const TSRect& r) const;
    bool IsSparseInRect(const TSRect& r, int32_t percent) const;
    int32_t FirstContainedColumn(int32_t y) const;  // region coordinates
    int32_t LastContainedColumn(int32_t y) const;
    int32_t FirstTestedColumn(int32_t y) const;
    int32_t LastTestedColumn(int32_t y) const;
    int32_t TestedRowSpan(int32_t y) const;
    bool ContainedColumnRange(int32_t* first, int32_t* last, int32_t rowFrom, int32_t rowTo) const;
    bool RowProfile(std::vector<int32_t>& out, int32_t firstRow, int32_t endRow, int type) const;
    int32_t RunSpanOnRow(const TSRect& r, uint16_t secondLabel) const;
    int32_t WidestRow(int32_t* column, int32_t percent, int32_t fallback) const;
    int32_t FindClearColumn(const TSPoint& p, int32_t band) const;
    int32_t FirstInklessColumn(int32_t from, int32_t to, int32_t rowFrom, int32_t rowTo) const;
    int32_t RunBelow(int32_t x, int32_t y, int32_t n) const;
    int32_t RunAbove(int32_t x, int32_t y, int32_t n) const;
    int32_t RunLengthAt(int32_t x, int32_t y, bool solid) const;
    int32_t VerticalInkRun(int32_t column, int32_t row, int32_t band, bool flag) const;
    uint16_t FindForeignLabel(const TSRect& r, uint16_t ownLabel, int mode) const;
    bool StepIntoNeighbour(const TSPoint& cell, const TSPoint& target, int mode) const;  // region coordinates
    int16_t CountInkOnSegment(const TSPoint& a, const TSPoint& b) const;
    int16_t CountAndLabelSegment(const TSPoint& a, const TSPoint& b, uint16_t label);
    int16_t CountSegmentGaps(const TSPoint& a, const TSPoint& b, const uint8_t* marks) const;
    bool LineCoverageBelow(const TLinePrimitive& line, int16_t minimum) const;
    int32_t FindValleyColumn(TSPoint& a, TSPoint& b, int32_t limit) const;

    // Column and row measures (RegionMeasures.cpp): column x in map coordinates for the ink
    // percentage and the ink edge, region coordinates for the runs and re-entries.
    virtual int16_t ColumnInkPercent(int32_t x, int32_t y0, int32_t y1) const;
    int32_t FindInkEdge(int32_t x, int32_t y0, int32_t y1, int32_t range, int direction, bool skip) const;
    int32_t ColumnRunMiddle(int32_t x, int32_t maximum, bool fromBottom) const;
    int32_t ColumnFirstRun(int32_t x, int32_t* end, bool single) const;
    int16_t CountRowReentries(int32_t y) const;
    int16_t CountPixelsInBox(int32_t x, int32_t y, int32_t w, int32_t h) const;
    // Without a rectangle the region's own pixels (counted once, then kept); with one the ink
    // pixels of the map (any label) inside the bounds cut to it (ConstructSets.cpp).
    int32_t GetPixelCount(const TSRect* r = nullptr) const;
    // The x of an own pixel (map coordinates, strokes with the excluded bits left out) at or beside
    // (x, y), rows searched up (v > 0) or down (v < 0) from y, which moves to the row found;
    // 0x7fffffff for none (RegionMeasures.cpp).
    int32_t FindOwnPixelNear(int32_t x, int32_t& y, int32_t left, int32_t right, int32_t v, int32_t c,
                             uint32_t excluded) const;

    TRegionMap* GetMap() const { return m_map; }
    uint16_t GetLabel() const { return m_label; }
    void SetLabel(uint16_t label) { m_label = label; }
    const TSRect& GetBounds() const { return m_bounds; }
    TDim<int> GetSize() const { return m_size; }
    int64_t GetArea() const { return m_area; }
    const TSPoint& GetCentre() const { return m_centre; }

protected:
    TRegionMap* m_map;
    uint16_t m_label;
    TSRect m_bounds{};
    TDim<int> m_size;
    uint32_t* m_firstPixel = nullptr;
    int64_t m_area = 0;
    TSPoint m_centre{0, 0};
    mutable int32_t m_pixelCount = -1;
};

struct TGridCell
{
    int32_t x, y;
    uint16_t mark;  // 1 ink; 2, 4, 8 taken by a horizontal, vertical, reverse vertical trace
};

enum : uint32_t
{
    kRegionShapeBits = 0x1ff,
    kRegionHoleBits = 0x3c,
    kRegionSplit = 0x800,
    kRegionLineEndBits = 0xfe000,
    kRegionConsumed = 0x200000,  // claimed; the pass loop's settled region
    kRegionSettled = 0x200000,
    kRegionSecondClaim = 0x400000,
    kRegionCarriedBits = 0xe0000000,
};

class TContiguousDrawnRegion : public TBitmapRegion, public THNPObject
{
public:
    TContiguousDrawnRegion(TRegionMap* map, const TSRect& rect, uint16_t label);
    ~TContiguousDrawnRegion() override;
    TContiguousDrawnRegion* AsDrawnRegion() override { return this; }
    const TContiguousDrawnRegion* AsDrawnRegion() const override { return this; }

    bool ResetForRect(const TSRect& rect);

    bool BuildGrid();
    bool SampleGrid(double stepX, double stepY);
    void FreeGrid();
    void ClearGridMarks();
    bool HasGrid() const { return !m_grid.empty(); }
    TGridCell* GetGridCell(int32_t column, int32_t row);
    double GetGridStep() const { return m_gridStep; }
    int32_t GetGridColumns() const { return m_gridColumns; }
    int32_t GetGridRows() const { return m_gridRows; }
    int32_t GetGridInkArea() const { return m_gridInkArea; }

    std::vector<TPrimitive*>& GetLinePrimitives() { return m_lines; }
    TLinePrimitive* FirstLinePrimitive() const;
    TLinePrimitive* WidestFlatLine() const;
    TLinePrimitive* TallestSteepLine() const;
    TLinePrimitive* FindLineThrough(const TSPoint& p, int32_t tolerance, uint16_t kinds) const;
    // Line lookups and values of the line list (RegionMeasures.cpp).
    TLinePrimitive* LongestLineNear(const TSPoint& p, int32_t tolerance) const;
    TLinePrimitive* LongestLineOfEpisode(const TEpisodeRegion* episode) const;
    uint32_t CombinedLineFlags() const;
    // The episode mask of the strokes over the region, kept once known; and how many they are.
    uint32_t CountEpisodes();
    // How cleanly another stroke crosses the episode's longest line: 0, 50, 75 or 100, with the two
    // strokes' bits (EpisodeProbes.cpp).
    int16_t EpisodeCrossingScore(TEpisodeRegion* episode, uint32_t excluded, uint32_t* outBits);
    int16_t GetEpisodeCount() { return BitCount(CountEpisodes()); }
    bool SetLinePrimitivesRole(uint32_t role);
    // Moves the articulated lines' cells by the offset and gives every line the new owner.
    bool MoveLinePrimitivesTo(const TSPoint& offset, TBitmapRegion* owner);
    bool ShiftArticulatedLines(const TSPoint& offset);
    // Whether the two regions' main lines run at angles that differ by less than the tolerance, or
    // merge into one line.
    bool HaveAlignedLines(TContiguousDrawnRegion& other, double tolerance) const;
    void UnlinkEpisode(TEpisodeRegion* episode);
    // The region owns the primitives of its line list.
    void FreeLinePrimitives();

    // Lines from the grid (LineTracing.cpp): the earlier lines go, the grid is built, traced,
    // merged and joined, and freed; a region without a line gets the trivial primitive. Answers
    // the number of primitives the region then has.
    int32_t RefitLinePrimitives();
    // Merging and joining (LineMerging.cpp).
    bool MergeAndJoinLines(int32_t gapLimit);
    TLinePrimitive* JoinLinePrimitivesWith(TContiguousDrawnRegion& other, int32_t gapLimit);
    void PushRecentRegion(TBitmapRegion* r);
    bool IsRecentRegion(const TBitmapRegion* r) const;
    bool IsJoinableSize() const { return true; }
    bool CanJoinRegion(TContiguousDrawnRegion& other) const;
    bool AbsorbRegion(TContiguousDrawnRegion& other, const TLinePrimitive& line);
    uint32_t* GetMapPixelAt(const TSPoint& p) const { return GetMapPixel(p.x, p.y); }

    // Splitting and erasing (RegionSplitting.cpp).
    bool EraseRect(const TSRect& r, uint16_t label);
    bool EraseOverlappedEpisodes(const TSRect& r, int16_t key);
    bool EraseEpisodeSides(uint32_t episodeMask, const TSRect& r);
    bool EraseEpisodesInRect(uint32_t episodeMask, const TSRect& r);
    bool SplitComponents(const TSRect& r, const TSPoint* p, uint32_t flagMask);
    bool SplitComponentsFrom(const TSRect& r, uint16_t newLabel);
    int16_t SplitInPlace();
    bool HasLabelAt(int32_t x, int32_t y, uint16_t label) const { return uint16_t(ReadRegionPixel(x, y)) == label; }

    // Line-end and shape tests (RegionShapeTests.cpp).
    void ClassifyLineEnds(const TSRect& line, uint32_t role, bool force);
    int16_t LineEndCode() const;
    bool CheckLineEnd(uint32_t stemRole, int16_t firstHeadPosition, int end, bool recheck, bool relaxed);
    bool IsArcShape(bool force, int32_t allowedRuns);
    int16_t RateCornerEmptiness() const;
    bool IsSmall() const;
    const TSPoint& GetLineEndExtents() const { return m_lineEndExtents; }
    // How many times the line ends were classified: a stage tells by it whether its own search
    // classified them or they are another search's.
    uint32_t GetLineEndClassifications() const { return m_lineEndClassifications; }
    bool IsArcShapeByLabel(uint16_t label) const;
    // Foreign ink: in a rectangle (false when a crowd of it belongs to a region of some size), in a
    // probe rectangle beside a point (direction 1 left, 2 right, 4 below, 8 above), of labels other
    // than two given ones, and the share of foreign pixels along a segment.
    bool IsIsolatedIn(const TSRect& r) const;
    bool IsClearInDirection(const TSPoint& p, int direction) const;
    bool IsIsolatedAround(int32_t margin, int32_t extra) const;
    bool IsRectClear(const TSRect& r, uint16_t a, uint16_t b) const;
    int16_t ForeignPercentOnSegment(const TSPoint& from, const TSPoint& to, uint16_t relabel);
    bool TrimmedInkRect(TSRect& out) const;
    bool MeasureColumnProfile(double* thickness, double* top, double* topSpread, double* bottom,
                              double* bottomSpread) const;
    bool HasPenTypeNeighbour(uint32_t role, bool right, int16_t position, const TSPoint& p) const;
    // The rectangle in output form: (H - bottom, left, H - top, right).
    void GetOutputRect(TSRect& out) const;
    int32_t DistanceToLine(const TConstruct& c) const;
    // Takes the primitive out of the line list (the caller then owns it): the entry that moved into
    // its place; null when it was last or absent.
    TPrimitive* RemovePrimitive(const TPrimitive* p);
    // A vertical run of ink at most `limit` long at (x, y) or in the columns right of the centre.
    int32_t FindShortVerticalRun(int32_t x, int32_t y, int32_t band, int32_t limit) const;
    // The staff at the region's centre, found on first use; -1 for none.
    int16_t GetStaffIndex();
    static TBitmapRegion* PickRegion(const TRegionMap* map, uint16_t label, TBitmapRegion* region, TBitmapRegion* other);

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t f) { m_flags = f; }
    uint8_t GetFlagByte() const { return m_flagByte; }
    void SetFlagByte(uint8_t b) { m_flagByte = b; }
    bool IsConsumed() const { return (m_flags & kRegionConsumed) != 0; }
    // Value 0 sets the claimed bit 21, value 1 the second claim's bit 22; a region that already has
    // bit 22 gets bit 21 whatever the value.
    void MarkClaimed(int value)
    {
        m_flags |= (m_flags & kRegionSecondClaim) ? kRegionConsumed : uint32_t(value * 0x200000 + 0x200000);
    }
    uint32_t GetEpisodeMask() const { return m_episodeMask; }
    void SetEpisodeMask(uint32_t m) { m_episodeMask = m; }
    TEpisodeRegion* GetEpisodeLink() const { return m_episodeLink; }
    void SetEpisodeLink(TEpisodeRegion* e) { m_episodeLink = e; }
    const TSRect& GetLargestClosureRect() const { return m_largestHoleRect; }
    int32_t GetLargestHoleSize() const { return m_largestHoleSize; }
    int32_t GetLargestClosureSize() const { return m_largestHoleSize; }

    // The hole analysis: temporary labels only while it runs, every saved label restored.
    bool AnalyseClosures(const TSRect* r);
    bool FindClosures(TSRect& unionRect, int32_t minimumSize, const TSRect* r);
    bool HasClosureOfSize(int32_t n);
    bool LargestClosureOverlaps(const TSRect& r, int32_t minimumArea);
    bool ResetClosures();
    TClosureVector& GetClosures() { return m_holes; }
    // What a trial closure analysis and arc test change (the hole, line-end and arc bits, the
    // holes and the line-end extents), kept to be put back when the trial is over.
    struct TShapeState
    {
        uint32_t bits = 0;
        TClosureVector holes;
        TSRect largestRect{};
        int32_t largestSize = 0;
        TSPoint lineEndExtents{0, 0};
    };
    static constexpr uint32_t kShapeStateBits = 0x000fe63c;
    TShapeState SaveShapeState() const
    {
        TShapeState s;
        s.bits = m_flags & kShapeStateBits, s.holes = m_holes, s.largestRect = m_largestHoleRect;
        s.largestSize = m_largestHoleSize, s.lineEndExtents = m_lineEndExtents;
        return s;
    }
    void RestoreShapeState(const TShapeState& s)
    {
        m_flags = (m_flags & ~kShapeStateBits) | s.bits, m_holes = s.holes, m_largestHoleRect = s.largestRect;
        m_largestHoleSize = s.largestSize, m_lineEndExtents = s.lineEndExtents;
    }

protected:
    void ClearHoleBits();

    TSRect m_largestHoleRect{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
    TClosureVector m_holes;
    int32_t m_largestHoleSize = 0;
    uint32_t m_flags = 0;
    std::vector<TGridCell> m_grid;
    double m_gridStep = 1;
    int32_t m_gridColumns = 0, m_gridRows = 0;
    uint32_t m_episodeMask = 0;
    std::vector<TPrimitive*> m_lines;
    std::array<TBitmapRegion*, 4> m_recent{};
    size_t m_recentWrite = 0;
    TEpisodeRegion* m_episodeLink = nullptr;
    int32_t m_gridInkArea = 0;
    uint8_t m_flagByte = 0;  // bit 0x10: another region was absorbed
    TSPoint m_lineEndExtents{0, 0};
    uint32_t m_lineEndClassifications = 0;
    int16_t m_staffIndex = -1;

private:
    enum class SplitMode { Components, From, InPlace };
    int16_t SplitLoop(SplitMode mode, const TSPoint* p, uint32_t flagMask, bool* failed);
    void Rebase(const TSRect& r);
};

// The class of every region in the map's region list.
class TContiguousRegion : public TContiguousDrawnRegion
{
public:
    TContiguousRegion(TRegionMap* map, const TSRect& rect, TContiguousRegion* parent, uint16_t label);

    // For a new pass: the owner and the flags outside 0xe87001c3 go, the grid bounds are reset.
    bool Reset(const TSRect& rect);
    TContiguousRegion* GetParent() const { return m_parent; }
    TConstruct* GetOwner() const { return m_owner; }
    void SetOwner(TConstruct* c) { m_owner = c; }
    int32_t GetIndex() const { return m_index; }
    void SetIndex(int32_t i) { m_index = i; }
    const TSRect& GetUnionRect() const { return m_unionRect; }

    // The parser's bookkeeping: the constructs committed on the region in commit order (never
    // owned), settling, and the pixel count the construct map weighs coverage by.
    std::vector<TConstruct*>& GetConstructInfos() { return m_constructInfos; }
    void ClearConstructInfo()
    {
        m_owner = nullptr;
        m_constructInfos.clear();
    }
    void ForgetConstruct(const TConstruct* c);
    bool IsSettled() const { return (m_flags & kRegionSettled) != 0; }
    void SetSettled() { m_flags |= kRegionSettled; }
    uint32_t GetOwnerKind() const;
    bool OwnerIsAccumulated() const;
    int32_t CountOwnPixels() const { return CountPixelsInRect(m_bounds); }

private:
    TConstruct* m_owner = nullptr;
    std::vector<TConstruct*> m_constructInfos;
    int32_t m_index = -1;
    TContiguousRegion* m_parent;
    TSRect m_unionRect{};
};

struct TComponentContiguousRegion
{
    TComponentContiguousRegion(TBitmapRegion* r, int32_t f) : region(r), flags(f) {}
    virtual ~TComponentContiguousRegion() = default;
    TBitmapRegion* region;
    int32_t flags;
};

// The pixels of a rectangle that carry one of a set of episode bits and a source region's label.
class TQuasiContiguousRegion : public THNPObject
{
public:
    TQuasiContiguousRegion(TBitmapRegion* source, uint32_t episodeMask, int32_t excludedMask);

    bool IsSet(int32_t x, int32_t y) const;
    bool IsSetFlipped(int32_t x, int32_t y) const { return IsSet(x, m_size.height - 1 - y); }
    bool IsSetTransposed(int32_t x, int32_t y) const { return IsSet(y, x); }
    bool IsSetTransposedMirrored(int32_t x, int32_t y) const { return IsSet(m_size.width - 1 - y, x); }

    using Test = bool (TQuasiContiguousRegion::*)(int32_t, int32_t) const;
    TSPoint DeepestIndent(TDim<int> size, int32_t margin, Test test) const;
    int16_t RingScore(int32_t marginPercent, int32_t tolerancePercent) const;

    const TSRect& GetBounds() const { return m_bounds; }
    TDim<int> GetSize() const { return m_size; }

private:
    uint32_t ReadViewPixel(int32_t x, int32_t y) const;

    int32_t m_stride;
    TSRect m_bounds{};
    TDim<int> m_size;
    uint16_t m_label;
    TBitmapRegion* m_source;
    uint32_t m_episodeMask;
};

// The region as a drawn region, or null (also for null).
inline TContiguousDrawnRegion* ToDrawnRegion(TBitmapRegion* r) { return r ? r->AsDrawnRegion() : nullptr; }
inline const TContiguousDrawnRegion* ToDrawnRegion(const TBitmapRegion* r) { return r ? r->AsDrawnRegion() : nullptr; }
