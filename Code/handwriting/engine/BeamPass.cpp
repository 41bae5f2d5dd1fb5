// The beam pass: stacks of beam lines with their beamed stems become beam groups.
#include "engine/BeamPass.h"

#include "engine/ArticulatedLines.h"
#include "engine/AugmentationDots.h"
#include "engine/BeamConstructs.h"
#include "engine/BitmapRegions.h"
#include "engine/LineInkProbes.h"
#include "engine/LinePrimitives.h"
#include "engine/MetricControl.h"
#include "engine/NoteHeads.h"
#include "engine/ParseDispatcher.h"
#include "engine/SpotLines.h"
#include "engine/StaffInfo.h"
#include "engine/StemVectors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

int32_t PassStave() { return HandwritingEngine.metrics.staveSize; }
int32_t LineLowY(const TLinePrimitive& l) { return MinInt(l.GetStart().y, l.GetEnd().y); }
int32_t LineHighY(const TLinePrimitive& l) { return MaxInt(l.GetStart().y, l.GetEnd().y); }

// The horizontal lines a stack is made of: beam-wide, inside the map by half a stave, not taken.
bool IsBeamWideLine(TParseDispatcher& d, const TLinePrimitive& l)
{
    const TEngineMetricTable& t = HandwritingEngine.engineMetrics;
    const int32_t h = HandwritingEngine.metrics.halfStave;
    // The in-use bit hides lines the current stack has already taken, so the same test serves for
    // picking candidates and for skipping taken lines while a stack grows. It also refuses lines
    // still marked from an accepted stack.
    if (!l.IsHorizontal() || (l.GetStateFlags() & (uint32_t(kLineBeamInUse) | uint32_t(kPrimitiveExcluded)))) return false;
    if (l.GetWidth() < t.gBeamMetric7 || l.GetWidth() > t.gBeamMetric8) return false;
    const TSRect& b = *l.GetBounds();
    if (b.left < h || b.top < h || b.bottom >= d.GetBitmapHeight() - h) return false;
    // Both ends on the map.
    for (const TSPoint& p : {l.GetStart(), l.GetEnd()})
        if (p.x < 0 || p.y < 0 || p.x >= d.GetBitmapWidth() || p.y >= d.GetBitmapHeight()) return false;
    return true;
}

std::vector<TLinePrimitive*> LinesOf(TParseDispatcher& d)
{
    // The result is a snapshot of pointers under the filter mask of this moment. A changed filter
    // or state word shows only in a new call, so callers that keep the list must ask the state
    // bits again.
    std::vector<TLinePrimitive*> out;
    for (TPrimitive* p : d.ListedPrimitives())
        if (p && p->HasAllKindBits(kKindLine) && !(p->GetStateFlags() & d.GetFilterMask()))
            if (auto* l = ToLine(p)) out.push_back(l);
    return out;
}

// Of the two bits in 0x50, 0x10 must be set and 0x40 clear; a kind with both set is refused.
bool IsVerticalLine(const TLinePrimitive& l) { return (l.GetKind() & 0x50) == 0x10; }

// A line in the rectangle, none of the stack's, that crosses the main line's direction by 10
// degrees or more (with `x`, only lines away from x or at least S/4 wide).
bool HasCrossingLine(TParseDispatcher& d, TBeamConstructVector& beams, const TSRect& r, int32_t x)
{
    TBeamConstruct* main = beams.GetMain();
    const double angle = main ? main->GetLineAngle() : 0.0;
    const int32_t q = HandwritingEngine.metrics.quarterStave;
    for (TLinePrimitive* l : LinesOf(d))
    {
        // The stack's own lines are recognised by pointer, so a second line primitive on the same
        // ink still counts as foreign.
        bool member = false;
        for (size_t i = 0; i < beams.size() && !member; ++i) member = beams[i].GetLine() == l;
        if (member) continue;
        const TSRect& b = *l->GetBounds();
        if (b.right < r.left || b.left > r.right || b.bottom < r.top || b.top > r.bottom) continue;
        // With an x given, a narrow line close to it is passed over. Without this the tried stem,
        // or a piece of it, would count as the line that crosses the beam.
        if (x != 0x7fffffff && std::abs(l->GetAnchorPoint()->x - x) < q && l->GetWidth() < q) continue;
        if (std::fabs(l->GetAngle() - angle) >= 0.17453292519943295) return true;
    }
    return false;
}

// The pass's working objects of one run.
struct TBeamPassRun
{
    // Members are built in this order, and the stem vector takes the group's address, so the group
    // has to stay declared before it. One run serves all candidates: each candidate must end
    // through Drop or EndCandidate, or its stems and beams leak into the next.
    TParseDispatcher& d;
    TReplacementRecorder recorder;
    TBeamGroupConstruct group{nullptr, nullptr};
    TStemConstructVector stems{&group, 100};
    TBeamConstructVector beams{size_t(MaxInt(HandwritingEngine.engineMetrics.gBeamMetric34, 1))};
    std::vector<TLinePrimitive*> sorted;

    // Replacements no candidate took back stay as they are; only their backups go.
    ~TBeamPassRun() { recorder.Commit(); }
    TBeamPassRun(const TBeamPassRun&) = delete;
    TBeamPassRun& operator=(const TBeamPassRun&) = delete;
    explicit TBeamPassRun(TParseDispatcher& dispatcher) : d(dispatcher)
    {
        group.Reset(true);
        sorted = LinesOf(d);
        // The order by start x is made once for the whole run, and SearchStems relies on it to
        // find the next stem to the right. Geometry recorded into a line later does not sort the
        // list again.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const TLinePrimitive* a, const TLinePrimitive* b) { return a->GetStartX() < b->GetStartX(); });
    }

    // Empties the working objects but touches neither line marks nor heads. After an accepted
    // group the beam lines therefore keep their in-use mark and are not tried again; a failed
    // candidate has to go through Drop.
    void EndCandidate()
    {
        stems.Clear();
        beams.Clear();
        group.Reset(true);
    }
    void Drop()
    {
        // Undoing comes before emptying: the stems' parts, their heads and the beam lines' marks
        // are reached through the two vectors, which EndCandidate clears. Clearing the marks frees
        // the lines for later candidates.
        recorder.Rollback();
        for (size_t i = 0; i < stems.size(); ++i)
        {
            stems[i].ReleaseParts();
            TpHeadConstructVector(stems[i]).Clear();
        }
        beams.ClearLineMarks(0, beams.size());
        EndCandidate();
    }

    // Steps 4 to 6: the stack around the main line L.
    void GatherStack(TLinePrimitive& L)
    {
        // All lines are compared by their y at the main line's anchor x, so sloping beams are
        // measured at one common place. M is the main line's y there.
        const int32_t M = L.GetAnchorPoint()->y, a = L.GetAnchorPoint()->x, limit = HandwritingEngine.engineMetrics.gBeamMetric21;
        int32_t lo = L.GetStart().x, hi = L.GetEnd().x;
        L.SetStateFlags(L.GetStateFlags() | kLineBeamInUse);
        beams.AddLine(&L, TBeamConstruct(L.GetStart(), L.GetEnd(), M, true));
        beams.bounds = *L.GetBounds();
        // The sign of the offset chooses the side: negative steps go to smaller y, positive ones
        // to larger y. t follows the smallest y taken so far and becomes the base for the second
        // search.
        int32_t offset = -1, t = M;
        bool exhausted = true;
        // The candidates once for the whole stack: while it is gathered the lines change only by
        // the in-use marks it sets, which the search asks again of each.
        const std::vector<BeamPass::TParallelLine> parallel = BeamPass::ParallelLines(d, L);
        for (;;)
        {
            TLinePrimitive* n = BeamPass::NextParallelLine(d, parallel, offset);
            if (!n) break;
            const int32_t y = n->StaffYAtX(a);
            // A line too far from the main line ends this side and also cancels the search on the
            // other side. With a limit of 40 and M at 100, a line at y 55 is 45 away: it is not
            // taken, and no line of larger y is looked for.
            if (M - y > limit)
            {
                exhausted = false;
                break;
            }
            lo = MinInt(lo, n->GetStart().x), hi = MaxInt(hi, n->GetEnd().x);
            n->SetStateFlags(n->GetStateFlags() | kLineBeamInUse);
            // Each line found on this side lies further out than the last, so inserting at the
            // front keeps the stack ordered from smaller to larger y. The top and bottom
            // intersections and the trimming depend on that order.
            beams.InsertLine(0, n, TBeamConstruct(n->GetStart(), n->GetEnd(), y, false));
            beams.bounds.top = n->GetBounds()->top;
            t = y;
        }
        if (exhausted)
        {
            offset = 1;
            for (;;)
            {
                TLinePrimitive* n = BeamPass::NextParallelLine(d, parallel, offset);
                if (!n) break;
                const int32_t y = n->StaffYAtX(a);
                // The limit now applies to the whole stack height, measured from its smallest y.
                // With a limit of 40, M at 100 and t at 80, lines are taken up to y 120, not 140.
                if (y - t > limit) break;
                lo = MinInt(lo, n->GetStart().x), hi = MaxInt(hi, n->GetEnd().x);
                n->SetStateFlags(n->GetStateFlags() | kLineBeamInUse);
                beams.AddLine(n, TBeamConstruct(n->GetStart(), n->GetEnd(), y, false));
                beams.bounds.bottom = n->GetBounds()->bottom;
            }
        }
        beams.ReleaseLines();
        beams.SetStemRange(lo, hi);
    }

    // Steps 8 and 9: the vertical lines in the window tried as stems, each with its look-ahead.
    void SearchStems(const TLinePrimitive& L, const TBeamConstruct& main)
    {
        const int32_t g = HandwritingEngine.engineMetrics.gBeamMetric16;
        // The window takes its x range from the stack and its y range from the main line alone,
        // widened by the gap metric. A vertical line needs only to overlap it, since a stem runs
        // far out of the beam's own height.
        const TSRect w{beams.stemLow, L.GetBounds()->top - g, beams.stemHigh, L.GetBounds()->bottom + g};
        std::vector<TLinePrimitive*> window;
        for (TLinePrimitive* v : sorted)
        {
            const TSRect& b = *v->GetBounds();
            if (IsVerticalLine(*v) && b.right >= w.left && b.left <= w.right && b.bottom >= w.top && b.top <= w.bottom)
                window.push_back(v);
        }
        TStemConstruct* previous = nullptr;
        // One look-ahead stem is reused for all tries, so `next` points into it and is valid only
        // until the next Reinit. It must not be kept beyond the current line.
        TStemConstruct lookStem(nullptr, nullptr);
        for (size_t i = 0; i < window.size(); ++i)
        {
            TLinePrimitive& v = *window[i];
            TStemConstruct* next = nullptr;
            for (size_t j = i + 1; j < window.size() && !next; ++j)
            {
                lookStem.Reinit(window[j]->GetRegion(), 0);
                // The look-ahead is built without neighbours of its own. It thus gets no widened
                // gap, and a line that passes beyond the stack cannot serve as the next stem,
                // because that case needs a next one itself.
                next = BeamPass::BuildBeamedStem(d, beams, main, *window[j], lookStem, nullptr, nullptr);
            }
            if (next) next->spotLines = nullptr;
            // This is the index the stem from the raw line gets if it is appended. A fitted stem
            // appended after it sits one higher and slides down to this index when the raw one is
            // erased.
            const size_t before = stems.size();
            const bool ok1 = BeamPass::TryBeamedStem(d, group, beams, stems, main, v, previous, next);
            TStemConstruct* raw = ok1 ? &stems[stems.size() - 1] : nullptr;
            // Each line is tried twice, as found and as refitted by regression. The trace the fit
            // works on lives for this iteration only, so a kept fitted stem has to be pointed back
            // to the listed line before the iteration ends.
            TArticulatedLinePrimitive target(v.GetRegion(), TArticulatedLinePrimitive::kVerticalTrace);
            TLinePrimitive* fitted = v.FitRegression(&target, 0, true);
            bool ok2 = false;
            if (fitted)
            {
                fitted->SetRegion(v.GetRegion());
                ok2 = BeamPass::TryBeamedStem(d, group, beams, stems, main, *fitted, previous, next);
            }
            if (ok2)
            {
                TStemConstruct& y = stems[stems.size() - 1];
                // The comparison is needed only when both tries gave a stem. A fitted stem with no
                // raw rival stays as it is, and its geometry is recorded all the same.
                if (ok1 && !BeamPass::IsBetterFitted(y, *raw))
                {
                    TpHeadConstructVector(y).Clear();
                    stems.EraseAt(stems.size() - 1);
                }
                else
                {
                    if (ok1)
                    {
                        TpHeadConstructVector(*raw).Clear();
                        stems.EraseAt(before);
                    }
                    // The fitted geometry goes into the line itself, undone with a dropped candidate.
                    recorder.Record(&v, *fitted);
                    stems[stems.size() - 1].SetPrimitive(&v);
                }
                previous = &stems[stems.size() - 1];
            }
            else if (ok1)
                previous = raw;
        }
    }

    // Step 11: the checks of the group; false drops the candidate.
    bool CheckGroup(const TLinePrimitive& L)
    {
        const TEngineMetricTable& t = HandwritingEngine.engineMetrics;
        const int32_t S = PassStave();
        // The checks run from cheap to costly and several of them remove stems or lines, which is
        // why the minimum of two stems is asked again further down.
        if (stems.size() < 2) return false;
        TBeamRecordList records = beams.Records();
        const TBeamRecord* mainRecord = nullptr;
        if (!stems.PruneGroupStems(records, &mainRecord)) return false;
        bool allSame = false;
        const uint32_t D = stems.MajorityRole(records, mainRecord, &allSame, !((d.CopyOptions(1) >> 2) & 1));
        if (D == kStemUndecided) return false;
        // Trimming comes first, so a stray outer line that it cuts away no longer makes the stack
        // look like a wedge. It needs the majority role, which tells on which side of the stack
        // the heads lie.
        if (BeamPass::TrimAgainstStems(d, beams, stems, D) == 0 || BeamPass::HasWedgePair(beams)) return false;
        // Each stem's beams counted against its accepted neighbours.
        TStemConstruct* previous = nullptr;
        for (size_t i = 0; i < stems.size();)
        {
            TStemConstruct& s = stems[i];
            TStemConstruct* following = i + 1 < stems.size() ? &stems[i + 1] : nullptr;
            std::vector<TBeamRecord> list = beams.Records().beams;
            const int16_t r = s.CountBeams(previous, following, list, nullptr);
            // A stem of the minority role may stay when it meets the stack closely: with a stave
            // size of 20 its gap must lie within -10 to 10. Too many beams, a count of -2 or a
            // lack of heads always makes it invalid.
            const bool valid = r != -2 && r <= t.gBeamMetric34 && !s.heads.empty() &&
                               (s.role == D || std::abs(s.beamGap) <= S / 2);
            if (!valid)
            {
                TpHeadConstructVector(s).Clear();
                TBeamRecordList cut = beams.Records();
                const size_t before = stems.size();
                // A stem the vector keeps (its beams would be cut away) fails the group.
                if (!stems.EraseStem(cut, i) || stems.size() == before) return false;
                if (stems.size() < 2 || beams.empty()) return false;
                // After an erase the index stays, because the following stem has moved into this
                // place. It is then checked against the same last accepted stem.
                continue;
            }
            s.tailCount = r;
            previous = &s;
            ++i;
        }
        (void)L;
        const int16_t limit = int16_t(t.gBeamMetric5 + t.gBeamMetric6);
        int16_t fb = beams.MeanFit(stems), fs = stems.RateBeamFit(beams.Records());
        // Above 80 percent of the limit the group gets one chance to improve by shedding a stem,
        // after which both fits are measured again. With a limit of 50, a sum of 45 triggers this,
        // while only a sum above 50 rejects the group.
        if (fb + fs > limit * 80 / 100 && stems.DropSingleFlagged()) fb = beams.MeanFit(stems), fs = stems.RateBeamFit(beams.Records());
        if (fb + fs > limit || beams.empty() || stems.size() < 2) return false;
        // Our own rule for print: a printed group's outer beam joins all its stems. A line through
        // a head between two stems, the group's beams below it read as the heads, made a group
        // upside down that outrated the right one.
        if (!HNPIsInkInput() && !BeamPass::LongestBeamReachesOuterStems(beams, stems)) return false;
        group.beamMisfit = fb, group.stemMisfit = fs;
        // The dots go to the stems of a group that stands: a dropped candidate would keep them
        // from the notes the later stages find.
        for (size_t i = 0; i < stems.size(); ++i)
        {
            TLinePrimitive* following = i + 1 < stems.size() ? stems[i + 1].GetLinePrimitive() : nullptr;
            // A negative result becomes 0 before the cap is applied, so the narrowing to an
            // unsigned byte cannot turn it into a large count.
            stems[i].dotCount = uint8_t(MinShort(MaxInt(AugmentationDots::FindForChord(d, stems[i], following), 0), t.gHeadMetric48));
        }
        return true;
    }

    // Step 12: the accepted group by the stage code; true ends the pass (the statistics have enough).
    bool Accept()
    {
        stems[0].flags |= BeamPass::kFirstOfGroup;
        BeamPass::AssignStaff(d, group, beams, stems);
        // Bit 8 of the code stores the group and bit 0x20 feeds the statistics. With both set the
        // group is learned from and stored, and the pass goes on; with 0x20 alone it is learned
        // from and dropped, and a filled quota ends the pass.
        const uint32_t code = d.GetSearchCode();
        if (code & 8)
        {
            if (code & 0x20) BeamPass::LearnFromGroup(d, stems);
            // The fitted stem geometry is made final before the group is stored. Left open, the
            // Drop of a later candidate would roll it back under the stored stems.
            recorder.Commit();
            TBeamGroupConstruct* stored = BeamConstructs::StoreBeamGroup(d, group, beams, stems);
            if (!stored)
            {
                // The parse is full: the group goes as a dropped one.
                Drop();
                return false;
            }
            if (TBitmapRegion* r = BeamConstructs::CollectParts(*stored, nullptr))
            {
                // The link goes both ways: the stored copy gets its region, and the region lists
                // the stored copy. It must be the stored group, since the working one is reset
                // just below.
                stored->SetRegion(r);
                if (auto* c = dynamic_cast<TContiguousRegion*>(r)) c->GetConstructInfos().push_back(stored);
            }
            EndCandidate();
            return false;
        }
        if (code & 0x20)
        {
            for (size_t i = 0; i < stems.size(); ++i) stems[i].MarkLedgerHeads();
            // Learning has to come before Drop, which empties the stems that the samples are taken
            // from.
            const bool enough = BeamPass::LearnFromGroup(d, stems);
            Drop();
            return enough;
        }
        EndCandidate();
        return false;
    }
};

}  // namespace

namespace BeamPass {

// The beam-to-stem gap a beamed stem may leave: the stack's own stem window, widened to twice and
// a bit the gaps learned from stems that met a beam on another region.
int32_t BeamStemGap(TParseDispatcher& d)
{
    const int32_t g = HandwritingEngine.engineMetrics.gBeamMetric16;
    const int32_t learned = d.GetStatistics().beamToStemGap.GetMean();
    // A learned mean can only widen the gap. With a metric of 15, a mean of 10 gives 21 and a mean
    // of 5 gives 10, so 15 stays; a mean of 0 counts as nothing learned.
    return learned != 0 ? MaxInt(g, learned * 210 / 100) : g;
}

// What the statistics take from an accepted group; true when they have enough groups.
bool LearnFromGroup(TParseDispatcher& d, TStemConstructVector& stems)
{
    TParseStatistics& s = d.GetStatistics();
    // Only a stem that met its beam on another region tells how far apart pen strokes are left.
    for (size_t i = 0; i < stems.size(); ++i)
        if (stems[i].flags & kBeamOnOtherRegion) s.beamToStemGap.AddSample(stems[i].beamGap);
    // One sample per group, the mean distance between neighbouring stems, which needs at least
    // two. Four stems from x 100 to x 190 give 90 / 3 = 30.
    if (stems.size() > 1)
        s.beamedStemSeparation.AddSample(double(stems[stems.size() - 1].GetX() - stems[0].GetX()) / double(stems.size() - 1));
    // The quota counts groups still wanted and stops at 0, so every further group reports that the
    // statistics have enough.
    if (s.quotaGroups > 0) --s.quotaGroups;
    return s.quotaGroups <= 0;
}

bool LongestBeamReachesOuterStems(const TBeamConstructVector& beams, TStemConstructVector& stems)
{
    if (beams.empty() || stems.size() < 2) return true;
    const TBeamConstruct* longest = nullptr;
    for (size_t i = 0; i < beams.size(); ++i)
        if (!longest || beams[i].XLength() > longest->XLength()) longest = &beams[i];
    const int32_t reach = HandwritingEngine.metrics.quarterStave;
    // Only a beam that falls short counts; one that runs out past the stems gives a negative
    // difference and passes. With a reach of 5 and the first stem at x 100, the beam may start at
    // 105 but not at 106.
    return longest->startX - stems[0].GetX() <= reach && stems[stems.size() - 1].GetX() - longest->endX <= reach;
}

bool HasWedgePair(const TBeamConstructVector& beams)
{
    const int32_t S = PassStave();
    // Any two lines of the stack: a short line between a hairpin's strokes keeps them apart.
    for (size_t i = 1; i < beams.size(); ++i)
        for (size_t j = 0; j < i; ++j)
        {
            const TBeamConstruct &a = beams[j], &b = beams[i];
            const int32_t left = MaxInt(a.startX, b.startX), right = MinInt(a.endX, b.endX);
            // The two lines are compared only where both exist, and a common stretch shorter than
            // a stave size is too short to tell a wedge from slightly uneven beams.
            if (right - left < S) continue;
            const int32_t l = std::abs(b.YAtX(left) - a.YAtX(left)), r = std::abs(b.YAtX(right) - a.YAtX(right));
            const int32_t point = MinInt(l, r), open = MaxInt(l, r);
            // Both conditions are needed: the wide end must reach a stave size and be at least
            // twice the narrow one. With a stave size of 20, distances of 5 and 22 make a wedge;
            // 15 and 25 do not, as 25 is less than 30.
            if (open >= S && open >= 2 * point) return true;
        }
    return false;
}

std::vector<TParallelLine> ParallelLines(TParseDispatcher& d, const TLinePrimitive& main)
{
    std::vector<TParallelLine> lines;
    // Only horizontal lines can be beam-wide: the kind is asked before the line itself.
    for (TPrimitive* p : d.ListedPrimitives())
    {
        if (!p || !p->HasAllKindBits(kKindHorizontalLine) || (p->GetStateFlags() & d.GetFilterMask())) continue;
        TLinePrimitive* n = ToLine(p);
        if (!n || n == &main || !IsBeamWideLine(d, *n)) continue;
        // Offsets are measured once from the main line and stay valid while the stack grows,
        // because every step is relative to that line. The value 0x7fffffff means no usable
        // offset, and such a line is left out.
        const int32_t o = ParallelOffset(main, *n, main.GetSlope());
        if (o != 0x7fffffff) lines.push_back({n, o});
    }
    return lines;
}

TLinePrimitive* NextParallelLine(TParseDispatcher& d, const std::vector<TParallelLine>& lines, int32_t& offset)
{
    // A positive limit from the parse's own metric fields takes precedence; otherwise the pen
    // metric applies.
    const int32_t limit = MetricFieldsOf(d).parallelLineLimit > 0 ? MetricFieldsOf(d).parallelLineLimit
                                                                  : HandwritingEngine.engineMetrics.gPenMetric3;
    TLinePrimitive* best = nullptr;
    int32_t bestDistance = 0;
    for (const TParallelLine& c : lines)
    {
        // A line the stack took since is beam-wide no more.
        TLinePrimitive* n = c.line;
        // This repeated test makes the search advance. The exact match below returns a line at the
        // current offset, so without the in-use mark the line just taken would be returned again
        // and again.
        if ((n->GetStateFlags() & d.GetFilterMask()) || !IsBeamWideLine(d, *n)) continue;
        const int32_t o = c.offset;
        // Another line at the same offset is a further piece of the same beam and is taken before
        // the search moves outward.
        if (o == offset) return n;
        int32_t dist;
        if (offset < 0 && o < offset)
            dist = offset - o;
        else if (offset > 0 && o > offset)
            dist = o - offset;
        else
            continue;
        // The first step is measured from the main line itself: the start at -1 or +1 only keeps
        // the main line's own pieces out.
        const int32_t fromPrevious = std::abs(offset) == 1 ? dist + 1 : dist;
        if (fromPrevious < limit && (!best || dist < bestDistance)) best = n, bestDistance = dist;
    }
    if (!best) return nullptr;
    // The offset ends up at the found line's own, ready for the next call. From -1, a line at -12
    // has a distance of 11, which leads to -12; with nothing found the offset stays unchanged.
    offset = offset < 0 ? offset - bestDistance : offset + bestDistance;
    return best;
}

TLinePrimitive* FindParallelBeamLine(TParseDispatcher& d, const TLinePrimitive& main, int32_t& offset)
{
    return NextParallelLine(d, ParallelLines(d, main), offset);
}

// A scanned line with an open head's hole beside it (half a space to a space wide, at least half a
// space high), within a space of it and clear of both its ends, is a breve's bar, not a beamed
// stem: beamed notes are black, and the hole between two beams runs from stem to stem.
bool RunsBesideAnOpenHole(TLinePrimitive& v, int32_t y1, int32_t y2)
{
    if (HNPIsInkInput()) return false;
    auto* r = ToDrawnRegion(v.GetRegion());
    const int32_t S = PassStave(), quarter = HandwritingEngine.metrics.quarterStave;
    const int32_t half = HandwritingEngine.metrics.halfStave;
    if (!r || !r->HasClosureOfSize(1)) return false;
    const TSRect& h = r->GetLargestClosureRect();
    if (h.left == kEmptyValue || h.Width() < half || h.Width() > S || h.Height() < half) return false;
    if (h.top < y1 + quarter || h.bottom > y2 - quarter) return false;
    const int32_t x = v.XAtY((h.top + h.bottom) / 2);
    // Both differences are below a stave size when the line runs inside the hole or close to
    // either side. With a stave size of 20 and a hole from x 100 to 115, a line at x 90 is beside
    // it, while one at x 140 is 25 away and is not.
    return h.left - x < S && x - h.right < S;
}

TStemConstruct* BuildBeamedStem(TParseDispatcher& d, TBeamConstructVector& beams, const TBeamConstruct& main,
                                TLinePrimitive& v, TStemConstruct& s, TStemConstruct* previous, TStemConstruct* next)
{
    const TEngineMetricTable& t = HandwritingEngine.engineMetrics;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t S = m.staveSize;
    // The ends are put in order of y whatever the line's own direction: a is the end with the
    // smaller y, b the one with the larger. All height and gap sums below rely on it. On a null
    // result the stem may be partly filled and must not be used.
    const TSPoint a = v.GetStart().y <= v.GetEnd().y ? v.GetStart() : v.GetEnd();
    const TSPoint b = v.GetStart().y <= v.GetEnd().y ? v.GetEnd() : v.GetStart();
    const int32_t x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
    const int32_t x = (x1 + x2) / 2;
    // Negative inside the stack's stem range, where its size is the distance to the nearer end.
    // For a range of 100 to 200 and x at 130 it is -30; the `inside` test below asks for a depth
    // of more than 45 percent of the margin.
    const int32_t outside = MaxInt(beams.stemLow - x, x - beams.stemHigh);
    if (outside > 0) return nullptr;
    if (v.GetCurvature() > t.gBeamMetric1) return nullptr;
    if (RunsBesideAnOpenHole(v, y1, y2)) return nullptr;
    int32_t g = BeamStemGap(d);
    // A stem with neighbours on both sides is allowed a slightly wider gap, 225 / 210 of the
    // normal one: 42 becomes 45.
    if (previous && next) g = g * 225 / 210;
    // The close-gap threshold grows in the same ratio as the full gap has grown over its metric.
    // The lower bound of 1 keeps a zero metric from dividing by zero.
    const int32_t q = t.gBeamMetric17 * g / MaxInt(t.gBeamMetric16, 1);
    s.x = x;
    s.angle = v.GetAngle();
    if (s.angle < t.gBeamMetric28 || s.angle > t.gBeamMetric27) return nullptr;
    s.SetPrimitive(&v);
    bool ft = false, fb = false;
    const TSPoint top = beams.TopIntersection(v, &ft), bottom = beams.BottomIntersection(v, &fb);
    if (top.x == 0x7fffffff || bottom.x == 0x7fffffff) return nullptr;
    const int32_t tY = top.y, bY = bottom.y, yM = main.YAtX(x);
    // The look-ahead stem is reused, so flags from an earlier try are cleared before this one sets
    // its own.
    s.flags &= ~(kWellInside | kJoinedPastStack | kBeamOnOtherRegion);
    const int32_t height = y2 - y1;
    auto inside = [&] { return outside < -(beams.margin * 45 / 100); };
    // The side on which the line runs further out of the stack holds the heads. For a line from y
    // 100 to 160 and a stack from 158 to 170, it reaches 58 beyond the small side and -10 beyond
    // the large one, so headEndY becomes 100. The gap is 158 - 160 = -2; a negative gap means the
    // line runs into the stack.
    if (y2 - bY < tY - y1)
    {
        s.role = kStemHeadsAtLowerEnd;
        s.beamGap = tY - y2;
        if (s.beamGap > q)
        {
            // A line that stops well short of the stack must pass extra tests. The gap may be at
            // most 70 percent of the line's height, 42 for a height of 60, and no foreign line may
            // cross between its end and the main beam.
            if (s.beamGap * 100 > 70 * height) return nullptr;
            if (auto* r = ToDrawnRegion(v.GetRegion()); r && r->HasClosureOfSize(10)) return nullptr;
            if (HasCrossingLine(d, beams, TSRect{x - S / 2, y2, x + S / 2, yM}, x)) return nullptr;
        }
        else if (y2 - bY <= t.gBeamMetric15)
        {
            if (inside()) s.flags |= kWellInside;
        }
        else
        {
            // The line runs out well past the far side of the stack. It passes only with a next
            // stem and almost no ink between the two ends there, since more ink would mean that
            // something outside the stack joins them.
            if (!next || !v.GetRegion()) return nullptr;
            const TLinePrimitive* nl = next->GetLinePrimitive();
            const TSPoint e = nl ? (nl->GetStart().y >= nl->GetEnd().y ? nl->GetStart() : nl->GetEnd()) : TSPoint{next->GetX(), y2};
            if (v.GetRegion()->CountInkOnSegment({x2, y2 - m.eighthStave}, {e.x, e.y - m.eighthStave}) > 5) return nullptr;
            s.flags |= kJoinedPastStack;
        }
        if (ft) s.flags |= kBeamOnOtherRegion;
    }
    else
    {
        s.role = kStemHeadsAtUpperEnd;
        s.beamGap = y1 - bY;
        if (s.beamGap > q)
        {
            if (s.beamGap * 100 > 70 * height) return nullptr;
            if (HasCrossingLine(d, beams, TSRect{x - S / 2, yM, x + S / 2, y1}, x)) return nullptr;
        }
        else if (tY - y1 > t.gBeamMetric15)
        {
            // The mirror of the case above: the ends with the smaller y are compared, and the
            // probe lies an eighth of a stave inside them.
            if (!next || !v.GetRegion()) return nullptr;
            const TLinePrimitive* nl = next->GetLinePrimitive();
            const TSPoint e = nl ? (nl->GetStart().y <= nl->GetEnd().y ? nl->GetStart() : nl->GetEnd()) : TSPoint{next->GetX(), y1};
            if (v.GetRegion()->CountInkOnSegment({x1, y1 + m.eighthStave}, {e.x, e.y + m.eighthStave}) > 5) return nullptr;
            s.flags |= kJoinedPastStack;
        }
        else if (inside())
            s.flags |= kWellInside;
        if (fb) s.flags |= kBeamOnOtherRegion;
    }
    if (v.GetBounds()->Height() < s.beamGap) return nullptr;
    s.beamedLength = height;
    s.headEndY = s.role == kStemHeadsAtUpperEnd ? y2 : y1;
    TStaffInfo* A = nullptr;
    if (const TBitmapRegion* r = main.GetRegion()) A = d.NearerStaff(r->GetBounds().top, r->GetBounds().bottom, nullptr);
    TStaffInfo* B = d.StaffForVerticalLine(v, s.role, true);
    if (!B) return nullptr;
    s.SetStaff(*B);
    // The beam and the stem may belong to different staves only when the line's end lies close to
    // the stack, on either side of its edge.
    if (A != B && std::abs(s.beamGap) > q) return nullptr;
    if (height < t.gBeamMetric19 || s.beamGap > g) return nullptr;
    s.flags |= TStemConstruct::kStemBeamed;
    if (height > t.gBeamMetric20) s.flags |= kLongStem;
    std::vector<TLinePrimitive*> lines;
    for (size_t i = 0; i < beams.size(); ++i) lines.push_back(beams[i].GetLine());
    s.ComputeBeamAttachY(lines);
    s.spotLines = d.GetSpotLines().Add(B, &v, x, &s, uint8_t(0));
    // The previous stem is changed here too: it learns this stem's x as its right neighbour.
    if (previous) s.beamLeftX = previous->GetX(), previous->beamRightX = x;
    if (next) s.beamRightX = next->GetX();
    return &s;
}

bool TryBeamedStem(TParseDispatcher& d, TBeamGroupConstruct& group, TBeamConstructVector& beams,
                   TStemConstructVector& stems, const TBeamConstruct& main, TLinePrimitive& line,
                   TStemConstruct* previous, TStemConstruct* next)
{
    const TEngineMetricTable& t = HandwritingEngine.engineMetrics;
    TMetricControl control(15);
    TStemConstruct s(line.GetRegion(), &group);
    if (line.GetStartX() < d.GetStartX()) return false;
    if (!BuildBeamedStem(d, beams, main, line, s, previous, next)) return false;
    (void)t;
    // The normal head search comes first. The wider one, without the control object, is tried only
    // for a long stem well inside the stack's range, and its flag lowers the rating later.
    bool found = MetricControl::BuildStemHeads(d, &control, 94, s);
    if (found)
        s.flags |= kHeadsFound;
    else if ((s.flags & (kWellInside | kLongStem)) == (kWellInside | kLongStem))
    {
        found = MetricControl::BuildStemHeads(d, nullptr, 78, s);
        if (found) s.flags |= kHeadsFoundWide;
    }
    if (!found)
    {
        // The stem is a local, so on failure its spot lines and heads have to be given up by hand
        // before returning; a failed append below does the same.
        if (s.spotLines) s.spotLines->ReleaseLines();
        TpHeadConstructVector(s).Clear();
        return false;
    }
    // The rating needs the heads, giving 0 without them, and has to be in place before the stem is
    // appended, as the vector's record is what IsBetterFitted reads.
    s.ComputeConfidenceFrom(RateBeamedStem(s));
    if (!stems.Append(s))
    {
        if (s.spotLines) s.spotLines->ReleaseLines();
        TpHeadConstructVector(s).Clear();
        return false;
    }
    // The heads hang on the stem record now.
    s.heads.clear();
    return true;
}

int16_t RateBeamedStem(const TStemConstruct& stem)
{
    const TEngineMetricTable& t = HandwritingEngine.engineMetrics;
    const int32_t S = PassStave();
    const TLinePrimitive* l = stem.GetLinePrimitive();
    if (!l || stem.heads.empty()) return 0;
    const double dev = std::fabs(l->GetAngle() - t.gBeamMetric25);
    const double cv = l->GetCurvature();
    const int32_t gap = stem.beamGap, L = stem.beamedLength;
    const int32_t third = t.gBeamMetric32 / 3;
    // Half the gap is later added to the free stem length, held to a third of the metric either
    // way, so a stem that misses its beam a little is not rated as too short.
    const int32_t d = MaxInt(MinInt(gap / 2, third), -third);
    const int32_t e = RampPercent(std::abs(gap), 0, S * 240 / 100);
    const int32_t f = RampPercent(L, S, S * 175 / 100);
    const int32_t a = RampPercentReal(dev, t.gBeamMetric26 / 4, t.gBeamMetric26);
    const int32_t c = RampPercentReal(cv, 0, 100);
    int32_t yLow = 0x7fffffff, yHigh = int32_t(0x80000000);
    for (const THeadConstruct* h : stem.heads) yLow = MinInt(yLow, h->GetAnchor().y), yHigh = MaxInt(yHigh, h->GetAnchor().y);
    int32_t r, u;
    // r is the free length from the beam end to the nearest head, less half a stave size; u is how
    // far the line runs past the farthest head. With a stave size of 20, a line from y 100 to 170
    // and heads at 150 and 165, r is 40 and u is 5.
    if (stem.role == kStemHeadsAtUpperEnd)
        r = (yLow - S / 2) - LineLowY(*l), u = LineHighY(*l) - yHigh;
    else
        r = LineHighY(*l) - yHigh - S / 2, u = yLow - LineLowY(*l);
    r += d;
    const int32_t B = MaxInt(L / 3, t.gBeamMetric32);
    int32_t D = 100;
    // The length factor is full between B and the upper metric and falls with the distance outside
    // them. A line that runs too far past its heads lowers it further, but not below 10.
    if (r < B)
        D = 100 - PercentOf(B - r, B);
    else if (r > t.gBeamMetric18)
        D = 100 - PercentOf(r - t.gBeamMetric18, t.gBeamMetric18);
    if (D < 0)
        D = 0;
    else if (u > (t.gBeamMetric31 / 2) * l->GetBounds()->Height() / 100)
        D = MaxShort(PercentOf(r - u, r) * D / 100, 10);
    // The mean of four penalties, with 2 added to round it. For a 20, f 80, e 10 and c 0 this is
    // 100 - 52 / 4 = 87, and heads from the wide search bring it down to 65.
    int32_t E = 100 - (a + (100 - f) + e + c + 2) / 4;
    if (stem.flags & kHeadsFoundWide) E = E * 75 / 100;
    return int16_t(D * E / 100);
}

bool IsBetterFitted(const TStemConstruct& fitted, const TStemConstruct& raw)
{
    const TEngineMetricTable& t = HandwritingEngine.engineMetrics;
    if (fitted.beamedLength < MinInt(t.gBeamMetric19, t.gStemMetric9)) return false;
    const bool fw = fitted.flags & kHeadsFoundWide, rw = raw.flags & kHeadsFoundWide;
    // A fitted stem with wide-search heads can beat only a raw stem that needed the wide search
    // too. Where confidence decides, the raw one must be at most 50 and the gain above 14: from
    // 40, 54 is not enough but 55 is.
    if (fw) return rw && raw.GetConfidence() <= 50 && fitted.GetConfidence() - raw.GetConfidence() > 14;
    if (rw) return true;
    return raw.GetConfidence() <= 50 && fitted.GetConfidence() - raw.GetConfidence() > 14;
}

int16_t TrimAgainstStems(TParseDispatcher& d, TBeamConstructVector& beams, TStemConstructVector& stems, uint32_t D)
{
    const TEngineMetricTable& t = HandwritingEngine.engineMetrics;
    const int32_t S = PassStave();
    const size_t n = stems.size();
    // A result of 0 tells CheckGroup to drop the candidate; otherwise it is the number of lines
    // left. Two stems are needed for the mean spacing below.
    if (n < 2 || beams.empty()) return 0;
    const TStaffInfo* staff = d.GetStaff(stems[0].GetStaffId());
    const bool down = D == kStemHeadsAtUpperEnd;
    // Too many lines: the stack's far lines on another region go.
    if (beams.size() > size_t(t.gBeamMetric34) && staff && !(staff->GetEdgeFlags() & (down ? 2 : 1)) &&
        beams[0].GetRegion() != beams[beams.size() - 1].GetRegion())
    {
        if (down)
        {
            for (size_t i = beams.size() - 1; i-- > 0;)
                if (beams[i].GetRegion() == beams[0].GetRegion())
                {
                    beams.ClearLineMarks(0, i + 1), beams.EraseRange(0, i + 1);
                    break;
                }
        }
        else
            for (size_t i = 1; i < beams.size(); ++i)
                if (beams[i].GetRegion() == beams[beams.size() - 1].GetRegion())
                {
                    beams.ClearLineMarks(i, beams.size()), beams.EraseRange(i, beams.size());
                    break;
                }
    }
    if (beams.empty()) return 0;
    const int32_t X1 = stems[0].GetX(), X2 = stems[n - 1].GetX();
    const int32_t w = (X2 - X1) / int32_t(n - 1), U = MinInt(t.gBeamMetric13, w);
    // Q is how many loose beam ends are tolerated per line. Unless the metric sets it, print
    // allows one for three stems and two for more; ink input and pairs of stems allow none. As a
    // line has two ends, 2 switches this test off.
    const int32_t Q = t.gBeamMetric14 ? t.gBeamMetric14 : (!HNPIsInkInput() && n > 2 ? (n == 3 ? 1 : 2) : 0);
    int32_t Lmax = 0;
    for (size_t i = 0; i < beams.size(); ++i) Lmax = MaxInt(Lmax, beams[i].XLength());
    int32_t o = down ? 0x7fffffff : int32_t(0x80000000);
    // o is the outer edge of the lines that are within a stave size of the longest. A shorter line
    // lying beyond it is faulted below, so the stack cannot end in a stray short line on its outer
    // side.
    for (size_t i = 0; i < beams.size(); ++i)
        if (Lmax - beams[i].XLength() <= S) o = down ? MinInt(o, beams[i].topY) : MaxInt(o, beams[i].bottomY);
    auto onStem = [&](const TBitmapRegion* r) {
        for (size_t i = 0; i < n; ++i)
            if (stems[i].GetRegion() == r) return true;
        return false;
    };
    int32_t keptLeft = 0x7fffffff, keptRight = int32_t(0x80000000);
    bool overhangCleanUp = false;
    // From the head side outward.
    const size_t count = beams.size();
    for (size_t k = 0; k < count; ++k)
    {
        // The walk starts at the line nearest the heads. The first faulty line is cut together
        // with everything further out, so the lines that remain are the unbroken inner part of the
        // stack.
        const size_t i = down ? count - 1 - k : k;
        if (i >= beams.size()) break;
        TBeamConstruct& B = beams[i];
        const TSRect rb = B.GetRegion() ? B.GetRegion()->GetBounds() : TSRect{B.startX, B.topY, B.endX, B.bottomY};
        const bool left = rb.left < X1 - U && B.GetRegion() != stems[0].GetRegion() && !(stems.GetFlags() & 1);
        const bool right = rb.right > X2 + U && B.GetRegion() != stems[n - 1].GetRegion() && !(stems.GetFlags() & 2);
        const bool overhang = left || right;
        // A line shorter than the mean stem spacing, or on a region it shares with a stem or
        // another beam, is spared the length and fit tests. Its x extent or region says little
        // about the line alone.
        const bool shared = B.XLength() < w || onStem(B.GetRegion()) || beams.FindOtherOnRegion(B.GetRegion(), &B);
        if (!shared && overhang) B.beamFlags |= TBeamConstruct::kOverhang;
        int32_t v = 0;
        if (auto* r = ToDrawnRegion(B.GetRegion()); overhang && r) v = r->IsArcShape(false, 0) ? 1 : 0;
        v |= down ? (B.topY < o) : (B.bottomY > o);
        if (!shared)
        {
            if (!beams.IsNeededForSpan(B, stems))
                v |= std::abs(Lmax - B.XLength()) > S;
            else
            {
                int32_t sum = 0, m = 0;
                size_t a = 0, z = 0;
                if (BeamConstructs::FindSpannedStems(B, stems, &a, &z))
                    for (size_t j = a; j <= z; ++j) sum += B.StemGapPercent(stems[j], false), ++m;
                // A line needed to span the stems is judged by its mean gap to them instead of its
                // length. When it spans no stems, 0x7fff stands in for the mean.
                v |= (m ? sum / m : 0x7fff) > t.gBeamMetric4;
            }
        }
        // Counts the ends that stick out past the outer stems, from 0 to 2. With a stave size of
        // 20 and the last stem at x 200, an end at 245 counts, as 45 is more than 40. An end close
        // to the map's edge does not.
        const int32_t e = int32_t(B.startX > S / 4 && X1 - B.startX > t.gBeamMetric12) +
                          int32_t(B.endX - X2 > 2 * S && d.GetBitmapWidth() - B.endX > S / 4);
        if (v || e > Q)
        {
            const bool mainDropped = [&] {
                for (size_t j = down ? 0 : i; j <= (down ? i : beams.size() - 1); ++j)
                    if (beams[j].beamFlags & TBeamConstruct::kMainLine) return true;
                return false;
            }();
            const bool farFromFirst = keptLeft == 0x7fffffff || X1 - keptRight > U || keptLeft - X1 > U;
            // Losing the main line is fatal when no line was kept yet or the kept ones lie away
            // from the first stem. Otherwise the group goes on, and a new main line is elected at
            // the end.
            if (mainDropped && farFromFirst) return 0;
            if (down)
                beams.ClearLineMarks(0, i + 1), beams.EraseRange(0, i + 1);
            else
                beams.ClearLineMarks(i, beams.size()), beams.EraseRange(i, beams.size());
            overhangCleanUp = e != 0;
            break;
        }
        keptLeft = MinInt(keptLeft, rb.left), keptRight = MaxInt(keptRight, rb.right);
        overhangCleanUp = e != 0;
    }
    if (overhangCleanUp)
    {
        int32_t lo = 0x7fffffff, hi = int32_t(0x80000000);
        for (size_t i = 0; i < beams.size(); ++i)
            if (!(beams[i].beamFlags & TBeamConstruct::kOverhang)) lo = MinInt(lo, beams[i].startX), hi = MaxInt(hi, beams[i].endX);
        // Overhanging lines are removed only if the others alone reach past both outer stems. If
        // no others exist, lo keeps its start value and nothing is removed. Going backwards keeps
        // the remaining indices right.
        if (lo < X1 && hi > X2)
            for (size_t i = beams.size(); i-- > 0;)
                if (beams[i].beamFlags & TBeamConstruct::kOverhang) beams.ClearLineMarks(i, i + 1), beams.EraseRange(i, i + 1);
    }
    if (beams.empty()) return 0;
    beams.ElectMain();
    return int16_t(beams.size());
}

void AssignStaff(TParseDispatcher& d, TBeamGroupConstruct& group, TBeamConstructVector& beams, TStemConstructVector& stems)
{
    // The staff nearest to the stack is a first choice that stands when no stem has a vote; the
    // count below can replace it.
    if (TStaffInfo* s = d.NearerStaff(beams.bounds.top, beams.bounds.bottom, nullptr)) group.SetStaff(*s);
    // The counters live in the staves and are shared by all groups, so they are zeroed for each
    // one.
    for (int16_t i = 0; i < d.GetStaffCount(); ++i) *d.GetStaff(i)->GetVoteCounter() = 0;
    for (size_t i = 0; i < stems.size(); ++i)
        if (TStaffInfo* s = d.GetStaff(stems[i].GetStaffId()))
            *s->GetVoteCounter() += (stems[i].CollectedHeadFlags() & 0x200) ? 2 : 1;
    TStaffInfo* best = nullptr;
    for (int16_t i = 0; i < d.GetStaffCount(); ++i)
        if (!best || *d.GetStaff(i)->GetVoteCounter() > *best->GetVoteCounter()) best = d.GetStaff(i);
    if (best && *best->GetVoteCounter() > 0)
    {
        if (best->GetId() != group.GetStaffId()) group.SetStaff(*best);
        for (size_t i = 0; i < stems.size(); ++i) stems[i].SetStaff(*best);
    }
    for (size_t i = 0; i < beams.size(); ++i)
        if (TLinePrimitive* l = beams[i].GetLine()) l->SetStateFlags(l->GetStateFlags() | kLineAcceptedBeam);
}

bool BuildBeamGroups(TParseDispatcher& d, int32_t from, int32_t to)
{
    TBeamPassRun run(d);
    std::vector<TLinePrimitive*> candidates;
    for (TLinePrimitive* l : LinesOf(d))
        if (IsBeamWideLine(d, *l) && l->GetStartX() >= d.GetStartX() && FindInkGapAlong(*l, HandwritingEngine.metrics.quarterStave) == 0)
            candidates.push_back(l);
    // The widest lines come first, so a stack is built around its longest beam and the shorter
    // ones join it as parallels rather than starting groups of their own. Equal widths keep their
    // listed order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TLinePrimitive* a, const TLinePrimitive* b) { return a->GetWidth() > b->GetWidth(); });
    for (size_t c = 0; c < candidates.size(); ++c)
    {
        TLinePrimitive& L = *candidates[c];
        // A line taken into an accepted stack is no candidate of its own.
        if (L.GetStateFlags() & (kLineAcceptedBeam | kLineBeamInUse)) continue;
        // The share of candidates done is scaled into the caller's range: from 20 to 40, candidate
        // 5 of 10 gives 20 + 50 * 20 / 100 = 30.
        if (!HNPIsInkInput()) d.Progress(from + int32_t(c * 100 / candidates.size()) * (to - from) / 100);
        run.GatherStack(L);
        TBeamConstruct* main = run.beams.GetMain();
        if (!main)
        {
            run.Drop();
            continue;
        }
        const TBeamConstruct mainCopy = *main;
        run.SearchStems(L, mainCopy);
        uint8_t passFlags = 0;
        if (run.beams.ExtendStemRange(run.stems, passFlags))
        {
            // The wider range can admit more stems and change their neighbours, so the search
            // starts afresh. The heads are given up before the records that hold them. Fitted
            // geometry from the first round stays in the lines, since nothing is rolled back here.
            for (size_t i = 0; i < run.stems.size(); ++i) TpHeadConstructVector(run.stems[i]).Clear();
            run.stems.Clear();
            run.SearchStems(L, mainCopy);
        }
        if ((L.GetStateFlags() & kLineBeamMark) && run.beams.size() >= 2)
        {
            run.Drop();
            continue;
        }
        if (!run.CheckGroup(L))
        {
            run.Drop();
            continue;
        }
        if (run.Accept()) return true;
        // A stop requested here is the one way this returns false; groups accepted so far stay
        // stored.
        if (!d.PollCallback()) return false;
    }
    return true;
}

bool RunBeamPass(TParseDispatcher& d, int32_t from, int32_t to, uint32_t mode)
{
    // With bit 0 set the pass runs under whatever filter is in force; otherwise the mode becomes
    // the filter for this pass and the former one is put back.
    if (mode & 1) return BuildBeamGroups(d, from, to);
    const uint32_t before = d.SetPrimitiveFilter(mode);
    // A stop puts the filter back too: the stages after a stopped pass must not search under
    // this one's code.
    const bool completed = BuildBeamGroups(d, from, to);
    d.SetPrimitiveFilter(before);
    return completed;
}

bool RunBeamStage(TParseDispatcher& d, const TStageRun& run)
{
    // Clearing bit 0 makes the stage always take the branch that sets the filter from its own code
    // and restores it.
    return RunBeamPass(d, run.progressFrom, run.progressTo, run.code & ~uint32_t(1));
}

}  // namespace BeamPass
