// Accidentals to their notes: the nearer head unless a stem group stands between, two flats before
// one head become a double flat, a head one step away when none is on the accidental's position,
// nothing at the minimum distance.
#include "EngineFixture.h"

#include "engine/AccidentalAttachment.h"

namespace {

constexpr int32_t kStave = 20, kHeight = 400;

struct Parse
{
    std::unique_ptr<TRegionMap> map = BlankMap(400, kHeight);
    std::unique_ptr<TParseDispatcher> dispatcher = std::make_unique<TParseDispatcher>(map.get(), kStave, true);
    std::vector<std::unique_ptr<THeadConstruct>> heads;
    std::vector<std::unique_ptr<TAccidentalConstruct>> accidentals;
    TAccidentalAttachment attach;

    Parse() { attach.bitmapHeight = kHeight; }
    // A stem group with one head at (x, 200) on the position; its output rectangle round the head.
    void Head(int32_t x, uint16_t position)
    {
        heads.push_back(std::make_unique<THeadConstruct>(nullptr, TSPoint{x, 200}, position));
        TLinkedStemGroup g;
        g.heads = {heads.back().get()};
        g.headCount = 1;
        g.notes.resize(1);
        const int32_t flipped = kHeight - 1 - 200;
        g.outputRect.Set(flipped - 10, x - 8, flipped + 10, x + 8);
        attach.groups.push_back(g);
    }
    // A stem group between, with no head on any position used here.
    void Blocker(int32_t x)
    {
        Head(x, 99);
    }
    TAccidentalConstruct* Accidental(int32_t x, uint16_t position, uint8_t kind = 1)
    {
        accidentals.push_back(std::make_unique<TAccidentalConstruct>(nullptr, TSPoint{x, 200}, position, kind, 0));
        accidentals.back()->SetAccumulated(true, true);
        attach.accidentals.push_back(accidentals.back().get());
        return accidentals.back().get();
    }
    const TAccidentalConstruct* On(size_t group) const { return attach.groups[group].notes[0].accidental; }
};

} // namespace

using AccidentalAttachment = HandwritingEngineTest;

TEST_F(AccidentalAttachment, NearestHeadOnThePosition)
{
    {
        Parse p;
        p.Head(100, 4);
        p.Head(200, 4);
        TAccidentalConstruct* sharp = p.Accidental(80, 4);
        EXPECT_TRUE(p.attach.AttachAccidentals());
        EXPECT_EQ(p.On(0), sharp);
        EXPECT_EQ(p.On(1), nullptr);
        EXPECT_EQ(p.attach.groups[0].notes[0].accidentalY, kHeight - 1 - 200);
    }
    {
        // A stem group between the accidental and the heads: no head on its position takes it.
        Parse p;
        p.Head(150, 4);
        p.Blocker(80);
        p.Accidental(20, 4);
        p.attach.AttachAccidentals();
        EXPECT_EQ(p.On(0), nullptr);
    }
    {
        // A group that only reaches the accidental's row with its edge does not stand between.
        for (int32_t edge : {-10, 10})
        {
            Parse p;
            p.Head(150, 4);
            p.Blocker(80);
            const int32_t flipped = kHeight - 1 - 200;
            TSRect& r = p.attach.groups.back().outputRect;
            edge < 0 ? r.Set(flipped, r.top, flipped + 20, r.bottom) : r.Set(flipped - 20, r.top, flipped, r.bottom);
            TAccidentalConstruct* a = p.Accidental(20, 4);
            p.attach.AttachAccidentals();
            EXPECT_EQ(p.On(0), a) << "edge " << edge;
        }
    }
    {
        // At the minimum distance exactly (15 % of the stave to the left): not attached.
        Parse p;
        p.Head(100 - kStave * 15 / 100, 4);
        p.Head(300, 6);
        p.Accidental(100, 4);
        p.attach.AttachAccidentals();
        EXPECT_EQ(p.On(0), nullptr);
        Parse q;
        q.Head(101 - kStave * 15 / 100, 4);
        TAccidentalConstruct* a = q.Accidental(100, 4);
        q.attach.AttachAccidentals();
        EXPECT_EQ(q.On(0), a);
    }
}

TEST_F(AccidentalAttachment, FlatPairsAndNeighbouringPositions)
{
    {
        Parse p;
        p.Head(200, 4);
        TAccidentalConstruct* near = p.Accidental(170, 4, TAccidentalConstruct::kFlat);
        TAccidentalConstruct* far = p.Accidental(160, 4, TAccidentalConstruct::kFlat);
        p.attach.AttachAccidentals();
        EXPECT_EQ(p.On(0), near);
        EXPECT_EQ(near->type, TAccidentalConstruct::kDoubleFlat);
        EXPECT_EQ(p.attach.groups[0].notes[0].accidentalKind, TAccidentalConstruct::kDoubleFlat);
        EXPECT_EQ(far->type, TAccidentalConstruct::kFlat);
    }
    {
        // Two flats further apart than 150 % of the stave stay flats; the nearer one is attached.
        Parse p;
        p.Head(200, 4);
        TAccidentalConstruct* near = p.Accidental(170, 4, TAccidentalConstruct::kFlat);
        p.Accidental(130, 4, TAccidentalConstruct::kFlat);
        p.attach.AttachAccidentals();
        EXPECT_EQ(p.On(0), near);
        EXPECT_EQ(near->type, TAccidentalConstruct::kFlat);
    }
    {
        // No head on the accidental's position: one a step away within reach (half a head and an
        // accidental), more than half a stave to the right.
        Parse p;
        p.Head(115, 4);
        TAccidentalConstruct* a = p.Accidental(100, 5);
        p.attach.AttachAccidentals();
        EXPECT_EQ(p.On(0), a);
        Parse far;
        far.Head(140, 4);
        far.Accidental(100, 5);
        far.attach.AttachAccidentals();
        EXPECT_EQ(far.On(0), nullptr);
    }
    {
        // A second accidental, no pair, further from the head than the attached one: it falls back
        // to a head one step away.
        Parse p;
        p.Head(200, 4);
        p.Head(150, 3);
        TAccidentalConstruct* first = p.Accidental(180, 4);
        TAccidentalConstruct* second = p.Accidental(130, 4);
        p.attach.AttachAccidentals();
        EXPECT_EQ(p.On(0), first);
        EXPECT_EQ(p.On(1), second);
    }
}
