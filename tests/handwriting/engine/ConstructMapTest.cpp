// Electing one candidate per region: too little confidence leaves the region open, the 30 % share
// of coverage decides between equal relations, unpaired candidates never win, beaten earlier
// candidates are removed and later ones stay, a refused accidental, or a candidate the caller
// refuses, undoes the round's removals, and a stemless chord on a line with tails gives way.
#include "ParserFixture.h"

#include "engine/ConstructMap.h"

namespace {

struct Rated : TRestConstruct
{
    int16_t confidence;
    bool partial = false;
    Rated(TBitmapRegion* r, int16_t c) : TRestConstruct(r, nullptr), confidence(c) { durationCode = 4; }
    int16_t GetConfidence() const override { return confidence; }
    bool CollectComponents(std::vector<TComponentContiguousRegion>& out) override
    {
        out.emplace_back(m_region, partial ? 1 : 0);
        return true;
    }
};

struct RatedAccidental : TAccidentalConstruct
{
    int16_t confidence;
    RatedAccidental(TBitmapRegion* r, int16_t c) : TAccidentalConstruct(r, nullptr), confidence(c) {}
    int16_t GetConfidence() const override { return confidence; }
};

// A bar line drawn with the pen: the caller is never shown one, so it counts as refused.
struct RatedBarline : TBarlineConstruct
{
    int16_t confidence;
    RatedBarline(TBitmapRegion* r, int16_t c) : TBarlineConstruct(r, nullptr), confidence(c) {}
    int16_t GetConfidence() const override { return confidence; }
    int16_t RateRelation(TConstruct*) override { return 0; }
};

// A stem whose rating the test sets.
struct RatedStem : TStemConstruct
{
    int16_t confidence;
    RatedStem(TBitmapRegion* r, int16_t c) : TStemConstruct(r, nullptr), confidence(c) {}
    int16_t GetConfidence() const override { return confidence; }
};

using ConstructMapTest = ParserTest;

int32_t Rests(TObjectAccumulator& a)
{
    int32_t counts[9];
    a.GetSymbolCounts(-1, counts);
    return counts[4];
}

}  // namespace

TEST_F(ConstructMapTest, TooLittleConfidenceLeavesTheRegionUncovered)
{
    TContiguousRegion* r = Region(TSRect{10, 10, 20, 20});
    Rated weak(r, 2);
    r->GetConstructInfos().push_back(&weak);
    TConstructMap map(&Acc(), r);
    EXPECT_TRUE(map.Resolve(1));
    EXPECT_EQ(Rests(Acc()), 0);
    EXPECT_FALSE(r->IsSettled());
    EXPECT_TRUE(r->GetConstructInfos().empty());
    EXPECT_EQ(r->GetIndex(), -1);
    EXPECT_EQ(weak.GetLinkNumber(), -1);
}

TEST_F(ConstructMapTest, EqualRelationsWeighCoverageByThirtyPercent)
{
    struct Case
    {
        int16_t first;
        bool firstPartial;
        int16_t second;
        bool secondPartial;
        bool secondWins;
    };
    const Case cases[] = {
        {60, false, 60, false, false},  // 90 against 90: the earlier stays
        {60, false, 61, false, true},
        {60, false, 69, true, false},  // 69 + 21 = 90
        {60, false, 70, true, true},   // 70 + 21 = 91
        {60, true, 51, false, false},  // 51 + 30 against 60 + 21: equal, the earlier stays
        {60, true, 52, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
        TContiguousRegion* r = Region(TSRect{10, 10, 20, 20});
        Rated a(r, c.first), b(r, c.second);
        a.partial = c.firstPartial, b.partial = c.secondPartial;
        r->GetConstructInfos() = {&a, &b};
        TConstructMap map(&Acc(), r);
        EXPECT_FALSE(map.Resolve(1));  // the region is covered, nothing refined
        EXPECT_EQ(b.IsAccumulated(false), c.secondWins);
        EXPECT_EQ(a.IsAccumulated(false), !c.secondWins);
        // Candidates before the elected one are removed, later ones stay.
        EXPECT_EQ(a.IsDeleted(), c.secondWins);
        EXPECT_FALSE(b.IsDeleted());
        EXPECT_TRUE(r->IsSettled());
        EXPECT_EQ(r->GetOwner(), c.secondWins ? static_cast<TConstruct*>(&b) : &a);
        Acc().Clear();
    }
}

TEST_F(ConstructMapTest, UnpairedCandidatesAreNeverElected)
{
    TContiguousRegion* r = Region(TSRect{10, 10, 20, 20});
    Rated strong(r, 95), weaker(r, 40);
    strong.SetPair(true);  // bit 6 clear
    r->GetConstructInfos() = {&strong, &weaker};
    TConstructMap map(&Acc(), r);
    map.Resolve(1);
    EXPECT_FALSE(strong.IsAccumulated(false));
    EXPECT_TRUE(weaker.IsAccumulated(false));
    EXPECT_EQ(Rests(Acc()), 1);
}

TEST_F(ConstructMapTest, ARefusedAccidentalClearsTheRoundsMarks)
{
    TContiguousRegion* r = Region(TSRect{10, 10, 20, 20});
    Rated rest(r, 40);
    RatedAccidental accidental(r, 90);
    accidental.SetDeleted(true);  // the accumulator refuses a deleted construct
    r->GetConstructInfos() = {&rest, &accidental};
    TConstructMap map(&Acc(), r);
    EXPECT_FALSE(map.Resolve(1));
    EXPECT_FALSE(rest.IsDeleted());
    EXPECT_TRUE(rest.IsAccumulated(false));
    EXPECT_FALSE(accidental.IsDeleted());
    EXPECT_EQ(Rests(Acc()), 1);
}

// Pen input: the caller refuses the elected candidate (a bar line, which it is never shown). The
// candidates it beat stand again: the next round elects the best of them, or, with the bar line
// last, the one beaten, instead of each counting as refused in turn and leaving the ink unread.
TEST_F(ConstructMapTest, ACallersRefusalLeavesTheBeatenCandidatesStanding)
{
    struct Case
    {
        int16_t first, second;  // the rests before the bar line
        int kept;               // 1 the first rest, 2 the second
    };
    const Case cases[] = {{40, 30, 1}, {30, 40, 2}, {40, 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
        Make(false);
        HandwritingEngine.metrics.scannedInput = false;
        TContiguousRegion* r = Region(TSRect{10, 10, 20, 20});
        Rated a(r, c.first), b(r, c.second);
        RatedBarline line(r, 90);
        r->GetConstructInfos() = {&a, &b, &line};
        TConstructMap map(&Acc(), r);
        EXPECT_FALSE(map.Resolve(1));
        EXPECT_EQ(a.IsAccumulated(false), c.kept == 1);
        EXPECT_EQ(b.IsAccumulated(false), c.kept == 2);
        EXPECT_EQ(Rests(Acc()), 1);
        EXPECT_EQ(r->GetOwner(), c.kept == 1 ? &a : &b);
        Acc().Clear();
    }
    HandwritingEngine.metrics.scannedInput = true;
}

TEST_F(ConstructMapTest, ClaimsReachConnectedRegionsAndStopAtThirtyOne)
{
    // Each construct claims its own region and the seed: every region joins the seed's map.
    TContiguousRegion* seed = Region(TSRect{0, 0, 4, 4});
    std::vector<std::unique_ptr<Rated>> owned;
    std::vector<TContiguousRegion*> others;
    for (int i = 0; i < 40; ++i)
    {
        TContiguousRegion* r = Region(TSRect{5 * (i % 30) + 10, 10 + 10 * (i / 30), 5 * (i % 30) + 14, 14 + 10 * (i / 30)});
        owned.push_back(std::make_unique<Rated>(r, int16_t(10 + i)));
        seed->GetConstructInfos().push_back(owned.back().get());
        others.push_back(r);
    }
    TConstructMap map(&Acc(), seed);
    map.Resolve(1);
    EXPECT_EQ(map.GetRegionCount(), 31);
    EXPECT_LE(map.GetCandidateCount(), 31);
    for (TContiguousRegion* r : others) EXPECT_EQ(r->GetIndex(), -1);
    for (auto& c : owned) EXPECT_EQ(c->GetLinkNumber(), -1);
    EXPECT_EQ(Rests(Acc()), 1);
}

TEST_F(ConstructMapTest, AStemlessChordOnALineWithTailsGivesWayToTheTailedStem)
{
    // A scanned page: one line read as a stemless chord (its heads a breve's, the line its bar),
    // rated far above the stem readings of the line. A stem reading that found tails at the
    // line's free end is elected instead; a stem without tails, or with tails on another line,
    // leaves the stemless chord elected.
    struct Case
    {
        const char* what;
        bool tails, sameLine;
        bool stemWins;
    };
    const Case cases[] = {
        {"a stem with tails on the line", true, true, true},
        {"a stem without tails on the line", false, true, false},
        {"a stem with tails on another line", true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TContiguousRegion* r = Region(TSRect{100, 40, 102, 80});
        TLinePrimitive* line = Line({100, 40}, {100, 79}, r);
        RatedStem stem(r, 50), stemless(r, 100);
        stem.role = kStemHeadsAtUpperEnd, stemless.role = kStemless;
        stem.SetPrimitive(c.sameLine ? line : Line({101, 40}, {101, 79}, r));
        stemless.SetPrimitive(line);
        stem.SetStaffId(0), stemless.SetStaffId(0);
        if (c.tails) stem.tails.push_back(TTailConstruct::Make(r, &stem)), stem.countedTails = true;
        r->GetConstructInfos() = {&stem, &stemless};
        TConstructMap map(&Acc(), r);
        map.Resolve(1);
        EXPECT_EQ(stem.IsAccumulated(false), c.stemWins);
        EXPECT_EQ(stemless.IsAccumulated(false), !c.stemWins);
        stem.ReleaseTails();
        Acc().Clear();
    }
}
