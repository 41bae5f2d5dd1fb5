/*
 * Collects pen points in one global buffer and turns them into strokes of the current bar. Points
 * are appended while the pen moves; segmentPenTrack then wraps the buffer in a temporary stroke,
 * thins it in place, finds its sharp corners and appends one stroke per piece between them. Each
 * piece is stored relative to its bar's left edge and then tested for being a straight line,
 * through the least-squares helpers here. Thinning must come before the corner search, since
 * corner indices refer to the thinned points. The remaining functions test a stroke's direction of
 * travel and whether a height lies in the writing area.
 */
#include "handwriting/input/PenTrack.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <queue>
#include <vector>

InkPoint PenTrack[kPenTrackCapacity];
uint32_t PenTrackCount = 0;
CInkStroke* LastSegmentedStroke = nullptr;

namespace {

// Sixty degrees in radians, the least change of direction that makes a corner.
constexpr float kCornerTurn = 1.0471976f;
constexpr float kCornerReach = BaseUnit * 0.5f * 0.5f;      // 75
constexpr int32_t kMinEndPiece = BaseUnit / 2 / 3;           // 50
// Compared with squared distances, so a point goes when it lies less than half a unit from the
// line between its neighbours.
constexpr double kSimplifyTolerance = 0.25;
// Far above the tolerance, so a point given this distance is not removed.
constexpr double kNoDistance = 999999;
constexpr float kPi = 3.14159265358979f;

int32_t selectedTool()
{
    return InkServices().selectedCanvasTool ? InkServices().selectedCanvasTool() : 0;
}

// The larger side of the box of points [from, to].
int64_t boxSide(const InkPoint* p, uint32_t from, uint32_t to)
{
    int32_t minX = p[from].x, maxX = p[from].x, minY = p[from].y, maxY = p[from].y;
    for (uint32_t i = from + 1; i <= to; ++i) {
        minX = std::min(minX, p[i].x);
        maxX = std::max(maxX, p[i].x);
        minY = std::min(minY, p[i].y);
        maxY = std::max(maxY, p[i].y);
    }
    return std::max(int64_t(maxX) - minX, int64_t(maxY) - minY);
}

// Takes the difference of two atan2 angles, which may reach a full circle, to the turn between
// them, 0 to pi. Directions of 170 and -170 degrees differ by 340, which folds to 20.
float fold(float t)
{
    t = std::fabs(t);
    return t > kPi ? 2 * kPi - t : t;
}

float segmentLength(const InkPoint& a, const InkPoint& b)
{
    int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
    return std::sqrt(static_cast<float>(dx * dx + dy * dy));
}

} // namespace

void appendPenTrackPoint(int32_t x, int32_t y)
{
    // A resting pen repeats its position; dropping repeats avoids zero-length segments, which have
    // no direction for the corner search.
    if (PenTrackCount && PenTrack[PenTrackCount - 1].x == x && PenTrack[PenTrackCount - 1].y == y)
        return;
    // Once the buffer is full the count stays and the last slot is overwritten, so the track still
    // ends where the pen is.
    if (PenTrackCount < kPenTrackCapacity)
        ++PenTrackCount;
    PenTrack[PenTrackCount - 1] = {x, y};
}

void clearPenTrack()
{
    PenTrackCount = 0;
}

void offsetPenTrack(int32_t dx, int32_t dy)
{
    for (uint32_t i = 0; i < PenTrackCount; ++i) {
        // A pen lift is recognised by this exact x value, so shifting it would turn the lift into
        // an ordinary point.
        if (PenTrack[i].x == PenLiftMarker)
            continue;
        PenTrack[i].x += dx;
        PenTrack[i].y += dy;
    }
}

// The stroke borrows PenTrack instead of copying it: changes to its points change the global
// track, while its point count is a separate copy.
void initCaptureStroke(CInkStroke* out)
{
    *out = CInkStroke{};
    out->points = PenTrack;
    out->pointCount = PenTrackCount;
    int32_t tool = selectedTool();
    out->flags = tool == 30 ? StrokeTool30 : tool == 28 ? StrokeTool28 : tool == 29 ? StrokeTool29 : 0;
    // The pen width of the kind the tool draws with.
    out->penWidth = static_cast<uint8_t>(getPenWidth());
}

// Squared distance from p to the segment a-b. With a (0,0), b (10,0) and p (4,3) the cross product
// is -30, giving 900 / 100 = 9. With clampToBox a point outside the box of a and b gets a huge
// value instead, which makes simplifyPenTrack keep points where the track turns back or bulges
// out.
double segmentDistanceSquared(InkPoint p, InkPoint a, InkPoint b, bool clampToBox)
{
    if (clampToBox && (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x) || p.y < std::min(a.y, b.y) ||
                       p.y > std::max(a.y, b.y)))
        return 9999999;
    // 64-bit products: a beam's long segments overflow 32 bits.
    int64_t abx = int64_t(b.x) - a.x, aby = int64_t(b.y) - a.y;
    int64_t apx = int64_t(p.x) - a.x, apy = int64_t(p.y) - a.y;
    int64_t len2 = abx * abx + aby * aby;
    int64_t pa2 = apx * apx + apy * apy;
    int64_t bpx = int64_t(p.x) - b.x, bpy = int64_t(p.y) - b.y;
    int64_t pb2 = bpx * bpx + bpy * bpy;
    if (len2 != 0) {
        double t = static_cast<double>(abx * apx + aby * apy) / static_cast<double>(len2);
        if (t >= 0 && t <= 1) {
            double cross = static_cast<double>((int64_t(a.y) - p.y) * abx - aby * (int64_t(a.x) - p.x));
            return cross * cross / static_cast<double>(len2);
        }
    }
    // The foot of the perpendicular falls beyond an end, or a and b coincide: the nearer end
    // counts.
    return static_cast<double>(std::min(pa2, pb2));
}

// Thins the points in place and lowers the stroke's count. The first and last points are not
// candidates for removal, and thinning stops at two points. A track that is tiny as a whole then
// shrinks to its first point.
void simplifyPenTrack(CInkStroke* stroke)
{
    uint32_t n = stroke->pointCount;
    InkPoint* p = stroke->points;
    if (n >= 3) {
        // Points are removed through links, the smallest distance first (the first point on ties),
        // so that the result is the one a scan for the minimum after each removal gives.
        std::vector<uint32_t> prev(n), next(n), version(n, 0);
        std::vector<double> d(n, kNoDistance);
        // The first prev and last next are out of range; that is harmless because distances are
        // computed for inner points alone.
        for (uint32_t i = 0; i < n; ++i) {
            prev[i] = i - 1;
            next[i] = i + 1;
        }
        auto distance = [&](uint32_t i) {
            uint32_t a = prev[i], b = next[i];
            // A lift and the points on both sides of it stay, so separate runs of ink are not
            // joined or shortened at the lift.
            if (p[i].x == PenLiftMarker || p[a].x == PenLiftMarker || p[b].x == PenLiftMarker)
                return kNoDistance;
            return segmentDistanceSquared(p[i], p[a], p[b], true);
        };
        struct Entry {
            double d;
            uint32_t index, version;
            // With std::greater this puts the smallest distance on top, and the lower index first
            // among equals.
            bool operator>(const Entry& o) const { return d != o.d ? d > o.d : index > o.index; }
        };
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
        for (uint32_t i = 1; i + 1 < n; ++i) {
            d[i] = distance(i);
            queue.push({d[i], i, 0});
        }
        std::vector<bool> removed(n, false);
        uint32_t count = n;
        while (count > 2 && !queue.empty()) {
            Entry e = queue.top();
            // The queue cannot update an entry, so a changed distance is pushed again under a
            // higher version, and outdated entries are discarded when they surface.
            if (e.version != version[e.index] || removed[e.index]) {
                queue.pop();
                continue;
            }
            // The top is the smallest current distance, so no other point can qualify either.
            if (!(e.d < kSimplifyTolerance))
                break;
            queue.pop();
            uint32_t k = e.index, a = prev[k], b = next[k];
            removed[k] = true;
            next[a] = b;
            prev[b] = a;
            --count;
            // Removing a point changes the segments its two neighbours are measured against, so
            // both are measured again, unless they are track ends.
            if (a != 0) {
                d[a] = distance(a);
                queue.push({d[a], a, ++version[a]});
            }
            if (b != n - 1) {
                d[b] = distance(b);
                queue.push({d[b], b, ++version[b]});
            }
        }
        // Closes the gaps in place; the write index cannot pass the read index.
        uint32_t out = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (!removed[i])
                p[out++] = p[i];
        n = out;
    }
    if (n >= 2) {
        int32_t minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
        for (uint32_t i = 1; i < n; ++i) {
            if (p[i].x == PenLiftMarker)
                continue;
            minX = std::min(minX, p[i].x);
            maxX = std::max(maxX, p[i].x);
            minY = std::min(minY, p[i].y);
            maxY = std::max(maxY, p[i].y);
        }
        double side = static_cast<double>(std::max(int64_t(maxX) - minX, int64_t(maxY) - minY));
        // A mark smaller than a fifth of the staff spacing both ways becomes a single point, such
        // as a dot.
        if (side < currentStaffSpacing() / 5)
            n = 1;
    }
    stroke->pointCount = n;
}

// Returns a new array with one entry per point, which the caller must release with delete[]: the
// turn in radians at a corner, -1 elsewhere. Corners come from a scan along the track, are thinned
// so that the sharpest in a neighbourhood stays, and are then dropped near the ends. The early
// returns leave every entry at -1, so the track stays one piece.
float* findCornerPoints(const CInkStroke* stroke)
{
    uint32_t n = stroke->pointCount;
    float* corners = new float[n > 0 ? n : 1];
    std::fill(corners, corners + n, -1.0f);
    if (stroke->symbol || (stroke->flags & StrokeToolBits) || n < 3)
        return corners;
    const InkPoint* p = stroke->points;
    InkRect box;
    strokePointsBounds(p, n, InkPoint{}, &box, 0);
    // The integer quotient below has to exceed 4: a track 1000 wide passes that test at height 200
    // (5) but not at 201 (4).
    int64_t width = int64_t(box.right) - box.left, height = int64_t(box.bottom) - box.top;
    // A long flat track such as a beam stays whole.
    if (width > 6 * currentStaffSpacing() && (height == 0 || width / height > 4))
        return corners;

    // Entry k is the direction of the segment from point k to point k + 1, so there is one fewer
    // than there are points.
    std::vector<float> a(n - 1);
    for (uint32_t k = 0; k + 1 < n; ++k)
        a[k] = std::atan2(static_cast<float>(p[k + 1].y - p[k].y), static_cast<float>(p[k + 1].x - p[k].x));

    // w is the direction the current run started with and v the segment it started at. Comparing
    // with w instead of the previous segment lets a turn spread over several short segments add
    // up.
    float w = a[0];
    uint32_t v = 0;
    for (uint32_t k = 1; k + 1 < n;) {
        float t = fold(w - a[k]);
        if (t >= kCornerTurn) {
            // Goes back to where the turn has reached half its size, so the corner sits within the
            // bend and not at its end. For directions 0, 0, 50 and 90 degrees the turn of 90 is
            // noticed at segment 3, but segment 2 already exceeds 45, so point 2 becomes the
            // corner with a turn of 50. The search ends at k at the latest, where the turn is t
            // itself.
            uint32_t l = v;
            while (l < k && fold(w - a[l + 1]) < t / 2)
                ++l;
            corners[l + 1] = fold(w - a[l + 1]);
            // The next run starts at the corner with its outgoing direction.
            v = l + 1;
            w = a[l + 1];
            k = l + 2;
        } else {
            ++k;
        }
    }

    // The sharpest corner first; equal turns keep their order along the track.
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < n; ++i)
        if (corners[i] >= 0)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return corners[x] > corners[y]; });
    for (uint32_t l : order) {
        // A corner already cleared by a sharper one must not clear others in its turn.
        if (corners[l] < 0)
            continue;
        float path = 0;
        // Clears the weaker corners within reach, measured along the track, first backwards and
        // then forwards. Corners lie between points 1 and n - 2, so the loops stop there.
        for (uint32_t j = l; j > 1;) {
            path += segmentLength(p[j - 1], p[j]);
            if (path > kCornerReach)
                break;
            --j;
            corners[j] = -1;
        }
        path = 0;
        for (uint32_t j = l; j + 2 < n;) {
            path += segmentLength(p[j], p[j + 1]);
            if (path > kCornerReach)
                break;
            ++j;
            corners[j] = -1;
        }
    }

    // Corners that cut off a piece too small to be writing go.
    for (bool removed = true; removed;) {
        // Dropping the outermost corner exposes the next one, whose end piece is larger but may
        // still be too small, so this repeats until a pass removes nothing.
        removed = false;
        uint32_t first = 0;
        while (first < n && corners[first] < 0)
            ++first;
        if (first < n && boxSide(p, 0, first) < kMinEndPiece) {
            corners[first] = -1;
            removed = true;
        }
        int64_t last = static_cast<int64_t>(n) - 1;
        while (last >= 0 && corners[last] < 0)
            --last;
        if (last >= 0 && boxSide(p, static_cast<uint32_t>(last), n - 1) < kMinEndPiece) {
            corners[last] = -1;
            removed = true;
        }
    }
    return corners;
}

// Appends the captured track to the current bar as strokes and returns the first and last of them.
// An empty track gives true with both null. On failure the result is false, and pieces appended
// before it stay in the bar.
bool segmentPenTrack(CInkStroke** firstOut, CInkStroke** lastOut)
{
    CInkStroke capture;
    initCaptureStroke(&capture);
    simplifyPenTrack(&capture);
    float* corners = findCornerPoints(&capture);
    *firstOut = *lastOut = nullptr;
    uint32_t n = capture.pointCount;
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The last point closes a piece whether or not it is a corner.
        if (i != n - 1 && corners[i] < 0)
            continue;
        {
            // The lock covers one piece at a time and is released before the bar width is fitted.
            MutexGuard guard(HandScoreLock);
            CInkBar* bar = resolveBar(nullptr);
            if (!bar || !appendStroke(i - s + 1, bar, false)) {
                delete[] corners;
                return false;
            }
            CInkStroke* stroke = bar->lastStroke;
            bar->EndStroke = stroke;
            if (!*firstOut)
                *firstOut = stroke;
            *lastOut = stroke;
            InkPoint origin;
            barLeftX(&origin, kCurrentPart, bar);
            // Track x counts from the row, stroke x from the bar's left edge; y is the same in
            // both.
            for (uint32_t j = 0; j <= i - s; ++j)
                stroke->points[j] = {capture.points[s + j].x - origin.x, capture.points[s + j].y};
            // Needs the points filled in above; it looks at their shape, and skips strokes with
            // tool flags.
            classifyStraightStroke(stroke);
            if (!(stroke->flags & StrokeToolBits))
                stroke->flags |= StrokeFromSegmentation;
            LastSegmentedStroke = stroke;
        }
        // The corner point belongs to both pieces, so they meet without a gap: ten points with a
        // corner at 4 give strokes of points 0 to 4 and 4 to 9.
        s = i;
    }
    delete[] corners;
    fitBarWidth(nullptr, -1, true, true, false);
    return true;
}

// Least-squares line through points first to last, both included: y = slope * x + intercept, or x
// from y with xOfY. Points (0,1) and (2,5) give a denominator of 4, slope (20 - 12) / 4 = 2 and
// intercept (24 - 20) / 4 = 1. False means that no such line exists.
bool fitLine(const CInkStroke* stroke, uint32_t first, uint32_t last, double* slopeOut, double* interceptOut,
             bool xOfY)
{
    // 128-bit sums: squares of coordinates over a long stroke overflow 32 bits, and those of a file's
    // coordinates near the 32-bit limits overflow 64; the sums stay exact either way.
    __int128 count = 0, ss = 0, st = 0, sss = 0, sst = 0;
    for (uint32_t i = first; i <= last && i < stroke->pointCount; ++i) {
        __int128 s = xOfY ? stroke->points[i].y : stroke->points[i].x;
        __int128 t = xOfY ? stroke->points[i].x : stroke->points[i].y;
        ++count;
        ss += s;
        st += t;
        sss += s * s;
        sst += s * t;
    }
    // Zero exactly when the independent coordinate is the same for the whole range, as x is on a
    // vertical line, or the range is empty. Integer sums make this test exact.
    const __int128 denominator = count * sss - ss * ss;
    if (denominator == 0) {
        *slopeOut = 0;
        *interceptOut = count ? static_cast<double>(ss) / static_cast<double>(count) : 0;
        return false;
    }
    double d = static_cast<double>(denominator);
    const double n = static_cast<double>(count), sx = static_cast<double>(ss), sy = static_cast<double>(st),
                 sxx = static_cast<double>(sss), sxy = static_cast<double>(sst);
    *slopeOut = (n * sxy - sx * sy) / d;
    *interceptOut = (sxx * sy - sx * sxy) / d;
    return true;
}

// Tests each point against both fits and takes the smaller of its horizontal and vertical
// distances, so steep and flat lines are judged alike. A degenerate fit means an exactly vertical
// or horizontal run, which passes at once.
bool pointsNearLine(const CInkStroke* stroke, uint32_t first, uint32_t last, bool degenerateYOfX, bool degenerateXOfY,
                    int32_t length, double slopeA, double interceptA, double slopeB, double interceptB,
                    double* deviationOut)
{
    // The allowance grows with the chord: 2 units for short ones, 10 for a chord of 320.
    int32_t tolerance = std::max(BaseUnit / 150, length / 32);
    if (degenerateYOfX || degenerateXOfY)
        return true;
    double deviation = 0;
    for (uint32_t i = first; i <= last && i < stroke->pointCount; ++i) {
        double x = stroke->points[i].x, y = stroke->points[i].y;
        deviation = std::min(std::fabs(x - (slopeB * y + interceptB)), std::fabs(y - (slopeA * x + interceptA)));
        if (deviationOut)
            *deviationOut = deviation;
        if (deviation > tolerance)
            return false;
    }
    return true;
}

// Angle of an undirected line in degrees, from 0 up to 180: a slope of -1 gives 135, not -45.
double slopeAngle(bool vertical, double slope)
{
    if (vertical)
        return 90.0000159;
    double angle = std::atan(slope) * 180.0 / 3.14159265358979323846;
    return angle < 0 ? angle + 180 : angle;
}

// Sets strokeKind to 1 for a nearly horizontal stroke, 2 for a nearly vertical one and 0 for
// anything else. A window of about 85 percent of the points slides along the stroke, so hooks at
// either end do not spoil the result; the longest qualifying chord decides.
void classifyStraightStroke(CInkStroke* stroke)
{
    stroke->strokeKind = 0;
    if (stroke->symbol || (stroke->flags & StrokeToolBits))
        return;
    int32_t n = static_cast<int32_t>(stroke->pointCount);
    // The offset from a window's first point to its last: 20 points give 16.5, cut to 16, hence
    // four windows starting at points 0 to 3.
    int32_t w = static_cast<int32_t>(n * 0.85 + 0.5 - 1);
    // Holds for an empty stroke, which has no window.
    if (w == n)
        return;
    int32_t minChord = static_cast<int32_t>(BaseUnit * 0.5 * 0.0625);
    const InkPoint* p = stroke->points;
    for (int32_t i = 0; i + w < n; ++i) {
        int32_t j = i + w;
        double dx = double(p[i].x) - p[j].x, dy = double(p[i].y) - p[j].y;
        // Points more than 2^31 apart (only a damaged file's) keep the largest chord an int holds.
        int32_t chord = static_cast<int32_t>(std::min(std::sqrt(dx * dx + dy * dy) + 0.5, 2147483647.0));
        if (chord < minChord)
            continue;
        // A vertical run has no y-from-x line and a horizontal one no x-from-y trouble, so both
        // fits are made and their failures passed on.
        double slopeA, interceptA, slopeB, interceptB;
        bool lineA = fitLine(stroke, i, j, &slopeA, &interceptA, false);
        bool lineB = fitLine(stroke, i, j, &slopeB, &interceptB, true);
        double deviation = 0;
        if (!pointsNearLine(stroke, i, j, !lineA, !lineB, chord, slopeA, interceptA, slopeB, interceptB, &deviation))
            continue;
        double angle = slopeAngle(!lineA, slopeA);
        // The horizontal tolerance narrows as the chord grows: 26 degrees up to 37.5 units, 19.5
        // at 75, and 13 from 112.5 on. The vertical range stays at 26 degrees either side of
        // upright.
        double tolerance = 26 - 6.5 * (std::clamp(chord / 37.5, 1.0, 3.0) - 1);
        bool set = false;
        if (angle > 64 && angle < 116) {
            stroke->strokeKind = 2;
            set = true;
        } else if (angle < tolerance || angle >= 180 - tolerance) {
            stroke->strokeKind = 1;
            set = true;
        }
        // Later windows have to be at least this long to replace the kind; an equal chord does so.
        if (set)
            minChord = chord;
    }
}

// Checks that the stroke keeps to the overall direction given by its end points. It may go back in
// x or in y, but fails once a step up or down finds both directions broken.
bool isMonotoneStroke(const CInkStroke* stroke, bool requireInStaff)
{
    uint32_t n = stroke->pointCount;
    if (n < 2)
        return false;
    const InkPoint* p = stroke->points;
    if (n >= 3) {
        bool increasing = p[0].x < p[n - 1].x;
        // Heights grow downwards, so a start with the larger y means the stroke rises.
        bool rising = p[0].y >= p[n - 1].y;
        bool xHolds = true, yHolds = true;
        for (uint32_t i = 1; i + 1 < n; ++i) {
            int32_t dx = p[i].x - p[i - 1].x, dy = p[i].y - p[i - 1].y;
            if (increasing ? dx < 0 : dx > 0)
                xHolds = false;
            bool yAgainst = rising ? dy > 0 : dy < 0;
            bool yKeeps = rising ? dy < 0 : dy > 0;
            if (yAgainst) {
                if (xHolds)
                    yHolds = false;
                else
                    return false;
            } else if (yKeeps && !xHolds && !yHolds) {
                return false;
            }
        }
    }
    // The first point alone decides, and it has to lie on a staff; the space between two staves
    // does not count.
    if (requireInStaff) {
        int32_t row = staffRowOfPart(kCurrentPart);
        for (int32_t s = 0; s < staffCountOfRow(row); ++s)
            if (p[0].y >= staffTopY(s, row) && p[0].y <= staffBottomY(s, row))
                return true;
        return false;
    }
    return true;
}

// The rows, and the object tool's bands along their edges, start under the button bar, where they
// are drawn and where the palette takes the pen. Measured from the area's top, the Top mode took
// the button bar for ink and the lowest strip of the rows, as high as the bar, for outside: writing
// there was dropped, a press there picked a part, and a symbol dropped low on the staff went again.
bool isPointOutsideInkArea(int32_t y, bool ignoreToolBand)
{
    const int32_t rowY = y - canvasButtonBarHeight(), height = inkAreaHeight();
    if (rowY < 0 || rowY >= height)
        return true;
    // With tool 26 and the area below the score, the strips along the top and bottom edges count
    // as outside, unless the caller ignores them.
    if (isAreaBelowScore() && !ignoreToolBand && selectedTool() == 26)
        return rowY < kTextBandHeight || rowY >= height - kTextBandHeight;
    return false;
}
