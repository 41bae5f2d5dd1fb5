// Where a key signature belongs at the start of a system.
#include <gtest/gtest.h>

#include <vector>

#include "export/KeySigFinder.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

namespace {

struct KeySigCase {
    const char* name;
    std::vector<uint8_t> system;
    bool keyFound;
    int position;  // offset of the place reported
};

}  // namespace

TEST(KeySigFinder, FindsThePlaceOfTheKeySignature)
{
    const KeySigCase cases[] = {
        // clef, time signature, chord: the time signature's place, no key
        {"clef time chord", {0x09, 0, 0x23, 0x05, 0x0C, 0x14, 0, 0, 0, 0x0C, 0x90}, false, 2},
        // clef, key, time, chord: a key is there
        {"clef key time chord", {0x09, 0, 0x1A, 0x23, 0x05, 0x0C, 0x14, 0, 0, 0, 0x0C, 0x90}, true, 3},
        // clef and chord: just after the clef
        {"clef chord", {0x09, 0, 0x0C, 0x14, 0, 0, 0, 0x0C, 0x90}, false, 2},
        // a chord first: the start
        {"chord", {0x0C, 0x14, 0, 0, 0, 0x0C, 0x90}, false, 0},
        // a rest stops the search as a chord does
        {"clef rest key", {0x09, 0, 0x55, 0x00, 0x1A, 0x90}, false, 2},
    };
    for (const auto& c : cases) {
        ResetStreamTable(StaveStreamTable);
        ASSERT_TRUE(AppendToScoreStream(1, c.system.data(), int32_t(c.system.size())));
        OutputPageData.staffCount = 2;
        StaffLineCount[1] = 5;
        CQXReaderCheckKeySig finder;
        finder.Start(StaveStreamTable.data[1], 1);
        EXPECT_EQ(finder.Find(), c.keyFound) << c.name;
        EXPECT_EQ(finder.KeySigPosition() - StaveStreamTable.data[1], c.position) << c.name;
    }
    ResetStreamTable(StaveStreamTable);
    OutputPageData.staffCount = 0;
}
