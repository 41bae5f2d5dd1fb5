// Names of saved handwriting scores: the names a user may give, default names counted up past the
// ones in use, imported files counted on from their own number, and the counter given back.
#include "handwriting/HandwritingScoreNames.h"
#include "handwriting/QuiverelState.h"

#include <gtest/gtest.h>

namespace {

// The two flags after the name stay false throughout, so the table covers plain names with neither
// option set.
TEST(HandwritingScoreNames, NamesThatStayFileNamesInTheLibrary)
{
    struct Case {
        const char16_t* name;
        bool valid;
    } cases[] = {
        {u"Etude (No. 2) [draft]", true}, {u"Sonate für Lina", true}, {u"a_b-c+d;e=f@g{h}", true},
        {u"Score: one", false},           {u".hidden", false},          {u"../x", false},
        {u"a/b", false},                  {u"", false},                 {u"back\\slash", false},
        {u"tab\there", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidScoreName(c.name, false, false), c.valid) << WideToUtf8(c.name);
    // A null name is refused as invalid, just like the empty one in the table.
    EXPECT_FALSE(isValidScoreName(nullptr, false, false));
    // The length limit lies between these two: 1023 units pass and 1024 are refused, with the same
    // letter throughout so that length alone decides.
    EXPECT_FALSE(isValidScoreName(std::u16string(1024, u'a').c_str(), false, false));
    EXPECT_TRUE(isValidScoreName(std::u16string(1023, u'a').c_str(), false, false));
}

TEST(HandwritingScoreNames, NewNamesCountPastTheOnesInUse)
{
    struct Case {
        std::vector<std::u16string> names;
        const char16_t* path;
        const char16_t* chosen;
        // The number that goes with the chosen name. It is 1 when the name is taken without a
        // count, as for "Song" in an empty library.
        int32_t number;
    } cases[] = {
        {{u"Quiverel Score 1", u"Quiverel Score 3"}, nullptr, u"Quiverel Score 2", 2},
        {{}, nullptr, u"Quiverel Score 1", 1},
        {{u"quiverel score 1"}, nullptr, u"Quiverel Score 2", 2},
        {{u"Etude 7"}, u"/inbox/Etude 7.vlm", u"Etude 8", 8},
        {{u"Song"}, u"/inbox/Song.vlm", u"Song 2", 2},
        {{}, u"/inbox/Song.vlm", u"Song", 1},
        {{}, u"/inbox/ZV_NO_FILE_NAME", u"Quiverel Score 1", 1},
    };
    for (const Case& c : cases) {
        // Starts at 0, which no case expects, so a call that leaves the number unwritten fails.
        int32_t number = 0;
        EXPECT_EQ(chooseScoreName(c.names, c.path, nullptr, &number), c.chosen) << WideToUtf8(c.chosen);
        EXPECT_EQ(number, c.number);
    }
}

TEST(HandwritingScoreNames, TheLastDefaultNameGivesItsNumberBack)
{
    resetQuiverelState();
    // The counter holds the next number to give out: at 5, the last name given was number 4.
    // Releasing 3 would leave a gap below 4, so the counter stays. Releasing 4 steps it back to 4.
    HandSettings().untitledCounter = 5;
    releaseUntitledNumber(u"Quiverel Score 3");
    EXPECT_EQ(HandSettings().untitledCounter, 5);
    releaseUntitledNumber(u"Quiverel Score 4");
    EXPECT_EQ(HandSettings().untitledCounter, 4);
    // The settings are shared by the whole process, so the changed counter must not reach the next
    // test.
    resetQuiverelState();
}

}   // namespace
