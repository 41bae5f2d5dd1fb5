// The questions the construct stages ask of a region again and again: how a line region ends
// against its surroundings, whether it is an arc, how empty its upper right corner is; with the
// parser's bookkeeping of the constructs on a region.
#include "engine/BitmapRegions.h"

#include "engine/Construct.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/StaffInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

int32_t Stave() { return HandwritingEngine.metrics.staveSize; }

// kClassifiedBits covers the six bits that ClassifyLineEnds works out, 0x2000 to 0x40000. A
// further result bit has to join the mask, or it is dropped when the flags are stored. kArcShape
// means something only once kArcTested is set.
constexpr uint32_t kArcShape = 0x200, kArcTested = 0x400, kSidesClean = 0x2000, kSideAccepted = 0x4000,
                   kBothEndsClean = 0x8000, kOneEndClean = 0x10000, kRunsOnFar = 0x20000, kCleanWithHoles = 0x40000,
                   kEndRefused = 0x80000, kEndsClassified = 0x100000, kExtendToBackground = 0x2000000,
                   kClassifiedBits = 0x7e000;

}  // namespace

// A construct may be recorded as owner and in the list as well, so both must let go of it;
// GetOwnerKind and OwnerIsAccumulated call through m_owner. Repeated entries in the list all go.
void TContiguousRegion::ForgetConstruct(const TConstruct* c)
{
    if (m_owner == c) m_owner = nullptr;
    m_constructInfos.erase(std::remove(m_constructInfos.begin(), m_constructInfos.end(), c), m_constructInfos.end());
}

uint32_t TContiguousRegion::GetOwnerKind() const { return m_owner ? m_owner->GetKind() : 0; }

// Both sides must be strictly below their limit: at a stave size of 40, a region 39 wide and 19
// high is small, one 20 high is not.
bool TContiguousDrawnRegion::IsSmall() const
{
    return m_size.width < Stave() && m_size.height < Stave() / 2;
}

// Measures how far the region's ink reaches beyond the line on each side and keeps the verdict as
// flag bits and extents, which LineEndCode and CheckLineEnd rely on. The result is cached; only
// force measures again, for instance with another line or role.
void TContiguousDrawnRegion::ClassifyLineEnds(const TSRect& line, uint32_t role, bool force)
{
    if ((m_flags & kEndsClassified) && !force) return;
    // A working copy: widening it below leaves the region's real bounds alone.
    TSRect r = m_bounds;
    if (m_flags & kExtendToBackground)
    {
        // Out to the first background column beside the line's rectangle, on its middle row.
        const int32_t y = line.CentreY();
        // Only a line that sticks out of the region's box on this side needs the search. To the
        // right it is held to four staves, to the left it ends at column 1.
        if (line.right > r.right)
        {
            int32_t x = line.right;
            while (x < line.right + 4 * Stave() && !IsBackgroundAt(x, y)) ++x;
            r.right = x + 1;
        }
        if (line.left < r.left)
        {
            int32_t x = line.left;
            while (x > 1 && !IsBackgroundAt(x - 1, y)) --x;
            r.left = x;
        }
    }
    const int32_t s = Stave();
    // Tolerances for ink beyond the line. A stave size of 40 gives f = 20 sideways and g = 25
    // lengthways; for role 2048 f does not fall below 9, however small the stave.
    const int32_t f = role == 2048 ? std::max(s, 18) / 2 : s / 2;
    const int32_t g = s * 63 / 100;
    const int32_t xLimit = std::max(g, s / 2);
    const bool eitherSideRole = role == 0x8000 || role == 2048;

    // Negative when the line reaches beyond the region's box, which passes as clean.
    int32_t leftInk = line.left - r.left, rightInk = r.right - line.right;
    bool leftClean = leftInk <= f, rightClean = rightInk <= f;
    // Two clean sides satisfy any role. With one clean side the role decides: 8 needs the left, 4
    // the right, and 0x8000 or 2048 take either.
    uint32_t w = 0;
    if (leftClean && rightClean)
        w = kSidesClean | kSideAccepted;
    else if ((role == 8 && leftClean) || (role == 4 && rightClean) || (eitherSideRole && leftClean != rightClean))
        w = kSideAccepted;

    int32_t topInk = line.top - r.top, bottomInk = r.bottom - line.bottom;
    bool topClean = topInk <= g, bottomClean = bottomInk <= g;
    uint32_t d = w;
    TParseDispatcher* dispatcher = TParseDispatcher::GetCurrent();
    // There may be no dispatcher or no staff at this height; the corrections that need staff
    // positions are then skipped.
    TStaffInfo* staff = dispatcher ? dispatcher->FindStaffAtY(line.bottom) : nullptr;
    if (topClean && bottomClean)
        d |= kBothEndsClean | kOneEndClean;
    else
    {
        if (topClean != bottomClean)
        {
            d |= kOneEndClean;
            // Judged on the ink as first measured, before the corrections below. With the stave
            // size of 40, the unclean end must run on for more than 35 rows.
            if ((topClean ? bottomInk : topInk) * 100 > 140 * xLimit) d |= kRunsOnFar;
        }
        if (staff)
        {
            // Rounded up to an even thickness so that half of it is a whole number: 5 becomes 6,
            // and 3 rows are let off.
            const int32_t k = staff->GetLineThickness(), even = k + (k & 1);
            if (!topClean)
            {
                // An end that stops within a staff line has picked up part of that line's
                // thickness, which is taken off. The position is looked up 66 percent of the way
                // out. With g = 25 and a thickness of 5, 27 rows become 24 and the end is clean.
                const int16_t p = staff->PositionAtY(line.left, line.top - topInk * 66 / 100);
                const int32_t ly = p >= 0 && IsLinePosition(p) ? staff->GetPositionY(line.left, p) : kEmptyValue;
                if (ly != kEmptyValue && r.top >= ly - even / 2 && r.top < ly)
                {
                    topInk -= even / 2;
                    topClean = topInk <= g;
                }
            }
            if (!bottomClean)
            {
                // The same for the bottom, looked up halfway out. The window is one row longer
                // because r.bottom is exclusive.
                const int16_t p = staff->PositionAtY(line.right, line.bottom + bottomInk / 2);
                const int32_t ly = p >= 0 && IsLinePosition(p) ? staff->GetPositionY(line.right, p) : kEmptyValue;
                if (ly != kEmptyValue && ly < r.bottom && r.bottom <= ly + even / 2 + 1)
                {
                    bottomInk -= even / 2;
                    bottomClean = bottomInk <= g;
                }
            }
        }
        if (topClean && bottomClean)
            d |= kBothEndsClean;
        else
        {
            // Next attempt: ink that lies alongside the region's holes need not count against the
            // line, so the ends are measured again from the box that includes them.
            TSRect united = line;
            if (m_holes.UniteBounds(united))
            {
                const int32_t top2 = united.top - r.top, bottom2 = r.bottom - united.bottom;
                // The wider box may only improve an end. kCleanWithHoles records that the holes
                // were needed to get both ends clean.
                if (top2 < topInk && top2 <= g) topClean = true;
                if (bottom2 < bottomInk && bottom2 <= g) bottomClean = true;
                topInk = std::min(topInk, top2), bottomInk = std::min(bottomInk, bottom2);
                if (topClean && bottomClean) d |= kCleanWithHoles | kBothEndsClean;
            }
        }
        // The corrections may have cleaned an end that failed at first, so this bit is set again.
        // kBothEndsClean thus never comes without kOneEndClean.
        if (topClean || bottomClean) d |= kOneEndClean;
    }

    // Second chance for the sides, given only when both ends are clean: columns holding little
    // more than staff line are not counted as ink beyond the line.
    int32_t leftExtent = leftInk, rightExtent = rightInk;
    if ((d & kBothEndsClean) && !(d & kSidesClean) && staff)
    {
        const int16_t gp = staff->PositionAtY(r.left, line.top), hp = staff->PositionAtY(r.left, line.bottom - 1);
        if (!(gp > 8 || hp < 0))
        {
            // A line within a single position is widened by one on either side, inside 0 to 8.
            // Position 4 alone gives 3 to 5 and an allowance of 2 pixels per column; 2 to 5 gives
            // 3.
            const int32_t e = gp == hp ? 1 : 0;
            const int32_t lo = std::max(gp - e, 0), hi = std::min(hp + e, 8);
            const int16_t allowance = int16_t(hi - lo);
            const int32_t band = (staff->GetLineThickness() + 1) / 2;
            const int32_t y0 = staff->GetPositionY(r.left, lo), y1 = staff->GetPositionY(r.left, hi);
            // Own pixels of column x between the two positions, leaving out rows within band of a
            // staff line. The lines sit at the even positions.
            auto offLines = [&](int32_t x) {
                int16_t n = 0;
                for (int32_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
                {
                    bool nearLine = false;
                    for (int32_t p = 0; p <= 8 && !nearLine; p += 2)
                        nearLine = std::abs(y - staff->GetPositionY(r.left, p)) <= band;
                    if (!nearLine && IsOwnMapPixel(x, y)) ++n;
                }
                return n;
            };
            if (leftInk > f)
            {
                // Skips the nearly empty columns from the outer edge inwards; what is left between
                // the first real ink and the line is the new extent.
                int32_t x = r.left;
                while (x < line.left && offLines(x) <= allowance) ++x;
                leftExtent = x < line.left ? line.left - x : 0;
                leftClean = leftExtent <= f;
            }
            // The right side is measured again only if the left has passed; otherwise it keeps its
            // first verdict.
            if (leftClean && rightInk > f)
            {
                int32_t x = r.right - 1;
                while (x >= line.right && offLines(x) <= allowance) --x;
                rightExtent = x >= line.right ? x + 1 - line.right : 0;
                rightClean = rightExtent <= f;
            }
            if (leftClean && rightClean) d |= kSidesClean;
            if ((role == 8 && leftClean) || (role == 4 && rightClean) || (eitherSideRole && (leftClean || rightClean)))
                d |= kSideAccepted;
        }
    }
    // The larger extent if both sides are clean, else that of the clean one. 0 can mean no extra
    // ink or no clean side, so the flags have to be read along with it.
    m_lineEndExtents.x = leftClean && rightClean ? std::max(leftExtent, rightExtent)
                         : rightClean            ? rightExtent
                         : leftClean             ? leftExtent
                                                 : 0;
    m_lineEndExtents.y = topClean && bottomClean ? std::max(topInk, bottomInk)
                         : topClean              ? topInk
                         : bottomClean           ? bottomInk
                                                 : 0;
    // The old result bits are cleared first, so a forced pass leaves nothing of the earlier one.
    // kEndRefused is outside the mask and survives.
    m_flags = (m_flags & ~kClassifiedBits) | (d & kClassifiedBits) | kEndsClassified;
    ++m_lineEndClassifications;
}

// Folds the flags into a grade from 0 to 4: 1 or 2 for the sides, plus 1 for one clean end or 2
// for both. One accepted side with two clean ends gives 3. Without an accepted side the ends do
// not matter.
int16_t TContiguousDrawnRegion::LineEndCode() const
{
    if (!(m_flags & kSideAccepted)) return 0;
    int16_t code = (m_flags & kSidesClean) ? 2 : 1;
    if ((m_flags & kOneEndClean) && (m_flags & kBothEndsClean))
        code += 2;
    else if (m_flags & kOneEndClean)
        code += 1;
    return code;
}

// Judges a line's end from the flags, so ClassifyLineEnds has to come first. The mode matters:
// recheck goes before relaxed, and only the plain check clears an earlier refusal.
bool TContiguousDrawnRegion::CheckLineEnd(uint32_t stemRole, int16_t firstHeadPosition, int end, bool recheck, bool relaxed)
{
    bool answer = false;
    if (recheck)
    {
        // A recheck is an appeal against a refusal. If none is on record the answer is false and
        // no flag changes.
        if (!(m_flags & kEndRefused)) return false;
        if (end == 0)
            answer = ((m_flags & kOneEndClean) && (m_flags & kSidesClean)) || ((m_flags & kBothEndsClean) && (m_flags & kSideAccepted));
        else
            answer = (m_flags & kOneEndClean) != 0;
    }
    else if (relaxed)
        answer = LineEndCode() > 1;
    else
    {
        m_flags &= ~kEndRefused;
        // The position test is unsigned on purpose of range: a negative position wraps to a large
        // value (-1 becomes 65535), so it accepts positions on either side of 0 to 8 in one
        // comparison.
        if ((m_flags & kBothEndsClean) && ((m_flags & kSidesClean) || (end & 1)))
            answer = true;
        else if (end == 1 && (m_flags & kOneEndClean))
            answer = uint16_t(firstHeadPosition) > 8;
        else
            answer = stemRole == 2048 && LineEndCode() > 2;
    }
    // Recorded for a later recheck. A recheck that succeeds leaves the bit set.
    if (!answer) m_flags |= kEndRefused;
    return answer;
}

// Decides once and keeps the answer in the flags. force and allowedRuns therefore count only on
// the first call; a region refused as too narrow stays refused even if force is given later.
bool TContiguousDrawnRegion::IsArcShape(bool force, int32_t allowedRuns)
{
    if (m_flags & kArcTested) return (m_flags & kArcShape) != 0;
    const int32_t w = m_size.width, h = m_size.height;
    auto refuse = [this] {
        m_flags |= kArcTested;
        return false;
    };
    if (!force && w < 4 * Stave()) return refuse();
    // The scans below step past the box, so coordinates outside it must read as empty.
    auto own = [&](int32_t x, int32_t y) { return x >= 0 && x < w && y >= 0 && y < h && ContainsPixel(x, y); };
    // Counts where ink begins on the middle row: two empty columns, then ink five columns on. The
    // jump after a hit keeps one start from being counted again.
    int32_t runs = 0;
    for (int32_t o = 0; o <= w + 5; ++o)
        if (!own(o, h / 2) && !own(o + 1, h / 2) && own(o + 5, h / 2) && own(o + 6, h / 2)) ++runs, o += 5;
    // An arc crosses its middle row on its two flanks, hence the 2 on top of the allowed runs.
    if (runs > allowedRuns + 2) return refuse();
    // The column test: one run of ink from the top, nothing far below it, off the middle.
    auto columnPasses = [&](int32_t x) {
        int32_t y0 = 0;
        while (y0 < h && !own(x, y0)) ++y0;
        if (y0 >= h) return false;
        int32_t y1 = y0;
        while (y1 < h && own(x, y1)) ++y1;
        // Leaves a gap as long as the run itself unchecked. A run on rows 10 to 13 has y1 = 14, so
        // ink from row 18 on refuses the column.
        for (int32_t y = std::max(2 * y1 - y0, 0); y < h; ++y)
            if (own(x, y)) return false;
        // y0 + y1 is twice the middle of the run, so 12 percent here means the run lies at least 6
        // percent of the height away from the box's middle.
        return PercentOf(std::abs(y0 + y1 - h), h) >= 12;
    };
    // With extra runs allowed, something may cross the arc's middle column, so that column is
    // tested only when none are.
    if (allowedRuns == 0 && !columnPasses(w / 2)) return refuse();
    // Over the middle half of the width an arc keeps to one side of its box; ink in both the top
    // and bottom fifth refuses it.
    bool top = false, bottom = false;
    for (int32_t x = w / 4; x < 3 * (w / 4); ++x)
        for (int32_t y = 0; y < h / 5; ++y)
        {
            top |= own(x, y);
            bottom |= own(x, h - 1 - y);
        }
    if (top && bottom) return refuse();
    // The columns near both tips: 20 and 178 for a width of 200.
    if (!columnPasses(w / 10) || !columnPasses(w * 90 / 100 - 2)) return refuse();
    m_flags |= kArcTested | kArcShape;
    return true;
}

// Looks at the high rows and right columns in three growing steps and returns 0, 25, 50 or 100,
// the more the further the emptiness reaches.
int16_t TContiguousDrawnRegion::RateCornerEmptiness() const
{
    const int32_t w = m_size.width, h = m_size.height;
    const int32_t r60 = h * 60 / 100, r88 = h * 88 / 100, c35 = w * 35 / 100, c56 = w * 56 / 100;
    int16_t count = 0;
    auto zone = [&](int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) count = int16_t(count + (ContainsPixel(x, y) ? 1 : 0));
    };
    // More than 3 percent ink fails. In a box of 100 by 100 the first zone has 12 × 44 = 528
    // pixels, so the 16th inked one gives 0.
    auto exceeds = [&](int32_t rows, int32_t columns) { return int32_t(count) * 100 > 3 * int32_t(int16_t(rows * columns)); };
    zone(r88, h, c56, w);
    if (exceeds(h - r88, w - c56)) return 0;
    // count carries over from the first zone, so the test is against the area of both together;
    // only the new rows are scanned.
    zone(r60, r88, c56, w);
    if (exceeds(h - r60, w - c56)) return 25;
    zone(r60, h, c35, c56);
    if (exceeds(h - r60, w - c35)) return 50;
    return 100;
}

bool TContiguousRegion::OwnerIsAccumulated() const { return m_owner && m_owner->IsAccumulated(false); }

// False if the label has no drawn region. Though const here, it can run the arc test on the other
// region and so fix that region's cached answer.
bool TContiguousDrawnRegion::IsArcShapeByLabel(uint16_t label) const
{
    auto* other = ToDrawnRegion(m_map->FindRegionByLabel(label));
    return other && other->IsArcShape(false, 0);
}

// Looks for foreign ink in r. Arcs are let through wherever they lie, and their labels are
// remembered so that each is looked up only once.
bool TContiguousDrawnRegion::IsIsolatedIn(const TSRect& r) const
{
    const int64_t limit = r.Area() * 4;  // 4 percent, compared as count × 100
    int64_t count = 0;
    std::vector<uint16_t> arcs;
    for (int32_t x = r.left; x < r.right; ++x)
        for (int32_t y = r.top; y < r.bottom; ++y)
        {
            const uint16_t label = uint16_t(m_map->ReadPixel(x, y));
            if (label == m_label || label == kNoLabel) continue;
            if (std::find(arcs.begin(), arcs.end(), label) != arcs.end()) continue;
            if (IsArcShapeByLabel(label))
            {
                arcs.push_back(label);
                continue;
            }
            // A rectangle of 50 by 20 has a limit of 4000: 40 foreign pixels pass unexamined, and
            // from the 41st on the pixel's region is looked up.
            if (++count * 100 <= limit) continue;
            auto* sibling = ToDrawnRegion(m_map->FindRegionByLabel(label));
            if (!sibling) return false;
            if (sibling->IsSmall() || sibling->IsConsumed()) return true;
        }
    return true;
}

// Checks a box half a stave long and an eighth to either side, on one side of p: 1 left, 2 right,
// 4 towards smaller y, 8 towards larger y. The codes do not combine; any other value answers true
// without looking.
bool TContiguousDrawnRegion::IsClearInDirection(const TSPoint& p, int direction) const
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t half = m.halfStave, eighth = m.eighthStave;
    TSRect r;
    switch (direction)
    {
    case 1: r.Set(p.x - half, p.y - eighth, p.x - 1, p.y + eighth); break;
    case 2: r.Set(p.x + 1, p.y - eighth, p.x + half, p.y + eighth); break;
    case 4: r.Set(p.x - eighth, p.y - half, p.x + eighth, p.y - 1); break;
    case 8: r.Set(p.x - eighth, p.y, p.x + eighth, p.y + half); break;
    default: return true;
    }
    if (const TParseDispatcher* d = TParseDispatcher::GetCurrent()) d->ClampToBitmap(r);
    return IsIsolatedIn(r);
}

// The margin applies on all sides, extra on the right only. The box is a copy and is not clamped,
// so its full area sets the limit in IsIsolatedIn.
bool TContiguousDrawnRegion::IsIsolatedAround(int32_t margin, int32_t extra) const
{
    TSRect r = m_bounds;
    r.Grow(margin);
    if (extra != 0) r.right += extra;
    return IsIsolatedIn(r);
}

// Stricter than IsIsolatedIn: arcs get no exemption, and passing 4 percent ends it at once. Only
// the labels a and b, the region's own and background are ignored; an empty rectangle is clear.
bool TContiguousDrawnRegion::IsRectClear(const TSRect& r, uint16_t a, uint16_t b) const
{
    const int64_t limit = r.Area() * 4;
    int64_t count = 0;
    for (int32_t x = r.left; x < r.right; ++x)
        for (int32_t y = r.top; y < r.bottom; ++y)
        {
            const uint16_t label = uint16_t(m_map->ReadPixel(x, y));
            if (label == a || label == b || label == m_label || label == kNoLabel) continue;
            if (++count * 100 > limit) return false;
        }
    return true;
}

// Steps pixel by pixel along the longer axis, without the end point, and returns the share of
// pixels that are not the region's own. Background counts too. A nonzero relabel overwrites the
// path.
int16_t TContiguousDrawnRegion::ForeignPercentOnSegment(const TSPoint& from, const TSPoint& to, uint16_t relabel)
{
    const int32_t dx = to.x - from.x, dy = to.y - from.y;
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const int32_t steps = alongX ? std::abs(dx) : std::abs(dy);
    int32_t count = 0;
    bool tested = false, ownCounts = false;
    for (int32_t i = 0; i < steps; ++i)
    {
        const int32_t s = (alongX ? dx : dy) < 0 ? -i : i;
        // The shorter axis in proportion: from (0, 0) to (10, 4), step 5 lands on y = 2 and step 9
        // on y = 3. Equal points give no steps, so the division is never reached with zero.
        const int32_t minor = int32_t(int64_t(i) * (alongX ? dy : dx) / steps);
        const int32_t x = alongX ? from.x + s : from.x + minor, y = alongX ? from.y + minor : from.y + s;
        const uint16_t label = uint16_t(m_map->ReadPixel(x, y));
        // The arc question is asked once, at the first own pixel. If the region is an arc, its own
        // pixels are counted like foreign ones.
        if (label == m_label && !tested)
        {
            tested = true;
            ownCounts = IsArcShapeByLabel(m_label);
        }
        if (label != m_label || ownCounts) ++count;
        if (relabel != 0 && m_map->IsInside(x, y))
        {
            uint32_t* word = m_map->GetPixelAddress(x, y);
            *word = (*word & 0xffff0000u) | relabel;
        }
    }
    return PercentOfShort(count, steps);
}

// Cuts thin rows off the top and bottom, then fits the columns to the rest. In a region 40 wide,
// rows with fewer than 10 pixels go; thin rows between kept ones stay. The result is in map
// coordinates.
bool TContiguousDrawnRegion::TrimmedInkRect(TSRect& out) const
{
    const int32_t w = m_size.width, h = m_size.height;
    auto rowCount = [&](int32_t y) {
        int32_t n = 0;
        for (int32_t x = 0; x < w; ++x) n += ContainsPixel(x, y);
        return n;
    };
    int32_t first = 0;
    while (first < h && rowCount(first) < w / 4) ++first;
    int32_t last = h - 1;
    while (last > first && rowCount(last) < w / 4) --last;
    // No row was full enough: fall back to row 0 alone.
    if (first >= h) first = last = 0;
    int32_t left = w, right = 0;
    for (int32_t y = first; y <= last && y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (ContainsPixel(x, y)) left = std::min(left, x), right = std::max(right, x + 1);
    // No ink in the kept rows leaves left at w and right at 0; both become 0 for an empty width.
    if (left > right) left = right = 0;
    out.Set(m_bounds.left + left, m_bounds.top + first, m_bounds.left + right, m_bounds.top + last + 1);
    return true;
}

// Takes the first and last contained row of each column and gives their means, spreads and mean
// distance. Callers may pass null for results they do not need.
bool TContiguousDrawnRegion::MeasureColumnProfile(double* thickness, double* top, double* topSpread, double* bottom,
                                                  double* bottomSpread) const
{
    const int32_t w = m_size.width, h = m_size.height;
    std::vector<int32_t> tops(size_t(std::max(w, 0))), bottoms(tops.size());
    for (int32_t x = 0; x < w; ++x)
    {
        int32_t t = 0;
        while (t < h && !ContainsPixel(x, t)) ++t;
        int32_t b = h - 1;
        while (b >= 0 && !ContainsPixel(x, b)) --b;
        tops[size_t(x)] = t, bottoms[size_t(x)] = b < 0 ? 0 : b;
    }
    double sumTop = 0, sumBottom = 0, sumThick = 0;
    for (size_t i = 0; i < tops.size(); ++i) sumTop += tops[i], sumBottom += bottoms[i], sumThick += bottoms[i] - tops[i];
    // At least 1, so a region without columns gives zeros and no division by zero.
    const double n = std::max<double>(double(tops.size()), 1);
    const double meanTop = sumTop / n, meanBottom = sumBottom / n;
    double devTop = 0, devBottom = 0;
    for (size_t i = 0; i < tops.size(); ++i)
        devTop += (tops[i] - meanTop) * (tops[i] - meanTop), devBottom += (bottoms[i] - meanBottom) * (bottoms[i] - meanBottom);
    if (thickness) *thickness = sumThick / n;
    if (top) *top = meanTop;
    // The root of the summed squares, not divided by the number of columns, so it grows with
    // width: tops of 2 and 4 give the root of 2, about 1.41.
    if (topSpread) *topSpread = std::sqrt(devTop);
    if (bottom) *bottom = meanBottom;
    if (bottomSpread) *bottomSpread = std::sqrt(devBottom);
    return true;
}

// Asks whether the nearest own pixel beside p, or above or below it for some positions, carries
// particular pen bits. Applies to ink input only, and only for role 2048 or with right set.
bool TContiguousDrawnRegion::HasPenTypeNeighbour(uint32_t role, bool right, int16_t position, const TSPoint& p) const
{
    if (!HNPIsInkInput() || !(role == 2048 || right)) return false;
    auto penOfFirstOwn = [&](int32_t x0, int32_t y0, int32_t stepX, int32_t stepY, int32_t endX, int32_t endY) -> uint32_t {
        // The end is exclusive, and an axis with step 0 is not compared with its end, so the 0
        // passed for it has no effect.
        for (int32_t x = x0, y = y0; (stepX == 0 || x != endX) && (stepY == 0 || y != endY); x += stepX, y += stepY)
            if (IsOwnMapPixel(x, y)) return GetPenBitsAt(x, y);
        return 0;
    };
    bool found = penOfFirstOwn(p.x + 1, p.y, 1, 0, m_bounds.right, 0) == 0x80000000u;
    if (role == 2048) found |= penOfFirstOwn(p.x - 1, p.y, -1, 0, m_bounds.left - 1, 0) == 0x80000000u;
    // The vertical looks apply to spaces beyond the given positions. The first expects different
    // pen bits from the others.
    if (IsSpacePosition(position) && (position < -2 || position > 8))
        found |= penOfFirstOwn(p.x, p.y + 1, 0, 1, 0, m_bounds.bottom) == 0x40000000u;
    if (IsSpacePosition(position) && (position < 0 || position > 10))
        found |= penOfFirstOwn(p.x, p.y - 1, 0, -1, 0, m_bounds.top - 1) == 0x80000000u;
    return found;
}

// Turns the box by a quarter: rows, counted from the far edge, become columns. With a map height
// of 100, left 10, top 20, right 30, bottom 60 becomes left 40, top 10, right 80, bottom 30.
void TContiguousDrawnRegion::GetOutputRect(TSRect& out) const
{
    const int32_t h = m_map->GetHeight();
    out.Set(h - m_bounds.bottom, m_bounds.left, h - m_bounds.top, m_bounds.right);
}

// Horizontal gap between the box and the line at the region's centre row: for a box from 50 to 80,
// x = 45 gives 5 and x = 90 gives 10. A line through the box and a construct without one both give
// 0.
int32_t TContiguousDrawnRegion::DistanceToLine(const TConstruct& c) const
{
    const TLinePrimitive* line = c.GetLinePrimitive();
    if (!line) return 0;
    const int32_t x = line->XAtY(m_centre.y);
    return std::max({m_bounds.left - x, x - m_bounds.right, 0});
}

// Returns the entry that followed the removed one, so a caller can carry on from there. Null means
// p was last or not in the list. Only the entry goes; the primitive is not deleted.
TPrimitive* TContiguousDrawnRegion::RemovePrimitive(const TPrimitive* p)
{
    auto it = std::find(m_lines.begin(), m_lines.end(), p);
    if (it == m_lines.end()) return nullptr;
    it = m_lines.erase(it);
    return it == m_lines.end() ? nullptr : *it;
}

// Looks for a vertical run no longer than limit, first at the given point, then in columns from
// the centre to the right. Failing that, it returns the run at the point, or the region's height
// if there was no ink.
int32_t TContiguousDrawnRegion::FindShortVerticalRun(int32_t x, int32_t y, int32_t band, int32_t limit) const
{
    const int32_t e = std::max(band / 2, 2);
    const bool ink = IsOwnMapPixel(x, y);
    const int32_t here = ink ? VerticalInkRun(x, y, band, true) : 0;
    if (ink && here <= limit) return here;
    // About four columns in the right half, but no closer than an eighth stave: width 100 and band
    // 6 give (50 - 3) / 4 = 11.
    const int32_t step = std::max((m_size.width / 2 - e) / 4, HandwritingEngine.metrics.eighthStave);
    const int32_t centreY = m_centre.y, reach = m_size.height / 2;
    for (int32_t c = m_centre.x; c <= m_bounds.right - e - 1; c += std::max(step, 1))
        for (int32_t k = 0; k <= reach; ++k)
        {
            // Takes the own pixel nearest the centre row, the one at smaller y if two are equally
            // near.
            const int32_t row = IsOwnMapPixel(c, centreY - k) ? centreY - k : IsOwnMapPixel(c, centreY + k) ? centreY + k : kEmptyValue;
            if (row == kEmptyValue) continue;
            const int32_t run = VerticalInkRun(c, row, band, true);
            if (run <= limit) return run;
            // One run per column is enough; a long one sends the search to the next column.
            break;
        }
    return ink ? here : m_size.height;
}

// Looked up on first use from the centre row. A failed lookup leaves the index negative, so a
// later call tries again.
int16_t TContiguousDrawnRegion::GetStaffIndex()
{
    if (m_staffIndex < 0)
        if (TParseDispatcher* d = TParseDispatcher::GetCurrent())
            if (const TStaffInfo* s = d->FindStaffAtY(m_centre.y)) m_staffIndex = s->GetId();
    return m_staffIndex;
}

// The given regions win, in that order; the label is looked up only when both are null, and
// without a map the result is null.
TBitmapRegion* TContiguousDrawnRegion::PickRegion(const TRegionMap* map, uint16_t label, TBitmapRegion* region,
                                                  TBitmapRegion* other)
{
    if (region) return region;
    if (other) return other;
    return map ? map->FindRegionByLabel(label) : nullptr;
}
