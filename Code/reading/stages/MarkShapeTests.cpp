/*
 * Judges small marks by the proportions of their box or by walking the rows of an image window,
 * and collects component boxes from an outline trace. The row walk sorts rows into blank, dot and
 * other; the detector supplies the width rule and what a dot row adds to the blob state. A hit
 * needs a finished blob of at least T counted rows, with a blank row before and after. The trace
 * works in the run's own context, so a call overwrites the settings an earlier one left there.
 */
#include "reading/stages/MarkShapeTests.h"

#include <algorithm>

bool MarkShapeFits(int32_t w, int32_t h, int32_t code, int32_t T, int32_t S)
{
    // Empty boxes must go before the ratios, which divide by both sides.
    if (code < 144 || code > 159 || w <= 0 || h <= 0)
        return false;
    const double wh = double(w) / h, hw = double(h) / w;
    switch (code) {
    case 144: case 145: case 146: case 147: case 148:
        // The limits are whole-number divisions: S 15 makes 3 * S / 2 = 22, so widths of 23 to 59
        // and heights of 16 to 44 pass.
        return wh >= 0.8 && wh <= 3 && S < h && h < 3 * S && 3 * S / 2 < w && w < 4 * S;
    case 149:
        // There is no lower size limit: with S 20 a box fits from a single pixel up to 13 by 13.
        return wh <= 1.75 && hw <= 1.75 && w <= 2 * S / 3 && h <= 2 * S / 3;
    case 150: case 151:
        return hw >= 1.5 && hw <= 4 && 2 * T < w && w < S && 3 * T < h && h < 3 * S / 2;
    case 152:
        return wh >= 1.2 && wh <= 3 && S <= w && w < 3 * S && S / 2 <= h && h < 2 * S;
    case 153: case 154:
        return wh >= 0.8 && wh <= 2 && 2 * S / 3 < w && w < 2 * S && 2 * S / 3 < h && h < 3 * S / 2;
    case 155:
        return wh >= 2 && w > S && h < 4 * T;
    case 156:
        return hw >= 1 && hw <= 3 && S <= w && w < 2 * S && 7 * S / 6 <= h && h < 3 * S;
    case 157:
        return wh >= 0.8 && wh <= 2 && S <= w && w < 2 * S && S - T <= h && h < 2 * S;
    case 158:
        return wh >= 0.7 && wh <= 1.5 && 3 * T < w && w < 2 * S && 3 * T < h && h < 2 * S;
    default:   // 159
        return wh >= 0.7 && wh <= 1.5 && 3 * T < w && w < 5 * S / 2 && 3 * T < h && h < 5 * S / 2;
    }
}

namespace {

enum class RowKind { Start, Blank, Dot };

// The row walk the two detectors share; the detector decides what a dot row is and what it adds.
struct BlobRows {
    int32_t n = 0, k = 0, minF = 0, maxL = 0, prevF = 0, prevL = 0, blobs = 0;
    bool gapBefore = false, gapAfter = false, touched = false;
    RowKind previous = RowKind::Start;

    // Clears the current blob alone; the blob count, the flags and previous describe the whole
    // walk and must outlast it.
    void reset() { n = 0, k = 0, minF = 0, maxL = -1; }
    void blank()
    {
        if (previous == RowKind::Dot)
            touched = true;
        // This reads n, so it has to run before reset; a blank row that ends a blob is not the gap
        // before it.
        if (blobs == 0 && n == 0)
            gapBefore = true;
        previous = RowKind::Blank;
    }
    bool found() const { return blobs >= 1 && gapBefore && gapAfter && touched; }
};

struct RowInk { int32_t f, l; bool any, bordersClear, bordersInk; };

RowInk ScanRow(const BitImage& image, int32_t y, int32_t left, int32_t right)
{
    RowInk r{0, -1, false, true, false};
    for (int32_t x = left; x <= right; ++x)
        if (image.ink(x, y)) {
            if (!r.any)
                r.f = x;
            r.l = x;
            r.any = true;
        }
    // Ink on one border sets neither flag, so a shape running in from one side is neither a dot
    // row nor a crossing line.
    const bool a = image.ink(left, y), b = image.ink(right, y);
    r.bordersClear = !a && !b;
    r.bordersInk = a && b;
    return r;
}

// Walks the rows; dotRow(row, state) is called for a dot row after the overlap reset.
template <class IsDot, class OnDot>
BlobRows WalkRows(const BitImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t T,
                  IsDot isDot, OnDot onDot)
{
    BlobRows s;
    s.reset();
    for (int32_t y = top; y <= bottom; ++y) {
        const RowInk r = ScanRow(image, y, left, right);
        if (!r.any) {
            const bool complete = s.n >= T;
            s.blank();
            if (complete)
                ++s.blobs;
            if (s.blobs >= 1)
                s.gapAfter = true;
            s.reset();
        } else if (r.bordersClear && isDot(r, s)) {
            // Ink sharing no column with the row above starts a new blob, as when columns 10 to 14
            // are followed by 20 to 24.
            if (s.n > 0 && (s.prevL < r.f || s.prevF > r.l))
                s.reset();
            onDot(y, r, s);
            if (s.previous == RowKind::Blank)
                s.touched = true;
            ++s.k;
            s.prevF = r.f, s.prevL = r.l;
            s.previous = RowKind::Dot;
        } else {
            // A line crossing the window closes the blob above it.
            if (s.n >= T && r.bordersInk)
                ++s.blobs;
            // previous keeps its value here, so a blank row below a crossing line can still count
            // as following the dot.
            s.reset();
        }
    }
    return s;
}

}  // namespace

int32_t DetectDot(const BitImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t T)
{
    if (left > right)
        return 0;
    // With T at 0 a blank row would count as a finished blob without any dot row.
    T = std::max(T, 1);
    // The first row must span T, later ones may be narrower: with T 3 the first is 4 to 13 pixels
    // wide.
    const BlobRows s = WalkRows(
        image, left, top, right, bottom, T,
        [T](const RowInk& r, const BlobRows& st) { return r.l - r.f <= 4 * T && (st.n > 0 || r.l - r.f >= T); },
        [T](int32_t, const RowInk& r, BlobRows& st) {
            // reset leaves minF at 0, which would stretch the extent to column 0 without this
            // seeding.
            if (st.n == 0)
                st.minF = r.f, st.maxL = r.l;
            st.minF = std::min(st.minF, r.f), st.maxL = std::max(st.maxL, r.l);
            ++st.n;
            if (st.maxL - st.minF > 5 * T)
                st.minF = r.f, st.maxL = r.l, st.n = 1;
            // k counts the dot rows before this one, so with T 2 the 11th row zeroes n, and a mark
            // that tall cannot finish as a blob.
            if (st.k >= 5 * T)
                st.n = 0, st.minF = r.f, st.maxL = r.l;
        });
    return s.found() ? 1 : 0;
}

int32_t DetectTenutoLine(const BitImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         int32_t S, int32_t T)
{
    if (left > right)
        return 0;
    T = std::max(T, 1);
    // Kept outside the blob state, so a reset does not clear it.
    int32_t widest = -1;
    const BlobRows s = WalkRows(
        image, left, top, right, bottom, T,
        [S, T](const RowInk& r, const BlobRows& st) { return r.l - r.f <= 2 * S && (st.n > 0 || r.l - r.f >= T); },
        [&](int32_t y, const RowInk& r, BlobRows& st) {
            // Dot rows within T of the window's top or bottom still raise k but add nothing to n
            // or widest.
            if (y >= top + T && y <= bottom - T) {
                ++st.n;
                widest = std::max(widest, r.l - r.f);
            }
            // This bounds the thickness: with S 20 the limit is 6 rows, and the seventh zeroes n.
            if (st.k >= S / 3)
                st.n = 0;
        });
    return s.found() && widest >= S ? 2 : 0;
}

int32_t FindComponentBoxes(StageContext& run, const BitImage& image, ComponentBox* boxes, int32_t left,
                           int32_t top, int32_t right, int32_t bottom)
{
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min(right, image.width - 1);
    bottom = std::min(bottom, image.height - 1);
    if (left > right || top > bottom)
        return 0;
    TraceContext& t = run.trace;
    if (!t.moveTable)
        t.moveTable = TraceMoveTable();
    const int32_t R = run.dpi;
    t.left = left, t.top = top, t.right = right, t.bottom = bottom;
    t.boxCount = 0;
    t.exclusions = nullptr;
    t.exclusionCount = 0;
    t.minWidth = 1, t.minHeight = 0;
    // At 300 dpi the limits are 225 by 150 pixels and 900 steps.
    t.maxWidth = 3 * R / 4, t.maxHeight = R / 2;
    t.maxSteps = 6 * (R / 2);
    t.maxBoxes = kComponentBoxLimit;
    t.boxes = run.componentTraceBoxes;
    t.dpi = R;
    TracePixelOutline(t, run.directions, image);
    int32_t kept = 0;
    for (int32_t i = 0; i < t.boxCount; ++i) {
        const TraceBox& b = t.boxes[i];
        // A box must keep two pixels from the window's edges: with left 10, one starting at 11 is
        // dropped and one at 12 kept. The stored right and bottom lie one past the traced ones.
        if (b.left() > left + 1 && b.right() < right - 1 && b.top() > top + 1 && b.bottom() < bottom - 1)
            boxes[kept++] = {b.left(), b.right() + 1, b.top(), b.bottom() + 1};
    }
    return kept;
}
