// The user profile handed to the engine before a parse and taken back after it: statistics left
// pending until another bar is recognised, every eighth counted bar written at once.
#include "EngineFixture.h"

#include "engine/EngineFacade.h"
#include "engine/ParseStatistics.h"
#include "input/UserProfile.h"
#include "reading/task/StaveRecord.h"

#include <string>
#include <vector>

namespace {

std::string TextOf(const TParseStatistics& s)
{
    std::vector<char> buffer(size_t(kProfileBlockBytes), '\0');
    s.WriteText(buffer.data(), kStatisticsTextChars);
    return buffer.data();
}

// What the engine would have learned from a bar: `n` barline samples of 3.
std::string Learned(int n)
{
    TParseStatistics s;
    for (int i = 0; i < n; ++i) s.barlineThickness.AddSample(3.0);
    return TextOf(s);
}

class ProfileExchangeTest : public HandwritingEngineTest
{
protected:
    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        freeUserProfile();
        setProfileSampleCount(0);
        ASSERT_TRUE(HNPCreate());
        THNPParameterBlock block;
        block.options = kHNPInkInput;
        ASSERT_TRUE(HNPSetup(nullptr, nullptr, 300, 200, block));
        TStaveRecord stave{};
        stave.left = 0, stave.right = 300, stave.top = 40, stave.bottom = 88;
        ASSERT_TRUE(HNPPrepareParse(&stave, nullptr, 1));
    }
    void TearDown() override
    {
        HNPFree();
        freeUserProfile();
        setProfileSampleCount(0);
        HandwritingEngineTest::TearDown();
    }
    // One recognition of `bar` whose parse learned `learned`.
    ProfileExchange Recognise(const void* bar, const std::string& learned, bool adapts)
    {
        if (const ProfileExchange r = loadProfileIntoEngine(bar); r != kProfileExchanged) return r;
        EXPECT_TRUE(HNPImportStatistics(learned.c_str()));  // stands for the parse's learning
        return adaptProfileFromEngine(bar, adapts);
    }
    static std::string Profile() { return userProfileBlock() ? std::string(userProfileBlock()) : std::string(); }

    int barA = 0, barB = 0;
};

}  // namespace

TEST_F(ProfileExchangeTest, PendingStatisticsJoinTheProfileOnlyWhenAnotherBarIsRecognised)
{
    const std::string defaults = TextOf(TParseStatistics());
    ASSERT_EQ(Recognise(&barA, Learned(2), true), kProfileExchanged);
    EXPECT_EQ(Profile(), defaults);  // a missing profile starts from the engine's defaults
    EXPECT_EQ(pendingStatisticsBar(), &barA);
    EXPECT_EQ(std::string(pendingStatisticsBlock()), Learned(2));

    // The same bar again adds nothing to the profile.
    ASSERT_EQ(Recognise(&barA, Learned(3), true), kProfileExchanged);
    EXPECT_EQ(Profile(), defaults);
    EXPECT_EQ(std::string(pendingStatisticsBlock()), Learned(3));

    // Another bar brings the last pending statistics in.
    ASSERT_EQ(Recognise(&barB, Learned(4), true), kProfileExchanged);
    EXPECT_EQ(Profile(), Learned(3));
    EXPECT_EQ(pendingStatisticsBar(), &barB);

    // A recognition that does not adapt (at most one chord or rest) drops what is pending.
    ASSERT_EQ(Recognise(&barA, Learned(5), false), kProfileExchanged);
    EXPECT_EQ(pendingStatisticsBar(), nullptr);
    ASSERT_EQ(Recognise(&barB, Learned(6), false), kProfileExchanged);
    EXPECT_EQ(Profile(), Learned(4));
}

TEST_F(ProfileExchangeTest, EveryEighthCountedBarWritesTheProfileAtOnce)
{
    struct Case
    {
        uint32_t counter;
        bool written;
    };
    const Case cases[] = {{6, false}, {7, true}, {8, false}, {15, true}, {23, true}, {0, false}};
    for (const Case& c : cases)
    {
        freeUserProfile();
        setProfileSampleCount(c.counter);
        ASSERT_EQ(Recognise(&barA, Learned(7), true), kProfileExchanged) << c.counter;
        EXPECT_EQ(Profile() == Learned(7), c.written) << c.counter;
        EXPECT_EQ(pendingStatisticsBar(), c.written ? nullptr : &barA) << c.counter;
    }
}

TEST_F(ProfileExchangeTest, AProfileTheEngineRefusesIsReported)
{
    ensureUserProfileBlock()[0] = 'x';  // no version line
    EXPECT_EQ(loadProfileIntoEngine(&barA), kProfileRefused);
}
