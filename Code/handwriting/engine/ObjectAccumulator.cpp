#include "engine/ObjectAccumulator.h"

#include "engine/AccidentalAttachment.h"
#include "engine/ArticulationSearch.h"
#include "engine/ConstructMap.h"
#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/EpisodeRegions.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

namespace {

// The reach of the accidental attachment to a head one step away: the head width and accidental
// reach of the engine metrics, which the learned statistics may have rewritten; from the stave size
// when no parse step has set them (the minimum distance to a head is the parse metric's).
int32_t Stave() { return HandwritingEngine.metrics.staveSize; }
int32_t HeadWidthMetric()
{
    const int32_t m = HandwritingEngine.engineMetrics.gHeadMetric31;
    return m > 0 ? m : Stave();
}
int32_t AccidentalReach()
{
    const int32_t m = HandwritingEngine.engineMetrics.gAccidentalMetric11, s = Stave();
    if (m > 0) return m;
    return HandwritingEngine.metrics.scannedInput ? s * 350 / 100 : (s * 75 / 100) * 350 / 100;
}

TContiguousDrawnRegion* Drawn(TBitmapRegion* r) { return ToDrawnRegion(r); }

// The stroke index of a region's first episode with pen input, else -1.
int32_t RegionEpisodeIndex(TBitmapRegion* region)
{
    if (!HNPIsInkInput() || !region || !region->GetMap()) return -1;
    const TEpisodeRegion* e = region->GetMap()->SelectEpisode(region, 0x40000);
    return e ? e->GetStrokeIndex(nullptr) : -1;
}

// The result records are packed, so their words are assigned through the record itself: a
// reference bound to a packed member may be misaligned.
template <typename Record>
void SetEpisode(Record& record, const TConstruct* c)
{
    record.episode = c->GetEpisodeIndex(nullptr);
    record.minusOne = -1;
}

}  // namespace

int32_t THeadConstruct::GetEpisodeLabel() const { return m_region ? m_region->GetLabel() : 0; }

bool THeadConstruct::GetOutputRect(TSRect& out)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!d) return false;
    const int32_t h = d->GetBitmapHeight();
    const TSPoint a = GetAnchor();
    if (!(headFlags & 0x40))
    {
        // A head found along its stem: a head's height about its anchor, its own width across.
        const int32_t rows = HandwritingEngine.engineMetrics.gHeadMetric32 / 2, across = width / 2 + 1;
        out.Set(h - a.y - rows, a.x - across, h - a.y + rows, a.x + across);
        // Our own rule for print: solid heads a third apart on one side of their stem touch, their
        // ink sharing a row or two, and a head's full height reaches into its neighbour's. Towards
        // such a neighbour the record keeps to the head's own middle, a quarter space from its
        // anchor, so that each row near the touch belongs to one head of the chord only.
        if (auto* stem = dynamic_cast<TStemConstruct*>(GetParent()); stem && !HNPIsInkInput())
        {
            const int32_t quarter = HandwritingEngine.metrics.quarterStave;
            for (const THeadConstruct* other : stem->heads)
            {
                if (other == this || other->IsDeleted() || (other->headFlags & 0x40)) continue;
                if (std::abs(other->staffPosition - staffPosition) != 2 || ((other->shapeFlags ^ shapeFlags) & 0x10)) continue;
                const int32_t dy = other->GetAnchor().y - a.y;
                if (dy > 0)
                    out.left = MaxInt(out.left, h - a.y - quarter);
                else if (dy < 0)
                    out.right = MinInt(out.right, h - a.y + quarter);
            }
        }
        return true;
    }
    if (!m_region) return false;
    TSRect b = m_region->GetBounds();
    // A region that is the head alone is its box; one it shares with other heads (0x80) or with
    // more than a head's ink (0x20) gives a head's square about the anchor, inside the region.
    if (headFlags & 0xa0)
    {
        const TSRect square = TSRect::AroundPoint(a, HandwritingEngine.engineMetrics.gHeadMetric31 / 2);
        if (!b.Intersect(square)) b = square;
    }
    out.Set(h - b.bottom, b.left, h - b.top, b.right);
    return true;
}

const TSRect& THeadConstruct::GetBounds()
{
    // A head's width and height round its anchor, inside the bitmap; not its region's, which a
    // beamed note's head shares with the whole group.
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t s = HandwritingEngine.metrics.staveSize;
    const int32_t w = m.gHeadMetric31 > 0 ? m.gHeadMetric31 : s, v = m.gHeadMetric32 > 0 ? m.gHeadMetric32 : s;
    const TSPoint p = GetAnchor();
    m_bounds.Set(p.x - w / 2, p.y - v / 2, p.x + w / 2, p.y + v / 2);
    if (const TParseDispatcher* d = TParseDispatcher::GetCurrent()) d->ClampToBitmap(m_bounds);
    return m_bounds;
}

bool TRestConstruct::GetOutputRect(TSRect& out)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!hasOutputRect || !m_region || !d) return false;
    const TSRect& b = m_region->GetBounds();
    const int32_t h = d->GetBitmapHeight();
    out.Set(h - b.bottom, b.left, h - b.top, b.right);
    return true;
}

bool TStemConstruct::Withdraw()
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    return d && WithdrawFrom(*d);
}

bool TBeamGroupConstruct::Withdraw()
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    return d && d->GetAccumulator().WithdrawGroupChords(this);
}

bool TRestConstruct::Withdraw()
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    return d && d->GetAccumulator().WithdrawRest(this);
}

TObjectAccumulator::TObjectAccumulator(TParseDispatcher* dispatcher, int32_t rows) : m_dispatcher(dispatcher), m_rows(rows) {}

void TObjectAccumulator::OutputRect(const TSRect& r, void* out) const
{
    const int32_t words[4] = {m_rows - r.bottom, r.left, m_rows - r.top, r.right};
    std::memcpy(out, words, sizeof words);
}

void TObjectAccumulator::FlippedPoint(const TSPoint& p, void* out) const
{
    const int32_t words[2] = {p.x, m_rows - 1 - p.y};
    std::memcpy(out, words, sizeof words);
}

int32_t TObjectAccumulator::RegionLabel(const TConstruct* c) const
{
    return c && c->GetRegion() ? int32_t(c->GetRegion()->GetLabel()) : 0;
}

void TObjectAccumulator::Clear()
{
    m_clefs.clear(), m_keySigs.clear(), m_timeSigs.clear(), m_barlines.clear(), m_rests.clear();
    m_chords.clear(), m_arcs.clear(), m_tuplets.clear(), m_hairpins.clear();
}

int32_t TObjectAccumulator::Accumulate(TConstruct* c)
{
    if (!c || c->IsDeleted()) return 0;
    switch (c->GetKind())
    {
    case kConstructBeamGroup:
        AccumulateBeamGroup(static_cast<TBeamGroupConstruct*>(c));
        return -1;
    case kConstructStem:
    {
        auto* stem = static_cast<TStemConstruct*>(c);
        if (HoldsChordOf(*stem)) return 0;
        AccumulateStem(stem, uint8_t(stem->CollectedHeadFlags() & 1));
        return c->GetSerial();
    }
    case kConstructRest:
    case kConstructTailedRest: WriteRest(static_cast<TRestConstruct*>(c)); return c->GetSerial();
    case kConstructAccidental: return -1;
    case kConstructKeySignature: WriteKeySig(static_cast<TKeySignatureConstruct*>(c)); return c->GetSerial();
    case kConstructClef: WriteClef(static_cast<TClefConstruct*>(c)); return c->GetSerial();
    case kConstructBarlineOther:
    case kConstructBarline: WriteBarline(static_cast<TBarlineConstruct*>(c)); return c->GetSerial();
    case kConstructArc: WriteArc(static_cast<TArcConstruct*>(c)); return c->GetSerial();
    case kConstructHairpin: WriteHairpin(static_cast<THairpinConstruct*>(c)); return c->GetSerial();
    default: return 0;
    }
}

int16_t TObjectAccumulator::ChordStaffKey(const TStemConstruct& stem)
{
    const TConstruct* parent = stem.GetParent();
    return parent && parent->GetKind() == kConstructBeamGroup ? parent->GetStaffId() : stem.GetStaffId();
}

// What the cut of a chord's stem leaves of its heads beside the stem, read again as a stem of the same
// way with some of the chord's heads, a little off its column (both voices of a chord drawn with a
// stem on each side are cut in one election, and their rims stay).
bool TObjectAccumulator::IsPartOfHeldVoice(const TStemConstruct& stem, const TStemConstruct& held, const THNPChord& chord)
{
    if (stem.role == kStemless || stem.role != held.role || held.x == kEmptyValue || stem.x == kEmptyValue) return false;
    if (std::abs(held.x - stem.x) > HandwritingEngine.metrics.halfStave || stem.heads.size() >= size_t(chord.headCount)) return false;
    std::vector<int32_t> recorded;
    for (int h = 0; h < chord.headCount && h < 32; ++h) recorded.push_back(int32_t(chord.heads[h].position) - 28);
    return std::all_of(stem.heads.begin(), stem.heads.end(), [&](const THeadConstruct* head) {
        return std::find(recorded.begin(), recorded.end(), int32_t(head->staffPosition)) != recorded.end();
    });
}

bool TObjectAccumulator::IsInkOfHeldHead(const TStemConstruct& stem, const TStemConstruct& held, const THNPChord& chord)
{
    // A scribbled head leaves strokes of its own once its chord took the stem's: a piece of them
    // can read as a stem beside the head with that head on it. Its line stays inside the head's
    // box and is no longer than a head is wide (a space and a half at most); a second voice's stem
    // leaves the head.
    const TLinePrimitive* line = stem.GetLinePrimitive();
    const TParseMetrics& metrics = HandwritingEngine.metrics;
    if (stem.role == kStemless || !line || stem.heads.empty() || line->GetLength() > metrics.staveSize * 150 / 100) return false;
    const int32_t margin = metrics.quarterStave;
    const TSPoint ends[2] = {line->GetStart(), line->GetEnd()};
    std::vector<int32_t> recorded;
    for (int h = 0; h < chord.headCount && h < 32; ++h) recorded.push_back(int32_t(chord.heads[h].position) - 28);
    const auto isRecorded = [&](const THeadConstruct* head) {
        return std::find(recorded.begin(), recorded.end(), int32_t(head->staffPosition)) != recorded.end();
    };
    const bool withinAHead = std::any_of(held.heads.begin(), held.heads.end(), [&](THeadConstruct* head) {
        const TSRect& box = head->GetBounds();
        const auto inside = [&](const TSPoint& p) {
            return box.left - margin <= p.x && p.x <= box.right + margin && box.top - margin <= p.y && p.y <= box.bottom + margin;
        };
        return isRecorded(head) && inside(ends[0]) && inside(ends[1]);
    });
    return withinAHead && std::all_of(stem.heads.begin(), stem.heads.end(), isRecorded);
}

bool TObjectAccumulator::HoldsChordOf(const TStemConstruct& stem)
{
    // With pen input a committed stem takes its own strokes out of the map but leaves its heads'
    // strokes for the heads; where the stem runs on in a head's stroke, what is left still reads as
    // the same note, and every later pass would record it once more (without the tails already
    // taken, hiding the first record's accidental). Such a stem stands on the column of a live
    // chord of its staff that holds its own stroke and its heads' strokes: that chord is the note.
    const int32_t ownStroke = stem.GetEpisodeIndex(nullptr);
    if (!HNPIsInkInput() || stem.heads.empty()) return false;
    std::vector<int32_t> strokes;
    bool strokesKnown = ownStroke >= 0;
    for (const THeadConstruct* head : stem.heads)
    {
        int32_t parent = -1;
        const int32_t own = head->GetEpisodeIndex(&parent);
        const int32_t stroke = parent != -1 ? parent : own;
        strokesKnown = strokesKnown && stroke >= 0;
        strokes.push_back(stroke);
    }
    const int16_t key = ChordStaffKey(stem);
    const int32_t reach = MaxInt(HandwritingEngine.metrics.quarterStave, 1);
    for (auto& r : m_chords.Items())
    {
        const auto* held = dynamic_cast<const TStemConstruct*>(r.construct);
        if (!r.IsLive() || r.staffKey != key || !held || held == &stem) continue;
        if (IsPartOfHeldVoice(stem, *held, r.block)) return true;
        if (IsInkOfHeldHead(stem, *held, r.block)) return true;
        // Either role: one column read as a stem both ways is one stem. A stem beside the heads is
        // another: a chord drawn with a stem on each side, which the linked-stem pass shares out.
        if (stem.role != kStemless || held->role != kStemless)
            if (held->x == kEmptyValue || stem.x == kEmptyValue || std::abs(held->x - stem.x) > reach) continue;
        const THNPChord& chord = r.block;
        // The same way up on the same column with the same heads: the note read again from what
        // the first reading left of its strokes, whichever strokes it names now. So is the other
        // way up on that column when its line does not leave the heads past them (a piece of the
        // note's own strokes beside its stem); a second voice's stem runs away on the far side.
        if (stem.role != kStemless && held->role != kStemless && chord.headCount == stem.heads.size() &&
            (stem.role == held->role || !TConstructMap::RunsAwayFrom(stem, *held)))
        {
            std::vector<int32_t> recorded, read;
            for (int h = 0; h < chord.headCount && h < 32; ++h) recorded.push_back(int32_t(chord.heads[h].position) - 28);
            for (const THeadConstruct* head : stem.heads) read.push_back(head->staffPosition);
            std::sort(recorded.begin(), recorded.end());
            std::sort(read.begin(), read.end());
            if (recorded == read) return true;
        }
        if (!strokesKnown) continue;
        const auto holds = [&](int32_t stroke) {
            for (int h = 0; h < chord.headCount && h < 32; ++h)
                if (chord.heads[h].episode == stroke) return true;
            return false;
        };
        // The stem's own stroke is the chord's: its stem's, or one of its heads' (a second voice
        // drawn down the same column has a stroke of its own).
        if (ownStroke != chord.episode && !holds(ownStroke)) continue;
        if (std::all_of(strokes.begin(), strokes.end(), holds)) return true;
    }
    return false;
}

THNPChord* TObjectAccumulator::AccumulateStem(TStemConstruct* stem, uint8_t headBit)
{
    // The marks beside the note are looked for as its chord is recorded.
    if (!stem->attachment && m_dispatcher) FindArticulation(*m_dispatcher, *stem);
    TConstruct* attachment = stem->attachment;
    if (attachment && attachment->GetRegion())
        if (auto* r = Drawn(attachment->GetRegion())) r->SetFlags(r->GetFlags() | kRegionConsumed);

    auto& record = m_chords.Append(ChordStaffKey(*stem), stem, stem->GetSerial());
    THNPChord& chord = record.block;
    SetEpisode(chord, stem);
    chord.confidence = stem->ClampedConfidence();
    TSRect out;
    if (stem->GetOutputRect(out)) chord.rect[0] = out.left, chord.rect[1] = out.top, chord.rect[2] = out.right, chord.rect[3] = out.bottom;
    chord.label = RegionLabel(stem);

    if (stem->role == kStemless)
        chord.duration = (stem->flags & 0x100) ? 8 : 7;
    else
    {
        // A beamed stem without tails of its own counts its beams, as the beam pass counted them.
        const size_t tails = stem->IsBeamed() && stem->tails.empty() ? size_t(MaxInt(stem->tailCount, 0)) : stem->tails.size();
        static const uint8_t kByTails[6] = {5, 4, 3, 2, 1, 0};
        if (tails <= 5) chord.duration = uint8_t(kByTails[tails] + (tails == 0 ? headBit : 0));
    }
    chord.headBit = headBit;
    if (stem->heads.size() == 1 && (stem->heads[0]->headFlags & 8) && (m_dispatcher && (m_dispatcher->CopyOptions(2) & 2)))
        chord.headBit = 3;

    const TBitmapRegion* ownerRegion = attachment ? attachment->GetRegion() : nullptr;
    const auto* ownerHolder = dynamic_cast<const TContiguousRegion*>(ownerRegion);
    const bool headOwned = ownerHolder && ownerHolder->GetOwner() && ownerHolder->GetOwner()->GetKind() == kConstructHead;
    if (attachment && !headOwned)
    {
        const int32_t code = stem->attachmentCode;
        auto fill = [&](THNPAttachment& a, int32_t value) {
            SetEpisode(a, attachment);
            a.value = value;
            a.label = RegionLabel(attachment);
            if (attachment->GetRegion()) OutputRect(attachment->GetRegion()->GetBounds(), a.rect);
        };
        if (code == 128 || code == 256)
        {
            if (m_dispatcher)
                if (TEnvelopeConstruct* env = m_dispatcher->GetConstructs().envelopes.Add(attachment->GetRegion(), nullptr))
                {
                    env->SetStaffId(stem->GetStaffId());
                    WriteTuplet(env, code);
                }
        }
        else if (code == 257 || code == 261 || code == 262)
            fill(chord.attachmentA, code == 257 ? 1 : code - 256);
        else if (code != 0)
        {
            fill(chord.attachmentB, code);
            chord.hasAttachmentB = 1;
        }
    }
    chord.notNoteStem = stem->role != kStemHeadsAtUpperEnd;
    chord.beamed = uint8_t(stem->flags & 1);
    chord.withdrawn = uint8_t(((stem->flags >> 1) & 1) + 2);
    chord.dotCount = stem->dotCount;
    chord.headCount = 0;
    stem->chord = &chord;
    WriteHeads(stem, record);
    chord.stemCount = 1;
    if (!(stem->flags & 1))
    {
        int32_t n = 0;
        for (TTailConstruct* tail : stem->tails)
        {
            if (n == 5) break;
            THNPStrokeEntry& e = chord.strokes[n++];
            SetEpisode(e, tail);
            e.label = RegionLabel(tail);
            if (const TLinePrimitive* line = tail->GetLinePrimitive())
            {
                FlippedPoint(line->GetStart(), e.start);
                FlippedPoint(line->GetEnd(), e.end);
            }
            TSRect r;
            if (tail->GetOutputRect(r)) e.rect[0] = r.left, e.rect[1] = r.top, e.rect[2] = r.right, e.rect[3] = r.bottom;
        }
        chord.strokeCount = n;
    }
    stem->SetAccumulated(true, false);
    stem->SetAccumulated(true, true);
    return &chord;
}

void TObjectAccumulator::WriteHeads(TStemConstruct* stem, THNPStoredRecord<THNPChord>& record)
{
    THNPChord& chord = record.block;
    for (THeadConstruct* head : stem->heads)
    {
        if (auto* r = Drawn(head->GetRegion()))
        {
            uint32_t bits = 0x20000000;
            if (stem->role == kStemHeadsAtLowerEnd) bits |= 0x80000000u;
            if (stem->headVectorFlags & 1) bits |= 0x40000000;
            r->SetFlags(r->GetFlags() | bits);
        }
        if (chord.headCount >= 32) continue;  // a 33rd head has no room
        THNPHeadEntry& e = chord.heads[chord.headCount++];
        head->entry = &e;
        if (m_dispatcher && head->accidentalIndex != -1 &&
            size_t(head->accidentalIndex) < m_dispatcher->GetConstructs().accidentals.size())
            head->accidental = &m_dispatcher->GetConstructs().accidentals[size_t(head->accidentalIndex)];
        int32_t parent = -1;
        const int32_t own = head->GetEpisodeIndex(&parent);
        if (parent != -1)
            e.episode = parent, e.word4 = own, e.word8 = -1;
        else
            e.episode = own, e.word4 = -1;
        e.position = uint8_t(head->staffPosition + 28);
        e.accidental.code = 0;
        e.staffRelation = int8_t(head->GetStaffId() < record.staffKey ? -1 : head->GetStaffId() > record.staffKey ? 1 : 0);
        e.dotCount = uint8_t(head->dots.size());
        for (size_t d = 0; d < head->dots.size() && d < 3; ++d)
        {
            TDotConstruct* dot = head->dots[d];
            THNPSymbolPart& part = e.dots[d];
            SetEpisode(part, dot);
            part.label = RegionLabel(dot);
            if (dot->GetRegion()) OutputRect(dot->GetRegion()->GetBounds(), part.rect);
            part.confidence = dot->ClampedConfidence();
            dot->recorded = true;
        }
        e.label = head->GetEpisodeLabel();
        TSRect r;
        if (head->GetOutputRect(r)) e.rect[0] = r.left, e.rect[1] = r.top, e.rect[2] = r.right, e.rect[3] = r.bottom;
        e.side = uint8_t(2 + ((head->shapeFlags & 0x10) ? 1 : 0));
    }
}

bool TObjectAccumulator::StemsOfBeam(const TBeamGroupConstruct* group, const TConstruct* beam, size_t* first,
                                     size_t* second) const
{
    const size_t n = group->stems.size();
    const TLinePrimitive* line = beam->GetLinePrimitive();
    if (n < 2 || !line) return false;
    std::vector<int32_t> xs;
    for (const TStemConstruct* s : group->stems)
    {
        const TLinePrimitive* l = s->GetLinePrimitive();
        xs.push_back(l ? l->GetStart().x : s->GetAnchor().x);
    }
    // Interval k runs from stem k - 1 (from far left before the first) up to stem k.
    auto interval = [&](int32_t x, size_t from) {
        size_t k = from;
        while (k < n && x >= xs[k]) ++k;
        return k;
    };
    auto nearer = [&](int32_t x, size_t k) -> size_t {
        if (k == 0) return 0;
        if (k == n) return n - 1;
        return std::abs(x - xs[k - 1]) < std::abs(xs[k] - x) ? k - 1 : k;  // the later one on a tie
    };
    const int32_t x1 = std::min(line->GetStart().x, line->GetEnd().x), x2 = std::max(line->GetStart().x, line->GetEnd().x);
    const size_t k1 = interval(x1, 0), k2 = interval(x2, k1);
    if (k1 == k2 && k1 > 0 && k1 < n)
        *first = k1 - 1, *second = k1;
    else
        *first = nearer(x1, k1), *second = nearer(x2, k2);
    return *first != *second;
}

void TObjectAccumulator::AccumulateBeamGroup(TBeamGroupConstruct* group)
{
    std::vector<THNPChord*> chords;
    for (TStemConstruct* stem : group->stems)
    {
        THNPChord* chord = AccumulateStem(stem, 0);
        chord->groupSerial = group->GetSerial();
        chords.push_back(chord);
    }
    if (!chords.empty()) chords.front()->stemCount = int32_t(chords.size());
    for (size_t current = 0; current < chords.size(); ++current)
    {
        THNPChord& chord = *chords[current];
        int32_t n = 0;
        for (TBeamConstruct* beam : group->beams)
        {
            size_t a = 0, b = 0;
            if (n == 5 || !StemsOfBeam(group, beam, &a, &b)) break;
            if (a != current) continue;
            THNPStrokeEntry& e = chord.strokes[n++];
            e.label = RegionLabel(beam);
            const TLinePrimitive* line = beam->GetLinePrimitive();
            FlippedPoint(line->GetStart(), e.start);
            FlippedPoint(line->GetEnd(), e.end);
            TSRect r;
            if (beam->GetOutputRect(r)) e.rect[0] = r.left, e.rect[1] = r.top, e.rect[2] = r.right, e.rect[3] = r.bottom;
        }
        chord.strokeCount = n;
    }
    group->SetAccumulated(true, false);
}

void TObjectAccumulator::WriteRest(TRestConstruct* rest)
{
    TSRect out;
    rest->SetAccumulated(true, true);
    if (!rest->GetOutputRect(out)) return;
    auto& record = m_rests.Append(rest->GetStaffId(), rest, rest->GetSerial());
    THNPRest& r = record.block;
    SetEpisode(r, rest);
    int index = -1;
    for (int b = 0; b < 8; ++b)
        if (rest->durationCode == (1u << b)) index = b;
    if (index >= 0)
    {
        r.restClass = uint8_t(index <= 4 ? 4 : index == 5 ? 3 : 5);
        r.durationIndex = index;
    }
    r.dotCount = uint8_t(std::min<size_t>(rest->dotRegions.size(), 3));
    for (size_t k = 0; k < r.dotCount; ++k)
    {
        TBitmapRegion* dot = rest->dotRegions[k];
        r.dots[k].episode = RegionEpisodeIndex(dot);
        r.dots[k].minusOne = -1;
        r.dots[k].label = dot ? dot->GetLabel() : 0;
        if (dot) OutputRect(dot->GetBounds(), r.dots[k].rect);
    }
    r.zero404 = 0;
    r.label = RegionLabel(rest);
    r.rect[0] = out.left, r.rect[1] = out.top, r.rect[2] = out.right, r.rect[3] = out.bottom;
    r.confidence = rest->ClampedConfidence();
}

void TObjectAccumulator::WriteKeySig(TKeySignatureConstruct* key)
{
    auto& record = m_keySigs.Append(key->GetStaffId(), key, key->GetSerial());
    THNPKeySig& k = record.block;
    if (key->accidentalType >= 1 && key->accidentalType <= 3) k.type = uint8_t(key->accidentalType - 1);
    const size_t n = std::min<size_t>(key->members.size(), 8);
    for (size_t i = 0; i < n; ++i)
    {
        const TAccidentalConstruct* a = key->members[i];
        THNPSymbolPart& part = k.parts[i];
        part.staffStep = uint8_t(a->staffStep + 28);
        part.label = RegionLabel(a);
        TSRect box;
        box.Set(a->centre.x - a->halfSize.x, a->centre.y - a->halfSize.y, a->centre.x + a->halfSize.x, a->centre.y + a->halfSize.y);
        OutputRect(box, part.rect);
    }
    k.tail.count = uint8_t(n);
    OutputRect(key->centres, k.centres);
    k.confidence = key->ClampedConfidence();
    key->SetAccumulated(true, true);
}

void TObjectAccumulator::WriteClef(TClefConstruct* clef)
{
    auto& record = m_clefs.Append(clef->GetStaffId(), clef, clef->GetSerial());
    THNPClef& c = record.block;
    // The driver reads every record's first stroke id from its first word.
    SetEpisode(c, clef);
    c.code = clef->clefCode;
    c.zero = 0;
    c.label = RegionLabel(clef);
    if (clef->GetRegion()) OutputRect(clef->GetRegion()->GetBounds(), c.rect);
    c.confidence = clef->ClampedConfidence();
    clef->SetAccumulated(true, true);
}

void TObjectAccumulator::WriteBarline(TBarlineConstruct* bar)
{
    for (int16_t s = bar->firstStaff; s <= bar->lastStaff; ++s)
    {
        bool merged = false;
        for (auto& r : m_barlines.Items())
        {
            if (!r.IsLive() || r.staffKey != s) continue;
            const auto* other = static_cast<const TBarlineConstruct*>(r.construct);
            const int32_t middle = (r.block.rect[1] + r.block.rect[3]) / 2;
            if (std::abs(middle - bar->anchorX) < bar->joinDistance && !bar->IsPairedWith(other) &&
                !(other && other->IsPairedWith(bar)) && other && other->span.top == bar->span.top)
            {
                r.block.lineMark = 2;
                merged = true;
                break;
            }
        }
        if (merged) continue;
        auto& record = m_barlines.Append(s, bar, bar->GetSerial());
        THNPBarline& b = record.block;
        SetEpisode(b, bar);
        b.lineMark = bar->lineMark, b.resultByte = bar->resultByte, b.resultLow = uint8_t(bar->resultField);
        const TLinePrimitive* line = bar->GetLinePrimitive();
        if (line)
            OutputRect(*line->GetBounds(), b.rect);
        else if (bar->GetRegion())
            OutputRect(bar->GetRegion()->GetBounds(), b.rect);
        b.confidence = bar->ClampedConfidence();
    }
    bar->SetAccumulated(true, true);
}

void TObjectAccumulator::WriteArc(TArcConstruct* arc)
{
    auto& record = m_arcs.Append(arc->GetStaffId(), arc, arc->GetSerial());
    THNPArc& a = record.block;
    SetEpisode(a, arc);
    a.kind = arc->arcKind;
    a.label = RegionLabel(arc);
    FlippedPoint(arc->start, a.start), FlippedPoint(arc->middle, a.middle), FlippedPoint(arc->end, a.end);
    a.lowY = m_rows - std::max({arc->start.y, arc->middle.y, arc->end.y});
    a.startX = arc->start.x;
    a.highY = m_rows - std::min({arc->start.y, arc->middle.y, arc->end.y});
    a.endX = arc->end.x;
    a.confidence = arc->ClampedConfidence();
    arc->SetAccumulated(true, true);
    if ((arc->tupletCode == 256 || arc->tupletCode == 128) && m_dispatcher)
        if (TEnvelopeConstruct* env = m_dispatcher->GetConstructs().envelopes.Add(arc->GetRegion(), nullptr))
        {
            env->SetStaffId(arc->GetStaffId());
            WriteTuplet(env, arc->tupletCode);
        }
}

void TObjectAccumulator::WriteTuplet(TConstruct* envelope, int32_t code)
{
    auto& record = m_tuplets.Append(envelope->GetStaffId(), envelope, envelope->GetSerial());
    THNPTuplet& t = record.block;
    SetEpisode(t, envelope);
    t.ratio[0] = code == 256 ? 3 : 2;
    t.ratio[1] = code == 256 ? 2 : 3;
    t.label = RegionLabel(envelope);
    if (envelope->GetRegion()) OutputRect(envelope->GetBounds(), t.rect);
    t.confidence = envelope->ClampedConfidence();
}

void TObjectAccumulator::WriteHairpin(THairpinConstruct* hairpin)
{
    auto& record = m_hairpins.Append(hairpin->GetStaffId(), hairpin, hairpin->GetSerial());
    THNPHairpin& h = record.block;
    SetEpisode(h, hairpin);
    h.opening = hairpin->opening;
    h.label = RegionLabel(hairpin);
    for (int l = 0; l < 2; ++l)
        for (int e = 0; e < 2; ++e)
        {
            const TSPoint& p = hairpin->lines[l][e];
            h.points[l * 2 + e][0] = m_rows - 1 - p.y;
            h.points[l * 2 + e][1] = p.x;
        }
    h.confidence = hairpin->ClampedConfidence();
    hairpin->SetAccumulated(true, true);
}

void TObjectAccumulator::WriteAccidental(const TAccidentalConstruct* a, THNPAccidentalEntry& entry)
{
    entry.code = a->type;
    entry.x = a->position.x;
    entry.y = m_rows - 1 - a->position.y;
    entry.label = RegionLabel(a);
    TSRect box;
    box.Set(a->centre.x - a->halfSize.x, a->centre.y - a->halfSize.y, a->centre.x + a->halfSize.x, a->centre.y + a->halfSize.y);
    OutputRect(box, entry.rect);
    SetEpisode(entry, a);
    entry.confidence = a->ClampedConfidence();
}

bool TObjectAccumulator::AttachAccidentals()
{
    if (!m_dispatcher) return true;
    TAccidentalAttachment attachment;
    attachment.bitmapHeight = m_rows;
    attachment.headWidth = HeadWidthMetric();
    attachment.accidentalWidth = AccidentalReach();
    // The live chords as linked-stem groups, each with its record's rectangle.
    std::vector<THNPChord*> chords;
    for (auto& r : m_chords.Items())
    {
        if (!r.IsLive()) continue;
        auto* stem = static_cast<TStemConstruct*>(r.construct);
        TLinkedStemGroup& g = attachment.groups.emplace_back();
        g.staffId = r.staffKey;
        g.stem = stem;
        g.heads = stem->heads;
        g.headCount = uint8_t(r.block.headCount);
        g.notes.resize(stem->heads.size());
        {
            int32_t corners[4];
            std::memcpy(corners, r.block.rect, sizeof corners);
            g.outputRect.SetFromCorners(corners);
        }
        chords.push_back(&r.block);
    }
    auto& list = m_dispatcher->GetConstructs().accidentals;
    for (size_t i = 0; i < list.size(); ++i) attachment.accidentals.push_back(&list[i]);
    attachment.AttachAccidentals();
    for (size_t k = 0; k < chords.size(); ++k)
    {
        const std::vector<TNoteOutputEntry>& notes = attachment.groups[k].notes;
        for (size_t j = 0; j < notes.size() && j < size_t(chords[k]->headCount); ++j)
            if (notes[j].accidental) WriteAccidental(notes[j].accidental, chords[k]->heads[j].accidental);
    }
    return true;
}

bool TObjectAccumulator::FindChord(const TConstruct* c, THNPChord** out)
{
    auto* r = c ? m_chords.FindSerial(c->GetSerial()) : nullptr;
    if (out) *out = r ? &r->block : nullptr;
    return r != nullptr;
}

bool TObjectAccumulator::WithdrawChord(TConstruct* c)
{
    auto* r = c ? m_chords.FindSerial(c->GetSerial()) : nullptr;
    if (!r) return false;
    r->state |= kRecordWithdrawn;
    c->SetAccumulated(false, true);
    return true;
}

bool TObjectAccumulator::MarkChordWithdrawn(TConstruct* c)
{
    auto* r = c ? m_chords.FindSerial(c->GetSerial()) : nullptr;
    if (!r) return false;
    r->block.withdrawn = 3;
    return true;
}

bool TObjectAccumulator::WithdrawRest(TConstruct* c)
{
    if (!c || !c->IsAccumulated(false)) return false;
    auto* r = m_rests.FindSerial(c->GetSerial());
    if (r) r->state |= kRecordWithdrawn;
    c->SetAccumulated(false, true);
    return r != nullptr;
}

bool TObjectAccumulator::WithdrawGroupChords(TBeamGroupConstruct* group)
{
    if (!group->IsAccumulated(false)) return false;
    bool missing = false;
    for (TStemConstruct* stem : group->stems) missing |= !WithdrawChord(stem);
    return missing;
}

int32_t TObjectAccumulator::RemoveFlaggedChords()
{
    int32_t n = 0;
    for (auto& r : m_chords.Items())
        if ((r.state & kRecordDropped) && !(r.state & kRecordWithdrawn)) r.state |= kRecordWithdrawn, ++n;
    return n;
}

bool TObjectAccumulator::GetSymbolCounts(int16_t k, int32_t out[9])
{
    out[0] = m_keySigs.Count(k), out[1] = 0, out[2] = m_clefs.Count(k), out[3] = m_barlines.Count(k);
    out[4] = m_rests.Count(k), out[5] = m_chords.Count(k), out[6] = m_arcs.Count(k), out[7] = m_tuplets.Count(k);
    out[8] = m_hairpins.Count(k);
    return true;
}

namespace {
template <typename T> bool CopyOut(THNPStoredRecord<T>* r, void* destination)
{
    if (!r || !destination) return false;
    std::memcpy(destination, &r->block, sizeof(T));
    return true;
}
}  // namespace

bool TObjectAccumulator::GetClef(int16_t k, int32_t n, void* d) { return CopyOut(m_clefs.Find(k, n), d); }
bool TObjectAccumulator::GetKeySig(int16_t k, int32_t n, void* d) { return CopyOut(m_keySigs.Find(k, n), d); }
bool TObjectAccumulator::GetBarline(int16_t k, int32_t n, void* d) { return CopyOut(m_barlines.Find(k, n), d); }

// The rest, arc, tuplet and hairpin getters take the record's label from its region first.
template <typename T> bool TObjectAccumulator::CopyRefreshed(HNPSymbolVector<T>& list, int16_t k, int32_t n, void* d)
{
    auto* r = list.Find(k, n);
    if (r && !m_frozen) r->block.label = RegionLabel(r->construct);
    return CopyOut(r, d);
}

bool TObjectAccumulator::GetRest(int16_t k, int32_t n, void* d) { return CopyRefreshed(m_rests, k, n, d); }
bool TObjectAccumulator::GetArc(int16_t k, int32_t n, void* d) { return CopyRefreshed(m_arcs, k, n, d); }
bool TObjectAccumulator::GetTuplet(int16_t k, int32_t n, void* d) { return CopyRefreshed(m_tuplets, k, n, d); }
bool TObjectAccumulator::GetHairpin(int16_t k, int32_t n, void* d) { return CopyRefreshed(m_hairpins, k, n, d); }

void TObjectAccumulator::RefreshChord(THNPStoredRecord<THNPChord>& r)
{
    auto* stem = static_cast<TStemConstruct*>(r.construct);
    THNPChord& c = r.block;
    for (size_t j = 0; j < c.headCount && j < stem->heads.size(); ++j)
    {
        const THeadConstruct* h = stem->heads[j];
        c.heads[j].label = h->GetEpisodeLabel();
        if (h->accidental) c.heads[j].accidental.label = RegionLabel(h->accidental);
    }
    if (!(r.state & kRecordLabelsRefreshed) && !(stem->flags & 1))
        for (size_t t = 0; t < size_t(c.strokeCount) && t < stem->tails.size(); ++t) c.strokes[t].label = RegionLabel(stem->tails[t]);
    r.state |= kRecordLabelsRefreshed;
    c.label = RegionLabel(stem);
}

bool TObjectAccumulator::GetChord(int16_t k, int32_t n, void* d)
{
    auto* r = m_chords.Find(k, n);
    if (r && !m_frozen) RefreshChord(*r);
    return CopyOut(r, d);
}

bool TObjectAccumulator::GetResult(int32_t kind, int16_t k, int32_t n, void* d)
{
    switch (kind)
    {
    case kHNPKeySigs: return GetKeySig(k, n, d);
    case kHNPClefs: return GetClef(k, n, d);
    case kHNPBarlines: return GetBarline(k, n, d);
    case kHNPRests: return GetRest(k, n, d);
    case kHNPChords: return GetChord(k, n, d);
    case kHNPArcs: return GetArc(k, n, d);
    case kHNPTuplets: return GetTuplet(k, n, d);
    case kHNPHairpins: return GetHairpin(k, n, d);
    default: return false;  // time signatures are never recognised
    }
}

void TObjectAccumulator::RefreshAllLabels()
{
    if (m_frozen) return;
    for (auto& r : m_chords.Items()) RefreshChord(r);
    for (auto& r : m_rests.Items()) r.block.label = RegionLabel(r.construct);
    for (auto& r : m_arcs.Items()) r.block.label = RegionLabel(r.construct);
    for (auto& r : m_tuplets.Items()) r.block.label = RegionLabel(r.construct);
    for (auto& r : m_hairpins.Items()) r.block.label = RegionLabel(r.construct);
}

int32_t TObjectAccumulator::LastBarlineX(int16_t k)
{
    int32_t kept = int32_t(0x80000000), answer = kEmptyValue;
    for (auto& r : m_barlines.Items())
        if (r.IsLive() && r.staffKey == k && r.block.rect[1] > kept) kept = r.block.rect[1], answer = r.block.rect[3];
    return answer;
}

int32_t TObjectAccumulator::CountBarlinesIn(int16_t k, int32_t from, int32_t to)
{
    int32_t n = 0;
    for (auto& r : m_barlines.Items()) n += r.IsLive() && r.staffKey == k && r.block.rect[1] >= from && r.block.rect[3] <= to;
    return n;
}
