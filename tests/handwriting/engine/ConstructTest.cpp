// The construct base: defaults and serials, reinitialising, clamped confidence, parent chains and
// the kinds a region's committed list gives up; the fixed-capacity vector refuses when full.
#include "EngineFixture.h"

#include "engine/Construct.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/LinePrimitives.h"

namespace {

// A construct without a region whose kind is picked per test, so the base class's own behaviour
// can be checked with kinds freely mixed.
struct KindConstruct : TConstruct
{
    uint32_t kind;
    int16_t answer = 0;
    // While false, GetConfidence falls through to the base, so defaults and SetConfidence stay
    // observable; once true, `answer` is returned, even outside the clamped range.
    bool fixed = false;
    KindConstruct(uint32_t k, TConstruct* parent = nullptr) : TConstruct(nullptr, parent), kind(k) {}
    uint32_t GetKind() const override { return kind; }
    int16_t GetConfidence() const override { return fixed ? answer : TConstruct::GetConfidence(); }
};

class ConstructTest : public HandwritingEngineTest
{
protected:
    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        HNPCreate();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: what HNPCreate set up goes before the base fixture is torn
        // down.
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
};

}  // namespace

TEST_F(ConstructTest, DefaultsSerialsAndReinit)
{
    // Declaration order matters: serials are handed out at construction, so a takes 1 and b takes
    // 2.
    KindConstruct a(4), b(16);
    EXPECT_EQ(a.GetConfidence(), 50);
    EXPECT_EQ(a.GetFlags(), 0x40);
    EXPECT_EQ(a.GetStaffId(), -1);
    EXPECT_EQ(a.GetLinkNumber(), -1);
    EXPECT_EQ(a.GetSerial(), 1);
    EXPECT_EQ(b.GetSerial(), a.GetSerial() + 1);
    a.SetMarked(true), a.SetLinkNumber(3), a.SetParent(&b);
    // Reinit draws a fresh serial, 3 here because 1 and 2 are taken, and drops the mark, parent
    // and link number set just above. Confidence becomes the unset value, not the 50 of a newly
    // built construct.
    a.Reinit(nullptr);
    EXPECT_EQ(a.GetConfidence(), TConstruct::kConfidenceUnset);
    EXPECT_EQ(a.GetSerial(), 3);
    EXPECT_EQ(a.GetFlags(), 0x40);
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(a.GetLinkNumber(), -1);
    // Assign keeps the target's confidence and serial.
    b.SetConfidence(77);
    b.Assign(a);
    EXPECT_EQ(b.GetConfidence(), 77);
    EXPECT_EQ(b.GetSerial(), 2);
    // A copy keeps the serial.
    const TConstruct copy(b);
    EXPECT_EQ(copy.GetSerial(), 2);
}

TEST_F(ConstructTest, ClampedConfidence)
{
    const struct
    {
        int16_t answer, clamped;
    } cases[] = {{0x7fff, 100}, {3, 10}, {55, 55}, {-4, 10}, {100, 100}};
    // The clamped range is 10 to 100, both ends included: 3 and -4 rise to 10, 0x7fff drops to
    // 100, and 55 passes unchanged.
    for (const auto& c : cases)
    {
        KindConstruct k(4);
        k.fixed = true, k.answer = c.answer;
        EXPECT_EQ(k.ClampedConfidence(), c.clamped) << c.answer;
    }
}

TEST_F(ConstructTest, AccumulatedOnTheRootOfTheChain)
{
    KindConstruct group(1), stem(4, &group), head(16, &stem);
    // The second argument sends the flag up the parent chain, from head through stem to group,
    // which has no parent. Reading with false looks at the construct's own flag, reading with true
    // asks the root, so only group holds it and head still answers true.
    head.SetAccumulated(true, true);
    EXPECT_TRUE(group.IsAccumulated(false));
    EXPECT_FALSE(stem.IsAccumulated(false));
    EXPECT_FALSE(head.IsAccumulated(false));
    EXPECT_TRUE(head.IsAccumulated(true));
    head.Remove();
    EXPECT_TRUE(head.IsDeleted());
    EXPECT_TRUE(head.IsStandalone());
}

TEST_F(ConstructTest, RemoveKindsTakesTheFirstOfEachKind)
{
    KindConstruct stem1(4), head1(16), stem2(4), head2(16), beam(2);
    const struct
    {
        uint32_t mask;
        int16_t removed;
        // A mask is the sum of the kinds to take: 0x14 is 16 + 4, so stem1 and head1 go and three
        // of five stay. 0x6 is 4 + 2 and takes stem1 and beam. No construct here has kind 8, so
        // that mask removes nothing.
        size_t left;
    } cases[] = {{0x14, 2, 3}, {0x12, 2, 3}, {0x6, 2, 3}, {0, 0, 5}, {0x8, 0, 5}};
    for (const auto& c : cases)
    {
        // Refilled for each case, since RemoveKinds shrinks the list.
        TConstructInfoVector v;
        for (TConstruct* k : {(TConstruct*)&stem1, (TConstruct*)&head1, (TConstruct*)&stem2, (TConstruct*)&head2,
                              (TConstruct*)&beam})
            v.Add(k);
        EXPECT_EQ(v.RemoveKinds(c.mask), c.removed) << c.mask;
        EXPECT_EQ(v.size(), c.left) << c.mask;
        // 0x12 is beam and head: both stems stay.
        if (c.mask == 0x12)
        {
            EXPECT_EQ(v.FindKind(4), &stem1);
        }
    }
    TConstructInfoVector v;
    v.Add(&stem1), v.Add(&stem2);
    // Only stem1, the first of its kind, goes, so the lookup now reaches stem2.
    v.RemoveKinds(4);
    EXPECT_EQ(v.FindKind(4), &stem2);
}

TEST_F(ConstructTest, AFullVectorRefusesAndNeverMoves)
{
    TConstructVector<KindConstruct> v(3);
    KindConstruct* first = v.Add(4u);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(v.Add(4u), nullptr);
    EXPECT_NE(v.Add(4u), nullptr);
    EXPECT_EQ(v.Add(4u), nullptr);
    // The first element keeps its address after later and refused adds, so pointers returned by
    // Add stay usable.
    EXPECT_EQ(&v[0], first);
    EXPECT_EQ(v.capacity(), 3u);
}

TEST_F(ConstructTest, BackgroundPairsInAColumn)
{
    // Column 1, map rows from the bottom: ink at 0, 3, 5, 6 and 9; background pairs at 1-2 and 7-8.
    LabelledPicture picture({".#.", "...", "...", ".#.", ".#.", "...", ".#.", "...", "...", ".#."});
    KindConstruct c(4);
    c.Reinit(picture.region.get());
    const struct
    {
        int32_t row, farRow;
        bool found;
        // The row is passed by reference and changes even when no pair is found. From 0 to 9 the
        // pair at 7-8 is met first from the far end, giving 8; from 9 to 0 it is the pair at 1-2,
        // giving 1. Equal rows step downwards, so 5 becomes 4.
        int32_t rowAfter;
    } cases[] = {
        {0, 9, true, 8},   // upwards, searched from the far end
        {3, 6, false, 4},  // no pair between: the row keeps its one step
        {9, 0, true, 1},   // downwards
        {5, 5, false, 4},  // at the far row already
        {6, 3, false, 5},
    };
    for (const auto& k : cases)
    {
        int32_t row = k.row;
        EXPECT_EQ(c.FindBackgroundPair(1, k.farRow, row), k.found) << k.row << " to " << k.farRow;
        EXPECT_EQ(row, k.rowAfter) << k.row << " to " << k.farRow;
    }
}

TEST_F(ConstructTest, CommitUncommitAndClaim)
{
    LabelledPicture picture({"##", "##"});
    TContiguousRegion& region = *picture.region;
    KindConstruct stem(4), head(16), beam(2);
    for (KindConstruct* k : {&stem, &head, &beam}) k->Reinit(&region);
    // Each commit takes over ownership, so the last one, beam, is the owner. Committing with a
    // null region still sets the owner of beam's own region but adds no list entry, hence two
    // entries for three commits.
    stem.Commit(&region), head.Commit(&region), beam.Commit(nullptr);
    EXPECT_EQ(region.GetOwner(), &beam);
    EXPECT_EQ(region.GetConstructInfos().size(), 2u);
    // Stem and head (0x14) go, the owner stays: a beam is no kind of the mask.
    head.Uncommit(0x14);
    EXPECT_TRUE(region.GetConstructInfos().empty());
    EXPECT_EQ(region.GetOwner(), &beam);
    stem.Commit(&region), head.Commit(&region);
    // Only the stem matches the mask. Head committed last, so it is the owner and remains so.
    head.Uncommit(0x4);
    EXPECT_EQ(region.GetConstructInfos(), std::vector<TConstruct*>{&head});
    EXPECT_EQ(region.GetOwner(), &head);
    // The call works on the region, not on the caller: beam is not listed, yet head (16, or 0x10)
    // is removed and loses ownership.
    beam.Uncommit(0x10);
    EXPECT_TRUE(region.GetConstructInfos().empty());
    EXPECT_EQ(region.GetOwner(), nullptr);
    stem.Commit(&region);
    // A zero mask here clears the whole list and the owner, whereas RemoveKinds with zero removes
    // nothing.
    head.Uncommit(0);
    EXPECT_TRUE(region.GetConstructInfos().empty());
    EXPECT_EQ(region.GetOwner(), nullptr);
    // A region is claimed only while the stage's search code owns regions (bit 1).
    picture.dispatcher->SetPrimitiveFilter(8);
    TConstruct::ClaimRegion(&region, &stem);
    EXPECT_EQ(region.GetOwner(), nullptr);
    // 10 is 8 + 2, so bit 1 is now set and the same claim that was ignored under 8 takes effect.
    picture.dispatcher->SetPrimitiveFilter(10);
    TConstruct::ClaimRegion(&region, &stem);
    EXPECT_EQ(region.GetOwner(), &stem);
}

TEST_F(ConstructTest, HeadsOnStemsAndAccidentalCodes)
{
    TStemConstruct up(nullptr, nullptr), down(nullptr, nullptr);
    up.role = kStemHeadsAtUpperEnd, down.role = kStemHeadsAtLowerEnd;
    // A head is found through the role of its parent stem; `loose` has no parent and is not
    // returned even for kStemless.
    THeadConstruct loose(nullptr, nullptr), onUp(nullptr, &up), onDown(nullptr, &down);
    TAccidentalConstruct flat1(nullptr, nullptr), flat2(nullptr, nullptr), sharp(nullptr, nullptr);
    flat1.type = flat2.type = TAccidentalConstruct::kFlat, sharp.type = 2;
    TConstructInfoVector v;
    for (TConstruct* c : std::initializer_list<TConstruct*>{&loose, &onUp, &flat1, &onDown, &flat2, &sharp}) v.Add(c);
    EXPECT_EQ(v.FindHeadOnStem(kStemHeadsAtLowerEnd), &onDown);
    EXPECT_EQ(v.FindHeadOnStem(kStemHeadsAtUpperEnd), &onUp);
    EXPECT_EQ(v.FindHeadOnStem(kStemless), nullptr);
    // Two flats: which one is meant is unknown, nothing changes.
    EXPECT_FALSE(v.RecodeAccidental(TAccidentalConstruct::kFlat, 1));
    EXPECT_EQ(flat1.type, TAccidentalConstruct::kFlat);
    EXPECT_EQ(flat2.type, TAccidentalConstruct::kFlat);
    // Just one accidental has code 2, so the choice is clear and it is recoded to 4.
    EXPECT_TRUE(v.RecodeAccidental(2, 4));
    EXPECT_EQ(sharp.type, 4);
    EXPECT_FALSE(v.RecodeAccidental(5, 1));
}

TEST_F(ConstructTest, BaseAnswersWithoutALine)
{
    LabelledPicture picture({"##..", "##..", "....", "...."});
    KindConstruct c(4);
    c.Reinit(picture.region.get());
    EXPECT_EQ(c.GetMainLinePrimitive(), nullptr);
    EXPECT_EQ(c.PickNearer(&c, &c), nullptr);
    EXPECT_TRUE(c.IsValid());
    EXPECT_EQ(c.GetLineLength(), 0);
    // The construct's bounds are its region's whole rectangle: all of the region's pixels.
    EXPECT_EQ(c.CoveragePercent(picture.region.get()), 100);
    TSRect out{};
    EXPECT_FALSE(c.GetOutputRect(out));
    EXPECT_EQ(c.GetEpisodeIndex(nullptr), -1);  // scanned input
}

TEST_F(ConstructTest, LinesInARectangleOfAboutTheLength)
{
    LabelledPicture picture({"....", "...."});
    // Length 10: lines strictly between 5 and 20 count, the flat ones each, the steep ones as a
    // tally.
    TLinePrimitive flat1(TSPoint{0, 5}, TSPoint{10, 5}, picture.region.get(), nullptr);
    TLinePrimitive flat2(TSPoint{0, 8}, TSPoint{9, 8}, picture.region.get(), nullptr);
    TLinePrimitive steep(TSPoint{20, 0}, TSPoint{20, 12}, picture.region.get(), nullptr);
    TLinePrimitive tooLong(TSPoint{0, 12}, TSPoint{40, 12}, picture.region.get(), nullptr);
    TLinePrimitive tooShort(TSPoint{0, 14}, TSPoint{4, 14}, picture.region.get(), nullptr);
    // Its length of 10 would qualify, but it starts at x 100, beyond the rectangle's right edge of
    // 50.
    TLinePrimitive outside(TSPoint{100, 14}, TSPoint{110, 14}, picture.region.get(), nullptr);
    for (TLinePrimitive* l : {&flat1, &flat2, &steep, &tooLong, &tooShort, &outside}) picture.dispatcher->AddLinePrimitive(l);
    KindConstruct c(4);
    int16_t tally = -1;
    // The result includes the steep line: two flat ones plus one make 3, and the tally reports the
    // steep share separately.
    EXPECT_EQ(c.CountLinesInRect(TSRect{0, 0, 50, 50}, 10, &tally), 3);
    EXPECT_EQ(tally, 1);
    // With length 40 the limits become 20 and 80, and the tally pointer may be null.
    EXPECT_EQ(c.CountLinesInRect(TSRect{0, 0, 50, 50}, 40, nullptr), 1);  // only the long one
    // The lines are locals destroyed before `picture`, so the dispatcher's list is emptied while
    // they still exist.
    picture.dispatcher->GetPrimitives().clear();
}
