// Line primitives: the straight, horizontal or vertical stroke pieces from which stems, bar lines,
// beams and edges are built; their constructors, virtual operations and plain geometry.
#pragma once
#include "engine/Primitives.h"

class TArticulate;

// Two x values: a range along a line, or one left out of a measure.
struct TXRange
{
    int32_t x0, x1;
};

class TLinePrimitive : public TPrimitive
{
public:
    TLinePrimitive(TBitmapRegion* region, uint16_t kind);
    TLinePrimitive(const TSRect& rect, uint16_t kind);
    TLinePrimitive(const TSPoint& p, const TSPoint& q, TBitmapRegion* region, TEpisodeRegion* episode);
    TLinePrimitive(const TLinePrimitive& other);  // the spare word becomes 0

    TLinePrimitive* AsLine() override { return this; }
    const TLinePrimitive* AsLine() const override { return this; }
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    int32_t GetExtent() const override { return m_extent; }
    const TSPoint* GetAnchorPoint() const override { return &m_inkCentre; }
    int32_t GetStartX() const override { return m_start.x; }
    int32_t GetMidX() const override { return (m_start.x + m_end.x) >> 1; }
    int32_t GetMidY() const override { return (m_start.y + m_end.y) >> 1; }

    virtual void AssignLine(const TLinePrimitive& other);
    void Assign(const TPrimitive& other) override;
    virtual TSPoint GetStart() const { return m_start; }
    virtual TSPoint GetEnd() const { return m_end; }
    virtual int32_t GetXAtYVirtual(int32_t y) const { return XAtY(y); }
    virtual double GetCurvature() const { return 0.0; }
    virtual int32_t GetEndOffset(int which) const;
    // The ink probes of articulated lines; a plain line measures nothing.
    virtual int16_t MeasureAttachedInk(int32_t /*limit*/, int32_t /*widthLimit*/, int32_t* /*longest*/,
                                       int32_t /*step*/) const
    {
        return 0x7fff;
    }
    virtual double InkWidthAt(int32_t /*y*/, int32_t /*limit*/) const { return 0.0; }
    virtual TSPoint EndInkWidths(int32_t /*n*/) const { return TSPoint{kEmptyValue, kEmptyValue}; }
    virtual int32_t MeasureBetween(int32_t /*limit*/, const TXRange* /*range*/, const TXRange* /*exclusion*/) const
    {
        return 0;
    }
    virtual int32_t FindAttachedInk(int32_t /*limit*/, int32_t /*widthLimit*/, int32_t /*runLength*/,
                                    int32_t /*step*/, int32_t* /*runOut*/) const
    {
        return kEmptyValue;
    }
    virtual TLinePrimitive* Clone() const { return new TLinePrimitive(*this); }
    virtual bool CountThickenings(uint16_t /*label*/) { return false; }
    virtual int32_t UpdateExtent();
    virtual TLinePrimitive* FitRegression(TLinePrimitive* /*target*/, int32_t /*minimumLength*/, bool /*flag*/)
    {
        return nullptr;
    }

    bool IsHorizontal() const { return HasAllKindBits(kKindHorizontalLine); }
    bool IsVertical() const { return HasKindBits(kKindVertical); }
    bool IsReverseTraced() const { return HasKindBits(kKindReverseTraced); }
    const TSPoint* GetStartPoint() const { return &m_start; }
    const TSPoint* GetEndPoint() const { return &m_end; }
    double GetSlope() const { return m_slope; }
    int32_t GetLength() const { return m_length; }
    uint16_t GetFlags() const { return m_kind; }
    const TSPoint& GetReferencePoint() const { return m_reference; }
    int32_t GetEndClass(int which) const { return which ? m_endClassEnd : m_endClassStart; }
    int32_t GetSpareWord() const { return m_spareWord; }
    void SetSpareWord(int32_t w) { m_spareWord = w; }

    double GetAngle() const;
    int32_t XAtY(int32_t y) const;
    int32_t StaffYAtX(int32_t x) const;
    static int32_t Intersection(const TLinePrimitive& v, const TLinePrimitive& h, TSPoint* out);
    static int32_t IntersectionWithSlope(const TLinePrimitive& v, const TSPoint& p, TSPoint* out, double a);
    int16_t RelativePosition(const TSPoint& p, const TSPoint& q, int mode) const;
    double DeviationRatio(const TSPoint& p) const;
    bool SetEnds(const TSPoint& p, const TSPoint& q, const TSPoint* reference);
    bool MakeHorizontal();
    bool MakeVertical();
    int16_t GetQuadrant() const;
    // The chord an episode's fit gives its line (a horizontal or vertical line over the bounds).
    void SetFit(TBitmapRegion* region, const TSRect& bounds, uint16_t kind, const TSPoint& start, const TSPoint& end,
                double slope, int32_t extent, TEpisodeRegion* episode);

    // Ink probes (LineInkProbes.cpp): map coordinates; pixels outside the map read as background.
    const TSPoint& GetInkCentre();
    bool FitToInk(TSRect* out, double* slope);
    int32_t MeasureEndWidth(int side, int32_t reach, int32_t depth, int mode) const;
    int32_t MeasureEndWidthAuto(int side, int mode) const;
    bool IsWideEnd(int which, int32_t depth);
    int16_t TraceSegment() const;
    // The width of the region's ink across the line at a traced cell (ArticulatedLines.cpp); 0.0
    // when no ink is found there or it runs past the limit.
    double FollowInk(const TArticulate& a, int32_t limit, int32_t tolerance) const;

    // Merging and joining (LineMerging.cpp): a new line, or null.
    TLinePrimitive* MergeWith(const TLinePrimitive& other) const;
    TLinePrimitive* JoinWith(const TLinePrimitive& other, int32_t gapLimit, bool articulated) const;

protected:
    void InitLineFields();
    void RecomputeSlope();
    void SizesFromBounds();

    TSPoint m_start{kEmptyValue, kEmptyValue};
    TSPoint m_end{kEmptyValue, kEmptyValue};
    double m_slope = 0;
    int32_t m_extent = kEmptyValue, m_length = kEmptyValue, m_width = kEmptyValue, m_height = kEmptyValue;
    TSPoint m_inkCentre{0, 0};
    TSPoint m_reference{kEmptyValue, kEmptyValue};
    TSPoint m_spare{kEmptyValue, kEmptyValue};
    int32_t m_endClassStart = 0x2000, m_endClassEnd = 0x2000;
    int32_t m_spareWord = 0;
};

// The primitive as a line, or null (also for null).
inline TLinePrimitive* ToLine(TPrimitive* p) { return p ? p->AsLine() : nullptr; }
inline const TLinePrimitive* ToLine(const TPrimitive* p) { return p ? p->AsLine() : nullptr; }
