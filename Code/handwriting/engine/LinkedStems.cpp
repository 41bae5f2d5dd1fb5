// Linked stems: twin heads across two stems of opposite roles, the chains of linked stems, and the
// heads shared out between a linked pair.
#include "engine/LinkedStems.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/HeadsOnStems.h"
#include "engine/LinePrimitives.h"
#include "engine/ObjectAccumulator.h"
#include "engine/ParseDispatcher.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsLinked(const TStemConstruct* s) { return s->flags & TStemConstruct::kStemLinked; }
void SetLinked(TStemConstruct* s, bool on)
{
    s->flags = on ? s->flags | TStemConstruct::kStemLinked : s->flags & ~TStemConstruct::kStemLinked;
}

// Uses the line's anchor point when the stem has a line and the stem's own anchor otherwise, so it
// gives an answer for both.
int32_t StemX(const TStemConstruct* s)
{
    const TLinePrimitive* line = s->GetLinePrimitive();
    return line ? line->GetAnchorPoint()->x : s->GetAnchor().x;
}

// The y of the stem's end that carries its heads. A pen line traced on past the stem's own stroke
// (down the side of the other voice's head, touching this one) ends where the stroke does: taken
// at the traced line's end, the two stems' head ends cross over and the other voice's head stays
// on both.
int32_t HeadEndY(const TStemConstruct& s)
{
    const TLinePrimitive* line = s.GetLinePrimitive();
    if (!line) return s.GetAnchor().y;
    if (TParseDispatcher* d = TParseDispatcher::GetCurrent()) return HeadsOnStems::OwnStrokeHeadEndY(*d, s);
    // Without a dispatcher the drawn line decides: its end point for kStemHeadsAtUpperEnd, its
    // start point for other roles.
    return s.role == kStemHeadsAtUpperEnd ? line->GetEndPoint()->y : line->GetStartPoint()->y;
}

int32_t HeadY(const THeadConstruct* h) { return h->GetAnchor().y; }

THeadConstruct* HeadAtPosition(const TStemConstruct& s, int16_t position)
{
    for (THeadConstruct* h : s.heads)
        if (h->staffPosition == position) return h;
    return nullptr;
}

// Walks nextLinked until null, so a chain must not loop back on itself.
bool ChainHolds(const TLinkedStemChain& chain, const TStemConstruct* stem)
{
    for (const TStemConstruct* s = chain.stem; s; s = s->nextLinked)
        if (s == stem) return true;
    return false;
}

// The head at the twin's place on a later stem of the other role.
THeadConstruct* FindTwinHead(const std::vector<TStemConstruct*>& stems, size_t current, const THeadConstruct& h,
                             TStemConstruct** on)
{
    const TStemConstruct* s = stems[current];
    // About a third of the stave size, in whole units: a size of 60 gives 19. The distance is
    // truncated and must be smaller, so heads 18.9 apart are twins and heads 19 apart are not.
    const int32_t limit = HandwritingEngine.metrics.staveSize * 33 / 100;
    const TSPoint p = h.GetAnchor();
    // Looks at later stems only, so a pair is met once, from its earlier stem. Null entries and
    // stems of the same role are passed over.
    for (size_t j = current + 1; j < stems.size(); ++j)
    {
        TStemConstruct* u = stems[j];
        if (!u || u->role == s->role) continue;
        for (THeadConstruct* t : u->heads)
        {
            const TSPoint q = t->GetAnchor();
            const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
            if (t->staffPosition == h.staffPosition && int32_t(std::sqrt(dx * dx + dy * dy)) < limit)
                return *on = u, t;
        }
    }
    return nullptr;
}

// The longer set of dots goes to both heads, so the twins agree whichever of them is dropped
// later. On equal sizes the first head's dots win.
void ShareDots(THeadConstruct& h, THeadConstruct& t)
{
    if (t.dots.size() > h.dots.size())
        h.dots = t.dots;
    else
        t.dots = h.dots;
}

// Keeps a sorted list in ascending staff position, with a newcomer behind heads of equal position.
// MergeLinkedHeads relies on this order when it protects the front and back heads.
void InsertByPosition(TStemConstruct& s, THeadConstruct* h)
{
    auto at = std::find_if(s.heads.begin(), s.heads.end(),
                           [&](const THeadConstruct* o) { return o->staffPosition > h->staffPosition; });
    s.heads.insert(at, h);
    h->SetParent(&s);
}

// The erase shifts the later heads down by one, so a caller's index into the source list no longer
// points at the same head; the callers restart their scans.
void MoveHead(TStemConstruct& from, size_t i, TStemConstruct& to)
{
    THeadConstruct* h = from.heads[i];
    from.heads.erase(from.heads.begin() + ptrdiff_t(i));
    InsertByPosition(to, h);
}

// Clears the flag on b first and then settles each head of a, so flags from an earlier pass do not
// survive on either stem.
void MarkSharedHeads(TStemConstruct& a, TStemConstruct& b)
{
    for (THeadConstruct* h : b.heads) h->shapeFlags &= ~kHeadSharedWithLinked;
    for (THeadConstruct* h : a.heads)
        if (THeadConstruct* twin = HeadAtPosition(b, h->staffPosition))
            h->shapeFlags |= kHeadSharedWithLinked, twin->shapeFlags |= kHeadSharedWithLinked;
        else
            h->shapeFlags &= ~kHeadSharedWithLinked;
}

// The shared head of `other` at the position is dropped there instead.
void DropTwinOn(TStemConstruct& other, THeadConstruct& h)
{
    // The head passed in stays on its own stem as an ordinary head; its twin is flagged here and
    // removed at the end of MergeLinkedHeads.
    if (THeadConstruct* twin = HeadAtPosition(other, h.staffPosition))
        twin->shapeFlags = (twin->shapeFlags | kHeadToDrop) & ~kHeadSharedWithLinked;
    h.shapeFlags &= ~kHeadSharedWithLinked;
}

}  // namespace

// Takes the head off the stem's list and cuts its ties to the parent and to a contiguous region,
// so the region no longer names it as owner or among its constructs. The head is not deleted here.
// A position past the end is ignored.
void DetachHead(std::vector<THeadConstruct*>& heads, size_t position)
{
    if (position >= heads.size()) return;
    THeadConstruct* h = heads[position];
    h->SetParent(nullptr);
    if (auto* region = dynamic_cast<TContiguousRegion*>(h->GetRegion()))
    {
        if (region->GetOwner() == h) region->SetOwner(nullptr);
        auto& infos = region->GetConstructInfos();
        infos.erase(std::remove(infos.begin(), infos.end(), h), infos.end());
    }
    heads.erase(heads.begin() + ptrdiff_t(position));
}

// Looks for a twin for every head, stem by stem, and gathers the stems that share twins into
// chains linked through nextLinked. Null stems are skipped. The order of the input matters, as
// twins are sought on later stems only.
std::vector<TLinkedStemChain> PairLinkedHeads(const std::vector<TStemConstruct*>& stems)
{
    std::vector<TLinkedStemChain> chains;
    for (size_t i = 0; i < stems.size(); ++i)
    {
        TStemConstruct* s = stems[i];
        if (!s) continue;
        for (size_t k = 0; k < s->heads.size(); ++k)
        {
            THeadConstruct* h = s->heads[k];
            const int16_t c = int16_t(k + 1);
            TStemConstruct* u = nullptr;
            THeadConstruct* t = FindTwinHead(stems, i, *h, &u);
            h->SetLinkNumber(c);
            if (!t)
            {
                // A doubtful head is kept if it has a twin or if its stem has been linked by this
                // point.
                if ((h->headFlags & kHeadDoubtful) && !IsLinked(s)) h->shapeFlags |= kHeadToDrop;
                continue;
            }
            t->SetLinkNumber(c);
            ShareDots(*h, *t);
            TLinkedStemChain* chain = nullptr;
            TStemConstruct* x = s;
            // The current stem is looked up first and the twin's stem only if that fails; x ends
            // up as the stem that was found in the chain.
            for (TLinkedStemChain& e : chains)
                if (ChainHolds(e, s)) chain = &e;
            if (!chain)
                for (TLinkedStemChain& e : chains)
                    if (ChainHolds(e, u)) chain = &e, x = u;
            if (!chain)
            {
                // Type 2 is the one LinkStemHeads accepts.
                chains.push_back({s, 2});
                SetLinked(s, true), SetLinked(u, true);
                s->nextLinked = u, u->nextLinked = nullptr;
                continue;
            }
            TStemConstruct* a = chain->stem;
            TStemConstruct* b = a->nextLinked;
            SetLinked(a, false);
            if (b) SetLinked(b, false);
            const int32_t ax = StemX(a);
            TStemConstruct* chosen;
            // If x has a successor, the stem farther from the chain's first becomes its partner;
            // otherwise the stem farther from the partner becomes the first. Ties keep the present
            // one. With the first at 100 and its partner at 130, x being the first compares 0 > 30
            // and the partner stays.
            if (x->nextLinked)
            {
                chosen = b && std::abs(StemX(x) - ax) > std::abs(StemX(b) - ax) ? x : b ? b : x;
                a->nextLinked = chosen;
            }
            else
            {
                const int32_t bx = b ? StemX(b) : ax;
                chosen = std::abs(StemX(x) - bx) > std::abs(ax - bx) ? x : a;
                chain->stem = chosen;
            }
            SetLinked(chosen, true);
        }
    }
    return chains;
}

// Shares the heads out by height: those above both head ends go to a, those below both go to b,
// and those between stay where they are. A shared head outside that span is kept on one stem and
// dropped on the other. LinkStemHeads passes the stem with role kStemHeadsAtUpperEnd as a.
void MergeLinkedHeads(TStemConstruct& a, TStemConstruct& b)
{
    // When both stems carry a single head at the same position, each keeps its own; nothing is
    // moved or dropped.
    if (a.heads.size() == 1 && b.heads.size() == 1 && a.heads[0]->staffPosition == b.heads[0]->staffPosition) return;
    const int32_t ya = HeadEndY(a), yb = HeadEndY(b), lo = std::min(ya, yb), hi = std::max(ya, yb);
    constexpr uint32_t kEither = kHeadSharedWithLinked | kHeadToDrop;
    MarkSharedHeads(a, b);
    // With head ends at 40 and 60, an unshared head of b at y 30 moves to a, while a shared one at
    // 70 stays on b and its twin on a is dropped.
    for (size_t i = 0; i < b.heads.size(); ++i)
    {
        THeadConstruct* q = b.heads[i];
        const int32_t y = HeadY(q);
        if (y < hi && !(q->shapeFlags & kEither) && y < lo)
        {
            // Every move shrinks b and this loop adds nothing to it, so the restarts come to an
            // end. The index wraps from its largest value to 0 on the increment.
            MoveHead(b, i, a);
            i = size_t(-1);  // the scan starts again
        }
        else if (y >= hi && (q->shapeFlags & kHeadSharedWithLinked))
            DropTwinOn(a, *q);
    }
    // The mirror of the scan above: with ends at 40 and 60, an unshared head of a at 70 moves to
    // b, and a shared one at 35 keeps its place while b loses the twin.
    for (size_t i = 0; i < a.heads.size(); ++i)
    {
        THeadConstruct* r = a.heads[i];
        const int32_t y = HeadY(r);
        if (y > lo && !(r->shapeFlags & kEither) && y > hi)
        {
            MoveHead(a, i, b);
            i = size_t(-1);
        }
        else if (y <= lo && (r->shapeFlags & kHeadSharedWithLinked))
            DropTwinOn(b, *r);
    }
    if (yb < ya)
        for (THeadConstruct* v : a.heads)
        {
            if (HeadY(v) > yb) break;
            if (!(v->shapeFlags & kHeadSharedWithLinked)) continue;
            THeadConstruct* w = HeadAtPosition(b, v->staffPosition);
            v->shapeFlags &= ~kHeadSharedWithLinked;
            if (w) w->shapeFlags &= ~kHeadSharedWithLinked;
            if (HeadY(v) >= (ya + yb) / 2)
                v->shapeFlags |= kHeadToDrop;
            else if (w)
                w->shapeFlags |= kHeadToDrop;
        }
    // The first head of a and the last of b are spared whatever was decided above, so dropping
    // cannot leave a stem without heads if it had some.
    if (!a.heads.empty()) a.heads.front()->shapeFlags &= ~kHeadToDrop;
    if (!b.heads.empty()) b.heads.back()->shapeFlags &= ~kHeadToDrop;
    // Runs from the back because DetachHead erases from the same list; the positions still to be
    // visited do not shift.
    for (TStemConstruct* s : {&a, &b})
        for (size_t i = s->heads.size(); i-- > 0;)
            if (s->heads[i]->shapeFlags & kHeadToDrop) DetachHead(s->heads, i);
}

// Merges the first two stems of each chain and returns them in the order (a, b), so the caller
// knows which stems had their heads changed.
std::vector<std::pair<TStemConstruct*, TStemConstruct*>> LinkStemHeads(const std::vector<TStemConstruct*>& stems)
{
    std::vector<std::pair<TStemConstruct*, TStemConstruct*>> merged;
    for (const TLinkedStemChain& chain : PairLinkedHeads(stems))
    {
        TStemConstruct* first = chain.stem;
        TStemConstruct* second = first ? first->nextLinked : nullptr;
        if (chain.type != 2 || !second) continue;
        // Only the first stem's role is tested: twins are sought on stems of differing roles, so
        // the second is taken as the other side.
        TStemConstruct* a = first->role == kStemHeadsAtUpperEnd ? first : second;
        TStemConstruct* b = a == first ? second : first;
        MergeLinkedHeads(*a, *b);
        merged.emplace_back(a, b);
    }
    return merged;
}

// Collects the stems, lets LinkStemHeads redistribute their heads, and writes the changed stems
// back to their chord records. It returns true even when no pair was found.
bool TObjectAccumulator::LinkStems()
{
    // The stems of the live chord records, in list order, each with its record.
    std::vector<TStemConstruct*> stems;
    std::vector<THNPStoredRecord<THNPChord>*> records;
    for (auto& r : m_chords.Items())
    {
        // The kind test is what makes the static_cast below valid. Both vectors are filled
        // together, so an index names a stem and its record alike.
        if (!r.IsLive() || !r.construct || r.construct->GetKind() != kConstructStem) continue;
        stems.push_back(static_cast<TStemConstruct*>(r.construct));
        records.push_back(&r);
    }
    auto recordOf = [&](const TStemConstruct* s) -> THNPStoredRecord<THNPChord>* {
        for (size_t i = 0; i < stems.size(); ++i)
            if (stems[i] == s) return records[i];
        return nullptr;
    };
    const auto pairs = LinkStemHeads(stems);
    for (const auto& [a, b] : pairs)
        for (TStemConstruct* s : {a, b})
        {
            THNPStoredRecord<THNPChord>* r = recordOf(s);
            if (!r) continue;
            // The heads are written again from the stem's head vector; its tail entries stay as
            // they were, its tail list being unchanged. The first chord of a beam group keeps the
            // group's stem count.
            THNPChord& chord = r->block;
            chord.headCount = 0;
            WriteHeads(s, *r);
            if (!s->IsBeamed()) chord.stemCount = 1;
            s->SetAccumulated(true, true);
        }
    // Comes after the loop because the records vector holds addresses into the chord list, which
    // must stay put until the last record is written.
    RemoveFlaggedChords();
    return true;
}
