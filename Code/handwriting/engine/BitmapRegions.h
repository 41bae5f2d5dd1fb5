// Bitmap regions: a rectangle of the region map and the rule that says which of its pixels belong
// to it. The drawn region adds its direction grid and line primitives, the map's region class the
// parser's bookkeeping; the component record and the episode view are small values of one construct.
#pragma once
#include "engine/Closures.h"
#include "engine/LabelBitmap.h"
#include "engine/Primitives.h"

#include <array>
#include <cstdint>
#include <vector>

class TRegionMap;
class TEpisodeRegion;
class TLinePrimitive;
class TConstruct;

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
    kRegionConsumed = 0x200000,
    kRegionCarriedBits = 0xe0000000,
};

class TContiguousDrawnRegion : public TBitmapRegion, public THNPObject
{
public:
    TContiguousDrawnRegion(TRegionMap* map, const TSRect& rect, uint16_t label);
    ~TContiguousDrawnRegion() override;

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
    bool SetLinePrimitivesRole(uint32_t role);
    bool MoveLinePrimitivesTo(const TSPoint& offset, TBitmapRegion* owner);
    // Whether the two regions' main lines run at angles that differ by less than the tolerance.
    bool HaveAlignedLines(TContiguousDrawnRegion& other, double tolerance) const;
    void UnlinkEpisode(TEpisodeRegion* episode);

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t f) { m_flags = f; }
    bool IsConsumed() const { return (m_flags & kRegionConsumed) != 0; }
    void MarkClaimed(bool second) { m_flags |= kRegionConsumed | (second ? 0x400000u : 0u); }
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
    int32_t m_excludedMask;
};
