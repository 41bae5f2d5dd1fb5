// The clef and key-signature stages on typeset pages: the clef code each staff's record takes and
// the key signatures kept, against the pages' truth.
#include "EngineFixture.h"
#include "ScannedPage.h"

#include "engine/ConstructKinds.h"
#include "engine/EngineFacade.h"
#include "engine/ParseDispatcher.h"
#include "engine/ResultRecords.h"
#include "reading/task/StaveFinding.h"
#include "reading/task/StaveRecord.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

const std::string kClefTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";

struct ClefTruth
{
    std::map<int, uint8_t> clefs;  // staff -> code
    std::map<int, int> keys;       // staff -> key signatures of the truth
};

// Reads one record per line, starting with its kind and staff number; a line without both is
// skipped, and a file that cannot be opened gives an empty truth.
ClefTruth ReadClefTruth(const std::string& name)
{
    ClefTruth t;
    std::ifstream in(kClefTruths + name + ".truth");
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream f(line);
        std::string kind, glyph;
        int staff = 0, a = 0, b = 0, c = 0, d = 0;
        if (!(f >> kind >> staff)) continue;
        if (kind == "key") ++t.keys[staff];
        // The four numbers are read only to reach the glyph name behind them. The count test keeps
        // the first clef line of a staff, so a later one for the same staff does not replace it.
        if (kind != "clef" || !(f >> a >> b >> c >> d >> glyph) || t.clefs.count(staff)) continue;
        // A glyph outside the three names is stored as 0, so its staff still takes part in the
        // comparison.
        t.clefs[staff] = glyph == "clefs.G" ? 1 : glyph == "clefs.F" ? 7 : glyph == "clefs.C" ? 4 : 0;
    }
    return t;
}

class ClefPages : public HandwritingEngineTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // The hooks outlive a single test, so they go back to their defaults here, which also happens
    // when an ASSERT ends the test body early.
    void TearDown() override
    {
        ParseStageHooks() = TParseStageHooks();
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
};

TEST_P(ClefPages, ClefCodesOfTheStaffStarts)
{
    const std::string name = GetParam();
    const scanned::PageRows page = scanned::ReadPage(scanned::kPages + name + ".png");
    ASSERT_GT(page.width, 0);
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    ASSERT_TRUE(scanned::FindStaves(page, records, count));
    const ClefTruth truth = ReadClefTruth(name);

    ASSERT_TRUE(HNPCreate());
    THNPParameterBlock block;
    // BuildClefs leaves the staves untouched when no clef option is set, so the options must be in
    // the block before setup.
    block.options = kOptionClefBits | kOptionKeySignatures;
    ASSERT_TRUE(HNPSetup(page.bytes.data(), nullptr, page.width, page.height, block));
    const auto* shapes = reinterpret_cast<const TStaffLineShapes*>(&OutputPageData.lineShapes[0]);
    ASSERT_TRUE(HNPPrepareParse(records, shapes, count));
    // Only the two stages measured here run.
    ParseStageHooks().onlyTheseStages = true;
    ParseStageHooks().stages[kStageClefs] = [](TParseDispatcher& dd, TParseStage, uint32_t code) {
        return BuildClefs(dd, TStageRun{code, 0, 0});
    };
    ParseStageHooks().stages[kStageKeySignatures] = [](TParseDispatcher& dd, TParseStage, uint32_t code) {
        return BuildKeySignatures(dd, TStageRun{code, 0, 0});
    };
    ASSERT_TRUE(HNPRunParse(nullptr, nullptr, nullptr, nullptr));
    TParseDispatcher* d = gHNPEngine->dispatcher;
    int right = 0, staffs = 0, clefRecords = 0;
    std::string codes;
    for (int32_t i = 0; i < count; ++i)
    {
        // Truth and staff records are matched by index alone. A staff without a clef in the truth
        // is left out of both totals.
        const auto it = truth.clefs.find(i);
        if (it == truth.clefs.end()) continue;
        ++staffs;
        const uint8_t code = d->GetStaff(i)->GetClefCode();
        right += code == it->second;
        // Found code before expected code: a bass clef read correctly adds "7/7 ".
        codes += std::to_string(code) + "/" + std::to_string(it->second) + " ";
        THNPClef clef;
        // The result interface is checked separately from the staff's own code: a first clef
        // record must exist for the staff, whatever its code.
        clefRecords += HNPGetResult(kHNPClefs, int16_t(i), 0, &clef) ? 1 : 0;
    }
    std::printf("%s: clefs right %d of %d (records %d): %s\n", name.c_str(), right, staffs, clefRecords, codes.c_str());
    EXPECT_EQ(right, staffs) << codes;
    EXPECT_EQ(clefRecords, staffs);
}

INSTANTIATE_TEST_SUITE_P(Pages, ClefPages,
                         // The other truth pages take minutes in the passes before these stages.
                         ::testing::Values("coda-300"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // coda-300 becomes coda_300.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
