// Articulated line primitives: lines that remember the chain of direction-grid cells they were
// traced through, with the ink probes that walk those cells (x of a stem at a y, ink widths across
// the line, attached ink, relabelling a beam's ink, cutting off a bent end), the tracing itself
// (LineTracing.cpp) and the line finder that turns a drawn region's grid into lines.
#pragma once
#include "engine/LinePrimitives.h"

#include <cstdint>
#include <vector>

class TRegression;
class TContiguousDrawnRegion;
struct TGridCell;

// One traced cell: its representative pixel (relative to the region's left and top) and indices.
class TArticulate
{
public:
    TArticulate() = default;
    TArticulate(const TSPoint& p, int32_t column, int32_t row, uint8_t weakStep)
        : point(p), cell{column, row}, weak(weakStep)
    {
    }
    virtual ~TArticulate() = default;
    TArticulate(const TArticulate&) = default;
    TArticulate& operator=(const TArticulate&) = default;

    TSPoint point{0, 0};
    TSPoint cell{0, 0};  // grid column, row
    uint8_t weak = 0;    // entered through the weak form of the connection test
};

class TArticulateVector : public std::vector<TArticulate>
{
public:
    virtual ~TArticulateVector() = default;
};

// A pixel offset and its offset in cells of grid step `step` (integer division).
TArticulate ArticulateOffset(const TSPoint& d, double step);

class TArticulatedLinePrimitive : public TLinePrimitive
{
public:
    enum : uint16_t { kHorizontalTrace = 14, kVerticalTrace = 22, kReverseTrace = 86 };
    enum : uint32_t { kStartAtPosition = 1, kReverse = 8 };

    TArticulatedLinePrimitive(TBitmapRegion* region, uint16_t kind);
    TArticulatedLinePrimitive(const TArticulatedLinePrimitive& other);
    // The line of a's region and kind through both lines' cells, b's moved into a's region.
    static TArticulatedLinePrimitive* Join(const TArticulatedLinePrimitive& a, const TArticulatedLinePrimitive& b,
                                           bool bFirst);
    static TArticulatedLinePrimitive* FromEnds(const TArticulatedLinePrimitive& model, const TSPoint& p,
                                               const TSPoint& q);

    void Assign(const TPrimitive& other) override;
    void AssignLine(const TLinePrimitive& other) override { Assign(other); }
    TSPoint GetStart() const override;
    TSPoint GetEnd() const override;
    double GetCurvature() const override { return m_curvature; }
    int32_t GetEndOffset(int which) const override;
    int16_t MeasureAttachedInk(int32_t limit, int32_t widthLimit, int32_t* longest, int32_t step) const override;
    double InkWidthAt(int32_t y, int32_t limit) const override;
    TSPoint EndInkWidths(int32_t n) const override;
    int32_t MeasureBetween(int32_t limit, const TXRange* range, const TXRange* exclusion) const override;
    int32_t FindAttachedInk(int32_t limit, int32_t widthLimit, int32_t runLength, int32_t step,
                            int32_t* runOut) const override;
    TLinePrimitive* Clone() const override { return new TArticulatedLinePrimitive(*this); }
    bool CountThickenings(uint16_t label) override;
    TLinePrimitive* FitRegression(TLinePrimitive* target, int32_t minimumLength, bool flag) override;
    virtual int32_t GetXAtYFine(int32_t y, int32_t tolerance) const;

    const TArticulate* FindArticulate(int32_t y, int32_t tolerance) const;
    const TArticulate* FindArticulateX(int32_t x, int32_t tolerance) const;
    const TArticulate* FindArticulateAt(int32_t x, int32_t tolerance) const { return FindArticulateX(x, tolerance); }
    bool BoundsBeyondY(TSRect& rect, int32_t y, bool beyond, bool trim) const;

    // Tracing (LineTracing.cpp). The grid position is (column, row).
    int16_t Trace(TRegression& fit, int16_t* reusedOut, int16_t* crossedOut, TSPoint& position, uint32_t flags);
    int16_t FinishTrace(TRegression& fit, int16_t reused, int16_t crossed, int32_t limit);
    int32_t MarkTraceCells();
    void SetOrigin(int32_t column, int32_t row, const TGridCell& cell);
    void AddArticulate(const TArticulate& a) { m_articulations.push_back(a); }
    bool FitTrace(TRegression& fit);

    // Moves every point by a pixel offset and its cells by the cell offset (nothing for (0, 0)).
    void Shift(const TArticulate& offset);

    const TArticulate& GetOrigin() const { return m_origin; }
    TArticulate& GetOrigin() { return m_origin; }
    TArticulateVector& GetArticulations() { return m_articulations; }
    const TArticulateVector& GetArticulations() const { return m_articulations; }
    int16_t GetReusedCount() const { return m_reused; }
    int16_t GetCrossingCount() const { return m_crossed; }
    double GetIntercept() const { return m_intercept; }
    void SetStateFlag(uint32_t bit) { m_flags |= bit; }

private:
    double GridStep() const;
    int32_t IntGridStep() const;
    TContiguousDrawnRegion* DrawnRegion() const;
    const TArticulate* FindArticulateOn(bool alongX, int32_t v, int32_t tolerance) const;
    // The walk of the attached-ink probes: calls `visit` with each y and its width, stops early when
    // it answers true; answers the step used.
    template <typename Visit> int32_t WalkAttached(int32_t limit, int32_t step, int32_t tolerance, Visit visit) const;
    int16_t ProbeDirection(int dx, int dy, bool straight, uint8_t& flagByte, int16_t& reused, int16_t& crossed,
                           TSPoint& current);

    TArticulate m_origin;
    TArticulateVector m_articulations;
    int16_t m_reused = 0, m_crossed = 0;
    double m_intercept = 0, m_curvature = 0;
};

// Two intervals along one axis: the gap between them (negative: their overlap) and the codes of
// the outermost values (0, 1 the first line's start and end, 2, 3 the second's).
int32_t IntervalGapAndEnds(int32_t a1, int32_t b1, int32_t a2, int32_t b2, int* firstEnd, int* lastEnd);
// d below a, e above b, linear between.
double RampBetween(double a, double b, double c, double d, double e);


// The line finder of drawn regions: traces kinds 86, 22 and 14 through the region's grid, keeps
// the accepted lines and marks their cells, then merges and joins them; a region without lines gets
// a trivial primitive. Answers the number of lines kept.
int32_t FindRegionLines(TContiguousDrawnRegion& region);
