/*
 * Walks the regions of the page map and turns those of a suitable size into accidental candidates,
 * each tied where possible to the head it stands before. BuildAccidentals filters the regions and
 * sends each by its height to TryDoubleSharp, TryAccidental or both. TryAccidental analyses the
 * region's holes first, then tries a centre taken from a hole and falls back to one taken from the
 * densest row. The tries share the parse's accidental vector: regions and heads hold pointers to
 * its elements, so a candidate must be in the vector before anything links to it. The mode bits
 * decide whether a candidate is kept and whether its link is final, while the search code decides
 * whether it is recorded on its region and learned from.
 */
#include "engine/AccidentalStage.h"

#include "engine/AccidentalClassification.h"
#include "engine/AccidentalConstructs.h"
#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/LabelBitmap.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// A run only evaluates when bit 0x20 is set and bit 0x08 is clear: 0x20 evaluates, 0x28 and 0x08
// do not. KeepsConstructs and LearnsStatistics test the same two bits in the dispatcher's search
// code.
constexpr uint32_t kStageEvaluate = 0x20, kStageModeMask = 0x28;
constexpr uint32_t kAcciRegionHole = 0x8, kAcciRegionHoleUnsure = 0x10, kAcciRegionHole2 = 0x20;
constexpr uint8_t kNatural = 1, kSharp = 2;
constexpr uint32_t kAcciInkDoubtful = 0x80000000u, kAcciInkSure = 0x40000u;

int32_t StageS() { return HandwritingEngine.metrics.staveSize; }
bool KeepsConstructs(const TParseDispatcher& d) { return (d.GetSearchCode() & 8) != 0; }
bool LearnsStatistics(const TParseDispatcher& d) { return (d.GetSearchCode() & 32) != 0; }

// The bottom of the bounds is exclusive, so the last row handed over is bottom - 1. With no staff
// found the id is -1.
int16_t StaffIdAt(TParseDispatcher& d, const TBitmapRegion& region)
{
    const TStaffInfo* staff = d.NearerStaff(region.GetBounds().top, region.GetBounds().bottom - 1, nullptr);
    return staff ? staff->GetId() : int16_t(-1);
}

// `index` is the place the candidate is to have in the accidental vector; the double sharp passes
// -1 instead. The staff id comes from the region's vertical extent, not from the centre.
TAccidentalConstruct MakeCandidate(TParseDispatcher& d, TContiguousRegion& region, uint8_t type, const TSPoint& c,
                                   int16_t index)
{
    TAccidentalConstruct a(&region, c, 0x7fff, type, StaffIdAt(d, region));
    a.index = index;
    return a;
}

// The bounds widened round every spoke end that lies on ink, kept inside the region.
void WidenBoundsBySpokes(TAccidentalConstruct& a, const TAccidentalSpokes& spokes)
{
    // A spoke counts when one of the region's own pixels lies within a quarter stave of its end,
    // in a square search that stops at the first hit. An unset rect is left alone, since there is
    // nothing to widen.
    const TBitmapRegion* region = a.GetRegion();
    if (!region || a.rect.left == kEmptyValue) return;
    const int32_t s = StageS(), q = HandwritingEngine.metrics.quarterStave;
    for (const TAccidentalSpoke& spoke : spokes.spokes)
    {
        if (!spoke.present) continue;
        bool ink = false;
        for (int32_t dy = -q; dy <= q && !ink; ++dy)
            for (int32_t dx = -q; dx <= q && !ink; ++dx) ink = region->IsOwnMapPixel(spoke.x + dx, spoke.y + dy);
        // Each counted spoke adds a box reaching one stave size to every side of its end, which
        // can pass the region's edge; the final intersection cuts that back.
        if (ink) a.rect.Union(TSRect{spoke.x - s, spoke.y - s, spoke.x + s, spoke.y + s});
    }
    a.rect.Intersect(region->GetBounds());
}

// What the record's box is made of: the centre and half the bounds.
void SetHalfSize(TAccidentalConstruct& a)
{
    // Falls back to the region's bounds while the candidate has no rect of its own. The halves
    // round down, so a width of 15 gives 7.
    const TSRect& r = a.rect.left != kEmptyValue ? a.rect : a.GetRegion()->GetBounds();
    a.halfSize = TSPoint{r.Width() / 2, r.Height() / 2};
}

// Registers the candidate; the kept element gets its region's record when the stage stores.
uint8_t Register(TParseDispatcher& d, TAccidentalConstruct& candidate,
                 const TSRect& bounds, int16_t confidence, uint32_t mode, TAccidentalConstruct** kept)
{
    // `a` starts at the caller's local candidate, and RegisterAccidental may point it at the
    // element it kept. The caller gets that pointer only with kAccidentalKeep. The return is 0 for
    // a refused candidate, 1 for one without a head and 3 for one that took a head.
    TAccidentalConstruct* a = &candidate;
    SetHalfSize(candidate);
    bool linked = false;
    if (!RegisterAccidental(d, bounds, confidence, a, linked, mode)) return 0;
    if (kept) *kept = (mode & kAccidentalKeep) ? a : nullptr;
    return uint8_t(kAccidentalMade | (linked ? kAccidentalTookHead : 0));
}

void Learn(TParseDispatcher& d, TAccidentalConstruct& a, bool withHole)
{
    if (LearnsStatistics(d)) d.GetStatistics().LearnFromAccidental(a, withHole);
}

// The region's record holds the address of `a`, so it must be the element in the accidental vector
// and not a local candidate. Widening happens only when spokes are given, which the double sharp
// does not do.
void Store(TParseDispatcher& d, TContiguousRegion& region, TAccidentalConstruct& a, const TAccidentalSpokes* spokes)
{
    if (!KeepsConstructs(d)) return;
    if (spokes) WidenBoundsBySpokes(a, *spokes);
    region.GetConstructInfos().push_back(&a);
}

// Types 4 and 5 are rated against the default hole size and a fixed height metric, the others
// against what the dispatcher expects for the type. Ink counts as doubtful only on input that is
// not scanned, and kAcciInkSure overrides the doubt mark.
int16_t ShapeRating(TParseDispatcher& d, const TContiguousRegion& region, uint8_t type, const TSPoint& centre,
                    const TLinePrimitive* line, int16_t confidence)
{
    const uint32_t f = region.GetFlags();
    const bool doubled = type == 4 || type == 5;
    const int32_t hole = doubled ? HandwritingEngine.metrics.defaultHoleSize : ExpectedAccidentalHole(d, type);
    const int32_t height = doubled ? HandwritingEngine.engineMetrics.gAccidentalMetric25 : ExpectedAccidentalHeight(d, type);
    const bool doubtful = !d.IsScannedInput() && (f & kAcciInkDoubtful) && !(f & kAcciInkSure);
    return AccidentalShapeRating((f & kAcciRegionHole) != 0, (f & kAcciRegionHoleUnsure) != 0,
                                 region.GetLargestClosureSize(), hole, AccidentalStemHeight(region, centre, line),
                                 height, confidence, doubtful);
}

}  // namespace

// With S = 100, a region spanning x 0 to 140, a main line at 10 and a right line at 70 pass: the
// lines are 60 apart, at least 40, and 70 is no further right than 110, which leaves room for the
// second bowl.
bool ReadsAsTwoFlats(const TParseDispatcher& d, const TContiguousDrawnRegion& region, const TLinePrimitive* mainLine)
{
    const int32_t s = StageS();
    const TSRect& b = region.GetBounds();
    if (!d.IsScannedInput() || !mainLine || b.Width() < s * 140 / 100) return false;
    TSPoint start{0, 0}, end{0, 0};
    const TLinePrimitive* right = MainLineOnSide(region, false, start, end);
    if (!right || right == mainLine) return false;
    // The second flat's upright stands a bowl's width on, with its own bowl still to its right.
    const int32_t x = right->GetMidX();
    return x - mainLine->GetMidX() >= s * 40 / 100 && x <= b.right - s * 30 / 100;
}

// With S = 100 and the main line at 20, only uprights beyond 100 count. Lines at 130, 135 and 180
// become the columns 130 and 180, 50 apart, so the region reads as a natural before a sharp. One
// or three columns refuse it.
bool ReadsAsNaturalBeforeSharp(const TParseDispatcher& d, const TContiguousDrawnRegion& region, const TLinePrimitive* mainLine)
{
    const int32_t s = StageS();
    const TSRect& b = region.GetBounds();
    if (!d.IsScannedInput() || !mainLine || b.Width() < s * 170 / 100) return false;
    // The uprights at least half the region high past the natural (more than 80 % of the stave
    // right of its main line), the lines fitted along one column taken as one: a sharp's two, 30
    // to 70 % of the stave apart.
    std::vector<int32_t> past;
    for (TPrimitive* p : const_cast<TContiguousDrawnRegion&>(region).GetLinePrimitives())
    {
        const auto* line = ToLine(p);
        if (!line || !line->HasKindBits(kKindVertical)) continue;
        if (AbsInt(line->GetEnd().y - line->GetStart().y) * 2 < b.Height()) continue;
        if (line->GetMidX() - mainLine->GetMidX() > s * 80 / 100) past.push_back(line->GetMidX());
    }
    // The grouping compares each line only with the last column opened, so the positions must be
    // in ascending order. A column keeps the position of its leftmost line.
    std::sort(past.begin(), past.end());
    std::vector<int32_t> columns;
    for (int32_t x : past)
        if (columns.empty() || x - columns.back() > s / 5) columns.push_back(x);
    if (columns.size() != 2) return false;
    const int32_t apart = columns[1] - columns[0];
    return apart >= s * 30 / 100 && apart <= s * 70 / 100;
}

TSRect WithoutLineStrips(const TContiguousRegion& region)
{
    const TSRect& b = region.GetBounds();
    const TSRect none{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
    const int32_t W = b.Width(), thickest = MaxInt(StageS() / 4, 1);
    // Only the region's own pixels count, and the test stays in integers: with a width of 20, a
    // row needs 18 of them.
    auto across = [&](int32_t y) {
        int32_t ink = 0;
        for (int32_t x = b.left; x < b.right; ++x) ink += region.IsOwnMapPixel(x, y);
        return ink * 10 >= W * 9;
    };
    TSRect inner = b;
    while (inner.top - b.top < thickest && inner.Height() > 1 && across(inner.top)) ++inner.top;
    while (b.bottom - inner.bottom < thickest && inner.Height() > 1 && across(inner.bottom - 1)) --inner.bottom;
    // The trimming loops stop at `thickest`, so reaching it means the full rows may go on further
    // and the edge is no thin strip. With S = 40 the limit is 10: three full rows are trimmed, ten
    // refuse the region. Nothing trimmed at all gives the empty result too.
    if (inner == b || inner.top - b.top >= thickest || b.bottom - inner.bottom >= thickest) return none;
    // Every hole the strips close lies against them.
    for (const TClosure& hole : const_cast<TContiguousRegion&>(region).GetClosures())
    {
        // A hole lies against a strip when its rectangle reaches the trimmed edge on a side where
        // rows were really removed. One hole that touches neither strip belongs to the sign itself
        // and refuses the region.
        const bool onTop = inner.top > b.top && hole.rectangle.top <= inner.top;
        const bool onBottom = inner.bottom < b.bottom && hole.rectangle.bottom >= inner.bottom;
        if (!onTop && !onBottom) return none;
    }
    return inner;
}

int16_t CrossingLoopScore(const TContiguousRegion& region, int32_t m, int32_t t)
{
    return CrossingLoopScore(region, region.GetBounds(), m, t);
}

// Looks in from the four sides for the notch between the arms of a cross. The score depends on how
// near the middle of its side the deepest point of each notch lies, and at least three sides must
// have theirs near it.
int16_t CrossingLoopScore(const TContiguousRegion& region, const TSRect& b, int32_t m, int32_t t)
{
    const int32_t W = b.Width(), H = b.Height();
    if (W <= 0 || H <= 0) return 0;
    // Each side: lines across the region, the deepest distance to the first own pixel.
    struct Bay
    {
        int32_t line = -1, depth = -1;
    };
    auto deepest = [&](int side) {
        const bool rows = side < 2;  // left and right walk rows; top and bottom walk columns
        const int32_t count = rows ? H : W, across = rows ? W : H, margin = count * m / 100;
        Bay bay;
        for (int32_t i = margin; i < count - margin; ++i)
        {
            int32_t depth = 0;
            while (depth < across)
            {
                const int32_t k = (side == 0 || side == 2) ? depth : across - 1 - depth;
                const int32_t x = rows ? b.left + k : b.left + i, y = rows ? b.top + i : b.top + k;
                if (region.IsOwnMapPixel(x, y)) break;
                ++depth;
            }
            // A line that crosses without meeting an own pixel has no floor and is skipped. Of
            // equally deep lines the first one stays.
            if (depth < across && depth > bay.depth) bay = Bay{i, depth};
        }
        return bay;
    };
    const Bay first = deepest(0);
    if (first.depth <= 0) return 0;
    const TRegionMap* map = region.GetMap();
    // The pixel just before the ink in the left bay must carry no label. If it does, the bay is
    // not open background there and the region scores 0. The depth test above keeps the read
    // inside the bounds.
    if (!map || uint16_t(map->ReadPixel(b.left + first.depth - 1, b.top + first.line)) != kNoLabel) return 0;
    const int32_t tW = W * t / 100, tH = H * t / 100;
    int32_t counted = 0, sum = 0;
    for (int side = 0; side < 4; ++side)
    {
        const Bay bay = side == 0 ? first : deepest(side);
        if (bay.depth < 0) continue;
        const int32_t extent = side < 2 ? H : W;
        const int32_t deviation = AbsInt(bay.line - extent / 2);
        if (deviation < extent * t / 100) ++counted, sum += deviation;
    }
    if (counted <= 2) return 0;
    // With W = H = 20 and t = 20, four bays deviating by 1, 0, 1 and 0 give a scale of 16 and a
    // loss of 12, so the score is 10 - 12 + 93 = 91. Three bays exactly in the middle give 93;
    // four would give 103 and are capped at 100. The lower bound of 1 avoids a division by zero on
    // tiny regions.
    const int32_t scale = MaxInt(counted * (tW + tH) / 2, 1);
    return int16_t(MinInt((counted == 4 ? 10 : 0) - sum * 100 / scale + 93, 100));
}

uint8_t TryDoubleSharp(TParseDispatcher& d, TContiguousRegion& region, uint32_t mode)
{
    return TryDoubleSharp(d, region, region.GetBounds(), mode);
}

// The crossing score serves directly as the confidence and the middle of `b` as the centre. `b`
// can be smaller than the region when line strips were cut away, but the candidate still belongs
// to the whole region.
uint8_t TryDoubleSharp(TParseDispatcher& d, TContiguousRegion& region, const TSRect& b, uint32_t mode)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    // Pen ink is measured on the strokes: a region drawn without one is no sign.
    if (!d.IsScannedInput() && !region.GetEpisodeLink()) return 0;
    const int16_t score = CrossingLoopScore(region, b, m.gHeadOnStemMetric21, m.gHeadOnStemMetric22);
    if (score == 0) return 0;
    TAccidentalConstruct candidate = MakeCandidate(d, region, 4, TSPoint{b.CentreX(), b.CentreY()}, -1);
    TAccidentalConstruct* kept = nullptr;
    const uint8_t result = Register(d, candidate, b, score, mode, &kept);
    if (kept) Store(d, region, *kept, nullptr);
    return result;
}

// Classifies the region from a hole's centre, corrects the type for signs run together, then
// registers the candidate. Spokes, square and main line must come from the same classification as
// the centre, since they shape the stored record.
uint8_t TryAccidentalAtHole(TParseDispatcher& d, TContiguousRegion& region, uint32_t mode)
{
    const int32_t half = HandwritingEngine.metrics.halfStave;
    const TSRect& b = region.GetBounds();
    const TSPoint middle{b.CentreX(), b.CentreY()};
    TSPoint centre = middle;
    bool holeFlag = false;
    region.GetClosures().PickCentre(centre, middle, &holeFlag);
    // A centre of (0, 0) is taken as no hole picked, and the middle of the bounds stands in.
    if (centre.x == 0 && centre.y == 0) centre = middle;
    bool holeMark = holeFlag;
    // An unsure hole more than half a stave above or below the middle is not followed, and the
    // candidate then does not carry the mark for a centre at a hole.
    if ((region.GetFlags() & kAcciRegionHoleUnsure) && AbsInt(centre.y - middle.y) > half) centre = middle, holeMark = false;

    TAccidentalSpokes spokes;
    const int32_t holeSize = region.GetLargestClosureSize();
    TAccidentalClass cls = ClassifyAccidental(d, region, centre, 0x7fff, holeSize, spokes);
    if (cls.type == 0) return 0;
    // Types other than 3 are read again from the hole nearest the middle when that is a different
    // point. The second reading replaces the first completely, even when it finds no type, and the
    // region then yields nothing here.
    if (cls.type != 3)
    {
        TSPoint other = middle;
        region.GetClosures().NearestClosureCentre(other, middle, 0);
        if ((other.x != 0 || other.y != 0) && !(other == centre))
        {
            TAccidentalSpokes again;
            const TAccidentalClass second = ClassifyAccidental(d, region, other, 0x7fff, holeSize, again);
            centre = other, cls = second, spokes = again;
            if (cls.type == 0) return 0;
        }
    }
    if (cls.type == TAccidentalConstruct::kFlat && ReadsAsTwoFlats(d, region, cls.mainLine))
        cls.type = TAccidentalConstruct::kDoubleFlat;
    if (cls.type == kNatural && ReadsAsNaturalBeforeSharp(d, region, cls.mainLine)) cls.type = kSharp;
    // The vector's present size is the place the next element takes.
    const int16_t index = int16_t(d.GetConstructs().accidentals.size());
    TAccidentalConstruct candidate = MakeCandidate(d, region, cls.type, centre, index);
    const int16_t rating = ShapeRating(d, region, cls.type, centre, cls.mainLine, cls.confidence);
    candidate.SetPrimitive(cls.mainLine);
    TAccidentalConstruct* kept = nullptr;
    uint8_t result = Register(d, candidate, cls.square, rating, mode, &kept);
    if (kept && holeMark) kept->linkFlags |= TAccidentalConstruct::kCentreAtHole;
    // A type 1 or 2 that took no head may have been centred on the wrong hole when the region has
    // several holes or an unsure one. A centre within half a stave of the middle is accepted as it
    // is; one further off leads to a second try from the middle.
    if (kept && (cls.type == 1 || cls.type == 2) && (region.GetClosures().size() >= 2 || (region.GetFlags() & kAcciRegionHoleUnsure)) &&
        !(result & kAccidentalTookHead))
    {
        if (AbsInt(centre.y - middle.y) <= half)
        {
            kept->linkFlags |= TAccidentalConstruct::kCentreChecked;
            result = kAccidentalMade;
        }
        else
        {
            // Taken again from the middle of its region.
            d.GetConstructs().accidentals.truncate(size_t(kept->index));
            // Only the centre changes: type, square and rating stay those measured at the hole,
            // and nothing is classified again.
            TAccidentalConstruct moved = MakeCandidate(d, region, cls.type, middle, index);
            moved.SetPrimitive(cls.mainLine);
            result = Register(d, moved, cls.square, rating, mode, &kept);
        }
    }
    else if (kept)
        kept->linkFlags |= TAccidentalConstruct::kCentreChecked;
    // Learning comes before storing because Store may widen the rect by the spokes; the statistics
    // are given the candidate with its rect not yet widened.
    if (kept && (mode & (kAccidentalKeep | kAccidentalCommitLink)))
    {
        Learn(d, *kept, true);
        Store(d, region, *kept, &spokes);
    }
    return result;
}

// Works the other way round from the hole path: a head must be within reach of the centre before
// the region is classified at all. Without kAccidentalKeep it only answers whether a head would be
// taken, and neither stores nor links anything.
uint8_t TryAccidentalAtInkCentre(TParseDispatcher& d, TContiguousRegion& region, uint32_t mode)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const TSRect& b = region.GetBounds();
    if (!FitsDensestRowSearch(b.Width(), b.Height())) return 0;
    bool found = false;
    const TSPoint offset = DensestRowCentre(region, true, &found);
    TSPoint centre{b.left + offset.x, b.top + offset.y};
    // When keeping, the candidate will be appended and gets the next place. Otherwise it stands
    // for the element the hole path has just added, so it gets the last place.
    const int16_t index = int16_t(d.GetConstructs().accidentals.size() - ((mode & kAccidentalKeep) ? 0 : 1));
    // The type is not known yet, so the reach is measured with a type 1 candidate that serves only
    // for the head search.
    TAccidentalConstruct probe = MakeCandidate(d, region, 1, centre, index);
    const TStemConstruct* excluded = dynamic_cast<TStemConstruct*>(region.GetOwner());
    TAccidentalHeadMatch match = FindAccidentalHead(d, probe, excluded, m.gAccidentalMetric17);
    if (!match.Within())
    {
        // The densest row can lie far from the head's level, for example on one bar of the sign.
        // The second try keeps the column and moves to the middle of the height.
        probe.centre.y = centre.y = b.CentreY();
        match = FindAccidentalHead(d, probe, excluded, m.gAccidentalMetric17);
        if (!match.Within()) return 0;
    }
    TAccidentalSpokes spokes;
    // Gives the densest row's place as a percentage of the height: an offset of 30 in 120 rows is
    // 30 * 100 / 120 = 25. It still describes that row when the centre has moved to mid-height.
    const int32_t hint = b.Height() > 0 ? offset.y * 100 / b.Height() : 0;
    TAccidentalClass cls = ClassifyAccidental(d, region, centre, hint, 0, spokes);
    if (cls.type == 0 || region.IsArcShape(false, 0)) return 0;
    if (cls.type == TAccidentalConstruct::kFlat && ReadsAsTwoFlats(d, region, cls.mainLine))
        cls.type = TAccidentalConstruct::kDoubleFlat;
    if (cls.type == kNatural && ReadsAsNaturalBeforeSharp(d, region, cls.mainLine)) cls.type = kSharp;
    TAccidentalConstruct candidate = MakeCandidate(d, region, cls.type, centre, index);
    const int16_t rating = ShapeRating(d, region, cls.type, centre, cls.mainLine, cls.confidence);
    candidate.SetPrimitive(cls.mainLine);
    candidate.rect = cls.square;
    // This path does not go through RegisterAccidental, so the head, its staff position, the
    // distances and the link flags are filled in here by hand.
    candidate.head = match.head;
    candidate.staffStep = match.head->staffPosition;
    candidate.SetStaffId(match.head->GetStaffId());
    candidate.range = TSPoint{match.distance, match.vertical};
    candidate.linkFlags = TAccidentalConstruct::kLinked;
    if (match.vertical <= m.gAccidentalMetric22) candidate.linkFlags |= TAccidentalConstruct::kLevelWithHead;
    candidate.SetConfidence(InkCentreConfidence(cls.type, rating, match.limit, match.distance, match.vertical,
                                                b.AspectPercent(false)));
    SetHalfSize(candidate);
    if (!(mode & kAccidentalKeep)) return kAccidentalTookHead;
    Learn(d, candidate, false);
    if (!KeepsConstructs(d)) return 0;
    WidenBoundsBySpokes(candidate, spokes);
    // `candidate` is a local, so the region and the head may only be given the address of the
    // stored element. Both links are made after the add has succeeded.
    TAccidentalConstruct* stored = d.GetConstructs().accidentals.Add(candidate);
    if (!stored) return 0;  // a full vector refuses it: the heads' links into it stay valid
    region.GetConstructInfos().push_back(stored);
    match.head->accidental = stored;
    match.head->accidentalIndex = stored->index;
    return kAccidentalMade | kAccidentalTookHead;
}

// The closure analysis has to come first, because the hole flags and the largest hole read below
// depend on it. A hole of a single pixel is too small to centre on, and the region then goes
// straight to the densest row.
uint8_t TryAccidental(TParseDispatcher& d, TContiguousRegion& region, uint32_t mode)
{
    region.AnalyseClosures(nullptr);
    const TSRect& hole = region.GetLargestClosureRect();
    const int64_t area = hole.left == kEmptyValue ? 0 : int64_t(hole.Width()) * hole.Height();
    if ((region.GetFlags() & (kAcciRegionHole | kAcciRegionHole2)) && area >= 2)
    {
        const uint8_t r = TryAccidentalAtHole(d, region, mode);
        if ((r & kAccidentalTookHead) || r == 3) return r;
        // The hole path kept a candidate but found no head. The densest row is asked without the
        // keep bit, so no second element appears for the region; if a head is within reach, 2 | 1
        // gives 3 and BuildAccidentals commits the element already kept.
        if (r == kAccidentalMade) return uint8_t(TryAccidentalAtInkCentre(d, region, mode & kAccidentalCommitLink) | 1);
    }
    return TryAccidentalAtInkCentre(d, region, mode);
}

// Runs as a measuring pass or as a building pass. Both fill the vector in the same way, but the
// measuring pass commits no links and removes its elements at the end.
bool BuildAccidentals(TParseDispatcher& d, const TStageRun& run)
{
    TRegionMap* map = d.GetRegionMap();
    if (!map) return true;
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t s = StageS();
    const uint32_t options = run.code;
    const bool evaluate = (options & kStageModeMask) == kStageEvaluate;
    const uint32_t mode = evaluate ? kAccidentalKeep : kAccidentalKeep | kAccidentalCommitLink;
    const uint32_t before = d.GetSearchCode();
    // With bit 0 of the options clear, the low byte of the options is set as the filter for this
    // run, and the search code saved above is put back afterwards.
    const bool filter = !(options & 1);
    if (filter) d.SetPrimitiveFilter(options & 0xff);
    auto& all = d.GetConstructs().accidentals;
    const size_t first = all.size();
    // Regions touching the page's margin are left out. With S = 100 the margin is 15 at the left
    // and right and 35 at the top and bottom.
    const TSRect inside{s * 15 / 100, s * 35 / 100, d.GetBitmapWidth() - s * 15 / 100, d.GetBitmapHeight() - s * 35 / 100};
    // The stage adds no regions: the list may be walked as it stands.
    const std::vector<TBitmapRegion*> regions = map->GetRegions();
    for (TBitmapRegion* r : regions)
    {
        auto* region = dynamic_cast<TContiguousRegion*>(r);
        if (!region) continue;
        const TSRect& b = region->GetBounds();
        if (!IsAccidentalSearchSize(b.Width(), b.Height())) continue;
        if (b.left < inside.left || b.right > inside.right || b.top < inside.top || b.bottom > inside.bottom) continue;
        if (region->IsConsumed()) continue;
        const bool holdsHead = TConstructInfoVector::FindKind(region->GetConstructInfos(), kConstructHead) != nullptr;
        const std::vector<TPrimitive*>& primitives = region->GetLinePrimitives();
        if (!primitives.empty() && (primitives.front()->GetKind() & kKindTrivial)) continue;
        uint8_t result = 0;
        if (b.Height() < m.gAccidentalMetric7)
        {
            // A region with a hole flag ends its turn here whatever the strip test finds, so below
            // this height it never reaches the sharp, flat and natural tests.
            if (region->GetFlags() & (kAcciRegionHole | kAcciRegionHole2))
            {
                // A sign between two stave lines keeps a strip of a line it touches, which closes
                // its notch into a hole: on scanned pages it is tried without the strip.
                if (d.IsScannedInput())
                    if (const TSRect inner = WithoutLineStrips(*region); inner.left != kEmptyValue)
                        TryDoubleSharp(d, *region, inner, mode);
                continue;
            }
            result = TryDoubleSharp(d, *region, mode);
            // A double sharp settles the region. One that failed the test can still go on to the
            // other signs if it is high enough.
            if (result) continue;
        }
        if (b.Height() >= m.gAccidentalMetric8)
        {
            // A region a note's head was found on gets the holes and line ends its head search
            // measured back: analysed afresh, the note's later passes would read them changed.
            TContiguousDrawnRegion::TShapeState kept;
            if (holdsHead) kept = region->SaveShapeState();
            result = TryAccidental(d, *region, mode);
            if (holdsHead) region->RestoreShapeState(kept);
        }
        // The size check makes sure the last element was added by this run before it is committed.
        // A result of 3 comes only from TryAccidental, as a region read as a double sharp has
        // already left the loop.
        if (!evaluate && result == 3 && all.size() > first) all[all.size() - 1].Commit(nullptr);
    }
    if (filter) d.SetPrimitiveFilter(before);
    if (evaluate)
    {
        // The measuring pass leaves the vector as it found it; no head keeps a link into what goes.
        for (size_t i = first; i < all.size(); ++i)
            if (all[i].head && all[i].head->accidental == &all[i]) all[i].head->accidental = nullptr;
        all.truncate(first);
    }
    return true;
}
