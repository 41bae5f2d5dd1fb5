// The key-signature stage on accidentals placed by hand: grouping, the key's order of positions
// for the staff's clef, trimming, the placement test and the rating.
#include "StaffParseFixture.h"

#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/KeySignatures.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/StaffInfo.h"
#include "reading/task/StaveRecord.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int16_t kS = kStaffGap;

class KeySignaturesTest : public StaffParseTest
{
protected:
    // Two systems of two staves on a scanned page, or one staff of ink with a known treble clef.
    void Make(bool scanned)
    {
        if (scanned)
            MakeParse({EvenStave(10, 0, 256), EvenStave(70, 0, 256), EvenStave(130, 1, 256), EvenStave(190, 1, 256)},
                      true, 128, 256, 260);
        else
            MakeParse({EvenStave(30, 0, 256)}, false, 1, 256, 260);
        dispatcher->SetOptions(2);
    }
    // An accidental of the type centred on the staff position at x, over a region of its own.
    TAccidentalConstruct* Acc(int32_t x, int16_t position, uint8_t type, int staff = 0, int16_t confidence = 50)
    {
        const TSPoint c{x, Staff(staff).GetPositionY(x, position)};
        const uint16_t label = nextLabel;
        nextLabel = uint16_t(nextLabel + 8);
        TContiguousRegion* r = map->AddRegion(TSRect{x - 3, c.y - 8, x + 4, c.y + 8}, nullptr, label, false);
        TAccidentalConstruct* a = dispatcher->GetConstructs().accidentals.Add(r, c, int16_t(0), type, int16_t(staff));
        a->SetConfidence(confidence);
        return a;
    }
    // Three sharps on positions 8, 5 and 9 (5 + 3, 5 + 0, 5 + 4) from x0 on, rightmost first.
    std::vector<TAccidentalConstruct*> TrebleSharps(int32_t x0)
    {
        TAccidentalConstruct* a = Acc(x0, 8, 2);
        TAccidentalConstruct* b = Acc(x0 + 10, 5, 2);
        return {Acc(x0 + 20, 9, 2), b, a};
    }
    auto& Keys() { return dispatcher->GetConstructs().keySignatures; }
    void Run() { BuildKeySignatures(*dispatcher, TStageRun{8, 0, 0}); }
};

TEST_F(KeySignaturesTest, ThreeSharpsOnATrebleStaff)
{
    Make(true);
    Staff(0).clefCode = 1;
    const auto sharps = TrebleSharps(20);
    TAccidentalConstruct *c = sharps[0], *a = sharps[2];
    Run();
    ASSERT_EQ(Keys().size(), 1u);
    TKeySignatureConstruct& key = Keys()[0];
    EXPECT_EQ(key.accidentalType, 2);
    EXPECT_EQ(key.members, sharps);  // the rightmost first
    EXPECT_EQ(key.deviation, 0);
    EXPECT_EQ(key.GetConfidence(), 100);
    for (TAccidentalConstruct* m : sharps)
    {
        EXPECT_TRUE(m->IsMarked());
        EXPECT_EQ(m->GetParent(), &key);
    }
    EXPECT_EQ(a->staffStep, 8);
    EXPECT_EQ(c->staffStep, 9);
}

// A key's bounds unite its members' regions; with no accidental sizes learned none is narrowed.
TEST_F(KeySignaturesTest, AKeysBoundsAreItsMembersRegions)
{
    Make(true);
    Staff(0).clefCode = 1;
    const auto sharps = TrebleSharps(20);
    Run();
    ASSERT_EQ(Keys().size(), 1u);
    TSRect expected = sharps[0]->GetRegion()->GetBounds();
    for (TAccidentalConstruct* m : sharps) expected.Union(m->GetRegion()->GetBounds());
    EXPECT_EQ(Keys()[0].GetBounds(), expected);
    EXPECT_EQ(Keys()[0].GetBounds(), expected);  // asked again, the same
}

TEST_F(KeySignaturesTest, TrimmingAndPlacement)
{
    Make(true);
    Staff(0).clefCode = 1;
    // A rightmost misfit (position 3 where 6 belongs) is dropped, the rest stand.
    TrebleSharps(20);
    TAccidentalConstruct* misfit = Acc(50, 3, 2);
    // On staff 1 two sharps that fit no key: trimmed to nothing, both free again.
    Staff(1).clefCode = 1;
    TAccidentalConstruct* p = Acc(20, 0, 2, 1);
    TAccidentalConstruct* q = Acc(30, 1, 2, 1);
    Run();
    ASSERT_EQ(Keys().size(), 1u);
    EXPECT_EQ(Keys()[0].members.size(), 3u);
    EXPECT_FALSE(misfit->IsMarked());
    EXPECT_EQ(misfit->GetParent(), nullptr);
    EXPECT_FALSE(p->IsMarked());
    EXPECT_FALSE(q->IsMarked());
}

TEST_F(KeySignaturesTest, LateJoinerCountsByItsPlace)
{
    Make(true);
    Staff(0).clefCode = 1;
    // Position 9 lies beyond the window round the misfit at 2 and joins only after 5 and 8 have
    // widened it; it still counts as the third from the left.
    const auto sharps = TrebleSharps(20);
    TAccidentalConstruct* misfit = Acc(50, 2, 2);
    Run();
    ASSERT_EQ(Keys().size(), 1u);
    EXPECT_EQ(Keys()[0].members, sharps);
    EXPECT_EQ(Keys()[0].deviation, 0);
    EXPECT_FALSE(misfit->IsMarked());
}

TEST_F(KeySignaturesTest, FarFromTheStaffStartKeepsMembersTaken)
{
    Make(true);
    Staff(0).clefCode = 1;
    TAccidentalConstruct* a = TrebleSharps(120)[2];
    Run();
    EXPECT_EQ(Keys().size(), 0u);
    EXPECT_TRUE(a->IsMarked());
    EXPECT_EQ(a->staffStep, 8);
}

// symbols-300's key of three sharps: a false head read on the time signature just after it is
// level with the key's last sign, which starts no group. Spaced as the key's own signs and at its
// next step it joins the key grown from the signs on its left; at another step or spaced apart it
// stays the head's.
TEST_F(KeySignaturesTest, ASignLevelWithAHeadEndsTheKeyItContinues)
{
    struct Case { const char* what; int32_t x; int16_t position; size_t members; };
    const Case cases[] = {
        {"the next sharp of the order", 40, 9, 3},
        {"another step", 40, 6, 2},
        {"spaced twice as far", 50, 9, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Make(true);
        Staff(0).clefCode = 1;
        Acc(20, 8, 2);
        Acc(30, 5, 2);
        TAccidentalConstruct* last = Acc(c.x, c.position, 2);
        last->linkFlags = TAccidentalConstruct::kLinked | TAccidentalConstruct::kLevelWithHead;
        Run();
        ASSERT_EQ(Keys().size(), 1u);
        EXPECT_EQ(Keys()[0].members.size(), c.members);
        EXPECT_EQ(Keys()[0].deviation, 0);
        EXPECT_EQ(last->IsMarked(), c.members == 3);
        FreeParse();
    }
}

TEST_F(KeySignaturesTest, InkRatingsAndTheOptionBit)
{
    struct Case
    {
        int members;
        int16_t confidence;
    } cases[] = {{1, 60}, {2, 100}};
    for (const Case& c : cases)
    {
        Make(false);
        const int16_t positions[] = {8, 5};
        for (int i = 0; i < c.members; ++i) Acc(80 + 10 * i, positions[i], 2, 0, 100);
        Run();
        ASSERT_EQ(Keys().size(), 1u) << c.members;
        EXPECT_EQ(Keys()[0].GetConfidence(), c.confidence) << c.members;
        FreeParse();
    }
    // Without option bit 1 the stage does nothing.
    Make(false);
    Acc(80, 8, 2);
    dispatcher->SetOptions(0);
    Run();
    EXPECT_EQ(Keys().size(), 0u);
}

TEST_F(KeySignaturesTest, BassGuessOnEverySystem)
{
    Make(true);
    // Flats at 2, 5 and 1 fit a bass staff (base 3: 3 + 6, 3 + 2, 3 + 5) and no treble one.
    for (int staff = 0; staff < 4; ++staff) Acc(20, 2, 3, staff), Acc(30, 5, 3, staff), Acc(40, 1, 3, staff);
    Run();
    std::vector<int16_t> staffs;
    for (size_t i = 0; i < Keys().size(); ++i) staffs.push_back(Keys()[i].GetStaffId());
    // The lower staff of each system, the second system's too.
    EXPECT_EQ(staffs, (std::vector<int16_t>{1, 3}));
}

TEST_F(KeySignaturesTest, EqualXAndTheNinthAccidental)
{
    Make(true);
    Staff(0).clefCode = 1;
    TAccidentalConstruct* first = Acc(30, 5, 2);
    TAccidentalConstruct* second = Acc(30, 8, 2);
    Run();
    ASSERT_EQ(Keys().size(), 1u);
    EXPECT_EQ(Keys()[0].members.front(), first);  // equal x: in the order they were found
    EXPECT_EQ(Keys()[0].members.back(), second);

    FreeParse();
    Make(true);
    Staff(0).clefCode = 1;
    // Nine sharps: the key holds eight, the leftmost is left out of it.
    const int16_t positions[] = {8, 8, 5, 9, 6, 3, 7, 4, 5};
    TAccidentalConstruct* leftmost = nullptr;
    for (int i = 0; i < 9; ++i)
    {
        TAccidentalConstruct* a = Acc(10 + 10 * i, positions[i], 2);
        if (i == 0) leftmost = a;
    }
    Run();
    ASSERT_GE(Keys().size(), 1u);
    EXPECT_EQ(Keys()[0].members.size(), 8u);
    EXPECT_EQ(Keys()[0].deviation, 0);
    EXPECT_NE(leftmost->GetParent(), &Keys()[0]);
}

}  // namespace
