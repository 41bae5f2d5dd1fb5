// The engine's results matched to the strokes of a bar drawn by a small seeded generator, with a
// fake facade serving the records and a label bitmap painted from the strokes; then the tally that
// reads the items back as records.
#include "handwriting/engine/EngineFacade.h"
#include "handwriting/engine/ResultRecords.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkTally.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InterpPayloads.h"

#include "InkTestSupport.h"
#include "../../reading/StaveRecordTables.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

// The interpretation's readers of handwriting results (reading/interpretation/HandwritingRecords.h),
// declared here: that header's record names clash with a helper of the engine tests in this unit.
bool AddHandwrittenNoteCandidates(const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
                                  int32_t* countInOut, int32_t staffNumber, int32_t n);
// A change of parameter types in the header must be repeated here. The compiler can't compare the
// two, so a mismatch shows only when the unit is linked.
bool AddHandwrittenRests(const TStaveRecord* staves, int32_t bar, int32_t n, TRecognisedSymbol* symbols,
                         int32_t* countInOut, int32_t staffNumber, int32_t stave);
// Reads rests as well as the other symbols: the tally test below gets both its clef and its rest
// from one call. The count is read and written, so a caller who wants a fresh list sets it to zero
// first.
bool AddHandwrittenSymbols(const TStaveRecord* staves, int32_t count, TRecognisedSymbol* symbols,
                           int32_t* countInOut, int32_t staffNumber, int32_t n);
void ResetHandwritingTallies();

namespace {

// What the engine would report, one list per staff, so only staves 0 and 1 exist here. Chords are
// held by pointer because Chord() hands out references that tests go on editing. Those references
// must stay good when the list grows.
struct FakeFacade {
    std::vector<std::unique_ptr<THNPChord>> chords[2];
    std::vector<THNPRest> rests[2];
    std::vector<THNPKeySig> keys[2];
    std::vector<THNPClef> clefs[2];
};
// The engine hooks below capture nothing, so they reach the records through this one static
// object. It outlives each fixture, which is why SetUp and TearDown both empty it.
FakeFacade& Fake()
{
    static FakeFacade fake;
    return fake;
}

// Copies record n byte for byte, as the facade's untyped out pointer demands, so T must be a plain
// record without owned memory. An index below zero or past the end gives false and leaves out
// untouched.
template <class T> bool Serve(const std::vector<T>& list, int16_t n, void* out)
{
    if (n < 0 || n >= int16_t(list.size()))
        return false;
    std::memcpy(out, &list[size_t(n)], sizeof(T));
    return true;
}

// Bounds for everything drawn with Paint, which does no clipping: x must stay below 1400, and a
// stroke's bottom must be at most 498, because one row below the ink is painted too.
constexpr int32_t kMapWidth = 1400, kMapRows = 500;

class Interpretation : public InkTest
{
protected:
    // One label per pixel, row after row. Pixels outside every painted stroke keep the background
    // value 0xFFFF.
    std::vector<uint32_t> labels = std::vector<uint32_t>(size_t(kMapWidth) * kMapRows, 0xFFFFu);
    CInkBar* bar = nullptr;

    // The hooks are installed after resetInterpretation, and the bar is taken only after MakeParts
    // has built the track. The recognition's row width must equal kMapWidth, or the matcher would
    // read the label bitmap with a different row length than Paint wrote it with.
    void SetUp() override
    {
        InkTest::SetUp();
        Fake() = FakeFacade{};
        resetInterpretation();
        // Fills only the four kinds the fake can serve; the rest stay zero. The staff is used as
        // an index unchecked, so a query that reaches the fake must name staff 0 or 1.
        InterpretationEngine().symbolCounts = [](int16_t s, THNPSymbolCounts* out) {
            *out = THNPSymbolCounts{};
            const FakeFacade& f = Fake();
            out->counts[kHNPChords] = int32_t(f.chords[s].size());
            out->counts[kHNPRests] = int32_t(f.rests[s].size());
            out->counts[kHNPKeySigs] = int32_t(f.keys[s].size());
            out->counts[kHNPClefs] = int32_t(f.clefs[s].size());
            return true;
        };
        // Chords can't go through Serve: their list holds pointers, and copying an element would
        // hand out the pointer instead of the record. Kinds the fake doesn't hold are answered
        // with false.
        InterpretationEngine().result = [](int32_t kind, int16_t s, int16_t n, void* out) {
            const FakeFacade& f = Fake();
            switch (kind) {
            case kHNPChords:
                if (n < 0 || n >= int16_t(f.chords[s].size()))
                    return false;
                std::memcpy(out, f.chords[s][size_t(n)].get(), sizeof(THNPChord));
                return true;
            case kHNPRests: return Serve(f.rests[s], n, out);
            case kHNPKeySigs: return Serve(f.keys[s], n, out);
            case kHNPClefs: return Serve(f.clefs[s], n, out);
            default: return false;
            }
        };
        MakeParts(1, 2);
        bar = TrackModel.tracks[0].currentBar;
        CurrentRecognition().bar = bar;
        CurrentRecognition().rowWidth = kMapWidth;
        CurrentRecognition().rows = kMapRows;
    }
    // The tally, the hooks and the fake's records are shared by the whole test program, so they
    // are cleared here before the base fixture takes its own state down.
    void TearDown() override
    {
        releaseBarSymbolTally();
        resetInterpretation();
        ResetHandwritingTallies();
        Fake() = FakeFacade{};
        InkTest::TearDown();
    }

    // A stroke along the points whose pixels (its bounds, pen lift to lift) carry the label.
    CInkStroke* Draw(std::initializer_list<InkPoint> points, uint32_t label)
    {
        // The label is the caller's choice here. A later Repaint replaces it with the one LabelOf
        // derives from the stroke's id.
        CInkStroke* s = AddStroke(bar, points);
        Paint(s, label);
        return s;
    }
    // Gives the stroke a solid mask over its bounds and writes its label into the bitmap. The
    // bounds include their last row and column, while the mask's rectangle ends one past them. A
    // stroke from (178,170) to (198,182) gets 21 columns, 13 rows and an ink total of 273.
    void Paint(CInkStroke* s, uint32_t label)
    {
        const InkRect b = strokeBoundsOf(s);
        freeStrokeInkMask(s);
        s->inkMask.rect = InkRect{b.top, b.left, b.bottom + 1, b.right + 1};
        const int32_t w = b.right + 1 - b.left, h = b.bottom + 1 - b.top;
        // Rows are rounded up to whole bytes: 21 columns need 3 bytes. The fill below sets the
        // spare bits at the row's end too, so readers must go by the rectangle's width.
        s->inkMask.rowBytes = (w + 7) / 8;
        s->inkMask.bits = static_cast<uint8_t*>(std::malloc(size_t(s->inkMask.rowBytes) * h));
        std::memset(s->inkMask.bits, 0xFF, size_t(s->inkMask.rowBytes) * h);
        s->inkTotal = uint32_t(w * h);
        // Rows from the top to one past the bottom: the label bitmap has a row above the ink's.
        for (int32_t y = b.top; y <= b.bottom + 1; ++y)
            for (int32_t x = b.left; x <= b.right; ++x)
                labels[size_t(y) * kMapWidth + x] = label;
    }
    // Renews the mask, ink total and labels of each stroke. Where bounds overlap, the stroke later
    // in the bar takes the pixels. Tests call it before a second Match so that both runs start
    // from the same ink.
    void Repaint()
    {
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            Paint(s, LabelOf(s));
    }
    // The painted bitmap and the fake records must agree on this formula, since it ties a record
    // to its pixels. Stroke 3, for example, is painted with 12 and reported with label 12.
    static uint32_t LabelOf(const CInkStroke* s) { return uint32_t(s->id) * 4; }
    // The stroke from (178,170) to (198,182) gives 170, 178, 183, 199.
    static void Box(const CInkStroke* s, int32_t out[4])
    {
        const InkRect b = strokeBoundsOf(s);
        // The engine's output form: top, left, bottom, right.
        out[0] = b.top, out[1] = b.left, out[2] = b.bottom + 1, out[3] = b.right + 1;
    }
    // Relies on the sizes SetUp put in the current recognition, as the pointer alone says nothing
    // about the bitmap's extent.
    void Match() { matchResultsToStrokes(labels.data()); }

    // A chord reported by the engine: stem stroke, head strokes, and its duration.
    THNPChord& Chord(int32_t staff, const CInkStroke* stem, std::initializer_list<const CInkStroke*> heads,
                     uint8_t duration = 5, uint8_t headBit = 0)
    {
        // Without a stem the record names episode 999 and keeps an empty rectangle, which stands
        // for a stem the bar doesn't have. The heads are still filled in properly.
        auto c = std::make_unique<THNPChord>();
        std::memset(c.get(), 0, sizeof(THNPChord));
        c->episode = stem ? stem->id : 999;
        c->label = stem ? int32_t(LabelOf(stem)) : 4;
        if (stem)
            Box(stem, c->rect);
        c->duration = duration;
        c->headBit = headBit;
        c->notNoteStem = 1;
        c->withdrawn = 2;
        for (const CInkStroke* h : heads) {
            THNPHeadEntry& e = c->heads[c->headCount++];
            e.episode = h->id;
            e.label = int32_t(LabelOf(h));
            e.position = 32;
            Box(h, e.rect);
        }
        // The local pointer is empty after the move, so the reference has to come from the list.
        Fake().chords[staff].push_back(std::move(c));
        return *Fake().chords[staff].back();
    }

    // Every item of the bar as (stroke id, slot, kind, id, parent id).
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>> Items() const
    {
        // Rows follow the bar's stroke order and then the slots, so comparing two lists also
        // catches an item that changed its slot. Rectangles, coverage and payloads are not part of
        // the comparison.
        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>> all;
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            for (int32_t i = 0; i < s->itemCount; ++i)
                all.emplace_back(s->id, i, s->items[i]->kind, s->items[i]->id, s->items[i]->parentId);
        return all;
    }
};

} // namespace

// The seeded generator and the facade's records for it.
// A bar of a chord (stem, two heads, an accidental and a dot on the lower head), a rest and a key
// signature of three accidentals, placed with jitter from the seed.
struct SeededBar {
    // The key strokes are in drawing order: key[0] is the rightmost and key[2] the leftmost.
    CInkStroke *stem, *upper, *lower, *accidental, *dot, *rest;
    CInkStroke* key[3];
};

class SeededInterpretation : public Interpretation
{
protected:
    // The same seed gives the same bar on every platform: the output of mt19937 is fixed by the
    // standard, and the range is cut with a plain remainder instead of a library distribution,
    // whose results may differ. The order of the j() calls is part of this, so a new call in the
    // middle changes every later position.
    SeededBar Generate(uint32_t seed)
    {
        std::mt19937 rng(seed);
        auto j = [&](int32_t range) { return int32_t(rng() % uint32_t(range)); };
        SeededBar b{};
        const int32_t x = 400 + j(40), y = 120 + j(20);
        b.stem = AddStroke(bar, {{x, y}, {x + 1, y + 90}});
        b.upper = AddStroke(bar, {{x - 24, y + 60 + j(4)}, {x - 2, y + 70}});
        b.lower = AddStroke(bar, {{x - 24, y + 80 + j(4)}, {x - 2, y + 92}});
        b.accidental = AddStroke(bar, {{x - 60, y + 74}, {x - 44, y + 100}});
        b.dot = AddStroke(bar, {{x + 10, y + 84}, {x + 14, y + 88}});
        // Each end has its own jitter, so the second point may lie left of the first, as with x +
        // 149 against x + 140.
        b.rest = AddStroke(bar, {{x + 120 + j(30), y + 30}, {x + 140 + j(30), y + 80}});
        // Drawn right to left, so that the engine's order is not the order along the staff.
        for (int32_t k = 0; k < 3; ++k) {
            // Starts fall in 260-269, 220-229 and 180-189. Each stroke is 14 wide, so no jitter
            // can make two of them overlap or swap places.
            const int32_t kx = 260 - 40 * k + j(10);
            b.key[k] = AddStroke(bar, {{kx, y + 20 + 10 * k}, {kx + 14, y + 60 + 10 * k}});
        }
        // AddStroke leaves the strokes without masks, so all of them are painted at once here,
        // with the labels the records below refer to.
        Repaint();
        THNPChord& c = Chord(0, b.stem, {b.upper, b.lower});
        // The accidental and the dot hang on the second head of the record, the lower one.
        // ChordPartsLinkToTheirOwners depends on that choice.
        THNPHeadEntry& lower = c.heads[1];
        lower.accidental.code = 3;
        lower.accidental.episode = b.accidental->id;
        lower.accidental.label = int32_t(LabelOf(b.accidental));
        Box(b.accidental, lower.accidental.rect);
        lower.dotCount = 1;
        lower.dots[0].episode = b.dot->id;
        lower.dots[0].label = int32_t(LabelOf(b.dot));
        Box(b.dot, lower.dots[0].rect);
        THNPRest r{};
        r.episode = b.rest->id;
        r.label = int32_t(LabelOf(b.rest));
        r.restClass = 1;
        r.durationIndex = 3;
        Box(b.rest, r.rect);
        Fake().rests[0].push_back(r);
        // The parts are stored in drawing order with rising staff steps, 30 for the rightmost up
        // to 32 for the leftmost. Read from left to right they must therefore come out as 32, 31,
        // 30, which shows that the matcher has sorted them.
        THNPKeySig k{};
        k.type = 0;
        for (int32_t i = 0; i < 3; ++i) {
            k.parts[i].episode = b.key[i]->id;
            k.parts[i].label = int32_t(LabelOf(b.key[i]));
            k.parts[i].staffStep = uint8_t(30 + i);
            Box(b.key[i], k.parts[i].rect);
        }
        k.tail.count = 3;
        Fake().keys[0].push_back(k);
        return b;
    }
    void RepaintMasks() { Repaint(); }
};

// The second Match meets strokes that already hold their items. It has to find and keep these: an
// appended duplicate would lengthen the list, and a fresh id would change a row.
TEST_F(SeededInterpretation, ASecondRunKeepsEverySlotAndId)
{
    for (uint32_t seed : {1u, 7u, 42u}) {
        SCOPED_TRACE(seed);
        // Strokes and records are dropped together. Records kept from the previous seed would
        // still name its strokes and add a second chord, rest and key signature to the bar.
        clearBarStrokes(bar);
        Fake() = FakeFacade{};
        Generate(seed);
        Match();
        const auto first = Items();
        ASSERT_EQ(first.size(), 9u);   // stem, two heads, accidental, dot, rest, three key accidentals
        RepaintMasks();
        Match();
        EXPECT_EQ(Items(), first);
    }
}

// Ownership is a chain: the accidental and the dot name the lower head as parent, and both heads
// name the stem.
TEST_F(SeededInterpretation, ChordPartsLinkToTheirOwners)
{
    const SeededBar b = Generate(3);
    Match();
    const CInterpItem* stem = b.stem->items[0];
    ASSERT_EQ(stem->kind, ItemStem);
    EXPECT_EQ(b.upper->items[0]->parentId, stem->id);
    EXPECT_EQ(b.lower->items[0]->parentId, stem->id);
    EXPECT_EQ(b.accidental->items[0]->kind, ItemAccidental);
    EXPECT_EQ(b.accidental->items[0]->parentId, b.lower->items[0]->id);
    EXPECT_EQ(b.dot->items[0]->parentId, b.lower->items[0]->id);
    EXPECT_EQ(b.rest->items[0]->kind, ItemRest);
    EXPECT_EQ(static_cast<const RestPayload*>(b.rest->items[0]->payload)->value, 3);
    // Comparing the two masked bits with one of them checks both at once: the stroke counts as
    // recognised, and no request to recognise it again is left over.
    for (CInkStroke* s = bar->firstStroke; s; s = s->next)
        EXPECT_EQ(s->flags & (StrokeRecognised | StrokeRecogniseAgain), StrokeRecognised);
}

// The three strokes are one signature, so their items share an id. The low byte of extra tells
// them apart by place from the left, and the bits above it hold the accidental type: type 0 in the
// record gives 1 here.
TEST_F(SeededInterpretation, KeySignatureAccidentalsShareOneIdInStaffOrder)
{
    const SeededBar b = Generate(5);
    Match();
    // key[2] is leftmost, key[0] rightmost.
    const CInkStroke* byX[3] = {b.key[2], b.key[1], b.key[0]};
    const int32_t id = byX[0]->items[0]->id;
    EXPECT_NE(id, 0);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CInterpItem* item = byX[i]->items[0];
        EXPECT_EQ(item->kind, ItemKeyAccidental);
        EXPECT_EQ(item->id, id);
        EXPECT_EQ(item->extra & 0xFF, i);
        EXPECT_EQ(item->extra >> 8, 1);   // the signature's accidental type
        const auto* p = static_cast<const InkKeySigPayload*>(item->payload);
        EXPECT_EQ(p->count, 3);
        EXPECT_EQ(p->accidentals[i].kind, 32 - i);   // the record sorted with its accidentals
    }
    // The counter moved one past the signature's id: nothing later reuses it.
    int32_t uses = 0;
    // Only item ids are counted, not parents. A fourth use would mean that the id had been given
    // to the chord or the rest as well.
    for (const auto& [stroke, slot, kind, itemId, parent] : Items())
        uses += itemId == id;
    EXPECT_EQ(uses, 3);
}

// The head's own entry is correct and its stroke is in the bar, so the missing stem alone makes
// the matcher drop the whole chord.
TEST_F(Interpretation, AChordWhoseStemStrokeIsUnknownAddsNothing)
{
    CInkStroke* head = Draw({{100, 100}, {120, 110}}, 8);
    Chord(0, nullptr, {head});
    Match();
    EXPECT_EQ(head->itemCount, 0);
    EXPECT_TRUE(Items().empty());
}

// The lower of the item's value and the engine's wins. The engine repeats 5 against the 3 set by
// hand, and 3 stays; when it reports 2 against 3, the item takes 2.
TEST_F(Interpretation, AStemCountedByHandKeepsItsValue)
{
    CInkStroke* stem = Draw({{200, 100}, {201, 190}}, 12);
    CInkStroke* head = Draw({{178, 170}, {198, 182}}, 16);
    Chord(0, stem, {head}, 5);
    Match();
    auto* p = static_cast<StemPayload*>(stem->items[0]->payload);
    ASSERT_EQ(p->bytes[0], 5);
    p->bytes[0] = 3;   // two beams counted by hand
    Repaint();
    Match();
    // The payload is fetched again through the stroke, since p was taken before the second Match.
    EXPECT_EQ(static_cast<StemPayload*>(stem->items[0]->payload)->bytes[0], 3);
    // A shorter value reported by the engine still comes through.
    Fake().chords[0][0]->duration = 2;
    Repaint();
    Match();
    EXPECT_EQ(static_cast<StemPayload*>(stem->items[0]->payload)->bytes[0], 2);
}

// The facade has no records, so the items are made by hand and Match has only its clean-up to do.
// The first beam covers x 296-380 and y 104-110 and so crosses the stem at x 300; the other begins
// at x 600, far from any stem, and loses its item.
TEST_F(Interpretation, AnUnreferencedBeamLosesItsItem)
{
    CInkStroke* stem = Draw({{300, 100}, {301, 190}}, 12);
    CInkStroke* reaching = Draw({{296, 104}, {380, 110}}, 16);
    CInkStroke* stray = Draw({{600, 104}, {680, 110}}, 20);
    auto stemItem = newInterpItem();
    stemItem->kind = ItemStem;
    stemItem->id = 1;
    // The kind has to be set before this call, because the item is all it gets to choose the
    // payload by.
    auto* sp = static_cast<StemPayload*>(ensureItemPayload(stemItem));
    sp->rect = strokeBoundsOf(stem);
    sp->bytes[0] = 4;
    appendStrokeItem(stem, stemItem);
    // Puts the stem in the state a finished match leaves a stroke in.
    stem->flags |= StrokeRecognised;
    for (CInkStroke* beam : {reaching, stray}) {
        auto item = newInterpItem();
        item->kind = ItemBeam;
        item->id = beam == reaching ? 2 : 3;
        appendStrokeItem(beam, item);
    }
    Match();
    ASSERT_EQ(reaching->itemCount, 1);
    EXPECT_EQ(reaching->items[0]->kind, ItemBeam);
    EXPECT_EQ(stray->itemCount, 0);
}

// With no pixels under the label, the box comes from the record's rectangle, cut to the stroke.
// The left edge moves from 170 to the stroke's 178, the right edge stays at 190, and the bottom
// becomes the stroke's last row, 182, instead of the record's 183.
TEST_F(Interpretation, ALabelLessResultTakesTheRawRectangle)
{
    CInkStroke* stem = Draw({{200, 100}, {201, 190}}, 12);
    CInkStroke* head = Draw({{178, 170}, {198, 182}}, 16);
    THNPChord& c = Chord(0, stem, {head});
    c.heads[0].label = 40;   // a label no pixel carries
    // The raw rectangle reaches beyond the stroke: the item's box is clipped to it.
    c.heads[0].rect[1] = 170, c.heads[0].rect[3] = 190;
    Match();
    const CInterpItem* item = head->items[0];
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->rect, (InkRect{170, 178, 182, 190}));
    // Columns 178-189 of the 13 mask rows.
    EXPECT_EQ(item->coverage, 12u * 13u);
}

// Fills every slot with coverages from 100 upwards, except slot 9, which gets 100 - 50 = 50. The
// new item must take exactly that slot, and the count must stay at its maximum. The returned value
// is the slot used.
TEST_F(Interpretation, ASeventeenthItemReplacesTheLeastCovering)
{
    CInkStroke* s = Draw({{100, 100}, {140, 140}}, 8);
    for (int32_t i = 0; i < kMaxStrokeItems; ++i) {
        CInterpItem* item = newInterpItem();
        item->kind = 50;
        item->coverage = uint32_t(100 + (i == 9 ? -50 : i));
        appendStrokeItem(s, item);
    }
    CInterpItem* extra = newInterpItem();
    extra->kind = 51;
    EXPECT_EQ(appendStrokeItem(s, extra), 9);
    EXPECT_EQ(s->itemCount, kMaxStrokeItems);
    EXPECT_EQ(s->items[9], extra);
}

// ---- The tally -----------------------------------------------------------------------------------

namespace {

// Puts a handmade item on a stroke, as if a match had left it there, so the tally can be tested
// without the matcher. The payload depends on the kind and may be absent, hence the null check.
// The returned item lets a test link children to its id or change its payload.
CInterpItem* Give(CInkStroke* s, uint8_t kind, int32_t id, int32_t parent, uint8_t first = 0)
{
    CInterpItem* item = newInterpItem();
    item->kind = kind;
    item->id = id;
    item->parentId = parent;
    item->rect = strokeBoundsOf(s);
    if (uint8_t* p = static_cast<uint8_t*>(ensureItemPayload(item))) {
        // Written before the rectangle, so that where a payload has both in the same place the
        // rectangle stands.
        p[0] = first;
        // Every payload but the dot's carries its rectangle after its bytes.
        if (kind == ItemDot)
            static_cast<DotPayload*>(item->payload)->rect = item->rect;
        else if (kind == ItemStem)
            static_cast<StemPayload*>(item->payload)->rect = item->rect;
        else if (isNoteItemKind(kind))
            static_cast<HeadPayload*>(item->payload)->rect = item->rect;
        else if (isRestItemKind(kind))
            static_cast<RestPayload*>(item->payload)->rect = item->rect;
        else if (item->payloadSize == sizeof(MarkPayload))
            static_cast<MarkPayload*>(item->payload)->rect = item->rect;
    }
    appendStrokeItem(s, item);
    return item;
}

} // namespace

// Each limit is passed on purpose: 300 stems give 256 chords, 40 heads on one stem give 32, and 5
// dots on one head give 3. What exceeds a limit is left out without failing the tally.
TEST_F(Interpretation, TallyKeepsItsLimits)
{
    // 300 stems, each its own chord: the first 256 met from the last stroke back.
    for (int32_t i = 0; i < 300; ++i)
        Give(AddStroke(bar, {{10 + 3 * i, 100}, {10 + 3 * i, 190}}), ItemStem, 1 + i, 0, 5);
    // Taken before any head is added, so this is the last of the stems. Strokes are read from the
    // end, which makes it chord 0, the one queried below.
    CInkStroke* stem = bar->EndStroke;
    const int32_t stemId = stem->items[0]->id;
    for (int32_t h = 0; h < 40; ++h) {
        CInterpItem* head = Give(AddStroke(bar, {{900, 10 + 5 * h}, {910, 14 + 5 * h}}), ItemHeadFilled, 400 + h, stemId);
        if (h == 39)
            for (int32_t d = 0; d < 5; ++d)
                Give(AddStroke(bar, {{920 + 4 * d, 10}, {922 + 4 * d, 12}}), ItemDot, 500 + d, head->id);
    }
    // The third argument makes the tally answer the queries; the fourth, false here, would ask for
    // the records in the engine's form.
    buildBarSymbolTally(bar, 0, true, false);
    THNPSymbolCounts counts;
    ASSERT_TRUE(getBarSymbolCounts(-1, 0, &counts));
    EXPECT_EQ(counts.counts[kHNPChords], 256);
    auto chord = std::make_unique<THNPChord>();
    ASSERT_TRUE(getBarResult(kHNPChords, -1, 0, 0, chord.get()));
    EXPECT_EQ(chord->headCount, 32);
    EXPECT_EQ(chord->dotCount, 3);
    EXPECT_EQ(chord->heads[0].dotCount, 3);   // the first head met is the last drawn
    // The last valid index is 255, so 256 has to be refused.
    EXPECT_FALSE(getBarResult(kHNPChords, -1, 0, 256, chord.get()));
}

// Open heads win only when they outnumber the filled ones, and the duration then follows the head:
// 5 for filled, 6 for open. One filled and two open heads turn a 5 into 6; two of each turn a 6
// into 5. A stem without heads counts as filled.
TEST_F(Interpretation, TallyHeadCodeFollowsTheCommonestHead)
{
    struct Case {
        uint8_t filled, open, duration;
        uint8_t code, tallied;
    } cases[] = {
        {2, 2, 6, 0, 5},   // a tie goes to the filled head
        {1, 2, 5, 1, 6},
        {0, 0, 6, 0, 5},
        {3, 0, 5, 0, 5},
        {0, 1, 7, 1, 7},   // a whole note keeps its value and its own head type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.filled) * 10 + c.open);
        clearBarStrokes(bar);
        Give(AddStroke(bar, {{200, 100}, {201, 190}}), ItemStem, 1, 0, c.duration);
        // The stem has id 1, so heads start at 2. The id also sets the height, 120 for head 2 and
        // 130 for head 3, so that no two heads lie on top of each other.
        int32_t id = 2;
        for (int32_t i = 0; i < c.filled; ++i) {
            Give(AddStroke(bar, {{180, 100 + 10 * id}, {198, 108 + 10 * id}}), ItemHeadFilled, id, 1, 0);
            ++id;
        }
        for (int32_t i = 0; i < c.open; ++i) {
            Give(AddStroke(bar, {{180, 100 + 10 * id}, {198, 108 + 10 * id}}), ItemHeadOpen, id, 1, 1);
            ++id;
        }
        buildBarSymbolTally(bar, 0, true, false);
        auto chord = std::make_unique<THNPChord>();
        ASSERT_TRUE(getBarResult(kHNPChords, -1, 0, 0, chord.get()));
        EXPECT_EQ(chord->headBit, c.code);
        EXPECT_EQ(chord->duration, c.tallied);
    }
}

// The tally belongs to one bar and gives the same counts for whatever staff is asked. Staff 5 lies
// outside the fake's two lists, so the active tally has to answer without calling the engine.
TEST_F(Interpretation, TallyCountsIgnoreTheStaffAndHoldNoBarlines)
{
    Give(AddStroke(bar, {{200, 100}, {201, 190}}), ItemStem, 1, 0, 5);
    buildBarSymbolTally(bar, 0, true, false);
    for (int16_t staff : {0, 1, 5}) {
        THNPSymbolCounts counts;
        ASSERT_TRUE(getBarSymbolCounts(-1, staff, &counts));
        EXPECT_EQ(counts.counts[kHNPChords], 1);
    }
    THNPBarline barline{};
    THNPTimeSig time{};
    EXPECT_FALSE(getBarResult(kHNPBarlines, -1, 0, 0, &barline));
    EXPECT_FALSE(getBarResult(kHNPTimeSigs, -1, 0, 0, &time));
    // Inactive, the queries go to the engine (here the fake, which has nothing).
    buildBarSymbolTally(bar, 0, false, false);
    THNPSymbolCounts counts;
    ASSERT_TRUE(getBarSymbolCounts(-1, 0, &counts));
    // The stem is still in the bar; the zero shows that the answer now comes from the fake.
    EXPECT_EQ(counts.counts[kHNPChords], 0);
}

// In this form a record carries the stroke's id as its episode, and coordinates are relative to
// the recognition's origin. With the origin at (100, 50), the head's left edge 178 becomes 78 and
// its top 170 becomes 120.
TEST_F(Interpretation, TallyInEngineFormNamesTheStrokes)
{
    CInkStroke* stem = Draw({{200, 100}, {201, 190}}, 12);
    CInkStroke* head = Draw({{178, 170}, {198, 182}}, 16);
    CInkStroke* unmasked = AddStroke(bar, {{150, 170}, {170, 182}});
    Give(stem, ItemStem, 1, 0, 5);
    Give(head, ItemHeadFilled, 2, 1);
    Give(unmasked, ItemHeadFilled, 3, 1);
    // All three strokes get the flag, so the missing mask is the only reason for the second head
    // to be left out.
    for (CInkStroke* s = bar->firstStroke; s; s = s->next)
        s->flags |= StrokeRecognised;
    CurrentRecognition().originX = 100;
    CurrentRecognition().originY = 50;
    buildBarSymbolTally(bar, 0, true, true);
    auto chord = std::make_unique<THNPChord>();
    ASSERT_TRUE(getBarResult(kHNPChords, -1, 0, 0, chord.get()));
    EXPECT_EQ(chord->episode, stem->id);
    EXPECT_EQ(chord->minusOne, -1);
    ASSERT_EQ(chord->headCount, 1);   // the stroke without mask is not read
    EXPECT_EQ(chord->heads[0].episode, head->id);
    EXPECT_EQ(chord->heads[0].rect[1], 178 - 100);   // left, after the top
    EXPECT_EQ(chord->heads[0].rect[0], 170 - 50);
}

// Follows one bar through the tally into the interpretation's own records. The note, the rest and
// the clef are each identified by their left edge: 180, 300 and 40.
TEST_F(Interpretation, TalliedBarBecomesCandidatesAndSymbols)
{
    installHandwritingTallyHooks();
    CInkStroke* stem = AddStroke(bar, {{200, 100}, {201, 170}});
    CInkStroke* head = AddStroke(bar, {{180, 162}, {198, 176}});
    CInkStroke* rest = AddStroke(bar, {{300, 120}, {316, 160}});
    CInkStroke* clef = AddStroke(bar, {{40, 90}, {70, 200}});
    Give(stem, ItemStem, 1, 0, 5);
    static_cast<StemPayload*>(stem->items[0]->payload)->bytes[1] = 1;
    CInterpItem* h = Give(head, ItemHeadFilled, 2, 1);
    static_cast<HeadPayload*>(h->payload)->bytes[1] = 32;
    CInterpItem* r = Give(rest, 51 + 2, 3, 0);
    static_cast<RestPayload*>(r->payload)->kind = 0;
    static_cast<RestPayload*>(r->payload)->value = 2;
    // A clef reaches the tally through the stroke's symbol and not through an interpretation item,
    // so Give isn't used for it. Symbol and payload are handed over to the stroke; the test
    // doesn't delete them.
    auto* symbol = new CInkSymbol();
    symbol->type = InkSymbolClef;
    auto* clefPayload = new InkClefPayload();
    clefPayload->kind = 1;
    clefPayload->confidence = 90;
    clefPayload->rect = strokeBoundsOf(clef);
    symbol->payload = clefPayload;
    clef->symbol = symbol;
    // Built only after the last payload has been edited, because the readers below work from the
    // tally.
    buildBarSymbolTally(bar, 0, true, false);

    StaveRecordTables tables;
    TStaveRecord staves[1];
    PlaceTestStave(staves[0], 100);
    ASSERT_TRUE(AddHandwrittenNoteCandidates(staves, 1, tables.notes.data(), &tables.noteCount, 0, 0));
    ASSERT_EQ(tables.noteCount, 1);
    // The candidate takes the head's left edge, 180, and not the stem's at 200.
    EXPECT_EQ(tables.notes[0].left, 180);
    EXPECT_EQ(tables.notes[0].headCode, 5);
    EXPECT_EQ(tables.notes[0].stemDown, 0);
    ASSERT_TRUE(AddHandwrittenRests(staves, -1, 0, tables.symbols.data(), &tables.symbolCount, 0, 0));
    ASSERT_EQ(tables.symbolCount, 1);
    EXPECT_EQ(tables.symbols[0].code, 64 + 2);
    EXPECT_EQ(tables.symbols[0].xLeft, 300);
    // The reader appends at the count it is given. Without the reset, the rest from the call
    // before would stay in front and the clef would not be symbol 0.
    tables.symbolCount = 0;
    ASSERT_TRUE(AddHandwrittenSymbols(staves, 1, tables.symbols.data(), &tables.symbolCount, 0, 0));
    ASSERT_EQ(tables.symbolCount, 2);   // the clef, then the rest
    EXPECT_EQ(tables.symbols[0].code, 2);
    EXPECT_EQ(tables.symbols[0].xLeft, 40);
}

// Id 0 means the item has lost its identity, though it still sits on its stroke. The matcher keeps
// the object and its slot but gives it the next unused id: if the head has 2, the stem comes back
// as 3. The head's parent must follow to the new id, or the chord would fall apart.
TEST_F(Interpretation, AFoundItemWithoutIdTakesTheNextIdInItsSlot)
{
    CInkStroke* stem = Draw({{200, 100}, {201, 190}}, 12);
    CInkStroke* head = Draw({{178, 170}, {198, 182}}, 16);
    Chord(0, stem, {head});
    Match();
    const CInterpItem* before = stem->items[0];
    const int32_t headId = head->items[0]->id;
    stem->items[0]->id = 0;   // cut off by the link check
    Repaint();
    Match();
    ASSERT_EQ(stem->itemCount, 1);
    EXPECT_EQ(stem->items[0], before);
    EXPECT_EQ(stem->items[0]->id, headId + 1);
    EXPECT_EQ(head->items[0]->parentId, stem->items[0]->id);
}

// The shared id makes one signature of three items, so the tally must count it once and not per
// stroke. The leftmost accidental is key[2], stored with step 30 + 2 = 32, and the type comes back
// as the 0 that Generate gave it.
TEST_F(SeededInterpretation, AKeySignatureOfThreeStrokesIsTalliedOnce)
{
    Generate(11);
    Match();
    buildBarSymbolTally(bar, 0, true, false);
    THNPSymbolCounts counts;
    ASSERT_TRUE(getBarSymbolCounts(-1, 0, &counts));
    EXPECT_EQ(counts.counts[kHNPKeySigs], 1);
    EXPECT_EQ(counts.counts[kHNPChords], 1);
    EXPECT_EQ(counts.counts[kHNPRests], 1);
    THNPKeySig key{};
    ASSERT_TRUE(getBarResult(kHNPKeySigs, -1, 0, 0, &key));
    EXPECT_EQ(key.tail.count, 3);
    EXPECT_EQ(key.type, 0);
    EXPECT_EQ(key.parts[0].staffStep, 32);   // the leftmost accidental first
}
